#pragma once
#include <cstddef>
#include <cstdint>

namespace Quorvel {

// Positions outside a row (before the first pixel, after the last row) are computed with
// address arithmetic rather than pointer arithmetic: they are only compared, never read, and
// may lie outside the memory a view covers.
template <typename T>
inline T* offsetElements(T* p, int64_t elements)
{
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(p) + uintptr_t(elements * int64_t(sizeof(T))));
}

template <typename T>
inline T* offsetBytes(T* p, int64_t bytes)
{
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(p) + uintptr_t(bytes));
}

// One position in a row: the first sample of a pixel and the elements to the next pixel.
template <typename T>
struct StridedIterator {
    int32_t step = 0;
    T* ptr = nullptr;

    bool operator==(const StridedIterator& other) const { return ptr == other.ptr; }
};

// One row of pixels with its begin, end, last and before-first positions ready-made, so that
// row loops step by adding and stop by comparing pointers.
template <typename T>
struct StridedRange {
    T* start = nullptr;
    int32_t step = 0;
    int32_t count = 0;
    StridedIterator<T> begin;
    StridedIterator<T> end;
    StridedIterator<T> last;
    StridedIterator<T> beforeFirst;

    void init(T* rowStart, int32_t pixels, int32_t pixelStep)
    {
        start = rowStart;
        step = pixelStep;
        count = pixels;
        begin = {pixelStep, rowStart};
        end = {pixelStep, offsetElements(rowStart, int64_t(pixels) * pixelStep)};
        last = {pixelStep, offsetElements(rowStart, (int64_t(pixels) - 1) * pixelStep)};
        beforeFirst = {pixelStep, offsetElements(rowStart, -int64_t(pixelStep))};
    }

    void clear() { *this = StridedRange(); }
    void assign(const StridedRange& other) { *this = other; }
};

// A cursor on one row of a view. The pitch counts bytes whatever the element type.
template <typename T>
struct RowIterator {
    int32_t pitch = 0;
    int32_t width = 0;
    StridedRange<T> row;

    void init(T* data, int32_t rowWidth, int32_t step, int32_t rowPitch, int32_t rowIndex)
    {
        pitch = rowPitch;
        width = rowWidth;
        row.init(offsetBytes(data, int64_t(rowPitch) * rowIndex), rowWidth, step);
    }

    void nextRow() { row.init(offsetBytes(row.start, pitch), width, row.step); }

    void clear() { *this = RowIterator(); }
    void assign(const RowIterator& other) { *this = other; }

    // Cursors are equal when their rows start at the same place.
    bool operator==(const RowIterator& other) const { return row.start == other.row.start; }
};

using StridedRangeU8 = StridedRange<uint8_t>;
using StridedRangeU16 = StridedRange<uint16_t>;
using StridedRangeF32 = StridedRange<float>;
using RowIteratorU8 = RowIterator<uint8_t>;
using RowIteratorU16 = RowIterator<uint16_t>;
using RowIteratorF32 = RowIterator<float>;

} // namespace Quorvel
