/*
 * Tests ViewGeometry, which holds a magnification and the part of an image on view, and converts
 * points and rectangles between normalised, pixel, display, view and world coordinates. Each case
 * starts from setImageInfo with a 1000 x 500 image whose magnification may range from 0.125 to 64.
 * The flags in that info decide whether a requested magnification snaps, is kept as given or is
 * ignored, and whether the view can be moved at all.
 */
#include "image/ViewGeometry.h"

#include <gtest/gtest.h>

namespace Quorvel {
namespace {

ImageInfo infoOf(uint32_t flags)
{
    ImageInfo info;
    info.size = 48;
    info.flags = flags;
    info.width = 1000;
    info.height = 500;
    info.maxMagnification = 64.0;
    info.minMagnification = 0.125;
    return info;
}

ViewGeometry geometryOf(uint32_t flags)
{
    ViewGeometry g;
    g.setImageInfo(infoOf(flags));
    return g;
}

void expectRect(const ViewRect& r, double x, double y, double w, double h)
{
    EXPECT_DOUBLE_EQ(r.x, x);
    EXPECT_DOUBLE_EQ(r.y, y);
    EXPECT_DOUBLE_EQ(r.width, w);
    EXPECT_DOUBLE_EQ(r.height, h);
}

TEST(ViewGeometryTest, SetUpFromInfoShowsTheWholeImage)
{
    // A fresh geometry starts at the minimum magnification and shows the whole image, so the
    // display rectangle is 1000 x 0.125 by 500 x 0.125 = 125 x 62.5; asking for rounded values
    // turns 62.5 into 63.
    ViewGeometry g = geometryOf(ONDRIL_IMAGE_INFO_FLAGS);
    EXPECT_DOUBLE_EQ(g.magnification(), 0.125);
    ViewRect r;
    g.getViewRect(r, COORD_NORMALIZED, false);
    expectRect(r, 0, 0, 1, 1);
    g.getViewRect(r, COORD_DISPLAY, false);
    expectRect(r, 0, 0, 125, 62.5);
    g.getViewRect(r, COORD_DISPLAY, true);
    expectRect(r, 0, 0, 125, 63);
    ViewState state;
    g.getViewState(state, COORD_PIXEL, true);
    expectRect(state.rect, 0, 0, 1000, 500);
    EXPECT_DOUBLE_EQ(state.magnification, 0.125);
}

TEST(ViewGeometryTest, MagnificationSnapsAndClamps)
{
    const struct {
        uint32_t flags;
        double requested, expected;
    } cases[] = {
        {IMAGE_INFO_MAGNIFICATION, 0.75, 0.5},
        {IMAGE_INFO_MAGNIFICATION, 3.0, 2.0},
        {IMAGE_INFO_MAGNIFICATION, 0.5, 0.5},
        {IMAGE_INFO_FREE_MAGNIFICATION, 0.75, 0.75},
        {0, 0.75, 0.125},  // neither flag: unchanged
        {IMAGE_INFO_MAGNIFICATION, 100.0, 64.0},
        {IMAGE_INFO_MAGNIFICATION, 0.001, 0.125},
        {IMAGE_INFO_FREE_MAGNIFICATION, 0.0, 0.125},
        {IMAGE_INFO_FREE_MAGNIFICATION, std::numeric_limits<double>::quiet_NaN(), 0.125},
    };
    for (const auto& c : cases) {
        ViewGeometry g = geometryOf(c.flags);
        g.setMagnification(c.requested, COORD_NORMALIZED);
        EXPECT_DOUBLE_EQ(g.magnification(), c.expected) << c.flags << " " << c.requested;
    }
}

TEST(ViewGeometryTest, MagnificationKeepsTheViewInTheGivenKind)
{
    ViewGeometry g = geometryOf(ONDRIL_IMAGE_INFO_FLAGS);
    // Holding pixel coordinates fixed keeps the whole 1000 x 500 image in view at 0.5.
    g.setMagnification(0.5, COORD_PIXEL);
    ViewRect r;
    g.getViewRect(r, COORD_PIXEL, false);
    expectRect(r, 0, 0, 1000, 500);

    g.setMagnification(1.0, COORD_DISPLAY);  // the display numbers stay, the part shown shrinks
    g.getViewRect(r, COORD_DISPLAY, false);
    expectRect(r, 0, 0, 500, 250);
    g.getViewRect(r, COORD_PIXEL, false);
    expectRect(r, 0, 0, 500, 250);

    g.setMagnification(2.0, COORD_VIEW);  // same centre, same size in view pixels
    g.getViewRect(r, COORD_VIEW, false);
    expectRect(r, 0, 0, 500, 250);
    g.getViewRect(r, COORD_PIXEL, false);
    // Doubling the magnification halves the pixel extent to 250 x 125 around the centre (250,
    // 125), which gives the corner (125, 62.5).
    expectRect(r, 125, 62.5, 250, 125);
}

TEST(ViewGeometryTest, ConversionsGoThroughNormalisedCoordinates)
{
    ViewGeometry g = geometryOf(ONDRIL_IMAGE_INFO_FLAGS);
    g.setMagnification(0.5, COORD_NORMALIZED);
    ViewPoint p;
    // At magnification 0.5 the display covers 500 x 250, so (250, 125) is the image centre: 0.5 in
    // normalised coordinates and (500, 250) in pixels.
    g.convertPoint(p, ViewPoint{250, 125}, COORD_DISPLAY, COORD_NORMALIZED);
    EXPECT_DOUBLE_EQ(p.x, 0.5);
    EXPECT_DOUBLE_EQ(p.y, 0.5);
    g.convertPoint(p, ViewPoint{250, 125}, COORD_DISPLAY, COORD_PIXEL);
    EXPECT_DOUBLE_EQ(p.x, 500);
    EXPECT_DOUBLE_EQ(p.y, 250);
    g.convertPoint(p, ViewPoint{250, 125}, COORD_DISPLAY, COORD_WORLD);
    EXPECT_DOUBLE_EQ(p.x, 500);
    // For kind 7, toNormalized gives (0, 0), while convertPoint from pixels into it returns the
    // point unchanged.
    g.toNormalized(p, ViewPoint{3, 4}, 7);
    EXPECT_DOUBLE_EQ(p.x, 0);
    EXPECT_DOUBLE_EQ(p.y, 0);
    g.convertPoint(p, ViewPoint{3, 4}, COORD_PIXEL, 7);
    EXPECT_DOUBLE_EQ(p.x, 3);
    EXPECT_DOUBLE_EQ(p.y, 4);
}

TEST(ViewGeometryTest, MovingNeedsTheViewRectFlag)
{
    ViewGeometry fixed = geometryOf(IMAGE_INFO_MAGNIFICATION);
    // Without the view-rect flag, setViewRect and pan are ignored, and the whole image stays in
    // view.
    fixed.setViewRect(ViewRect{10, 10, 100, 100}, COORD_PIXEL);
    fixed.pan(5, 5, COORD_PIXEL);
    ViewRect r;
    fixed.getViewRect(r, COORD_NORMALIZED, false);
    expectRect(r, 0, 0, 1, 1);

    ViewGeometry g = geometryOf(ONDRIL_IMAGE_INFO_FLAGS);
    g.setViewRect(ViewRect{100, 50, 200, 100}, COORD_PIXEL);
    g.pan(10, -10, COORD_PIXEL);
    g.getViewRect(r, COORD_PIXEL, false);
    expectRect(r, 110, 40, 200, 100);
    // centerOn keeps the 200 x 100 size, so centring on (500, 250) puts the corner at (400, 200).
    g.centerOn(500, 250, COORD_PIXEL);
    g.getViewRect(r, COORD_PIXEL, false);
    expectRect(r, 400, 200, 200, 100);
    // setViewSize keeps the corner and resizes the view to half the image, 500 x 250 pixels.
    g.setViewSize(0.5, 0.5, COORD_NORMALIZED);
    g.getViewRect(r, COORD_PIXEL, false);
    expectRect(r, 400, 200, 500, 250);
}

TEST(ViewGeometryTest, ZoomToRectFillsTheViewAlongItsLimitingAxis)
{
    ViewGeometry g = geometryOf(ONDRIL_IMAGE_INFO_FLAGS | IMAGE_INFO_FREE_MAGNIFICATION);
    g.setMagnification(1.0, COORD_NORMALIZED);  // view: 1000 x 500 display pixels
    g.zoomTo(ViewPoint{600, 300}, ViewPoint{400, 200}, COORD_PIXEL);  // 200 x 100, corners swapped
    // The 200 x 100 pixel rectangle must fill the 1000 x 500 display view: 1000 / 200 = 5 and 500
    // / 100 = 5.
    EXPECT_DOUBLE_EQ(g.magnification(), 5.0);
    ViewRect r;
    g.getViewRect(r, COORD_PIXEL, false);
    // Swapped corners still give the rectangle starting at (400, 200).
    expectRect(r, 400, 200, 200, 100);
}

} // namespace
} // namespace Quorvel
