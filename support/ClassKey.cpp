/*
 * Reads and writes one COM class's registration under HKEY_CLASSES_ROOT\CLSID\{guid} through
 * ClassKey, which holds the key from open until destruction or the next open. The names "name" and
 * "path" map to the class key's default value and to the default value of its InprocServer32
 * subkey. Other names are plain values of the class key. Category changes and whole-tree deletion
 * run inside a registry transaction that is committed only when every step succeeded and is rolled
 * back otherwise.
 */
#include "support/ClassKey.h"

#include "support/ComponentCategory.h"

#include <cstring>
#include <new>

namespace Quorvel {

namespace {

constexpr const char* kServerSubkey = "InprocServer32";
constexpr const char* kThreadingModel = "ThreadingModel";
constexpr char kBoth[] = "Both";
// Names of subkeys are read through a buffer of this size while a tree is deleted.
constexpr DWORD kSubkeyNameBuffer = 256;

LONG queryValue(HKEY key, const char* valueName, void* buffer, uint32_t* size)
{
    // size goes in as the buffer's capacity and comes back holding the byte count the registry
    // reports, even when the query fails.
    DWORD bytes = *size;
    LONG rc = RegQueryValueExA(key, valueName, nullptr, nullptr, static_cast<BYTE*>(buffer), &bytes);
    *size = bytes;
    return rc;
}

} // namespace

ClassKey::ClassKey(const GUID& clsid) : clsid_(clsid) {}

ClassKey::~ClassKey()
{
    if (key_)
        RegCloseKey(key_);
}

HRESULT ClassKey::open(bool create)
{
    // Any key held from an earlier open is closed first, so the same ClassKey can be reopened, for
    // example read-only and later for creation.
    if (key_) {
        RegCloseKey(key_);
        key_ = nullptr;
    }
    std::string name = classKeyName(clsid_);
    // Creating asks for full access, while opening an existing key asks only for read access.
    LONG rc = create ? RegCreateKeyExA(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_ALL_ACCESS, nullptr, &key_, nullptr)
                     : RegOpenKeyExA(HKEY_CLASSES_ROOT, name.c_str(), 0, KEY_READ, &key_);
    if (rc != ERROR_SUCCESS) {
        // key_ is cleared so that later calls fail with E_FAIL and the destructor closes nothing.
        key_ = nullptr;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT ClassKey::getValue(const char* name, void* buffer, uint32_t* size)
{
    if (!key_ || !name || !size)
        return E_FAIL;
    LONG rc;
    if (std::strcmp(name, "name") == 0) {
        rc = queryValue(key_, nullptr, buffer, size);
    } else if (std::strcmp(name, "path") == 0) {
        HKEY server = nullptr;
        // The InprocServer32 subkey is reached through RegCreateKeyExA, which creates it when
        // absent.
        rc = RegCreateKeyExA(key_, kServerSubkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             &server, nullptr);
        if (rc == ERROR_SUCCESS) {
            rc = queryValue(server, nullptr, buffer, size);
            RegCloseKey(server);
        }
    } else {
        rc = queryValue(key_, name, buffer, size);
    }
    return rc == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT ClassKey::setValue(const char* name, const void* data, uint32_t size, bool binary)
{
    if (!key_ || !name || (!data && size))
        return E_FAIL;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    // The binary flag applies to named values and to the path; "name" is always written as a
    // string.
    DWORD type = binary ? REG_BINARY : REG_SZ;
    LONG rc;
    if (std::strcmp(name, "name") == 0) {
        rc = RegSetValueExA(key_, nullptr, 0, REG_SZ, bytes, size);
    } else if (std::strcmp(name, "path") == 0) {
        HKEY server = nullptr;
        rc = RegCreateKeyExA(key_, kServerSubkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             &server, nullptr);
        if (rc == ERROR_SUCCESS) {
            rc = RegSetValueExA(server, nullptr, 0, type, bytes, size);
            // Both writes must succeed: a server without its threading model is not usable.
            if (rc == ERROR_SUCCESS)
                rc = RegSetValueExA(server, kThreadingModel, 0, type, reinterpret_cast<const BYTE*>(kBoth),
                                    sizeof kBoth);
            RegCloseKey(server);
        }
    } else {
        rc = RegSetValueExA(key_, name, 0, type, bytes, size);
    }
    return rc == ERROR_SUCCESS ? S_OK : E_FAIL;
}

namespace {

// Loads the category, changes it and writes it back in one transaction, so that two processes
// enrolling at the same time do not drop each other's member. E_FAIL when the change is refused
// or cannot be written; nothing is written then.
template <class Change>
HRESULT changeCategory(const GUID& category, Change&& change)
{
    if (RegBeginTransaction() != ERROR_SUCCESS)
        return E_FAIL;
    HRESULT hr = E_FAIL;
    {
        // The inner scope ends the ComponentCategory before the transaction is committed or rolled
        // back.
        ComponentCategory cat(category);
        // A change that reports false leaves hr at E_FAIL, so nothing is saved and the transaction
        // is rolled back.
        if (change(cat))
            hr = cat.save();
    }
    if (SUCCEEDED(hr))
        return RegCommitTransaction() == ERROR_SUCCESS ? S_OK : E_FAIL;
    RegRollbackTransaction();
    return E_FAIL;
}

} // namespace

HRESULT ClassKey::addToCategory(const GUID& category)
{
    return changeCategory(category, [this](ComponentCategory& cat) { return cat.addMember(clsid_); });
}

HRESULT ClassKey::removeFromCategory(const GUID& category)
{
    return changeCategory(category, [this](ComponentCategory& cat) { return cat.removeMember(clsid_); });
}

std::string classKeyName(const GUID& clsid)
{
    char text[GUID_STRING_SIZE];
    StringFromGUIDA(clsid, text, sizeof text);
    return std::string("CLSID\\") + text;
}

ClassKey* openClassKey(const GUID& clsid, bool create)
{
    auto* key = new (std::nothrow) ClassKey(clsid);
    if (!key)
        return nullptr;
    // A key that cannot be opened or created is deleted here, so callers get either an open key or
    // null.
    if (FAILED(key->open(create))) {
        delete key;
        return nullptr;
    }
    return key;
}

LONG deleteClassKey(const GUID& clsid)
{
    return deleteRegistryKeyTree(HKEY_CLASSES_ROOT, classKeyName(clsid).c_str());
}

namespace {

LONG deleteTree(HKEY parent, const char* subkey)
{
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(parent, subkey, 0, KEY_ALL_ACCESS, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    for (;;) {
        char name[kSubkeyNameBuffer];
        DWORD size = sizeof name;
        // Index 0 is read on each pass because deleting a subkey shifts the remaining ones down.
        // Any result other than the end of the list or success ends the deletion with that code.
        rc = RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc == ERROR_SUCCESS)
            rc = deleteTree(key, name);
        if (rc != ERROR_SUCCESS) {
            RegCloseKey(key);
            return rc;
        }
    }
    RegCloseKey(key);
    // RegDeleteKeyA removes only keys without subkeys, so the key itself goes last, after its
    // children.
    return RegDeleteKeyA(parent, subkey);
}

} // namespace

LONG deleteRegistryKeyTree(HKEY parent, const char* subkey)
{
    // A missing key is reported before the transaction: failing inside it would discard the
    // caller's enclosing transaction too.
    HKEY probe = nullptr;
    LONG rc = RegOpenKeyExA(parent, subkey, 0, KEY_READ, &probe);
    if (rc != ERROR_SUCCESS)
        return rc;
    RegCloseKey(probe);
    rc = RegBeginTransaction();
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = deleteTree(parent, subkey);
    // The deletion's result decides between commit and rollback. The caller sees the deletion's
    // error, or the commit's result when the deletion succeeded.
    LONG end = rc == ERROR_SUCCESS ? RegCommitTransaction() : RegRollbackTransaction();
    return rc == ERROR_SUCCESS ? end : rc;
}

} // namespace Quorvel
