/*
 * Implements the window stream. Every call is forwarded to the inner stream after converting
 * between window-relative and absolute positions and cutting each transfer off at end_. The window
 * keeps no position of its own: tell and each transfer read the inner position anew. This is why
 * open or seek must place the inner stream inside the window before any read or write.
 */
#include "support/QVSubStream.h"

#include "support/QVUtilException.h"

#include <new>

namespace Quorvel {

namespace {
const char SUB_STREAM_URI[] = "qv_substream:";
}

QVSubStream::~QVSubStream() { reset(); }

// A window closes and deletes only an inner stream it owns: one it merely borrows is still in
// use by its owner (and by other windows over it).
void QVSubStream::reset()
{
    if (inner_ != nullptr && owns_) {
        inner_->close();
        delete inner_;
    }
    inner_ = nullptr;
    owns_ = false;
    start_ = 0;
    end_ = 0;
}

int QVSubStream::initialize(QVStream* inner, int64_t start, int64_t end, bool owns)
{
    // Reset first, so that a previous inner stream the window owned is closed and deleted before
    // it is replaced.
    reset();
    inner_ = inner;
    start_ = start;
    end_ = end;
    eof_ = false;
    if (end < start)
        return 1;
    owns_ = owns;
    return 0;
}

bool QVSubStream::isOpen() const { return inner_ != nullptr && inner_->isOpen(); }

int QVSubStream::open()
{
    eof_ = false;
    if (inner_ == nullptr)
        return 1;
    if (!inner_->isOpen()) {
        const int status = inner_->open();
        if (status != 0)
            return status;
    }
    // Puts the inner stream at the window's start, even when the stream was already open and
    // another window had moved it.
    return inner_->seek(start_, QV_SEEK_BEG);
}

int QVSubStream::close() { return inner_ != nullptr ? inner_->close() : 0; }

uint32_t QVSubStream::read(void* buffer, uint32_t length)
{
    if (inner_ == nullptr)
        return 0;
    const int64_t p = inner_->tell();
    if (p < 0) {
        eof_ = false;
        return 0;
    }
    // The whole request fits inside the window. Example: with start 100, end 200 and the inner
    // stream at 180, a 16-byte read reads all 16.
    if (p + static_cast<int64_t>(length) <= end_) {
        const uint32_t count = inner_->read(buffer, length);
        eof_ = count < length;
        return count;
    }
    // The request crosses end_. With the inner stream at 190, a 16-byte read reads only 10 bytes,
    // and EOF is set even though that read succeeds.
    eof_ = true;
    if (p >= end_)
        return 0;
    return inner_->read(buffer, static_cast<uint32_t>(end_ - p));
}

uint32_t QVSubStream::write(const void* buffer, uint32_t length)
{
    eof_ = false;
    if (inner_ == nullptr)
        return 0;
    const int64_t p = inner_->tell();
    // At or past the window's end nothing may be written; the cut length would otherwise be
    // negative and reach the inner stream as a huge count.
    if (p < 0 || p >= end_)
        return 0;
    if (p + static_cast<int64_t>(length) > end_)
        length = static_cast<uint32_t>(end_ - p);
    return inner_->write(buffer, length);
}

int QVSubStream::seek(int64_t offset, int origin)
{
    if (inner_ == nullptr)
        return 1;
    int64_t base;
    switch (origin) {
    case QV_SEEK_BEG:
        base = start_;
        break;
    case QV_SEEK_CUR:
        base = inner_->tell();
        if (base < 0)
            return inner_->getLastError();
        break;
    case QV_SEEK_END:
        base = end_;
        break;
    default:
        return 1;
    }
    eof_ = false;
    int64_t target;
    // The target is absolute. Offset 0 from QV_SEEK_END lands exactly on end_, which is accepted;
    // a target below start_, above end_, or overflowing int64 is rejected.
    if (__builtin_add_overflow(base, offset, &target) || target < start_ || target > end_)
        return QV_STS_STREAM_BAD_ARGUMENT;
    return inner_->seek(target, QV_SEEK_BEG);
}

int64_t QVSubStream::tell()
{
    if (inner_ == nullptr)
        return -1;
    const int64_t p = inner_->tell();
    // Example: the inner stream at 150 with start 100 gives 50; a negative inner result is passed
    // through unchanged.
    return p < 0 ? p : p - start_;
}

QVStream* QVSubStream::duplicate()
{
    QVSubStream* copy = new (std::nothrow) QVSubStream();
    if (copy == nullptr)
        return nullptr;
    // The copy borrows the inner stream (owns false), so only the original's owner ever deletes
    // it.
    if (copy->initialize(inner_, start_, end_, false) != 0) {
        delete copy;
        return nullptr;
    }
    return copy;
}

const char* QVSubStream::getURI() const { return SUB_STREAM_URI; }

} // namespace Quorvel
