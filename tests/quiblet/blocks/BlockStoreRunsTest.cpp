#include "quiblet/blocks/BlockStore.h"

#include "format/og3/OG3BlockSource.h"
#include "format/wavelet/BlockOrder.h"
#include "quiblet/alloc/BlockMover.h"
#include "quiblet/alloc/EncodingSettings.h"
#include "quiblet/alloc/RateAllocator.h"
#include "quiblet/blocks/BlockDataSource.h"
#include "tests/quiblet/blocks/RunListTestSupport.h"
#include "quiblet/blocks/BlockPacketWriter.h"
#include "quiblet/blocks/BlockTable.h"
#include "quiblet/document/RunList.h"
#include "support/QVBigEndian.h"
#include "support/QVDynamicMemStream.h"
#include "support/QVStreamUtils.h"
#include "tests/common/MemoryBlockSource.h"
#include "tests/common/OG3TestRecord.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Quorvel {
namespace {

// Records runs as the writer is given them, merging neighbours of one flag.
class RunCollector {
public:
    RunCollector() { writer.init(5, -1); }
    Runs runs() { return runsOf(writer); }
    RunListWriter writer;
};

std::unique_ptr<QVDynamicMemStream> memory(const std::vector<uint8_t>& bytes = {})
{
    auto stream = std::make_unique<QVDynamicMemStream>();
    stream->initialize(4096);
    stream->open();
    if (!bytes.empty())
        stream->write(bytes.data(), uint32_t(bytes.size()));
    stream->seek(0, QV_SEEK_BEG);
    return stream;
}

// A run list reader over the given runs (order kind 5).
std::unique_ptr<RunListReader> runList(const Runs& runs)
{
    RunListWriter writer;
    writer.init(5, -1);
    for (const auto& [count, wanted] : runs)
        writer.addRun(count, wanted);
    writer.flush();
    auto stream = memory();
    writer.write(*stream);
    stream->seek(0, QV_SEEK_BEG);
    auto reader = std::make_unique<RunListReader>();
    EXPECT_EQ(reader->read(*stream), 0);
    return reader;
}

// 32 x 32, no levels, blocks of 16: four code blocks of subband 0.
OG3ImageInfoRecord runRecord(int bands = 1, int planes = 8)
{
    return makeTestRecord(32, 32, 0, 16, bands, planes);
}

std::unique_ptr<BlockStore> makeStore(const OG3ImageInfoRecord& record)
{
    auto store = std::make_unique<BlockStore>(record);
    EXPECT_EQ(store->init(97, 1000), 0);
    return store;
}

// Header packets (length and slope, no data), one per key.
std::vector<uint8_t> headerPackets(const std::vector<uint32_t>& lengths)
{
    std::vector<uint8_t> out;
    for (uint32_t length : lengths) {
        if (length == 0) {
            out.push_back(0x00);
            continue;
        }
        out.push_back(0x80);
        out.push_back(uint8_t(length));   // lengths below 128 in these tests
        out.push_back(0x3F);
        out.push_back(0x80);
    }
    return out;
}

TEST(BlockStoreRuns, AFreshStoreWantsEveryPlaneInsideTheRegion)
{
    const OG3ImageInfoRecord record = runRecord(2, 4);
    auto store = makeStore(record);
    RunCollector runs;
    // The top-left block only: 8 keys wanted, then the other three blocks not.
    ASSERT_EQ(store->exportMissingRuns(RegionRect{0, 0, 15, 15}, 0, runs.writer), 0);
    EXPECT_EQ(runs.runs(), (Runs{{8, true}, {24, false}}));
    RunCollector outside;
    EXPECT_EQ(store->exportMissingRuns(RegionRect{0, 0, 32, 15}, 0, outside.writer), 2009);
}

TEST(BlockStoreRuns, KnownLengthsEndTheWantedPlanes)
{
    const OG3ImageInfoRecord record = runRecord(1, 8);
    auto store = makeStore(record);
    // Planes 0 to 4 of block 0 get their lengths (plane 2 is empty).
    auto request = runList({{5, true}, {27, false}});
    auto packets = memory(headerPackets({10, 11, 0, 12, 13}));
    ASSERT_EQ(store->importRuns(*request, *packets), 0);
    EXPECT_EQ(store->generation(), 1u);
    RunCollector runs;
    ASSERT_EQ(store->exportMissingRuns(RegionRect{0, 0, 31, 15}, 0, runs.writer), 0);
    EXPECT_EQ(runs.runs(), (Runs{{5, false}, {11, true}, {16, false}}));
    RegionMeasure m;
    ASSERT_EQ(store->measureRegion(RegionRect{0, 0, 15, 15}, 0, m), 0);
    EXPECT_TRUE(m.complete);
    EXPECT_EQ(m.lengthCount, 4u);
    EXPECT_EQ(m.lengthBytes, 46u);
    EXPECT_EQ(m.dataCount, 0u);
}

TEST(BlockStoreRuns, KnownEmptyBandsAreNotAskedForAndHideNothing)
{
    const OG3ImageInfoRecord record = runRecord(2, 2);
    auto store = makeStore(record);
    // Block 0: band 0 empty (two 00 packets), band 1 has a length on plane 0.
    auto request = runList({{4, true}, {12, false}});
    auto packets = memory({0x00, 0x00, 0x80, 0x05, 0x3F, 0x80, 0x00});
    ASSERT_EQ(store->importRuns(*request, *packets), 0);
    EXPECT_TRUE(store->probe(BlockKey{0, 0, 0, 0}));
    RunCollector runs;
    ASSERT_EQ(store->exportMissingRuns(RegionRect{0, 0, 15, 15}, 0, runs.writer), 0);
    EXPECT_EQ(runs.runs(), (Runs{{16, false}}));
    // Only known-empty markers: no change to report.
    const uint32_t before = store->generation();
    auto emptyRequest = runList({{4, false}, {2, true}, {10, false}});
    auto nothing = memory({0x00, 0x00});
    ASSERT_EQ(store->importRuns(*emptyRequest, *nothing), 0);
    EXPECT_EQ(store->generation(), before);
    RegionMeasure m;
    ASSERT_EQ(store->measureRegion(RegionRect{16, 0, 31, 15}, 0, m), 0);
    EXPECT_FALSE(m.complete);   // band 1 of block 1 is still unknown
    // Every band of block 3 empty: complete with nothing in it.
    auto lastBlock = runList({{12, false}, {4, true}});
    auto empties = memory({0x00, 0x00, 0x00, 0x00});
    ASSERT_EQ(store->importRuns(*lastBlock, *empties), 0);
    ASSERT_EQ(store->measureRegion(RegionRect{16, 16, 31, 31}, 0, m), 0);
    EXPECT_TRUE(m.complete);
    EXPECT_EQ(m.lengthCount, 0u);
}

TEST(BlockStoreRuns, DataFollowTheLengthsOfAnEarlierAnswer)
{
    const OG3ImageInfoRecord record = runRecord(1, 2);
    auto store = makeStore(record);
    auto header = runList({{2, true}, {6, false}});
    auto lengths = memory(headerPackets({3, 2}));
    ASSERT_EQ(store->importRuns(*header, *lengths), 0);
    auto data = memory({0x40, 1, 2, 3, 0x40, 4, 5});
    ASSERT_EQ(store->importRuns(*header, *data), 0);
    EXPECT_EQ(store->generation(), 2u);
    BlockTable table(*store, std::make_unique<CodeBlockData>(record));
    BlockEntry entry;
    ASSERT_EQ(table.readBlock(BlockKey{0, 0, 0, 1}, entry), 0);
    ASSERT_TRUE(entry.hasData());
    EXPECT_EQ(std::vector<uint8_t>(entry.data, entry.data + entry.size), (std::vector<uint8_t>{4, 5}));
    EXPECT_EQ(entry.slope, 0x3F80);
}

TEST(BlockStoreRuns, DataWithoutAKnownLengthCannotBeFramed)
{
    const OG3ImageInfoRecord record = runRecord(1, 2);
    // Never told the length (or evicted since): the bytes that follow cannot be placed.
    auto store = makeStore(record);
    auto request = runList({{2, true}, {6, false}});
    auto data = memory({0x40, 1, 2, 3, 0x40, 4, 5});
    EXPECT_EQ(store->importRuns(*request, *data), 2005);
    EXPECT_FALSE(store->probe(BlockKey{0, 0, 0, 0}));
    // The same for a block that has a list but not this plane's length.
    auto lengths = runList({{1, true}, {7, false}});
    auto first = memory(headerPackets({3}));
    ASSERT_EQ(store->importRuns(*lengths, *first), 0);
    auto both = runList({{2, true}, {6, false}});
    auto more = memory({0x40, 1, 2, 3, 0x40, 4, 5});
    EXPECT_EQ(store->importRuns(*both, *more), 2005);
}

// Everything the store holds of the 32 x 32 image, segment by segment, and its generation.
std::vector<uint32_t> contentOf(BlockStore& store)
{
    const OG3ImageInfoRecord& record = store.record();
    std::vector<uint32_t> out{store.generation()};
    std::vector<BlockEntry> entries(size_t(record.bandCount) * record.bitPlaneCount);
    for (int32_t block = 0; block < 4; ++block) {
        out.push_back(store.probe(BlockKey{block, 0, 0, 0}));
        EXPECT_EQ(store.copyBlock(BlockKey{block, 0, 0, 0}, entries.data()), 0);
        for (const BlockEntry& e : entries) {
            out.insert(out.end(), {uint32_t(e.flags & ~BlockEntry::kOwnsData), e.size, e.slope});
            if (e.hasData() && e.data != nullptr)
                out.insert(out.end(), e.data, e.data + e.size);
        }
    }
    RunCollector runs;
    EXPECT_EQ(store.exportMissingRuns(RegionRect{0, 0, 31, 31}, 0, runs.writer), 0);
    for (const auto& [count, wanted] : runs.runs())
        out.insert(out.end(), {uint32_t(count), uint32_t(wanted)});
    return out;
}

// One segment of an answer: its packet's flags, bytes and auxiliary value.
struct SentSegment {
    std::vector<uint8_t> bytes;
    int32_t aux;
};

// The packets of an answer as a server writes them, with the flags given (0x80 length and
// slope, 0x40 the bytes) and the auxiliary value in the record's width.
std::vector<uint8_t> packetsOf(const std::vector<SentSegment>& segments, uint8_t flags, int auxWidth)
{
    auto out = memory();
    for (const SentSegment& s : segments) {
        BlockEntry entry;
        entry.flags = flags;
        entry.size = uint32_t(s.bytes.size());
        entry.slope = 0x3F80;
        entry.aux = s.aux;
        entry.data = const_cast<uint8_t*>(s.bytes.data());   // borrowed: the entry does not own it
        EXPECT_EQ(entry.write(*out, (flags & BlockEntry::kLengthKnown) != 0, (flags & BlockEntry::kDataPresent) != 0,
                              auxWidth),
                  0);
        entry.data = nullptr;
    }
    return std::vector<uint8_t>(out->data(), out->data() + out->size());
}

// The block-data body a saved document holds for what the store holds, written as a document
// image writes it (index layout, mapped order, the record's slope flag and auxiliary width).
std::vector<uint8_t> savedBody(BlockStore& store)
{
    const OG3ImageInfoRecord& record = store.record();
    BlockTable table(store, std::make_unique<CodeBlockData>(record));
    EncodingSettings settings(nullptr, nullptr, record);
    auto out = memory();
    BlockPacketWriter packets(out.get(), BlockPacketWriter::kIndexMode, nullptr, record.bit2Flag,
                              record.auxFieldWidth);
    std::unique_ptr<RateAllocator> allocator = createAllocator(settings, packets, table);
    {
        BlockDataSource body(kBlockOrderMapped, packets, allocator->createMover(kBlockOrderMapped, settings, table));
        EXPECT_EQ(body.write(out.get()), 0);
    }
    return std::vector<uint8_t>(out->data(), out->data() + out->size());
}

// Reads a saved body back: the auxiliary value of each packet, by its first byte (the tests give
// every segment a different one).
std::map<uint8_t, int32_t> auxOfSavedPackets(const std::vector<uint8_t>& body, int auxWidth)
{
    std::map<uint8_t, int32_t> out;
    auto in = memory(body);
    uint64_t kind = 0, count = 0, indexOffset = 0;
    EXPECT_TRUE(readBE(in.get(), kind, 1) && readBE(in.get(), kind, 1) && readBE(in.get(), count, 8) &&
                readBE(in.get(), indexOffset, 8));
    int64_t payload = BlockDataSource::kPrefixSize;
    int64_t index = int64_t(indexOffset);
    const unsigned width = auxFieldBytes(auxWidth);
    while (index < int64_t(body.size())) {
        in->seek(index, QV_SEEK_BEG);
        uint64_t length = 0;
        uint8_t flags = 0;
        EXPECT_EQ(readVarLength(*in, length, 2, &flags), 0);
        index = in->tell();
        if (!(flags & 0x80))
            continue;   // a skip entry
        in->seek(payload, QV_SEEK_BEG);
        uint64_t aux = 0;
        EXPECT_TRUE(readBE(in.get(), aux, width));
        std::vector<uint8_t> bytes(length);
        EXPECT_EQ(in->read(bytes.data(), uint32_t(length)), uint32_t(length));
        payload = in->tell();
        const unsigned shift = 64 - 8 * width;
        if (!bytes.empty())
            out[bytes[0]] = width ? int32_t(int64_t(aux << shift) >> shift) : 0;
    }
    EXPECT_EQ(out.size(), count);
    return out;
}

TEST(BlockStoreRuns, AuxiliaryValuesAreKeptAndSavedWhateverRoadTheSegmentsCameBy)
{
    // Planes 0 and 1 of blocks 0 and 1, with auxiliary values that fill each width, negative
    // ones included.
    const struct {
        int auxWidth;
        std::vector<SentSegment> segments;
    } cases[] = {
        {1, {{{1, 2, 3}, -3}, {{4, 5}, 100}, {{6}, 85}, {{7, 8, 9, 10}, -128}}},
        {2, {{{1, 2, 3}, -300}, {{4, 5}, 0x1234}, {{6}, 1}, {{7, 8, 9, 10}, -32768}}},
        {4, {{{1, 2, 3}, -70000}, {{4, 5}, 0x12345678}, {{6}, 7}, {{7, 8, 9, 10}, INT32_MIN}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("auxiliary width " + std::to_string(c.auxWidth));
        OG3ImageInfoRecord record = runRecord(1, 2);
        record.auxFieldWidth = uint8_t(c.auxWidth);
        std::map<uint8_t, int32_t> sent;
        for (const SentSegment& s : c.segments)
            sent[s.bytes[0]] = s.aux;

        // Each segment whole in one packet, every block-band new to the store...
        auto fresh = makeStore(record);
        auto request = runList({{4, true}, {4, false}});
        auto whole = memory(packetsOf(c.segments, BlockEntry::kLengthKnown | BlockEntry::kDataPresent, c.auxWidth));
        ASSERT_EQ(fresh->importRuns(*request, *whole), 0);
        // ... or the lengths first, then the bytes for block-bands the store already holds.
        auto held = makeStore(record);
        auto lengths = memory(packetsOf(c.segments, BlockEntry::kLengthKnown, c.auxWidth));
        ASSERT_EQ(held->importRuns(*request, *lengths), 0);
        auto bytes = memory(packetsOf(c.segments, BlockEntry::kDataPresent, c.auxWidth));
        ASSERT_EQ(held->importRuns(*request, *bytes), 0);

        for (BlockStore* store : {fresh.get(), held.get()}) {
            std::vector<BlockEntry> entries(record.bitPlaneCount);
            for (int32_t block = 0; block < 2; ++block) {
                ASSERT_EQ(store->copyBlock(BlockKey{block, 0, 0, 0}, entries.data()), 0);
                for (size_t p = 0; p < entries.size(); ++p)
                    EXPECT_EQ(entries[p].aux, c.segments[size_t(block) * 2 + p].aux) << block << " " << p;
            }
        }
        // A document saved from either holds the values sent, and the two save the same bytes.
        const std::vector<uint8_t> saved = savedBody(*held);
        EXPECT_EQ(auxOfSavedPackets(saved, c.auxWidth), sent);
        EXPECT_EQ(saved, savedBody(*fresh));
    }
}

TEST(BlockStoreRuns, AnswersCutShortOrAtOddsWithTheLengthsLeaveTheStoreAsItWas)
{
    const OG3ImageInfoRecord record = runRecord(1, 2);
    const std::vector<uint8_t> full = headerPackets({3, 2, 7, 9});
    for (size_t cut = 0; cut < full.size(); ++cut) {
        auto store = makeStore(record);
        const std::vector<uint32_t> before = contentOf(*store);
        auto request = runList({{4, true}, {4, false}});
        auto packets = memory(std::vector<uint8_t>(full.begin(), full.begin() + ptrdiff_t(cut)));
        // A short read: 2001, or the stream's own status when it has one.
        EXPECT_NE(store->importRuns(*request, *packets), 0) << cut;
        EXPECT_EQ(contentOf(*store), before) << cut;
    }

    // Data answers to lengths 3 and 2 of block 0.
    const struct {
        std::vector<uint8_t> packets;
        int status;
    } data[] = {
        {{0x40, 1, 2}, 2001},                         // the first packet's bytes cut short
        {{0x40, 1, 2, 3, 0x40, 4}, 2001},             // the second's
        {{0x40, 1, 2, 3, 0x40, 4, 5, 6}, 2005},       // a byte more than the lengths said
        {{0xC0, 0x02, 0, 1, 1, 2, 0x40, 4}, 2001},    // a length of its own, then cut short
    };
    for (const auto& c : data) {
        auto store = makeStore(record);
        auto request = runList({{2, true}, {6, false}});
        auto lengths = memory(headerPackets({3, 2}));
        ASSERT_EQ(store->importRuns(*request, *lengths), 0);
        const std::vector<uint32_t> before = contentOf(*store);
        auto damaged = memory(c.packets);
        EXPECT_EQ(store->importRuns(*request, *damaged), c.status) << c.packets.size();
        EXPECT_EQ(contentOf(*store), before) << c.packets.size();
        RegionMeasure m;
        ASSERT_EQ(store->measureRegion(RegionRect{0, 0, 15, 15}, 0, m), 0);
        EXPECT_EQ(m.dataCount, 0u);
        // The whole answer still imports afterwards.
        auto good = memory({0x40, 1, 2, 3, 0x40, 4, 5});
        ASSERT_EQ(store->importRuns(*request, *good), 0);
        ASSERT_EQ(store->measureRegion(RegionRect{0, 0, 15, 15}, 0, m), 0);
        EXPECT_EQ(m.dataCount, 2u);
        EXPECT_EQ(m.dataBytes, 5u);
    }
}

TEST(BlockStoreRuns, ALengthAtOddsWithTheBytesHeldIsRefused)
{
    const OG3ImageInfoRecord record = runRecord(1, 2);
    auto store = makeStore(record);
    auto request = runList({{2, true}, {6, false}});
    auto lengths = memory(headerPackets({3, 2}));
    ASSERT_EQ(store->importRuns(*request, *lengths), 0);
    auto data = memory({0x40, 1, 2, 3, 0x40, 4, 5});
    ASSERT_EQ(store->importRuns(*request, *data), 0);
    const std::vector<uint32_t> before = contentOf(*store);
    // A later header answer for the same keys (a request written before the data came) says
    // plane 0 is 100 bytes long: nothing may read 100 bytes out of the 3 held.
    auto longer = memory(headerPackets({100, 2}));
    EXPECT_EQ(store->importRuns(*request, *longer), 2005);
    EXPECT_EQ(contentOf(*store), before);
    BlockTable table(*store, std::make_unique<CodeBlockData>(record));
    BlockEntry entry;
    ASSERT_EQ(table.readBlock(BlockKey{0, 0, 0, 0}, entry), 0);
    ASSERT_TRUE(entry.hasData());
    EXPECT_EQ(std::vector<uint8_t>(entry.data, entry.data + entry.size), (std::vector<uint8_t>{1, 2, 3}));
    // The same lengths again change nothing.
    auto same = memory(headerPackets({3, 2}));
    EXPECT_EQ(store->importRuns(*request, *same), 0);
    ASSERT_EQ(table.readBlock(BlockKey{0, 0, 0, 0}, entry), 0);
    EXPECT_EQ(entry.size, 3u);
}

TEST(BlockStoreRuns, ARunCutShortIsNoRun)
{
    const OG3ImageInfoRecord record = runRecord(1, 2);
    auto store = makeStore(record);
    // One data byte: a wanted run whose continuation bit promises a byte that never comes.
    auto precinct = memory({'p', 'r', 'c', 1, 5, 1, 0xE0});
    RunListReader reader;
    ASSERT_EQ(reader.read(*precinct), 0);
    auto packets = memory(std::vector<uint8_t>(64, 0x00));
    EXPECT_EQ(store->importRuns(reader, *packets), 2001);
    EXPECT_FALSE(store->probe(BlockKey{0, 0, 0, 0}));
}

TEST(BlockStoreRuns, RunsPastTheImageEndTheImport)
{
    const OG3ImageInfoRecord record = runRecord(1, 2);
    auto store = makeStore(record);
    // A wanted run far longer than the image's 8 keys reads 8 packets and stops.
    auto request = runList({{uint64_t(1) << 50, true}});
    auto packets = memory(std::vector<uint8_t>(8, 0x00));
    EXPECT_EQ(store->importRuns(*request, *packets), 0);
}

} // namespace
} // namespace Quorvel
