#pragma once
// A block source over pieces held in memory, for tests of the block decoder and its users.
#include "format/og3/BlockSource.h"
#include "format/og3/OG3ImageInfoRecord.h"

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

namespace Quorvel {

class MemoryBlockSource : public BlockSource {
public:
    struct Piece {
        std::vector<uint8_t> bytes;
        uint8_t flags = BlockEntry::kDataPresent | BlockEntry::kLengthKnown;
    };

    explicit MemoryBlockSource(const OG3ImageInfoRecord* record = nullptr) : BlockSource(record) {}

    void put(const BlockKey& key, std::vector<uint8_t> bytes, bool raw = false);
    void putPiece(const BlockKey& key, Piece piece) { pieces_[order(key)] = std::move(piece); }
    // A status that every probe and read returns from then on (0: none).
    void failWith(int status) { failure_ = status; }

    int probe(bool& present, const BlockKey& key) override;
    int readBlock(const BlockKey& key, BlockEntry& entry) override;

    int probes = 0;
    int reads = 0;
    std::vector<BlockKey> probedKeys;

private:
    using Order = std::tuple<int, int, int, int>;
    static Order order(const BlockKey& k) { return {k.subband, k.blockNumber, k.band, k.bitPlane}; }

    std::map<Order, Piece> pieces_;
    int failure_ = 0;
};

} // namespace Quorvel
