#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "convert/PixelKernel.h"
#include "convert/TypedColorConverter.h"

namespace Quorvel {

// Same colour space on both sides (or a grey destination fed from YIQ or YIQK, which takes
// the luminance): each component is mapped on its own from its source band offset to its
// destination band offset.
template <typename S, typename D>
class SameSpaceKernel : public PixelKernel<S, D> {
public:
    void setup(const PixelProperties& destination, const PixelProperties& source) override
    {
        const int32_t to = destination.colorSpace();
        const int32_t from = source.colorSpace();
        const bool related = to == COLOR_SPACE_GRAY
                                 ? (from == COLOR_SPACE_GRAY || from == COLOR_SPACE_YIQ || from == COLOR_SPACE_YIQK)
                                 : from == to;
        if (!related)
            throw QVUtilException(QV_STS_CONVERTER_SPACE_MISMATCH);
        this->setupCommon(destination, source);
        components_ = destination.componentCount();
        canonical_ = true;
        for (int32_t i = 0; i < components_; ++i) {
            dst_[i] = destination.bandOffset(i);
            src_[i] = source.bandOffset(i);
            canonical_ = canonical_ && dst_[i] == i && src_[i] == i;
        }
    }

    // After the windows, once per conversion of that many pixels.
    void prepare(int64_t pixels = 0) { map_.build(*this, pixels * components_); }

    void convertPixel(D* d, const S* s) const
    {
        for (int32_t i = 0; i < components_; ++i)
            d[dst_[i]] = map_(s[src_[i]]);
    }

    void convertRow(D* d, int32_t dStep, const S* s, int32_t sStep, int32_t count) const
    {
        switch (components_) {
        case 1:
            rowOf<1>(d, dStep, s, sStep, count);
            break;
        case 3:
            rowOf<3>(d, dStep, s, sStep, count);
            break;
        case 4:
            rowOf<4>(d, dStep, s, sStep, count);
            break;
        default:
            break;
        }
    }

    int32_t components() const { return components_; }

private:
    template <int32_t N>
    void rowOf(D* d, int32_t dStep, const S* s, int32_t sStep, int32_t count) const
    {
        map_.withMapping([&](const auto map) { rowWith<N>(map, d, dStep, s, sStep, count); });
    }

    template <int32_t N, typename Map>
    void rowWith(const Map map, D* d, int32_t dStep, const S* s, int32_t sStep, int32_t count) const
    {
        if (canonical_ && dStep == N && sStep == N) {
            // Both rows hold whole pixels in canonical order: one run of samples.
            const int32_t samples = count * N;
            for (int32_t i = 0; i < samples; ++i)
                d[i] = map(s[i]);
            return;
        }
        int32_t to[N], from[N];
        for (int32_t i = 0; i < N; ++i) {
            to[i] = dst_[i];
            from[i] = src_[i];
        }
        for (int32_t p = 0; p < count; ++p, d += dStep, s += sStep) {
            for (int32_t i = 0; i < N; ++i)
                d[to[i]] = map(s[from[i]]);
        }
    }

    int32_t components_ = 0;
    bool canonical_ = false;
    int32_t dst_[MAX_COLOR_COMPONENTS] = {};
    int32_t src_[MAX_COLOR_COMPONENTS] = {};
    TabulatedScale<S, D> map_;
};

// The registry's default converter. Where nothing would change it copies the samples: equal
// element types, no colour map, equal descriptions, and windows that leave both full
// element ranges equal. The copy moves only what the per-pixel path would write, so it is
// taken only for layouts where each pixel's components are one run of samples (pixel
// interleave with a sample per component) or each component is one run per row (line and
// band interleave); other layouts take the per-pixel path.
template <typename S, typename D>
class SameSpaceConverter final : public TypedColorConverter<S, D> {
public:
    void convert() override
    {
        this->checkBuffers();
        if constexpr (std::is_same_v<S, D>) {
            if (copyApplies()) {
                copy();
                return;
            }
        }
        this->runConversion(kernel_);
    }

    const SameSpaceKernel<S, D>& kernel() const { return kernel_; }

private:
    // Full element ranges narrowed by the windows the way a kernel's ranges are.
    template <typename T>
    static SampleRange<T> workingRange(float width, float center)
    {
        SampleRange<T> range;
        if (isWindowWidthSet(width))
            setRangeFromWindow(range, width, range.midpoint());
        if (isWindowCenterSet(center))
            setRangeFromWindow(range, range.length(), center);
        return range;
    }

    bool copyApplies() const
    {
        if (!this->sourceColorMap_.isEmpty() || !this->destinationColorMap_.isEmpty())
            return false;
        const PixelProperties& source = this->sourceView_.properties();
        const PixelProperties& destination = this->destinationView_.properties();
        if (source.sampleType() != SampleTraits<S>::sampleType ||
            destination.sampleType() != SampleTraits<D>::sampleType || !(source == destination))
            return false;
        const SampleRange<S> from = workingRange<S>(this->sourceWindowWidth_, this->sourceWindowCenter_);
        const SampleRange<D> to = workingRange<D>(this->destinationWindowWidth_, this->destinationWindowCenter_);
        if (from.minimum != to.minimum || from.maximum != to.maximum)
            return false;
        return runLayout(source) != RunLayout::None;
    }

    enum class RunLayout { None, PixelRun, ComponentRuns };

    static RunLayout runLayout(const PixelProperties& p)
    {
        const int32_t n = p.componentCount();
        if (n <= 0)
            return RunLayout::None;
        if (p.interleave() == INTERLEAVE_LINE || p.interleave() == INTERLEAVE_BAND)
            return RunLayout::ComponentRuns;
        if (p.interleave() != INTERLEAVE_PIXEL || p.samplesPerPixel() != n)
            return RunLayout::None;
        // The offsets must be a permutation of 0..n-1, so each pixel is n whole samples.
        uint32_t seen = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t offset = p.bandOffset(i);
            if (offset < 0 || offset >= n || (seen & (1u << offset)))
                return RunLayout::None;
            seen |= 1u << offset;
        }
        return RunLayout::PixelRun;
    }

    void copy()
    {
        const auto& from = this->sourceView_;
        const auto& to = this->destinationView_;
        const PixelProperties& p = from.properties();
        const int32_t rows = std::min(this->rowsOf(to.height(), to.rowPitch()), this->rowsOf(from.height(), from.rowPitch()));
        const int32_t width = std::min(to.width(), from.width());
        if (rows <= 0 || width <= 0)
            return;
        const int32_t n = p.componentCount();
        const auto* s = reinterpret_cast<const uint8_t*>(from.data());
        auto* d = reinterpret_cast<uint8_t*>(to.data());
        const int64_t sourcePitch = from.rowPitch();
        const int64_t destinationPitch = to.rowPitch();
        if (runLayout(p) == RunLayout::PixelRun) {
            const size_t runBytes = size_t(width) * size_t(n) * sizeof(S);
            if (sourcePitch == destinationPitch && sourcePitch == int64_t(runBytes)) {
                std::memmove(d, s, runBytes * size_t(rows));
                return;
            }
            for (int32_t r = 0; r < rows; ++r)
                std::memmove(d + r * destinationPitch, s + r * sourcePitch, runBytes);
            return;
        }
        const size_t runBytes = size_t(width) * sizeof(S);
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t i = 0; i < n; ++i) {
                const int64_t offset = int64_t(p.bandOffset(i)) * int64_t(sizeof(S));
                std::memmove(d + r * destinationPitch + offset, s + r * sourcePitch + offset, runBytes);
            }
        }
    }

    SameSpaceKernel<S, D> kernel_;
};

} // namespace Quorvel
