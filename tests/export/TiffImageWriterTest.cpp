/*
 * Checks the TIFF export from three sides: the tags tiffdump reports for each colour space, the
 * pixels PIL reads back from differently laid-out host buffers, and libtiff reading every row of a
 * multi-strip file written to a GDAL /vsimem/ file. A colour space with no TIFF photometric must
 * fail with QV_STS_TIFF_COLOR_SPACE and leave the directory empty. dumpTags turns tiffdump's text
 * into a map from tag number to value.
 */
#include "export/ExportResult.h"
#include "export/ExportStatus.h"
#include "export/PluginExports.h"
#include "tests/common/ExternalTool.h"
#include "tests/common/TemporaryDirectory.h"
#include "tests/export/ExportTestSupport.h"

#include <gtest/gtest.h>

#include <cpl_vsi.h>
#include <tiffio.h>

#include <map>
#include <sstream>

using namespace Quorvel;
using namespace QVTest;

namespace {

// Tag number -> the value text that tiffdump prints for it.
std::map<int, std::string> dumpTags(const std::string& path)
{
    std::map<int, std::string> tags;
    std::string out;
    // If the tool fails, the map is empty, so every expected tag then mismatches.
    if (runCommand("tiffdump " + shellQuote(path), out) != 0)
        return tags;
    // Lines read "ImageWidth (256) SHORT (3) 1<100>".
    std::istringstream lines(out);
    std::string text;
    while (std::getline(lines, text)) {
        // Each search starts after the previous find, so a missing earlier piece makes the later
        // ones npos too.
        size_t open = text.find(" (");
        size_t close = text.find(')', open);
        size_t first = text.find('<', close);
        size_t last = text.find('>', first);
        // Only lines whose first parentheses hold nothing but digits count as tag lines; all other
        // lines are skipped.
        if (open == std::string::npos || close == std::string::npos || first == std::string::npos ||
            last == std::string::npos || text.find_first_not_of("0123456789", open + 2) != close)
            continue;
        // For "ImageWidth (256) SHORT (3) 1<100>" the key is 256 and the value 100. A tag seen
        // twice keeps its last value.
        tags[std::stoi(text.substr(open + 2, close - open - 2))] = text.substr(first + 1, last - first - 1);
    }
    return tags;
}

} // namespace

TEST(TiffImageWriter, WritesTheTagsOfItsColourSpace)
{
    if (!toolAvailable("tiffdump"))
        GTEST_SKIP() << "tiffdump (libtiff-tools) is not installed";
    struct Case {
        int colorSpace, components;
        std::map<int, std::string> tags;
    } cases[] = {
        {0, 3, {{256, "100"}, {257, "50"}, {258, "8 8 8"}, {259, "1"}, {262, "2"}, {277, "3"}, {284, "1"}, {278, "81"}}},
        {3, 1, {{256, "100"}, {257, "50"}, {258, "8"}, {259, "1"}, {262, "1"}, {277, "1"}, {284, "1"}, {278, "81"}}},
        {2, 4,
         {{256, "100"}, {257, "50"}, {258, "8 8 8 8"}, {259, "1"}, {262, "5"}, {277, "4"}, {284, "1"}, {332, "1"},
          {278, "81"}}},
    };
    TemporaryDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colorSpace);
        std::vector<uint8_t> pixels = patternPixels(100, 50, c.components, c.components);
        ImageRequest request = describePixels(pixels, 100, 50, c.colorSpace, c.components);
        std::string path = dir.file("tags.tif");
        ASSERT_EQ(exportToFile(ExportFormat::TIFF, path.c_str(), &request), S_OK);
        std::map<int, std::string> tags = dumpTags(path);
        for (const auto& [tag, value] : c.tags)
            EXPECT_EQ(tags[tag], value) << "tag " << tag;
        // Nothing beyond the strip layout and these tags.
        for (const auto& [tag, value] : tags)
            EXPECT_TRUE(c.tags.count(tag) || tag == 273 || tag == 279) << "unexpected tag " << tag;
    }
}

TEST(TiffImageWriter, AnIndependentReaderGetsTheHostsPixelsBack)
{
    if (pythonWithPil().empty())
        GTEST_SKIP() << "python3-pil is not installed";
    struct Case {
        const char* name;
        int colorSpace, components, samples;
        // offsets give each component's place among a pixel's samples, and stride the bytes per
        // row. The padded case has 5 × 4 = 20 bytes of samples plus 2 spare bytes per row.
        std::vector<int> offsets;
        int stride;
        const char* mode;
    } cases[] = {
        {"rgb", 0, 3, 3, {}, 0, "RGB"},
        // A display-form buffer (blue first) still gives red, green, blue in the file.
        {"display form, blue first", 0, 3, 3, {2, 1, 0}, 0, "RGB"},
        {"rgb among extra samples, padded rows", 0, 3, 4, {3, 0, 1}, 5 * 4 + 2, "RGB"},
        {"grey", 3, 1, 1, {}, 0, "L"},
        {"cmyk", 2, 4, 4, {}, 0, "CMYK"},
        {"cmyk reordered", 2, 4, 4, {3, 2, 1, 0}, 0, "CMYK"},
    };
    TemporaryDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pixels = patternPixels(5, 3, c.components, c.samples, c.offsets, c.stride);
        ImageRequest request = describePixels(pixels, 5, 3, c.colorSpace, c.samples, c.offsets, c.stride);
        std::string path = dir.file("round.tif");
        ASSERT_EQ(exportToFile(ExportFormat::TIFF, path.c_str(), &request), S_OK);
        DecodedImage image;
        ASSERT_TRUE(decodeWithPil(path, image));
        EXPECT_EQ(image.mode, c.mode);
        EXPECT_EQ(image.width, 5);
        EXPECT_EQ(image.height, 3);
        // Whatever the host layout, the decoded pixels must equal the packed canonical pattern.
        EXPECT_EQ(image.pixels, canonicalPattern(5, 3, c.components));
    }
}

TEST(TiffImageWriter, RowsNumberOnAcrossStripsAndReachMemoryFiles)
{
    // 300 rows make several strips of the library's default size; libtiff reads every one.
    std::vector<uint8_t> pixels = patternPixels(64, 300, 1, 1);
    ImageRequest request = describePixels(pixels, 64, 300, 3, 1);
    // The /vsimem/ prefix names a file held only in GDAL's memory, so the exporter is driven
    // through GDAL's virtual file layer.
    const char* path = "/vsimem/qv_rows.tif";
    ASSERT_EQ(exportToFile(ExportFormat::TIFF, path, &request), S_OK);
    vsi_l_offset length = 0;
    // FALSE leaves the buffer owned by the memory file, so it is copied out before VSIUnlink frees
    // it.
    GByte* bytes = VSIGetMemFileBuffer(path, &length, FALSE);
    ASSERT_NE(bytes, nullptr);
    TemporaryDirectory dir;
    std::string copy = dir.file("rows.tif");
    FILE* f = std::fopen(copy.c_str(), "wb");
    std::fwrite(bytes, 1, static_cast<size_t>(length), f);
    std::fclose(f);
    VSIUnlink(path);

    // libtiff opens the disk copy through its own file layer, apart from the exporter's.
    TIFF* tiff = TIFFOpen(copy.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    // 300 rows must span more than one strip, so strip boundaries are crossed.
    EXPECT_GT(TIFFNumberOfStrips(tiff), 1u);
    std::vector<uint8_t> line(64);
    for (uint32_t row = 0; row < 300; ++row) {
        ASSERT_EQ(TIFFReadScanline(tiff, line.data(), row, 0), 1) << row;
        for (int x = 0; x < 64; x += 9)
            ASSERT_EQ(line[x], patternSample(x, static_cast<int>(row), 0)) << x << "," << row;
    }
    TIFFClose(tiff);
}

// Refused once the file is begun: the begun file goes, nothing is left in its place.
TEST(TiffImageWriter, ColourSpacesWithoutAPhotometricFailAndLeaveNoFile)
{
    TemporaryDirectory dir;
    std::vector<uint8_t> pixels = patternPixels(4, 2, 3, 3);
    ImageRequest request = describePixels(pixels, 4, 2, 10, 3); // YIQ
    std::string path = dir.file("yiq.tif");
    // The failure is the TIFF colour-space status mapped through exportHResult.
    EXPECT_EQ(exportToFile(ExportFormat::TIFF, path.c_str(), &request), exportHResult(QV_STS_TIFF_COLOR_SPACE));
    // Not even the begun file remains.
    EXPECT_TRUE(folderContents(dir.path()).empty());
}
