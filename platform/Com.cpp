/*
 * Implements COM-style activation. CoGetClassObject first searches a process-wide table of class
 * objects filled by CoRegisterClassObject. Only for in-process requests does it fall back to the
 * registry's InprocServer32 value, loading that library once and calling its exported
 * DllGetClassObject. CoCreateInstance obtains an IClassFactory through that same path and asks it
 * for the instance. The registrations, the cookie counter and the map of loaded libraries share
 * one mutex, while per-thread initialisation is only a counter and a recorded model that creation
 * never consults.
 */
#include "platform/Com.h"

#include "platform/Registry.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// count is the number of successful CoInitializeEx calls on this thread not yet matched by
// CoUninitialize; model is the masked concurrency flag recorded by the first of them.
struct ThreadComState {
    int count = 0;
    DWORD model = 0;
};
thread_local ThreadComState t_com;

struct RegisteredClass {
    DWORD cookie;
    CLSID clsid;
    DWORD context;
    IUnknown* object;
};

struct ClassTable {
    std::mutex mutex;
    std::vector<RegisteredClass> entries;
    // Cookies start at 1, so the 0 that CoRegisterClassObject writes before it can fail is not
    // handed out until the counter wraps.
    DWORD nextCookie = 1;
    std::map<std::string, void*> libraries; // kept loaded for the life of the process
};

ClassTable& classTable()
{
    static ClassTable* table = new ClassTable; // outlives every library's exit-time code
    return *table;
}

// The newest registration of the class, held; null when there is none.
IUnknown* findRegistered(REFCLSID clsid, DWORD context)
{
    ClassTable& t = classTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Searching from the back lets the newest registration win when a class is registered twice. A
    // match needs only one context bit in common: a registration with CLSCTX_INPROC (0x3) answers
    // a request for CLSCTX_INPROC_SERVER (0x1).
    for (auto it = t.entries.rbegin(); it != t.entries.rend(); ++it) {
        if (IsEqualGUID(it->clsid, clsid) && (it->context & context)) {
            // The reference is taken under the lock, so a concurrent CoRevokeClassObject cannot
            // release the object before the caller uses it.
            it->object->AddRef();
            return it->object;
        }
    }
    return nullptr;
}

// The library named by CLSID\{clsid}\InprocServer32.
HRESULT inprocServerPath(REFCLSID clsid, std::string& path)
{
    char text[GUID_STRING_SIZE];
    StringFromGUIDA(clsid, text, sizeof text);
    std::string subKey = std::string("CLSID\\") + text + "\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    DWORD type = 0, size = 0;
    // The first query passes no buffer and only learns the size. The buffer gets one extra zero
    // byte, so a value stored without a terminator still ends in NUL.
    LONG rc = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size + 1, 0);
    if (rc == ERROR_SUCCESS)
        rc = RegQueryValueExA(key, nullptr, nullptr, &type, data.data(), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_BINARY))
        return REGDB_E_CLASSNOTREG;
    // strnlen bounded by size stops at the first NUL, so a binary or unterminated value is cut at
    // the reported size.
    path.assign(reinterpret_cast<const char*>(data.data()), strnlen(reinterpret_cast<const char*>(data.data()), size));
    return path.empty() ? REGDB_E_CLASSNOTREG : S_OK;
}

HRESULT loadServer(const std::string& path, LPFNGETCLASSOBJECT& getClassObject)
{
    ClassTable& t = classTable();
    void* handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.libraries.find(path);
        if (it != t.libraries.end())
            handle = it->second;
    }
    // Two threads can both miss and both dlopen the same path. dlopen then returns the same handle
    // with one more reference, and emplace keeps the entry that was stored first.
    if (!handle) {
        // The loader runs the library's attach handler, which may itself use COM: load
        // outside the table lock.
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return E_MOD_NOT_FOUND;
        std::lock_guard<std::mutex> lock(t.mutex);
        t.libraries.emplace(path, handle);
    }
    // The entry point is looked up on every call. Libraries in the map are never closed, so the
    // pointer stays usable.
    getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(handle, "DllGetClassObject"));
    return getClassObject ? S_OK : CO_E_ERRORINDLL;
}

} // namespace

HRESULT CoInitializeEx(void* reserved, DWORD coInit)
{
    if (reserved != nullptr)
        return E_INVALIDARG;
    // Only the apartment-threaded bit is compared. For example, 0x2 combined with any other bits
    // records 0x2, and a later plain 0x0 call then gets RPC_E_CHANGED_MODE.
    DWORD model = coInit & COINIT_APARTMENTTHREADED;
    if (t_com.count > 0) {
        if (t_com.model != model)
            return RPC_E_CHANGED_MODE;
        ++t_com.count;
        return S_FALSE;
    }
    t_com.count = 1;
    t_com.model = model;
    return S_OK;
}

void CoUninitialize()
{
    // Calls beyond the matching count are ignored. Once the count is back at 0, the next
    // CoInitializeEx may choose a different model.
    if (t_com.count > 0)
        --t_com.count;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD /*flags*/,
                              DWORD* cookie)
{
    if (cookie == nullptr || classObject == nullptr)
        return E_INVALIDARG;
    *cookie = 0;
    ClassTable& t = classTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    // This is the table's own reference, dropped by CoRevokeClassObject.
    classObject->AddRef();
    DWORD c = t.nextCookie++;
    t.entries.push_back(RegisteredClass{c, clsid, context, classObject});
    *cookie = c;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie)
{
    IUnknown* object = nullptr;
    {
        ClassTable& t = classTable();
        std::lock_guard<std::mutex> lock(t.mutex);
        for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
            if (it->cookie == cookie) {
                object = it->object;
                t.entries.erase(it);
                break;
            }
        }
    }
    // Release runs after the lock is dropped. Code reached from the final Release can then call
    // back into these functions without deadlocking on the non-recursive std::mutex.
    if (!object)
        return CO_E_OBJNOTREG;
    object->Release();
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* /*serverInfo*/, REFIID iid, void** out)
{
    if (out == nullptr)
        return E_INVALIDARG;
    *out = nullptr;
    // When a registered object exists, its QueryInterface result is returned even on failure, and
    // the registry is not tried.
    if (IUnknown* registered = findRegistered(clsid, context)) {
        HRESULT hr = registered->QueryInterface(iid, out);
        registered->Release();
        return hr;
    }
    // Only in-process activation reaches the registry. A request for CLSCTX_LOCAL_SERVER alone
    // with no matching registration gives REGDB_E_CLASSNOTREG.
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    std::string path;
    HRESULT hr = inprocServerPath(clsid, path);
    if (FAILED(hr))
        return hr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    hr = loadServer(path, getClassObject);
    if (FAILED(hr))
        return hr;
    hr = getClassObject(clsid, iid, out);
    // A failing server may have written to *out, so it is cleared to keep the null-on-failure
    // rule.
    if (FAILED(hr))
        *out = nullptr;
    return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out)
{
    if (out == nullptr)
        return E_INVALIDARG;
    *out = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    // This guards against a server that reports success without supplying a factory.
    if (factory == nullptr)
        return E_UNEXPECTED;
    hr = factory->CreateInstance(outer, iid, out);
    factory->Release();
    if (FAILED(hr))
        *out = nullptr;
    return hr;
}
