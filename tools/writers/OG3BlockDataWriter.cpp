/*
 * Lays out one image's coded packets as a block-data body. Packets are sorted by (subband, block,
 * band, bit plane), and a BlockKeyCursor walks the keys in the chosen order kind. Each key either
 * adds to a run of absent keys or, when a packet holds it, writes a stored index entry and the
 * packet's bytes. Runs are written out before each stored entry and at the end, split so that no
 * entry holds more than the form's limit or the chosen longest run. Layout 0 puts each packet's
 * data right after its entry; layout 2 gathers the data first, appends the index after it and
 * records where the index starts.
 */
#include "tools/writers/OG3BlockDataWriter.h"

#include "format/container/DBObjectHeader.h"
#include "format/container/DBObjectType.h"
#include "format/og3/BlockKeyCursor.h"
#include "format/og3/OG3ImageInfoRecord.h"
#include "tools/writers/ContainerBuilder.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <tuple>

namespace Quorvel {

namespace {

// Flag bits of an entry's first byte; its low 5 bits carry the lowest bits of the value.
constexpr uint8_t kStored = 0x80;
constexpr uint8_t kRaw = 0x40;
constexpr uint8_t kMore = 0x20;
// Bytes of the body before the coded data, not counting the index-position field whose width is
// added to it.
constexpr uint64_t kBasePrefix = 10;

using KeyOrder = std::tuple<int, int32_t, int, int>;
// Subband and block number lead the tuple, so map order and lower_bound group packets by block,
// and the same-block test can read the first two fields.
KeyOrder orderOf(const BlockKey& k)
{
    return {k.subband, k.blockNumber, k.band, k.bitPlane};
}

} // namespace

// The first byte holds stored, raw and more flags and 5 value bits; each following byte carries 7
// bits with 0x80 marking more. Example: a run of 100 gives 0x24 (more flag plus 100 & 31 = 4),
// then 0x03 (100 >> 5).
void appendIndexEntry(std::vector<uint8_t>& out, bool stored, bool raw, uint64_t value, int indexVersion)
{
    const uint64_t limit = indexVersion == 1 ? kIndexValueLimitV1 : kIndexValueLimitV0;
    // Checked before encoding, so version 0's third extra byte never needs more than 8 bits (5 + 7
    // + 7 + 8 = 27).
    if (value > limit)
        throw std::invalid_argument("index entry value too large for its form");
    uint8_t first = static_cast<uint8_t>((stored ? kStored : 0) | (raw ? kRaw : 0) | (value & 0x1F));
    value >>= 5;
    if (value != 0)
        first |= kMore;
    out.push_back(first);
    for (int group = 0; value != 0; ++group) {
        // After two 7-bit groups a version-0 entry ends with one plain byte and no continuation
        // bit; version 1 keeps using 7-bit groups, up to 5 + 7 × 7 = 54 bits.
        if (indexVersion != 1 && group == 2) {
            out.push_back(static_cast<uint8_t>(value));   // the last byte: eight value bits
            return;
        }
        uint8_t byte = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
        if (value != 0)
            byte |= 0x80;
        out.push_back(byte);
    }
}

// Measures the serialised header for this image index and index version, with the other fields
// left at zero.
int64_t blockDataHeaderSize(int32_t imageIndex, int indexVersion)
{
    const DBObjectHeader header(OBJECT_KIND_OG3_BLOCK_DATA, 0, 0, imageIndex, 0, static_cast<uint8_t>(indexVersion));
    return static_cast<int64_t>(objectHeaderBytes(header, 0).size());
}

BlockDataBody layOutBlockData(const OG3ImageInfoRecord& record, const std::vector<OG3Packet>& packets,
                              const BlockDataChoice& choice, int64_t headerSize)
{
    if (choice.layout != 0 && choice.layout != 2)
        throw std::invalid_argument("layout must be 0 or 2");
    if (choice.indexVersion != 0 && choice.indexVersion != 1)
        throw std::invalid_argument("index version must be 0 or 1");
    // Packets sharing a key overwrite one another, so the last one in the list is the one stored.
    std::map<KeyOrder, const OG3Packet*> byKey;
    for (const OG3Packet& p : packets) {
        if (!p.key.isValid(record))
            throw std::invalid_argument("packet key outside the image");
        byKey[orderOf(p.key)] = &p;
    }
    BlockKeyCursor cursor;
    if (!cursor.init(record, choice.orderKind))
        throw std::invalid_argument("the order kind cannot serve the image");

    const uint64_t formLimit = choice.indexVersion == 1 ? kIndexValueLimitV1 : kIndexValueLimitV0;
    // 0 means the form's own limit; a larger request is cut down to that limit.
    const uint64_t longestRun = choice.longestRun == 0 ? formLimit : std::min(choice.longestRun, formLimit);
    std::vector<uint8_t> index;
    std::vector<uint8_t> data;
    uint64_t run = 0;
    // Example: a run of 300 with longestRun 128 becomes entries of 128, 128 and 44.
    const auto flushRun = [&] {
        while (run > 0) {
            const uint64_t n = std::min(run, longestRun);
            appendIndexEntry(index, false, false, n, choice.indexVersion);
            run -= n;
        }
    };
    // Keys without packets are counted, not visited one by one, when the rest of a block is empty.
    const uint64_t planes = record.bitPlaneCount;
    // A key's place inside its block is band × planes + bitPlane; with 32 planes and 3 bands a
    // block has 96 keys.
    const uint64_t keysPerBlock = planes * record.bandCount;
    while (cursor.key().isNotEnd()) {
        const BlockKey key = cursor.key();
        // This finds the first packet at or after the cursor's key; if that packet is in another
        // block or there is none, the rest of this block is absent.
        const auto it = byKey.lower_bound(orderOf(key));
        const bool sameBlock = it != byKey.end() && std::get<0>(it->first) == key.subband &&
                               std::get<1>(it->first) == key.blockNumber;
        if (!sameBlock) {
            // Example: 96 keys per block, cursor at band 1, plane 5 (offset 37): 59 keys join the
            // run.
            const uint64_t rest = keysPerBlock - (uint64_t(key.band) * planes + key.bitPlane);
            run += rest;
            cursor.advance(rest);
            continue;
        }
        const OG3Packet& packet = *it->second;
        // The packet lies later in this block: the keys between are absent. Example: cursor at
        // offset 0 and packet at band 0, plane 3 gives a gap of 3.
        if (it->first != orderOf(key)) {
            const uint64_t gap = (uint64_t(packet.key.band) * planes + packet.key.bitPlane) -
                                 (uint64_t(key.band) * planes + key.bitPlane);
            run += gap;
            cursor.advance(gap);
            continue;
        }
        // The pending run must be written first so that index entries stay in key order.
        flushRun();
        // The entry's value is the packet's byte count; the slope bytes are not included.
        appendIndexEntry(index, true, packet.raw, packet.bytes.size(), choice.indexVersion);
        std::vector<uint8_t>& out = choice.layout == 0 ? index : data;
        // The slope is written big-endian before the data, in whichever vector the layout uses.
        if (choice.slopes) {
            out.push_back(static_cast<uint8_t>(packet.slope >> 8));
            out.push_back(static_cast<uint8_t>(packet.slope));
        }
        out.insert(out.end(), packet.bytes.begin(), packet.bytes.end());
        cursor.advance(1);
    }
    // Absent keys after the last packet still need entries.
    flushRun();

    BlockDataBody body;
    body.orderKind = static_cast<uint8_t>(choice.orderKind);
    body.layout = static_cast<uint8_t>(choice.layout);
    body.indexWidth = choice.indexVersion == 1 ? 8 : 4;
    if (choice.layout == 2) {
        // Example: version 1 with 1000 data bytes puts the index at 10 + 8 + 1000 = 1018; version
        // 0 adds headerSize to 10 + 4 + 1000.
        const uint64_t prefix = kBasePrefix + body.indexWidth;
        // Version 1 counts from the body's first byte, version 0 from the object's.
        body.indexPosition = static_cast<int64_t>(prefix + data.size()) + (choice.indexVersion == 1 ? 0 : headerSize);
        body.coded = std::move(data);
        body.coded.insert(body.coded.end(), index.begin(), index.end());
    } else {
        body.coded = std::move(index);
    }
    body.dataSize = body.coded.size();
    return body;
}

} // namespace Quorvel
