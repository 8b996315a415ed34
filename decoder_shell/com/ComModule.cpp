/*
 * Implements the module's exported entry points over its object map and file path, and the map
 * lookup that returns a fresh class factory. At process attach the module reads its own file path,
 * growing the buffer until the path fits, so that registration can later write it. Unloading is
 * refused while objects, locks or library threads remain.
 */
#include "decoder_shell/com/ComModule.h"

#include "decoder_shell/com/SelfRegistration.h"
#include "platform/WinThread.h"

#include <cstring>
#include <vector>

namespace Quorvel {

namespace {

// The path is read through a buffer of this size first; a longer one is read again whole,
// since registering a cut path would point hosts at a file that does not exist.
constexpr DWORD kModulePathBuffer = 512;
// Doubling stops at this size; a path that still fills the buffer then is kept as none.
constexpr DWORD kLongestModulePath = 1u << 16;

} // namespace

ComModule::~ComModule()
{
    delete[] path_;
}

HRESULT ComModule::getClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    return findClassObject(map_, clsid, iid, out);
}

HRESULT ComModule::registerServer()
{
    return registerObjectMap(map_, path_);
}

HRESULT ComModule::unregisterServer()
{
    return unregisterObjectMap(map_);
}

HRESULT ComModule::canUnloadNow()
{
    return moduleCanUnloadNow();
}

HRESULT ComModule::init()
{
    return S_OK;
}

HRESULT ComModule::term()
{
    return S_OK;
}

void ComModule::setModulePath(const char* text)
{
    delete[] path_;
    path_ = nullptr;
    if (text) {
        size_t n = std::strlen(text) + 1;
        // On allocation failure the path stays null, as if none had been given.
        path_ = new (std::nothrow) char[n];
        if (path_)
            std::memcpy(path_, text, n);
    }
}

HRESULT ComModule::onProcessAttach(HMODULE module)
{
    std::vector<char> buffer(kModulePathBuffer);
    DWORD length = GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A result equal to the buffer size means the path was cut, so 512 bytes grow to 1024, then
    // 2048, and so on until it fits.
    while (length == buffer.size() && buffer.size() < kLongestModulePath) {
        buffer.resize(buffer.size() * 2);
        length = GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    setModulePath(length > 0 && length < buffer.size() ? buffer.data() : nullptr);
    return init();
}

BOOL ComModule::dllMainHook(HINSTANCE instance, DWORD reason, void*)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return SUCCEEDED(onProcessAttach(static_cast<HMODULE>(instance))) ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
        return SUCCEEDED(term()) ? TRUE : FALSE;
    default:
        return FALSE;
    }
}

HRESULT findClassObject(const ObjectMapEntry* map, REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory))
        return E_NOINTERFACE;
    const ObjectMapEntry* entry = map;
    // The scan stops at the first entry with a null clsid, which ends the map.
    while (entry && entry->clsid && !IsEqualGUID(*entry->clsid, clsid))
        ++entry;
    if (!entry || !entry->clsid)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) ClassFactory(entry->creator);
    if (!factory)
        return E_OUTOFMEMORY;
    // The factory starts with one reference; the query adds the caller's and the release drops the
    // creator's, so a failed query deletes the factory.
    HRESULT hr = factory->ComObjectRoot::QueryInterface(iid, out);
    factory->ComObjectRoot::Release();
    return hr;
}

HRESULT moduleCanUnloadNow()
{
    // A thread the library started (one a dropped object left to end on its own included) may
    // still be running the library's code.
    HMODULE self = nullptr;
    // The handle of the library's own module, found from the address of one of its functions
    // without adding a reference to it.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&moduleCanUnloadNow), &self);
    const bool busy = liveObjectCount() != 0 || serverLockCount() > 0 || WinPlatform::moduleThreadCount(self) > 0;
    return busy ? S_FALSE : S_OK;
}

HRESULT initComThread(DWORD flags)
{
    return CoInitializeEx(nullptr, flags);
}

HRESULT createInProcInstance(REFCLSID clsid, IUnknown* outer, REFIID iid, void** out)
{
    return CoCreateInstance(clsid, outer, CLSCTX_INPROC_SERVER, iid, out);
}

} // namespace Quorvel
