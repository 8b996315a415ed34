/*
 * Serves blocks from memory by key, counting probes and reads and recording each probed key. A set
 * failure status makes probe and readBlock return it before any lookup.
 */
#include "tests/common/MemoryBlockSource.h"

#include <cstring>

namespace Quorvel {

void MemoryBlockSource::put(const BlockKey& key, std::vector<uint8_t> bytes, bool raw)
{
    Piece piece;
    piece.bytes = std::move(bytes);
    if (raw)
        piece.flags |= BlockEntry::kRawSegment;
    putPiece(key, std::move(piece));
}

int MemoryBlockSource::probe(bool& present, const BlockKey& key)
{
    ++probes;
    probedKeys.push_back(key);
    present = false;
    if (failure_)
        return failure_;
    const auto it = pieces_.find(order(key));
    // A piece counts as present when its data or its length is known.
    present = it != pieces_.end() && (it->second.flags & (BlockEntry::kDataPresent | BlockEntry::kLengthKnown));
    return 0;
}

int MemoryBlockSource::readBlock(const BlockKey& key, BlockEntry& entry)
{
    ++reads;
    entry.clear();
    if (failure_)
        return failure_;
    const auto it = pieces_.find(order(key));
    // An unknown key succeeds and leaves the entry cleared.
    if (it == pieces_.end())
        return 0;
    const Piece& piece = it->second;
    uint8_t* bytes = nullptr;
    if (piece.flags & BlockEntry::kDataPresent) {
        // Allocates at least one byte, so present data never has a null pointer, and the entry is
        // flagged as owning the copy.
        bytes = new uint8_t[piece.bytes.empty() ? 1 : piece.bytes.size()];
        if (!piece.bytes.empty())
            std::memcpy(bytes, piece.bytes.data(), piece.bytes.size());
    }
    entry.data = bytes;
    entry.size = static_cast<uint32_t>(piece.bytes.size());
    entry.slope = 0;
    entry.flags = static_cast<uint8_t>(piece.flags | BlockEntry::kOwnsData);
    return 0;
}

} // namespace Quorvel
