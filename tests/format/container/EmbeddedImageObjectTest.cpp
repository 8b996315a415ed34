/*
 * Checks EmbeddedImageObject, which records where an embedded file lies in the container stream as
 * a start and end offset rather than reading it. A container that is read and written again must
 * reproduce the embedded file and the whole container byte for byte.
 */
#include "format/container/ContainerStatus.h"
#include "format/container/EmbeddedImageObject.h"
#include "format/container/OndrilDB.h"
#include "tests/common/TestBytes.h"
#include "tests/format/container/ObjectBodyTestUtil.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using namespace QuorvelTest;

TEST(EmbeddedImageObject, WindowTable)
{
    struct Case {
        int64_t length;
        int status;
        int64_t end;
    } cases[] = {
        {100, 0, 105}, {0, 0, 5}, {DBObjectHeader::LENGTH_TO_END, 0, 105}, {101, DB_STS_READ, 0},
    };
    // After a five-byte prefix, start is 5. A length of 100 or to-end gives end 105, and 0 gives
    // 5. A length of 101 runs past the 100 bytes there and fails with DB_STS_READ. A successful
    // read leaves the stream at offset 5.
    for (const Case& c : cases) {
        auto r = readBody<EmbeddedImageObjectType>(DBObjectHeader(7, 0, 0, 1, 0, 0), patternBytes(100), c.length,
                                                   patternBytes(5));
        EXPECT_EQ(r.status, c.status) << c.length;
        auto* embedded = static_cast<EmbeddedImageObject*>(r.object.get());
        if (c.status == 0) {
            EXPECT_EQ(embedded->start, 5);
            EXPECT_EQ(embedded->end, c.end);
            EXPECT_EQ(r.position, 5);  // nothing read
        }
    }
    EmbeddedImageObject fresh(DBObjectHeader(7, 0, 0, 0, 0, 0));
    EXPECT_EQ(fresh.start, 0);
    EXPECT_EQ(fresh.end, 0);
    // A fresh object has an empty window, so it writes no body.
    EXPECT_TRUE(writeBody<EmbeddedImageObjectType>(fresh).empty());
}

TEST(EmbeddedImageObject, RewriteKeepsTheEmbeddedFile)
{
    const auto og2 = patternBytes(200000, 3, 1);
    ContainerBuilder b;
    b.embeddedImage(3, og2).data(1, 0, 0, patternBytes(3));
    auto stream = memoryStreamOf(b.bytes());
    OndrilDB db;
    ASSERT_EQ(db.init(), 0);
    db.registerType(new EmbeddedImageObjectType());
    ASSERT_EQ(db.read(stream.get()), 0);
    DBObject* object = nullptr;
    // The -1 identifiers and 255 versions leave kind 7 and index 3 to pick out the embedded
    // object.
    ASSERT_EQ(db.getObject(DBObjectHeader(7, -1, -1, 3, 255, 255), object), 0);
    ASSERT_NE(object, nullptr);
    std::unique_ptr<DBObject> copy(object->clone());
    EXPECT_TRUE(static_cast<EmbeddedImageObject*>(copy.get())->matches(*object));
    // Writing the copy's body yields the 200000-byte embedded file, so the clone keeps the window
    // onto it.
    EXPECT_EQ(writeBody<EmbeddedImageObjectType>(*copy), og2);
    auto out = memoryStreamOf({});
    ASSERT_EQ(db.write(out.get()), 0);
    EXPECT_EQ(contentOf(*out), b.bytes());
    // The container's stream is left where it was.
    EXPECT_EQ(stream->tell(), static_cast<int64_t>(b.bytes().size()));
}
