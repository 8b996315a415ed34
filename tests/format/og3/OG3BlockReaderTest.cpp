/*
 * Checks OG3BlockReader on hand-made and fixture-made block data. parseEntry must decode single
 * index entries of both versions, including those written by appendIndexEntry. readIndex must
 * report every stored packet in the key cursor's order, with positions that point at its bytes.
 * Damaged or misplaced indexes must be refused through OG3BlockCache::buildTable, and stream
 * failures must reach the caller. Each test builds a container, opens it through the database and
 * constructs a reader over the object and a stream.
 */
#include "format/og3/OG3BlockReader.h"

#include "format/container/OG3BlockDataObject.h"
#include "format/og3/BlockKeyCursor.h"
#include "format/og3/OG3BlockCache.h"
#include "tests/common/FaultyStream.h"
#include "tests/format/og3/OG3BlockFixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

// Every stored packet the walk reports, in order.
struct RecordingSink : BlockIndexSink {
    // Kept in arrival order so the walk's order can be compared with the key cursor.
    std::vector<std::pair<BlockKey, BlockPositions>> entries;
    // Always accepts, so only the reader can stop the walk.
    int addEntry(const BlockKey& key, const BlockPositions& positions) override
    {
        entries.push_back({key, positions});
        return 0;
    }
};

// stored, raw and value are compared only when the entry is expected to parse.
struct EntryCase {
    int version;
    std::vector<uint8_t> bytes;
    int status;
    bool stored;
    bool raw;
    uint64_t value;
};

} // namespace

TEST(OG3BlockReader, ParsesBothEntryForms)
{
    const EntryCase cases[] = {
        {1, {0x80}, 0, true, false, 0},                      // a present packet of no bytes
        {1, {0xC5}, 0, true, true, 5},
        {1, {0x01}, 0, false, false, 1},
        {1, {0x21, 0x01}, 0, false, false, 33},
        {1, {0x00}, 2001, false, false, 0},                  // a run of nothing
        {1, {0x41}, 2001, false, false, 0},                  // a run marked raw
        {1, {0xA0}, 2001, false, false, 0},                  // cut short
        {1, {0xA0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 0, true, false, 1ull << 47},
        {1, {0xA0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 2010, false, false, 0},
        {0, {0xBF, 0xFF, 0xFF, 0xFF}, 0, true, false, (1ull << 27) - 1},   // the fourth byte's bit 7 counts
        {0, {0x21, 0x01}, 0, false, false, 33},
        {0, {0xA0, 0x80, 0x80, 0x01, 0x55}, 0, true, false, 1ull << 19},  // ends after four bytes
    };
    for (const EntryCase& c : cases) {
        const auto stream = memoryStreamOf(c.bytes);
        OG3BlockDataObject object(DBObjectHeader(4, 0, 0, 0, 0, uint8_t(c.version)));
        object.positionKnown = true;
        const OG3ImageInfoRecord record = makeTestRecord(8, 8, 0, 8);
        OG3BlockReader reader(record, object, stream.get(), false, false);
        WindowedInput input;
        int64_t streamPosition = -1;
        // The input is bounded to the case's bytes, so an entry that needs more bytes than given
        // fails instead of reading on.
        input.attach(stream.get(), &streamPosition, int64_t(c.bytes.size()), 16);
        BlockIndexEntry entry;
        const int status = reader.parseEntry(input, entry);
        EXPECT_EQ(status, c.status) << c.version << " " << int(c.bytes[0]);
        // A failed parse leaves nothing to compare, so fields are checked only on an expected
        // success.
        if (status == 0 && c.status == 0) {
            EXPECT_EQ(entry.stored, c.stored);
            EXPECT_EQ(entry.raw, c.raw);
            EXPECT_EQ(entry.value, c.value);
        }
    }
}

TEST(OG3BlockReader, WriterEntriesReadBack)
{
    // Pairs on either side of 2^5, 2^12, 2^19 and 2^27, plus 2^54 - 1, so some values exceed one
    // version's limit but not the other's.
    const uint64_t values[] = {1, 31, 32, 4095, 4096, (1ull << 19) - 1, 1ull << 19, (1ull << 27) - 1,
                               1ull << 27, (1ull << 54) - 1};
    for (int version : {0, 1}) {
        for (uint64_t value : values) {
            std::vector<uint8_t> bytes;
            // Past the version's limit the writer throws invalid_argument and nothing is parsed.
            if (value > (version == 1 ? kIndexValueLimitV1 : kIndexValueLimitV0)) {
                EXPECT_THROW(appendIndexEntry(bytes, true, false, value, version), std::invalid_argument);
                continue;
            }
            // Both the stored and raw flags are set, so the check below sees each come back.
            appendIndexEntry(bytes, true, true, value, version);
            const auto stream = memoryStreamOf(bytes);
            OG3BlockDataObject object(DBObjectHeader(4, 0, 0, 0, 0, uint8_t(version)));
            const OG3ImageInfoRecord record = makeTestRecord(8, 8, 0, 8);
            OG3BlockReader reader(record, object, stream.get(), false, false);
            WindowedInput input;
            int64_t streamPosition = -1;
            input.attach(stream.get(), &streamPosition, int64_t(bytes.size()), 0);
            BlockIndexEntry entry;
            ASSERT_EQ(reader.parseEntry(input, entry), 0) << version << " " << value;
            EXPECT_TRUE(entry.stored && entry.raw);
            EXPECT_EQ(entry.value, value);
            // The parser must consume exactly the entry's bytes and no more.
            EXPECT_EQ(input.position(), int64_t(bytes.size()));
        }
    }
}

// The walk reports every stored packet in index order with positions that point at its bytes,
// for every order kind, layout, index form and packet form, also behind a header stored wider
// than the container's own writer would store it.
TEST(OG3BlockReader, WalkReportsEveryPacketWhereItLies)
{
    const OG3ImageInfoRecord record = makeTestRecord(45, 37, 2, 8, 3, 12);
    const std::vector<OG3Packet> packets = syntheticPackets(record, 7);
    const auto expected = packetsByKey(packets);
    for (int order : {1, 2, 5}) {
        for (int layout : {0, 2}) {
            for (int version : {0, 1}) {
                for (bool slopes : {false, true}) {
                    for (bool wideHeader : {false, true}) {
                        SCOPED_TRACE(testing::Message() << "order " << order << " layout " << layout << " v" << version
                                                        << " slopes " << slopes << " wide " << wideHeader);
                        const BlockDataChoice choice{order, layout, version, slopes, 0};
                        const HeaderForm form = wideHeader ? HeaderForm::widths(4, 4, 8) : HeaderForm{};
                        BlockDataFile file = makeBlockDataFile(record, packets, choice, form);
                        file.open();
                        OG3BlockReader reader(record, *file.object, file.stream.get(), false, slopes);
                        RecordingSink sink;
                        // Every stored packet must be reported once: the count must equal the
                        // number of made-up packets.
                        ASSERT_EQ(reader.readIndex(sink), 0);
                        ASSERT_EQ(sink.entries.size(), packets.size());

                        // The cursor walks all keys in the order kind's sequence. Keys without a
                        // packet are skipped, so each remaining key must be the next one the sink
                        // received.
                        BlockKeyCursor cursor;
                        ASSERT_TRUE(cursor.init(record, order));
                        size_t next = 0;
                        for (; cursor.key().isNotEnd(); cursor.advance(1)) {
                            if (!expected.count(keyOrder(cursor.key())))
                                continue;
                            ASSERT_LT(next, sink.entries.size());
                            const auto& [key, positions] = sink.entries[next++];
                            ASSERT_EQ(key, cursor.key());
                            const OG3Packet& p = *expected.at(keyOrder(key));
                            // packetOffset counts from the object's position in the stream.
                            const uint8_t* at = file.bytes.data() + file.object->objectPosition + positions.packetOffset;
                            // With slopes, a two-byte big-endian slope precedes the packet's
                            // bytes.
                            if (slopes) {
                                EXPECT_EQ((at[0] << 8) | at[1], p.slope);
                                at += 2;
                            }
                            EXPECT_TRUE(p.bytes.empty() || std::memcmp(at, p.bytes.data(), p.bytes.size()) == 0);
                            // The index offset points at the key's entry: stored, with the raw flag.
                            const uint8_t entryByte =
                                file.bytes[size_t(file.object->objectPosition + positions.indexOffset)];
                            // The top two bits of the entry byte: 0x80 for stored, plus 0x40 when
                            // raw.
                            EXPECT_EQ(entryByte & 0xC0, 0x80 | (p.raw ? 0x40 : 0));
                        }
                        // No extra entries after the last expected key.
                        EXPECT_EQ(next, sink.entries.size());
                    }
                }
            }
        }
    }
}

namespace {

// A tiny image for hand-made indexes: 16 x 8, no levels, blocks of 8 (two blocks), one band and
// two planes: four keys.
OG3ImageInfoRecord tinyRecord()
{
    return makeTestRecord(16, 8, 0, 8, 1, 2);
}

struct DamageCase {
    const char* name;
    uint8_t orderKind;
    uint8_t layout;
    int version;
    std::vector<uint8_t> coded;
    int64_t indexPosition;   // layout 2; relative as the version counts
    int status;
};

} // namespace

TEST(OG3BlockReader, RefusesDamagedIndexes)
{
    // Offsets the cases add to reach the coded bytes: version 1 counts from one origin, version 0
    // also adds the header size.
    const int64_t v1Prefix = 18, v0Prefix = 14;
    const int64_t v0Header = blockDataHeaderSize(0, 0);
    // In both "indexed" cases the index starts one byte into the coded bytes, counted from each
    // version's own origin. Negative, in-prefix and past-the-body positions must fail with 2001.
    const DamageCase cases[] = {
        {"no packets", 5, 0, 1, {0x04}, 0, 0},
        {"run past the keys", 5, 0, 1, {0x05}, 0, 2001},
        {"runs end early", 5, 0, 1, {0x03}, 0, 2001},
        {"keys end early", 5, 0, 1, {0x81, 0xAA}, 0, 2001},
        {"empty run", 5, 0, 1, {0x00, 0x04}, 0, 2001},
        {"raw run", 5, 0, 1, {0x44}, 0, 2001},
        {"entry of nine bytes", 5, 0, 1, {0xA0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 0, 2010},
        {"packet past the body", 5, 0, 1, {0xA0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x03}, 0, 2001},
        {"indexed packet past the body", 5, 2, 1, {0xA0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x03}, v1Prefix, 2001},
        {"unknown layout", 5, 3, 1, {0x04}, 0, 2014},
        {"unknown order", 3, 0, 1, {0x04}, 0, 2009},
        {"indexed", 5, 2, 1, {0xAA, 0x81, 0x03}, v1Prefix + 1, 0},
        {"indexed, version 0", 5, 2, 0, {0xAA, 0x81, 0x03}, v0Header + v0Prefix + 1, 0},
        {"index before the object", 5, 2, 0, {0xAA, 0x81, 0x03}, -2, 2001},
        {"index inside the prefix", 5, 2, 1, {0xAA, 0x81, 0x03}, 4, 2001},
        {"index past the body", 5, 2, 1, {0xAA, 0x81, 0x03}, v1Prefix + 3, 2001},
        {"index far past the body", 5, 2, 0, {0xAA, 0x81, 0x03}, 0x7FFFFFFF, 2001},
    };
    const OG3ImageInfoRecord record = tinyRecord();
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        BlockDataBody body;
        body.orderKind = c.orderKind;
        body.layout = c.layout;
        body.indexPosition = c.indexPosition;
        // Version 1 stores the index position in 8 bytes, version 0 in 4.
        body.indexWidth = c.version == 1 ? 8 : 4;
        body.coded = c.coded;
        ContainerBuilder builder;
        builder.blockData(0, body, uint8_t(c.version));
        // The refusals in the past-the-body cases must therefore come from the body's bounds, not
        // from the end of the stream.
        builder.data(1, 0, 0, std::vector<uint8_t>(64, 0x81));   // bytes after the body are not the index
        BlockDataFile file;
        file.bytes = builder.bytes();
        file.open();
        OG3BlockCache cache(record, MEMORY_MODEL_FULL);
        OG3BlockReader reader(record, *file.object, file.stream.get(), false, false);
        // buildTable passes the reader's status through, including 2014 for layout 3 and 2009 for
        // order 3.
        EXPECT_EQ(cache.buildTable(reader), c.status);
    }
}

TEST(OG3BlockReader, StreamFailuresReachTheCaller)
{
    const OG3ImageInfoRecord record = makeTestRecord(45, 37, 2, 8, 3, 12);
    const std::vector<OG3Packet> packets = syntheticPackets(record, 3);
    BlockDataFile file = makeBlockDataFile(record, packets, BlockDataChoice{5, 2, 1, false, 0});
    file.open();
    // The same bytes through a stream that stops delivering part-way through the index.
    for (bool reportsEnd : {true, false}) {
        FaultyStream faulty(file.bytes);
        // Bytes from the index start to the end of the file.
        const int64_t indexSize =
            int64_t(file.bytes.size()) - (file.object->bodyPosition + file.object->indexPosition);
        faulty.readLimit = indexSize / 2;   // bytes delivered before the stream stops
        faulty.shortReadSetsEOF = reportsEnd;
        faulty.lastError = 77;
        OG3BlockReader reader(record, *file.object, &faulty, false, false);
        RecordingSink sink;
        // If the short read sets end of file, the reader reports 2001; otherwise it returns the
        // stream's own error, 77, unchanged.
        EXPECT_EQ(reader.readIndex(sink), reportsEnd ? 2001 : 77);
    }
}
