#pragma once
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/ColorMap.h"
#include "image/ImageRect.h"
#include "image/PixelProperties.h"
#include "image/PixelValue.h"

namespace Quorvel {

class ColorConverter;

// The receiving end of a decode: pixel memory in the owner's format that producers pour
// decoded pieces into, strip by strip, each piece converted straight into place by one
// converter per pass. Parts of a strip that no piece covers keep the background pixel.
//
// Strips lie on a grid anchored at row 0 of the region (whose origin is always (0, 0)):
// strip k covers rows k x height .. (k + 1) x height - 1, clipped to the region, across its
// whole width. The buffer never writes outside the memory it was given: every piece and
// every strip fill is checked against that memory first (QVUtilException 6002 otherwise),
// and pieces are clipped to the current strip.
class SceneBuffer {
public:
    // Over caller memory of bufferBytes bytes; with a null buffer the scene buffer allocates,
    // zeroes and owns its memory at the first pass.
    SceneBuffer(const PixelProperties& properties, void* buffer, size_t bufferBytes);
    // Default properties and no memory: allocated and owned at the first pass.
    SceneBuffer();
    virtual ~SceneBuffer();

    SceneBuffer(const SceneBuffer&) = delete;
    SceneBuffer& operator=(const SceneBuffer&) = delete;

    // The buffer size while no pass runs or has run (-1 until computed), 0 afterwards.
    virtual int64_t outputSize();
    // The owned memory, handed over and forgotten; null for caller memory.
    virtual void* detachBuffer();
    virtual uint8_t* pixelAddress(int32_t x, int32_t y, int32_t z);
    virtual uint8_t* buffer();
    virtual void onBegin() {}
    virtual void onEnd() {}
    virtual void onInsert() {}
    virtual void onStrip() {}
    // Called first by beginPass: a subclass may change the properties here.
    virtual void adaptFormat() {}
    // Region width x bytes per sample x samples per row-pixel (the components for line
    // interleave, one run per band), rounded up to the row alignment; or the row stride the
    // owner set. Stored and used for every address.
    virtual int64_t computeRowStride();
    // Region height x row stride, raised where band offsets reach further (band planes);
    // stored and returned.
    virtual int64_t computeBufferSize();
    // The address of a point relative to the current strip's origin.
    virtual uint8_t* stripPixelAddress(int32_t x, int32_t y, int32_t z);

    // Rows per strip; below 1, one strip for the whole region. 128 until set.
    void setStripHeight(int32_t rows);
    // A row stride of the owner's (bytes, at least a row's length) instead of the computed
    // one; 0 or less returns to the computed stride.
    void setRowStride(int64_t bytes);
    // Copies the pixel; a pixel without samples gets zeroed ones, so a background once set
    // always fills.
    void setBackgroundPixel(const PixelValue& pixel);
    // Destination palette: the buffer then holds indices of its entries.
    void setColorMap(const ColorMap& colorMap);
    // The source window every strip converter is given.
    void setSourceWindowWidth(float width) { sourceWindowWidth_ = width; }
    void setSourceWindowCenter(float center) { sourceWindowCenter_ = center; }
    void setRegion(const ImageRect& region) { region_ = region; }

    int32_t stripHeight() const { return stripStep_.y; }
    float sourceWindowWidth() const { return sourceWindowWidth_; }
    float sourceWindowCenter() const { return sourceWindowCenter_; }
    const ImageRect& region() const { return region_; }
    const PixelProperties& properties() const { return properties_; }
    int64_t rowStride() const { return rowStride_; }
    int32_t passCount() const { return passCount_; }
    bool inPass() const { return inPass_; }

    // The strip pump.
    void beginPass();
    bool hasStrip() const;
    const ImageRect& currentStrip() const { return strip_; }
    // The strip after the current one, without changing anything; empty after the last.
    ImageRect nextStripRect() const;
    // Converts size.width x size.height source pixels into the current strip at offset
    // (relative to the strip's origin). The part outside the strip is dropped.
    void insertStrip(const void* data, const ImageSize& size, int32_t rowPitch, const PixelProperties& sourceProperties,
                     const ImagePoint& offset);
    void finishStrip();
    int32_t endPass();

protected:
    PixelProperties& mutableProperties() { return properties_; }
    int64_t bufferSize() const { return bufferSize_; }

private:
    void prepare();
    void convertBackground();
    void fillStrip();
    template <typename T>
    void fillStripWith();
    // Whether a w x h piece at strip point (x, y), written with the row stride, lies in the
    // memory given; false for layouts that cannot be placed at all.
    bool pieceFits(int32_t x, int32_t y, int32_t width, int32_t height);
    int64_t minimumRowBytes() const;

    PixelProperties properties_;
    ImageRect region_;
    ImageRect strip_;
    ImagePoint stripStep_{0, 128, 0};
    int64_t rowStride_ = -1;
    int64_t bufferSize_ = -1;
    bool owned_ = false;
    int32_t passCount_ = 0;
    uint8_t* buffer_ = nullptr;
    size_t capacity_ = 0;
    PixelValue background_;
    ColorMap colorMap_;
    std::unique_ptr<ColorConverter> converter_;
    float sourceWindowWidth_ = FLT_MAX;
    float sourceWindowCenter_ = 0.0f;
    bool inPass_ = false;
    int64_t ownerRowStride_ = 0;
};

} // namespace Quorvel
