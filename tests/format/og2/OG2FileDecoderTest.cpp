#include "tests/format/og2/OG2TestSupport.h"

#include "format/OndrilImageReader.h"
#include "format/og2/OG2Status.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

using OG2File = OG2ConverterScope;

uint32_t be32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * (3 - i)));
}

// Where the fields of a small grey file lie: two levels, blocks of 8 and chunks of 4.
struct Layout {
    std::vector<uint8_t> bytes;
    size_t subband0 = 0, entry0 = 0, band0 = 0, symbolCount = 0;
    size_t fields() const { return band0 + 18 + symbolCount; }   // step, chunk width, chunk height
};

Layout smallFile(int levels = 2)
{
    Layout l;
    OG2WriteOptions options;
    options.levels = levels;
    options.blockWidth = options.blockHeight = 8;
    options.chunkWidth = options.chunkHeight = 4;
    l.bytes = writeOG2File(og2TestPixels(24, 20, 1), options);
    l.subband0 = be32(l.bytes, 23);
    l.entry0 = l.subband0 + 8;
    l.band0 = be32(l.bytes, l.entry0);
    for (int j = 0; j < 16; ++j)
        l.symbolCount += l.bytes[l.band0 + 2 + size_t(j)];
    return l;
}

// Opens the bytes through the top-level reader with the open type and decodes the whole image;
// the status, 0 when everything worked.
int32_t openAndDecode(const std::vector<uint8_t>& bytes, int type = 1)
{
    return thrownCode([&] {
        auto stream = memoryStreamOf(bytes);
        OndrilImageReader reader(stream.get(), nullptr, type);
        // A damaged size may ask for a huge image: the region a host would ask for is a window.
        decodeRegionU8(reader, ImageRect(0, 0, 0, std::min(reader.width(), 64) - 1, std::min(reader.height(), 64) - 1, 0), 0,
                       reader.colorSpace(), 16);
    });
}

} // namespace

TEST_F(OG2File, VersionBytes)
{
    const struct {
        uint8_t v[3];
        int32_t code;
    } cases[] = {{{0, 7, 5}, 0}, {{1, 0, 9}, 0}, {{1, 1, 0}, OG2_STS_VERSION}, {{2, 0, 0}, OG2_STS_VERSION}};
    for (const auto& c : cases) {
        Layout l = smallFile();
        std::copy(c.v, c.v + 3, l.bytes.begin() + 4);
        EXPECT_EQ(openAndDecode(l.bytes), c.code) << int(c.v[0]) << "." << int(c.v[1]);
        if (c.code == 0) {
            auto stream = memoryStreamOf(l.bytes);
            OndrilImageReader reader(stream.get(), nullptr, 1);
            uint8_t version[3];
            reader.version(version);
            EXPECT_EQ(version[2], c.v[2]);
        }
    }
    Layout l = smallFile();
    l.bytes[3] = 'R';
    auto stream = memoryStreamOf(l.bytes);
    EXPECT_EQ(thrownCode([&] { OG2ImageReader r(stream.get(), nullptr, 1); }), OG2_STS_MAGIC);
}

// Reader types choose the decoder; a type above 7 fails after the metadata was read.
TEST_F(OG2File, ReaderTypes)
{
    const Layout l = smallFile();
    for (int type = 0; type <= 8; ++type) {
        auto stream = memoryStreamOf(l.bytes);
        if (type == 8) {
            EXPECT_EQ(thrownCode([&] { OG2ImageReader r(stream.get(), nullptr, type); }), 13019);
            continue;
        }
        OG2ImageReader reader(stream.get(), nullptr, type);
        OG2Decoder* decoder = reader.nativeDecoder();
        const bool grid = dynamic_cast<OG2GridFileDecoder*>(decoder) != nullptr;
        EXPECT_EQ(grid, type != 2 && type != 3) << type;
        auto* file = dynamic_cast<OG2FileDecoder*>(decoder);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->keepsStreamOpen(), type % 2 == 1) << type;
        EXPECT_EQ(file->usesBlockCache(), type >= 6) << type;
        EXPECT_TRUE(reader.hasOG2Data());
        EXPECT_FALSE(reader.imageInfoFlag());
    }
}

// Without the FF D0 marker the file opens without metadata and its last chunk ends two bytes
// before the end; absent bands decode as zeros.
TEST_F(OG2File, NoMetadataAndAbsentBands)
{
    OG2WriteOptions options;
    options.levels = 1;
    options.tableEndMarker = false;
    const OG3PixelImage image = og2TestPixels(12, 10, 1);
    auto stream = memoryStreamOf(writeOG2File(image, options));
    OndrilImageReader reader(stream.get(), nullptr, 1);
    EXPECT_EQ(reader.metadata().begin(), reader.metadata().end());
    EXPECT_TRUE(reader.ditherAllowed());
    EXPECT_NO_THROW(decodeRegionU8(reader, ImageRect(0, 0, 0, 11, 9, 0), 0, COLOR_SPACE_GRAY));

    // Every detail band absent: level 0 is the low-pass band synthesised alone.
    OG2WriteOptions absent;
    absent.levels = 1;
    absent.bandAbsent = [](int subband, int, int) { return subband != 0; };
    OG2WriteOptions present;
    present.levels = 1;
    auto full = gridDecoderOf(writeOG2File(image, present));
    auto lowOnly = gridDecoderOf(writeOG2File(image, absent));
    const OG2Planes a = decodeTree(*full, ImageRect(0, 0, 0, 5, 4, 0), 1);
    const OG2Planes b = decodeTree(*lowOnly, ImageRect(0, 0, 0, 5, 4, 0), 1);
    EXPECT_EQ(a.samples.size(), 0u + 6 * 5);
    EXPECT_EQ(a.samples, b.samples);
    const OG2Planes smooth = decodeTree(*lowOnly, ImageRect(0, 0, 0, 11, 9, 0), 0);
    EXPECT_EQ(smooth.samples.size(), 0u + 12 * 10);
}

// Damaged fields: each its status at open or at decode, never a crash or a read past the file.
TEST_F(OG2File, DamagedFields)
{
    const struct {
        const char* what;
        std::function<void(Layout&)> damage;
        int32_t code;
    } cases[] = {
        {"levels", [](Layout& l) { put32(l.bytes, 11, 40); }, OG2_STS_LAYOUT},
        {"many levels", [](Layout& l) { put32(l.bytes, 11, 100000000); }, OG2_STS_LAYOUT},
        {"no bands", [](Layout& l) { put32(l.bytes, 7, 0); }, OG2_STS_LAYOUT},
        {"many bands", [](Layout& l) { put32(l.bytes, 7, 70000); }, OG2_STS_LAYOUT},
        {"no width", [](Layout& l) { put32(l.bytes, 15, 0); }, OG2_STS_LAYOUT},
        {"subband marker", [](Layout& l) { l.bytes[l.subband0 + 1] = 0xAD; }, OG2_STS_MARKER},
        {"subband past the file", [](Layout& l) { put32(l.bytes, 23, uint32_t(l.bytes.size() + 10)); }, OG2_STS_READ},
        {"block count", [](Layout& l) { put32(l.bytes, l.subband0 + 4, 0x7FFFFFFF); }, OG2_STS_LAYOUT},
        {"block inverted", [](Layout& l) { put32(l.bytes, l.entry0 + 4 + 8, 0); put32(l.bytes, l.entry0 + 4, 2); },
         OG2_STS_LAYOUT},
        {"block outside", [](Layout& l) { put32(l.bytes, l.entry0 + 4 + 8, 1000); }, OG2_STS_LAYOUT},
        {"band marker", [](Layout& l) { l.bytes[l.band0 + 1] = 0xAB; }, OG2_STS_MARKER},
        {"band past the file", [](Layout& l) { put32(l.bytes, l.entry0, uint32_t(l.bytes.size() + 4)); },
         OG2_STS_LAYOUT},
        {"signed count", [](Layout& l) { l.bytes[l.band0 + 2 + 3] = 0x90; }, OG2_STS_HUFFMAN_TABLE},
        {"zero chunk width", [](Layout& l) { put32(l.bytes, l.fields() + 4, 0); }, OG2_STS_LAYOUT},
        {"zero chunk height", [](Layout& l) { put32(l.bytes, l.fields() + 8, 0); }, OG2_STS_LAYOUT},
        {"negative chunk width", [](Layout& l) { put32(l.bytes, l.fields() + 4, 0xFFFFFFFF); }, 6001},
        {"tiny chunks", [](Layout& l) { put32(l.bytes, l.fields() + 4, 1); put32(l.bytes, l.fields() + 8, 1); },
         OG2_STS_LAYOUT},
        {"chunk past the file", [](Layout& l) { put32(l.bytes, l.fields() + 12, uint32_t(l.bytes.size() - 1)); },
         OG2_STS_LAYOUT},
        {"chunks out of order", [](Layout& l) { put32(l.bytes, l.fields() + 16, be32(l.bytes, l.fields() + 12) - 1); },
         OG2_STS_LAYOUT},
        {"chunk marker", [](Layout& l) { l.bytes[be32(l.bytes, l.fields() + 12) + 1] = 0xA4; }, OG2_STS_CHUNK_MARKER},
    };
    for (const auto& c : cases) {
        for (int type : {1, 2}) {
            Layout l = smallFile();
            c.damage(l);
            EXPECT_EQ(openAndDecode(l.bytes, type), c.code) << c.what << " type " << type;
        }
    }
}

// Every truncation and many single-byte changes of a file: a status or a decode, nothing else.
TEST_F(OG2File, TruncationsAndFlippedBytes)
{
    const Layout l = smallFile(3);
    for (size_t size = 0; size < l.bytes.size(); size += 3) {
        const std::vector<uint8_t> cut(l.bytes.begin(), l.bytes.begin() + ptrdiff_t(size));
        const int32_t status = openAndDecode(cut, int(size % 8));
        EXPECT_NE(status, 0) << size;
    }
    uint64_t state = 99;
    for (int i = 0; i < 1500; ++i) {
        std::vector<uint8_t> bytes = l.bytes;
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const size_t at = size_t(state >> 33) % bytes.size();
        bytes[at] = uint8_t(state >> 13);
        openAndDecode(bytes, int(state >> 60) % 8);
    }
}

// Chunk counts of crafted blocks are bounded by the bytes the file has left before any size is
// made of them: 1 x 1 chunks over a 2^31 - 1 square number 2^62, four bytes each.
TEST_F(OG2File, CraftedChunkCounts)
{
    constexpr uint32_t kHuge = 0x7FFFFFFF;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t code;
    } cases[] = {
        {"whole table", writeOG2OneBlockFile(8, 8, 4, 4, 4), 0},
        {"table one entry short", writeOG2OneBlockFile(8, 8, 4, 4, 3), OG2_STS_LAYOUT},
        {"1 x 1 chunks over a 2^31 - 1 square", writeOG2OneBlockFile(kHuge, kHuge, 1, 1, 0), OG2_STS_LAYOUT},
        {"1 x 2 chunks over a 2^31 - 1 square", writeOG2OneBlockFile(kHuge, kHuge, 1, 2, 0), OG2_STS_LAYOUT},
        {"2^32 chunks over a 65536 square", writeOG2OneBlockFile(65536, 65536, 1, 1, 0), OG2_STS_LAYOUT},
        {"one chunk over a 2^31 - 1 square", writeOG2OneBlockFile(kHuge, kHuge, kHuge, kHuge, 1), 0},
    };
    for (const auto& c : cases)
        for (int type : {1, 2}) {
            int32_t code = -1;
            EXPECT_NO_THROW(code = openAndDecode(c.bytes, type)) << c.what;
            EXPECT_EQ(code, c.code) << c.what << " type " << type;
        }
}
