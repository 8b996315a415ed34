/*
 * Keeps a component category in memory as its display name and member list, loaded from and saved
 * to the category's class key. The constructors call load, callers change the members with
 * addMember and removeMember, and save (also run by the destructor) replaces the stored key only
 * when dirty_ is set. A category with the null identifier is never read or written.
 * registerCategory and enumerateCategory each use one short-lived ComponentCategory, and
 * CategoryEnumerator walks its own copy of the members with a cursor.
 */
#include "support/ComponentCategory.h"

#include "platform/Registry.h"
#include "support/ClassKey.h"

#include <cstring>
#include <new>

namespace Quorvel {

namespace {

constexpr const char* kMembersValue = "value";

// The whole value, whatever its size: a list longer than any fixed buffer must still be read,
// or adding a member would write a list without the stored ones.
bool readWholeValue(HKEY key, const char* name, std::vector<BYTE>& data)
{
    // The first query passes no buffer and only learns the size; a missing value fails here.
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        data.assign(size, 0);
        // On ERROR_MORE_DATA the call stores the new required size in size, so the next attempt
        // allocates that much; four attempts bound the loop when the value keeps changing.
        LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, data.data(), &size);
        if (rc == ERROR_SUCCESS) {
            // Shrinks to the bytes actually returned, which may be fewer than were allocated.
            data.resize(size);
            return true;
        }
        if (rc != ERROR_MORE_DATA) // another process may have grown it meanwhile
            return false;
    }
    return false;
}

} // namespace

CategoryEnumerator::CategoryEnumerator(const GUID* members, uint32_t count)
{
    if (members && count)
        members_.assign(members, members + count);
}

const GUID* CategoryEnumerator::first()
{
    // The cursor goes to 1 so the next call to next() answers member 1: with members A, B, C,
    // first gives A, then next gives B, C and null. Before any first(), next() starts at member 0.
    cursor_ = 1;
    return members_.empty() ? nullptr : &members_[0];
}

const GUID* CategoryEnumerator::next()
{
    if (cursor_ >= members_.size())
        return nullptr;
    return &members_[cursor_++];
}

ComponentCategory::ComponentCategory(const GUID& category) : id_(category)
{
    load(false);
}

ComponentCategory::ComponentCategory(const GUID& category, const char* displayName) : id_(category)
{
    load(true);
    // Set after load, so it replaces any stored name in memory; at this point only a category
    // whose key load had to create is dirty.
    if (displayName)
        name_ = displayName;
}

ComponentCategory::~ComponentCategory()
{
    // The result is dropped; a failed save leaves dirty_ set.
    save();
}

void ComponentCategory::load(bool create)
{
    // The null identifier names no key, so such a category stays empty.
    if (IsEqualGUID(id_, GUID_NULL))
        return;
    std::string keyName = classKeyName(id_);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        if (create) {
            // Only the key is created here; dirty_ makes a later save write the name and the
            // member list.
            if (RegCreateKeyExA(HKEY_CLASSES_ROOT, keyName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS)
                RegCloseKey(key);
            dirty_ = true;
        }
        return;
    }
    std::vector<BYTE> data;
    // strnlen cuts the text at the first NUL within the bytes read, so the stored terminator is
    // not kept in name_.
    if (readWholeValue(key, nullptr, data))
        name_ = std::string(reinterpret_cast<const char*>(data.data()),
                            strnlen(reinterpret_cast<const char*>(data.data()), data.size()));
    if (readWholeValue(key, kMembersValue, data)) {
        // Only whole 16-byte identifiers are kept: 40 bytes give 2 members and the last 8 bytes
        // are dropped.
        size_t count = data.size() / sizeof(GUID);
        members_.resize(count);
        if (count)
            std::memcpy(members_.data(), data.data(), count * sizeof(GUID));
        // Even an empty stored list counts, so save writes "value" back instead of dropping it.
        hasMemberList_ = true;
    }
    RegCloseKey(key);
}

bool ComponentCategory::addMember(const GUID& clsid)
{
    // Identifiers compare as their canonical text, that is byte for byte.
    bool present = false;
    for (const GUID& m : members_)
        if (IsEqualGUID(m, clsid))
            present = true;
    if (!present) {
        try {
            members_.insert(members_.begin(), clsid);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // Set even when the class was already present, so the list is written on the next save.
    hasMemberList_ = true;
    dirty_ = true;
    return true;
}

bool ComponentCategory::removeMember(const GUID& clsid)
{
    for (size_t i = 0; i < members_.size(); ++i) {
        if (IsEqualGUID(members_[i], clsid)) {
            // Order is not kept: removing A from A, B, C leaves C, B.
            members_[i] = members_.back();
            members_.pop_back();
            dirty_ = true;
            return true;
        }
    }
    return false;
}

CategoryEnumerator* ComponentCategory::createEnumerator() const
{
    try {
        // The enumerator copies the members, so it stays valid after this category is destroyed.
        return new CategoryEnumerator(members_.data(), memberCount());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HRESULT ComponentCategory::save()
{
    if (!dirty_ || IsEqualGUID(id_, GUID_NULL))
        return S_OK;
    if (RegBeginTransaction() != ERROR_SUCCESS)
        return E_FAIL;
    std::string keyName = classKeyName(id_);
    // Deleting first drops any value or subkey that is not written below, so the stored key holds
    // just the name and, when present, the member list.
    deleteRegistryKeyTree(HKEY_CLASSES_ROOT, keyName.c_str()); // a missing key is fine
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, keyName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS) {
        std::string text = name_.value_or(std::string());
        // The size counts the terminating NUL.
        rc = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1));
        if (rc == ERROR_SUCCESS && hasMemberList_)
            rc = RegSetValueExA(key, kMembersValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(members_.data()),
                                static_cast<DWORD>(members_.size() * sizeof(GUID)));
        RegCloseKey(key);
    }
    if (rc != ERROR_SUCCESS) {
        RegRollbackTransaction();
        return E_FAIL;
    }
    if (RegCommitTransaction() != ERROR_SUCCESS)
        return E_FAIL;
    // Cleared only after the commit, so when a commit fails the destructor tries the save again.
    dirty_ = false;
    return S_OK;
}

int registerCategory(const GUID& category, const char* displayName)
{
    // Creating the key and writing the new category reach the store as one change.
    if (RegBeginTransaction() != ERROR_SUCCESS)
        return E_FAIL;
    HRESULT hr;
    {
        // The inner scope ends the category's life, and so its destructor's save, before the
        // transaction is committed or rolled back.
        ComponentCategory cat(category, displayName);
        hr = cat.save();
    }
    if (FAILED(hr)) {
        RegRollbackTransaction();
        return hr;
    }
    return RegCommitTransaction() == ERROR_SUCCESS ? S_OK : E_FAIL;
}

CategoryEnumerator* enumerateCategory(const GUID& category)
{
    // Constructed without creating, so nothing is marked dirty and the destructor writes nothing;
    // a missing category gives an empty enumerator.
    ComponentCategory cat(category);
    return cat.createEnumerator();
}

} // namespace Quorvel
