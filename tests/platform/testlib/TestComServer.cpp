/*
 * A COM server library loaded by the tests. Its standard Dll entry points all forward to one
 * ComModule built over a two-class object map. Extra exports let tests read the module path, count
 * process-attach notifications and start a thread whose code lives in the library. TestCounter
 * answers ITestCounter and keeps one integer per object, and TestBroken returns E_UNEXPECTED from
 * finalConstruct.
 */
#include "tests/platform/testlib/TestComServer.h"

#include "decoder_shell/com/ComModule.h"
#include "platform/WinHandle.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace Quorvel;
using QVTest::ITestCounter;

class TestCounter : public ComObjectRoot, public ComInterface<TestCounter, ITestCounter> {
public:
    // A null out gives E_INVALIDARG. *out is cleared first, so any id other than IID_ITestCounter
    // leaves it null along with E_NOINTERFACE.
    HRESULT internalQueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        if (IsEqualIID(iid, QVTest::IID_ITestCounter))
            return answer(static_cast<ITestCounter*>(this), out);
        return E_NOINTERFACE;
    }
    int Increment() override { return ++value_; }
    int Value() override { return value_; }

private:
    int value_ = 0;
};

class TestBroken : public ComObjectRoot {
public:
    HRESULT finalConstruct() override { return E_UNEXPECTED; }
};

// The all-null entry ends the map. TestBroken is registered with no description.
const ObjectMapEntry kObjectMap[] = {
    {&QVTest::CLSID_TestCounter, createComObject<TestCounter>, QVTest::kTestCounterDescription, 0, 0},
    {&QVTest::CLSID_TestBroken, createComObject<TestBroken>, nullptr, 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

// constinit forces static initialisation, so the module already exists before any dynamic
// initialiser or DllMain runs.
constinit ComModule g_module(kObjectMap);
int g_attachCount = 0;

// Counts process attaches, writes the module path to the file named by QV_TEST_DETACH_FILE on
// detach, then forwards each notification to the module.
BOOL DllMain(HINSTANCE instance, DWORD reason, void* reserved)
{
    if (reason == DLL_PROCESS_ATTACH)
        ++g_attachCount;
    // Tests see the detach notification, and that the module is still whole then, in this file.
    const char* report = std::getenv("QV_TEST_DETACH_FILE");
    if (reason == DLL_PROCESS_DETACH && report)
        if (FILE* f = std::fopen(report, "w")) {
            std::fprintf(f, "%s", g_module.modulePath() ? g_module.modulePath() : "<none>");
            std::fclose(f);
        }
    return g_module.dllMainHook(instance, reason, reserved);
}

} // namespace

QV_DLL_ENTRY_POINT(DllMain)

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    return g_module.getClassObject(clsid, iid, out);
}

STDAPI DllCanUnloadNow()
{
    return g_module.canUnloadNow();
}

STDAPI DllRegisterServer()
{
    return g_module.registerServer();
}

STDAPI DllUnregisterServer()
{
    return g_module.unregisterServer();
}

// What the tests look at inside the server.
STDAPI_(const char*) TestServerModulePath()
{
    return g_module.modulePath();
}

STDAPI_(int) TestServerAttachCount()
{
    return g_attachCount;
}

// A thread routine of the server's own: waits for the event it is given, then ends with 7.
STDAPI_(DWORD) TestServerThreadStart(void* event)
{
    // The event comes from the thread parameter, and 7 is the exit code the thread test checks.
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 7;
}
