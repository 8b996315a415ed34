#pragma once
// The pixel stage of one OG3 image: given a rectangle at a resolution level, it works out which
// part of the stored image the request covers (crop window, horizontal wrap), makes a level
// decoder for it and hands out its pixels strip by strip.
#include "format/og3/RequestStrips.h"
#include "image/ImageStage.h"

#include <cstdint>
#include <memory>

namespace Quorvel {

class BlockSource;
class ContainerStreamUse;
class LevelDecoder;
class OG3FileDecoder;
class OG3ImageInfo;
class OG3ImageInfoRecord;
class OG3SingleDecoder;
class SubbandAssembler;

class OG3ImageStage : public ImageStage {
public:
    // The decoder is not owned; its record copy is the one the stage decodes by.
    OG3ImageStage(OG3SingleDecoder* decoder, ProgressHook* progressHook, InterruptHook* interruptHook);
    ~OG3ImageStage() override;
    OG3ImageStage(const OG3ImageStage&) = delete;
    OG3ImageStage& operator=(const OG3ImageStage&) = delete;

    // Colour flags, image window, transform mode and the subband assembler over the block
    // source a subclass has set.
    int32_t initialize() override;
    // The region, inside the image window's size, scaled to the level; 2009 otherwise.
    int32_t mapRegionToLevel(const RegionRect& region, int8_t level, RegionRect& out) override;
    // 2009 for a level above the image's or a region that misses the image; 2010 for a wrap
    // setting other than 0 and 1.
    int32_t setRequest(const RegionRect& region, int8_t level) override;
    void getRequest(RegionRect& region, int8_t& level) override;
    // Also 2014 for an image that only the level decoder's wavelet coding could serve but
    // does not use it (another transform kind, or a horizontal wrap).
    int32_t begin() override;
    bool hasMoreStrips() override { return strips_.hasMore(); }
    // A strip past the request's last one comes back empty, with no bytes.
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

    OG3SingleDecoder* decoder() const { return decoder_; }
    SubbandAssembler* assembler() const { return assembler_.get(); }

protected:
    void setBlockSource(std::unique_ptr<BlockSource> source);
    const OG3ImageInfoRecord& record() const;
    OG3ImageInfo& description() const;
    // The image window at a request level, in the stored image's grid at the stored level: the
    // request level plus the crop level, since a crop window is kept in pixels of its level.
    // 2009 for a stored level above the image's levels or a window that cannot be scaled there.
    int32_t windowAtLevel(int level, RegionRect& window, int& storedLevel) const;
    // A request's rectangle as a request of the stage reads it (but for a horizontal wrap):
    // moved to the window's origin at the stored level (windowAtLevel) and clipped to the
    // window. The stored level is negative for reads magnified past the stored image's full
    // resolution. 2009 when nothing of it is left.
    int32_t storedRegion(const RegionRect& region, int level, RegionRect& stored, int& storedLevel) const;

private:
    int32_t prepareRequest();
    int32_t makeLevelDecoder();
    void dropLevelDecoder();

    OG3SingleDecoder* decoder_;
    std::unique_ptr<BlockSource> blockSource_;
    bool undoBlack_ = false;
    bool blackFromMinimum_ = false;
    uint8_t levelCount_ = 0;
    RegionRect imageWindow_;
    int transformMode_ = 0;
    std::unique_ptr<LevelDecoder> levelDecoder_;
    std::unique_ptr<SubbandAssembler> assembler_;
    RegionRect clipped_;
    RegionRect request_;
    int8_t requestLevel_ = 0;
    int effectiveLevel_ = 0;
    LevelSize levelSize_;
    RegionRect translated_;
    RegionRect currentStrip_;
    const uint8_t* currentData_ = nullptr;
    RegionRect relative_;
    RequestStrips strips_;
};

// The stage of an image in a container read from a file or stream: its block source comes from
// the file decoder, and the container's stream is opened for each request and closed after it
// unless the container keeps it open.
class OG3FileImageStage : public OG3ImageStage {
public:
    OG3FileImageStage(OG3FileDecoder* decoder, ProgressHook* progressHook, InterruptHook* interruptHook);
    ~OG3FileImageStage() override;

    // 2004 when the container's stream cannot be duplicated for the block source.
    int32_t initialize() override;
    // A request holds one use of the container's stream from begin to end; a begin that fails
    // gives it back at once, as no end follows it.
    int32_t begin() override;
    int32_t end() override;

private:
    OG3FileDecoder* fileDecoder_;
    std::unique_ptr<ContainerStreamUse> streamUse_;
};

} // namespace Quorvel
