// The Ondril decoder object over a scripted reader: source binding, Open, the image summary,
// georeference, metadata walk, item access and open options.
#include "decoder_shell/OndrilDecoder.h"
#include "decoder_shell/com/ComObjectRoot.h"
#include "tests/common/TemporaryDirectory.h"
#include "tests/decoder_shell/ScriptedOndrilDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

using namespace Quorvel;
using namespace QVTest;

namespace {

// Binary mode, so the bytes reach the file unchanged.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

class OndrilDecoderTest : public ::testing::Test {
protected:
    // Releases through ComObjectRoot, then checks that no decoder objects, host streams or byte
    // buffers are left alive, so each test also checks for leaks.
    void TearDown() override
    {
        if (decoder)
            decoder->ComObjectRoot::Release();
        // Both pointers are cleared because loop tests call TearDown once per case and gtest calls
        // it again at the end; without this the second call would release a second time.
        decoder = nullptr;
        if (source)
            source->Release();
        source = nullptr;
        EXPECT_EQ(liveObjectCount(), 0);
        EXPECT_EQ(HostStreamObject::alive(), 0);
        EXPECT_EQ(HostByteBuffer::alive(), 0);
    }

    // The decoder is kept in the fixture so TearDown releases it.
    ScriptedOndrilDecoder* make(ReaderScript script = {})
    {
        decoder = new ScriptedOndrilDecoder(std::move(script));
        return decoder;
    }

    // A decoder opened over an image file (with a world file when given).
    HRESULT openFile(const std::string& name = "image.ond")
    {
        // The source offers only the file name, since its stream argument is null.
        const std::string path = folder.file(name);
        writeFile(path, scriptedImageBytes());
        source = HostContentSource::create(path, nullptr);
        decoder->decoder()->SetSource(source);
        return decoder->decoder()->Open();
    }

    TemporaryDirectory folder;
    ScriptedOndrilDecoder* decoder = nullptr;
    HostContentSource* source = nullptr;
};

// The source offers a file name, a stream, both or neither; via records which one the decoder
// used, and the stream is chosen when both are offered.
TEST_F(OndrilDecoderTest, OpensThroughTheInterfaceTheSourceOffers)
{
    struct Case {
        const char* name;
        bool file;
        bool stream;
        std::vector<uint8_t> bytes;
        HRESULT expected;
        const char* via;
    };
    const std::vector<uint8_t> good = scriptedImageBytes();
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w'};
    const Case cases[] = {
        {"file", true, false, good, S_OK, "file"},
        {"stream", false, true, good, S_OK, "stream"},
        {"both: the stream wins", true, true, good, S_OK, "stream"},
        {"neither", false, false, good, E_NOINTERFACE, ""},
        {"not an Ondril file", true, false, text, QV_E_READER_CONSTRUCTION, ""},
        {"not an Ondril stream", false, true, text, QV_E_READER_CONSTRUCTION, ""},
        {"four bytes", true, false, {'o', 'n', 'd', 'r'}, QV_E_READER_CONSTRUCTION, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("image.ond");
        writeFile(path, c.bytes);
        auto* d = new ScriptedOndrilDecoder;
        // An empty path with a null stream offers neither, which Open answers with E_NOINTERFACE.
        HostContentSource* s = HostContentSource::create(c.file ? path : "", c.stream ? &c.bytes : nullptr);
        EXPECT_EQ(d->decoder()->SetSource(s), S_OK);
        EXPECT_EQ(d->decoder()->Open(), c.expected);
        EXPECT_EQ(d->via, c.via);
        ImageInfo info;
        // The image summary is only given once an Open has succeeded; after a failed Open it is
        // E_FAIL.
        EXPECT_EQ(d->decoder()->GetImageInfo(&info), SUCCEEDED(c.expected) ? S_OK : E_FAIL);
        d->ComObjectRoot::Release();
        s->Release();
    }
}

TEST_F(OndrilDecoderTest, CreatorHandsOutTheObjectWithOneReference)
{
    // A null out-pointer is refused before any object is made.
    EXPECT_EQ(createOndrilDecoder(nullptr, nullptr), E_INVALIDARG);
    void* out = nullptr;
    ASSERT_EQ(createOndrilDecoder(nullptr, &out), S_OK);
    auto* object = static_cast<IUnknown*>(out);
    // The new object is the only live one, and one Release takes its count to zero.
    EXPECT_EQ(liveObjectCount(), 1);
    EXPECT_EQ(object->Release(), 0u);
}

TEST_F(OndrilDecoderTest, OpenWithoutSourceFails)
{
    make();
    // Open without SetSource fails with E_FAIL.
    EXPECT_EQ(decoder->decoder()->Open(), E_FAIL);
}

TEST_F(OndrilDecoderTest, SecondOpenReturnsAtOnce)
{
    make();
    const std::vector<uint8_t> bytes = scriptedImageBytes();
    source = HostContentSource::create("", &bytes);
    decoder->decoder()->SetSource(source);
    ASSERT_EQ(decoder->decoder()->Open(), S_OK);
    EXPECT_EQ(decoder->decoder()->Open(), S_OK);
    // The second Open neither asks the source for its stream again nor builds another reader.
    EXPECT_EQ(source->getStreamCalls, 1);
    EXPECT_EQ(decoder->readersBuilt, 1);
}

TEST_F(OndrilDecoderTest, FailedOpenLeavesNothingBehindAndCanBeRetried)
{
    make();
    const std::vector<uint8_t> bytes = scriptedImageBytes();
    source = HostContentSource::create("", &bytes);
    decoder->decoder()->SetSource(source);
    // The source's GetStream now fails with this code, and Open returns it unchanged.
    source->failGetStream = E_OUTOFMEMORY;
    EXPECT_EQ(decoder->decoder()->Open(), E_OUTOFMEMORY);

    // A stream whose reader cannot be built is given back before the retry asks again.
    std::vector<uint8_t> junk = {'x', 'y', 'z', 'w', 3};
    HostContentSource* junkSource = HostContentSource::create("", &junk);
    decoder->decoder()->SetSource(junkSource);
    EXPECT_EQ(decoder->decoder()->Open(), QV_E_READER_CONSTRUCTION);
    // The stream whose reader failed has been released, so no host stream is left alive.
    EXPECT_EQ(HostStreamObject::alive(), 0);
    junkSource->Release();

    source->failGetStream = S_OK;
    decoder->decoder()->SetSource(source);
    EXPECT_EQ(decoder->decoder()->Open(), S_OK);
    // After the retry the decoder holds exactly one stream, and readersBuilt is 1, so neither
    // failed attempt counted as a built reader.
    EXPECT_EQ(HostStreamObject::alive(), 1);
    EXPECT_EQ(decoder->readersBuilt, 1);
}

TEST_F(OndrilDecoderTest, ProviderFailuresAreReturned)
{
    make();
    source = HostContentSource::create(folder.file("image.ond"), nullptr);
    // The failure from asking for the file name comes back from Open as it is.
    source->failGetFileName = E_ACCESSDENIED;
    decoder->decoder()->SetSource(source);
    EXPECT_EQ(decoder->decoder()->Open(), E_ACCESSDENIED);
}

TEST_F(OndrilDecoderTest, ImageInfoAfterOpen)
{
    make();
    ImageInfo info;
    // Before Open the summary is E_FAIL; after it, a null pointer is E_INVALIDARG.
    EXPECT_EQ(decoder->decoder()->GetImageInfo(&info), E_FAIL);
    ASSERT_EQ(openFile(), S_OK);
    EXPECT_EQ(decoder->decoder()->GetImageInfo(nullptr), E_INVALIDARG);
    ASSERT_EQ(decoder->decoder()->GetImageInfo(&info), S_OK);
    // These values come from the scripted image and the decoder's summary, checked as they stand.
    EXPECT_EQ(info.size, 48u);
    EXPECT_EQ(info.flags, 0xCF03u);
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.height, 30);
    EXPECT_EQ(info.colorSpace, COLOR_SPACE_RGB);
    EXPECT_EQ(info.bands, 3);
    EXPECT_EQ(info.bitsPerSample, 8);
    EXPECT_EQ(info.maxMagnification, 64.0);
    EXPECT_EQ(info.minMagnification, 1.0 / 8);
}

TEST_F(OndrilDecoderTest, OpenOptionsMakeTheReaderType)
{
    struct Case {
        int mode;
        bool flag;
        int32_t type;
    };
    // Each mode and flag pair gives its own reader type, read from readerType after Open; the
    // decoder starts at mode 1 with the flag set.
    const Case cases[] = {{1, true, 5}, {0, false, 2}, {0, true, 3}, {1, false, 4}, {2, false, 6}, {2, true, 7}};
    for (const Case& c : cases) {
        auto* d = new ScriptedOndrilDecoder;
        // The options interface is reached before any source is bound and holds its own reference,
        // released after Open.
        IOpenOptions* options = d->as<IOpenOptions>(IID_IOpenOptions);
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->GetOpenMode(), 1);
        EXPECT_TRUE(options->GetOpenFlag());
        options->SetOpenMode(c.mode);
        options->SetOpenFlag(c.flag);
        EXPECT_EQ(options->GetOpenMode(), c.mode);
        EXPECT_EQ(options->GetOpenFlag(), c.flag);
        const std::vector<uint8_t> bytes = scriptedImageBytes();
        HostContentSource* s = HostContentSource::create("", &bytes);
        d->decoder()->SetSource(s);
        EXPECT_EQ(d->decoder()->Open(), S_OK);
        EXPECT_EQ(d->readerType, c.type);
        options->Release();
        d->ComObjectRoot::Release();
        s->Release();
    }
}

TEST_F(OndrilDecoderTest, ItemAccessOnlyForAnOpenImageWithItems)
{
    struct Case {
        bool open;
        bool og3;
        bool og2Data;
        bool answered;
    };
    // The item interface is answered only after Open, and only when exactly one of og3 and og2Data
    // is set.
    const Case cases[] = {
        {false, true, false, false}, {true, true, false, true}, {true, false, true, true}, {true, true, true, false}};
    for (const Case& c : cases) {
        ReaderScript script;
        script.og3 = c.og3;
        script.og2Data = c.og2Data;
        make(script);
        if (c.open) {
            ASSERT_EQ(openFile(), S_OK);
        }
        // The pointer starts non-null so the test can see that a refused query clears it.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(decoder->ComObjectRoot::QueryInterface(IID_IItemAccess, &out), c.answered ? S_OK : E_NOINTERFACE);
        if (c.answered)
            static_cast<IItemAccess*>(out)->Release();
        else
            EXPECT_EQ(out, nullptr);
        // Called once per case so each case releases its decoder and checks for leaks before the
        // next one.
        TearDown();
    }
}

TEST_F(OndrilDecoderTest, ItemRequestsWithoutAnItemServerFail)
{
    make();
    ASSERT_EQ(openFile(), S_OK);
    IItemAccess* items = decoder->as<IItemAccess>(IID_IItemAccess);
    ASSERT_NE(items, nullptr);
    IByteBuffer* out = nullptr;
    // A null out-pointer, or a buffer whose data cannot be read, gives E_INVALIDARG; any readable
    // request fails with E_FAIL while no item server is attached, and out stays null throughout.
    EXPECT_EQ(items->GetItem(nullptr, nullptr), E_INVALIDARG);
    HostByteBuffer* schema = HostByteBuffer::createText("schema", false);
    HostByteBuffer* request = HostByteBuffer::createText("0A0B");
    HostByteBuffer* broken = HostByteBuffer::createText("schema", false);
    broken->failGetDataAndSize = true;
    EXPECT_EQ(items->GetItem(nullptr, &out), E_FAIL);
    EXPECT_EQ(items->GetItem(schema, &out), E_FAIL);
    EXPECT_EQ(items->GetItem(request, &out), E_FAIL);
    EXPECT_EQ(items->GetItem(broken, &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
    schema->Release();
    request->Release();
    broken->Release();
    items->Release();
}

TEST_F(OndrilDecoderTest, GeoReferenceFromWorldFileOrImage)
{
    struct Case {
        const char* name;
        const char* worldName; // null: no world file
        const char* worldText;
        bool imageGeo;
        bool stream;
        HRESULT expected;
        GeoReference geo;
    };
    // Six numbers give origin and resolution: 2, 0, 0, -2, 100, 200 become origin 100,200 and
    // resolution 2,2. Five numbers fall back to the image's own values, and a stream source never
    // looks for a world file. The image's 5, 6, 0.5, -0.25 comes back as 0.5, 0.25.
    const Case cases[] = {
        {"world file", "image.onw", "2.0\n0\n0\n-2.0\n100.0\n200.0\n", false, false, S_OK, {100, 200, 2, 2}},
        {"world file wins over the image", "image.onw", "2 0 0 -2 100 200", true, false, S_OK, {100, 200, 2, 2}},
        {"upper-case world file", "image.ONW", "3\n0\n0\n3\n10\n20\n", false, false, S_OK, {10, 20, 3, 3}},
        {"five numbers: the image's own", "image.onw", "2\n0\n0\n-2\n100\n", true, false, S_OK, {5, 6, 0.5, 0.25}},
        {"five numbers, none in the image", "image.onw", "2\n0\n0\n-2\n100\n", false, false, E_FAIL, {}},
        {"no world file", nullptr, "", true, false, S_OK, {5, 6, 0.5, 0.25}},
        {"stream source: no world file", "image.onw", "2 0 0 -2 100 200", true, true, S_OK, {5, 6, 0.5, 0.25}},
        {"stream source, no image georeference", "image.onw", "2 0 0 -2 100 200", false, true, E_FAIL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory per case, so one case's world file is never seen by the next.
        TemporaryDirectory dir;
        const std::string path = dir.file("image.ond");
        const std::vector<uint8_t> bytes = scriptedImageBytes();
        writeFile(path, bytes);
        if (c.worldName)
            writeText(dir.file(c.worldName), c.worldText);
        ReaderScript script;
        if (c.imageGeo)
            script.configure = [](QuorvelTest::FakeImageReader& r) { r.setGeoreference(5, 6, 0.5, -0.25); };
        make(script);
        source = HostContentSource::create(c.stream ? "" : path, c.stream ? &bytes : nullptr);
        decoder->decoder()->SetSource(source);
        ASSERT_EQ(decoder->decoder()->Open(), S_OK);
        IGeoReference* geo = decoder->as<IGeoReference>(IID_IGeoReference);
        ASSERT_NE(geo, nullptr);
        GeoReference g{};
        EXPECT_EQ(geo->GetGeoReference(&g), c.expected);
        if (c.expected == S_OK) {
            EXPECT_EQ(g.xOrigin, c.geo.xOrigin);
            EXPECT_EQ(g.yOrigin, c.geo.yOrigin);
            EXPECT_EQ(g.xResolution, c.geo.xResolution);
            EXPECT_EQ(g.yResolution, c.geo.yResolution);
        }
        EXPECT_EQ(geo->GetGeoReference(nullptr), E_INVALIDARG);
        // Reading with a null pointer is refused and setting is not implemented.
        EXPECT_EQ(geo->SetGeoReference(&g), E_NOTIMPL);
        geo->Release();
        TearDown();
    }
}

TEST_F(OndrilDecoderTest, MetadataWalk)
{
    ReaderScript script;
    script.configure = [](QuorvelTest::FakeImageReader& r) {
        r.database.add("IMAGE::A", MetadataValue(uint8_t(5)));
        r.database.add("IMAGE::B", MetadataValue(2.5));
        r.database.add("IMAGE::C", {{MetadataValue(int16_t(-1)), MetadataValue(int16_t(2)), MetadataValue(int16_t(3))},
                                    {MetadataValue(int16_t(4)), MetadataValue(int16_t(5)), MetadataValue(int16_t(6))}});
        r.database.add("USER::T", MetadataValue("hello"));
    };
    make(script);
    IMetadataAccess* meta = decoder->as<IMetadataAccess>(IID_IMetadataAccess);
    ASSERT_NE(meta, nullptr);
    MetadataValueInfo v{};
    int count = -1;
    // Before Open there are no records: the count is 0 and moving to the first record fails.
    EXPECT_EQ(meta->GetCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(meta->First(), E_FAIL);
    EXPECT_EQ(meta->GetFirstValue(&v), E_FAIL);

    ASSERT_EQ(openFile(), S_OK);
    EXPECT_EQ(meta->GetCount(&count), S_OK);
    EXPECT_EQ(count, 4);
    std::vector<std::string> keys;
    const char* key = nullptr;
    int keySize = 0, columns = 0, rows = 0, type = 0;
    ASSERT_EQ(meta->First(), S_OK);
    do {
        ASSERT_EQ(meta->GetRecordInfo(&key, &keySize, &columns, &rows, &type), S_OK);
        keys.push_back(key);
        // The key size counts the terminating null: "IMAGE::A" gives 9.
        EXPECT_EQ(keySize, int(std::strlen(key) + 1));
    } while (meta->Next() == S_OK);
    // The walk yields the records in the order they were added, which here is also sorted order.
    EXPECT_EQ(keys, (std::vector<std::string>{"IMAGE::A", "IMAGE::B", "IMAGE::C", "USER::T"}));
    // Once the walk has passed the end, Next keeps failing and there is no current record.
    EXPECT_EQ(meta->Next(), E_FAIL);
    EXPECT_EQ(meta->GetRecordInfo(&key, &keySize, &columns, &rows, &type), E_FAIL);

    ASSERT_EQ(meta->First(), S_OK);
    ASSERT_EQ(meta->GetFirstValue(&v), S_OK);
    EXPECT_EQ(v.type, METADATA_UINT8);
    EXPECT_EQ(v.value.payload[0], 5);

    ASSERT_EQ(meta->Seek("IMAGE::B"), S_OK);
    ASSERT_EQ(meta->GetFirstValue(&v), S_OK);
    EXPECT_EQ(v.type, METADATA_FLOAT64);
    double d = 0;
    // The payload is copied out with memcpy to read it as a double.
    std::memcpy(&d, v.value.payload, sizeof d);
    EXPECT_EQ(d, 2.5);

    ASSERT_EQ(meta->Seek("IMAGE::C"), S_OK);
    ASSERT_EQ(meta->GetRecordInfo(&key, &keySize, &columns, &rows, &type), S_OK);
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(type, METADATA_SINT16);
    // The matrix rows are {-1,2,3} and {4,5,6}; (1,2) gives 6, so the first index picks the row
    // and the second the column.
    ASSERT_EQ(meta->GetValue(&v, 1, 2), S_OK);
    int16_t s = 0;
    std::memcpy(&s, v.value.payload, sizeof s);
    EXPECT_EQ(s, 6);
    // Index 0 is the first value of the first row, -1.
    ASSERT_EQ(meta->GetValueAt(&v, 0), S_OK);
    std::memcpy(&s, v.value.payload, sizeof s);
    EXPECT_EQ(s, -1);
    // Row 2 is past the two rows, and a negative column is refused as well.
    EXPECT_EQ(meta->GetValue(&v, 2, 0), E_INVALIDARG);
    EXPECT_EQ(meta->GetValue(&v, 0, -1), E_INVALIDARG);
    EXPECT_EQ(meta->GetValue(nullptr, 0, 0), E_INVALIDARG);

    ASSERT_EQ(meta->Seek("USER::T"), S_OK);
    ASSERT_EQ(meta->GetFirstValue(&v), S_OK);
    EXPECT_EQ(v.type, METADATA_STRING);
    EXPECT_STREQ(v.value.text, "hello");

    EXPECT_EQ(meta->Seek("USER::absent"), E_FAIL);
    // A failed Seek leaves no current record.
    EXPECT_EQ(meta->GetRecordInfo(&key, &keySize, &columns, &rows, &type), E_FAIL);
    EXPECT_EQ(meta->Seek(nullptr), E_FAIL);
    ASSERT_EQ(meta->First(), S_OK);
    // The size, column, row and type outputs may all be null.
    EXPECT_EQ(meta->GetRecordInfo(&key, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_STREQ(key, "IMAGE::A");
    meta->Release();
}

TEST_F(OndrilDecoderTest, InterfacesShareOneCount)
{
    make();
    IGeoReference* geo = decoder->as<IGeoReference>(IID_IGeoReference);
    ASSERT_NE(geo, nullptr);
    void* out = nullptr;
    ASSERT_EQ(geo->QueryInterface(IID_IMetadataAccess, &out), S_OK);
    auto* meta = static_cast<IMetadataAccess*>(out);
    ASSERT_EQ(meta->QueryInterface(IID_IImageDecoder, &out), S_OK);
    // Asking for the decoder interface returns the very pointer decoder() gives; the extra
    // reference is released at once.
    EXPECT_EQ(out, static_cast<void*>(decoder->decoder()));
    decoder->decoder()->Release();
    EXPECT_EQ(meta->QueryInterface(IID_IContentSource, &out), E_NOINTERFACE);
    // All interfaces share one counter: the fixture's reference plus those of geo and meta make
    // three, so the releases return 2, then 1.
    EXPECT_EQ(geo->Release(), 2u);
    EXPECT_EQ(meta->Release(), 1u);
}

} // namespace
