/*
 * Tests the class-object plumbing of an in-process server. findClassObject looks a CLSID up in a
 * null-terminated object map and hands out a class factory, whose CreateInstance builds objects
 * through createComObject. liveObjectCount counts factories and objects alike, and the fixture
 * requires it to return to its starting value, so each test must release everything it obtains.
 * moduleCanUnloadNow depends on that count and on server locks. dllMainHook records the module
 * path and runs init and term only on process attach and detach, and registering a factory with
 * the runtime makes the class reachable through createInProcInstance.
 */
#include "decoder_shell/com/ComModule.h"

#include "tests/common/ScopedRegistry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include <unistd.h>

namespace Quorvel {
namespace {

// One extra method beyond IUnknown, so a returned pointer can be checked to really be a Probe.
struct IProbe : public IUnknown {
    virtual int Ping() = 0;
};
// The identifiers differ only in their first field; they only need to differ from each other.
constexpr IID IID_IProbe = {0x77770001, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr CLSID CLSID_Probe = {0x77770002, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr CLSID CLSID_Refusing = {0x77770003, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr CLSID CLSID_Unknown = {0x77770004, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};

// Never reset, so tests compare it before and after a release rather than against a fixed value.
int g_finalReleases = 0;

class Probe : public ComObjectRoot, public ComInterface<Probe, IProbe> {
public:
    // Only IID_IProbe is answered here, yet the test below gets IUnknown through QueryInterface,
    // so that request does not depend on this override.
    HRESULT internalQueryInterface(REFIID iid, void** out) override
    {
        // A null out is rejected before anything is written; on any miss *out is left null.
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        if (IsEqualIID(iid, IID_IProbe))
            return answer(static_cast<IProbe*>(this), out);
        return E_NOINTERFACE;
    }
    // Counted so the test can prove the last Release destroyed the object exactly once.
    void finalRelease() override { ++g_finalReleases; }
    int Ping() override { return 42; }
};

// Its construction always fails with E_ABORT; the factory test expects E_FAIL from CreateInstance,
// so the code reaching the caller is not this one.
class Refusing : public ComObjectRoot {
public:
    HRESULT finalConstruct() override { return E_ABORT; }
};

// Entries are read up to the all-null row; Refusing has no name.
const ObjectMapEntry kMap[] = {
    {&CLSID_Probe, createComObject<Probe>, "Probe", 0, 0},
    {&CLSID_Refusing, createComObject<Refusing>, nullptr, 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

class ComModuleTest : public ::testing::Test {
protected:
    void SetUp() override { baseline = liveObjectCount(); }
    // Fails any test that leaves a factory or object alive.
    void TearDown() override { EXPECT_EQ(liveObjectCount(), baseline); }
    int32_t baseline = 0;
};

// Looking up the Probe class for IID_IProbe fails because the lookup hands out the factory, not an
// instance; Refusing's factory is found because its construction only fails later.
TEST_F(ComModuleTest, FindsClassFactoriesInTheMap)
{
    struct Case {
        const CLSID& clsid;
        const IID& iid;
        HRESULT result;
    } cases[] = {
        {CLSID_Probe, IID_IClassFactory, S_OK},
        {CLSID_Probe, IID_IUnknown, S_OK},
        {CLSID_Refusing, IID_IClassFactory, S_OK},
        {CLSID_Probe, IID_IProbe, E_NOINTERFACE},
        {CLSID_Unknown, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const auto& c : cases) {
        // Seeded non-null so the next check shows failures clear out rather than leave it
        // untouched.
        void* out = this;
        EXPECT_EQ(findClassObject(kMap, c.clsid, c.iid, &out), c.result);
        EXPECT_EQ(out != nullptr, c.result == S_OK);
        if (out)
            static_cast<IUnknown*>(out)->Release();
    }
    EXPECT_EQ(findClassObject(kMap, CLSID_Probe, IID_IClassFactory, nullptr), E_INVALIDARG);
    void* out = this;
    // A null map is treated as a map without the class.
    EXPECT_EQ(findClassObject(nullptr, CLSID_Probe, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(ComModuleTest, FactoriesCreateObjectsWithOneSharedCount)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(findClassObject(kMap, CLSID_Probe, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // The factory alone raises the live count by one.
    EXPECT_EQ(liveObjectCount(), baseline + 1);

    IProbe* probe = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IProbe, reinterpret_cast<void**>(&probe)), S_OK);
    EXPECT_EQ(probe->Ping(), 42);
    EXPECT_EQ(liveObjectCount(), baseline + 2);
    EXPECT_EQ(probe->AddRef(), 2u);
    IUnknown* root = nullptr;
    ASSERT_EQ(probe->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&root)), S_OK);
    // The QueryInterface above took a reference (3), so this Release gives 2: both interfaces
    // share one count.
    EXPECT_EQ(root->Release(), 2u);
    EXPECT_EQ(probe->Release(), 1u);
    int releases = g_finalReleases;
    EXPECT_EQ(probe->Release(), 0u);
    EXPECT_EQ(g_finalReleases, releases + 1);

    // An interface the class lacks, a refused construction and a refused aggregation leave
    // nothing alive.
    void* out = this;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // A non-null outer unknown is refused.
    EXPECT_EQ(factory->CreateInstance(root, IID_IProbe, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IProbe, nullptr), E_INVALIDARG);
    factory->Release();
    ASSERT_EQ(findClassObject(kMap, CLSID_Refusing, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    factory->Release();
    // Called directly, createComObject rejects a null out as well.
    EXPECT_EQ(createComObject<Probe>(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(ComModuleTest, CanUnloadOnlyWithoutObjectsAndLocks)
{
    // moduleCanUnloadNow looks at the process-wide count, so the test only holds from a count of
    // zero.
    ASSERT_EQ(baseline, 0);
    EXPECT_EQ(moduleCanUnloadNow(), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(findClassObject(kMap, CLSID_Probe, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(moduleCanUnloadNow(), S_FALSE);
    // The lock keeps the module pinned after the factory's own reference is gone, until
    // changeServerLock(false) removes it.
    factory->LockServer(TRUE);
    factory->Release();
    EXPECT_EQ(moduleCanUnloadNow(), S_FALSE);
    changeServerLock(false);
    EXPECT_EQ(moduleCanUnloadNow(), S_OK);
}

// Counts init and term calls; initResult lets a test make init fail.
class CountingModule : public ComModule {
public:
    CountingModule() : ComModule(kMap) {}
    HRESULT init() override { ++inits; return initResult; }
    HRESULT term() override { ++terms; return S_OK; }
    int inits = 0, terms = 0;
    HRESULT initResult = S_OK;
};

TEST_F(ComModuleTest, EntryPointKeepsTheModulePathAndRunsStartAndStop)
{
    CountingModule module;
    EXPECT_EQ(module.modulePath(), nullptr);
    HMODULE self = nullptr;
    // The module holding moduleCanUnloadNow is this test executable, which is why the path is
    // compared with /proc/self/exe.
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&moduleCanUnloadNow),
                                   &self));
    EXPECT_EQ(module.dllMainHook(self, DLL_PROCESS_ATTACH, nullptr), TRUE);
    char expected[PATH_MAX] = {};
    // readlink writes no terminator; the zeroed buffer and the size minus one keep the string
    // terminated.
    ASSERT_GT(::readlink("/proc/self/exe", expected, sizeof expected - 1), 0);
    ASSERT_NE(module.modulePath(), nullptr);
    EXPECT_STREQ(module.modulePath(), expected);
    EXPECT_EQ(module.inits, 1);

    // Thread attach and detach return FALSE and run neither init nor term.
    EXPECT_EQ(module.dllMainHook(self, DLL_THREAD_ATTACH, nullptr), FALSE);
    EXPECT_EQ(module.dllMainHook(self, DLL_THREAD_DETACH, nullptr), FALSE);
    EXPECT_EQ(module.inits + module.terms, 1);
    EXPECT_EQ(module.dllMainHook(self, DLL_PROCESS_DETACH, nullptr), TRUE);
    EXPECT_EQ(module.terms, 1);

    module.initResult = E_FAIL;
    // A failing init makes process attach return FALSE.
    EXPECT_EQ(module.dllMainHook(self, DLL_PROCESS_ATTACH, nullptr), FALSE);
    module.setModulePath(nullptr);
    EXPECT_EQ(module.modulePath(), nullptr);
}

TEST_F(ComModuleTest, CreatesInProcessThroughTheRuntime)
{
    QVTest::ScopedRegistry registry;
    IClassFactory* factory = nullptr;
    ASSERT_EQ(findClassObject(kMap, CLSID_Probe, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_Probe, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    // The factory keeps working after this Release: the creation below still succeeds through the
    // runtime.
    factory->Release();
    IProbe* probe = nullptr;
    ASSERT_EQ(createInProcInstance(CLSID_Probe, nullptr, IID_IProbe, reinterpret_cast<void**>(&probe)), S_OK);
    EXPECT_EQ(probe->Ping(), 42);
    probe->Release();
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    // Once revoked, the class is no longer found.
    EXPECT_EQ(createInProcInstance(CLSID_Probe, nullptr, IID_IProbe, reinterpret_cast<void**>(&probe)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(initComThread(COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}

} // namespace
} // namespace Quorvel
