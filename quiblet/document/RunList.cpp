/*
 * Builds and parses the run lists of precinct streams. The writer holds one pending run, merges
 * equal neighbours into it, and encodes it into a memory stream only when a different run arrives;
 * flush encodes the last one, and write then emits the tag, code, length and data, so the order is
 * init, addRun calls, flush, write. The reader copies one stream's data into its own memory
 * stream, then yields runs through readRun until atEnd; rewind starts them over.
 */
#include "quiblet/document/RunList.h"

#include "format/container/ContainerStatus.h"
#include "format/og3/BlockEntry.h"
#include "support/QVStreamUtils.h"

#include <cstring>

namespace Quorvel {

namespace {

constexpr uint32_t kDataCapacity = 4096;

int openMemory(QVDynamicMemStream& stream)
{
    if (const int status = stream.initialize(kDataCapacity))
        return status;
    return stream.open();
}

// A write that took fewer bytes reports the stream's own error, or DB_STS_WRITE when the stream
// records none.
int shortWrite(QVStream& stream)
{
    const int status = stream.getLastError();
    return status ? status : DB_STS_WRITE;
}

} // namespace

int RunListWriter::init(uint8_t code, int32_t requestBudget)
{
    if (const int status = openMemory(data_))
        return status;
    code_ = code;
    pendingWanted_ = false;
    pendingCount_ = 0;
    nothingRequested_ = true;
    bytesUsed_ = 0;
    // Unsigned wrap makes -1 the widest budget: 0xFFFFFFFF - 18 = 4294967277, while a budget of
    // 100 leaves 82 bytes for runs.
    runBudget_ = static_cast<uint32_t>(requestBudget) - kRequestOverhead;
    return 0;
}

int RunListWriter::encodePending(uint8_t (&bytes)[8]) const
{
    return encodeVarLength(bytes, pendingCount_, 1, pendingWanted_ ? kRunWanted : 0);
}

int RunListWriter::append(const uint8_t* bytes, uint32_t length)
{
    if (data_.write(bytes, length) != length)
        return shortWrite(data_);
    bytesUsed_ += length;
    return 0;
}

int RunListWriter::addRun(uint64_t count, bool wanted)
{
    if (count == 0)
        return 0;
    if (wanted == pendingWanted_) {
        pendingCount_ += count;
        return 0;
    }
    if (pendingCount_ == 0) {
        pendingWanted_ = wanted;
        pendingCount_ = count;
        return 0;
    }
    // A wanted run counts as requested once it is closed, even when the budget check below then
    // drops it.
    if (pendingWanted_)
        nothingRequested_ = false;
    uint8_t bytes[kMaxVarLengthBytes];
    const int length = encodePending(bytes);
    if (length == 0)
        return DB_STS_NO_TYPE;
    // Strict test: with a run budget of 82, 80 bytes used and a 2-byte run, 82 is not below 82, so
    // nothing is written.
    if (bytesUsed_ + uint32_t(length) < runBudget_) {
        if (const int status = append(bytes, uint32_t(length)))
            return status;
        pendingWanted_ = wanted;
        pendingCount_ = count;
        return 0;
    }
    // Over budget, the pending run stays unwritten, is turned unwanted and grows by the new run,
    // so segments are still counted but not asked for.
    pendingWanted_ = false;
    pendingCount_ += count;
    return 0;
}

int RunListWriter::flush()
{
    if (pendingCount_ == 0)
        return 0;
    if (pendingWanted_)
        nothingRequested_ = false;
    uint8_t bytes[kMaxVarLengthBytes];
    const int length = encodePending(bytes);
    // The pending count is cleared even when encoding fails, so a second flush writes nothing.
    pendingCount_ = 0;
    return length == 0 ? DB_STS_NO_TYPE : append(bytes, uint32_t(length));
}

int RunListWriter::write(QVStream& stream)
{
    if (stream.write(kPrecinctTag, 4) != 4 || stream.write(&code_, 1) != 1)
        return DB_STS_WRITE;
    // The data length is the memory stream's position, where the appends left it; a failing tell
    // gives an empty data part.
    const int64_t position = data_.tell();
    const uint32_t length = position < 0 ? 0 : static_cast<uint32_t>(position);
    if (const int status = writeVarLength(stream, length))
        return status;
    if (length && stream.write(data_.data(), length) != length)
        return DB_STS_WRITE;
    return 0;
}

int RunListReader::read(QVStream& stream)
{
    if (const int status = openMemory(data_))
        return status;
    uint8_t tag[4];
    if (stream.read(tag, 4) != 4)
        return DB_STS_READ;
    if (std::memcmp(tag, kPrecinctTag, 4) != 0)
        return DB_STS_VERSION;
    if (stream.read(&code_, 1) != 1)
        return DB_STS_READ;
    bool cutShort = false;
    uint64_t length = 0;
    if (const int status = readVarLength(stream, length, 0, nullptr, &cutShort))
        return status;
    if (cutShort || length > QVDynamicMemStream::MAX_CONTENT)
        return DB_STS_READ;
    dataLength_ = length;
    // Copied in pieces: a stated length costs no more memory than the stream really holds.
    return copyStreamBytes(&data_, &stream, static_cast<int64_t>(length));
}

int RunListReader::rewind()
{
    return data_.seek(0, QV_SEEK_BEG);
}

bool RunListReader::atEnd()
{
    const int64_t position = data_.tell();
    // A position the stream cannot report counts as the end.
    return position < 0 || uint64_t(position) >= dataLength_;
}

int RunListReader::readRun(uint64_t& count, bool& wanted)
{
    uint8_t flags = 0;
    bool cutShort = false;
    count = 0;
    wanted = false;
    if (atEnd())
        return DB_STS_READ;
    const int status = readVarLength(data_, count, 1, &flags, &cutShort);
    // An over-long number keeps its own status; every other failure becomes DB_STS_READ.
    if (status == DB_STS_NO_TYPE)
        return status;
    // A run whose bytes end with the data is cut short, never a smaller run.
    if (status || cutShort)
        return DB_STS_READ;
    wanted = (flags & kRunWanted) != 0;
    return 0;
}

} // namespace Quorvel
