/*
 * Writes a block-data body in one pass and patches its prefix once the sizes are known. write
 * points the packet writer at the output stream, writes the prefix with zeroed count and offset,
 * runs the mover between the writer's begin and finish, fills in both fields, then appends the
 * writer's index bytes.
 */
#include "quiblet/blocks/BlockDataSource.h"

#include "format/container/ContainerStatus.h"
#include "quiblet/alloc/BlockMover.h"
#include "quiblet/blocks/BlockPacketWriter.h"
#include "support/QVBigEndian.h"
#include "support/QVStreamUtils.h"

namespace Quorvel {

BlockDataSource::BlockDataSource(int32_t orderKind, BlockPacketWriter& packetWriter,
                                 std::unique_ptr<BlockMover> mover)
    : orderKind_(orderKind), packetWriter_(packetWriter), mover_(std::move(mover))
{
}

BlockDataSource::~BlockDataSource() = default;

int BlockDataSource::writeBlocks(QVStream*)
{
    // The mover's status passes through unchanged; with no mover the result is DB_STS_NOT_FOUND.
    return mover_ ? mover_->run() : DB_STS_NOT_FOUND;
}

int BlockDataSource::write(QVStream* stream)
{
    packetWriter_.setPayloadStream(stream);
    bodyStart_ = stream->tell();
    if (bodyStart_ < 0 || !writeBE(stream, uint8_t(orderKind_), 1) || !writeBE(stream, kIndexLayout, 1))
        return DB_STS_WRITE;
    countPosition_ = stream->tell();
    if (countPosition_ < 0 || !writeBE(stream, 0, 8))
        return DB_STS_WRITE;
    indexOffsetPosition_ = stream->tell();
    if (indexOffsetPosition_ < 0 || !writeBE(stream, 0, 8))
        return DB_STS_WRITE;

    if (const int status = packetWriter_.begin())
        return status;
    if (const int status = writeBlocks(stream))
        return status;
    if (const int status = packetWriter_.finish())
        return status;

    const int64_t end = stream->tell();
    if (end < 0)
        return DB_STS_WRITE;
    // The index offset counts from the body's start: a body at 100 whose payloads end at 618
    // records 518.
    if (stream->seek(countPosition_, QV_SEEK_BEG) != 0 || !writeBE(stream, packetWriter_.packetCount(), 8))
        return DB_STS_WRITE;
    if (stream->seek(indexOffsetPosition_, QV_SEEK_BEG) != 0 || !writeBE(stream, uint64_t(end - bodyStart_), 8))
        return DB_STS_WRITE;
    if (stream->seek(end, QV_SEEK_BEG) != 0)
        return DB_STS_WRITE;

    QVStream* index = nullptr;
    int64_t start = 0, length = 0;
    // A packet writer without an index stream fails here, after the payloads are already written.
    if (!packetWriter_.writtenRange(index, start, length))
        return DB_STS_NO_TYPE;
    const int64_t held = index->tell();
    if (held < 0)
        return DB_STS_READ;
    if (index->seek(start, QV_SEEK_BEG) != 0)
        return DB_STS_READ;
    // The index stream's position is restored whether or not the copy succeeded.
    const int status = copyStreamBytes(stream, index, length);
    index->seek(held, QV_SEEK_BEG);
    return status;
}

} // namespace Quorvel
