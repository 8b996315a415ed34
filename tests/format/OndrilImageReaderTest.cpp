#include "format/OndrilImageReader.h"

#include "format/og3/OG3ImageReader.h"
#include "support/QVStream.h"
#include "tests/common/TemporaryDirectory.h"
#include "tests/format/og3/OG3DecodeFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

using OndrilReader = ConverterScope;

const WrittenImage& smallImage()
{
    static const WrittenImage image = [] {
        OG3WriteOptions options;
        options.levels = 2;
        options.blockSize = 8;
        options.geo = OG3GeoPlacement{10.0, 20.0, 33.0, 5.0, 1.0, -1.0};
        return writeTestImage(24, 16, 3, options);
    }();
    return image;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
}

struct Geo {
    double xResolution, xRotation, yRotation, yResolution, xOrigin, yOrigin;
    bool present;
};

Geo geoOf(ImageReader& reader)
{
    Geo g{};
    reader.getXResolution(g.xResolution);
    reader.getXRotation(g.xRotation);
    reader.getYRotation(g.yRotation);
    reader.getYResolution(g.yResolution);
    reader.getXOrigin(g.xOrigin);
    g.present = reader.getYOrigin(g.yOrigin);
    return g;
}

} // namespace

// The byte after the magic chooses the reader: the third generation is read by its reader, the
// older ones (signed bytes below 3) by the older generation's, which finds no file of its own
// here; a newer one is refused; short or foreign streams fail before any reader is made.
TEST_F(OndrilReader, TheGenerationByteChoosesTheReader)
{
    std::vector<uint8_t> bytes = smallImage().bytes;
    const struct {
        std::vector<uint8_t> head;
        int32_t code;
    } cases[] = {
        {{'o', 'n', 'd', 'r', 3}, 0},       {{'o', 'n', 'd', 'r', 0}, 8004},    {{'o', 'n', 'd', 'r', 2}, 8002},
        {{'o', 'n', 'd', 'r', 0x80}, 8002}, {{'o', 'n', 'd', 'r', 0xFF}, 8002}, {{'o', 'n', 'd', 'r', 4}, 13011},
        {{'O', 'N', 'D', 'R', 3}, 13021},    {{'o', 'n', 'd', 'r'}, 13006},       {{}, 13006},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> file = c.head;
        if (c.head.size() == 5)
            file.insert(file.end(), bytes.begin() + 5, bytes.end());
        auto stream = memoryStreamOf(file);
        EXPECT_EQ(thrownCode([&] {
                      OndrilImageReader reader(stream.get(), nullptr, 3);
                      EXPECT_TRUE(reader.isOG3());
                      EXPECT_NE(reader.getOG3Reader(), nullptr);
                      EXPECT_EQ(reader.getOG2Reader(), nullptr);
                  }),
                  c.code)
            << int(c.head.size() > 4 ? c.head[4] : -1);
    }
    auto closed = memoryStreamOf(bytes);
    closed->close();
    EXPECT_EQ(thrownCode([&] { OndrilImageReader reader(closed.get(), nullptr, 0); }), 13002);
    EXPECT_EQ(thrownCode([&] { OndrilImageReader reader(nullptr, nullptr, 0); }), 13002);
}

// Everything the decoder object asks comes through the top-level reader.
TEST_F(OndrilReader, PropertiesAndRegionDecodersComeFromTheInnerReader)
{
    const WrittenImage& w = smallImage();
    auto stream = memoryStreamOf(w.bytes);
    OndrilImageReader reader(stream.get(), nullptr, 6);
    OG3ImageReader& inner = *reader.getOG3Reader();
    EXPECT_EQ(reader.width(), 24);
    EXPECT_EQ(reader.height(), 16);
    EXPECT_EQ(reader.bandCount(), 3);
    EXPECT_EQ(reader.levelCount(), 2);
    EXPECT_EQ(*reader.pixelProperties(), *inner.pixelProperties());
    EXPECT_EQ(reader.sampleType(), SAMPLE_TYPE_U8);
    double window = 0, level = 0;
    EXPECT_TRUE(reader.getDynamicRange(window, level));
    EXPECT_EQ(window, 256.0);
    const Geo geo = geoOf(reader);
    EXPECT_TRUE(geo.present);
    EXPECT_EQ(geo.xOrigin, 10.0);
    EXPECT_EQ(geo.yResolution, 1.0);
    EXPECT_EQ(&reader.metadata(), &inner.metadata());
    uint32_t lw = 0, lh = 0;
    const std::vector<uint16_t> expected = expectedSamples(w, 1, lw, lh);
    const Decoded d = decodeThrough(reader, ImageRect(0, 0, 0, int32_t(lw) - 1, int32_t(lh) - 1, 0), 1);
    EXPECT_EQ(d.samples, expected);
}

// A world file next to the image replaces its georeference; anything short of six lines leaves
// it alone; a long line is one value, never several.
TEST_F(OndrilReader, WorldFilesNextToTheFileReplaceTheGeoreference)
{
    QVTest::TemporaryDirectory folder;
    const std::string image = folder.file("scene.ond");
    writeFile(image, smallImage().bytes);
    // "2.5", 200 blanks, then more text on the same line.
    std::string longLine(203, ' ');
    longLine.replace(0, 3, "2.5");
    longLine.append("9999\n");
    const struct {
        const char* text;
        Geo geo;
    } cases[] = {
        {"2.5\n0.1\n0.2\n-2.5\n1000\n2000\n", {2.5, 0.1, 0.2, 2.5, 1000, 2000, true}},
        {"2.5\n0.1\n0.2\n-2.5\n1000\n", {1.0, 0.0, 0.0, 1.0, 10.0, 20.0, true}},
        {"3\nnone\n0\n3\n7\n8", {3, 0, 0, 3, 7, 8, true}},
        {nullptr, {1.0, 0.0, 0.0, 1.0, 10.0, 20.0, true}},
    };
    for (const auto& c : cases) {
        std::remove(folder.file("scene.ONW").c_str());
        if (c.text)
            writeText(folder.file("scene.ONW"), c.text);
        OndrilFileImageReader reader(QVFileSpec(image.c_str()), nullptr, 1);
        EXPECT_EQ(reader.path().utf8Path(), image);
        const Geo g = geoOf(reader);
        EXPECT_EQ(g.xResolution, c.geo.xResolution) << (c.text ? c.text : "none");
        EXPECT_EQ(g.xRotation, c.geo.xRotation);
        EXPECT_EQ(g.yRotation, c.geo.yRotation);
        EXPECT_EQ(g.yResolution, c.geo.yResolution);
        EXPECT_EQ(g.xOrigin, c.geo.xOrigin);
        EXPECT_EQ(g.yOrigin, c.geo.yOrigin);
        EXPECT_EQ(g.present, c.geo.present);
    }
    writeText(folder.file("scene.ONW"), longLine + "0\n0\n-4\n5\n6\n");
    OndrilFileImageReader reader(QVFileSpec(image.c_str()), nullptr, 1);
    const Geo g = geoOf(reader);
    EXPECT_EQ(g.xResolution, 2.5);
    EXPECT_EQ(g.yResolution, 4.0);
    EXPECT_EQ(g.yOrigin, 6.0);

    // The stream form looks for no world file.
    auto stream = memoryStreamOf(smallImage().bytes);
    OndrilImageReader streamReader(stream.get(), nullptr, 1);
    EXPECT_EQ(geoOf(streamReader).xOrigin, 10.0);

    // An image without an extension is not its own world file.
    const std::string bare = folder.file("bare");
    writeFile(bare, smallImage().bytes);
    OndrilFileImageReader bareReader(QVFileSpec(bare.c_str()), nullptr, 0);
    EXPECT_EQ(geoOf(bareReader).xOrigin, 10.0);

    EXPECT_EQ(thrownCode([&] { OndrilFileImageReader r(QVFileSpec(folder.file("missing.ond").c_str()), nullptr, 0); }),
              13002);
}

// Every truncation and many single-byte changes of a small file either open and decode or
// fail with a status: no crash, no hang, no unbounded allocation.
TEST_F(OndrilReader, DamagedFilesFailWithAStatus)
{
    OG3WriteOptions options;
    options.levels = 2;
    options.blockSize = 8;
    options.blocks.orderKind = 1;
    options.geo = OG3GeoPlacement{10.0, 20.0, 33.0, 5.0, 1.0, -1.0};
    const WrittenImage w = writeTestImage(20, 13, 3, options, 5);
    const std::vector<uint8_t>& original = w.bytes;
    uint64_t state = 0x1234567;
    auto next = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    };
    int opened = 0, failed = 0;
    const auto attempt = [&](const std::vector<uint8_t>& bytes) {
        auto stream = memoryStreamOf(bytes);
        try {
            OndrilImageReader reader(stream.get(), nullptr, 1);
            for (int level : {0, 2}) {
                try {
                    decodeThrough(reader, ImageRect(-1, 0, 0, 20, 12, 0), level, 5);
                } catch (const QVUtilException&) {
                }
            }
            ++opened;
        } catch (const QVUtilException&) {
            ++failed;
        }
    };
    const auto start = std::chrono::steady_clock::now();
    const size_t step = std::max<size_t>(1, original.size() / 120);
    for (size_t length = 0; length < original.size(); length += step)
        attempt(std::vector<uint8_t>(original.begin(), original.begin() + std::ptrdiff_t(length)));
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> bytes = original;
        // Headers and indexes sit at the front and the end; hit them more often.
        const size_t at = i % 3 == 0 ? next() % std::min<size_t>(bytes.size(), 160) : next() % bytes.size();
        bytes[at] ^= uint8_t(1u << (next() % 8));
        if (i % 4 == 0)
            bytes[at] = uint8_t(next());
        attempt(bytes);
    }
    EXPECT_GT(opened, 0);
    EXPECT_GT(failed, 0);
    // Guards against a hang, not a timing: the whole walk takes well under a second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}
