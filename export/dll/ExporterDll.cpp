// The export library's entry points.
#include "export/ExporterModule.h"

namespace {

// Constant-initialised, so it is complete before the attach notification; defined before the
// entry-point hook, so it is still alive at the detach notification.
constinit Quorvel::ExporterModule theModule;

BOOL DllMain(HINSTANCE instance, DWORD reason, void* reserved)
{
    return theModule.dllMainHook(instance, reason, reserved);
}

} // namespace

QV_DLL_ENTRY_POINT(DllMain)

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    return theModule.getClassObject(clsid, iid, out);
}

STDAPI DllRegisterServer()
{
    return theModule.registerServer();
}

STDAPI DllUnregisterServer()
{
    return theModule.unregisterServer();
}

STDAPI DllCanUnloadNow()
{
    return theModule.canUnloadNow();
}
