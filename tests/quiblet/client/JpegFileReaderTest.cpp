// JPEG tiles made with libjpeg at test time, decoded into a scene buffer over caller memory and
// compared with the library's own decoding of the same file.
#include "quiblet/client/JpegFileReader.h"

#include "convert/ColorConverterFactories.h"
#include "image/ImageStatus.h"
#include "image/SceneBuffer.h"
#include "support/QVUtilException.h"
#include "tests/common/TemporaryDirectory.h"
#include "tools/writers/JpegTestWriter.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <functional>

using namespace Quorvel;

namespace {

// What the decoder's tile read fills the rest of the buffer with: its images state no
// background, so zero samples.
constexpr uint8_t BACKGROUND = 0;

// Counts the entries in /proc/self/fd, which include ".", ".." and the directory's own descriptor.
// Tests only compare two counts, so these constant extras cancel. Returns 0 if the directory
// cannot be opened.
int openDescriptors()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

// Records the height of every strip the reader finishes.
class RecordingSceneBuffer : public SceneBuffer {
public:
    using SceneBuffer::SceneBuffer;
    // Runs as each strip is finished and records that strip's height.
    void onStrip() override { stripHeights.push_back(int32_t(currentStrip().height())); }
    std::vector<int32_t> stripHeights;
};

struct Decoded {
    int32_t code = 0; // the QVUtilException code, 0 when none
    int components = 0;
    std::vector<uint8_t> pixels;
    std::vector<int32_t> stripHeights;
};

class JpegFileReaderTest : public ::testing::Test {
protected:
    // Converters are registered for each test and removed after it, so every test starts from the
    // same registry.
    void SetUp() override { registerColorConverterFactories(); }
    void TearDown() override { unregisterColorConverterFactories(); }

    std::string save(const std::vector<uint8_t>& bytes, const std::string& name = "tile.jpg")
    {
        // Every call with the default name overwrites the same file in the temporary folder.
        const std::string path = folder.file(name);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    // A tile read into a scene buffer over caller memory of the region's size, with the
    // background the decoder gives it.
    Decoded decode(const std::string& path, int32_t width, int32_t height, int32_t colorSpace, int32_t stripHeight = 128)
    {
        Decoded out;
        const PixelProperties properties(INTERLEAVE_PIXEL, colorSpace, SAMPLE_TYPE_U8);
        out.components = properties.componentCount();
        // Filled with 0xEE rather than the zero background, so bytes the reader never writes show
        // up as mismatches.
        out.pixels.assign(size_t(width) * height * size_t(out.components), 0xEE);
        RecordingSceneBuffer buffer(properties, out.pixels.data(), out.pixels.size());
        // The corners are inclusive, so a width of 40 covers columns 0 to 39.
        buffer.setRegion(ImageRect(0, 0, 0, width - 1, height - 1, 0));
        buffer.setStripHeight(stripHeight);
        buffer.setBackgroundPixel(PixelValue(properties));
        try {
            // Failures arrive as QVUtilException. The code is kept and the strip heights are still
            // collected, so failing cases return instead of aborting the test.
            decodeJpegTile(QVFileSpec(path.c_str()), buffer);
        } catch (const QVUtilException& e) {
            out.code = e.code();
        }
        out.stripHeights = buffer.stripHeights;
        return out;
    }

    QVTest::TemporaryDirectory folder;
};

// The w x h top-left part of an image, rows of `components` samples; BACKGROUND beyond it.
std::vector<uint8_t> placed(const JpegTestImage& image, uint32_t width, uint32_t height)
{
    // Starts as all BACKGROUND and copies only the overlap. A 20 x 10 image in a 40 x 30 region
    // fills columns 0-19 of rows 0-9, while a 64-wide image in a 40-wide region is cut to 40
    // columns.
    std::vector<uint8_t> out(size_t(width) * height * size_t(image.components), BACKGROUND);
    for (uint32_t y = 0; y < std::min(height, image.height); ++y)
        for (uint32_t x = 0; x < std::min(width, image.width); ++x)
            for (int c = 0; c < image.components; ++c)
                out[(size_t(y) * width + x) * size_t(image.components) + size_t(c)] =
                    image.samples[(size_t(y) * image.width + x) * size_t(image.components) + size_t(c)];
    return out;
}

TEST_F(JpegFileReaderTest, TilesDecodeAsTheLibraryDecodesThem)
{
    struct Case {
        const char* name;
        int components;
        uint32_t fileWidth, fileHeight;
        int32_t regionWidth, regionHeight;
        bool progressive;
        int32_t colorSpace; // of the caller's buffer
    };
    const Case cases[] = {
        {"grey", 1, 40, 30, 40, 30, false, COLOR_SPACE_GRAY},
        {"rgb", 3, 40, 30, 40, 30, false, COLOR_SPACE_RGB},
        {"cmyk", 4, 40, 30, 40, 30, false, COLOR_SPACE_CMYK},
        {"progressive rgb", 3, 33, 17, 33, 17, true, COLOR_SPACE_RGB},
        {"wider than the region", 3, 64, 20, 40, 20, false, COLOR_SPACE_RGB},
        {"taller than the region", 1, 16, 50, 16, 20, false, COLOR_SPACE_GRAY},
        {"narrower and shorter than the region", 3, 20, 10, 40, 30, false, COLOR_SPACE_RGB},
        {"one pixel", 1, 1, 1, 1, 1, false, COLOR_SPACE_GRAY},
    };
    // Counted once before all the cases, so a file left open by any decode shows as a difference
    // at the end.
    const int descriptors = openDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes =
            writeJpeg(jpegTestPattern(c.fileWidth, c.fileHeight, c.components), {90, c.progressive});
        // The library's own decoding of the same bytes is the reference, so the lossy compression
        // needs no tolerance.
        const JpegTestImage reference = decodeJpeg(bytes);
        const Decoded decoded = decode(save(bytes), c.regionWidth, c.regionHeight, c.colorSpace);
        EXPECT_EQ(decoded.code, 0);
        EXPECT_EQ(decoded.pixels, placed(reference, uint32_t(c.regionWidth), uint32_t(c.regionHeight)));
    }
    EXPECT_EQ(openDescriptors(), descriptors);
}

TEST_F(JpegFileReaderTest, GreyTilesFillEveryBandOfAColourBuffer)
{
    const std::vector<uint8_t> bytes = writeJpeg(jpegTestPattern(12, 9, 1));
    const JpegTestImage grey = decodeJpeg(bytes);
    const Decoded decoded = decode(save(bytes), 12, 9, COLOR_SPACE_RGB);
    ASSERT_EQ(decoded.code, 0);
    for (size_t i = 0; i < grey.samples.size(); ++i)
        for (size_t band = 0; band < 3; ++band)
            ASSERT_EQ(decoded.pixels[i * 3 + band], grey.samples[i]) << i;
}

TEST_F(JpegFileReaderTest, ScanlinesFollowTheStrips)
{
    const std::vector<uint8_t> bytes = writeJpeg(jpegTestPattern(8, 300, 1));
    const Decoded decoded = decode(save(bytes), 8, 300, COLOR_SPACE_GRAY, 128);
    EXPECT_EQ(decoded.code, 0);
    // 300 rows in strips of 128 give two full strips and 300 - 256 = 44 rows in the last.
    EXPECT_EQ(decoded.stripHeights, (std::vector<int32_t>{128, 128, 44}));
    EXPECT_EQ(decoded.pixels, placed(decodeJpeg(bytes), 8, 300));

    // One strip for the whole region.
    const Decoded whole = decode(save(bytes), 8, 300, COLOR_SPACE_GRAY, 0);
    EXPECT_EQ(whole.stripHeights, (std::vector<int32_t>{300}));
    EXPECT_EQ(whole.pixels, decoded.pixels);
}

// Byte i of a baseline or progressive frame header (FF C0 / FF C2) gives the image size.
void claimSize(std::vector<uint8_t>& bytes, uint16_t width, uint16_t height)
{
    // The bound i + 9 < size keeps i + 8 in range.
    for (size_t i = 0; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            // In a frame header the two-byte length and one-byte precision follow the marker.
            // Height is therefore at i + 5 and width at i + 7, both big-endian.
            bytes[i + 5] = uint8_t(height >> 8);
            bytes[i + 6] = uint8_t(height);
            bytes[i + 7] = uint8_t(width >> 8);
            bytes[i + 8] = uint8_t(width);
            return;
        }
    }
    FAIL() << "no frame header";
}

// The file's last scan repeated until the file has `scans` scans. The library takes a repeated
// scan with a warning only.
std::vector<uint8_t> withRepeatedLastScan(const std::vector<uint8_t>& progressive, int scans)
{
    int count = 0;
    size_t last = 0;
    for (size_t i = 0; i + 1 < progressive.size(); ++i) {
        // Counts the start-of-scan markers and remembers the offset of the last one. Byte stuffing
        // keeps FF DA from occurring inside entropy-coded data.
        if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) {
            ++count;
            last = i;
        }
    }
    // The last two bytes are taken to be the end marker; they are dropped here and appended again
    // after the copies.
    std::vector<uint8_t> out(progressive.begin(), progressive.end() - 2); // without the end marker
    const std::vector<uint8_t> scan(progressive.begin() + std::ptrdiff_t(last), progressive.end() - 2);
    // For example, a file with 10 scans asked for 12 gets two copies of its last scan, while one
    // already at or past the count gets none.
    for (; count < scans; ++count)
        out.insert(out.end(), scan.begin(), scan.end());
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

TEST_F(JpegFileReaderTest, ProgressiveFilesAreReadUpToAScanLimit)
{
    const std::vector<uint8_t> progressive = writeJpeg(jpegTestPattern(24, 16, 3), {90, true});
    // Exactly JPEG_TILE_MAX_SCANS scans must still decode and match the library.
    const std::vector<uint8_t> atLimit = withRepeatedLastScan(progressive, JPEG_TILE_MAX_SCANS);
    const Decoded decoded = decode(save(atLimit), 24, 16, COLOR_SPACE_RGB);
    EXPECT_EQ(decoded.code, 0);
    EXPECT_EQ(decoded.pixels, placed(decodeJpeg(atLimit), 24, 16));
    const std::vector<uint8_t> beyond = withRepeatedLastScan(progressive, JPEG_TILE_MAX_SCANS + 1);
    EXPECT_EQ(decode(save(beyond), 24, 16, COLOR_SPACE_RGB).code, QV_STS_FAILURE);
}

TEST_F(JpegFileReaderTest, BadFilesFailWithTheFailureCode)
{
    const std::vector<uint8_t> rgb = writeJpeg(jpegTestPattern(24, 16, 3));
    std::vector<uint8_t> huge = writeJpeg(jpegTestPattern(24, 16, 3), {90, true});
    // Claims 60000 x 60000 pixels while the data stays that of a 24 x 16 image.
    claimSize(huge, 60000, 60000);
    const std::string text = "not a JPEG file at all";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"two components", writeJpeg(jpegTestPattern(16, 16, 2))},
        {"not JPEG at all", std::vector<uint8_t>(text.begin(), text.end())},
        {"empty", {}},
        {"cut in the header", std::vector<uint8_t>(rgb.begin(), rgb.begin() + 100)},
        {"start of image only", {0xFF, 0xD8}},
        {"progressive image too large to hold", huge},
    };
    const int descriptors = openDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = decode(save(c.bytes), 24, 16, COLOR_SPACE_RGB);
        EXPECT_EQ(decoded.code, QV_STS_FAILURE);
    }
    // A path that was never written: a missing file gives the same failure code.
    EXPECT_EQ(decode(folder.file("missing.jpg"), 24, 16, COLOR_SPACE_RGB).code, QV_STS_FAILURE);
    // Every failing decode must have closed what it opened.
    EXPECT_EQ(openDescriptors(), descriptors);
}

TEST_F(JpegFileReaderTest, AFileCutInItsScanDecodesWhatTheLibraryRecovers)
{
    const std::vector<uint8_t> whole = writeJpeg(jpegTestPattern(32, 32, 3));
    // Keeps two thirds of the bytes, so the file ends inside the scan data.
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 2 / 3));
    const Decoded decoded = decode(save(cut), 32, 32, COLOR_SPACE_RGB);
    // No error is raised; the pixels must equal what the library recovers from the same cut bytes.
    EXPECT_EQ(decoded.code, 0);
    EXPECT_EQ(decoded.pixels, placed(decodeJpeg(cut), 32, 32));
}

TEST_F(JpegFileReaderTest, StepsOutOfOrderFailAndCloseStaysSafe)
{
    const std::string path = save(writeJpeg(jpegTestPattern(8, 8, 1)));
    const int descriptors = openDescriptors();
    {
        JpegFileReader reader{QVFileSpec(path.c_str())};
        SceneBuffer buffer;
        buffer.setRegion(ImageRect(0, 0, 0, 7, 7, 0));
        // Reading before open throws.
        EXPECT_THROW(reader.readStrips(buffer), QVUtilException);
        // close returns 0 before any open and also when it is repeated.
        EXPECT_EQ(reader.close(), 0);
        EXPECT_EQ(reader.open(), 1);
        // A second open without a close in between throws.
        EXPECT_THROW(reader.open(), QVUtilException);
        EXPECT_EQ(reader.close(), 0);
        EXPECT_EQ(reader.close(), 0);
    }
    {
        // Destroyed without close: the file is closed anyway.
        JpegFileReader reader{QVFileSpec(path.c_str())};
        // Left open on purpose; the descriptor check after the block shows the destructor closes
        // the file.
        reader.open();
    }
    EXPECT_EQ(openDescriptors(), descriptors);
}

} // namespace
