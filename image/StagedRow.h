#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "image/PixelProperties.h"
#include "support/QVUtilException.h"

namespace Quorvel {

// Pixel memory that a host describes need not suit its sample type: 16-bit samples may start
// right after a 17-byte file header, rows may be an odd number of bytes apart. Samples are
// loaded and stored through typed pointers only where the memory allows it; rows of other
// memory go through an aligned scratch row, their bytes copied in and out.

// Whether rows starting at `data`, `pitch` bytes apart, hold T elements at T's alignment.
template <typename T>
inline bool rowsAlignedFor(const void* data, int64_t pitch)
{
    if constexpr (alignof(T) == 1)
        return true;
    else
        return reinterpret_cast<uintptr_t>(data) % alignof(T) == 0 && pitch % int64_t(alignof(T)) == 0;
}

// Rows used in place: what aligned memory takes.
template <typename T>
struct DirectRow {
    T* load(T* row) const { return row; }
    void store(T*) const {}
};

// One row's samples in an aligned scratch row. A row routine over `count` pixels `step`
// elements apart reads or writes each component's run of samples (from its band offset) and
// the run from the pixel's first element (where a colour-mapped side keeps its index). The
// runs are packed into the scratch row, so band planes far apart in memory take room for
// their own samples only; properties() describes the scratch row, band offsets moved with
// their runs. load copies the runs in (samples no routine writes, such as padding, go back
// out unchanged), store copies them back.
template <typename T>
class StagedRow {
public:
    using Element = std::remove_const_t<T>;

    StagedRow(const PixelProperties& properties, int32_t step, int32_t count) : properties_(properties)
    {
        if (count <= 0 || step < 1)
            return;
        count_ = count;
        const int64_t span = int64_t(count - 1) * step + 1;
        const int32_t components = std::clamp<int32_t>(properties.componentCount(), 0, MAX_COLOR_COMPONENTS);
        int64_t starts[MAX_COLOR_COMPONENTS + 1] = {0};
        for (int32_t i = 0; i < components; ++i)
            starts[i + 1] = properties.bandOffset(i);
        std::sort(starts, starts + components + 1);
        // Overlapping runs are merged, so every sample has one place in the scratch row.
        int64_t packed = 0;
        for (int32_t i = 0; i <= components; ++i) {
            if (runCount_ > 0 && starts[i] <= runs_[runCount_ - 1].from + runs_[runCount_ - 1].length) {
                Run& last = runs_[runCount_ - 1];
                const int64_t end = std::max(last.from + last.length, starts[i] + span);
                packed += end - (last.from + last.length);
                last.length = end - last.from;
                continue;
            }
            runs_[runCount_++] = {starts[i], packed, span};
            packed += span;
        }
        if (packed > std::numeric_limits<int32_t>::max())
            throw QVUtilException(QV_STS_OUT_OF_MEMORY);
        origin_ = placed(0);
        int32_t offsets[MAX_COLOR_COMPONENTS] = {};
        for (int32_t i = 0; i < components; ++i)
            offsets[i] = int32_t(placed(properties.bandOffset(i)) - origin_);
        properties_.setBandOffsets(offsets);
        scratch_.resize(size_t(packed));
    }

    // The scratch row's layout: the memory's, with the band offsets of the packed runs.
    const PixelProperties& properties() const { return properties_; }
    // Pixels the scratch row holds; 0 for rows that hold none.
    int32_t pixels() const { return count_; }

    // The row whose first pixel is at `row`, copied into the scratch row; returns the
    // scratch row's first pixel.
    T* load(T* row)
    {
        for (int32_t i = 0; i < runCount_; ++i)
            std::memcpy(scratch_.data() + runs_[i].to, address(row, runs_[i].from), bytes(runs_[i].length));
        return scratch_.data() + origin_;
    }

    // The scratch row copied back into the row whose first pixel is at `row`.
    void store(T* row) const
    {
        for (int32_t i = 0; i < runCount_; ++i)
            std::memcpy(address(row, runs_[i].from), scratch_.data() + runs_[i].to, bytes(runs_[i].length));
    }

private:
    struct Run {
        int64_t from;    // elements from the row's first pixel in memory
        int64_t to;      // elements from the scratch row's start
        int64_t length;  // elements
    };

    // Where the element `at` elements from the row's first pixel lies in the scratch row.
    int64_t placed(int64_t at) const
    {
        for (int32_t i = 0; i < runCount_; ++i) {
            if (at >= runs_[i].from && at < runs_[i].from + runs_[i].length)
                return runs_[i].to + (at - runs_[i].from);
        }
        return 0;
    }

    // The memory is reached by byte address only: no typed pointer into it is formed.
    static auto* address(T* row, int64_t elements)
    {
        using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
        return reinterpret_cast<Byte*>(reinterpret_cast<uintptr_t>(row) + uintptr_t(elements * int64_t(sizeof(T))));
    }

    static size_t bytes(int64_t elements) { return size_t(elements) * sizeof(T); }

    PixelProperties properties_;
    Run runs_[MAX_COLOR_COMPONENTS + 1] = {};
    int32_t runCount_ = 0;
    int32_t count_ = 0;
    int64_t origin_ = 0;
    std::vector<Element> scratch_;
};

} // namespace Quorvel
