#pragma once
// Test-only layout of the coded data of one OG3 image: the block index in the order of a
// block-order kind (absent keys as runs), the packets, and the kind-4 body around them, in both
// layouts and both index forms.
#include "format/og3/BlockKey.h"
#include "tools/writers/ContainerBuilder.h"

#include <cstdint>
#include <vector>

namespace Quorvel {

class OG3ImageInfoRecord;

// One stored piece of an image.
struct OG3Packet {
    BlockKey key;
    std::vector<uint8_t> bytes;
    bool raw = false;
    uint16_t slope = 0;   // written when the layout carries slopes
};

struct BlockDataChoice {
    int orderKind = 5;     // 1 mapped, 2 descending, 5 ascending
    int layout = 2;        // 0 interleaved, 2 indexed
    int indexVersion = 1;  // the body version: 0 (27-bit entries) or 1
    bool slopes = false;   // a 16-bit slope before every packet's data (image-info flag bit 2)
    // Longest run of absent keys in one entry (0: the longest the entry form holds).
    uint64_t longestRun = 0;
};

// Largest values an index entry holds in each form.
constexpr uint64_t kIndexValueLimitV0 = (1ull << 27) - 1;
constexpr uint64_t kIndexValueLimitV1 = (1ull << 54) - 1;

// Appends one index entry: stored (P) with the packet length, or a run of value absent keys.
// Throws std::invalid_argument for a value the form cannot hold.
void appendIndexEntry(std::vector<uint8_t>& out, bool stored, bool raw, uint64_t value, int indexVersion);

// The kind-4 body of an image's packets (every key not among them is absent). headerSize is the
// stored size of the object's header: version-0 index positions count from its first byte.
// Throws std::invalid_argument for packets outside the image or an order the image refuses.
BlockDataBody layOutBlockData(const OG3ImageInfoRecord& record, const std::vector<OG3Packet>& packets,
                              const BlockDataChoice& choice, int64_t headerSize);

// The stored header size of an image's kind-4 object as the container builder writes it.
int64_t blockDataHeaderSize(int32_t imageIndex, int indexVersion);

} // namespace Quorvel
