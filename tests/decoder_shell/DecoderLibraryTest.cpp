// The decoder library as hosts meet it: registered by qvregsvr into a registry of the test's
// own, its entry points, its class factories with aggregation, its unload answer, and the
// symbols it exports.
#include "decoder_shell/com/QVInterfaces.h"
#include "platform/Registry.h"
#include "support/ClassKey.h"
#include "support/ComponentCategory.h"
#include "tests/common/ScopedRegistry.h"
#include "tests/common/ServerTools.h"
#include "tests/decoder_shell/DecoderTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <dlfcn.h>

using namespace Quorvel;
using namespace QVTest;

namespace {

// Runs the built registration tool with the given argument string, so " -u" can be appended for
// removal.
int runRegsvr(const std::string& arguments)
{
    return QVTest::runRegsvr(QV_REGSVR, arguments);
}

// Distinct placeholder strings mark a missing class key and a missing value, so expectations can
// tell them apart.
std::string classValue(const GUID& clsid, const char* name)
{
    std::unique_ptr<ClassKey> key(openClassKey(clsid, false));
    if (!key)
        return "<no key>";
    char buffer[1024] = {};
    // One byte is held back from the zeroed buffer, so the text stays terminated even when the
    // value fills the whole size.
    uint32_t size = sizeof buffer - 1;
    return SUCCEEDED(key->getValue(name, buffer, &size)) ? std::string(buffer) : "<no value>";
}

std::vector<GUID> members(const GUID& category)
{
    std::vector<GUID> out;
    std::unique_ptr<CategoryEnumerator> e(enumerateCategory(category));
    // Collects members in enumeration order; a null enumerator yields an empty list.
    for (const GUID* m = e ? e->first() : nullptr; m; m = e->next())
        out.push_back(*m);
    return out;
}

// The library's entry points, from the copy the process has loaded.
struct Library {
    // RTLD_NOW resolves every symbol at load, so a broken library fails here; a missing entry
    // point stays null and SetUp stops the test.
    Library() : handle(::dlopen(QV_DECODER_LIBRARY, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle) {
            getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(handle, "DllGetClassObject"));
            canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(::dlsym(handle, "DllCanUnloadNow"));
        }
    }
    ~Library()
    {
        if (handle)
            ::dlclose(handle);
    }
    void* handle;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr;
};

// An outer object that aggregates the decoder: it counts its own references and hands the
// inner object's interfaces out as its own.
class Outer : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        // Every interface but IUnknown is delegated to the aggregated inner object.
        return inner ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++count; }
    ULONG Release() override { return --count; }

    IUnknown* inner = nullptr;
    ULONG count = 1;
};

class DecoderLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(library.handle, nullptr) << ::dlerror();
        ASSERT_NE(library.getClassObject, nullptr);
        ASSERT_NE(library.canUnloadNow, nullptr);
    }

    ScopedRegistry registry;
    // Declared after the registry, so the library is closed before the registry goes away.
    Library library;
};

TEST_F(DecoderLibraryTest, ExportsOnlyItsEntryPoints)
{
    std::string command = "nm -D --defined-only ";
    command += QV_DECODER_LIBRARY;
    command += " 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char type = 0;
        char name[400] = {};
        unsigned long long address = 0;
        // Absolute symbols (type A) are left out, so only defined code and data names remain.
        if (std::sscanf(line, "%llx %c %399s", &address, &type, name) == 3 && type != 'A')
            names.insert(name);
    }
    const int status = ::pclose(pipe);
    // Exit status 127 from the shell means the tool could not be run, so the test is skipped
    // rather than failed.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        GTEST_SKIP() << "nm is not installed";
    EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                            "DllUnregisterServer"}));
}

TEST_F(DecoderLibraryTest, RegistersClassesAndCategoriesOnceEach)
{
    // A second registration round must leave the same values and no duplicate category members.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(runRegsvr(QV_DECODER_LIBRARY), 0);
        const std::string path = realPath(QV_DECODER_LIBRARY);
        struct Expected {
            const GUID* clsid;
            const char* description;
            const char* ext;
            const char* mimeType;
        };
        const Expected classes[] = {
            {&CLSID_OndrilDecoder, "Quorvel Ondril Decoder", "ond", "image/x-ondril-image"},
            {&CLSID_QuibletDecoder, "Quorvel Quiblet Decoder", "qlt", "image/x.quiblet"},
            {&CLSID_ContentProxy, "Ondril Content Proxy", "ond", "image/x-ondril-image"},
        };
        for (const Expected& c : classes) {
            EXPECT_EQ(classValue(*c.clsid, "name"), c.description);
            // The recorded path is the library's resolved real path.
            EXPECT_EQ(classValue(*c.clsid, "path"), path);
            EXPECT_EQ(classValue(*c.clsid, "ext"), c.ext);
            EXPECT_EQ(classValue(*c.clsid, "mimetype"), c.mimeType);
        }
        // Newest member first.
        const std::vector<GUID> decoders = members(DECODER_CATEGORY);
        ASSERT_EQ(decoders.size(), 2u);
        EXPECT_TRUE(IsEqualGUID(decoders[0], CLSID_QuibletDecoder));
        EXPECT_TRUE(IsEqualGUID(decoders[1], CLSID_OndrilDecoder));
        const std::vector<GUID> proxies = members(CONTENT_PROXY_CATEGORY);
        ASSERT_EQ(proxies.size(), 1u);
        EXPECT_TRUE(IsEqualGUID(proxies[0], CLSID_ContentProxy));
    }
    // Each class is registered for both threading models.
    EXPECT_NE(registry.text().find("\"ThreadingModel\"=\"Both\""), std::string::npos);

    ASSERT_EQ(runRegsvr(std::string(QV_DECODER_LIBRARY) + " -u"), 0);
    EXPECT_TRUE(members(DECODER_CATEGORY).empty());
    EXPECT_TRUE(members(CONTENT_PROXY_CATEGORY).empty());
    for (const GUID* clsid : {&CLSID_OndrilDecoder, &CLSID_QuibletDecoder, &CLSID_ContentProxy})
        EXPECT_EQ(classValue(*clsid, "name"), "<no key>");
    // The category keys stay.
    std::unique_ptr<ComponentCategory> category(new ComponentCategory(DECODER_CATEGORY));
    EXPECT_TRUE(category->name().has_value());
    // Nothing left to remove is no failure.
    EXPECT_EQ(runRegsvr(std::string(QV_DECODER_LIBRARY) + " -u"), 0);
}

TEST_F(DecoderLibraryTest, ClassObjects)
{
    struct Case {
        const GUID* clsid;
        const GUID* iid;
        HRESULT expected;
    };
    const GUID unknownClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    const Case cases[] = {
        {&CLSID_OndrilDecoder, &IID_IClassFactory, S_OK},
        {&CLSID_OndrilDecoder, &IID_IUnknown, S_OK},
        {&CLSID_QuibletDecoder, &IID_IClassFactory, S_OK},
        {&CLSID_OndrilDecoder, &IID_IImageDecoder, E_NOINTERFACE},
        {&unknownClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const Case& c : cases) {
        // Primed with a non-null value so each failing case must be seen to clear it.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(library.getClassObject(*c.clsid, *c.iid, &out), c.expected);
        if (SUCCEEDED(c.expected))
            static_cast<IUnknown*>(out)->Release();
        else
            EXPECT_EQ(out, nullptr);
    }
    // A null out-pointer is rejected as an invalid argument.
    EXPECT_EQ(library.getClassObject(CLSID_OndrilDecoder, IID_IClassFactory, nullptr), E_INVALIDARG);

    // The Quiblet decoder is made like the others, and once released leaves nothing alive.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(library.getClassObject(CLSID_QuibletDecoder, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    void* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IImageDecoder, &object), S_OK);
    ASSERT_NE(object, nullptr);
    static_cast<IImageDecoder*>(object)->Release();
    factory->Release();
    // With the factory and the object both released, the library reports it may unload.
    EXPECT_EQ(library.canUnloadNow(), S_OK);
}

TEST_F(DecoderLibraryTest, AggregationAndUnloading)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(library.getClassObject(CLSID_OndrilDecoder, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // A live factory keeps the library loaded.
    EXPECT_EQ(library.canUnloadNow(), S_FALSE);

    Outer outer;
    void* out = reinterpret_cast<void*>(1);
    // Aggregation is refused for any interface but IUnknown, and the out-pointer is cleared.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IImageDecoder, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &out), S_OK);
    outer.inner = static_cast<IUnknown*>(out);

    // The inner object's own IUnknown answers itself; its interfaces answer for the outer.
    void* self = nullptr;
    // The inner's own IUnknown answers with itself and counts on the inner, leaving the outer's
    // count alone; that reference is released straight away.
    ASSERT_EQ(outer.inner->QueryInterface(IID_IUnknown, &self), S_OK);
    EXPECT_EQ(self, outer.inner);
    outer.inner->Release();
    const ULONG before = outer.count;
    IImageDecoder* decoder = nullptr;
    // Other interfaces from the inner count on the outer: each adds one to outer.count.
    ASSERT_EQ(outer.inner->QueryInterface(IID_IImageDecoder, reinterpret_cast<void**>(&decoder)), S_OK);
    EXPECT_EQ(outer.count, before + 1);
    void* viaDecoder = nullptr;
    ASSERT_EQ(decoder->QueryInterface(IID_IUnknown, &viaDecoder), S_OK);
    // IUnknown asked through a decoder interface yields the outer object, whose extra reference is
    // given back next.
    EXPECT_EQ(viaDecoder, static_cast<IUnknown*>(&outer));
    outer.Release();
    IGeoReference* geo = nullptr;
    ASSERT_EQ(decoder->QueryInterface(IID_IGeoReference, reinterpret_cast<void**>(&geo)), S_OK);
    EXPECT_EQ(outer.count, before + 2);
    geo->Release();
    decoder->Release();
    // Releasing both interfaces brings the outer's count back to where it was.
    EXPECT_EQ(outer.count, before);

    // The lock alone must keep the library loaded once the factory and the inner object are gone.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    EXPECT_EQ(library.canUnloadNow(), S_FALSE); // the inner object lives
    outer.inner->Release();
    EXPECT_EQ(library.canUnloadNow(), S_FALSE); // the lock holds
    // A new factory is needed to lift the lock, since the first one was released.
    ASSERT_EQ(library.getClassObject(CLSID_OndrilDecoder, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    EXPECT_EQ(library.canUnloadNow(), S_OK);
}

TEST_F(DecoderLibraryTest, HostCreatesTheDecoderThroughTheRegistry)
{
    ASSERT_EQ(runRegsvr(QV_DECODER_LIBRARY), 0);
    IImageDecoder* decoder = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_OndrilDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IImageDecoder,
                               reinterpret_cast<void**>(&decoder)),
              S_OK);
    ASSERT_NE(decoder, nullptr);
    // A file that is not an Ondril image.
    const std::string path = registry.folder() + "/not-an-image.ond";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("plain text, not an image\n", f);
    std::fclose(f);
    HostContentSource* source = HostContentSource::create(path, nullptr);
    EXPECT_EQ(decoder->SetSource(source), S_OK);
    // A file that is not an Ondril image makes Open fail with a specific code that the test pins.
    EXPECT_EQ(decoder->Open(), -100);
    ImageInfo info;
    // Image details stay unavailable after a failed Open.
    EXPECT_EQ(decoder->GetImageInfo(&info), E_FAIL);
    void* items = reinterpret_cast<void*>(1);
    EXPECT_EQ(decoder->QueryInterface(IID_IItemAccess, &items), E_NOINTERFACE);
    decoder->Release();
    source->Release();
    // Both releases must leave no host source alive and nothing keeping the library loaded.
    EXPECT_EQ(HostContentSource::alive(), 0);
    EXPECT_EQ(library.canUnloadNow(), S_OK);
}

} // namespace
