#pragma once
#include <algorithm>
#include <cfloat>
#include <cstdint>

#include "convert/ColorConverter.h"
#include "convert/ColorConverterStatus.h"
#include "convert/RowConversion.h"
#include "convert/SampleRange.h"
#include "image/ColorMap.h"
#include "image/ImageView.h"
#include "image/PixelProperties.h"
#include "image/StagedRow.h"
#include "support/QVUtilException.h"

namespace Quorvel {

// The state every converter holds for one combination of source element type S and
// destination element type D (two views, two colour maps, four window values), its setters,
// and the conversion driver that the leaves run with their own kernel. Setters only store;
// convert checks everything before the first destination pixel is written.
template <typename S, typename D>
class TypedColorConverter : public ColorConverter {
public:
    void setDestination(void* data, int32_t width, int32_t height, int32_t rowPitch,
                        const PixelProperties& properties) override
    {
        destinationView_ = ImageView<D>(static_cast<D*>(data), width, height, rowPitch, properties);
    }

    void setDestinationColorMap(const ColorMap& colorMap) override { destinationColorMap_ = colorMap; }

    void setSource(const void* data, int32_t width, int32_t height, int32_t rowPitch,
                   const PixelProperties& properties) override
    {
        sourceView_ = ImageView<const S>(static_cast<const S*>(data), width, height, rowPitch, properties);
    }

    void setSourceColorMap(const ColorMap& colorMap) override { sourceColorMap_ = colorMap; }
    void setSourceWindowWidth(float width) override { sourceWindowWidth_ = width; }
    void setSourceWindowCenter(float center) override { sourceWindowCenter_ = center; }
    void setDestinationWindowWidth(float width) override { destinationWindowWidth_ = width; }
    void setDestinationWindowCenter(float center) override { destinationWindowCenter_ = center; }

protected:
    // The whole conversion but for the same-space copy: buffers (15005), colour maps (15006),
    // the kernel's setup on the maps' or the views' descriptions, the windows, and the row
    // walk with the row routine for the maps present. Memory that cannot be reached through
    // typed pointers is converted row by row through aligned scratch rows, whose layout the
    // kernel is set up with instead.
    template <typename Kernel>
    void runConversion(Kernel& kernel)
    {
        checkBuffers();
        checkColorMap<S>(sourceColorMap_, sourceView_.properties());
        checkColorMap<D>(destinationColorMap_, destinationView_.properties());
        if (rowsAlignedFor<D>(destinationView_.data(), destinationView_.rowPitch()) &&
            rowsAlignedFor<S>(sourceView_.data(), sourceView_.rowPitch())) {
            DirectRow<D> destinationRow;
            DirectRow<const S> sourceRow;
            convertRows(kernel, destinationView_.properties(), sourceView_.properties(), destinationRow, sourceRow);
            return;
        }
        if constexpr (alignof(D) > 1 || alignof(S) > 1) {
            const int32_t pixels = pixelsPerRow();
            StagedRow<D> destinationRow(destinationView_.properties(), destinationView_.firstRow().row.step, pixels);
            StagedRow<const S> sourceRow(sourceView_.properties(), sourceView_.firstRow().row.step, pixels);
            convertRows(kernel, destinationRow.properties(), sourceRow.properties(), destinationRow, sourceRow);
        }
    }

    template <typename Kernel, typename DestinationRow, typename SourceRow>
    void convertRows(Kernel& kernel, const PixelProperties& destination, const PixelProperties& source,
                     DestinationRow& destinationRow, SourceRow& sourceRow)
    {
        const bool sourceMapped = !sourceColorMap_.isEmpty();
        const bool destinationMapped = !destinationColorMap_.isEmpty();
        kernel.setup(destinationMapped ? destinationColorMap_.properties() : destination,
                     sourceMapped ? sourceColorMap_.properties() : source);
        applyWindows(kernel);
        if constexpr (requires { kernel.prepare(int64_t(0)); })
            kernel.prepare(pixelsToConvert());

        using Rows = RowConversion<Kernel>;
        const Kernel& k = kernel;
        if (!sourceMapped && !destinationMapped) {
            walkRows(destinationRow, sourceRow, [&](D* d, int32_t dStep, const S* s, int32_t sStep, int32_t count) {
                Rows::plain(k, d, dStep, s, sStep, count);
            });
        } else if (!destinationMapped) {
            const PaletteEntries<S> entries(sourceColorMap_);
            walkRows(destinationRow, sourceRow, [&](D* d, int32_t dStep, const S* s, int32_t sStep, int32_t count) {
                Rows::sourceMap(k, entries, d, dStep, s, sStep, count);
            });
        } else if (!sourceMapped) {
            walkRows(destinationRow, sourceRow, [&](D* d, int32_t dStep, const S* s, int32_t sStep, int32_t count) {
                Rows::destinationMap(k, destinationColorMap_, d, dStep, s, sStep, count);
            });
        } else {
            const PaletteEntries<S> entries(sourceColorMap_);
            walkRows(destinationRow, sourceRow, [&](D* d, int32_t dStep, const S* s, int32_t sStep, int32_t count) {
                Rows::bothMaps(k, entries, destinationColorMap_, d, dStep, s, sStep, count);
            });
        }
    }

    void checkBuffers() const
    {
        if (!destinationView_.data() || !sourceView_.data())
            throw QVUtilException(QV_STS_CONVERTER_NO_BUFFER);
    }

    // A colour-mapped side holds palette indices: one integer sample per pixel, in the map's
    // colour space. Float elements can hold no index.
    template <typename T>
    static void checkColorMap(const ColorMap& map, const PixelProperties& side)
    {
        if (map.isEmpty())
            return;
        const int32_t type = side.sampleType();
        const bool integerSide = type == SAMPLE_TYPE_U8 || type == SAMPLE_TYPE_U16 || type == SAMPLE_TYPE_I32;
        if (!integerSide || isFloatSample<T> || side.samplesPerPixel() != 1 || side.colorSpace() != map.colorSpace())
            throw QVUtilException(QV_STS_CONVERTER_COLOR_MAP);
    }

    // Window/level narrows the kernel's ranges: a width around the range's midpoint (scale
    // recomputed), then a centre keeping the range's length (scale kept); source first.
    template <typename Kernel>
    void applyWindows(Kernel& kernel) const
    {
        if (isWindowWidthSet(sourceWindowWidth_)) {
            SampleRange<S> range = kernel.sourceRange;
            setRangeFromWindow(range, sourceWindowWidth_, range.midpoint());
            if (usableSourceRange(range)) {
                kernel.setSourceRange(range.minimum, range.maximum);
                kernel.recomputeScale();
            }
        }
        if (isWindowCenterSet(sourceWindowCenter_)) {
            SampleRange<S> range = kernel.sourceRange;
            setRangeFromWindow(range, range.length(), sourceWindowCenter_);
            if (usableSourceRange(range))
                kernel.setSourceRange(range.minimum, range.maximum);
        }
        if (isWindowWidthSet(destinationWindowWidth_)) {
            SampleRange<D> range = kernel.destinationRange;
            setRangeFromWindow(range, destinationWindowWidth_, range.midpoint());
            kernel.setDestinationRange(range.minimum, range.maximum);
            kernel.recomputeScale();
        }
        if (isWindowCenterSet(destinationWindowCenter_)) {
            SampleRange<D> range = kernel.destinationRange;
            setRangeFromWindow(range, range.length(), destinationWindowCenter_);
            kernel.setDestinationRange(range.minimum, range.maximum);
        }
    }

    // A float source window of no length would divide by zero in the scale: it is left unset.
    static bool usableSourceRange(const SampleRange<S>& range)
    {
        return range.length() > 0;
    }

    // Rows and pixels that both views hold. A view whose pitch is 0 or whose sizes or pixel
    // step are not positive holds none.
    static int32_t rowsOf(int32_t height, int32_t pitch) { return pitch == 0 || height <= 0 ? 0 : height; }

    static int32_t pixelsOf(int32_t width, int32_t step) { return step <= 0 || width <= 0 ? 0 : width; }

    int32_t rowsToConvert() const
    {
        return std::min(rowsOf(destinationView_.height(), destinationView_.rowPitch()),
                        rowsOf(sourceView_.height(), sourceView_.rowPitch()));
    }

    int32_t pixelsPerRow() const
    {
        const auto& d = destinationView_.firstRow().row;
        const auto& s = sourceView_.firstRow().row;
        return std::min(pixelsOf(d.count, d.step), pixelsOf(s.count, s.step));
    }

    int64_t pixelsToConvert() const { return int64_t(rowsToConvert()) * pixelsPerRow(); }

    // Hands each pair of rows to the row routine, destination first, each row as its stage
    // gives it.
    template <typename DestinationRow, typename SourceRow, typename RowFn>
    void walkRows(DestinationRow& destinationRow, SourceRow& sourceRow, RowFn rowFn) const
    {
        const int32_t rows = rowsToConvert();
        RowIterator<D> d = destinationView_.firstRow();
        RowIterator<const S> s = sourceView_.firstRow();
        const int32_t pixels = pixelsPerRow();
        if (pixels == 0)
            return;
        for (int32_t r = 0; r < rows; ++r, d.nextRow(), s.nextRow()) {
            rowFn(destinationRow.load(d.row.start), d.row.step, sourceRow.load(s.row.start), s.row.step, pixels);
            destinationRow.store(d.row.start);
        }
    }

    ImageView<const S> sourceView_;
    ColorMap sourceColorMap_;
    ImageView<D> destinationView_;
    ColorMap destinationColorMap_;
    float sourceWindowWidth_ = FLT_MAX;
    float sourceWindowCenter_ = 0.0f;
    float destinationWindowWidth_ = FLT_MAX;
    float destinationWindowCenter_ = 0.0f;
};

// A converter between two different colour spaces: the typed state with the pair's kernel.
template <typename Kernel>
class PairConverter final
    : public TypedColorConverter<typename Kernel::Source, typename Kernel::Destination> {
public:
    void convert() override { this->runConversion(kernel_); }

    const Kernel& kernel() const { return kernel_; }

private:
    Kernel kernel_;
};

} // namespace Quorvel
