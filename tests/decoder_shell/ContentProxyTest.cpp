// The content proxy over OG3, OG2 and other sources: the decoder it picks and hands out, the
// extension and MIME type it reports, the "USER::" metadata it imports, and its failures; once
// in process and once through the library as a host creates it.
#include "decoder_shell/ContentProxy.h"

#include "convert/ColorConverterFactories.h"
#include "decoder_shell/DecoderFilter.h"
#include "decoder_shell/OndrilDecoder.h"
#include "image/PixelProperties.h"
#include "support/MetadataValue.h"
#include "tests/common/ScopedEnvironment.h"
#include "tests/common/ScopedRegistry.h"
#include "tests/common/ServerTools.h"
#include "tests/common/TemporaryDirectory.h"
#include "tests/common/TestByteBufferClass.h"
#include "tests/decoder_shell/DecoderTestSupport.h"
#include "tests/decoder_shell/QuibletHost.h"
#include "tools/writers/JpegTestWriter.h"
#include "tools/writers/MetadataBlockWriter.h"
#include "tools/writers/OG2ImageWriter.h"
#include "tools/writers/OG3ImageWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <type_traits>

using namespace Quorvel;
using namespace QVTest;

namespace {

// Builds an image whose samples cycle through (i × 7) & 255, so the content is deterministic and
// varied; for 24 × 16 × 3 that is 1152 samples starting 0, 7, 14, 21.
OG3PixelImage picture(uint32_t width, uint32_t height, int bands)
{
    OG3PixelImage image;
    image.width = width;
    image.height = height;
    image.bands = bands;
    // Index 37 gives 259 & 255 = 3, which shows the wrap at 256.
    for (uint32_t i = 0; i < width * height * uint32_t(bands); ++i)
        image.samples.push_back(int32_t((i * 7) & 255));
    return image;
}

// Writes four records under USER::, one of them nested in a Map section, one an empty text and one
// a UINT16 number. It also writes one record under IMAGE:: and one with a lowercase user:: prefix,
// so the lookup test can tell apart found, absent and rejected records by name, section, type and
// prefix case.
void addUserTags(MetadataBlockWriter& tags)
{
    tags.texts("USER::Owner", {1}, {"Ada"})
        .texts("USER::Map::Scale", {1}, {"1:500"})
        .texts("USER::Blank", {1}, {""})
        .numbers("USER::Count", METADATA_UINT16, {}, {3})
        .texts("IMAGE::Title", {1}, {"harbour"})
        .texts("user::lower", {1}, {"case"});
}

std::vector<uint8_t> og3WithUserTags()
{
    OG3WriteOptions options;
    MetadataBlockWriter tags;
    addUserTags(tags);
    // The tags travel as a finished metadata block inside the OG3 container, and its bytes are
    // taken after end().
    options.metadataBlock = tags.end().bytes();
    return writeOG3Container(picture(24, 16, 3), options);
}

std::vector<uint8_t> og2WithUserTags()
{
    OG2WriteOptions options;
    // OG2 takes a callback instead, and addUserTags itself is passed, so both formats carry the
    // same records.
    options.extraTags = addUserTags;
    return writeOG2File(picture(20, 12, 1), options);
}

// A host's Quiblet source: a document URL and a container that holds nothing.
class QuibletHostSource : public HostObject<IContentSource, IID_IContentSource>, public IQuibletContainer {
public:
    // The object is created with new, and its lifetime then follows HostObject's reference
    // counting; tests give it up through Release.
    static QuibletHostSource* create() { return new QuibletHostSource; }

    using Base = HostObject<IContentSource, IID_IContentSource>;
    // Both bases declare the IUnknown methods, so these overrides send all three to HostObject,
    // giving one reference count whichever interface a caller holds.
    HRESULT QueryInterface(REFIID iid, void** out) override { return Base::QueryInterface(iid, out); }
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }
    // Every method other than GetName and the interface query answers E_NOTIMPL, so this source
    // offers no image info, tiles or items.
    HRESULT ReservedSlot3() override { return E_NOTIMPL; }
    // Each call hands out a new text buffer that the caller must release; the fixture's
    // HostByteBuffer::alive() check at TearDown depends on that.
    HRESULT GetName(IByteBuffer** name) override
    {
        *name = HostByteBuffer::createText("http://tiles.example/quiblet?cat=maps&img=harbour");
        return S_OK;
    }
    HRESULT ReservedSlot4() override { return E_NOTIMPL; }
    HRESULT ReservedSlot5() override { return E_NOTIMPL; }
    HRESULT GetImageInfo(ImageInfo*) override { return E_NOTIMPL; }
    HRESULT ReservedSlot7() override { return E_NOTIMPL; }
    HRESULT GetJpegTile(const ViewRect*, int, IByteBuffer**) override { return E_NOTIMPL; }
    HRESULT GetItem(const char*, int, IByteBuffer**) override { return E_NOTIMPL; }

protected:
    void* otherInterface(REFIID iid) override
    {
        // Lets HostObject's QueryInterface answer IID_IQuibletContainer with this object's
        // container base; any other IID gets null here.
        return IsEqualIID(iid, IID_IQuibletContainer) ? static_cast<IQuibletContainer*>(this) : nullptr;
    }
};

// Stands for the Quiblet decoder: opens a source that offers a Quiblet container and has no
// metadata to walk.
class StandInQuibletDecoder : public DecoderBase, public ComInterface<StandInQuibletDecoder, IMetadataAccess> {
public:
    // Adds IMetadataAccess to what DecoderBase answers; a null out pointer skips it and falls
    // through to DecoderBase.
    HRESULT internalQueryInterface(REFIID iid, void** out) override
    {
        if (out && IsEqualIID(iid, IID_IMetadataAccess))
            return answer(static_cast<IMetadataAccess*>(this), out);
        return DecoderBase::internalQueryInterface(iid, out);
    }
    // Succeeds only when the source answers IID_IQuibletContainer, and returns that query's
    // HRESULT, so a file source fails here; the Failures test sees this as E_NOINTERFACE from the
    // proxy.
    HRESULT Open() override
    {
        IContentSource* source = nullptr;
        // GetSource's result is not checked; a null source is taken as the failure.
        GetSource(&source);
        if (!source)
            return E_FAIL;
        IQuibletContainer* container = nullptr;
        const HRESULT hr = source->QueryInterface(IID_IQuibletContainer, reinterpret_cast<void**>(&container));
        // Only whether the query succeeds matters, so the container reference is dropped at once,
        // as is the source reference that GetSource handed out.
        if (container)
            container->Release();
        source->Release();
        // Records the decoder interface this object exposes, so a test can check that
        // CreateDecoder hands out this very object.
        if (SUCCEEDED(hr))
            opened = imageDecoder();
        return hr;
    }
    // Every metadata accessor fails, so the proxy imports no user records from this decoder.
    HRESULT GetCount(int*) override { return E_FAIL; }
    HRESULT First() override { return E_FAIL; }
    HRESULT Next() override { return E_FAIL; }
    HRESULT Seek(const char*) override { return E_FAIL; }
    HRESULT GetRecordInfo(const char**, int*, int*, int*, int*) override { return E_FAIL; }
    HRESULT GetValue(MetadataValueInfo*, int, int) override { return E_FAIL; }
    HRESULT GetValueAt(MetadataValueInfo*, int) override { return E_FAIL; }
    HRESULT GetFirstValue(MetadataValueInfo*) override { return E_FAIL; }

    // This is static so it outlives the object; tests reset it before Open so that an earlier
    // test's value can't match.
    static inline IImageDecoder* opened = nullptr;
};

// A proxy whose Quiblet decoder is the stand-in, and whose classes can be made to fail.
class ScriptedContentProxy : public ContentProxy {
public:
    HRESULT createClassDecoder(REFCLSID clsid, IImageDecoder** out) override
    {
        // Every creation attempt is counted, including forced failures, so tests can tell how many
        // decoders the proxy tried to make.
        ++creations;
        // A failing failOndril is returned before the real Ondril class is reached.
        if (IsEqualCLSID(clsid, CLSID_OndrilDecoder) && FAILED(failOndril))
            return failOndril;
        // Every class except the Quiblet one goes to the real ContentProxy creation.
        if (!IsEqualCLSID(clsid, CLSID_QuibletDecoder))
            return ContentProxy::createClassDecoder(clsid, out);
        if (FAILED(failQuiblet))
            return failQuiblet;
        *out = (new StandInQuibletDecoder)->imageDecoder();
        return S_OK;
    }

    int creations = 0;
    // S_OK means no forced failure; any failing HRESULT set here is returned as it is.
    HRESULT failOndril = S_OK;
    HRESULT failQuiblet = S_OK;
};

class ContentProxyTest : public ::testing::Test {
protected:
    // Releases the proxy and then the test's source reference, and checks that no COM objects,
    // host streams or host byte buffers are left, so a reference the proxy leaks fails the test.
    void TearDown() override
    {
        if (proxy)
            static_cast<ComObjectRoot*>(proxy)->Release();
        if (source)
            source->Release();
        EXPECT_EQ(liveObjectCount(), 0);
        EXPECT_EQ(HostStreamObject::alive(), 0);
        EXPECT_EQ(HostByteBuffer::alive(), 0);
    }

    std::string save(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = folder.file(name);
        // The ofstream is a temporary, so the file is flushed and closed before the path is
        // returned and used.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    // Both interfaces are reached by static_cast on the concrete object rather than by
    // QueryInterface, so no reference is added.
    IContentProxy* itf() { return static_cast<IContentProxy*>(proxy); }
    IUserMetadata* user() { return static_cast<IUserMetadata*>(proxy); }

    // A new proxy over the source (which it keeps; the test's reference is released at the end).
    void make(IContentSource* newSource)
    {
        // Expects proxy and source to be null, which the looping tests ensure by clearing them
        // after each TearDown call.
        proxy = new ScriptedContentProxy;
        source = newSource;
        itf()->SetSource(source);
    }

    ImageInfo infoOf(IImageDecoder* decoder)
    {
        ImageInfo info{};
        // If GetImageInfo fails, the zeroed info is still returned, so a following width check
        // fails against 0.
        EXPECT_EQ(decoder->GetImageInfo(&info), S_OK);
        return info;
    }

    TemporaryDirectory folder;
    ScriptedContentProxy* proxy = nullptr;
    IContentSource* source = nullptr;
};

TEST_F(ContentProxyTest, OndrilSourcesOpenAnOndrilDecoderThatIsHandedOutFirst)
{
    // Both containers are built once and captured by reference, so the stream case reads og3 while
    // it is still alive.
    const std::vector<uint8_t> og3 = og3WithUserTags();
    const std::vector<uint8_t> og2 = og2WithUserTags();
    struct Case {
        const char* name;
        std::function<IContentSource*()> source;
        int32_t width, height;
    };
    const Case cases[] = {
        {"OG3 file", [&] { return HostContentSource::create(save("a.ond", og3), nullptr); }, 24, 16},
        {"OG3 stream", [&] { return HostContentSource::create("", &og3); }, 24, 16},
        {"OG2 file", [&] { return HostContentSource::create(save("b.ond", og2), nullptr); }, 20, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.source());
        // Before Open the proxy knows no format, and it reports empty strings rather than null.
        EXPECT_STREQ(itf()->GetExtension(), "");
        EXPECT_STREQ(itf()->GetMimeType(), "");
        ASSERT_EQ(itf()->Open(), S_OK);
        EXPECT_STREQ(itf()->GetExtension(), "ond");
        EXPECT_STREQ(itf()->GetMimeType(), "image/x-ondril-image");
        EXPECT_EQ(itf()->IsSupported(), 1);
        EXPECT_EQ(itf()->GetCapabilities(), 3);
        // A snapshot of the live COM objects, used to show that the first CreateDecoder adds none
        // and the second adds one.
        const int live = liveObjectCount();

        // The first decoder is the one Open made: nothing new is created.
        IImageDecoder* first = nullptr;
        ASSERT_EQ(itf()->CreateDecoder(nullptr, &first), S_OK);
        EXPECT_EQ(liveObjectCount(), live);
        EXPECT_EQ(infoOf(first).width, c.width);
        EXPECT_EQ(infoOf(first).height, c.height);
        IOpenOptions* options = nullptr;
        // The handed-out decoder answers IOpenOptions with open mode 1 and the flag false; the
        // reference the query adds is released straight after.
        ASSERT_EQ(first->QueryInterface(IID_IOpenOptions, reinterpret_cast<void**>(&options)), S_OK);
        EXPECT_EQ(options->GetOpenMode(), 1);
        EXPECT_FALSE(options->GetOpenFlag());
        options->Release();

        IImageDecoder* second = nullptr;
        ASSERT_EQ(itf()->CreateDecoder(nullptr, &second), S_OK);
        EXPECT_NE(second, first);
        EXPECT_EQ(liveObjectCount(), live + 1);
        EXPECT_EQ(infoOf(second).width, c.width);
        EXPECT_EQ(proxy->creations, 2); // one Ondril decoder in Open, one now; no Quiblet attempt
        first->Release();
        second->Release();
        // TearDown releases this case's proxy and source and checks for leaks. The pointers are
        // then cleared so the next make starts fresh and the fixture's own TearDown releases
        // nothing twice.
        TearDown();
        proxy = nullptr;
        source = nullptr;
    }
}

TEST_F(ContentProxyTest, UserMetadataIsLookedUpByNameAndSection)
{
    for (const bool og2 : {false, true}) {
        SCOPED_TRACE(og2 ? "OG2" : "OG3");
        // The same user tags reach the proxy through both an OG3 file and an OG2 file.
        make(HostContentSource::create(save("u.ond", og2 ? og2WithUserTags() : og3WithUserTags()), nullptr));
        // Nothing is imported before Open, so even a name that exists gives null.
        EXPECT_EQ(user()->Lookup("Owner"), nullptr);
        ASSERT_EQ(itf()->Open(), S_OK);
        struct Case {
            const char* name;
            const char* section;
            const char* expected; // null: absent
        };
        // Traced from addUserTags, a null or empty section searches the top level, and a nested
        // record is found either with its section or by the full "Map::Scale" name, but not by
        // "Scale" alone. Number records, IMAGE:: records, lowercase-prefixed records and a null
        // name all give null.
        const Case cases[] = {
            {"Owner", nullptr, "Ada"},
            {"Owner", "", "Ada"},
            {"Scale", "Map", "1:500"},
            {"Map::Scale", nullptr, "1:500"},
            {"Scale", nullptr, nullptr},
            {"Blank", nullptr, ""},
            {"Count", nullptr, nullptr}, // not text
            {"Title", nullptr, nullptr}, // not a user record
            {"lower", nullptr, nullptr},
            {"Never", nullptr, nullptr},
            {nullptr, nullptr, nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " in " + (c.section ? c.section : "(null)"));
            const char* found = c.section ? user()->LookupInSection(c.name, c.section) : user()->Lookup(c.name);
            if (c.expected)
                EXPECT_STREQ(found, c.expected);
            else
                EXPECT_EQ(found, nullptr);
        }
        // Opening again imports from the kept decoder again.
        EXPECT_EQ(itf()->Open(), S_OK);
        EXPECT_STREQ(user()->Lookup("Owner"), "Ada");
        // creations stays at 1 because the Ondril decoder from the first Open is kept and reused.
        EXPECT_EQ(proxy->creations, 1);
        TearDown();
        proxy = nullptr;
        source = nullptr;
    }
}

TEST_F(ContentProxyTest, QuibletSourcesGetTheQuibletDecoder)
{
    make(QuibletHostSource::create());
    // Cleared so that only this test's Open can set it.
    StandInQuibletDecoder::opened = nullptr;
    ASSERT_EQ(itf()->Open(), S_OK);
    EXPECT_STREQ(itf()->GetName(), "http://tiles.example/quiblet?cat=maps&img=harbour");
    EXPECT_STREQ(itf()->GetExtension(), "ond");
    // StandInQuibletDecoder's metadata accessors all fail, so no user record is imported.
    EXPECT_EQ(user()->Lookup("Owner"), nullptr);
    IImageDecoder* decoder = nullptr;
    ASSERT_EQ(itf()->CreateDecoder(nullptr, &decoder), S_OK);
    // Matching the recorded pointer shows that the decoder Open made is handed out, not a new one.
    EXPECT_EQ(decoder, StandInQuibletDecoder::opened);
    decoder->Release();
    EXPECT_EQ(proxy->creations, 2); // Ondril, then Quiblet
}

TEST_F(ContentProxyTest, Failures)
{
    const std::vector<uint8_t> notAnImage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    // Preset to a non-null value so that a failing CreateDecoder can be seen writing null into it.
    IImageDecoder* decoder = reinterpret_cast<IImageDecoder*>(1);

    // Without a source.
    proxy = new ScriptedContentProxy;
    // With no source, Open, CreateDecoder and GetStream all give E_FAIL and the name is empty;
    // GetSource succeeds with null and rejects only a null out pointer.
    EXPECT_EQ(itf()->Open(), E_FAIL);
    EXPECT_EQ(itf()->CreateDecoder(nullptr, &decoder), E_FAIL);
    EXPECT_EQ(itf()->GetStream(reinterpret_cast<void**>(&decoder)), E_FAIL);
    EXPECT_STREQ(itf()->GetName(), "");
    IContentSource* none = reinterpret_cast<IContentSource*>(1);
    EXPECT_EQ(itf()->GetSource(&none), S_OK);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(itf()->GetSource(nullptr), E_INVALIDARG);
    // Released and cleared by hand so that make below and TearDown start with no proxy.
    static_cast<ComObjectRoot*>(proxy)->Release();
    proxy = nullptr;

    // Neither decoder opens: the Quiblet decoder's failure.
    make(HostContentSource::create(save("x.bin", notAnImage), nullptr));
    // The bytes are no image and the source offers no Quiblet container, so Open reports the
    // Quiblet attempt's E_NOINTERFACE.
    EXPECT_EQ(itf()->Open(), E_NOINTERFACE);
    EXPECT_EQ(itf()->CreateDecoder(nullptr, &decoder), E_NOINTERFACE);
    // A failed CreateDecoder leaves the out pointer null.
    EXPECT_EQ(decoder, nullptr);
    // A non-null first argument is rejected with E_INVALIDARG.
    EXPECT_EQ(itf()->CreateDecoder(reinterpret_cast<IUnknown*>(proxy), &decoder), E_INVALIDARG);
    proxy->failQuiblet = CLASS_E_CLASSNOTAVAILABLE;
    // With the Quiblet class forced to fail, CreateDecoder reports that class's error.
    EXPECT_EQ(itf()->CreateDecoder(nullptr, &decoder), CLASS_E_CLASSNOTAVAILABLE);
    // No memory for the Ondril decoder: no second attempt.
    const int before = proxy->creations;
    // E_OUTOFMEMORY from the Ondril class stops CreateDecoder at once, so creations grows by one
    // and no Quiblet attempt follows.
    proxy->failOndril = E_OUTOFMEMORY;
    EXPECT_EQ(itf()->CreateDecoder(nullptr, &decoder), E_OUTOFMEMORY);
    EXPECT_EQ(proxy->creations, before + 1);
    static_cast<ComObjectRoot*>(proxy)->Release();
    proxy = nullptr;
    source->Release();
    source = nullptr;

    // The source's name cannot be had.
    auto* nameless = HostContentSource::create(save("n.ond", og3WithUserTags()), nullptr);
    // Open passes the failure of the source's GetName back as its own result.
    nameless->failGetName = E_ACCESSDENIED;
    make(nameless);
    EXPECT_EQ(itf()->Open(), E_ACCESSDENIED);
}

TEST_F(ContentProxyTest, StreamsComeFromTheSource)
{
    const std::vector<uint8_t> og3 = og3WithUserTags();
    auto* host = HostContentSource::create("", &og3);
    make(host);
    void* stream = nullptr;
    // Only the pair (0, 1) is accepted here; changing either argument gives E_INVALIDARG.
    EXPECT_EQ(itf()->GetStreamEx(0, 2, &stream), E_INVALIDARG);
    EXPECT_EQ(itf()->GetStreamEx(1, 1, &stream), E_INVALIDARG);
    ASSERT_EQ(itf()->GetStreamEx(0, 1, &stream), S_OK);
    ASSERT_NE(stream, nullptr);
    // The stream handed out holds its only reference, so Release returns 0 and nothing is left for
    // the fixture's leak checks.
    EXPECT_EQ(static_cast<IUnknown*>(stream)->Release(), 0u);
    // A failure from the source's GetStream passes through the proxy's GetStream unchanged.
    host->failGetStream = E_ACCESSDENIED;
    EXPECT_EQ(itf()->GetStream(&stream), E_ACCESSDENIED);
    static_cast<ComObjectRoot*>(proxy)->Release();
    proxy = nullptr;
    source->Release();
    source = nullptr;

    make(HostContentSource::create(save("f.ond", og3), nullptr)); // a file name, no stream
    // A file-backed source offers no stream, which the proxy reports as E_NOINTERFACE.
    EXPECT_EQ(itf()->GetStream(&stream), E_NOINTERFACE);
}

TEST_F(ContentProxyTest, InterfacesAndIdentities)
{
    proxy = new ScriptedContentProxy;
    // Each proxy interface version resolves to the same pointer as itf(), and each query's
    // reference is released.
    for (const GUID* iid : {&IID_IContentProxy, &IID_IContentProxy2, &IID_IContentProxy3}) {
        void* out = nullptr;
        ASSERT_EQ(itf()->QueryInterface(*iid, &out), S_OK);
        EXPECT_EQ(out, static_cast<void*>(itf()));
        static_cast<IUnknown*>(out)->Release();
    }
    void* out = nullptr;
    ASSERT_EQ(itf()->QueryInterface(IID_IUserMetadata, &out), S_OK);
    // IUserMetadata comes back at the user() address, another base of the same object.
    EXPECT_EQ(out, static_cast<void*>(user()));
    static_cast<IUnknown*>(out)->Release();
    // The proxy is not a decoder, and the failed query writes null into out.
    EXPECT_EQ(itf()->QueryInterface(IID_IImageDecoder, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

// Quiblet sources with the real Quiblet decoder: a host container over an Ondril decoder's
// items, and one that has no schema and serves JPEG tiles.
class ContentProxyQuibletTest : public ::testing::Test {
protected:
    // The factories are registered first, then COM is started, and the test stops unless the
    // ScopedByteBufferClass member has registered its class.
    void SetUp() override
    {
        registerColorConverterFactories();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_TRUE(buffers.registered());
    }
    void TearDown() override
    {
        // Every held reference is released before CoUninitialize and before the factories are
        // unregistered, so the live object count can be checked at zero.
        for (IUnknown* object : held)
            object->Release();
        CoUninitialize();
        unregisterColorConverterFactories();
        EXPECT_EQ(liveObjectCount(), 0);
    }

    // Released at the end of the test.
    template <class T>
    T* hold(T* object)
    {
        // A host such as QuibletHost derives from several interfaces, so converting it to
        // IUnknown* would be ambiguous; going through IContentSource* picks one base.
        if constexpr (std::is_convertible_v<T*, IContentSource*>)
            held.push_back(static_cast<IContentSource*>(object)); // hosts with several interfaces
        else
            held.push_back(object);
        return object;
    }

    // An opened proxy over the source; Open's result.
    HRESULT openProxy(IContentSource* source, IContentProxy*& proxy)
    {
        IUnknown* object = nullptr;
        EXPECT_EQ(createContentProxy(nullptr, reinterpret_cast<void**>(&object)), S_OK);
        // Every reference, including the IContentProxy one from QueryInterface, is held so that
        // TearDown releases each one exactly once.
        hold(object);
        EXPECT_EQ(object->QueryInterface(IID_IContentProxy, reinterpret_cast<void**>(&proxy)), S_OK);
        hold(proxy);
        EXPECT_EQ(proxy->SetSource(source), S_OK);
        // Set-up steps are checked with EXPECT so the helper can still return; Open's result is
        // left for the caller to assert.
        return proxy->Open();
    }

    ScopedRegistry registry;
    ScopedByteBufferClass buffers;
    TemporaryDirectory folder;
    // TMPDIR and XDG_CACHE_HOME point into the test folder for the test's lifetime, so temporary
    // or cached files land there.
    QuorvelTest::ScopedEnvironment temporary{"TMPDIR", folder.path().c_str()};
    QuorvelTest::ScopedEnvironment cache{"XDG_CACHE_HOME", folder.path().c_str()};
    std::vector<IUnknown*> held;
};

TEST_F(ContentProxyQuibletTest, ADocumentInAHostContainerGetsTheQuibletDecoder)
{
    // The server: an Ondril decoder over an OG3 file.
    const std::string path = folder.file("served.ond");
    const std::vector<uint8_t> og3 = og3WithUserTags();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(og3.data()), std::streamsize(og3.size()));
    IUnknown* serverObject = nullptr;
    // An Ondril decoder created directly and opened over the saved file supplies the items that
    // the Quiblet host exposes.
    ASSERT_EQ(createOndrilDecoder(nullptr, reinterpret_cast<void**>(&serverObject)), S_OK);
    hold(serverObject);
    IImageDecoder* server = nullptr;
    ASSERT_EQ(serverObject->QueryInterface(IID_IImageDecoder, reinterpret_cast<void**>(&server)), S_OK);
    hold(server);
    IContentSource* file = hold(HostContentSource::create(path, nullptr));
    server->SetSource(file);
    ASSERT_EQ(server->Open(), S_OK);
    IItemAccess* items = nullptr;
    ASSERT_EQ(server->QueryInterface(IID_IItemAccess, reinterpret_cast<void**>(&items)), S_OK);
    hold(items);

    // The host wraps the server's item access, so the proxy finds a Quiblet container and opens
    // the Quiblet decoder over it.
    QuibletHost* host = hold(QuibletHost::create("http://maps.example/q?cat=proxy&img=served", items));
    IContentProxy* proxy = nullptr;
    ASSERT_EQ(openProxy(host, proxy), S_OK);
    EXPECT_STREQ(proxy->GetName(), "http://maps.example/q?cat=proxy&img=served");
    EXPECT_STREQ(proxy->GetExtension(), "ond");
    IUserMetadata* user = nullptr; // the document carries the image's metadata
    ASSERT_EQ(proxy->QueryInterface(IID_IUserMetadata, reinterpret_cast<void**>(&user)), S_OK);
    hold(user);
    // The nested Scale record comes through, so user records are imported from a Quiblet document
    // as well.
    EXPECT_STREQ(user->LookupInSection("Scale", "Map"), "1:500");
    IImageDecoder* decoder = nullptr;
    ASSERT_EQ(proxy->CreateDecoder(nullptr, &decoder), S_OK);
    hold(decoder);
    IRequestStatus* status = nullptr; // the Quiblet decoder's own interface
    ASSERT_EQ(decoder->QueryInterface(IID_IRequestStatus, reinterpret_cast<void**>(&status)), S_OK);
    hold(status);

    RgbRead direct(0, 0, 24, 16, 1.0);
    RgbRead streamed(0, 0, 24, 16, 1.0);
    ASSERT_EQ(server->ReadRegion(&direct.request, 1, nullptr), S_OK);
    ASSERT_EQ(decoder->ReadRegion(&streamed.request, 2, nullptr), S_OK);
    // Reading the same full region at magnification 1.0 from the server and through the Quiblet
    // decoder must give identical RGB memory.
    EXPECT_EQ(streamed.memory, direct.memory);
}

TEST_F(ContentProxyQuibletTest, AContainerOfJpegTilesGetsTheQuibletDecoder)
{
    // With a null item access the host has no schema and serves the JPEG tile described by
    // imageInfo.
    QuibletHost* host = hold(QuibletHost::create("http://maps.example/q?img=tiles", nullptr));
    host->imageInfo.width = 20;
    host->imageInfo.height = 12;
    host->imageInfo.colorSpace = COLOR_SPACE_RGB;
    host->imageInfo.bands = 3;
    host->imageInfo.bitsPerSample = 8;
    host->imageInfo.minMagnification = 1.0 / 4;
    host->imageInfo.maxMagnification = 4.0;
    host->jpegTile = writeJpeg(jpegTestPattern(20, 12, 3));
    IContentProxy* proxy = nullptr;
    ASSERT_EQ(openProxy(host, proxy), S_OK);
    IUserMetadata* user = nullptr; // a tile container has no metadata
    ASSERT_EQ(proxy->QueryInterface(IID_IUserMetadata, reinterpret_cast<void**>(&user)), S_OK);
    hold(user);
    EXPECT_EQ(user->Lookup("Owner"), nullptr);
    IImageDecoder* decoder = nullptr;
    ASSERT_EQ(proxy->CreateDecoder(nullptr, &decoder), S_OK);
    hold(decoder);
    RgbRead read(0, 0, 20, 12, 1.0);
    ASSERT_EQ(decoder->ReadRegion(&read.request, 1, nullptr), S_OK);
    // The region read equals the JPEG's own decoded samples.
    EXPECT_EQ(read.memory, decodeJpeg(host->jpegTile).samples);
}

// Through the library, as a host does: the registered class is created and picks the decoder.
TEST(ContentProxyHostTest, CreatedThroughTheRegistryItOpensOndrilFiles)
{
    // ScopedRegistry confines the registration that runRegsvr makes to this test.
    ScopedRegistry registry;
    // Registers the decoder library as a host would, so CoCreateInstance below finds
    // CLSID_ContentProxy.
    ASSERT_EQ(runRegsvr(QV_REGSVR, QV_DECODER_LIBRARY), 0);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IContentProxy* proxy = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ContentProxy, nullptr, CLSCTX_INPROC_SERVER, IID_IContentProxy,
                               reinterpret_cast<void**>(&proxy)),
              S_OK);
    const std::string path = registry.folder() + "/host.ond";
    const std::vector<uint8_t> og3 = og3WithUserTags();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(og3.data()), std::streamsize(og3.size()));
    IContentSource* source = HostContentSource::create(path, nullptr);
    ASSERT_EQ(proxy->SetSource(source), S_OK);
    // Open picks the Ondril decoder for the OG3 file, which makes the extension and the Map
    // section's Scale available afterwards.
    ASSERT_EQ(proxy->Open(), S_OK);
    EXPECT_STREQ(proxy->GetExtension(), "ond");
    IUserMetadata* user = nullptr;
    ASSERT_EQ(proxy->QueryInterface(IID_IUserMetadata, reinterpret_cast<void**>(&user)), S_OK);
    EXPECT_STREQ(user->LookupInSection("Scale", "Map"), "1:500");
    IImageDecoder* decoder = nullptr;
    ASSERT_EQ(proxy->CreateDecoder(nullptr, &decoder), S_OK);
    ImageInfo info{};
    EXPECT_EQ(decoder->GetImageInfo(&info), S_OK);
    EXPECT_EQ(info.width, 24);
    // This test has no fixture, so each reference taken here is released by hand before
    // CoUninitialize.
    decoder->Release();
    user->Release();
    proxy->Release();
    source->Release();
    CoUninitialize();
}

} // namespace
