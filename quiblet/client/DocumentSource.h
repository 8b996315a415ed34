#pragma once
// The source of a Quiblet document that arrives as a chunked document container: the schema read
// into an in-memory container, the document image built over it (one item for a single image, a
// mosaic for several), an OG3 reader and region decoder over them, and the source operations
// forwarded to the document image's document face.
#include "format/og3/TileStageFactory.h"
#include "image/LevelGeometry.h"
#include "quiblet/client/QuibletSource.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

class DocumentImageBase;
class DocumentReader;
class ImageStage;
class OG3Decoder;
class OG3ImageInfo;

class DocumentSource : public QuibletSource {
public:
    DocumentSource();
    ~DocumentSource() override;

    // Once, right after construction; the stream holds the schema document and must outlive the
    // source. The statuses of the reader, descriptions, decoders and document image; a
    // QVUtilException's code, or 32004 for any other failure while building (the caller then
    // uses another way to the pixels).
    int build(QVStream& in, int blockCapacity, int hashBuckets);

    // The share of the segments of known length whose data must be held for a region to count
    // as complete: 0 < value <= 1 (other values are refused and change nothing).
    float completeness() const { return completeness_; }
    bool setCompleteness(float value);

    int save(QVStream& out) override;
    int load(QVStream& in) override;
    int writeLevelRequest(QVStream& out, const ImageRect& rect, int level, bool& needed) override;
    int writeRegionRequest(QVStream& out, const ImageRect& rect, int level, bool& needed) override;
    int applyResponse(QVStream& request, QVStream& response) override;
    bool isComplete(const ImageRect& rect, int level) override;
    // Whether every code block the region needs has its lengths known (and every tile of
    // another kind is whole): short of that, a level request for it asks for something.
    bool knowsRegion(const ImageRect& rect, int level);

    // Null until built.
    DocumentImageBase* documentSide() const { return side_; }

private:
    // The document side's measure of the clipped region; false when it fails.
    bool measure(const ImageRect& rect, int level, bool& complete, uint32_t& lengthCount, uint32_t& dataCount,
                 uint32_t& lengthBytes);
    int buildParts(QVStream& in, int blockCapacity, int hashBuckets);
    // The rectangle clipped to the image at the level; 2009 before the source is built or for a
    // level no request can carry.
    int clipped(const ImageRect& rect, int level, RegionRect& out, int8_t& outLevel) const;

    std::unique_ptr<DocumentReader> reader_;
    std::unique_ptr<OG3ImageInfo> info_;
    std::unique_ptr<OG3Decoder> decoder_;
    std::unique_ptr<ImageStage> image_;
    DocumentImageBase* side_ = nullptr;
    std::vector<std::unique_ptr<TileStageFactory>> ownedFactories_;
    TileStageFactoryList factories_;
    float completeness_ = 1.0f;
};

} // namespace Quorvel
