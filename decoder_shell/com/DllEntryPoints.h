#pragma once
// The four exported entry points of an in-process server and its load notifications, all
// forwarded to one module object of the given `ComModule` subclass. Used once, in the file that
// is compiled straight into the shared library.
#include "decoder_shell/com/ComModule.h"
#include "platform/Module.h"

// The module is constant-initialised, so it is complete before the attach notification, and
// defined before the entry-point hook, so it is still alive at the detach notification.
#define QV_DLL_ENTRY_POINTS(ModuleType)                                                          \
    namespace {                                                                                 \
    constinit ModuleType theModule;                                                             \
    BOOL DllMain(HINSTANCE instance, DWORD reason, void* reserved)                              \
    {                                                                                           \
        return theModule.dllMainHook(instance, reason, reserved);                               \
    }                                                                                           \
    }                                                                                           \
    QV_DLL_ENTRY_POINT(DllMain)                                                                 \
    STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)                            \
    {                                                                                           \
        return theModule.getClassObject(clsid, iid, out);                                       \
    }                                                                                           \
    STDAPI DllCanUnloadNow() { return theModule.canUnloadNow(); }                               \
    STDAPI DllRegisterServer() { return theModule.registerServer(); }                           \
    STDAPI DllUnregisterServer() { return theModule.unregisterServer(); }
