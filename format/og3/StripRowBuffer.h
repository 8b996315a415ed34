#pragma once
// Rows of one image kept between strips: strips of one height are appended, pieces of another
// height taken from the front. Holds at most its capacity; callers size it from their strips.
#include <cstdint>
#include <memory>

namespace Quorvel {

class StripRowBuffer {
public:
    // firstRow is the row number of the first row that will be appended.
    StripRowBuffer(int32_t capacityRows, int64_t rowBytes, int32_t firstRow);
    StripRowBuffer(const StripRowBuffer&) = delete;
    StripRowBuffer& operator=(const StripRowBuffer&) = delete;

    // Copies rows x row size bytes after the rows held; false, and nothing copied, when they
    // would not fit.
    bool append(int32_t rows, const uint8_t* data);
    int32_t available() const { return end_ > first_ ? end_ - first_ : 0; }
    bool hasRows() const { return end_ > first_; }
    // Hands out the first rows (at most those held); the data stays until discardTaken.
    const uint8_t* take(int32_t rows);
    // Drops the rows handed out by the last take.
    void discardTaken();

    int32_t firstRow() const { return first_; }
    int64_t rowBytes() const { return rowBytes_; }
    int32_t capacity() const { return capacity_; }

private:
    int32_t first_;
    int32_t end_;
    int32_t taken_ = 0;
    int32_t capacity_;
    int64_t rowBytes_;
    std::unique_ptr<uint8_t[]> storage_;
};

} // namespace Quorvel
