/*
 * Tests how MetadataRecord checks its shape against its column and row counts, and what a
 * default-constructed null record answers. The constructor throws QVUtilException with a code that
 * names the broken rule. The table lists, for each shape, counts that pass and counts that fail,
 * and every cell of a record that is built has type METADATA_NONE.
 */
#include "support/MetadataRecord.h"
#include "support/QVUtilException.h"

#include <gtest/gtest.h>

using namespace Quorvel;

TEST(MetadataRecord, CountsMustFitTheShape)
{
    // A scalar needs exactly 1x1, a vector one row and more than one column, and an array more
    // than one of each; 0 and 4 are not shapes at all.
    struct Case {
        int shape;
        uint32_t columns, rows;
        int status;
    } const cases[] = {
        {METADATA_SHAPE_SCALAR, 1, 1, 0},
        {METADATA_SHAPE_SCALAR, 2, 1, QV_STS_METADATA_SCALAR_SHAPE},
        {METADATA_SHAPE_SCALAR, 1, 0, QV_STS_METADATA_SCALAR_SHAPE},
        {METADATA_SHAPE_VECTOR, 3, 1, 0},
        {METADATA_SHAPE_VECTOR, 1, 1, QV_STS_METADATA_VECTOR_SHAPE},
        {METADATA_SHAPE_VECTOR, 3, 2, QV_STS_METADATA_VECTOR_SHAPE},
        {METADATA_SHAPE_ARRAY, 3, 2, 0},
        {METADATA_SHAPE_ARRAY, 3, 1, QV_STS_METADATA_ARRAY_SHAPE},
        {METADATA_SHAPE_ARRAY, 1, 3, QV_STS_METADATA_ARRAY_SHAPE},
        {4, 1, 1, QV_STS_METADATA_BAD_SHAPE},
        {0, 1, 1, QV_STS_METADATA_BAD_SHAPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shape << ' ' << c.columns << 'x' << c.rows);
        // Stays 0 when construction succeeds; otherwise it takes the exception's code.
        int status = 0;
        try {
            MetadataRecord r("K", c.shape, c.columns, c.rows);
            EXPECT_EQ(r.rowCount(), c.rows);
            EXPECT_EQ(r.columnCount(), c.columns);
            for (uint32_t i = 0; i < c.rows; ++i) {
                ASSERT_EQ(r.row(i).size(), c.columns);
                for (const MetadataValue& v : r.row(i))
                    EXPECT_EQ(v.type(), METADATA_NONE);
            }
        } catch (const QVUtilException& e) {
            status = e.code();
        }
        EXPECT_EQ(status, c.status);
    }
}

TEST(MetadataRecord, NullRecordHasNoNameAndAnswersAValueOfTypeNone)
{
    // A default record is null: it has an empty name, scalar shape and no rows, and firstValue
    // still returns a value of type NONE instead of failing.
    const MetadataRecord null;
    EXPECT_TRUE(null.isNull());
    EXPECT_STREQ(null.name(), "");
    EXPECT_EQ(null.shape(), METADATA_SHAPE_SCALAR);
    EXPECT_EQ(null.rowCount(), 0u);
    EXPECT_EQ(null.firstValue().type(), METADATA_NONE);

    MetadataRecord r("IMAGE::X", METADATA_SHAPE_VECTOR, 2, 1);
    r.row(0)[0] = MetadataValue(uint16_t{9});
    EXPECT_FALSE(r.isNull());
    // firstValue reads the cell at row 0, column 0, here the 9 just stored.
    EXPECT_EQ(r.firstValue().asUInt16(), 9);
}
