/*
 * Tests the raw object: reading its body at various stated lengths through the readBody helper,
 * writing it back with writeBody, and the clone, match and equality checks.
 */
#include "format/container/ContainerStatus.h"
#include "format/container/RawObject.h"
#include "tests/common/TestBytes.h"
#include "tests/format/container/ObjectBodyTestUtil.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using namespace QuorvelTest;

TEST(RawObject, ReadTable)
{
    const auto body = patternBytes(40);
    struct Case {
        int64_t length;
        int status;
        size_t size;
    } cases[] = {
        {40, 0, 40}, {0, 0, 0}, {10, 0, 10}, {DBObjectHeader::LENGTH_TO_END, 0, 40},
        {41, DB_STS_READ, 0},            // stated beyond the stream: refused before allocating
        {int64_t(1) << 40, DB_STS_READ, 0},
    };
    for (const Case& c : cases) {
        auto r = readBody<RawObjectType>(DBObjectHeader(0, 1, 0, 0, 0, 0), body, c.length, patternBytes(3));
        EXPECT_EQ(r.status, c.status) << c.length;
        auto* raw = static_cast<RawObject*>(r.object.get());
        EXPECT_EQ(raw->length(), c.size) << c.length;
        if (c.status == 0) {
            EXPECT_EQ(raw->data(), std::vector<uint8_t>(body.begin(), body.begin() + c.size));
            // A raw body is written back as exactly the bytes it holds, with nothing added.
            EXPECT_EQ(writeBody<RawObjectType>(*raw), raw->data());
        }
    }
}

TEST(RawObject, CloneAndMatch)
{
    RawObject a(DBObjectHeader(0, 1, 0, 0, 0, 0));
    a.setData(patternBytes(5));
    std::unique_ptr<RawObject> b(a.clone());
    EXPECT_TRUE(a.matches(*b));
    EXPECT_TRUE(a.equals(*b));
    b->setData(patternBytes(6));
    // Changing only the data is enough to make matches fail.
    EXPECT_FALSE(a.matches(*b));
    EXPECT_FALSE(a.hasChildren());
}
