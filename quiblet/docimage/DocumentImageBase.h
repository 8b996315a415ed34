#pragma once
// The document face of a document image: through it the Quiblet decoder writes request
// documents for a region, imports the server's answers, keeps the allocation settings of data
// requests, saves what the image holds as a container and merges blocks from one.
#include "image/LevelGeometry.h"
#include "support/QVStream.h"

#include <cstdint>

namespace Quorvel {

// Statuses of the document face beyond the container's.
enum : int {
    DOCUMENT_STS_SERVER_STATUS = 2018,   // the server answered with a status chunk
    DOCUMENT_STS_DIFFERENT_IMAGE = 2019, // a container to merge holds another image
};

class DocumentImageBase {
public:
    virtual ~DocumentImageBase() = default;

    // Regions are inclusive, at the given level (negative: magnified); 2009 outside the image.
    virtual int pinRegion(const RegionRect& region, int8_t level) = 0;
    virtual int unpinRegion(const RegionRect& region, int8_t level) = 0;
    // complete: every band of every code block of the region is known; the counts and byte sums
    // of the region's segments with a known length and of those that also hold their data.
    virtual int measureRegion(const RegionRect& region, int8_t level, bool& complete, uint32_t& lengthCount,
                              uint32_t& dataCount, uint32_t& lengthBytes, uint32_t& dataBytes) = 0;
    // A request document asking for the lengths (header) or the bytes (data) the region lacks;
    // requested tells whether it asks for anything.
    virtual int writeHeaderRequest(const RegionRect& region, int8_t level, QVStream& stream, bool& requested) = 0;
    virtual int writeDataRequest(const RegionRect& region, int8_t level, QVStream& stream, bool& requested) = 0;
    // 2018 when the server answered with a status, 2009 for an answer that does not pair with the
    // request, 2010 for a request chunk the image does not answer.
    virtual int importAnswer(QVStream& request, QVStream& answer) = 0;
    virtual int saveAsContainer(QVStream& stream) = 0;
    // 2019 when the container's image differs from this one.
    virtual int mergeFromContainer(QVStream& stream) = 0;

    virtual bool setComponent0Weight(float value) = 0;
    virtual float component0Weight() const = 0;
    virtual float defaultComponent0Weight() const = 0;
    virtual bool setComponent3Weight(float value) = 0;
    virtual float component3Weight() const = 0;
    virtual float defaultComponent3Weight() const = 0;
    virtual bool setLevelDecay(float value) = 0;
    virtual float levelDecay() const = 0;
    virtual float defaultLevelDecay() const = 0;
    virtual bool setEnergyBlend(float value) = 0;
    virtual float energyBlend() const = 0;
    virtual float defaultEnergyBlend() const = 0;
    virtual bool setTargetSize(uint64_t value) = 0;
    virtual uint64_t targetSize() const = 0;
    virtual bool setSlopeThreshold(float value) = 0;
    virtual float slopeThreshold() const = 0;
    virtual bool setRequestBudget(int32_t value) = 0;
    virtual int32_t requestBudget() const = 0;
};

} // namespace Quorvel
