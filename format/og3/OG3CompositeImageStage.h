#pragma once
// The pixel stage of a mosaic: serves a request on the mosaic's pixel grid by asking each tile
// that the request covers for its part and pasting the tiles' pixels into one strip buffer.
// A tile is started when the strips reach its first row and ended once they pass its last, so
// a request holds open only the tiles that cross the current strip.
#include "format/container/ImageContainer.h"
#include "format/og3/OG3TileImageStage.h"
#include "format/og3/RequestStrips.h"
#include "format/og3/StripRowBuffer.h"
#include "format/og3/TileStageFactory.h"
#include "image/ImageStage.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace Quorvel {

class OG3CompositeDecoder;
class OG3CompositeImageInfo;
class OG3FileCompositeDecoder;
class OG3TileRecord;

// One tile of a mosaic: its request, its source stage behind a tile image stage, and the rows
// that re-cut the tile's strips to the mosaic's.
class OG3CompositeTile {
public:
    enum State { IDLE = 0, NO_PIXELS = 1, ACTIVE = 2 };

    // The source may be null and attached later.
    OG3CompositeTile(OG3TileRecord* record, const ImageListEntry& entry, std::unique_ptr<ImageStage> source);
    virtual ~OG3CompositeTile();
    OG3CompositeTile(const OG3CompositeTile&) = delete;
    OG3CompositeTile& operator=(const OG3CompositeTile&) = delete;

    // Makes and initialises the tile image stage over the source.
    int32_t openStage();
    // Keeps the request (the tile's own pixels at the level); nothing is read until start.
    int32_t setRequest(const RegionRect& tileRegion, int8_t level, int32_t stripHeight, const LevelSize& origin);
    // Begins the source for the request, its region clipped to the source's pixels at the level:
    // 2010 for strip height 0, or the stages' statuses.
    int32_t start();
    bool hasMoreStrips();
    // The tile's rows of the mosaic strip q (in the tile's pixels): their rectangle and packed
    // rows, or no data when q misses the tile. 2009 for a source whose strips do not fit.
    int32_t readStrip(const RegionRect& q, RegionRect& rect, const uint8_t*& data);
    int32_t end();

    void attachSource(std::unique_ptr<ImageStage> source);
    // Deletes the tile image stage and the source (between requests only).
    void detachSource();
    bool hasSource() const { return source_ != nullptr; }
    bool started() const { return started_; }
    // The pixel that this tile never pastes: its source's transparent value, else its no-data
    // value, else zeros.
    const std::vector<uint8_t>& skipPixel() const { return skip_; }

    int32_t imageIndex() const { return index_; }
    ImageStage* source() const { return source_.get(); }
    OG3TileRecord* record() const { return record_; }
    const ImageListEntry& entry() const { return entry_; }
    OG3TileImageStage* stage() const { return stage_.get(); }
    const RegionRect& request() const { return region_; }
    const LevelSize& origin() const { return origin_; }
    State state() const { return state_; }

private:
    int32_t index_;
    std::unique_ptr<ImageStage> source_;
    OG3TileRecord* record_;
    ImageListEntry entry_;
    std::unique_ptr<OG3TileImageStage> stage_;
    RegionRect region_;
    std::unique_ptr<StripRowBuffer> rows_;
    LevelSize origin_;
    State state_ = IDLE;
    int8_t level_ = 0;
    int32_t stripHeight_ = 0;
    bool started_ = false;
    std::vector<uint8_t> skip_;
};

class OG3CompositeImageStage : public ImageStage {
public:
    OG3CompositeImageStage(OG3CompositeDecoder* decoder, const TileStageFactoryList& factories,
                           ProgressHook* progressHook, InterruptHook* interruptHook);
    ~OG3CompositeImageStage() override;
    OG3CompositeImageStage(const OG3CompositeImageStage&) = delete;
    OG3CompositeImageStage& operator=(const OG3CompositeImageStage&) = delete;

    // One tile per image of the container: 2006 unless the container is exactly of the current
    // version, or the status of making a tile.
    int32_t initialize() override;
    int32_t mapRegionToLevel(const RegionRect& region, int8_t level, RegionRect& out) override;
    int32_t setRequest(const RegionRect& region, int8_t level) override;
    void getRequest(RegionRect& region, int8_t& level) override;
    int32_t begin() override;
    bool hasMoreStrips() override;
    // Every strip of the request, also those below the last tile (fill only).
    int32_t readStrip(RegionRect& rect, const uint8_t*& data, int64_t& byteCount) override;
    int32_t end() override;
    int32_t width() override;
    int32_t height() override;
    uint8_t levelCount() override;
    uint16_t bandCount() override;
    uint8_t bytesPerSample() override;
    bool hasGeoreference() override;
    double xResolution() override;
    double yResolution() override;
    double xOrigin() override;
    double yOrigin() override;
    double xEnd() override;
    double yEnd() override;
    double worldWidth() override;
    double worldHeight() override;
    bool hasTransparentValue() override;
    TypedValueArray transparentValue() override;
    bool hasNoDataValue() override;
    TypedValueArray noDataValue() override;

    // A new source stage over the OG3 tile of that index, without hooks.
    virtual ImageStage* makeTileSource(int32_t imageIndex) = 0;
    // The tile of an image-list entry.
    virtual int32_t createTile(const ImageListEntry& entry, std::unique_ptr<OG3CompositeTile>& tile) = 0;

    // The k-th tile in the container's list order; null past the last.
    OG3CompositeTile* getTileStage(size_t k) const;
    size_t tileCount() const { return tiles_.size(); }
    TileStageFactory* findTileFactory(int32_t kind) const;
    OG3CompositeDecoder* decoder() const { return decoder_; }
    OG3CompositeImageInfo* description() const { return description_; }
    // Tiles whose source is open now, for the current request or kept from earlier ones.
    size_t openTileCount() const;

protected:
    // Gives a tile its source when a request first reaches it (tiles made with one have it).
    virtual int32_t attachTileSource(OG3CompositeTile& tile);
    // Called when a request is done with a tile.
    virtual void retireTile(OG3CompositeTile&) {}

private:
    int32_t startTile(OG3CompositeTile& tile);
    int32_t endTile(OG3CompositeTile& tile);

    OG3CompositeDecoder* decoder_;
    OG3CompositeImageInfo* description_;
    std::vector<std::unique_ptr<OG3CompositeTile>> tiles_;
    uint16_t bands_ = 0;
    uint8_t bytesPerSample_ = 0;
    std::unique_ptr<uint8_t[]> strip_;
    int64_t stripCapacity_ = 0;
    RegionRect request_;
    int8_t level_ = 0;
    RequestStrips strips_;
    TileStageFactoryList factories_;
    std::vector<uint8_t> zeroPixel_;
    // The description's no-data pixel, else zeros.
    std::vector<uint8_t> fillPixel_;
};

// The mosaic stage of a container read from a file or stream. Tiles are opened when a request
// first reaches them; a few that requests are done with stay open for the next ones, the
// others are closed with their decoders.
class OG3FileCompositeImageStage final : public OG3CompositeImageStage {
public:
    // Tiles kept open between requests beyond those a request is using.
    static constexpr size_t kIdleTilesKept = 16;

    OG3FileCompositeImageStage(OG3FileCompositeDecoder* decoder, const TileStageFactoryList& factories,
                               ProgressHook* progressHook, InterruptHook* interruptHook);
    ~OG3FileCompositeImageStage() override;

    ImageStage* makeTileSource(int32_t imageIndex) override;
    int32_t createTile(const ImageListEntry& entry, std::unique_ptr<OG3CompositeTile>& tile) override;

protected:
    // 2010 for a tile whose kind no factory reads, whose image no stage can be made for, or
    // whose samples are not the mosaic's; the tile's decoder and stage statuses.
    int32_t attachTileSource(OG3CompositeTile& tile) override;
    void retireTile(OG3CompositeTile& tile) override;

private:
    void closeTile(OG3CompositeTile& tile);

    OG3FileCompositeDecoder* fileDecoder_;
    std::deque<OG3CompositeTile*> idle_;
};

} // namespace Quorvel
