/*
 * Tests the mosaic image info opened over a container whose images each may carry a kind-3
 * georeference. The helpers build such containers with ContainerBuilder and open them from a
 * memory stream, keeping the open status for comparison. The tests check the mosaic's extent,
 * pixel size and tile rectangles, all derived from the georeferences. They also check how mosaic
 * regions map into one tile's pixels at a level, and the statuses returned when images cannot form
 * a mosaic.
 */
#include "format/og3/OG3CompositeImageInfo.h"

#include "format/container/ImageContainer.h"
#include "tests/format/og3/OG3DecodeFixture.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/OG3ImageWriter.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

struct Placed {
    // One image's georeference as passed to OG3GeoPlacement: origin, end, and the world size of a
    // pixel on each axis.
    double xOrigin, yOrigin, xEnd, yEnd, xResolution, yResolution;
};

// A container of image descriptions (no coded blocks) with the georeferences given; an image
// without one has no georeference object.
std::vector<uint8_t> describedImages(const std::vector<std::optional<Placed>>& geos, uint32_t width = 100,
                                     uint32_t height = 100)
{
    // Every image gets the same width and height, so differences between tile rectangles can only
    // come from the georeferences.
    ContainerBuilder builder;
    for (size_t i = 0; i < geos.size(); ++i) {
        ImageInfoBody info;
        info.width = width;
        info.height = height;
        // Images are numbered 0 to n - 1 in order; the gap test below builds its own numbering.
        builder.imageInfo(int32_t(i), info);
        // A std::nullopt entry writes no kind-3 object for that image.
        if (const auto& g = geos[i])
            builder.data(3, 0, int32_t(i),
                         geoRecordPayload(OG3GeoPlacement{g->xOrigin, g->yOrigin, g->xEnd, g->yEnd, g->xResolution,
                                                          g->yResolution}));
    }
    return builder.bytes();
}

// Members are declared stream, container, info, so destruction runs info, container, stream and
// each object outlives what reads from it.
struct OpenedMosaic {
    std::unique_ptr<QVDynamicMemStream> stream;
    std::unique_ptr<StreamImageContainer> container;
    std::unique_ptr<OG3FileCompositeImageInfo> info;
    // Stays -1 until open() has run.
    int status = -1;
};

OpenedMosaic openMosaic(const std::vector<uint8_t>& bytes)
{
    OpenedMosaic m;
    m.stream = memoryStreamOf(bytes);
    m.container = std::make_unique<StreamImageContainer>(m.stream.get(), true);
    EXPECT_EQ(m.container->open(), 0);
    // Index 0 names the image whose description the mosaic is opened from.
    m.info = std::make_unique<OG3FileCompositeImageInfo>(m.container.get(), 0);
    // The status is kept rather than asserted, so refusal tests can compare it to the code they
    // expect.
    m.status = m.info->open();
    return m;
}

} // namespace

// The mosaic spans the union of its tiles' georeferences; each tile lands where its own says.
TEST(OG3CompositeImageInfo, TilesArePlacedByTheirGeoreferences)
{
    // Pixel counts follow from extent / resolution + 1. Side by side: (99 - 0) / 1 + 1 = 100 per
    // tile, with the second tile starting at 100. Case 2: 10 units at y resolution 2 is 5 rows, so
    // the mosaic is 100 + 5 = 105 high. Case 3: tile 1 is (19.5 - 10) / 0.5 + 1 = 20 by (50 -
    // 45.5) / 0.5 + 1 = 10. Tile 2 starts at x (30 - 10) / 0.5 = 40 and y (50 - 40) / 0.5 = 20,
    // leaving the gap between them uncovered.
    const struct {
        const char* name;
        std::vector<std::optional<Placed>> geos;
        int width, height;
        std::vector<RegionRect> rects;
        Placed mosaic;
    } cases[] = {
        {"side by side",
         {Placed{0, 99, 99, 0, 1.0, 1.0}, Placed{100, 99, 199, 0, 1.0, 1.0}},
         200, 100, {{0, 0, 99, 99}, {100, 0, 199, 99}}, {0, 99, 199, 0, 1.0, 1.0}},
        {"second one 10 units lower at y resolution 2",
         {Placed{0, 198, 198, 0, 2.0, 2.0}, Placed{0, 188, 198, -10, 2.0, 2.0}},
         100, 105, {{0, 0, 99, 99}, {0, 5, 99, 104}}, {0, 198, 198, -10, 2.0, 2.0}},
        {"negative y resolution, gap between the tiles",
         {Placed{10, 50, 19.5, 45.5, 0.5, -0.5}, Placed{30, 40, 39.5, 35.5, 0.5, -0.5}},
         60, 30, {{0, 0, 19, 9}, {40, 20, 59, 29}}, {10, 50, 39.5, 35.5, 0.5, -0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedMosaic m = openMosaic(describedImages(c.geos));
        ASSERT_EQ(m.status, 0);
        EXPECT_EQ(m.info->width(), c.width);
        EXPECT_EQ(m.info->height(), c.height);
        EXPECT_TRUE(m.info->hasGeoreference());
        // The mosaic answers with its own extent, and with the samples of its image 0.
        EXPECT_EQ(m.info->xOrigin(), c.mosaic.xOrigin);
        EXPECT_EQ(m.info->yOrigin(), c.mosaic.yOrigin);
        EXPECT_EQ(m.info->xEnd(), c.mosaic.xEnd);
        EXPECT_EQ(m.info->yEnd(), c.mosaic.yEnd);
        EXPECT_EQ(m.info->xResolution(), c.mosaic.xResolution);
        EXPECT_EQ(m.info->yResolution(), c.mosaic.yResolution);
        // Pixel width times x resolution, e.g. 60 * 0.5 = 30 in case 3.
        EXPECT_EQ(m.info->worldWidth(), c.width * c.mosaic.xResolution);
        // Level and band counts come out the same in every case, as the tiles differ only in
        // georeference.
        EXPECT_EQ(m.info->levelCount(), 2);
        EXPECT_EQ(m.info->bandCount(), 1);
        EXPECT_EQ(m.info->totalBytes(), uint64_t(c.width) * c.height);
        EXPECT_EQ(m.info->container(), m.container.get());
        ASSERT_EQ(m.info->tileCount(), c.rects.size());
        for (size_t i = 0; i < c.rects.size(); ++i) {
            EXPECT_EQ(m.info->getTileRecord(int32_t(i))->rect(), c.rects[i]) << i;
            EXPECT_NE(m.info->tileImageInfo(int32_t(i)), nullptr);
        }
        // An index one past the last tile yields nullptr, not an error status.
        EXPECT_EQ(m.info->getTileRecord(int32_t(c.rects.size())), nullptr);
    }
}

// Regions map onto a tile's own pixels at the level, the tile's origin taken upwards.
TEST(OG3CompositeImageInfo, RegionsMapOntoTheTilesPixels)
{
    // Tile 1 starts at x 101, leaving column 100 empty, so the odd origin shows how rounding works
    // at level 1.
    OpenedMosaic m = openMosaic(describedImages({Placed{0, 99, 99, 0, 1, 1}, Placed{101, 99, 200, 0, 1, 1}}));
    ASSERT_EQ(m.status, 0);
    const OG3TileRecord& tile = *m.info->getTileRecord(1);
    ASSERT_EQ(tile.rect(), (RegionRect{101, 0, 200, 99}));
    // At level 1 the origin 101 / 2 rounds up to 51. Region x 0..49 lies before it and maps to the
    // empty {0, 0, -1, -1}. Region x 0..99 maps to 0..48. At level 0, x 150..300 becomes 49 and is
    // clipped to the tile's last pixel, 99. Level -1 doubles the origin to 202 and clips to the
    // tile's 200 by 200 pixels.
    const struct {
        RegionRect region;
        int8_t level;
        RegionRect out;
        LevelSize origin;
    } cases[] = {
        {{0, 0, 49, 49}, 1, {0, 0, -1, -1}, {51, 0}},
        {{0, 0, 99, 49}, 1, {0, 0, 48, 49}, {51, 0}},
        {{150, 10, 300, 20}, 0, {49, 10, 99, 20}, {101, 0}},
        {{0, 0, 1000, 1000}, -1, {0, 0, 199, 199}, {202, 0}},
    };
    for (const auto& c : cases) {
        RegionRect out;
        // Starts at 99 so the check proves mapRegionToTile writes the level back.
        int8_t level = 99;
        LevelSize origin;
        EXPECT_EQ(tile.mapRegionToTile(c.region, c.level, out, level, origin), 0);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(origin, c.origin);
    }
    RegionRect out;
    int8_t level = 0;
    // There are only two tiles, so index 7 makes the mosaic-level call report 2009.
    EXPECT_EQ(m.info->mapRegionToTile(7, RegionRect{0, 0, 1, 1}, 0, out, level), 2009);
}

// Descriptions that cannot make a mosaic are refused with the container's statuses, never
// with a number cast out of range.
TEST(OG3CompositeImageInfo, MosaicsThatCannotBePlacedAreRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Placed first{0, 99, 99, 0, 1, 1};
    // 2010 is expected when tiles disagree or lack a georeference. 2005 is expected when a
    // georeference gives no usable pixel grid: zero, infinite or NaN values, or extents whose
    // pixel count is enormous, such as 1e300 / 1 or 1 / 1e-300.
    const struct {
        const char* name;
        std::vector<std::optional<Placed>> geos;
        int status;
    } cases[] = {
        {"resolutions differ", {first, Placed{100, 99, 149, 50, 0.5, 0.5}}, 2010},
        {"a tile without georeference", {first, std::nullopt}, 2010},
        {"the first tile without georeference", {std::nullopt, first}, 2010},
        {"zero resolution", {Placed{0, 99, 99, 0, 0, 0}, Placed{0, 99, 99, 0, 0, 0}}, 2005},
        {"infinite origin", {first, Placed{inf, 99, 99, 0, 1, 1}}, 2005},
        {"origin not a number", {first, Placed{nan, 99, 99, 0, 1, 1}}, 2005},
        {"extent beyond any pixel grid", {first, Placed{1e300, 99, 1e300, 0, 1, 1}}, 2005},
        {"extent just beyond 31 bits", {first, Placed{4294967296.0, 99, 4294967300.0, 0, 1, 1}}, 2005},
        {"tiny resolution", {Placed{0, 1, 1, 0, 1e-300, 1e-300}, Placed{1, 1, 2, 0, 1e-300, 1e-300}}, 2005},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openMosaic(describedImages(c.geos)).status, c.status);
    }

    // Images numbered other than 0 ... n - 1.
    ContainerBuilder gap;
    // With image 1 missing, opening is refused with 2009 instead of skipping the hole.
    for (int32_t index : {0, 2}) {
        gap.imageInfo(index, ImageInfoBody{});
        gap.data(3, 0, index, geoRecordPayload(OG3GeoPlacement{0, 47, 63, 0, 1, 1}));
    }
    EXPECT_EQ(openMosaic(gap.bytes()).status, 2009);

    // Image 0 embedded from the older generation: the mosaic has no description of its own.
    ContainerBuilder embeddedFirst;
    embeddedFirst.embeddedImage(0, {1, 2, 3});
    embeddedFirst.imageInfo(1, ImageInfoBody{});
    // Refused with 2010 even though image 1 has a description.
    EXPECT_EQ(openMosaic(embeddedFirst.bytes()).status, 2010);

    // Tiles whose samples could not be pasted into the mosaic's.
    for (const auto& [bands, bits] : {std::pair{3, 8}, std::pair{1, 16}}) {
        // The two tiles sit side by side (x 0..63 and 64..127), so only image 1's sample layout
        // differs from image 0: three 8-bit bands, or one 16-bit band.
        ContainerBuilder mixed;
        ImageInfoBody other;
        other.bandCount = uint16_t(bands);
        other.colourCode = bands == 3 ? 10 : 1;
        other.bitsPerSample = uint8_t(bits);
        other.sampleMax = bits == 16 ? 65535 : 255;
        mixed.imageInfo(0, ImageInfoBody{});
        mixed.data(3, 0, 0, geoRecordPayload(OG3GeoPlacement{0, 47, 63, 0, 1, 1}));
        mixed.imageInfo(1, other);
        mixed.data(3, 0, 1, geoRecordPayload(OG3GeoPlacement{64, 47, 127, 0, 1, 1}));
        EXPECT_EQ(openMosaic(mixed.bytes()).status, 2010) << bands << " bands, " << bits << " bits";
    }

    // Opened once only.
    OpenedMosaic twice = openMosaic(describedImages({first, Placed{100, 99, 199, 0, 1, 1}}));
    ASSERT_EQ(twice.status, 0);
    // The first open succeeded; a second call on the same info is refused with 2010.
    EXPECT_EQ(twice.info->open(), 2010);
}
