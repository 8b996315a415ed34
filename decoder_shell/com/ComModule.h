#pragma once
// The module object of an in-process COM server library: its object map, its own file path,
// and what the library's exported entry points and its loader notifications do. Each library
// defines one static module (a ComModule subclass) over its own object map.
#include "decoder_shell/com/ClassFactory.h"
#include "platform/Module.h"

#include <cstdint>

namespace Quorvel {

// One creatable class. A map ends with an all-zero entry.
struct ObjectMapEntry {
    const CLSID* clsid;
    ComCreator creator;
    const char* description; // the class key's default value, or null
    DWORD reserved1;
    DWORD reserved2;
};

class ComModule {
public:
    explicit constexpr ComModule(const ObjectMapEntry* map) : map_(map) {}
    virtual ~ComModule();
    ComModule(const ComModule&) = delete;
    ComModule& operator=(const ComModule&) = delete;

    // DllGetClassObject: findClassObject over the map.
    virtual HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** out);
    // DllRegisterServer / DllUnregisterServer: the map's class keys.
    virtual HRESULT registerServer();
    virtual HRESULT unregisterServer();
    // DllCanUnloadNow: moduleCanUnloadNow.
    virtual HRESULT canUnloadNow();
    // Start and stop work of the library, run at process attach and detach. 0 here.
    virtual HRESULT init();
    virtual HRESULT term();

    // Keeps a copy of the path (none for null).
    void setModulePath(const char* text);
    const char* modulePath() const { return path_; }
    const ObjectMapEntry* objectMap() const { return map_; }

    // Keeps the library's file path, then runs init; its result.
    HRESULT onProcessAttach(HMODULE module);
    // The library's entry point: process attach -> onProcessAttach, process detach -> term
    // (TRUE when the result is not negative); thread notifications -> FALSE, which the loader
    // ignores.
    BOOL dllMainHook(HINSTANCE instance, DWORD reason, void* reserved);

private:
    const ObjectMapEntry* map_;
    char* path_ = nullptr;
};

// E_INVALIDARG for a null out; E_NOINTERFACE unless iid is IUnknown or IClassFactory;
// CLASS_E_CLASSNOTAVAILABLE when the class is not in the map; E_OUTOFMEMORY; else a new
// ClassFactory for the entry in *out, 0.
HRESULT findClassObject(const ObjectMapEntry* map, REFCLSID clsid, REFIID iid, void** out);

// S_FALSE while a COM object of the library is alive, the server is locked or a thread the
// library started has not yet left the library's code, else S_OK.
HRESULT moduleCanUnloadNow();

// Initialises COM on the calling thread (flags 0: the multithreaded model).
HRESULT initComThread(DWORD flags);

// Creates a COM object from an in-process server (or the process's registered class objects).
HRESULT createInProcInstance(REFCLSID clsid, IUnknown* outer, REFIID iid, void** out);

} // namespace Quorvel
