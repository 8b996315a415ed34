#pragma once
// The description of a mosaic: a container of several images placed side by side in world
// coordinates by their georeference records, read as one image. It works out the mosaic's
// extent, size and georeference and keeps one tile record per image with the image's place in
// the mosaic's pixel grid.
#include "format/container/GeoRecord.h"
#include "format/container/ImageContainer.h"
#include "format/og3/OG3ImageInfo.h"
#include "image/LevelGeometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

class OG3CompositeImageInfo;

class OG3TileRecord {
public:
    // The description is that of an OG3 tile (opened), none for other kinds.
    OG3TileRecord(int32_t imageIndex, std::unique_ptr<OG3ImageInfo> description, OG3CompositeImageInfo* mosaic,
                  const RegionRect& mosaicExtent, const GeoRecord* mosaicGeo);
    virtual ~OG3TileRecord();
    OG3TileRecord(const OG3TileRecord&) = delete;
    OG3TileRecord& operator=(const OG3TileRecord&) = delete;

    // Reads the tile's georeference (or takes the one given, read already) and works out its
    // rectangle in the mosaic: 0, 2010 for a tile without one, 2005 for numbers that put it
    // beyond any pixel grid, or the status of the record's reading.
    int place(const GeoRecord* known = nullptr, bool knownPresent = false);
    // The part of region (pixels of the mosaic at the level) that the tile covers, in the
    // tile's own pixels at the level (no pixels when it misses the tile), and the tile's
    // origin in the mosaic at that level.
    int mapRegionToTile(const RegionRect& region, int8_t level, RegionRect& out, int8_t& outLevel,
                        LevelSize& origin) const;

    int32_t imageIndex() const { return imageIndex_; }
    OG3ImageInfo* description() const { return description_.get(); }
    const GeoRecord& geoRecord() const { return geo_; }
    // In the mosaic's full-resolution grid.
    const RegionRect& rect() const { return rect_; }

private:
    OG3CompositeImageInfo* mosaic_;
    std::unique_ptr<OG3ImageInfo> description_;
    int32_t imageIndex_;
    GeoRecord geo_;
    RegionRect rect_;
    RegionRect mosaicExtent_;
    const GeoRecord* mosaicGeo_;
};

class OG3CompositeImageInfo : public OG3RecordImageInfo {
public:
    // The mosaic's levels, bands and samples are those of the image of imageIndex.
    OG3CompositeImageInfo(ImageContainer* container, int32_t imageIndex);
    ~OG3CompositeImageInfo() override;

    // Once only (2010 the second time). 2010 also when the mosaic's image has no description,
    // for tiles of another pixel size or band count than the mosaic's and for tiles without a
    // georeference; 2009 when the images are not numbered 0 ... count - 1; 2005 for
    // georeferences that no pixel grid can hold; the statuses of the tiles' descriptions.
    int open() override;
    // No crop applies to a mosaic.
    uint8_t levelCount() const override { return record_.levelCount; }

    // A new, unopened description of the OG3 image of that index.
    virtual OG3ImageInfo* makeTileInfo(int32_t imageIndex) = 0;

    size_t tileCount() const { return tiles_.size(); }
    // Null for an index the mosaic does not hold.
    OG3TileRecord* getTileRecord(int32_t imageIndex) const;
    // Null for tiles of other kinds than OG3.
    OG3ImageInfo* tileImageInfo(int32_t imageIndex) const;
    // 2009 for an index the mosaic does not hold.
    int mapRegionToTile(int32_t imageIndex, const RegionRect& region, int8_t level, RegionRect& out,
                        int8_t& outLevel) const;

private:
    struct TileGeo {
        ImageListEntry entry;
        bool present = false;
        GeoRecord geo;
    };

    int uniteGeoreferences();

    std::vector<std::unique_ptr<OG3TileRecord>> tiles_;
    // The tiles' georeferences by image index, while open runs.
    std::vector<std::unique_ptr<TileGeo>> tileGeos_;
};

// The description of a mosaic read from a file or stream.
class OG3FileCompositeImageInfo final : public OG3CompositeImageInfo {
public:
    OG3FileCompositeImageInfo(ImageContainer* container, int32_t imageIndex)
        : OG3CompositeImageInfo(container, imageIndex), fileContainer_(container)
    {
    }

    OG3ImageInfo* makeTileInfo(int32_t imageIndex) override;

private:
    ImageContainer* fileContainer_;
};

} // namespace Quorvel
