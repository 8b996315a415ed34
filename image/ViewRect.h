#pragma once

namespace Quorvel {

struct ViewPoint {
    double x = 0.0;
    double y = 0.0;
};

struct ViewRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    ViewPoint origin() const { return {x, y}; }
    ViewPoint farCorner() const { return {x + width, y + height}; }
    // Origin a, size (|b.x - a.x|, |b.y - a.y|).
    static ViewRect fromCorners(const ViewPoint& a, const ViewPoint& b);
};

// A view rectangle and its magnification: the first 40 bytes of an image request.
struct ViewState {
    ViewRect rect;
    double magnification = 1.0;
};

static_assert(sizeof(ViewState) == 40);

} // namespace Quorvel
