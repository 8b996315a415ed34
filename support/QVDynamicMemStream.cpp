/*
 * Keeps content in one heap block grown by reserve, with size_ marking the written end and
 * position_ the cursor, which is -1 while closed. initialize or initializeWithAllocator sets up
 * the block and must come before open, and reads and writes work only between open and close.
 * Allocation, release and growth all go through the stored alloc_, release_ and realloc_
 * callbacks, so a block is freed by the release that belongs with the allocator that made it.
 * Closing keeps the content; only the destructor, initialize and initializeWithAllocator release
 * it.
 */
#include "support/QVDynamicMemStream.h"

#include "support/QVStreamUtils.h"
#include "support/QVUtilException.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Quorvel {

namespace {
const char MEM_STREAM_URI[] = "qv_dynamicmemstream:";
}

// Defaults to the C heap, so a stream that is never given callbacks can still grow and free its
// block.
QVDynamicMemStream::QVDynamicMemStream() : alloc_(&std::malloc), release_(&std::free), realloc_(&std::realloc) {}

QVDynamicMemStream::~QVDynamicMemStream()
{
    close();
    releaseBuffer();
}

// size_ is reset with the block, so content never outlives its buffer.
void QVDynamicMemStream::releaseBuffer()
{
    if (buffer_ != nullptr && release_ != nullptr)
        release_(buffer_);
    buffer_ = nullptr;
    capacity_ = 0;
    size_ = 0;
}

int QVDynamicMemStream::initializeWithAllocator(uint32_t capacity, AllocFunc alloc, ReleaseFunc release,
                                                ReallocFunc realloc)
{
    if (open_)
        return QV_STS_STREAM_ALREADY_OPEN;
    if (alloc == nullptr || release == nullptr)
        return QV_STS_STREAM_BAD_ARGUMENT;
    // The old buffer must go back through the callbacks it came from.
    releaseBuffer();
    alloc_ = alloc;
    release_ = release;
    realloc_ = realloc;
    return initialize(capacity);
}

int QVDynamicMemStream::initialize(uint32_t capacity)
{
    if (open_)
        return QV_STS_STREAM_ALREADY_OPEN;
    releaseBuffer();
    // A capacity of 0 leaves buffer_ null; the first write then allocates exactly what it needs,
    // because doubling 0 gives 0.
    if (capacity > 0) {
        buffer_ = static_cast<uint8_t*>(alloc_(capacity));
        if (buffer_ == nullptr)
            return QV_STS_STREAM_NO_MEMORY;
    }
    capacity_ = capacity;
    initialCapacity_ = capacity;
    size_ = 0;
    position_ = 0;
    eof_ = false;
    return 0;
}

int QVDynamicMemStream::open()
{
    // Opening an open stream changes nothing. A fresh open rewinds to 0 but keeps size_, so
    // content written before a close can be read back.
    if (open_)
        return 0;
    eof_ = false;
    open_ = true;
    position_ = 0;
    return 0;
}

int QVDynamicMemStream::close()
{
    if (open_) {
        position_ = -1;
        open_ = false;
    }
    return 0;
}

uint32_t QVDynamicMemStream::read(void* buffer, uint32_t length)
{
    lastError_ = 1;
    if (!open_)
        return 0;
    // While open, position_ stays between 0 and size_ because seek refuses targets beyond size_,
    // so left is the unread byte count.
    const uint32_t left = size_ - static_cast<uint32_t>(position_);
    const uint32_t count = length < left ? length : left;
    if (count > 0)
        std::memcpy(buffer, buffer_ + position_, count);
    position_ += static_cast<int32_t>(count);
    // A short read marks the end: with size_ 10, position 8 and length 4, two bytes come back and
    // eof_ is set.
    eof_ = count < length;
    return count;
}

// Growth is computed in 64 bits: a 32-bit sum of position and length could wrap below the
// content limit and let the copy run past the buffer.
bool QVDynamicMemStream::reserve(uint64_t needed)
{
    if (needed > MAX_CONTENT)
        return false;
    if (needed <= capacity_)
        return true;
    if (capacity_ == 0xFFFFFFFFu)
        return false;
    // For example, capacity 4096 needing 5000 grows to 8192, and needing 20000 grows to 20000. The
    // clamp below keeps the new size within uint32_t.
    const uint64_t doubled = static_cast<uint64_t>(capacity_) * 2;
    uint64_t grown = needed > doubled ? needed : doubled;
    if (grown > 0xFFFFFFFFu)
        grown = 0xFFFFFFFFu;
    uint8_t* block;
    if (realloc_ != nullptr) {
        block = static_cast<uint8_t*>(realloc_(buffer_, static_cast<size_t>(grown)));
    } else {
        // Without a realloc callback the block is moved by hand. Only size_ bytes are live, so
        // only they are copied before the old block is released.
        block = static_cast<uint8_t*>(alloc_(static_cast<size_t>(grown)));
        if (block != nullptr && buffer_ != nullptr) {
            std::memcpy(block, buffer_, size_);
            release_(buffer_);
        }
    }
    // On failure buffer_ and capacity_ keep their old values.
    if (block == nullptr)
        return false;
    buffer_ = block;
    capacity_ = static_cast<uint32_t>(grown);
    return true;
}

uint32_t QVDynamicMemStream::write(const void* buffer, uint32_t length)
{
    lastError_ = 1;
    if (!open_)
        return 0;
    eof_ = false;
    // For example, position 100 and length 50 need a capacity of 150.
    if (!reserve(static_cast<uint64_t>(position_) + length)) {
        lastError_ = QV_STS_STREAM_NO_MEMORY;
        return 0;
    }
    if (length > 0)
        std::memcpy(buffer_ + position_, buffer, length);
    position_ += static_cast<int32_t>(length);
    // Writing inside existing content overwrites it; size_ grows only when the cursor passes the
    // old end.
    if (static_cast<uint32_t>(position_) > size_)
        size_ = static_cast<uint32_t>(position_);
    return length;
}

int QVDynamicMemStream::seek(int64_t offset, int origin)
{
    // Offsets outside int32 are refused before the origin is looked at, since position_ is an
    // int32_t.
    if (offset < INT32_MIN || offset > INT32_MAX)
        return QV_STS_STREAM_BAD_ARGUMENT;
    int64_t base;
    switch (origin) {
    case QV_SEEK_BEG: base = 0; break;
    case QV_SEEK_CUR: base = position_; break;
    case QV_SEEK_END: base = size_; break;
    default: return 1;
    }
    eof_ = false;
    if (!open_)
        return 1;
    const int64_t target = base + offset;
    // Targets beyond size_ are refused, so no gap can be left in the content. For example, size_
    // 10 with QV_SEEK_END and offset -3 lands at 7.
    if (target < 0 || target > static_cast<int64_t>(size_))
        return 1;
    position_ = static_cast<int32_t>(target);
    return 0;
}

int64_t QVDynamicMemStream::tell()
{
    lastError_ = 1;
    return position_;
}

QVStream* QVDynamicMemStream::duplicate()
{
    // The copy uses the default heap callbacks, not this stream's. It comes back open and rewound,
    // holding the same content.
    QVDynamicMemStream* copy = new (std::nothrow) QVDynamicMemStream();
    if (copy == nullptr) {
        lastError_ = QV_STS_STREAM_NO_MEMORY;
        return nullptr;
    }
    const int64_t position = tell();
    bool ok = position >= 0 && copy->initialize(4096) == 0 && copy->open() == 0;
    if (ok) {
        ok = seek(0, QV_SEEK_BEG) == 0;
        ok = ok && copyStream(copy, this) == 0;
        // The position is restored even when copying failed, so this stream is left where it was.
        ok = (seek(position, QV_SEEK_BEG) == 0) && ok;
        ok = ok && copy->seek(0, QV_SEEK_BEG) == 0;
    }
    if (!ok) {
        delete copy;
        return nullptr;
    }
    return copy;
}

const char* QVDynamicMemStream::getURI() const { return MEM_STREAM_URI; }

} // namespace Quorvel
