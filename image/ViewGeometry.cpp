/*
 * Keeps one view onto an image as a normalised origin and size plus a magnification, and converts
 * points among five coordinate kinds. Every conversion passes through normalised fractions of the
 * image size, with world reached through pixels, so a new kind needs toNormalized and one to*
 * method extended. Movement setters return early unless the image record allows the view rectangle
 * to change. Magnification changes are snapped and clamped by the record's flags and limits.
 * Zooming sets the magnification first and then recentres, because setMagnification in view
 * coordinates keeps the old centre.
 */
#include "image/ViewGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quorvel {

namespace {

// floor(v + 0.5) through a 32-bit integer, saturating instead of overflowing.
double roundThroughInt32(double v)
{
    // Example: 2.5 gives 3 and -2.5 gives -2; NaN gives 0, and values beyond int32 saturate.
    const double r = std::floor(v + 0.5);
    if (std::isnan(r))
        return 0.0;
    return double(int32_t(std::clamp(r, double(std::numeric_limits<int32_t>::min()),
                                     double(std::numeric_limits<int32_t>::max()))));
}

} // namespace

ViewRect ViewRect::fromCorners(const ViewPoint& a, const ViewPoint& b)
{
    return ViewRect{a.x, a.y, std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

ViewGeometry::ViewGeometry() = default;

void ViewGeometry::setImageInfo(const ImageInfo& info)
{
    info_ = info;
    viewOrigin_ = {0.0, 0.0};
    viewSize_ = {1.0, 1.0};
    magnification_ = info.minMagnification;
}

void ViewGeometry::toNormalized(ViewPoint& out, const ViewPoint& in, int32_t fromKind) const
{
    const double w = info_.width;
    const double h = info_.height;
    const double m = magnification_;
    switch (fromKind) {
    case COORD_PIXEL:
        out = {in.x / w, in.y / h};
        break;
    case COORD_NORMALIZED:
        out = in;
        break;
    case COORD_DISPLAY:
        out = {in.x / (w * m), in.y / (h * m)};
        break;
    case COORD_VIEW:
        out = {in.x / (w * m) + viewOrigin_.x, in.y / (h * m) + viewOrigin_.y};
        break;
    // World inverts toWorld: world minus origin, over resolution, gives pixels, which are then
    // divided by the image size.
    case COORD_WORLD:
        out = {(in.x - worldOriginX_) / (w * worldResolutionX_), (in.y - worldOriginY_) / (h * worldResolutionY_)};
        break;
    default:
        out = {0.0, 0.0};
        break;
    }
}

void ViewGeometry::toPixel(ViewPoint& out, const ViewPoint& in, int32_t fromKind) const
{
    if (fromKind == COORD_PIXEL) {
        out = in;
        return;
    }
    ViewPoint n;
    toNormalized(n, in, fromKind);
    out = {n.x * info_.width, n.y * info_.height};
}

void ViewGeometry::toDisplay(ViewPoint& out, const ViewPoint& in, int32_t fromKind) const
{
    if (fromKind == COORD_DISPLAY) {
        out = in;
        return;
    }
    ViewPoint n;
    toNormalized(n, in, fromKind);
    out = {n.x * info_.width * magnification_, n.y * info_.height * magnification_};
}

void ViewGeometry::toView(ViewPoint& out, const ViewPoint& in, int32_t fromKind) const
{
    if (fromKind == COORD_VIEW) {
        out = in;
        return;
    }
    ViewPoint n;
    toNormalized(n, in, fromKind);
    out = {(n.x - viewOrigin_.x) * info_.width * magnification_, (n.y - viewOrigin_.y) * info_.height * magnification_};
}

void ViewGeometry::toWorld(ViewPoint& out, const ViewPoint& in, int32_t fromKind) const
{
    if (fromKind == COORD_WORLD) {
        out = in;
        return;
    }
    ViewPoint p;
    toPixel(p, in, fromKind);
    out = {p.x * worldResolutionX_ + worldOriginX_, p.y * worldResolutionY_ + worldOriginY_};
}

// An unknown target kind returns the point unchanged, while an unknown source kind with a known
// target starts from (0, 0).
void ViewGeometry::convertPoint(ViewPoint& out, const ViewPoint& in, int32_t fromKind, int32_t toKind) const
{
    switch (toKind) {
    case COORD_PIXEL:
        toPixel(out, in, fromKind);
        break;
    case COORD_NORMALIZED:
        toNormalized(out, in, fromKind);
        break;
    case COORD_DISPLAY:
        toDisplay(out, in, fromKind);
        break;
    case COORD_VIEW:
        toView(out, in, fromKind);
        break;
    case COORD_WORLD:
        toWorld(out, in, fromKind);
        break;
    default:
        out = in;
        break;
    }
}

void ViewGeometry::setMagnification(double magnification, CoordinateKind kind)
{
    // Ignored unless one of the two magnification flags is set, and ignored for NaN.
    if (!(info_.flags & (IMAGE_INFO_MAGNIFICATION | IMAGE_INFO_FREE_MAGNIFICATION)) || std::isnan(magnification))
        return;
    double m = magnification;
    if (!(info_.flags & IMAGE_INFO_FREE_MAGNIFICATION))
        m = 1.0 / std::exp2(std::ceil(-std::log2(m)));  // the largest power of two not above m
    m = std::min(m, info_.maxMagnification);
    // The minimum is applied last, so it wins if it exceeds the maximum.
    m = std::max(m, info_.minMagnification);

    if (kind == COORD_VIEW) {
        // Keep the centre and the view's size in view pixels.
        const ViewPoint c = viewCenter(COORD_NORMALIZED);
        // Example: width 1000, magnification 1 and normalised view width 0.5 make 500 view pixels;
        // at magnification 2 the width becomes 500 / 2000 = 0.25 around the old centre.
        const double w = viewSize_.x * info_.width * magnification_;
        const double h = viewSize_.y * info_.height * magnification_;
        viewOrigin_ = {c.x - w / (2.0 * info_.width * m), c.y - h / (2.0 * info_.height * m)};
        viewSize_ = {w / (info_.width * m), h / (info_.height * m)};
        magnification_ = m;
        return;
    }
    // Other kinds keep the rectangle's numbers in that kind: pixel, normalised or world rectangles
    // keep the same image area, while a display rectangle covers less of the image at a higher
    // magnification. The magnification is stored even when setViewRect then returns for an
    // immovable view.
    ViewRect r;
    getViewRect(r, kind, false);
    magnification_ = m;
    setViewRect(r, kind);
}

void ViewGeometry::zoomToRect(const ViewPoint& corner1, const ViewPoint& corner2, CoordinateKind kind)
{
    ViewPoint a, b;
    toNormalized(a, corner1, kind);
    toNormalized(b, corner2, kind);
    // Corners may come in either order; only the extent counts.
    const double dx = std::fabs(b.x - a.x);
    const double dy = std::fabs(b.y - a.y);
    const ViewPoint centre{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
    // The smaller of the two fitting magnifications is taken so both extents fit: a 0.5 by 0.5
    // view at magnification 1 and a 0.25 by 0.1 rectangle give 1 x 0.5 / 0.25 = 2 from x. Snapping
    // and clamping may change the result.
    const double m = dy / viewSize_.y < dx / viewSize_.x ? magnification_ * viewSize_.x / dx
                                                         : magnification_ * viewSize_.y / dy;
    setMagnification(m, COORD_VIEW);
    centerOn(centre.x, centre.y, COORD_NORMALIZED);
}

void ViewGeometry::zoomTo(ViewPoint corner1, ViewPoint corner2, CoordinateKind kind)
{
    zoomToRect(corner1, corner2, kind);
}

void ViewGeometry::pan(double dx, double dy, CoordinateKind kind)
{
    if (!canMove())
        return;
    ViewPoint origin;
    // The origin is moved in the caller's kind and converted back, so in view coordinates a shift
    // of 10 moves the normalised origin by 10 / (width x magnification).
    convertPoint(origin, viewOrigin_, COORD_NORMALIZED, kind);
    origin.x += dx;
    origin.y += dy;
    toNormalized(viewOrigin_, origin, kind);
}

void ViewGeometry::centerOn(double x, double y, CoordinateKind kind)
{
    if (!canMove())
        return;
    const ViewPoint c = viewCenter(kind);
    pan(x - c.x, y - c.y, kind);
}

void ViewGeometry::setViewSize(double width, double height, CoordinateKind kind)
{
    if (!canMove())
        return;
    if (kind == COORD_NORMALIZED) {
        viewSize_ = {width, height};
        return;
    }
    ViewPoint a, b;
    toNormalized(a, ViewPoint{0.0, 0.0}, kind);
    toNormalized(b, ViewPoint{width, height}, kind);
    // Taking the difference of two converted points cancels the kind's offsets, such as the view
    // or world origin; the difference keeps its sign.
    viewSize_ = {b.x - a.x, b.y - a.y};
}

void ViewGeometry::setViewRect(const ViewRect& rect, CoordinateKind kind)
{
    if (!canMove())
        return;
    ViewPoint a, b;
    toNormalized(a, rect.origin(), kind);
    toNormalized(b, rect.farCorner(), kind);
    viewOrigin_ = a;
    // Absolute values make the size positive whatever the rectangle's sign, while the origin is
    // taken from the rectangle as given.
    viewSize_ = {std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

void ViewGeometry::getViewRect(ViewRect& out, CoordinateKind kind, bool round) const
{
    ViewPoint a, b;
    convertPoint(a, viewOrigin_, COORD_NORMALIZED, kind);
    convertPoint(b, ViewPoint{viewOrigin_.x + viewSize_.x, viewOrigin_.y + viewSize_.y}, COORD_NORMALIZED, kind);
    out = ViewRect::fromCorners(a, b);
    if (round && (kind == COORD_PIXEL || kind == COORD_DISPLAY || kind == COORD_VIEW)) {
        // Whole sizes, with the far corner kept at its rounded place.
        const double w = roundThroughInt32(out.width);
        const double h = roundThroughInt32(out.height);
        // Example: x 10.3 and width 99.6 give width 100 and x = round(9.9) = 10, far corner 110.
        const double x = roundThroughInt32(out.x + out.width - w);
        const double y = roundThroughInt32(out.y + out.height - h);
        out = ViewRect{x, y, w, h};
    }
}

void ViewGeometry::getViewState(ViewState& out, CoordinateKind kind, bool round) const
{
    getViewRect(out.rect, kind, round);
    // The magnification is reported as stored, whatever kind the rectangle is in.
    out.magnification = magnification_;
}

void ViewGeometry::getViewCenter(double& x, double& y, CoordinateKind kind) const
{
    const ViewPoint c = viewCenter(kind);
    x = c.x;
    y = c.y;
}

ViewPoint ViewGeometry::viewCenter(CoordinateKind kind) const
{
    ViewPoint out;
    convertPoint(out, ViewPoint{viewOrigin_.x + viewSize_.x / 2.0, viewOrigin_.y + viewSize_.y / 2.0},
                 COORD_NORMALIZED, kind);
    return out;
}

} // namespace Quorvel
