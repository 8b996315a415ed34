#pragma once
// Block data of made-up pieces for tests of the block reader, cache and source: every kind of
// code block (no packets, first packet past plane 0, gaps, empty and raw packets), laid out by
// the test writer and read back through the container database.
#include "format/container/DBObjectHeader.h"
#include "format/container/OG3BlockDataObject.h"
#include "format/container/OndrilDB.h"
#include "format/og3/OG3ImageInfoRecord.h"
#include "support/QVDynamicMemStream.h"
#include "tests/common/OG3TestRecord.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/OG3BlockDataWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace QuorvelTest {

using Quorvel::BlockKey;
using Quorvel::OG3Packet;

using KeyOrder = std::tuple<int, int32_t, int, int>;
inline KeyOrder keyOrder(const BlockKey& k)
{
    return {k.subband, k.blockNumber, k.band, k.bitPlane};
}

// Deterministic pieces for every code block of the record.
inline std::vector<OG3Packet> syntheticPackets(const Quorvel::OG3ImageInfoRecord& record, uint32_t seed = 1)
{
    uint32_t state = seed * 2654435761u + 12345u;
    const auto next = [&](uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    std::vector<OG3Packet> packets;
    for (int s = 0; s < record.subbandCount; ++s) {
        for (uint32_t n = 0; n < record.blocksInSubband(s); ++n) {
            if (next(5) == 0)
                continue;   // a code block without packets
            for (uint16_t b = 0; b < record.bandCount; ++b) {
                if (next(6) == 0)
                    continue;   // a band without packets
                const uint32_t first = next(record.bitPlaneCount < 6 ? record.bitPlaneCount : 6);
                const uint32_t count = 1 + next(8);
                for (uint32_t p = first; p < record.bitPlaneCount && p < first + count; ++p) {
                    if (p != first && next(7) == 0)
                        continue;   // a gap inside the band
                    OG3Packet packet;
                    packet.key = BlockKey{int32_t(n), b, uint8_t(s), uint8_t(p)};
                    const uint32_t size = next(9) == 0 ? 0 : 1 + next(40);
                    for (uint32_t i = 0; i < size; ++i)
                        packet.bytes.push_back(uint8_t(next(256)));
                    packet.raw = next(3) == 0;
                    packet.slope = uint16_t(next(65536));
                    packets.push_back(std::move(packet));
                }
            }
        }
    }
    return packets;
}

// A container holding one kind-4 object for image 0 and the object read back.
struct BlockDataFile {
    std::vector<uint8_t> bytes;
    std::unique_ptr<Quorvel::QVDynamicMemStream> stream;
    std::unique_ptr<Quorvel::OndrilDB> db;
    Quorvel::OG3BlockDataObject* object = nullptr;

    // Opens the bytes as they are now (tests may damage them first).
    void open()
    {
        stream = Quorvel::memoryStreamOf(bytes);
        db = std::make_unique<Quorvel::OndrilDB>();
        ASSERT_EQ(db->init(), 0);
        ASSERT_EQ(db->registerType(new Quorvel::OG3BlockDataObjectType), 0);
        ASSERT_EQ(db->read(stream.get()), 0);
        Quorvel::DBObject* found = nullptr;
        ASSERT_EQ(db->getObject(Quorvel::DBObjectHeader(4, -1, -1, -1, 255, 255), found), 0);
        object = dynamic_cast<Quorvel::OG3BlockDataObject*>(found);
        ASSERT_NE(object, nullptr);
    }
};

// A leading data object moves the block data away from the start of the stream.
inline BlockDataFile makeBlockDataFile(const Quorvel::OG3ImageInfoRecord& record,
                                       const std::vector<OG3Packet>& packets, const Quorvel::BlockDataChoice& choice,
                                       const Quorvel::HeaderForm& form = {})
{
    const Quorvel::DBObjectHeader header(4, 0, 0, 0, 0, uint8_t(choice.indexVersion));
    const int64_t headerSize = int64_t(Quorvel::objectHeaderBytes(header, 0, form).size());
    Quorvel::ContainerBuilder builder;
    builder.data(7, 0, 0, {1, 2, 3});
    builder.blockData(0, Quorvel::layOutBlockData(record, packets, choice, headerSize),
                      uint8_t(choice.indexVersion), form);
    BlockDataFile file;
    file.bytes = builder.bytes();
    return file;
}

// The pieces by key.
inline std::map<KeyOrder, const OG3Packet*> packetsByKey(const std::vector<OG3Packet>& packets)
{
    std::map<KeyOrder, const OG3Packet*> map;
    for (const OG3Packet& p : packets)
        map[keyOrder(p.key)] = &p;
    return map;
}

} // namespace QuorvelTest
