/*
 * Tests the platform's Windows-style COM runtime and module functions: GUID text conversion,
 * per-thread counting in CoInitializeEx, class objects registered in the process with
 * CoRegisterClassObject and found by CoCreateInstance, and the module path queries
 * GetModuleFileNameA and GetModuleHandleExA. The class-object test runs under a ScopedRegistry.
 * CountingFactory lives on the stack, so its count only tracks references and never frees it.
 */
#include "platform/Com.h"
#include "platform/Module.h"

#include "tests/common/ScopedRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

constexpr GUID kSample = {0x0123ABCD, 0x4567, 0x89EF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

TEST(GuidTest, FormatsInRegistryFormAndParsesBack)
{
    char text[GUID_STRING_SIZE];
    // StringFromGUIDA returns GUID_STRING_SIZE, the 38 characters of the braced form plus the NUL,
    // and a buffer one byte short makes it return 0.
    ASSERT_EQ(StringFromGUIDA(kSample, text, sizeof text), GUID_STRING_SIZE);
    EXPECT_STREQ(text, "{0123ABCD-4567-89EF-0123-456789ABCDEF}");
    EXPECT_EQ(StringFromGUIDA(kSample, text, GUID_STRING_SIZE - 1), 0);

    GUID parsed{};
    // Lowercase hex digits are accepted.
    ASSERT_EQ(GUIDFromStringA("{0123abcd-4567-89ef-0123-456789abcdef}", &parsed), S_OK);
    EXPECT_TRUE(IsEqualGUID(parsed, kSample));
    EXPECT_FALSE(IsEqualGUID(parsed, GUID_NULL));
    // The byte layout is the Windows one: Data1 to Data3 little-endian, then Data4.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&parsed);
    // Data1 is stored least significant byte first, so byte 0 is 0xCD; byte 4 is the low byte of
    // 0x4567, and byte 8 is the first of Data4.
    EXPECT_EQ(bytes[0], 0xCD);
    EXPECT_EQ(bytes[4], 0x67);
    EXPECT_EQ(bytes[8], 0x01);
}

TEST(GuidTest, RefusesAnythingButTheBracedForm)
{
    // In order: empty, one hex digit short, each brace missing, trailing text, a wrong separator,
    // a non-hex digit and an embedded space.
    const char* bad[] = {
        "",
        "{0123ABCD-4567-89EF-0123-456789ABCDE}",
        "{0123ABCD-4567-89EF-0123-456789ABCDEF",
        "0123ABCD-4567-89EF-0123-456789ABCDEF}",
        "{0123ABCD-4567-89EF-0123-456789ABCDEF}x",
        "{0123ABCD-4567-89EF+0123-456789ABCDEF}",
        "{0123ABCG-4567-89EF-0123-456789ABCDEF}",
        "{0123ABCD-4567-89EF-0123-456789ABCD EF}",
    };
    for (const char* text : bad) {
        GUID g = kSample;
        EXPECT_EQ(GUIDFromStringA(text, &g), CO_E_CLASSSTRING) << text;
        // A refused string leaves the output GUID as it was.
        EXPECT_TRUE(IsEqualGUID(g, kSample));
    }
}

TEST(ComRuntimeTest, InitialisationIsCountedPerThread)
{
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // A second call in the same mode is counted and returns S_FALSE. A different mode is refused
    // with RPC_E_CHANGED_MODE, so the two CoUninitialize calls below balance this thread.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    HRESULT other = E_FAIL;
    // The other thread keeps its own count and may choose the apartment model.
    std::thread([&] {
        other = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        CoUninitialize();
    }).join();
    EXPECT_EQ(other, S_OK);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
    int reserved = 0;
    // A non-null reserved pointer is refused.
    EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
}

// A class object for the process-local table, counting what it is asked.
struct CountingFactory : public IClassFactory {
    std::atomic<int> refs{1};
    int created = 0;
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        ++created;
        return QueryInterface(iid, out); // hands out itself: enough to see the route
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

TEST(ComRuntimeTest, RegisteredClassObjectsComeBeforeTheRegistry)
{
    QVTest::ScopedRegistry registry;
    CountingFactory factory;
    DWORD cookie = 0;
    // Registration holds one reference on the factory, making 2 with the test's own; revocation
    // drops it again.
    ASSERT_EQ(CoRegisterClassObject(kSample, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(factory.refs, 2);

    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(kSample, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_EQ(object, static_cast<IUnknown*>(&factory));
    EXPECT_EQ(factory.created, 1);
    object->Release();

    object = reinterpret_cast<IUnknown*>(&cookie);
    // The factory's CLASS_E_NOAGGREGATION is passed through, and the out pointer is cleared.
    EXPECT_EQ(CoCreateInstance(kSample, &factory, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);

    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.refs, 1);
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    object = reinterpret_cast<IUnknown*>(&cookie);
    // Once the class object is revoked, CoCreateInstance finds no class for kSample.
    EXPECT_EQ(CoCreateInstance(kSample, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    // A null out pointer is refused with E_INVALIDARG.
    EXPECT_EQ(CoCreateInstance(kSample, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_INVALIDARG);
}

TEST(ModuleTest, NamesTheProgramAndTheModuleOfAnAddress)
{
    char expected[PATH_MAX];
    // readlink does not NUL-terminate, so the size limit leaves room and the terminator is written
    // at n.
    ssize_t n = ::readlink("/proc/self/exe", expected, sizeof expected - 1);
    ASSERT_GT(n, 0);
    expected[n] = '\0';
    char path[PATH_MAX];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    EXPECT_EQ(length, std::strlen(expected));
    EXPECT_STREQ(path, expected);

    // The platform library's own handle, from the address of one of its functions.
    HMODULE platform = nullptr;
    // FROM_ADDRESS treats the string argument as an address inside a module, here
    // CoCreateInstance; UNCHANGED_REFCOUNT means the handle needs no matching release.
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCSTR>(&CoCreateInstance), &platform));
    length = GetModuleFileNameA(platform, path, sizeof path);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(path[0], '/');
    EXPECT_NE(std::strstr(path, "libqvplatform"), nullptr);
    // realpath of the returned path equals it, so the path is absolute and already resolved.
    char* resolved = ::realpath(path, nullptr);
    EXPECT_STREQ(resolved, path);
    std::free(resolved);

    // A short buffer gets the cut path, NUL-terminated, and its full size back.
    char small[8];
    EXPECT_EQ(GetModuleFileNameA(platform, small, sizeof small), sizeof small);
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
    EXPECT_EQ(std::strncmp(small, path, sizeof small - 1), 0);

    // An address one byte past the handle is not a module handle and yields 0.
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(reinterpret_cast<char*>(platform) + 1), path, sizeof path), 0u);
    HMODULE none = nullptr;
    // Looking the library up by this file name is expected to fail.
    EXPECT_FALSE(GetModuleHandleExA(0, "libqvplatform.so", &none));
}

} // namespace
