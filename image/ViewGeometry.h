#pragma once
#include <cstdint>

#include "image/ImageRequest.h"
#include "image/ViewRect.h"

namespace Quorvel {

enum CoordinateKind : int32_t {
    COORD_PIXEL = 0,       // pixels of the full-resolution image
    COORD_NORMALIZED = 1,  // fractions of the image width and height
    COORD_DISPLAY = 2,     // pixels of the image drawn at the current magnification
    COORD_VIEW = 3,        // display pixels counted from the view's origin
    COORD_WORLD = 4,       // pixel x world resolution + world origin
};

// A view onto one image: which part a window shows and at what magnification, with point
// conversions between the coordinate kinds. The ImageInfo's flags decide whether the view may
// move and whether the magnification may change (snapped to powers of two unless free).
class ViewGeometry {
public:
    ViewGeometry();
    virtual ~ViewGeometry() = default;

    // Copies the record; the whole image in view, at the minimum magnification.
    virtual void setImageInfo(const ImageInfo& info);
    virtual void zoomTo(ViewPoint corner1, ViewPoint corner2, CoordinateKind kind);
    virtual void setViewSize(double width, double height, CoordinateKind kind);
    virtual void getViewRect(ViewRect& out, CoordinateKind kind, bool round) const;
    virtual void getViewState(ViewState& out, CoordinateKind kind, bool round) const;

    void setMagnification(double magnification, CoordinateKind kind);
    void zoomToRect(const ViewPoint& corner1, const ViewPoint& corner2, CoordinateKind kind);
    void pan(double dx, double dy, CoordinateKind kind);
    void centerOn(double x, double y, CoordinateKind kind);
    void setViewRect(const ViewRect& rect, CoordinateKind kind);

    void getViewCenter(double& x, double& y, CoordinateKind kind) const;
    ViewPoint viewCenter(CoordinateKind kind) const;
    double magnification() const { return magnification_; }
    const ImageInfo& imageInfo() const { return info_; }

    void convertPoint(ViewPoint& out, const ViewPoint& in, int32_t fromKind, int32_t toKind) const;
    void toNormalized(ViewPoint& out, const ViewPoint& in, int32_t fromKind) const;
    void toPixel(ViewPoint& out, const ViewPoint& in, int32_t fromKind) const;
    void toDisplay(ViewPoint& out, const ViewPoint& in, int32_t fromKind) const;
    void toView(ViewPoint& out, const ViewPoint& in, int32_t fromKind) const;
    void toWorld(ViewPoint& out, const ViewPoint& in, int32_t fromKind) const;

protected:
    bool canMove() const { return (info_.flags & IMAGE_INFO_VIEW_RECT) != 0; }

    ImageInfo info_;
    ViewPoint viewOrigin_;       // normalised
    ViewPoint viewSize_{1.0, 1.0};  // normalised
    double magnification_ = 1.0;
    double worldResolutionX_ = 1.0;
    double worldResolutionY_ = 1.0;
    double worldOriginX_ = 0.0;
    double worldOriginY_ = 0.0;
};

} // namespace Quorvel
