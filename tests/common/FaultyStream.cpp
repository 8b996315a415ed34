/*
 * Keeps the stream's bytes in a vector with one shared read and write position. open, read, write,
 * seek and tell check the public script fields first and then fail or shorten the transfer as
 * those fields say. Counters record opens, closes and tell calls. Byte limits count totals since
 * construction, so reopening never resets them.
 */
#include "tests/common/FaultyStream.h"

#include <algorithm>
#include <cstring>

namespace QuorvelTest {

using namespace Quorvel;

FaultyStream::FaultyStream(std::vector<uint8_t> content) : content_(std::move(content)) {}

int FaultyStream::open()
{
    // Counted even when failOpen makes it fail, and a failed open leaves the open flag as it was.
    ++openCount_;
    if (failOpen)
        return 1;
    open_ = true;
    eof_ = false;
    position_ = 0;
    return 0;
}

int FaultyStream::close()
{
    ++closeCount_;
    open_ = false;
    return 0;
}

uint32_t FaultyStream::read(void* buffer, uint32_t length)
{
    if (!open_)
        return 0;
    // 10 bytes at position 8 with length 5 give 2; with readLimit 4 and 3 bytes already read, only
    // 1.
    int64_t count = std::min<int64_t>(length, std::max<int64_t>(0, static_cast<int64_t>(content_.size()) - position_));
    bool cut = false;
    if (readLimit >= 0 && readTotal_ + count > readLimit) {
        count = std::max<int64_t>(0, readLimit - readTotal_);
        cut = true;
    }
    if (count > 0)
        std::memcpy(buffer, content_.data() + position_, static_cast<size_t>(count));
    position_ += count;
    readTotal_ += count;
    // A short read sets the end flag, except when readLimit cut it and shortReadSetsEOF is false.
    eof_ = count < length && (!cut || shortReadSetsEOF);
    return static_cast<uint32_t>(count);
}

uint32_t FaultyStream::write(const void* buffer, uint32_t length)
{
    if (!open_)
        return 0;
    eof_ = false;
    int64_t count = length;
    if (writeLimit >= 0 && writeTotal_ + count > writeLimit)
        count = std::max<int64_t>(0, writeLimit - writeTotal_);
    // Writing past the end grows the content, and any gap left by a seek is filled with zeros.
    if (position_ + count > static_cast<int64_t>(content_.size()))
        content_.resize(static_cast<size_t>(position_ + count));
    if (count > 0)
        std::memcpy(content_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    writeTotal_ += count;
    return static_cast<uint32_t>(count);
}

int FaultyStream::seek(int64_t offset, int origin)
{
    if (failSeek)
        return seekStatus;
    int64_t base;
    switch (origin) {
    case QV_SEEK_BEG: base = 0; break;
    case QV_SEEK_CUR: base = position_; break;
    case QV_SEEK_END: base = static_cast<int64_t>(content_.size()); break;
    default: return 1;
    }
    int64_t target;
    // Seeking past the end is allowed; only overflow or a negative target fails.
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return 1;
    eof_ = false;
    position_ = target;
    return 0;
}

int64_t FaultyStream::tell()
{
    // Every call counts, failed ones too: with failTellAfter 2, every call from the third on
    // returns -1.
    const int64_t call = tellCalls_++;
    if (failTell || (failTellAfter >= 0 && call >= failTellAfter))
        return -1;
    return position_;
}

QVStream* FaultyStream::duplicate()
{
    if (failDuplicate)
        return nullptr;
    // The copy starts closed, at position 0, with default script fields; the caller owns it.
    auto* copy = new FaultyStream(content_);
    copy->open_ = false;
    return copy;
}

} // namespace QuorvelTest
