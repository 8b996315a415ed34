/*
 * Checks DataObject's body: a count field followed by that many bytes, read through readBody
 * within a declared length or up to the end of the stream. Any count that cannot fit gives
 * DB_STS_READ. The tests also check that clone keeps the data but drops the body position.
 */
#include "format/container/ContainerStatus.h"
#include "format/container/DataObject.h"
#include "tests/common/TestBytes.h"
#include "tests/format/container/ObjectBodyTestUtil.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using namespace QuorvelTest;

TEST(DataObject, ReadTable)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        int64_t length;
        int status;
        std::vector<uint8_t> data;
    } cases[] = {
        {"empty", dataBody({}), 4, 0, {}},
        {"ten", dataBody(patternBytes(10)), 14, 0, patternBytes(10)},
        {"to the end", dataBody(patternBytes(10)), DBObjectHeader::LENGTH_TO_END, 0, patternBytes(10)},
        {"count larger than the body", dataBody(patternBytes(10), 11), 14, DB_STS_READ, {}},
        {"count larger than the stream", dataBody(patternBytes(10), 0xFFFFFFF0u), 14, DB_STS_READ, {}},
        {"count beyond a run-to-end body", dataBody(patternBytes(10), 20), DBObjectHeader::LENGTH_TO_END,
         DB_STS_READ, {}},
        {"body shorter than the count field", {0, 0}, 2, DB_STS_READ, {}},
        {"count past a short body", dataBody(patternBytes(10)), 8, DB_STS_READ, {}},
    };
    for (const Case& c : cases) {
        // The two-byte {9, 9} prefix puts the body at offset 2, which bodyPosition reports even
        // when the read fails. A successful read must write back the same body bytes.
        auto r = readBody<DataObjectType>(DBObjectHeader(2, 1, 0, 0, 0, 0), c.body, c.length, {9, 9});
        EXPECT_EQ(r.status, c.status) << c.what;
        auto* data = static_cast<DataObject*>(r.object.get());
        EXPECT_TRUE(data->bodyKnown());
        EXPECT_EQ(data->bodyPosition(), 2);
        EXPECT_EQ(data->bodyLength(), c.length);
        if (c.status == 0) {
            EXPECT_EQ(data->data(), c.data) << c.what;
            EXPECT_EQ(writeBody<DataObjectType>(*data), dataBody(c.data));
        }
    }
}

TEST(DataObject, CloneDropsBodyPosition)
{
    DataObject a(DBObjectHeader(2, 3, 0, 1, 0, 0));
    a.setData(patternBytes(4));
    a.setBody(10, 8);
    std::unique_ptr<DataObject> b(a.clone());
    // The clone matches because its data is the same, although its body position is unknown.
    // Emptying its data breaks the match.
    EXPECT_TRUE(a.matches(*b));
    EXPECT_FALSE(b->bodyKnown());
    b->setData({});
    EXPECT_FALSE(a.matches(*b));
}
