// The client side of a chunked document against the item server of an Ondril decoder object,
// in one process: the schema, then header and data requests named in hexadecimal through
// IItemAccess::GetItem, their answers imported into the document image's block store, until a
// region is complete; its pixels equal a direct decode of the served file.
#include "decoder_shell/com/QVInterfaces.h"
#include "format/OndrilImageReader.h"
#include "quiblet/blocks/BlockTable.h"
#include "quiblet/client/DocumentSource.h"
#include "quiblet/message/ItemNames.h"
#include "tests/common/ScopedRegistry.h"
#include "tests/common/ServerTools.h"
#include "tests/common/TestByteBufferClass.h"
#include "tests/decoder_shell/DecoderLibraryScope.h"
#include "tests/decoder_shell/DecoderTestSupport.h"
#include "tests/quiblet/docimage/DocumentFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace Quorvel;
using namespace QVTest;
using namespace QuorvelTest;

namespace {

class DocumentServingTest : public DecoderLibraryScope {
protected:
    void releaseObjects() override
    {
        if (items)
            items->Release();
        if (decoder)
            decoder->Release();
    }

    void serve(const std::vector<uint8_t>& bytes)
    {
        served = bytes;
        const std::string path = registry.folder() + "/served.ond";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_EQ(CoCreateInstance(CLSID_OndrilDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IImageDecoder,
                                   reinterpret_cast<void**>(&decoder)),
                  S_OK);
        HostContentSource* source = HostContentSource::create(path, nullptr);
        decoder->SetSource(source);
        source->Release();
        ASSERT_EQ(decoder->Open(), S_OK);
        ASSERT_EQ(decoder->QueryInterface(IID_IItemAccess, reinterpret_cast<void**>(&items)), S_OK);
    }

    std::vector<uint8_t> item(const std::string& name)
    {
        HostByteBuffer* buffer = HostByteBuffer::createText(name.c_str(), false);
        IByteBuffer* out = nullptr;
        EXPECT_EQ(items->GetItem(buffer, &out), S_OK) << name.substr(0, 40);
        buffer->Release();
        std::vector<uint8_t> bytes;
        if (out) {
            void* data = nullptr;
            int size = 0;
            EXPECT_EQ(out->GetDataAndSize(&data, &size), S_OK);
            bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            out->Release();
        }
        return bytes;
    }

    // The server's answer to a request document, asked for by its hexadecimal name.
    std::vector<uint8_t> answerTo(QVDynamicMemStream& request)
    {
        request.seek(0, QV_SEEK_BEG);
        auto name = emptyMemory();
        EXPECT_EQ(hexEncodeStream(request, *name), 0);
        request.seek(0, QV_SEEK_BEG);
        return item(std::string(name->data(), name->data() + name->size()));
    }

    // Sends a request document through the container and imports the answer; false when the
    // request asked for nothing.
    bool exchange(DocumentImageBase& image, QVDynamicMemStream& request, bool requested)
    {
        if (!requested)
            return false;
        const std::vector<uint8_t> answer = answerTo(request);
        auto answerStream = memoryStreamOf(answer);
        EXPECT_EQ(image.importAnswer(request, *answerStream), 0);
        return true;
    }

    // Header and data requests until the region is complete; the number of rounds it took, or
    // -1 when a round asked for nothing and the region was still not complete.
    int fetchUntilComplete(DocumentImageBase& image, const RegionRect& region, int8_t level, int maxRounds = 32)
    {
        for (int round = 1; round <= maxRounds; ++round) {
            bool requested = false;
            auto header = emptyMemory();
            EXPECT_EQ(image.writeHeaderRequest(region, level, *header, requested), 0);
            const bool askedHeaders = exchange(image, *header, requested);
            auto data = emptyMemory();
            EXPECT_EQ(image.writeDataRequest(region, level, *data, requested), 0);
            const bool askedData = exchange(image, *data, requested);
            bool complete = false;
            uint32_t lengths = 0, held = 0, lengthBytes = 0, heldBytes = 0;
            EXPECT_EQ(image.measureRegion(region, level, complete, lengths, held, lengthBytes, heldBytes), 0);
            if (complete && held == lengths && heldBytes == lengthBytes)
                return round;
            if (!askedHeaders && !askedData)
                return -1;
        }
        return -1;
    }

    // Level and region requests of a source through the container until it says the rectangle
    // is complete; false when a round asks for nothing first, or after a bound.
    bool fetchThroughSource(QuibletSource& source, const ImageRect& rect, int level, int maxRounds = 16)
    {
        for (int round = 0; round < maxRounds; ++round) {
            bool asked = false;
            for (bool region : {false, true}) {
                auto request = emptyMemory();
                bool needed = false;
                EXPECT_EQ(region ? source.writeRegionRequest(*request, rect, level, needed)
                                 : source.writeLevelRequest(*request, rect, level, needed),
                          0);
                if (!needed)
                    continue;
                asked = true;
                const std::vector<uint8_t> answer = answerTo(*request);
                auto answerStream = memoryStreamOf(answer);
                EXPECT_EQ(source.applyResponse(*request, *answerStream), 0);
            }
            if (source.isComplete(rect, level))
                return true;
            if (!asked)
                return false;
        }
        return false;
    }

    static WrittenImage image(uint32_t width, uint32_t height, int bands, int levels)
    {
        OG3WriteOptions options;
        options.levels = levels;
        options.blockSize = 16;
        return writeTestImage(width, height, bands, options);
    }

    // A direct reader of the served file.
    ImageReader* fileReader()
    {
        if (!direct) {
            directStream = memoryStreamOf(served);
            direct = std::make_unique<OndrilImageReader>(directStream.get(), nullptr, 1);
        }
        return direct.get();
    }

    std::unique_ptr<QVDynamicMemStream> directStream;
    std::unique_ptr<OndrilImageReader> direct;
    IImageDecoder* decoder = nullptr;
    IItemAccess* items = nullptr;
    std::vector<uint8_t> served;
};

TEST_F(DocumentServingTest, AWholeImageArrivesAndDecodesAsTheFileAtEveryLevel)
{
    const WrittenImage w = image(70, 45, 3, 3);
    serve(w.bytes);
    ClientDocument document(item("schema"));
    ASSERT_EQ(document.status, 0);
    DocumentImageItem& image = *document.item;
    const RegionRect whole{0, 0, 69, 44};
    const int rounds = fetchUntilComplete(image, whole, 0);
    ASSERT_GT(rounds, 0);
    // Once complete, nothing more is asked for.
    auto again = emptyMemory();
    bool requested = true;
    ASSERT_EQ(image.writeHeaderRequest(whole, 0, *again, requested), 0);
    EXPECT_FALSE(requested);
    ASSERT_EQ(image.writeDataRequest(whole, 0, *again, requested), 0);
    EXPECT_FALSE(requested);
    for (int level = 0; level <= 3; ++level) {
        const int32_t width = ((70 - 1) >> level) + 1, height = ((45 - 1) >> level) + 1;
        const ImageRect region(0, 0, 0, width - 1, height - 1, 0);
        EXPECT_EQ(document.decode(region, level).samples, decodeFile(served, region, level).samples)
            << "level " << level;
    }
}

TEST_F(DocumentServingTest, ARegionAtACoarseLevelAsksOnlyForWhatItNeeds)
{
    const WrittenImage w = image(90, 60, 1, 3);
    serve(w.bytes);
    ClientDocument document(item("schema"));
    ASSERT_EQ(document.status, 0);
    // The top-left quarter at level 2 (pixels 0-11 x 0-7 of 23 x 15).
    const RegionRect corner{0, 0, 11, 7};
    ASSERT_GT(fetchUntilComplete(*document.item, corner, 2), 0);
    const ImageRect region(0, 0, 0, 11, 7, 0);
    EXPECT_EQ(document.decode(region, 2).samples, decodeFile(served, region, 2).samples);
    bool complete = true;
    uint32_t counts[4] = {};
    ASSERT_EQ(document.item->measureRegion(RegionRect{0, 0, 89, 59}, 0, complete, counts[0], counts[1], counts[2],
                                           counts[3]),
              0);
    EXPECT_FALSE(complete);
}

TEST_F(DocumentServingTest, BeforeCompletenessTheRegionDecodesFromThePlanesHeld)
{
    const WrittenImage w = image(64, 48, 3, 2);
    serve(w.bytes);
    ClientDocument document(item("schema"));
    ASSERT_EQ(document.status, 0);
    DocumentImageItem& image = *document.item;
    const RegionRect whole{0, 0, 63, 47};
    const ImageRect region(0, 0, 0, 63, 47, 0);

    // Lengths first, then a data request limited to a fraction of the bytes.
    bool requested = false;
    auto header = emptyMemory();
    ASSERT_EQ(image.writeHeaderRequest(whole, 0, *header, requested), 0);
    ASSERT_TRUE(exchange(image, *header, requested));
    bool complete = false;
    uint32_t lengths = 0, held = 0, lengthBytes = 0, heldBytes = 0;
    ASSERT_EQ(image.measureRegion(whole, 0, complete, lengths, held, lengthBytes, heldBytes), 0);
    EXPECT_TRUE(complete);
    EXPECT_EQ(held, 0u);
    ASSERT_TRUE(image.setTargetSize(lengthBytes / 4));
    auto data = emptyMemory();
    ASSERT_EQ(image.writeDataRequest(whole, 0, *data, requested), 0);
    ASSERT_TRUE(exchange(image, *data, requested));
    ASSERT_EQ(image.measureRegion(whole, 0, complete, lengths, held, lengthBytes, heldBytes), 0);
    EXPECT_GT(heldBytes, 0u);
    EXPECT_LE(heldBytes, lengthBytes / 4);

    // What is held decodes as a file holding exactly those planes would, and is not yet the image.
    const Decoded partial = document.decode(region, 0);
    auto saved = emptyMemory();
    ASSERT_EQ(image.saveAsContainer(*saved), 0);
    EXPECT_EQ(partial.samples, decodeFile(bytesOf(*saved), region, 0).samples);
    const Decoded full = decodeFile(served, region, 0);
    EXPECT_NE(partial.samples, full.samples);

    // Without a limit the rest arrives and the pixels become the file's.
    ASSERT_TRUE(image.setTargetSize(0));
    ASSERT_GT(fetchUntilComplete(image, whole, 0), 0);
    EXPECT_EQ(document.decode(region, 0).samples, full.samples);
}

TEST_F(DocumentServingTest, TruncatedAnswersFailToImport)
{
    const WrittenImage w = image(40, 30, 1, 1);
    serve(w.bytes);
    const std::vector<uint8_t> schema = item("schema");
    ClientDocument document(schema);
    ASSERT_EQ(document.status, 0);
    const RegionRect whole{0, 0, 39, 29};
    auto header = emptyMemory();
    bool requested = false;
    ASSERT_EQ(document.item->writeHeaderRequest(whole, 0, *header, requested), 0);
    const std::vector<uint8_t> answer = answerTo(*header);
    ASSERT_GT(answer.size(), 20u);
    for (size_t cut = 0; cut < answer.size(); cut += 1 + answer.size() / 97) {
        ClientDocument fresh(schema);
        ASSERT_EQ(fresh.status, 0);
        auto request = memoryStreamOf(bytesOf(*header));
        auto shorter = memoryStreamOf(std::vector<uint8_t>(answer.begin(), answer.begin() + ptrdiff_t(cut)));
        EXPECT_NE(fresh.item->importAnswer(*request, *shorter), 0) << cut;
    }
    auto request = memoryStreamOf(bytesOf(*header));
    auto full = memoryStreamOf(answer);
    EXPECT_EQ(document.item->importAnswer(*request, *full), 0);
}

// A mosaic of OG3 tiles with different level counts, overlapping and leaving gaps: fetched region
// by region, each region decodes as the file does, also across tile borders and at levels
// beyond some tiles' coarsest.
TEST_F(DocumentServingTest, AMosaicArrivesRegionByRegionAndDecodesAsTheFile)
{
    const WrittenMosaic m = writeMosaic({{40, 30, 3, 100, 200}, {33, 30, 2, 140, 200}, {30, 20, 1, 120, 225}}, 3);
    serve(m.bytes);
    ClientMosaic client(item("schema"));
    ASSERT_EQ(client.status, 0);
    DocumentImage& image = *client.image;
    const struct {
        RegionRect region;
        int8_t level;
    } regions[] = {
        {{35, 20, 50, 34}, 0},   // across all three tiles
        {{10, 5, 25, 20}, 1},
        {{0, 0, 9, 5}, 3},
        {{60, 30, 100, 60}, -1},
    };
    for (const auto& r : regions) {
        SCOPED_TRACE(r.level);
        ASSERT_GT(fetchUntilComplete(image, r.region, r.level), 0);
        const ImageRect region(r.region.x0, r.region.y0, 0, r.region.x1, r.region.y1, 0);
        EXPECT_EQ(client.decode(region, r.level, 9).samples,
                  decodeThrough(*fileReader(), region, r.level, 9).samples);
    }
    // The whole mosaic, then every level of it.
    ASSERT_GT(fetchUntilComplete(image, RegionRect{0, 0, m.width - 1, m.height - 1}, 0), 0);
    for (int level = 0; level <= 4; ++level) {
        const ImageRect all(0, 0, 0, shiftCeil(m.width, level) - 1, shiftCeil(m.height, level) - 1, 0);
        EXPECT_EQ(client.decode(all, level).samples, decodeThrough(*fileReader(), all, level).samples)
            << "level " << level;
    }
}

// A mosaic through the document source, region by region and at levels beyond some tiles'
// coarsest. (A decoder object serves no items for mosaics that embed older-generation files;
// those travel through the container server alone, see the document source's tests.)
TEST_F(DocumentServingTest, AMosaicArrivesThroughTheDocumentSource)
{
    const WrittenMosaic m = writeMosaic({{40, 30, 3, 0, 0}, {33, 30, 2, 40, 0}, {30, 21, 1, 20, 24}, {20, 20, 2, 60, 30}}, 3);
    serve(m.bytes);
    const std::vector<uint8_t> schema = item("schema");
    auto schemaStream = memoryStreamOf(schema);
    DocumentSource source;
    ASSERT_EQ(source.build(*schemaStream, 50000, 9973), 0);
    ASSERT_EQ(source.imageReader()->width(), 80);
    ASSERT_EQ(source.imageReader()->height(), 50);
    const struct {
        ImageRect region;
        int level;
    } regions[] = {
        {ImageRect(30, 20, 0, 49, 34, 0), 0},   // across all four tiles
        {ImageRect(5, 5, 0, 30, 20, 0), 1},
        {ImageRect(0, 0, 0, 9, 6, 0), 3},
        {ImageRect(70, 50, 0, 110, 80, 0), -1},
    };
    for (const auto& r : regions) {
        SCOPED_TRACE(r.level);
        ASSERT_TRUE(fetchThroughSource(source, r.region, r.level));
        EXPECT_EQ(readThroughSource(source, r.region, r.level).samples,
                  decodeThrough(*fileReader(), r.region, r.level).samples);
    }
    ASSERT_TRUE(fetchThroughSource(source, ImageRect(0, 0, 0, 79, 49, 0), 0));
    for (int level = 0; level <= 3; ++level) {
        const ImageRect all(0, 0, 0, shiftCeil(80, level) - 1, shiftCeil(50, level) - 1, 0);
        EXPECT_EQ(readThroughSource(source, all, level).samples, decodeThrough(*fileReader(), all, level).samples)
            << "level " << level;
    }
}

} // namespace
