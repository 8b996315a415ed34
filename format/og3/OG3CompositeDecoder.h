#pragma once
// The decoder of a mosaic: one decoder per OG3 tile, made through the final form's tile
// decoder operation. The file form opens a tile's decoder only when a request reaches the tile
// and lets it go again, so that an open mosaic holds no block tables or streams of its tiles.
#include "format/og3/OG3Decoder.h"
#include "format/og3/OG3BlockCache.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

class OG3CompositeImageInfo;

class OG3CompositeDecoder : public OG3Decoder {
public:
    explicit OG3CompositeDecoder(OG3CompositeImageInfo* description);
    ~OG3CompositeDecoder() override;
    OG3CompositeDecoder(const OG3CompositeDecoder&) = delete;
    OG3CompositeDecoder& operator=(const OG3CompositeDecoder&) = delete;

    // One slot per image of the container. Unless tile decoders are made on demand, each OG3
    // tile's decoder is made and opened now (its status on failure, later slots left empty);
    // on demand, each OG3 tile is only checked to have its coded blocks (2010 otherwise).
    int open() override;
    OG3ImageInfo* imageInfo() const override;
    ImageContainer* container() const override;
    // A new, unopened decoder for the tile, or null when the tile has no OG3 description.
    virtual OG3Decoder* makeTileDecoder(int32_t imageIndex) = 0;

    // The tile's open decoder, or null (other kinds, or not opened yet).
    OG3Decoder* tileDecoder(int32_t imageIndex) const;
    // The tile's decoder, opened now when it is not yet: 0 and null for tiles without one, or
    // the decoder's open status.
    int acquireTileDecoder(int32_t imageIndex, OG3Decoder*& decoder);
    // Lets a decoder made on demand go; decoders opened with the mosaic stay.
    void releaseTileDecoder(int32_t imageIndex);
    OG3CompositeImageInfo* compositeInfo() const { return description_; }
    size_t openTileDecoders() const;

protected:
    // Set by final forms that make tile decoders when a request first needs them.
    bool onDemand_ = false;

private:
    struct TileEntry {
        int32_t imageIndex = 0;
        std::unique_ptr<OG3Decoder> decoder;
    };

    OG3CompositeImageInfo* description_;
    std::vector<TileEntry> tiles_;
};

// The decoder of a mosaic read from a file or stream: each tile's decoder is an OG3FileDecoder
// handed the memory model, made on demand.
class OG3FileCompositeDecoder final : public OG3CompositeDecoder {
public:
    OG3FileCompositeDecoder(OG3CompositeImageInfo* description, MemoryModel model);

    OG3Decoder* makeTileDecoder(int32_t imageIndex) override;
    MemoryModel memoryModel() const { return model_; }

private:
    MemoryModel model_;
};

} // namespace Quorvel
