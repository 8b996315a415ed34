/*
 * Checks the coded form of a block entry: variable-length numbers, and packets made of a flag byte
 * whose 0x80 bit brings a length and slope and whose 0x40 bit brings data bytes. Each test writes
 * into or reads from a FaultyStream and compares the exact bytes and the read position. The status
 * codes 2001, 2005 and 2010 mark, respectively, input that ends early, a length out of range and a
 * number with too many groups. Reading is checked to leave an entry unchanged on any failing
 * packet, and copying, clearing and releasing are checked for which entry ends up holding the
 * bytes.
 */
#include "format/og3/BlockEntry.h"

#include "format/og3/BlockKey.h"
#include "tests/common/FaultyStream.h"
#include "tests/common/TestBytes.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Quorvel;
using QuorvelTest::FaultyStream;

namespace {

// Writes entry with the given packet flags into a fresh stream and returns the bytes that landed
// there; the write status is stored only when a pointer is given, so callers that expect success
// can ignore it.
std::vector<uint8_t> written(const BlockEntry& entry, bool length, bool data, int* status = nullptr)
{
    FaultyStream stream;
    const int s = entry.write(stream, length, data);
    if (status)
        *status = s;
    return stream.content();
}

} // namespace

TEST(BlockEntry, VariableLengthNumbersUseSevenBitGroupsLowFirst)
{
    // Each value is split into 7-bit groups, lowest first, with 0x80 set on every byte but the
    // last: 300 is 0b1_0010_1100, so its low group 0x2C gets 0x80 to make 0xAC, and 300 >> 7 = 2
    // follows. Eight bytes carry at most 56 bits, so 2^56 - 1 is the largest value.
    const struct {
        uint64_t value;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {(uint64_t(1) << 56) - 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) {
        FaultyStream out;
        ASSERT_EQ(writeVarLength(out, c.value), 0);
        EXPECT_EQ(out.content(), c.bytes);
        FaultyStream in(c.bytes);
        // Starts at 1 so that a read leaving value untouched cannot pass the case of 0.
        uint64_t value = 1;
        ASSERT_EQ(readVarLength(in, value), 0);
        EXPECT_EQ(value, c.value);
    }
    // Nine continuation bytes run past the eight-group limit and give 2010, as does writing 2^56,
    // which would need a ninth group.
    FaultyStream nineBytes(std::vector<uint8_t>(9, 0xFF));
    uint64_t value = 0;
    EXPECT_EQ(readVarLength(nineBytes, value), 2010);
    FaultyStream out;
    EXPECT_EQ(writeVarLength(out, uint64_t(1) << 56), 2010);
}

TEST(BlockEntry, WritesPacketsByTheFlagsAsked)
{
    BlockEntry empty;
    EXPECT_EQ(written(empty, true, true), std::vector<uint8_t>({0x00}));

    BlockEntry entry;
    const std::vector<uint8_t> payload = QuorvelTest::patternBytes(300, 7);
    // The entry adopts a 300-byte buffer that is then filled with the payload; kLengthKnown is set
    // by hand so that the writer emits the length part.
    entry.adoptData(new uint8_t[300], 300);
    std::memcpy(entry.data, payload.data(), 300);
    entry.flags |= BlockEntry::kLengthKnown;
    entry.slope = 0x1234;
    // 0xC0 sets both flag bits, then length 300 as 0xAC 0x02, the slope high byte first, then the
    // payload; asking only for the length drops 0x40 and the payload, and asking for neither
    // leaves the lone flag byte 0x00.
    std::vector<uint8_t> expected = {0xC0, 0xAC, 0x02, 0x12, 0x34};
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(written(entry, true, true), expected);
    EXPECT_EQ(written(entry, true, false), std::vector<uint8_t>({0x80, 0xAC, 0x02, 0x12, 0x34}));
    EXPECT_EQ(written(entry, false, false), std::vector<uint8_t>({0x00}));

    // A stream that accepts only three bytes cuts the five-byte header short, and the write must
    // report it.
    FaultyStream full;
    full.writeLimit = 3;
    EXPECT_NE(entry.write(full, true, true), 0);
}

TEST(BlockEntry, ReadsAndGathersPacketsIntoOneEntry)
{
    const std::vector<uint8_t> payload = QuorvelTest::patternBytes(300, 3);
    // A length packet followed by a data packet 0x40 that carries no length of its own: the reader
    // takes the 300 bytes the first packet announced.
    std::vector<uint8_t> packets = {0x80, 0xAC, 0x02, 0x12, 0x34, 0x40};
    packets.insert(packets.end(), payload.begin(), payload.end());
    FaultyStream stream(packets);
    BlockEntry entry;
    bool length = false, data = false;
    // The two packets are read by separate calls into the same entry, and the flags are not reset
    // in between; after the second call both are true.
    ASSERT_EQ(entry.read(stream, length, data), 0);
    EXPECT_TRUE(length);
    EXPECT_FALSE(data);
    ASSERT_EQ(entry.read(stream, length, data), 0);
    EXPECT_TRUE(length);
    EXPECT_TRUE(data);
    EXPECT_EQ(entry.size, 300u);
    EXPECT_EQ(entry.slope, 0x1234);
    EXPECT_EQ(std::vector<uint8_t>(entry.data, entry.data + 300), payload);
    EXPECT_TRUE(entry.flags & BlockEntry::kOwnsData);

    // A data packet of size 0 reads no bytes and leaves no data.
    BlockEntry zero;
    // Flag byte, a zero length and two slope bytes; a position of 4 shows the trailing 0x99 stays
    // unread.
    FaultyStream zeroStream({0xC0, 0x00, 0x00, 0x00, 0x99});
    ASSERT_EQ(zero.read(zeroStream, length, data), 0);
    EXPECT_TRUE(data);
    EXPECT_EQ(zero.data, nullptr);
    EXPECT_EQ(zeroStream.position(), 4);

    BlockEntry nothing;
    FaultyStream nothingStream({0x00});
    ASSERT_EQ(nothing.read(nothingStream, length, data), 0);
    EXPECT_FALSE(length || data);
}

TEST(BlockEntry, BadPacketsFailWithoutKeepingPartialData)
{
    // Each packet fails partway, and the fresh entry must hold no data afterwards. 0xFF 0xFF 0xFF
    // 0xFF 0x7F decodes to 2^35 - 1, above 32 bits, while ending with 0x0F gives 2^32 - 1, which
    // is allowed but not met by the single byte present.
    const struct {
        std::vector<uint8_t> bytes;
        int status;
    } cases[] = {
        {{}, 2001},                                                          // no flag byte
        {{0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 2010}, // number too long
        {{0x80, 0x05, 0x12}, 2001},                                          // short slope
        {{0xC0, 0x05, 0x00, 0x00, 0x01, 0x02}, 2001},                        // short data
        {{0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x01}, 2005},      // beyond 32 bits
        {{0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x01}, 2001},      // 4 GB promised, 1 byte there
    };
    for (const auto& c : cases) {
        FaultyStream stream(c.bytes);
        BlockEntry entry;
        bool length = false, data = false;
        EXPECT_EQ(entry.read(stream, length, data), c.status) << c.bytes.size();
        EXPECT_EQ(entry.data, nullptr);
    }
}

TEST(BlockEntry, APacketThatFailsLeavesTheEntryAsItWas)
{
    struct Seed {
        uint8_t flags;
        uint32_t size;
        std::vector<uint8_t> bytes;   // held data, when flag 0x40 is set
    };
    // lengthOnly knows a length of 5 but holds no bytes; held owns three bytes with a matching
    // size.
    const Seed lengthOnly{BlockEntry::kLengthKnown, 5, {}};
    const Seed held{BlockEntry::kLengthKnown | BlockEntry::kDataPresent, 3, {1, 2, 3}};
    const struct {
        Seed seed;
        std::vector<uint8_t> bytes;
        int status;
    } cases[] = {
        {lengthOnly, {0x40, 1, 2}, 2001},                  // data cut short
        {lengthOnly, {0xC0, 0x04, 0x12}, 2001},            // slope cut short
        {lengthOnly, {0xC0, 0x02, 0x00, 0x01, 9}, 2001},   // a new length, its data cut short
        {held, {0x40, 7}, 2001},
        {held, {0x80, 0x09, 0x00, 0x01}, 2005},            // longer than the bytes held
        {held, {0x80, 0x02, 0x00, 0x01}, 2005},            // shorter than the bytes held
    };
    for (const auto& c : cases) {
        BlockEntry entry;
        if (c.seed.flags & BlockEntry::kDataPresent) {
            entry.adoptData(new uint8_t[c.seed.bytes.size()], uint32_t(c.seed.bytes.size()));
            std::memcpy(entry.data, c.seed.bytes.data(), c.seed.bytes.size());
        }
        entry.flags |= c.seed.flags;
        entry.size = c.seed.size;
        entry.slope = 0x2222;
        // Flags, size, slope and data pointer are captured so that any change made before the
        // failure shows up.
        const uint8_t flagsBefore = entry.flags;
        const uint8_t* dataBefore = entry.data;
        FaultyStream stream(c.bytes);
        bool length = false, data = false;
        EXPECT_EQ(entry.read(stream, length, data), c.status) << c.bytes.size();
        EXPECT_EQ(entry.flags, flagsBefore) << c.bytes.size();
        EXPECT_EQ(entry.size, c.seed.size);
        EXPECT_EQ(entry.slope, 0x2222);
        EXPECT_EQ(entry.data, dataBefore);
        if (entry.data) {
            EXPECT_EQ(std::vector<uint8_t>(entry.data, entry.data + entry.size), c.seed.bytes);
        }
    }

    // The same length again keeps the bytes and takes the new slope; a packet with its own
    // bytes replaces them.
    BlockEntry entry;
    // The 0x80 packet repeats length 3, which matches the held bytes, so only the slope changes;
    // the following 0xC0 packet brings length 2, slope 0x0001 and its own bytes 7 and 8.
    entry.adoptData(new uint8_t[3]{1, 2, 3}, 3);
    entry.flags |= BlockEntry::kLengthKnown;
    FaultyStream again({0x80, 0x03, 0x33, 0x44, 0xC0, 0x02, 0x00, 0x01, 7, 8});
    bool length = false, data = false;
    ASSERT_EQ(entry.read(again, length, data), 0);
    EXPECT_EQ(entry.slope, 0x3344);
    EXPECT_EQ(std::vector<uint8_t>(entry.data, entry.data + entry.size), std::vector<uint8_t>({1, 2, 3}));
    ASSERT_EQ(entry.read(again, length, data), 0);
    EXPECT_EQ(std::vector<uint8_t>(entry.data, entry.data + entry.size), std::vector<uint8_t>({7, 8}));
}

TEST(BlockEntry, CopiesOwnTheirBytes)
{
    BlockEntry source;
    source.adoptData(new uint8_t[3]{1, 2, 3}, 3);
    source.flags |= BlockEntry::kRawSegment;
    BlockEntry copy;
    // copyFrom gives the copy its own buffer, so the pointers differ while the bytes and flags
    // match.
    copy.copyFrom(source);
    EXPECT_NE(copy.data, source.data);
    EXPECT_EQ(std::vector<uint8_t>(copy.data, copy.data + 3), std::vector<uint8_t>({1, 2, 3}));
    EXPECT_EQ(copy.flags, source.flags);
    copy.clear();
    EXPECT_EQ(copy.data, nullptr);
    EXPECT_FALSE(copy.isPresent());

    // A view over a stack array: releaseData hands back that pointer and empties the entry, so the
    // entry no longer refers to the array.
    uint8_t borrowed[2] = {9, 9};
    BlockEntry view;
    view.data = borrowed;
    view.size = 2;
    view.flags = BlockEntry::kDataPresent;
    EXPECT_EQ(view.releaseData(), borrowed);
    EXPECT_EQ(view.data, nullptr);
}

TEST(BlockKey, EndMarkerAndValidity)
{
    // A second field of 0xFFFF or a fourth field of 0xFF marks a key as the end, the same way
    // end() does.
    EXPECT_FALSE(BlockKey::end().isNotEnd());
    EXPECT_TRUE((BlockKey{0, 0, 0, 0}).isNotEnd());
    EXPECT_FALSE((BlockKey{5, 0xFFFF, 1, 1}).isNotEnd());
    EXPECT_FALSE((BlockKey{5, 1, 1, 0xFF}).isNotEnd());
}

TEST(BlockEntry, AuxiliaryFieldFollowsLengthAndSlopeInItsWidth)
{
    BlockEntry entry;
    entry.adoptData(new uint8_t[2]{9, 8}, 2);
    entry.flags |= BlockEntry::kLengthKnown;
    entry.slope = 0x0102;
    entry.aux = -2;
    // Widths 1, 2 and 4 add that many bytes of aux, high byte first (-2 becomes 0xFE, 0xFF 0xFE or
    // 0xFF 0xFF 0xFF 0xFE). The field is placed after the slope or, with no length packet, right
    // after the flag byte; width 0 and the unsupported width 3 add none.
    const struct {
        int width;
        bool length, data;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, true, true, {0xC0, 0x02, 0x01, 0x02, 9, 8}},
        {1, true, true, {0xC0, 0x02, 0x01, 0x02, 0xFE, 9, 8}},
        {2, true, false, {0x80, 0x02, 0x01, 0x02, 0xFF, 0xFE}},
        {4, false, true, {0x40, 0xFF, 0xFF, 0xFF, 0xFE, 9, 8}},
        {3, false, true, {0x40, 9, 8}},            // no such width: no field
        {2, false, false, {0x00}},                 // nothing written, no field either
    };
    for (const auto& c : cases) {
        FaultyStream out;
        ASSERT_EQ(entry.write(out, c.length, c.data, c.width), 0);
        EXPECT_EQ(out.content(), c.bytes) << c.width;

        FaultyStream in(c.bytes);
        BlockEntry back;
        bool length = false, data = false;
        ASSERT_EQ(back.read(in, length, data, c.width), 0);
        // Without a length packet before it, a data packet's reader knows of no bytes to take.
        const int64_t dataBytes = (c.data && !c.length) ? 2 : 0;
        EXPECT_EQ(in.position(), int64_t(c.bytes.size()) - dataBytes);
        if (c.length || c.data) {
            // For widths without a field, auxFieldBytes is zero and the read leaves aux at 0.
            EXPECT_EQ(back.aux, auxFieldBytes(c.width) ? -2 : 0) << c.width;
        }
    }
    // A field cut short.
    FaultyStream cut({0x80, 0x02, 0x01, 0x02, 0xFF});
    BlockEntry back;
    bool length = false, data = false;
    // The two-byte field stops after one byte, so the read reports 2001.
    EXPECT_EQ(back.read(cut, length, data, 2), 2001);
}
