#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "image/PixelProperties.h"
#include "image/PixelValue.h"
#include "image/RowIterator.h"
#include "image/StagedRow.h"

namespace Quorvel {

// A width x height window over pixel memory described by PixelProperties and a row pitch in
// bytes. The view never owns the memory. Component i of a pixel is the element at the pixel's
// position + band offset i; pixels are samples-per-pixel elements apart in pixel interleave
// and one element apart in line and band interleave.
template <typename T>
class ImageView {
public:
    ImageView() = default;
    ImageView(T* data, int32_t width, int32_t height, int32_t rowPitch, const PixelProperties& properties)
        : data_(data), width_(width), height_(height), properties_(properties), rowPitch_(rowPitch)
    {
        const int32_t step = pixelStep(properties);
        firstRow_.init(data, width, step, rowPitch, 0);
        endRow_.init(data, width, step, rowPitch, height);
        lastRow_.init(data, width, step, rowPitch, height - 1);
        beforeFirstRow_.init(data, width, step, rowPitch, -1);
    }

    static int32_t pixelStep(const PixelProperties& properties)
    {
        return properties.interleave() == INTERLEAVE_PIXEL ? properties.samplesPerPixel() : 1;
    }

    T* data() const { return data_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t rowPitch() const { return rowPitch_; }
    const PixelProperties& properties() const { return properties_; }
    const RowIterator<T>& firstRow() const { return firstRow_; }
    const RowIterator<T>& endRow() const { return endRow_; }
    const RowIterator<T>& lastRow() const { return lastRow_; }
    const RowIterator<T>& beforeFirstRow() const { return beforeFirstRow_; }

    // Writes the pixel's components into every pixel of the view; samples beyond the
    // components (padding) are left alone. Nothing happens when the pixel has no samples.
    // Memory not aligned for T is filled row by row in a scratch row.
    void fill(const TypedPixelValue<std::remove_const_t<T>>& pixel)
    {
        if (!pixel.hasSamples() || width_ <= 0 || height_ <= 0)
            return;
        const auto* samples = pixel.typedSamples();
        int32_t components = properties_.componentCount();
        if (size_t(components) > pixel.sampleCount())
            components = int32_t(pixel.sampleCount());
        if (rowsAlignedFor<T>(data_, rowPitch_)) {
            const int32_t* offsets = properties_.bandOffsets();
            for (RowIterator<T> row = firstRow_; !(row == endRow_); row.nextRow()) {
                for (T* p = row.row.begin.ptr; p != row.row.end.ptr; p += row.row.step)
                    fillPixel(p, offsets, components, samples);
            }
            return;
        }
        if constexpr (alignof(T) > 1) {
            StagedRow<T> staged(properties_, firstRow_.row.step, width_);
            const int32_t* offsets = staged.properties().bandOffsets();
            const int32_t step = firstRow_.row.step;
            for (RowIterator<T> row = firstRow_; !(row == endRow_); row.nextRow()) {
                T* p = staged.load(row.row.start);
                for (int32_t i = 0; i < staged.pixels(); ++i, p += step)
                    fillPixel(p, offsets, components, samples);
                staged.store(row.row.start);
            }
        }
    }

private:
    template <typename Sample>
    static void fillPixel(T* p, const int32_t* offsets, int32_t components, const Sample* samples)
    {
        for (int32_t i = 0; i < components; ++i)
            p[offsets[i]] = samples[i];
    }

    T* data_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    PixelProperties properties_;
    RowIterator<T> firstRow_;
    RowIterator<T> endRow_;
    RowIterator<T> lastRow_;
    RowIterator<T> beforeFirstRow_;
    int32_t rowPitch_ = 0;
};

using ImageViewU8 = ImageView<uint8_t>;
using ImageViewU16 = ImageView<uint16_t>;
using ImageViewF32 = ImageView<float>;

} // namespace Quorvel
