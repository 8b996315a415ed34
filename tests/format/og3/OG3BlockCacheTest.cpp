/*
 * Builds block data with the fixture, opens it, builds an OG3BlockCache table through an
 * OG3BlockReader and checks what the cache and an OG3BlockSource over it return. The usual order
 * is makeBlockDataFile, open, construct the cache with a memory model, buildTable with a reader,
 * then wrap the cache with a fresh reader in a source. The tests cover several things: every model
 * must find the made-up pieces for every key, a block read must start at the block's first stored
 * piece, and only the first reported position of a block is kept. They also check that some models
 * refuse to build, that partial-model searches report damaged or cut index bytes, and that
 * resolveMemoryModel picks a model from the object's fields and a size estimate.
 */
#include "format/og3/OG3BlockCache.h"

#include "format/container/OG3BlockDataObject.h"
#include "format/og3/OG3BlockSource.h"
#include "format/og3/OG3BlockTable.h"
#include "tests/format/og3/OG3BlockFixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

// An entry matches only if it has the data-present flag, the packet's size and raw flag, and a
// length-known flag equal to slopes; the slope is compared only when slopes is set.
bool sameAsPacket(const BlockEntry& entry, const OG3Packet& p, bool slopes)
{
    if (!(entry.flags & BlockEntry::kDataPresent) || entry.size != p.bytes.size())
        return false;
    if (bool(entry.flags & BlockEntry::kRawSegment) != p.raw)
        return false;
    if (bool(entry.flags & BlockEntry::kLengthKnown) != slopes || (slopes && entry.slope != p.slope))
        return false;
    // An empty packet must come back with a null data pointer, not a pointer to zero bytes.
    if (p.bytes.empty())
        return entry.data == nullptr;
    return entry.data != nullptr && std::memcmp(entry.data, p.bytes.data(), p.bytes.size()) == 0;
}

// Every key of the image through a block source: present exactly when a piece was stored, and
// then with the piece's bytes, raw flag and slope.
void expectEveryKey(OG3BlockSource& source, const OG3ImageInfoRecord& record, const std::vector<OG3Packet>& packets,
                    bool slopes)
{
    // Keyed by (subband, block, band, plane), so the loop below can look up any key in
    // constant-shape order.
    const auto expected = packetsByKey(packets);
    for (int s = 0; s < record.subbandCount; ++s) {
        for (uint32_t n = 0; n < record.blocksInSubband(s); ++n) {
            for (uint16_t b = 0; b < record.bandCount; ++b) {
                for (uint8_t p = 0; p < record.bitPlaneCount; ++p) {
                    const BlockKey key{int32_t(n), b, uint8_t(s), p};
                    const auto it = expected.find(keyOrder(key));
                    // Starts true so that a probe which leaves the flag untouched for an absent
                    // key fails the check.
                    bool present = true;
                    ASSERT_EQ(source.probe(present, key), 0);
                    ASSERT_EQ(present, it != expected.end()) << s << "/" << n << "/" << b << "/" << int(p);
                    BlockEntry entry;
                    // readBlock is asked for absent keys as well and must still return 0, with an
                    // entry that is not present.
                    ASSERT_EQ(source.readBlock(key, entry), 0);
                    if (it == expected.end())
                        EXPECT_FALSE(entry.isPresent());
                    else
                        EXPECT_TRUE(sameAsPacket(entry, *it->second, slopes)) << s << "/" << n << "/" << b << "/" << int(p);
                }
            }
        }
    }
}

// The walker and every source read through file.object and file.stream, so the file must outlive
// them; members are destroyed in reverse order, which ends the walker and cache first.
struct OpenedCache {
    BlockDataFile file;
    std::unique_ptr<OG3BlockCache> cache;
    std::unique_ptr<OG3BlockReader> walker;

    // The source gets a new reader over either the given stream or the file's own, but shares the
    // cache by reference, so a table built from intact bytes can be searched through damaged ones.
    std::unique_ptr<OG3BlockSource> source(const OG3ImageInfoRecord& record, bool slopes, QVStream* stream = nullptr)
    {
        return std::make_unique<OG3BlockSource>(
            *cache, std::make_unique<OG3BlockReader>(record, *file.object, stream ? stream : file.stream.get(), false,
                                                     slopes));
    }
};

void openCache(OpenedCache& opened, const OG3ImageInfoRecord& record, const std::vector<OG3Packet>& packets,
               const BlockDataChoice& choice, MemoryModel model)
{
    opened.file = makeBlockDataFile(record, packets, choice);
    opened.file.open();
    opened.cache = std::make_unique<OG3BlockCache>(record, model);
    opened.walker = std::make_unique<OG3BlockReader>(record, *opened.file.object, opened.file.stream.get(), false,
                                                     choice.slopes);
    // The table is filled by walking the index with this walker, whose slopes flag matches the
    // layout choice.
    ASSERT_EQ(opened.cache->buildTable(*opened.walker), 0);
}

} // namespace

// The three tables find the same pieces for every key of images in every order, layout and form.
TEST(OG3BlockCache, EveryModelFindsEveryPiece)
{
    const OG3ImageInfoRecord records[] = {makeTestRecord(45, 37, 2, 8, 3, 12), makeTestRecord(70, 33, 1, 16, 1, 32),
                                          makeTestRecord(9, 9, 3, 4, 4, 6)};
    int seed = 0;
    for (const OG3ImageInfoRecord& base : records) {
        for (int order : {1, 2, 5}) {
            for (int layout : {0, 2}) {
                for (int version : {0, 1}) {
                    OG3ImageInfoRecord record = base;
                    // Slopes follow the parity of order + layout + version, so both forms occur:
                    // order 1, layout 0, version 1 sums to 2 and stores slopes; order 1, layout 0,
                    // version 0 does not.
                    const bool slopes = (order + layout + version) % 2 == 0;
                    // The record's bit2Flag is set to the same choice that the reader's slopes
                    // argument gets.
                    record.bit2Flag = slopes;
                    // The seed grows per image, order, layout and version combination, so each
                    // gets its own pieces, while the three models below share them.
                    const std::vector<OG3Packet> packets = syntheticPackets(record, uint32_t(++seed));
                    for (MemoryModel model : {MEMORY_MODEL_OLD, MEMORY_MODEL_FULL, MEMORY_MODEL_PARTIAL}) {
                        SCOPED_TRACE(testing::Message() << record.width << "x" << record.height << " order " << order
                                                        << " layout " << layout << " v" << version << " model "
                                                        << model);
                        OpenedCache opened;
                        openCache(opened, record, packets, BlockDataChoice{order, layout, version, slopes, 0}, model);
                        auto source = opened.source(record, slopes);
                        ASSERT_TRUE(source->ok());
                        expectEveryKey(*source, record, packets, slopes);
                    }
                }
            }
        }
    }
}

// The cache's own block read finds a block only from its first stored piece on.
TEST(OG3BlockCache, ReadBlockStartsAtTheFirstStoredPiece)
{
    OG3ImageInfoRecord record = makeTestRecord(32, 8, 0, 8, 2, 4);   // subband 0: four blocks in one row
    std::vector<OG3Packet> packets;
    // Block 1 starts in band 0 at plane 2, and band 1 has only a raw one-byte piece at plane 0.
    // Block 3 has one piece, at band 1 plane 3, and blocks 0 and 2 have none.
    packets.push_back({BlockKey{1, 0, 0, 2}, {1, 2}, false, 0});
    packets.push_back({BlockKey{1, 1, 0, 0}, {3}, true, 0});
    packets.push_back({BlockKey{3, 1, 0, 3}, {4, 5, 6}, false, 0});
    for (MemoryModel model : {MEMORY_MODEL_OLD, MEMORY_MODEL_FULL, MEMORY_MODEL_PARTIAL}) {
        SCOPED_TRACE(model);
        OpenedCache opened;
        openCache(opened, record, packets, BlockDataChoice{1, 2, 1, false, 0}, model);
        OG3BlockReader reader(record, *opened.file.object, opened.file.stream.get(), false, false);
        // The test reads these entries as band × 4 + plane for the block that was read.
        std::vector<BlockEntry> entries(opened.cache->entryCount());
        const struct {
            BlockKey key;
            bool found;
        } cases[] = {
            {{1, 0, 0, 0}, false},   // before the block's first piece
            {{1, 0, 0, 2}, true},
            {{1, 1, 0, 3}, true},
            {{0, 0, 0, 0}, false},   // a block without pieces
            {{3, 0, 0, 0}, false},
            {{3, 1, 0, 3}, true},
            {{2, 0, 0, 0}, false},
        };
        // Within a block, keys run band first, then plane. (1, 0, 0, 0) lies before block 1's
        // first piece (1, 0, 0, 2) and is not found. (1, 1, 0, 3) lies after it and is found even
        // though no piece is stored there.
        for (const auto& c : cases) {
            // Preset to the opposite of the expected answer, so a call that never sets the flag
            // fails.
            bool found = !c.found;
            ASSERT_EQ(opened.cache->readBlock(c.key, reader, found, entries.data()), 0);
            EXPECT_EQ(found, c.found) << c.key.blockNumber << "/" << c.key.band << "/" << int(c.key.bitPlane);
        }
        bool found = false;
        // After block 1 is read, the stored pieces sit in their slots and the unstored keys stay
        // empty, including plane 3 of band 1 although the block was found.
        ASSERT_EQ(opened.cache->readBlock(BlockKey{1, 1, 0, 3}, reader, found, entries.data()), 0);
        EXPECT_EQ(entries[0 * 4 + 2].size, 2u);
        EXPECT_TRUE(entries[1 * 4 + 0].flags & BlockEntry::kRawSegment);
        EXPECT_FALSE(entries[0 * 4 + 0].isPresent());
        EXPECT_FALSE(entries[1 * 4 + 3].isPresent());
    }
}

// Two positions are added for block 1 on an empty table; locating any key of the block must give
// the first added key and its positions.
TEST(OG3BlockCache, LaterReportsOfABlockAreIgnored)
{
    const OG3ImageInfoRecord record = makeTestRecord(16, 8, 0, 8, 1, 4);
    OG3BlockCache cache(record, MEMORY_MODEL_OLD);
    BlockDataFile file = makeBlockDataFile(record, {}, BlockDataChoice{5, 0, 1, false, 0});
    file.open();
    OG3BlockReader reader(record, *file.object, file.stream.get(), false, false);
    ASSERT_EQ(cache.buildTable(reader), 0);   // an image without pieces
    ASSERT_EQ(cache.addEntry(BlockKey{1, 0, 0, 2}, BlockPositions{30, 40}), 0);
    ASSERT_EQ(cache.addEntry(BlockKey{1, 0, 0, 3}, BlockPositions{31, 41}), 0);
    bool found = false;
    BlockKey first;
    BlockPositions positions;
    // table() returns a const pointer while locate is non-const, hence the cast.
    ASSERT_EQ(const_cast<OG3BlockTable*>(cache.table())->locate(BlockKey{1, 0, 0, 0}, reader, found, first, positions),
              0);
    EXPECT_TRUE(found);
    EXPECT_EQ(first, (BlockKey{1, 0, 0, 2}));
    EXPECT_EQ(positions, (BlockPositions{30, 40}));
}

// AUTO and the out-of-range values 0 and 9 make buildTable return 2015; the three concrete models
// build elsewhere in this file.
TEST(OG3BlockCache, ModelWithoutTable)
{
    const OG3ImageInfoRecord record = makeTestRecord(16, 8, 0, 8, 1, 4);
    BlockDataFile file = makeBlockDataFile(record, {}, BlockDataChoice{5, 0, 1, false, 0});
    file.open();
    OG3BlockReader reader(record, *file.object, file.stream.get(), false, false);
    for (MemoryModel model : {MEMORY_MODEL_AUTO, MemoryModel(0), MemoryModel(9)}) {
        OG3BlockCache cache(record, model);
        EXPECT_EQ(cache.buildTable(reader), 2015);
    }
}

namespace {

// A row of four blocks in subband 0 with one piece each (one band, one plane), mapped order,
// indexed layout of version 1: the index is four one-byte entries after four one-byte packets.
struct RowFile {
    // Four blocks, one band, one plane: one index entry per block.
    OG3ImageInfoRecord record = makeTestRecord(32, 8, 0, 8, 1, 1);
    OpenedCache opened;
    int64_t indexStart = 0;

    RowFile()
    {
        std::vector<OG3Packet> packets;
        // Each block's single packet is one byte, 10 + n.
        for (int n = 0; n < 4; ++n)
            packets.push_back({BlockKey{n, 0, 0, 0}, {uint8_t(10 + n)}, false, 0});
        openCache(opened, record, packets, BlockDataChoice{1, 2, 1, false, 0}, MEMORY_MODEL_PARTIAL);
        // Absolute stream position of the index: the body's position plus the index position
        // within it.
        indexStart = opened.file.object->bodyPosition + opened.file.object->indexPosition;
    }
    // Works on a copy, so the cache's table, built from the intact bytes, is unaffected; entries
    // are one byte each, so the entry number is also the byte offset.
    std::vector<uint8_t> damaged(size_t indexByte, uint8_t value) const
    {
        std::vector<uint8_t> bytes = opened.file.bytes;
        bytes[size_t(indexStart) + indexByte] = value;
        return bytes;
    }
};

} // namespace

// Damaged entries at or before the asked block make the search fail with 2001 and print the note.
// Damage after it, entry 2 while asking for block 1, leaves the search at status 0 with no output.
TEST(OG3BlockCache, PartialSearchFailuresAreReported)
{
    const struct {
        const char* note;
        size_t damagedEntry;   // index entry made invalid after the table was built
        int32_t block;         // block asked for
        bool truncate;         // the reader's stream ends before the index
        int status;
    } cases[] = {
        {"punt 2\n", 1, 3, false, 2001},
        {"punt 3\n", 0, 2, false, 2001},
        {"punt 4\n", 0, 2, true, 2001},
        {"", 2, 1, false, 0},   // the entries before block 1 are sound
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        RowFile row;
        // Each case writes 0x00 over one entry; the reader test refuses a run of nothing with
        // 2001.
        std::vector<uint8_t> bytes = row.damaged(c.damagedEntry, 0x00);
        if (c.truncate)
            bytes.resize(size_t(row.indexStart));
        const auto stream = memoryStreamOf(bytes);
        auto source = row.opened.source(row.record, false, stream.get());
        // The search's printed note is captured and must equal the case's note exactly; an empty
        // note means nothing may be printed.
        testing::internal::CaptureStdout();
        BlockEntry entry;
        const int status = source->readBlock(BlockKey{c.block, 0, 0, 0}, entry);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.note);
        EXPECT_EQ(status, c.status);
    }
}

// Only blocks 0 and 3 have pieces, so the partial table already knows that blocks 1 and 2 are
// absent.
TEST(OG3BlockCache, PartialModelNeedsNoSearchForAbsentColumns)
{
    OG3ImageInfoRecord record = makeTestRecord(32, 8, 0, 8, 1, 1);
    std::vector<OG3Packet> packets = {{BlockKey{0, 0, 0, 0}, {1}, false, 0}, {BlockKey{3, 0, 0, 0}, {2}, false, 0}};
    OpenedCache opened;
    openCache(opened, record, packets, BlockDataChoice{1, 2, 1, false, 0}, MEMORY_MODEL_PARTIAL);
    // Everything after the packets is unreadable for the source: a search would fail.
    const std::vector<uint8_t> cut(opened.file.bytes.begin(),
                                   opened.file.bytes.begin() + opened.file.object->bodyPosition +
                                       opened.file.object->indexPosition);
    const auto stream = memoryStreamOf(cut);
    auto source = opened.source(record, false, stream.get());
    // The probe must answer absent with status 0 even though the index is cut off, which shows
    // that no search was made.
    for (int32_t block : {1, 2}) {
        bool present = true;
        EXPECT_EQ(source->probe(present, BlockKey{block, 0, 0, 0}), 0);
        EXPECT_FALSE(present);
    }
}

TEST(OG3MemoryModel, ResolvesFromTheObjectAndTheEstimate)
{
    const OG3ImageInfoRecord record = makeTestRecord(64, 64, 1, 8);   // 64 code blocks
    // Used in the estimate formula below.
    const uint64_t n = record.totalBlockCount;
    // e = ((A / 5) x 8 + N) x 3; e >> 20 of 256 is the first partial estimate.
    const uint64_t at256 = ((89478486 - n + 7) / 8) * 5;
    const uint64_t at255 = ((89478485 - n) / 8) * 5;
    // AUTO picks partial only with order 1, layout 2, body version (0, 1) and an estimate of 256
    // or more. A requested partial falls back to full when any of these is missing, and OLD and
    // FULL stay as asked.
    const struct {
        MemoryModel asked;
        uint8_t order, layout, version1, version2;
        uint64_t dataSize;
        MemoryModel resolved;
    } cases[] = {
        {MEMORY_MODEL_AUTO, 1, 2, 0, 1, at256, MEMORY_MODEL_PARTIAL},
        {MEMORY_MODEL_AUTO, 1, 2, 0, 1, at255, MEMORY_MODEL_FULL},
        {MEMORY_MODEL_AUTO, 1, 2, 0, 1, 0, MEMORY_MODEL_FULL},
        {MEMORY_MODEL_AUTO, 1, 0, 0, 1, at256, MEMORY_MODEL_FULL},   // partial needs the indexed layout
        {MEMORY_MODEL_PARTIAL, 1, 2, 0, 1, 0, MEMORY_MODEL_PARTIAL},
        {MEMORY_MODEL_PARTIAL, 1, 0, 0, 1, 0, MEMORY_MODEL_FULL},
        {MEMORY_MODEL_PARTIAL, 5, 2, 0, 1, 0, MEMORY_MODEL_FULL},    // and the mapped order
        {MEMORY_MODEL_PARTIAL, 1, 2, 0, 0, 0, MEMORY_MODEL_FULL},    // and body version (0, 1)
        {MEMORY_MODEL_OLD, 5, 0, 0, 0, at256, MEMORY_MODEL_OLD},
        {MEMORY_MODEL_FULL, 1, 2, 0, 1, at256, MEMORY_MODEL_FULL},
    };
    for (const auto& c : cases) {
        // The two version bytes of the header are the body version pair the cases vary.
        OG3BlockDataObject object(DBObjectHeader(4, 0, 0, 0, c.version1, c.version2));
        object.orderKind = c.order;
        object.layout = c.layout;
        object.dataSize = c.dataSize;
        EXPECT_EQ(resolveMemoryModel(c.asked, object, record), c.resolved)
            << c.asked << " " << int(c.order) << " " << int(c.layout) << " " << c.dataSize;
    }
}
