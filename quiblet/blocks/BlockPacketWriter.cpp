/*
 * Entries reach the writer through the SegmentRecorder calls. begin resets the counts, skip and
 * skipOne only add to a pending run, and record or finish writes that run out as one skip entry
 * first. record then writes the packet entry to the entry target, and the slope key, auxiliary
 * value and data to the payload stream. writtenRange reports the index bytes so the caller can
 * copy them after the payloads.
 */
#include "quiblet/blocks/BlockPacketWriter.h"

#include "format/container/ContainerStatus.h"
#include "format/og3/BlockEntry.h"
#include "support/QVBigEndian.h"
#include "support/QVDynamicMemStream.h"
#include "support/QVStreamUtils.h"

namespace Quorvel {

namespace {

// Flag bits of a body entry's first byte.
constexpr uint8_t kEntryStored = 0x80;
constexpr uint8_t kEntryRaw = 0x40;

} // namespace

BlockPacketWriter::BlockPacketWriter(QVStream* payloadStream, int32_t mode, QVStream* indexStream, bool slopeKeys,
                                     int auxWidth)
    : payload_(payloadStream), index_(indexStream), mode_(mode), slopeKeys_(slopeKeys), auxWidth_(auxWidth)
{
    if (mode_ == kIndexMode && index_ == nullptr) {
        ownedIndex_.reset(newMemoryStream());
        index_ = ownedIndex_.get();
    }
    // A failed tell leaves start_ negative, which makes writtenRange fail and stops the destructor
    // from seeking.
    if (index_ != nullptr)
        start_ = index_->tell();
}

BlockPacketWriter::~BlockPacketWriter()
{
    if (ownedIndex_)
        ownedIndex_->close();
    else if (index_ != nullptr && start_ >= 0)
        index_->seek(start_, QV_SEEK_BEG);
}

int BlockPacketWriter::begin()
{
    packetCount_ = 0;
    pendingSkip_ = 0;
    return 0;
}

int BlockPacketWriter::flushSkip()
{
    if (pendingSkip_ == 0)
        return 0;
    QVStream* target = entryTarget();
    if (target == nullptr)
        return DB_STS_WRITE;
    // Flag byte 0 marks a skip run, since packet entries always carry kEntryStored; skip(3) then
    // skipOne() before a record give one run of 4.
    if (const int status = writeVarLength(*target, pendingSkip_, 2, 0))
        return status;
    pendingSkip_ = 0;
    return 0;
}

int BlockPacketWriter::record(const BlockKey&, const BlockEntry& entry)
{
    if (const int status = flushSkip())
        return status;
    QVStream* target = entryTarget();
    if (target == nullptr || payload_ == nullptr)
        return DB_STS_WRITE;
    const uint8_t flags = kEntryStored | ((entry.flags & BlockEntry::kRawSegment) ? kEntryRaw : 0);
    // The entry's length is the data size only; the slope key and auxiliary field are not counted.
    if (const int status = writeVarLength(*target, entry.size, 2, flags))
        return status;
    if (slopeKeys_ && !writeBE(payload_, entry.slope, 2))
        return DB_STS_WRITE;
    if (!writeBE(payload_, uint32_t(entry.aux), auxFieldBytes(auxWidth_)))
        return DB_STS_WRITE;
    if (entry.size != 0) {
        if (entry.data == nullptr || payload_->write(entry.data, entry.size) != entry.size)
            return DB_STS_WRITE;
    }
    // Only packets count; skip runs do not.
    ++packetCount_;
    return 0;
}

int BlockPacketWriter::skipOne()
{
    return skip(1);
}

int BlockPacketWriter::skip(uint64_t count)
{
    pendingSkip_ += count;
    return 0;
}

int BlockPacketWriter::finish()
{
    return flushSkip();
}

bool BlockPacketWriter::writtenRange(QVStream*& stream, int64_t& start, int64_t& length) const
{
    stream = index_;
    if (index_ == nullptr)
        return false;
    const int64_t end = index_->tell();
    if (end < 0 || start_ < 0 || end < start_)
        return false;
    start = start_;
    length = end - start_;
    return true;
}

} // namespace Quorvel
