// An in-process server built on the module framework, registered by qvregsvr into the store and
// created through CoCreateInstance, as a host would do it.
#include "platform/Com.h"
#include "platform/Registry.h"
#include "tests/common/ScopedRegistry.h"
#include "tests/common/ServerTools.h"
#include "tests/platform/testlib/TestComServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include <dlfcn.h>

namespace {

using namespace QVTest;

// Runs the registration tool at QV_REGSVR with the given arguments and returns its exit status.
int runRegsvr(const std::string& arguments)
{
    return QVTest::runRegsvr(QV_REGSVR, arguments);
}

// Reads a string value under HKEY_CLASSES_ROOT, where a null name means the key's default value.
// "<no key>" and "<no value>" let tests tell a missing key from a missing value. The zeroed
// buffer, with a size one byte short of it, keeps the result NUL-terminated even when the value
// fills the buffer.
std::string readText(const std::string& path, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    char buffer[1024] = {};
    DWORD size = sizeof buffer - 1;
    LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::string(buffer) : "<no value>";
}

// Builds the key path "CLSID\\" followed by the braced GUID text.
std::string classKey(const CLSID& clsid)
{
    char text[GUID_STRING_SIZE];
    StringFromGUIDA(clsid, text, sizeof text);
    return std::string("CLSID\\") + text;
}

void setServerPath(const CLSID& clsid, const char* path)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (classKey(clsid) + "\\InprocServer32").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The stored size counts the terminating NUL, as REG_SZ data does.
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), static_cast<DWORD>(strlen(path) + 1));
    RegCloseKey(key);
}

class ComServerTest : public ::testing::Test {
protected:
    // Registers the test server before each test; the ScopedRegistry member is already constructed
    // when SetUp runs.
    void SetUp() override { ASSERT_EQ(runRegsvr(QV_TEST_COM_SERVER), 0); }

    // The server as the process has it loaded (after the first creation).
    template <class F>
    F entry(const char* name)
    {
        // RTLD_NOLOAD returns a handle only when the library is already loaded and never loads it,
        // so the lookup reaches the copy the runtime loaded; dlclose drops only the reference this
        // dlopen added.
        void* handle = ::dlopen(QV_TEST_COM_SERVER, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(handle, nullptr);
        F f = handle ? reinterpret_cast<F>(::dlsym(handle, name)) : nullptr;
        if (handle)
            ::dlclose(handle);
        return f;
    }

    // Calls the loaded server's DllCanUnloadNow; the tests expect S_FALSE while an object, a
    // factory or a lock is alive, and S_OK once none is.
    HRESULT canUnloadNow() { return entry<HRESULT (*)()>("DllCanUnloadNow")(); }

    ScopedRegistry registry;
};

TEST_F(ComServerTest, RegistrationWritesTheServersOwnPath)
{
    std::string key = classKey(CLSID_TestCounter);
    EXPECT_EQ(readText(key, nullptr), kTestCounterDescription);
    // The InprocServer32 default value holds the resolved path of the server library itself.
    EXPECT_EQ(readText(key + "\\InprocServer32", nullptr), realPath(QV_TEST_COM_SERVER));
    EXPECT_EQ(readText(key + "\\InprocServer32", "ThreadingModel"), "Both");
    // A class without a description gets no default value.
    EXPECT_EQ(readText(classKey(CLSID_TestBroken), nullptr), "<no value>");

    // "-u" removes the keys of both classes.
    EXPECT_EQ(runRegsvr(std::string(QV_TEST_COM_SERVER) + " -u"), 0);
    EXPECT_EQ(readText(key, nullptr), "<no key>");
    EXPECT_EQ(readText(classKey(CLSID_TestBroken), nullptr), "<no key>");
    // Nothing left to remove is no failure.
    EXPECT_EQ(runRegsvr(std::string(QV_TEST_COM_SERVER) + " -u"), 0);
    // A nonexistent library, the platform library itself and an empty argument each give their own
    // exit status: 3, 4 and 1.
    EXPECT_EQ(runRegsvr("/nonexistent/library.so"), 3);
    EXPECT_EQ(runRegsvr(QV_PLATFORM_LIBRARY), 4);
    EXPECT_EQ(runRegsvr(""), 1);
}

TEST_F(ComServerTest, DetachArrivesAtExitWhileTheModuleIsWhole)
{
    std::string report = registry.folder() + "/detach.txt";
    ::setenv("QV_TEST_DETACH_FILE", report.c_str(), 1);
    int status = runRegsvr(QV_TEST_COM_SERVER);
    ::unsetenv("QV_TEST_DETACH_FILE");
    ASSERT_EQ(status, 0);
    // The file named by QV_TEST_DETACH_FILE is read after the tool has exited; its first line must
    // be the server's resolved path.
    std::ifstream in(report);
    std::string path;
    std::getline(in, path);
    EXPECT_EQ(path, realPath(QV_TEST_COM_SERVER));
}

TEST_F(ComServerTest, CreatesThroughTheRegistryAndCountsLiveObjects)
{
    ITestCounter* counter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                               reinterpret_cast<void**>(&counter)),
              S_OK);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->Increment(), 1);
    EXPECT_EQ(counter->Increment(), 2);

    // The loader's attach notification ran once and kept the server's own path.
    EXPECT_EQ(entry<int (*)()>("TestServerAttachCount")(), 1);
    EXPECT_EQ(std::string(entry<const char* (*)()>("TestServerModulePath")()), realPath(QV_TEST_COM_SERVER));

    // The live counter keeps the server loaded; releasing it to 0 lets the server unload.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    EXPECT_EQ(counter->Release(), 0u);
    EXPECT_EQ(canUnloadNow(), S_OK);

    // A factory alone keeps the server, and so does a lock after the factory is gone.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    // The lock taken before the factory's release keeps S_FALSE; a second factory is fetched only
    // to call LockServer(FALSE).
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    EXPECT_EQ(canUnloadNow(), S_OK);

    // A class whose construction fails leaves nothing alive.
    IUnknown* broken = reinterpret_cast<IUnknown*>(&factory);
    EXPECT_EQ(CoCreateInstance(CLSID_TestBroken, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&broken)),
              E_FAIL);
    EXPECT_EQ(broken, nullptr);
    EXPECT_EQ(canUnloadNow(), S_OK);
    // An interface the class lacks destroys the new object.
    void* none = nullptr;
    // The counter does not answer IID_IClassFactory; the object made for this call is released, so
    // nothing keeps the server afterwards.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &none),
              E_NOINTERFACE);
    EXPECT_EQ(canUnloadNow(), S_OK);
}

// An outer object that aggregates the counter and answers an interface of its own.
struct Outer : public IUnknown {
    // Starts at 1 for the stack object; Release only counts and never deletes.
    std::atomic<int> refs{1};
    IUnknown* inner = nullptr;
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        // Every interface except IUnknown is forwarded to the inner object's own IUnknown.
        return inner ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
};

TEST_F(ComServerTest, AggregatedObjectsAnswerForTheirOuterObject)
{
    Outer outer;
    void* refused = &outer;
    // With an outer object only IID_IUnknown may be requested; anything else is refused, and the
    // out pointer is cleared.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, &outer, CLSCTX_INPROC_SERVER, IID_ITestCounter, &refused),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);

    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&outer.inner)),
              S_OK);
    EXPECT_EQ(outer.refs, 1); // the inner object holds no reference on its outer one

    // The inner object's own IUnknown is itself, not the outer object.
    IUnknown* self = nullptr;
    ASSERT_EQ(outer.inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)), S_OK);
    EXPECT_EQ(self, outer.inner);
    self->Release();

    // Its interfaces delegate to the outer object: counts and queries.
    ITestCounter* counter = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_ITestCounter, reinterpret_cast<void**>(&counter)), S_OK);
    // The counter interface's reference counting goes to the outer object: 1, then 2 from the
    // query, then 3 from AddRef.
    EXPECT_EQ(outer.refs, 2);
    counter->AddRef();
    EXPECT_EQ(outer.refs, 3);
    IUnknown* viaCounter = nullptr;
    ASSERT_EQ(counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaCounter)), S_OK);
    EXPECT_EQ(viaCounter, static_cast<IUnknown*>(&outer));
    viaCounter->Release();
    counter->Release();
    counter->Release();
    // Two releases of the counter and the one of viaCounter bring the outer count back to 1.
    EXPECT_EQ(outer.refs, 1);

    EXPECT_EQ(canUnloadNow(), S_FALSE);
    // Only releasing the inner IUnknown destroys the inner object and lets the server unload.
    EXPECT_EQ(outer.inner->Release(), 0u);
    EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST_F(ComServerTest, ReportsServersThatCannotBeUsed)
{
    // Two class IDs that differ only in their last byte, registered below to a missing file and to
    // the platform library.
    constexpr CLSID missing = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    constexpr CLSID noEntry = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 12}};
    setServerPath(missing, "/nonexistent/server.so");
    setServerPath(noEntry, QV_PLATFORM_LIBRARY);
    // A local-server context and an interface ID used as a class ID both find no registered class.
    struct Case {
        const CLSID& clsid;
        DWORD context;
        HRESULT result;
    } cases[] = {
        {missing, CLSCTX_INPROC_SERVER, E_MOD_NOT_FOUND},
        {noEntry, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
        {CLSID_TestCounter, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
        {IID_ITestCounter, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
    };
    for (const auto& c : cases) {
        // out starts non-null, so each failure must clear it.
        void* out = &registry;
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, c.context, IID_IUnknown, &out), c.result);
        EXPECT_EQ(out, nullptr);
    }
}

} // namespace
