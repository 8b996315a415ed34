/*
 * Implements the Win32-shaped registry calls over a key tree held in the store file, using the
 * RegistryFile.h helpers to find, lock, load and write it. One process-wide Store, made on first
 * use and never destroyed, holds a recursive mutex, the set of live handles, a cached tree with
 * the path and signature it was read from, and transaction state. Each call resolves its handle
 * into a KeyRef under the mutex. It then walks the tree through Store::read, which uses the cache,
 * the reloaded file or the transaction tree. Changes go through Store::modify, which edits a fresh
 * load under the file lock and writes it back, or edits the transaction tree. Begin takes the
 * mutex and holds it until the matching commit or rollback, so other threads of the process wait
 * meanwhile.
 */
#include "platform/Registry.h"

#include "platform/RegistryFile.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace RegistryStore;

namespace {

// The longest value name checkValueName accepts; longer names are refused.
constexpr size_t kMaxValueName = 16383;

const char* predefinedHive(HKEY key)
{
    // The handle is compared as a pointer-sized integer sign-extended from LONG, the same way the
    // HKEY_* macros in Registry.h build it. Any other value is treated as an opened handle and
    // gives nullptr.
    switch (static_cast<intptr_t>(reinterpret_cast<uintptr_t>(key))) {
    case static_cast<intptr_t>(static_cast<LONG>(0x80000000)):
        return "HKEY_CLASSES_ROOT";
    case static_cast<intptr_t>(static_cast<LONG>(0x80000001)):
        return "HKEY_CURRENT_USER";
    case static_cast<intptr_t>(static_cast<LONG>(0x80000002)):
        return "HKEY_LOCAL_MACHINE";
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------
// Handles and the store

struct KeyHandle {
    // Where the opened key lies: a hive name plus the components below it. access holds the rights
    // asked for when it was opened.
    std::string hive;
    std::vector<std::string> path;
    REGSAM access = 0;
};

// A copy of what a handle stands for, taken under the mutex so the rest of a call does not touch
// the handle. Predefined hive handles have an empty path and every right.
struct KeyRef {
    std::string hive;
    std::vector<std::string> path;
    REGSAM access = 0;
    bool predefined = false;
};

class Store {
public:
    // Recursive because each Reg call locks it and read or modify lock it again. A transaction
    // also keeps it held by one thread across many calls.
    std::recursive_mutex mutex;
    // A pointer counts as a handle only while it is in this set, so a closed or invented HKEY is
    // refused rather than dereferenced.
    std::unordered_set<KeyHandle*> handles;

    // What was last read, reused while the file is unchanged.
    std::string cachePath;
    // The cached tree is reused only while both cachePath and this signature match the file.
    FileSignature cacheSignature;
    std::unique_ptr<Key> cacheTree;

    // transactionDepth counts nested begins. transactionAborted is set by any rollback, and
    // transactionDirty by any change that succeeded. The lock descriptor and transactionTree live
    // from the outermost begin to its end.
    int transactionDepth = 0;
    bool transactionAborted = false;
    bool transactionDirty = false;
    int transactionLockFd = -1;
    std::string transactionPath;
    std::unique_ptr<Key> transactionTree;

    // The key a handle stands for; ERROR_ACCESS_DENIED when the handle lacks a needed right.
    LONG resolve(HKEY key, KeyRef& ref, REGSAM needed = 0)
    {
        // Hive constants are recognized before the handle set is searched. They pass every rights
        // check.
        if (const char* hive = predefinedHive(key)) {
            ref.hive = hive;
            ref.path.clear();
            ref.access = KEY_ALL_ACCESS;
            ref.predefined = true;
            return ERROR_SUCCESS;
        }
        auto* h = reinterpret_cast<KeyHandle*>(key);
        if (key == nullptr || handles.find(h) == handles.end())
            return ERROR_INVALID_HANDLE;
        ref.hive = h->hive;
        ref.path = h->path;
        ref.access = h->access;
        ref.predefined = false;
        // needed of 0 always passes. For example, a handle opened with KEY_READ (0x20019) holds
        // the KEY_QUERY_VALUE bit 0x1 but not KEY_SET_VALUE's 0x2.
        return (ref.access & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    }

    HKEY newHandle(const KeyRef& ref, const std::vector<std::string>& extra, REGSAM access)
    {
        // The new handle's path is the resolved key's path followed by extra. It records the
        // access the caller asked for.
        auto* h = new KeyHandle{ref.hive, ref.path, access};
        h->path.insert(h->path.end(), extra.begin(), extra.end());
        handles.insert(h);
        return reinterpret_cast<HKEY>(h);
    }

    // Calls f(root) on the current contents of the store.
    template <class F>
    LONG read(F&& f)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // Inside a transaction, reads see the working tree with its uncommitted changes, and the
        // file is not consulted.
        if (transactionDepth > 0)
            return f(*transactionTree);
        std::string path = storePath();
        if (path.empty())
            return ERROR_PATH_NOT_FOUND;
        struct stat st;
        FileSignature now;
        if (::stat(path.c_str(), &st) == 0)
            now = signatureOf(st);
        // The file is reloaded when nothing is cached, the path moved, the signature differs, or
        // stat found no file. An absent file is therefore never served from the cache.
        if (!cacheTree || cachePath != path || !(now == cacheSignature) || !now.present) {
            std::unique_ptr<Key> tree;
            FileSignature sig;
            LONG rc = loadFile(path, tree, sig);
            // A failed load leaves the previous cache untouched.
            if (rc != ERROR_SUCCESS)
                return rc;
            cacheTree = std::move(tree);
            cachePath = path;
            cacheSignature = sig;
        }
        return f(*cacheTree);
    }

    // Calls f(root, changed) under the file lock on fresh contents, and writes the store when
    // f succeeded and changed something.
    template <class F>
    LONG modify(F&& f)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        bool changed = false;
        if (transactionDepth > 0) {
            // After a rollback at any depth, every further change in that transaction fails until
            // the outermost end.
            if (transactionAborted)
                return ERROR_CANCELLED;
            LONG rc = f(*transactionTree, changed);
            if (rc == ERROR_SUCCESS && changed)
                transactionDirty = true;
            return rc;
        }
        std::string path = storePath();
        if (path.empty())
            return ERROR_PATH_NOT_FOUND;
        int fd = -1;
        // The file lock is held across load, f and write, so no other process can change the file
        // between reading it and replacing it.
        LONG rc = lockStoreFile(path, fd);
        if (rc != ERROR_SUCCESS)
            return rc;
        std::unique_ptr<Key> tree;
        FileSignature sig;
        // A fresh load rather than the cache, so changes other processes made since the last read
        // are kept in what is written.
        rc = loadFile(path, tree, sig);
        if (rc == ERROR_SUCCESS) {
            rc = f(*tree, changed);
            if (rc == ERROR_SUCCESS && changed) {
                rc = writeFile(path, *tree, sig);
                // After a failed write, the tree is dropped so the cache never holds changes the
                // file lacks.
                if (rc != ERROR_SUCCESS)
                    tree.reset();
            }
            // The tree kept, whether written or unchanged, becomes the cache with the signature
            // last reported for it.
            if (tree) {
                cacheTree = std::move(tree);
                cachePath = path;
                cacheSignature = sig;
            } else {
                cacheTree.reset();
            }
        }
        ::close(fd);
        return rc;
    }
};

Store* g_store = nullptr;

// A child process is not part of its parent's transaction, and the store's mutex may be held
// by a thread that does not exist in the child: give the child a store of its own, keeping
// the handles it inherited.
void storeAfterForkInChild()
{
    Store* old = g_store;
    auto* fresh = new Store;
    // Handles move across so the HKEYs the child inherited still resolve in it.
    fresh->handles = std::move(old->handles);
    fresh->cachePath = std::move(old->cachePath);
    fresh->cacheSignature = old->cacheSignature;
    fresh->cacheTree = std::move(old->cacheTree);
    if (old->transactionLockFd >= 0)
        ::close(old->transactionLockFd); // the parent's lock stays with the parent's descriptor
    g_store = fresh;                     // the old one is left alone: its mutex cannot be used
}

Store& store()
{
    // Never destroyed: other libraries' exit-time code may still use the registry.
    static bool ready = [] {
        // The fork handler is registered once, together with the first store, so every later child
        // gets its own store.
        g_store = new Store;
        ::pthread_atfork(nullptr, nullptr, storeAfterForkInChild);
        return true;
    }();
    (void)ready;
    return *g_store;
}

// A null or empty subKey gives no parts, meaning the key itself. Empty components are skipped:
// "Software\\Vendor\\" and "Software\\\\Vendor" both give {Software, Vendor}. A leading backslash
// is refused.
LONG splitSubKey(LPCSTR subKey, std::vector<std::string>& parts)
{
    parts.clear();
    if (subKey == nullptr)
        return ERROR_SUCCESS;
    if (subKey[0] == '\\')
        return ERROR_BAD_PATHNAME;
    std::string s(subKey);
    size_t start = 0;
    // Using <= processes the piece after the last separator, even when it is empty.
    while (start <= s.size()) {
        size_t sep = s.find('\\', start);
        if (sep == std::string::npos)
            sep = s.size();
        std::string part = s.substr(start, sep - start);
        if (!part.empty()) {
            if (part.size() > REG_MAX_KEY_NAME || hasControlChar(part))
                return ERROR_INVALID_PARAMETER;
            parts.push_back(std::move(part));
        }
        start = sep + 1;
    }
    return ERROR_SUCCESS;
}

// Follows the first count components below the hive and gives nullptr at the first one missing. A
// count below path.size() lets RegDeleteKeyA stop at the parent.
Key* locate(Key& root, const std::string& hive, const std::vector<std::string>& path, size_t count)
{
    Key* k = root.findOrCreate(hive);
    for (size_t i = 0; i < count && k; ++i)
        k = k->find(path[i]);
    return k;
}

Key* locate(Key& root, const KeyRef& ref)
{
    return locate(root, ref.hive, ref.path, ref.path.size());
}

LONG checkValueName(LPCSTR valueName, std::string& name)
{
    // A null name becomes "", the key's default value.
    name = valueName ? valueName : "";
    if (name.size() > kMaxValueName || hasControlChar(name))
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

} // namespace

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD /*reserved*/, LPSTR /*keyClass*/, DWORD /*options*/,
                     REGSAM access, const void* /*securityAttributes*/, PHKEY result, LPDWORD disposition)
{
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Store& s = store();
    // Holding the mutex across read and modify keeps other threads of the process from changing
    // the key in between. Another process still can, which is why modify walks again with find.
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    KeyRef ref;
    LONG rc = s.resolve(key, ref);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::string> parts;
    rc = splitSubKey(subKey, parts);
    if (rc != ERROR_SUCCESS)
        return rc;

    // Most creations find the key already there: answer those without rewriting the store.
    bool exists = false;
    rc = s.read([&](Key& root) {
        Key* base = locate(root, ref);
        if (!base)
            return ERROR_KEY_DELETED;
        Key* k = base;
        for (size_t i = 0; i < parts.size() && k; ++i)
            k = k->find(parts[i]);
        exists = k != nullptr;
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!exists) {
        // The create right is needed only when something will be made. An existing key opens
        // through any handle.
        if (!(ref.access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        rc = s.modify([&](Key& root, bool& changed) {
            Key* k = locate(root, ref);
            if (!k)
                return ERROR_KEY_DELETED;
            for (const auto& p : parts) {
                Key* next = k->find(p);
                // changed is set only for a component actually added. If another process made the
                // whole path after the read, nothing is written.
                if (!next) {
                    next = k->findOrCreate(p);
                    changed = true;
                }
                k = next;
            }
            return ERROR_SUCCESS;
        });
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    *result = s.newHandle(ref, parts, access);
    // The disposition follows the earlier read, so a key made by another process in between is
    // still reported as created.
    if (disposition)
        *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD /*options*/, REGSAM access, PHKEY result)
{
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Store& s = store();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    KeyRef ref;
    LONG rc = s.resolve(key, ref);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::string> parts;
    rc = splitSubKey(subKey, parts);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Unlike create, no right of the parent handle is checked. Each component must already exist.
    rc = s.read([&](Key& root) {
        Key* k = locate(root, ref);
        if (!k)
            return ERROR_KEY_DELETED;
        for (const auto& p : parts) {
            k = k->find(p);
            if (!k)
                return ERROR_FILE_NOT_FOUND;
        }
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS)
        return rc;
    *result = s.newHandle(ref, parts, access);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key)
{
    // Hive constants are never in the set, and closing one succeeds without effect.
    if (predefinedHive(key))
        return ERROR_SUCCESS;
    Store& s = store();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    auto* h = reinterpret_cast<KeyHandle*>(key);
    // erase finds nothing for an unknown or already closed handle, so a second close returns
    // ERROR_INVALID_HANDLE instead of deleting twice.
    if (key == nullptr || s.handles.erase(h) == 0)
        return ERROR_INVALID_HANDLE;
    delete h;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize)
{
    if (reserved != nullptr || (data != nullptr && dataSize == nullptr))
        return ERROR_INVALID_PARAMETER;
    Store& s = store();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    KeyRef ref;
    LONG rc = s.resolve(key, ref, KEY_QUERY_VALUE);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::string name;
    rc = checkValueName(valueName, name);
    if (rc != ERROR_SUCCESS)
        return rc == ERROR_INVALID_PARAMETER ? ERROR_FILE_NOT_FOUND : rc;
    return s.read([&](Key& root) {
        Key* k = locate(root, ref);
        if (!k)
            return ERROR_KEY_DELETED;
        Value* v = k->findValue(name);
        if (!v)
            return ERROR_FILE_NOT_FOUND;
        if (type)
            *type = v->type;
        DWORD size = static_cast<DWORD>(v->data.size());
        // With dataSize null, only the type is reported. With data null, only the size is
        // reported.
        if (dataSize == nullptr)
            return ERROR_SUCCESS;
        if (data != nullptr) {
            // For a 10-byte value and *dataSize of 4, *dataSize becomes 10, ERROR_MORE_DATA
            // returns, and nothing is copied.
            if (*dataSize < size) {
                *dataSize = size;
                return ERROR_MORE_DATA;
            }
            if (size)
                std::memcpy(data, v->data.data(), size);
        }
        *dataSize = size;
        return ERROR_SUCCESS;
    });
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                    DWORD dataSize)
{
    // Null data with a size of 0 stores an empty value.
    if (data == nullptr && dataSize != 0)
        return ERROR_INVALID_PARAMETER;
    Store& s = store();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    KeyRef ref;
    LONG rc = s.resolve(key, ref, KEY_SET_VALUE);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::string name;
    rc = checkValueName(valueName, name);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<BYTE> bytes(data, data + dataSize);
    return s.modify([&](Key& root, bool& changed) {
        Key* k = locate(root, ref);
        if (!k)
            return ERROR_KEY_DELETED;
        Value* v = k->findValue(name);
        // Setting the same type and bytes again changes nothing, so the file is not rewritten.
        if (v && v->type == type && v->data == bytes)
            return ERROR_SUCCESS;
        k->setValue(name, type, bytes);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName)
{
    Store& s = store();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    KeyRef ref;
    LONG rc = s.resolve(key, ref, KEY_SET_VALUE);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::string name;
    if (checkValueName(valueName, name) != ERROR_SUCCESS)
        return ERROR_FILE_NOT_FOUND;
    return s.modify([&](Key& root, bool& changed) {
        Key* k = locate(root, ref);
        if (!k)
            return ERROR_KEY_DELETED;
        if (!k->removeValue(name))
            return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey)
{
    // Unlike create and open, a null subKey is refused here.
    if (subKey == nullptr)
        return ERROR_INVALID_PARAMETER;
    Store& s = store();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    KeyRef ref;
    LONG rc = s.resolve(key, ref);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::string> parts;
    rc = splitSubKey(subKey, parts);
    if (rc != ERROR_SUCCESS)
        return rc;
    // For a handle at {A} and subKey "B\\C", full is {A, B, C}: the parent is A\B and the target
    // is C.
    std::vector<std::string> full = ref.path;
    full.insert(full.end(), parts.begin(), parts.end());
    if (full.empty())
        return ERROR_ACCESS_DENIED; // a hive root cannot be deleted
    return s.modify([&](Key& root, bool& changed) {
        // The handle's own key must still exist before its descendant is looked up.
        if (!locate(root, ref))
            return ERROR_KEY_DELETED;
        Key* parent = locate(root, ref.hive, full, full.size() - 1);
        Key* target = parent ? parent->find(full.back()) : nullptr;
        if (!target)
            return ERROR_FILE_NOT_FOUND;
        if (!target->subkeys.empty())
            return ERROR_ACCESS_DENIED;
        parent->remove(full.back());
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD /*reserved*/,
                   LPSTR keyClass, LPDWORD classSize, void* /*lastWriteTime*/)
{
    if (name == nullptr || nameSize == nullptr)
        return ERROR_INVALID_PARAMETER;
    Store& s = store();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    KeyRef ref;
    LONG rc = s.resolve(key, ref, KEY_ENUMERATE_SUB_KEYS);
    if (rc != ERROR_SUCCESS)
        return rc;
    return s.read([&](Key& root) {
        Key* k = locate(root, ref);
        if (!k)
            return ERROR_KEY_DELETED;
        if (index >= k->subkeys.size())
            return ERROR_NO_MORE_ITEMS;
        const std::string& n = k->subkeys[index]->name;
        // The size counts the NUL, so "abc" needs 4. On ERROR_MORE_DATA, *nameSize is left as it
        // was.
        if (*nameSize < n.size() + 1)
            return ERROR_MORE_DATA;
        std::memcpy(name, n.c_str(), n.size() + 1);
        *nameSize = static_cast<DWORD>(n.size());
        // No class is stored, so a class buffer with room receives an empty string.
        if (keyClass && classSize && *classSize > 0)
            keyClass[0] = '\0';
        if (classSize)
            *classSize = 0;
        return ERROR_SUCCESS;
    });
}

LONG RegBeginTransaction()
{
    Store& s = store();
    // Locked without a guard, since the lock must outlast this call. A nested begin only deepens
    // the count.
    s.mutex.lock(); // held until the matching commit or rollback
    if (s.transactionDepth > 0) {
        ++s.transactionDepth;
        return ERROR_SUCCESS;
    }
    std::string path = storePath();
    // The file lock taken here stays held until the outermost end, keeping other processes out of
    // the store.
    LONG rc = path.empty() ? ERROR_PATH_NOT_FOUND : lockStoreFile(path, s.transactionLockFd);
    if (rc == ERROR_SUCCESS) {
        FileSignature sig;
        rc = loadFile(path, s.transactionTree, sig);
        // A failed load releases the file lock, since no end will follow.
        if (rc != ERROR_SUCCESS) {
            ::close(s.transactionLockFd);
            s.transactionLockFd = -1;
        }
    }
    if (rc != ERROR_SUCCESS) {
        // On failure the mutex is released here, since no matching commit or rollback will follow.
        s.mutex.unlock();
        return rc;
    }
    s.transactionDepth = 1;
    s.transactionAborted = false;
    s.transactionDirty = false;
    s.transactionPath = path;
    return ERROR_SUCCESS;
}

namespace {

LONG endTransaction(bool commit)
{
    Store& s = store();
    // This call's own lock, on top of the one begin left held. When no transaction is open, only
    // this one is released.
    std::unique_lock<std::recursive_mutex> lock(s.mutex);
    if (s.transactionDepth == 0)
        return ERROR_INVALID_PARAMETER;
    if (!commit)
        s.transactionAborted = true;
    LONG rc = ERROR_SUCCESS;
    // Only the outermost end acts. An aborted transaction makes commit answer ERROR_CANCELLED and
    // rollback answer ERROR_SUCCESS. A clean one writes nothing.
    if (--s.transactionDepth == 0) {
        if (s.transactionAborted) {
            rc = commit ? ERROR_CANCELLED : ERROR_SUCCESS;
        } else if (s.transactionDirty) {
            FileSignature sig;
            rc = writeFile(s.transactionPath, *s.transactionTree, sig);
            // After a successful write, the working tree becomes the cache. After a failed write,
            // the changes are discarded and the error is returned.
            if (rc == ERROR_SUCCESS) {
                s.cacheTree = std::move(s.transactionTree);
                s.cachePath = s.transactionPath;
                s.cacheSignature = sig;
            }
        }
        // The working tree and file lock are released whatever the outcome.
        s.transactionTree.reset();
        ::close(s.transactionLockFd);
        s.transactionLockFd = -1;
    }
    lock.unlock();
    // Released after this call's own lock, so the mutex is fully let go when depth returns to
    // zero.
    s.mutex.unlock(); // the lock taken by the matching begin
    return rc;
}

} // namespace

LONG RegCommitTransaction()
{
    return endTransaction(true);
}

LONG RegRollbackTransaction()
{
    return endTransaction(false);
}
