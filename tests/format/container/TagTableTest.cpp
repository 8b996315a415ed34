/*
 * Tests TagTable. It covers the start tag a new table holds, readBlock, and the tagTable functions
 * for adding, removing, querying sizes, freeing and reinitialising. readBlock returns the bytes
 * consumed or a negative code, skips tags it refuses and keeps the entries parsed before a
 * failure.
 */
#include "format/container/TagTable.h"
#include "support/MetadataValue.h"
#include "support/QVUtilException.h"
#include "tests/common/FaultyStream.h"
#include "tools/writers/MetadataBlockWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Quorvel;
using QuorvelTest::FaultyStream;

namespace {

std::vector<std::string> names(const TagTable& t)
{
    std::vector<std::string> out;
    // Only the first tagCount entries are live; the slots after them are free.
    for (int32_t i = 0; i < t.tagCount; ++i)
        out.push_back(t.entries[i].name);
    return out;
}

int64_t parse(TagTable& table, const std::vector<uint8_t>& block, int64_t* position = nullptr)
{
    FaultyStream stream(block);
    const int64_t result = table.readBlock(stream);
    // Records where the stream stood after the read, so a test can see how far parsing went.
    if (position != nullptr)
        *position = stream.position();
    return result;
}

} // namespace

TEST(TagTable, NewTableHoldsTheStartTag)
{
    TagTable t;
    EXPECT_EQ(tagTableStatus(&t), 0);
    // A new table starts with room for 100 entries and holds only the start tag, a UINT16 scalar
    // of value 1.
    EXPECT_EQ(t.capacity, 100);
    ASSERT_EQ(t.tagCount, 1);
    const TagTableEntry& som = t.entries[0];
    EXPECT_EQ(som.name, "IMAGE::SOM");
    EXPECT_EQ(som.type, METADATA_UINT16);
    EXPECT_EQ(som.dimCount, 1);
    EXPECT_EQ(som.dims[0], 1u);
    ASSERT_EQ(som.data.size(), 2u);
    uint16_t value;
    // memcpy reads the value without assuming the byte buffer is aligned for uint16_t.
    std::memcpy(&value, som.data.data(), 2);
    EXPECT_EQ(value, 1);
}

TEST(TagTable, EndTagAloneGivesStartAndEndAndTheBytesRead)
{
    const auto block = MetadataBlockWriter().end().bytes();
    ASSERT_EQ(block.size(), 4u + 4 + 11 + 12 + 2);
    TagTable t;
    int64_t position;
    EXPECT_EQ(parse(t, block, &position), int64_t(block.size()));
    EXPECT_EQ(position, int64_t(block.size()));
    EXPECT_EQ(names(t), (std::vector<std::string>{"IMAGE::SOM", "IMAGE::EOM"}));
}

TEST(TagTable, BlockVersionAboveOneIsRefusedAfterTheHeader)
{
    TagTable t;
    int64_t position;
    // Version 2 is refused right after the 4-byte header. A block written with version -1 is
    // accepted and parsed in full.
    EXPECT_EQ(parse(t, MetadataBlockWriter(2).end().bytes(), &position), TAG_TABLE_BAD_VERSION);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(parse(t, MetadataBlockWriter(-1).end().bytes()), 4 + 4 + 11 + 12 + 2);
}

TEST(TagTable, TagsTheTableRefusesAreReadCompletelyAndPassedOver)
{
    struct Case {
        const char* label;
        MetadataBlockWriter block;
        bool added;
    };
    const std::string name100(100, 'n'), name101(101, 'n'), name10000(10000, 'n');
    auto one = [](MetadataBlockWriter w) { return w; };
    Case cases[] = {
        {"three dimensions", one(MetadataBlockWriter().numbers("T", METADATA_UINT8, {1, 2, 1}, {1, 2})), false},
        {"name of 100 characters", one(MetadataBlockWriter().numbers(name100, METADATA_UINT8, {1}, {1})), true},
        {"name of 101 characters", one(MetadataBlockWriter().numbers(name101, METADATA_UINT8, {1}, {1})), false},
        {"name of 10000 characters", one(MetadataBlockWriter().numbers(name10000, METADATA_UINT8, {1}, {1})), false},
        {"sizes multiply past the count", one(MetadataBlockWriter().numbers("T", METADATA_UINT16, {3, 2}, {1, 2, 3, 4})), false},
        {"no dimensions and no values", one(MetadataBlockWriter().numbers("T", METADATA_UINT32, {}, {})), false},
        {"valueless sizes past the block",
         one(MetadataBlockWriter().rawTag("T", METADATA_NONE, 0xFFFFFFFF, {65535, 65535}, {})), false},
        {"sizes overflowing 32 bits",
         one(MetadataBlockWriter().rawTag("T", METADATA_UINT8, 1, {65536, 65536}, {7})), false},
        {"empty name", one(MetadataBlockWriter().numbers("", METADATA_UINT8, {1}, {1})), false},
        {"type 4 with a count", one(MetadataBlockWriter().rawTag("T", 4, 1, {1}, {})), true},
        {"unknown type", one(MetadataBlockWriter().rawTag("T", 99, 1, {1}, {})), true},
        {"fewer sizes than values", one(MetadataBlockWriter().numbers("T", METADATA_UINT8, {2}, {1, 2, 3})), true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case is followed by a valid NEXT tag and the end tag. The parse must still consume
        // the whole block, which shows a refused tag is skipped over completely.
        const auto block = c.block.numbers("NEXT", METADATA_UINT8, {1}, {9}).end().bytes();
        TagTable t;
        EXPECT_EQ(parse(t, block), int64_t(block.size()));
        const auto n = names(t);
        ASSERT_GE(n.size(), 3u);
        // Three names are the start tag, NEXT and the end tag; a fourth name means the case's own
        // tag was kept. For example, names of 100 characters are kept but names of 101 are not.
        EXPECT_EQ(n.size(), c.added ? 4u : 3u);
        EXPECT_EQ(n[n.size() - 2], "NEXT");
        EXPECT_EQ(n.back(), "IMAGE::EOM");
    }
}

TEST(TagTable, MalformedBlocksGiveTheirCodesWithoutReadingPastTheInput)
{
    struct Case {
        const char* label;
        std::vector<uint8_t> block;
        int64_t result;
    };
    const Case cases[] = {
        {"eleven dimensions", MetadataBlockWriter().rawTag("T", 1, 1, std::vector<uint32_t>(11, 1), {}).end().bytes(),
         TAG_TABLE_BAD_BLOCK_DIMS},
        {"negative dimension count",
         {0, 1, 0, 0, 0, 0, 0, 0, 'T', 0, 0, 0, 0, 1, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1},
         TAG_TABLE_BAD_BLOCK_DIMS},
        {"count of 2^31 doubles, few bytes",
         MetadataBlockWriter().rawTag("T", METADATA_FLOAT64, 0x80000000u, {1}, {1, 2, 3}).bytes(), TAG_TABLE_FAILED},
        {"count of 2^32-1 texts, one text", MetadataBlockWriter().rawTag("T", METADATA_STRING, 0xFFFFFFFFu, {1}, {'a', 0}).bytes(),
         TAG_TABLE_FAILED},
        {"no end tag", MetadataBlockWriter().numbers("T", METADATA_UINT8, {1}, {1}).bytes(), TAG_TABLE_FAILED},
        {"empty", {}, TAG_TABLE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TagTable t;
        EXPECT_EQ(parse(t, c.block), c.result);
    }
}

TEST(TagTable, EveryTruncatedBlockIsAShortRead)
{
    const auto block = MetadataBlockWriter()
                           .numbers("IMAGE::WIDTH", METADATA_UINT32, {1}, {640})
                           .texts("IMAGE::NAMES", {2}, {"red", "green"})
                           .numbers("IMAGE::XY_ORIGIN", METADATA_FLOAT64, {2}, {1.5, -2.5})
                           .end()
                           .bytes();
    // Each prefix shorter than the block, from empty up to one byte short, must fail.
    for (size_t length = 0; length < block.size(); ++length) {
        SCOPED_TRACE(length);
        TagTable t;
        EXPECT_EQ(parse(t, std::vector<uint8_t>(block.begin(), block.begin() + length)), TAG_TABLE_FAILED);
    }
    // A stream that fails part-way is the same as one that ends.
    FaultyStream failing(block);
    failing.readLimit = 45;
    // With no end-of-file flag set, the only sign of the short read is the missing bytes. The
    // table keeps the tags that were whole before the fault.
    failing.shortReadSetsEOF = false;
    TagTable t;
    EXPECT_EQ(t.readBlock(failing), TAG_TABLE_FAILED);
    EXPECT_EQ(names(t), (std::vector<std::string>{"IMAGE::SOM", "IMAGE::WIDTH"}));
}

TEST(TagTable, TextElementsEachKeepTheirOwnText)
{
    const auto block = MetadataBlockWriter().texts("IMAGE::BANDS", {3}, {"red", "", "blue"}).end().bytes();
    TagTable t;
    ASSERT_EQ(parse(t, block), int64_t(block.size()));
    // The empty text in the middle keeps its place, so each element keeps its own text.
    EXPECT_EQ(t.entries[1].texts, (std::vector<std::string>{"red", "", "blue"}));
}

TEST(TagTable, AddingReplacesByNameAndGrowsInStepsOfAHundred)
{
    TagTable t;
    const uint32_t one = 1;
    for (int i = 0; i < 101; ++i) {
        const uint8_t v = static_cast<uint8_t>(i);
        const std::string name = std::string("T").append(std::to_string(i));
        // The start tag holds index 0, so the i-th added tag lands at index i + 1. The 101st
        // addition fills the table to 101 entries and grows the capacity to 200.
        EXPECT_EQ(tagTableAdd(&t, name.c_str(), METADATA_UINT8, 1, &one, &v), i + 1);
    }
    EXPECT_EQ(t.capacity, 200);
    EXPECT_EQ(t.tagCount, 102);

    const uint8_t v = 77;
    // Re-adding an existing name removes the old entry and appends the new one at the end. T6
    // moves down to index 6, and the new T5, holding 77, ends up at index 101.
    EXPECT_EQ(tagTableAdd(&t, "T5", METADATA_UINT8, 1, &one, &v), 101);
    EXPECT_EQ(t.tagCount, 102);
    EXPECT_EQ(t.entries[6].name, "T6");
    EXPECT_EQ(t.entries[101].data[0], 77);

    int32_t n;
    uint32_t sizes[TAG_BLOCK_MAX_DIMS];
    EXPECT_EQ(tagTableGetDims(&t, "T5", &n, sizes), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(tagTableGetDims(&t, "absent", &n, sizes), TAG_TABLE_FAILED);
    EXPECT_EQ(tagTableRemoveByName(&t, "T5"), 101);
    EXPECT_EQ(tagTableRemoveByName(&t, "T5"), TAG_TABLE_FAILED);
    // Removing index 0 takes out the start tag itself, and the later entries shift down.
    EXPECT_EQ(tagTableRemoveAt(&t, 0), 0);
    EXPECT_EQ(t.entries[0].name, "T0");
    EXPECT_TRUE(t.entries[t.tagCount].isFree());
}

TEST(TagTable, FunctionsRefuseMissingArgumentsAndUnusableTables)
{
    TagTable t;
    const uint32_t one = 1, two[2] = {2, 1};
    const uint16_t v[2] = {1, 2};
    int32_t n;
    uint32_t sizes[TAG_BLOCK_MAX_DIMS];
    const std::string tooLong(101, 'x');
    EXPECT_EQ(tagTableStatus(nullptr), TAG_TABLE_MISSING_ARGUMENT);
    EXPECT_EQ(tagTableAdd(nullptr, "A", 2, 1, &one, v), TAG_TABLE_MISSING_ARGUMENT);
    EXPECT_EQ(tagTableAdd(&t, nullptr, 2, 1, &one, v), TAG_TABLE_MISSING_ARGUMENT);
    EXPECT_EQ(tagTableAdd(&t, "A", 2, 1, nullptr, v), TAG_TABLE_MISSING_ARGUMENT);
    EXPECT_EQ(tagTableAdd(&t, "A", 2, 1, &one, nullptr), TAG_TABLE_MISSING_ARGUMENT);
    // A dimension count of 3 or of -1 is refused before the sizes are read. The add with two
    // sizes, {2, 1}, lands at index 1.
    EXPECT_EQ(tagTableAdd(&t, "A", 2, 3, two, v), TAG_TABLE_TOO_MANY_DIMS);
    EXPECT_EQ(tagTableAdd(&t, "A", 2, -1, two, v), TAG_TABLE_TOO_MANY_DIMS);
    EXPECT_EQ(tagTableAdd(&t, tooLong.c_str(), 2, 1, &one, v), TAG_TABLE_FAILED);
    EXPECT_EQ(tagTableAdd(&t, "A", 2, 2, two, v), 1);
    // Index 2 equals tagCount, so it is already out of range.
    EXPECT_EQ(tagTableRemoveAt(&t, 2), TAG_TABLE_BAD_INDEX);
    EXPECT_EQ(tagTableRemoveAt(&t, -1), TAG_TABLE_BAD_INDEX);
    EXPECT_EQ(t.tagCount, 2);

    EXPECT_EQ(tagTableFree(&t), 0);
    // After tagTableFree the table reports -1 and refuses every call. readBlock throws instead of
    // returning a code, and tagTableInit restores the one-tag table.
    EXPECT_EQ(tagTableStatus(&t), -1);
    EXPECT_EQ(tagTableAdd(&t, "A", 2, 1, &one, v), TAG_TABLE_UNUSABLE);
    EXPECT_EQ(tagTableRemoveAt(&t, 0), TAG_TABLE_UNUSABLE);
    EXPECT_EQ(tagTableGetDims(&t, "A", &n, sizes), TAG_TABLE_UNUSABLE);
    int status = 0;
    try {
        FaultyStream s(MetadataBlockWriter().end().bytes());
        t.readBlock(s);
    } catch (const QVUtilException& e) {
        status = e.code();
    }
    EXPECT_EQ(status, QV_STS_TAG_TABLE_UNUSABLE);
    EXPECT_EQ(tagTableInit(&t), 0);
    EXPECT_EQ(t.tagCount, 1);
}

TEST(TagTable, LongTagsArriveWholeInMachineOrder)
{
    std::vector<double> values(30000);
    // The values vary across the full UINT16 range, so a byte-order or offset mistake would show
    // up.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = double(i * 7 % 65536);
    const auto block = MetadataBlockWriter().numbers("IMAGE::LONG", METADATA_UINT16, {30000}, values).end().bytes();
    TagTable t;
    ASSERT_EQ(parse(t, block), int64_t(block.size()));
    const TagTableEntry& e = t.entries[1];
    ASSERT_EQ(e.data.size(), 60000u);
    for (size_t i = 0; i < values.size(); ++i) {
        uint16_t v;
        std::memcpy(&v, e.data.data() + 2 * i, 2);
        // The entry holds each value in the host's byte order, two bytes apiece.
        ASSERT_EQ(v, values[i]);
    }
}
