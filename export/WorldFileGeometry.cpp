/*
 * Keeps the source's georeference next to the view geometry, and derives world bounds and pixel
 * sizes by converting between display and world coordinates.
 */
#include "export/WorldFileGeometry.h"

#include <cmath>

namespace Quorvel {

void WorldFileGeometry::setGeoReference(const GeoReference& geoReference)
{
    geoReference_ = geoReference;
    worldOriginX_ = geoReference.xOrigin;
    worldOriginY_ = geoReference.yOrigin;
    worldResolutionX_ = geoReference.xResolution;
    // The y step is stored negative whatever its sign: a yResolution of 0.5 or -0.5 both give
    // -0.5.
    worldResolutionY_ = -std::fabs(geoReference.yResolution);
}

void WorldFileGeometry::worldBounds(ViewRect& out, bool rounded) const
{
    if (!rounded) {
        getViewRect(out, COORD_WORLD, false);
        return;
    }
    ViewRect display;
    getViewRect(display, COORD_DISPLAY, true);
    ViewPoint first;
    ViewPoint second;
    convertPoint(first, display.origin(), COORD_DISPLAY, COORD_WORLD);
    convertPoint(second, display.farCorner(), COORD_DISPLAY, COORD_WORLD);
    out.x = first.x;
    out.y = first.y;
    // fabs keeps the size positive whichever way the world axes run against display rows.
    out.width = std::fabs(second.x - first.x);
    out.height = std::fabs(second.y - first.y);
}

void WorldFileGeometry::pixelSize(double& x, double& y) const
{
    ViewRect world;
    ViewRect display;
    getViewRect(world, COORD_WORLD, false);
    getViewRect(display, COORD_DISPLAY, false);
    // A world width of 1000 over a display width of 500 gives 2 world units per pixel.
    x = world.width / display.width;
    y = world.height / display.height;
}

} // namespace Quorvel
