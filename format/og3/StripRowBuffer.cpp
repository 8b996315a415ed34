/*
 * Keeps held rows packed at the front of one block, so the first held row is always at offset 0.
 * append copies after the held rows, take hands out the front, and discardTaken slides the rest
 * down.
 */
#include "format/og3/StripRowBuffer.h"

#include <algorithm>
#include <cstring>

namespace Quorvel {

StripRowBuffer::StripRowBuffer(int32_t capacityRows, int64_t rowBytes, int32_t firstRow)
    : first_(firstRow), end_(firstRow), capacity_(std::max(capacityRows, 0)), rowBytes_(std::max<int64_t>(rowBytes, 0)),
      storage_(new uint8_t[size_t(capacity_ * rowBytes_) + 1])
{
}

bool StripRowBuffer::append(int32_t rows, const uint8_t* data)
{
    if (rows <= 0)
        return true;
    const int32_t held = available();
    // Room is what the capacity leaves after the held rows. For example, capacity 8 holding 5
    // accepts at most 3.
    if (rows > capacity_ - held)
        return false;
    std::memcpy(storage_.get() + held * rowBytes_, data, size_t(rows * rowBytes_));
    end_ = first_ + held + rows;
    return true;
}

const uint8_t* StripRowBuffer::take(int32_t rows)
{
    taken_ = std::clamp(rows, 0, available());
    return storage_.get();
}

void StripRowBuffer::discardTaken()
{
    if (taken_ == 0)
        return;
    const int32_t left = available() - taken_;
    if (left > 0)
        std::memmove(storage_.get(), storage_.get() + taken_ * rowBytes_, size_t(left * rowBytes_));
    first_ += taken_;
    taken_ = 0;
}

} // namespace Quorvel
