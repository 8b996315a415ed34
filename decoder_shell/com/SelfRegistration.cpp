/*
 * Writes and removes the registry entries of an in-process server's classes through the class-key
 * and category helpers. Object-map registration runs inside one registry transaction and commits
 * it even after a failure, so entries written before the failure remain. Category enrolment goes
 * through inTransaction and is rolled back when any step fails. Unregistering and withdrawing use
 * no transaction.
 */
#include "decoder_shell/com/SelfRegistration.h"

#include "platform/Registry.h"
#include "support/ClassKey.h"
#include "support/ComponentCategory.h"

#include <cstring>
#include <memory>

namespace Quorvel {

namespace {

// Counts the terminating null as well: for ".tif" strlen gives 4, so 5 bytes are written.
uint32_t textSize(const char* text)
{
    return static_cast<uint32_t>(std::strlen(text) + 1);
}

// Runs the steps as one change of the registry: committed when they succeed, discarded when
// they fail.
template <class F>
HRESULT inTransaction(F&& steps)
{
    LONG rc = RegBeginTransaction();
    if (rc != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(rc);
    HRESULT hr = steps();
    if (FAILED(hr)) {
        RegRollbackTransaction();
        return hr;
    }
    rc = RegCommitTransaction();
    // A failed commit replaces the steps' result; otherwise the steps' own success code is passed
    // on unchanged.
    return rc == ERROR_SUCCESS ? hr : HRESULT_FROM_WIN32(rc);
}

} // namespace

HRESULT registerObjectMap(const ObjectMapEntry* map, const char* modulePath)
{
    HRESULT result = S_OK;
    // One write of the store for the whole map; the keys registered before a failure stay.
    LONG rc = RegBeginTransaction();
    if (rc != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(rc);
    // The map ends at the first entry without a class identifier; a null map registers nothing but
    // still commits an empty transaction.
    for (const ObjectMapEntry* entry = map; entry && entry->clsid; ++entry) {
        std::unique_ptr<ClassKey> key(openClassKey(*entry->clsid, true));
        if (!key) {
            result = QV_E_CLASS_KEY_CREATE;
            break;
        }
        // Without a module path, the entry still gets its description but counts as failed; a
        // failed description write marks it failed too.
        HRESULT hr = modulePath ? key->setValue("path", modulePath, textSize(modulePath), false) : E_FAIL;
        if (entry->description && FAILED(key->setValue("name", entry->description, textSize(entry->description), false)))
            hr = E_FAIL;
        if (FAILED(hr) && SUCCEEDED(result))
            result = SELFREG_E_CLASS;
    }
    // The commit happens whatever the result, and a commit failure is reported only when nothing
    // failed before it.
    rc = RegCommitTransaction();
    if (rc != ERROR_SUCCESS && SUCCEEDED(result))
        result = HRESULT_FROM_WIN32(rc);
    return result;
}

HRESULT unregisterObjectMap(const ObjectMapEntry* map)
{
    LONG firstFailure = ERROR_SUCCESS;
    for (const ObjectMapEntry* entry = map; entry && entry->clsid; ++entry) {
        LONG rc = deleteClassKey(*entry->clsid);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND && firstFailure == ERROR_SUCCESS)
            firstFailure = rc;
    }
    return HRESULT_FROM_WIN32(firstFailure);
}

HRESULT enrolInCategory(const GUID& clsid, const GUID& category, const char* ext, const char* mimeType,
                        const char* secondValueName)
{
    // The category is registered before the class joins it, and "ext" and the second text are
    // written only while every earlier step succeeded.
    return inTransaction([&]() -> HRESULT {
        HRESULT hr = registerCategory(category, nullptr);
        if (FAILED(hr))
            return hr;
        std::unique_ptr<ClassKey> key(openClassKey(clsid, true));
        if (!key)
            return QV_E_CLASS_KEY_OPEN;
        hr = key->addToCategory(category);
        if (SUCCEEDED(hr) && ext)
            hr = key->setValue("ext", ext, textSize(ext), false);
        if (SUCCEEDED(hr) && mimeType)
            hr = key->setValue(secondValueName ? secondValueName : "mimetype", mimeType, textSize(mimeType), false);
        return hr;
    });
}

HRESULT withdrawFromCategory(const GUID& clsid, const GUID& category)
{
    std::unique_ptr<CategoryEnumerator> members(enumerateCategory(category));
    if (!members)
        return E_FAIL;
    // Stays E_FAIL when the class is not among the category's members, or when its class key does
    // not open.
    HRESULT result = E_FAIL;
    for (const GUID* m = members->first(); m; m = members->next()) {
        if (IsEqualGUID(*m, clsid)) {
            std::unique_ptr<ClassKey> key(openClassKey(clsid, false));
            if (key)
                result = key->removeFromCategory(category);
            break;
        }
    }
    return result;
}

} // namespace Quorvel
