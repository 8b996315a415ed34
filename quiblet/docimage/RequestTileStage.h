#pragma once
// What a mosaic tile that is not an OG3 image of the document offers besides its pixel stage:
// it is fetched through the document all the same, writing its own requests for a region and
// taking in their answers, which travel inside the document's requests and answers as chunks of
// their own.
#include "image/LevelGeometry.h"
#include "support/QVStream.h"

#include <cstdint>

namespace Quorvel {

class RequestTileStage {
public:
    virtual ~RequestTileStage() = default;

    // What a level needs before its region data, and the region's data; rectangles in the
    // tile's pixels at the level. needed tells whether out holds a request.
    virtual int writeLevelRequest(const RegionRect& rect, int8_t level, QVStream& out, bool& needed) = 0;
    virtual int writeRegionRequest(const RegionRect& rect, int8_t level, QVStream& out, bool& needed) = 0;
    virtual int applyResponse(QVStream& request, QVStream& response) = 0;
    // Whether the tile holds all it can of the rectangle at the level: nothing more to ask for.
    virtual bool isComplete(const RegionRect& rect, int8_t level) = 0;
};

} // namespace Quorvel
