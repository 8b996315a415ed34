#pragma once
// Mosaic tiles of a chunked document that are older-generation images served as message lists:
// the stage parses the tile's schema into a message-list source of its own, decodes strips of
// a request through that source's region decoder, and passes request writing and answers on to
// the source, so that the document image fetches the tile like any other part of the document.
#include "format/og3/OG2TileStage.h"
#include "quiblet/docimage/RequestTileStage.h"

#include <memory>

namespace Quorvel {

class MessageListSource;

class QuibletTileStage : public OG2StripStage, public RequestTileStage {
public:
    explicit QuibletTileStage(int32_t stripHeight);
    ~QuibletTileStage() override;
    QuibletTileStage(const QuibletTileStage&) = delete;
    QuibletTileStage& operator=(const QuibletTileStage&) = delete;

    // Reads the tile's schema message list: 0, or the source's status, after which the stage
    // has no image and must not be used.
    int open(QVStream& schema);

    // 6002 for a rectangle of negative size; the source's statuses.
    int writeLevelRequest(const RegionRect& rect, int8_t level, QVStream& out, bool& needed) override;
    int writeRegionRequest(const RegionRect& rect, int8_t level, QVStream& out, bool& needed) override;
    int applyResponse(QVStream& request, QVStream& response) override;
    bool isComplete(const RegionRect& rect, int8_t level) override;

    MessageListSource& source() const { return *source_; }

private:
    int writeRequest(const RegionRect& rect, int8_t level, QVStream& out, bool& needed, bool region);

    std::unique_ptr<MessageListSource> source_;
};

// Makes the stages of tiles of kind 3 from the schemas the document reader holds.
class QuibletTileStageFactory : public TileStageFactory {
public:
    static constexpr int32_t TILE_KIND = 3;
    static constexpr int32_t kStripHeight = 32;
    // The tile cache of each tile's source.
    static constexpr unsigned kCacheCapacity = 10000;
    static constexpr unsigned kNoByteLimit = ~0u;

    int32_t tileKind() const override { return TILE_KIND; }
    // Null when the container is no document reader, holds no schema for the image, or the
    // schema does not read as an image whose strips can be laid out.
    ImageStage* create(ImageContainer* container, int32_t imageIndex) override;
};

} // namespace Quorvel
