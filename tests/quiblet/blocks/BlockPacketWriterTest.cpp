/*
 * Checks how BlockPacketWriter lays out packets when interleaved and in index mode, and how
 * RunRecorder turns recorder calls into a run list. Each test writes into a 4096-byte in-memory
 * stream and compares the exact bytes. In index mode the stream holds only the payloads, and the
 * entries go to a second stream that writtenRange hands back.
 */
#include "quiblet/blocks/BlockPacketWriter.h"

#include "format/og3/BlockEntry.h"
#include "format/og3/BlockKey.h"
#include "quiblet/blocks/RunRecorder.h"
#include "quiblet/document/RunList.h"
#include "support/QVDynamicMemStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quorvel {
namespace {

std::vector<uint8_t> content(const QVDynamicMemStream& stream)
{
    return std::vector<uint8_t>(stream.data(), stream.data() + stream.size());
}

struct Memory {
    Memory()
    {
        stream.initialize(4096);
        stream.open();
    }
    QVDynamicMemStream stream;
};

// Hands a new buffer to the entry, fills it and marks the length known. The default slope and aux
// show up as 0x12 0x34 and 0x01 0x02 in the interleaved packet.
void fillSegment(BlockEntry& entry, uint32_t size, uint8_t fill, uint16_t slope = 0x1234, int32_t aux = 0x0102)
{
    entry.adoptData(new uint8_t[size], size);
    for (uint32_t i = 0; i < size; ++i)
        entry.data[i] = fill;
    entry.flags |= BlockEntry::kLengthKnown;
    entry.slope = slope;
    entry.aux = aux;
}

TEST(BlockPacketWriter, InterleavedPacketCarriesKeyAuxiliaryAndData)
{
    Memory out;
    // With true and 2 as the last arguments, the packet carries the slope and a two-byte auxiliary
    // value: 2 header bytes, 2 slope, 2 aux, then the 300 data bytes.
    BlockPacketWriter writer(&out.stream, 0, nullptr, true, 2);
    ASSERT_EQ(writer.begin(), 0);
    BlockEntry entry;
    fillSegment(entry, 300, 7);
    ASSERT_EQ(writer.record(BlockKey{}, entry), 0);
    const std::vector<uint8_t> bytes = content(out.stream);
    ASSERT_EQ(bytes.size(), 2u + 2 + 2 + 300);
    EXPECT_EQ(bytes[0], 0xAC);
    EXPECT_EQ(bytes[1], 0x09);
    EXPECT_EQ(bytes[2], 0x12);
    EXPECT_EQ(bytes[3], 0x34);
    EXPECT_EQ(bytes[4], 0x01);
    EXPECT_EQ(bytes[5], 0x02);
    EXPECT_EQ(bytes[6], 7);
    EXPECT_EQ(writer.packetCount(), 1u);
}

TEST(BlockPacketWriter, SkipsGatherIntoOneEntry)
{
    Memory out;
    BlockPacketWriter writer(&out.stream, 0, nullptr, false, 0);
    ASSERT_EQ(writer.begin(), 0);
    // Three skips and then one are gathered into a single entry counting 4.
    ASSERT_EQ(writer.skip(3), 0);
    ASSERT_EQ(writer.skipOne(), 0);
    ASSERT_EQ(writer.finish(), 0);
    EXPECT_EQ(content(out.stream), (std::vector<uint8_t>{0x04}));
}

TEST(BlockPacketWriter, IndexModeKeepsEntriesApartFromPayloads)
{
    Memory out;
    BlockPacketWriter writer(&out.stream, BlockPacketWriter::kIndexMode, nullptr, false, 0);
    ASSERT_EQ(writer.begin(), 0);
    BlockEntry raw, plain;
    fillSegment(raw, 2, 9);
    fillSegment(plain, 3, 5);
    // Although flagged raw, its payload follows the plain one in record order.
    raw.flags |= BlockEntry::kRawSegment;
    ASSERT_EQ(writer.skip(40), 0);
    ASSERT_EQ(writer.record(BlockKey{}, plain), 0);
    ASSERT_EQ(writer.record(BlockKey{}, raw), 0);
    ASSERT_EQ(writer.finish(), 0);
    EXPECT_EQ(content(out.stream), (std::vector<uint8_t>{5, 5, 5, 9, 9}));
    QVStream* index = nullptr;
    int64_t start = -1, length = -1;
    // Only index mode has a separate entry stream, and the interleaved writer below reports none.
    ASSERT_TRUE(writer.writtenRange(index, start, length));
    EXPECT_EQ(start, 0);
    ASSERT_EQ(length, 4);
    const auto* memory = dynamic_cast<QVDynamicMemStream*>(index);
    ASSERT_NE(memory, nullptr);
    // A skip of 40 (two bytes: 0x28 low bits 8 with continuation, then 1), then two packets.
    EXPECT_EQ(content(*memory), (std::vector<uint8_t>{0x28, 0x01, 0x83, 0xC2}));
    BlockPacketWriter interleaved(&out.stream, 0, nullptr, false, 0);
    EXPECT_FALSE(interleaved.writtenRange(index, start, length));
}

TEST(RunRecorder, ChosenSegmentsWithoutDataAreWanted)
{
    RunListWriter runs;
    ASSERT_EQ(runs.init(5, -1), 0);
    RunRecorder recorder(runs);
    BlockEntry lengthOnly;
    lengthOnly.flags = BlockEntry::kLengthKnown;
    lengthOnly.size = 4;
    ASSERT_EQ(recorder.begin(), 0);
    ASSERT_EQ(recorder.skip(2), 0);
    ASSERT_EQ(recorder.record(BlockKey{}, lengthOnly), 0);
    ASSERT_EQ(recorder.record(BlockKey{}, lengthOnly), 0);
    BlockEntry held;
    fillSegment(held, 1, 1);
    ASSERT_EQ(recorder.record(BlockKey{}, held), 0);
    // The held segment and this skip together make the last unwanted run of 2.
    ASSERT_EQ(recorder.skipOne(), 0);
    ASSERT_EQ(recorder.finish(), 0);
    ASSERT_EQ(runs.flush(), 0);
    EXPECT_FALSE(runs.nothingRequested());
    Memory out;
    ASSERT_EQ(runs.write(out.stream), 0);
    // "prc" 1, code 5, length 3, then runs 2 unwanted, 2 wanted, 2 unwanted.
    EXPECT_EQ(content(out.stream), (std::vector<uint8_t>{'p', 'r', 'c', 1, 5, 3, 0x02, 0x82, 0x02}));
}

} // namespace
} // namespace Quorvel
