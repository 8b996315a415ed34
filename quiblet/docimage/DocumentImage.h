#pragma once
// The document image of a document holding several images, decoded as a mosaic: every OG3 image
// is a document image item, every other image the request tile stage its kind's factory makes.
// Its document face distributes each operation over the images: requests and answers carry one
// chunk per image, keyed by the image index.
#include "format/og3/OG3CompositeImageStage.h"
#include "quiblet/docimage/DocumentImageBase.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Quorvel {

class ChunkReader;
class DocumentCompositeDecoder;
class DocumentImageItem;
class RequestTileStage;

class DocumentImage : public OG3CompositeImageStage, public DocumentImageBase {
public:
    // Neither the decoder nor the factories are owned; either hook may be null.
    DocumentImage(DocumentCompositeDecoder* decoder, const TileStageFactoryList& factories, ProgressHook* progressHook,
                  InterruptHook* interruptHook);
    ~DocumentImage() override;

    // The mosaic's tiles, then the master image: the first OG3 image of the list.
    int32_t initialize() override;
    // A new document image item over the tile's decoder, not yet initialised.
    ImageStage* makeTileSource(int32_t imageIndex) override;
    // 2010 for an image no factory makes a stage for, or whose samples are not the mosaic's;
    // the stages' statuses.
    int32_t createTile(const ImageListEntry& entry, std::unique_ptr<OG3CompositeTile>& tile) override;

    int pinRegion(const RegionRect& region, int8_t level) override;
    int unpinRegion(const RegionRect& region, int8_t level) override;
    // The OG3 images' counts summed; other images do not count, but the region is complete only
    // once they are.
    int measureRegion(const RegionRect& region, int8_t level, bool& complete, uint32_t& lengthCount,
                      uint32_t& dataCount, uint32_t& lengthBytes, uint32_t& dataBytes) override;
    int writeHeaderRequest(const RegionRect& region, int8_t level, QVStream& stream, bool& requested) override;
    int writeDataRequest(const RegionRect& region, int8_t level, QVStream& stream, bool& requested) override;
    int importAnswer(QVStream& request, QVStream& answer) override;
    // The OG3 images only.
    int saveAsContainer(QVStream& stream) override;
    int mergeFromContainer(QVStream& stream) override;

    bool setComponent0Weight(float value) override;
    float component0Weight() const override;
    float defaultComponent0Weight() const override;
    bool setComponent3Weight(float value) override;
    float component3Weight() const override;
    float defaultComponent3Weight() const override;
    bool setLevelDecay(float value) override;
    float levelDecay() const override;
    float defaultLevelDecay() const override;
    bool setEnergyBlend(float value) override;
    float energyBlend() const override;
    float defaultEnergyBlend() const override;
    // Kept here and shared out over the images by area when a data request is written.
    bool setTargetSize(uint64_t value) override;
    uint64_t targetSize() const override { return targetSize_; }
    bool setSlopeThreshold(float value) override;
    float slopeThreshold() const override { return slopeThreshold_; }
    // What is left of it is handed to each image as a request is written.
    bool setRequestBudget(int32_t value) override;
    int32_t requestBudget() const override { return requestBudget_; }

    int32_t masterIndex() const { return masterIndex_; }
    int32_t serverStatus() const { return serverStatus_; }
    // Null for images of other kinds and indices the mosaic lacks.
    DocumentImageItem* item(int32_t imageIndex) const;
    RequestTileStage* requestStage(int32_t imageIndex) const;

private:
    struct Image {
        ImageListEntry entry;
        ImageStage* source = nullptr;   // the tile's source stage, owned by its tile
        DocumentImageItem* item = nullptr;
        RequestTileStage* stage = nullptr;
        // By request kind (header, data): the tile's last request of that kind waited for the budget.
        bool waiting[2] = {false, false};
    };
    // An image's part of a region: its rectangle at its level (none when it misses the image),
    // and the area that part covers at the region's level.
    struct ImagePart {
        RegionRect rect;
        int8_t level = 0;
        double area = 0;
    };
    using ImageStep = std::function<int(Image&, const ImagePart&)>;

    // Calls step for every image the region reaches, in index order; the first failure ends it.
    int forEachImagePart(const RegionRect& region, int8_t level, const ImageStep& step);
    int partOf(const Image& image, const RegionRect& region, int8_t level, ImagePart& part);
    int writeRequest(const RegionRect& region, int8_t level, QVStream& stream, bool& requested, bool data);
    int importImageAnswer(ChunkReader& request, ChunkReader& answer);
    // Every OG3 image's setter; false at the first that refuses.
    bool setOnItems(const std::function<bool(DocumentImageItem&)>& set);
    DocumentImageItem* master() const { return item(masterIndex_); }

    DocumentCompositeDecoder* documentDecoder_;
    std::vector<Image> images_;
    uint64_t targetSize_ = 0;
    bool targetSizeSet_ = false;
    float slopeThreshold_ = 0.0f;
    int32_t requestBudget_ = -1;
    int32_t masterIndex_ = 0;
    int32_t serverStatus_ = 0;
};

} // namespace Quorvel
