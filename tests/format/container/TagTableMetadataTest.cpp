/*
 * Tests turning a parsed tag table into metadata records. Each test writes a block with
 * MetadataBlockWriter and parses it into a TagTable with readBlock. BlockDatabase then hands the
 * table to addFromTagTable, and the test checks the records: their shapes, value types, element
 * order, what happens when entries are damaged, and a binary write and read back.
 */
#include "format/container/TagTable.h"
#include "support/MetadataDatabase.h"
#include "support/QVUtilException.h"
#include "tests/common/FaultyStream.h"
#include "tools/writers/MetadataBlockWriter.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Quorvel;
using QuorvelTest::FaultyStream;

namespace {

// A database filled from a parsed block, as the readers' loaders fill theirs.
class BlockDatabase : public MetadataDatabase {
public:
    explicit BlockDatabase(const TagTable& table) { impl().addFromTagTable(table); }
};

void parse(TagTable& table, const std::vector<uint8_t>& block)
{
    FaultyStream stream(block);
    // readBlock returns the number of bytes it consumed, so the whole block must parse.
    ASSERT_EQ(table.readBlock(stream), int64_t(block.size()));
}

int countRecords(const MetadataDatabase& db)
{
    int n = 0;
    for (auto it = db.begin(); it != db.end(); ++it)
        ++n;
    return n;
}

} // namespace

TEST(TagTableMetadata, EveryTypeBecomesValuesOfThatType)
{
    struct Case {
        int32_t type;
        std::vector<double> stored;
    } const cases[] = {
        {METADATA_UINT8, {0, 255}},         {METADATA_SINT8, {-128, 127}},
        {METADATA_UINT16, {1, 65535}},      {METADATA_SINT16, {-32768, 5}},
        {METADATA_UINT32, {7, 4294967295.0}}, {METADATA_SINT32, {-2147483648.0, 1}},
        {METADATA_FLOAT32, {0.5, -1e10f}},  {METADATA_FLOAT64, {1e300, -0.125}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TagTable table;
        // Each type is tested at extreme values, which must come back as that same type with the
        // same value.
        parse(table, MetadataBlockWriter().numbers("IMAGE::V", c.type, {2}, c.stored).end().bytes());
        const BlockDatabase db(table);
        const MetadataRecord& r = db.get("IMAGE::V");
        ASSERT_EQ(r.shape(), METADATA_SHAPE_VECTOR);
        ASSERT_EQ(r.columnCount(), 2u);
        for (uint32_t k = 0; k < 2; ++k) {
            EXPECT_EQ(r.row(0)[k].type(), c.type);
            EXPECT_EQ(r.row(0)[k].asDouble(), c.stored[k]);
        }
    }
}

TEST(TagTableMetadata, DimensionsGiveTheShape)
{
    struct Case {
        std::vector<uint32_t> dims;
        int shape;
        uint32_t columns, rows;
    } const cases[] = {
        {{}, METADATA_SHAPE_SCALAR, 1, 1},
        {{1}, METADATA_SHAPE_SCALAR, 1, 1},
        {{4}, METADATA_SHAPE_VECTOR, 4, 1},
        {{4, 1}, METADATA_SHAPE_VECTOR, 4, 1},
        {{3, 2}, METADATA_SHAPE_ARRAY, 3, 2},
    };
    for (const Case& c : cases) {
        TagTable table;
        parse(table, MetadataBlockWriter().numbers("IMAGE::D", METADATA_UINT8, c.dims, {0, 1, 2, 3, 4, 5}).end().bytes());
        const BlockDatabase db(table);
        const MetadataRecord& r = db.get("IMAGE::D");
        EXPECT_EQ(r.shape(), c.shape);
        EXPECT_EQ(r.columnCount(), c.columns);
        EXPECT_EQ(r.rowCount(), c.rows);
        // Values are stored row by row: value k sits in row k / columns and column k % columns.
        for (uint32_t k = 0; k < c.columns * c.rows; ++k)
            EXPECT_EQ(r.row(k / c.columns)[k % c.columns].asUInt8(), k);
    }
    // Value (1, 0) of a 3 x 2 array is byte 3 of the tag's data.
    TagTable table;
    parse(table, MetadataBlockWriter().numbers("IMAGE::A", METADATA_UINT8, {3, 2}, {10, 11, 12, 13, 14, 15}).end().bytes());
    EXPECT_EQ(BlockDatabase(table).get("IMAGE::A").row(1)[0].asUInt8(), 13);
}

TEST(TagTableMetadata, DimensionsThatDoNotFitTheShapeThrow)
{
    TagTable table;
    // Sizes of {1, 1} are refused by throwing, although {4, 1} is accepted as a vector. The status
    // starts at 0 so the check also fails if nothing is thrown.
    parse(table, MetadataBlockWriter().numbers("IMAGE::B", METADATA_UINT8, {1, 1}, {1}).end().bytes());
    int status = 0;
    try {
        BlockDatabase db(table);
    } catch (const QVUtilException& e) {
        status = e.code();
    }
    EXPECT_EQ(status, QV_STS_METADATA_VECTOR_SHAPE);
}

TEST(TagTableMetadata, TablesWithoutTagsBetweenTheMarkersAddNothing)
{
    TagTable markers;
    parse(markers, MetadataBlockWriter().end().bytes());
    // The start and end marker tags never become records, whether both are present, only the start
    // tag of a fresh table is present, or the start tag has been removed.
    EXPECT_EQ(countRecords(BlockDatabase(markers)), 0);

    TagTable startOnly;
    EXPECT_EQ(countRecords(BlockDatabase(startOnly)), 0);

    TagTable empty;
    ASSERT_EQ(tagTableRemoveAt(&empty, 0), 0);
    EXPECT_EQ(countRecords(BlockDatabase(empty)), 0);
}

TEST(TagTableMetadata, ValuesNeverComeFromBeyondATagsData)
{
    TagTable table;
    parse(table, MetadataBlockWriter()
                     .numbers("IMAGE::SHORT", METADATA_UINT32, {4}, {1, 2, 3, 4})
                     .texts("IMAGE::TEXT", {3}, {"a", "b", "c"})
                     .rawTag("IMAGE::NONE", 99, 2, {2}, {})
                     .end()
                     .bytes());
    // Entries damaged after parsing: fewer values than their sizes promise.
    table.entries[1].data.resize(6);
    // The texts that are now missing read back as empty strings.
    table.entries[2].texts.resize(1);
    const BlockDatabase db(table);

    const MetadataRecord& shortRecord = db.get("IMAGE::SHORT");
    EXPECT_EQ(shortRecord.row(0)[0].asUInt32(), 1u);
    EXPECT_EQ(shortRecord.row(0)[1].type(), METADATA_NONE);
    EXPECT_EQ(shortRecord.row(0)[3].type(), METADATA_NONE);

    const MetadataRecord& text = db.get("IMAGE::TEXT");
    EXPECT_STREQ(text.row(0)[0].asString(), "a");
    EXPECT_STREQ(text.row(0)[2].asString(), "");

    // A tag of unknown type 99 still gets its two columns, filled with METADATA_NONE values.
    const MetadataRecord& none = db.get("IMAGE::NONE");
    EXPECT_EQ(none.columnCount(), 2u);
    EXPECT_EQ(none.row(0)[1].type(), METADATA_NONE);
}

TEST(TagTableMetadata, ABlockBecomesRecordsFoundByKeyAndWrittenInBinaryForm)
{
    TagTable table;
    parse(table, MetadataBlockWriter()
                     .numbers("IMAGE::XY_ORIGIN", METADATA_FLOAT64, {2}, {100.5, 200.25})
                     .numbers("IMAGE::COLOR_SCHEME", METADATA_UINT32, {1}, {0})
                     .texts("IMAGE::DESCRIPTION", {1}, {"river delta"})
                     .end()
                     .bytes());
    const BlockDatabase db(table);
    EXPECT_EQ(countRecords(db), 3);
    EXPECT_FALSE(db.contains("IMAGE::SOM"));
    EXPECT_FALSE(db.contains("IMAGE::EOM"));
    EXPECT_EQ(db.get("IMAGE::XY_ORIGIN").row(0)[1].asDouble(), 200.25);
    EXPECT_EQ(db.get("IMAGE::COLOR_SCHEME").firstValue().asUInt32(), 0u);
    EXPECT_STREQ(db.get("IMAGE::DESCRIPTION").firstValue().asString(), "river delta");

    std::stringstream bytes;
    // The record goes out and comes back in big-endian binary form through the string stream,
    // keeping its name and its text.
    writeObject(bytes, db.get("IMAGE::DESCRIPTION"), BYTE_ORDER_BIG);
    MetadataRecord back;
    readObject(bytes, back, BYTE_ORDER_BIG);
    EXPECT_STREQ(back.name(), "IMAGE::DESCRIPTION");
    EXPECT_STREQ(back.firstValue().asString(), "river delta");
}
