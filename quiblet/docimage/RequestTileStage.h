#pragma once
// A mosaic tile that is not an OG3 image of the document but is fetched through it all the same:
// besides its pixels it writes its own requests for a region and takes in their answers, which
// travel inside the document's requests and answers as chunks of their own.
#include "image/ImageStage.h"
#include "support/QVStream.h"

namespace Quorvel {

class RequestTileStage : public ImageStage {
public:
    using ImageStage::ImageStage;

    // What a level needs before its region data, and the region's data; rectangles in the
    // tile's pixels at the level. needed tells whether out holds a request.
    virtual int writeLevelRequest(const RegionRect& rect, int8_t level, QVStream& out, bool& needed) = 0;
    virtual int writeRegionRequest(const RegionRect& rect, int8_t level, QVStream& out, bool& needed) = 0;
    virtual int applyResponse(QVStream& request, QVStream& response) = 0;
};

} // namespace Quorvel
