#pragma once
// Turns a stream of segment choices into the body entries of an OG3 block-data object: runs of
// passed-over keys as skip entries, selected segments as packet entries with their payloads.
// In index mode the entries go to an index stream of their own and the payload stream holds
// only payloads, back to back; otherwise every payload follows its entry.
#include "quiblet/alloc/SegmentRecorder.h"

#include <cstdint>
#include <memory>

namespace Quorvel {

class QVStream;

class BlockPacketWriter : public SegmentRecorder {
public:
    static constexpr int32_t kIndexMode = 2;

    // In index mode without an index stream the writer makes and owns a memory stream. A
    // borrowed index stream is sought back to where it stood when the writer is deleted.
    // Each payload starts with the 16-bit slope key when slopeKeys is set, then the auxiliary
    // value in auxWidth bytes (1, 2 or 4; any other width writes none).
    BlockPacketWriter(QVStream* payloadStream, int32_t mode, QVStream* indexStream, bool slopeKeys, int auxWidth);
    ~BlockPacketWriter() override;
    BlockPacketWriter(const BlockPacketWriter&) = delete;
    BlockPacketWriter& operator=(const BlockPacketWriter&) = delete;

    void setPayloadStream(QVStream* stream) { payload_ = stream; }

    int begin() override;
    // The entry must hold its data. 2002 for a short payload write.
    int record(const BlockKey& key, const BlockEntry& entry) override;
    int skipOne() override;
    int skip(uint64_t count) override;
    int finish() override;

    // The index stream, where its entries start and how many bytes were written to it; false
    // without an index stream or when its position cannot be told.
    bool writtenRange(QVStream*& stream, int64_t& start, int64_t& length) const;
    uint64_t packetCount() const { return packetCount_; }

private:
    QVStream* entryTarget() const { return mode_ == kIndexMode ? index_ : payload_; }
    int flushSkip();

    QVStream* payload_;
    QVStream* index_;
    std::unique_ptr<QVStream> ownedIndex_;
    int64_t start_ = 0;
    int32_t mode_;
    uint64_t pendingSkip_ = 0;
    uint64_t packetCount_ = 0;
    bool slopeKeys_;
    int auxWidth_;
};

} // namespace Quorvel
