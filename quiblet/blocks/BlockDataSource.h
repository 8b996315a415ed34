#pragma once
// Writes the body of an OG3 block-data object from what a block source holds: an 18-byte
// prefix (order kind, index layout, packet count, index offset), the packets' payloads as the
// packet writer wrote them, then the packet writer's index.
#include "format/container/DBObjectProxy.h"

#include <cstdint>
#include <memory>

namespace Quorvel {

class BlockMover;
class BlockPacketWriter;

class BlockDataSource : public ObjectBodySource {
public:
    static constexpr uint8_t kIndexLayout = 2;
    static constexpr int64_t kPrefixSize = 18;

    // The packet writer is not owned; the mover is.
    BlockDataSource(int32_t orderKind, BlockPacketWriter& packetWriter, std::unique_ptr<BlockMover> mover);
    ~BlockDataSource() override;

    // 0, 2002 for a failed write or position, 2010 when the packet writer has no index, or the
    // first status of the mover or a stream.
    int write(QVStream* stream) override;
    int writeBlocks(QVStream* stream);

private:
    int32_t orderKind_;
    BlockPacketWriter& packetWriter_;
    int64_t countPosition_ = 0;
    int64_t indexOffsetPosition_ = 0;
    int64_t bodyStart_ = 0;
    std::unique_ptr<BlockMover> mover_;
};

} // namespace Quorvel
