#pragma once
// The view geometry of an exported region that also knows the source's georeference: it turns
// the request's rectangle and magnification into pixel sizes and the world position of the
// region's corner.
#include "decoder_shell/com/QVInterfaces.h"
#include "image/ViewGeometry.h"

namespace Quorvel {

class WorldFileGeometry : public ViewGeometry {
public:
    WorldFileGeometry() = default;
    ~WorldFileGeometry() override = default;

    // World origin from the georeference; world resolution (x, -|y|): rows run downwards.
    void setGeoReference(const GeoReference& geoReference);
    // The view in world coordinates; with `rounded`, the corners of the view rounded to whole
    // display pixels.
    void worldBounds(ViewRect& out, bool rounded) const;
    // World units per display pixel, both non-negative.
    void pixelSize(double& x, double& y) const;

private:
    GeoReference geoReference_{};
};

} // namespace Quorvel
