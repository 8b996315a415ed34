/*
 * Checks how OG3BlockDataObject reads the prefix of its body: the accepted layouts and version
 * bytes, the prefix length and how the index position is widened. It also checks where the object,
 * body and block data lie. Bodies come from BlockDataBody and go through readBody. The blocks
 * after the prefix are never read, and writing such an object is unsupported.
 */
#include "format/container/ContainerStatus.h"
#include "format/container/OG3BlockDataObject.h"
#include "format/container/OndrilDB.h"
#include "tests/common/TestBytes.h"
#include "tests/format/container/ObjectBodyTestUtil.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using namespace QuorvelTest;

TEST(OG3BlockDataObject, PrefixTable)
{
    // The prefix is 10 bytes, plus the index width for layout 2: width 4 gives 14 and width 8
    // gives 18. Version bytes (0,0) and (0,1) are read, while (1,0) and (0,2) are refused with the
    // prefix size left at 10. A four-byte index of 0xFFFFFFFE is read as signed, giving -2.
    struct Case {
        uint8_t layout;
        uint8_t v1, v2;
        int64_t indexPosition;
        unsigned indexWidth;
        int status;
        int64_t expectedIndex;
        uint32_t prefix;
    } cases[] = {
        {4, 0, 0, 0, 4, 0, 0, 10},
        {1, 0, 1, 0, 4, 0, 0, 10},
        {2, 0, 0, 0xFFFFFFFE, 4, 0, -2, 14},
        {2, 0, 1, 0x123456789A, 8, 0, 0x123456789A, 18},
        {2, 1, 0, 0, 4, DB_STS_VERSION, 0, 10},  // refused before the prefix is read
        {2, 0, 2, 0, 4, DB_STS_VERSION, 0, 10},
    };
    for (const Case& c : cases) {
        BlockDataBody body;
        body.orderKind = 5;
        body.layout = c.layout;
        body.dataSize = 0x0102030405060708ull;
        body.indexPosition = c.indexPosition;
        body.indexWidth = c.indexWidth;
        body.coded = patternBytes(30);
        DBObjectHeader header(4, 0, 0, 1, c.v1, c.v2);
        // A known position with a 12-byte header and 20 bytes ahead of the body puts the object at
        // 20 - 12 = 8 and the body at 20.
        header.positionKnown = true;
        header.headerSize = 12;
        auto r = readBody<OG3BlockDataObjectType>(header, body.bytes(), static_cast<int64_t>(body.bytes().size()),
                                                  patternBytes(20));
        EXPECT_EQ(r.status, c.status) << int(c.layout) << int(c.v2);
        auto* block = static_cast<OG3BlockDataObject*>(r.object.get());
        EXPECT_EQ(block->prefixSize(), c.prefix);
        if (c.status != 0)
            continue;
        EXPECT_EQ(block->orderKind, 5);
        EXPECT_EQ(block->layout, c.layout);
        EXPECT_EQ(block->dataSize, 0x0102030405060708ull);
        EXPECT_EQ(block->indexPosition, c.expectedIndex);
        EXPECT_TRUE(block->positionKnown);
        EXPECT_EQ(block->objectPosition, 8);
        EXPECT_EQ(block->bodyPosition, 20);
        // Block data starts right after the prefix, e.g. 20 + 18 = 38 with an eight-byte index.
        EXPECT_EQ(block->dataPosition(), 20 + c.prefix);
        EXPECT_EQ(r.position, 20 + c.prefix);  // the blocks themselves are not read
        int status = 0;
        EXPECT_TRUE(writeBody<OG3BlockDataObjectType>(*block, &status).empty());
        // The writer returns DB_STS_UNSUPPORTED and writes nothing.
        EXPECT_EQ(status, DB_STS_UNSUPPORTED);
    }
}

TEST(OG3BlockDataObject, ShortPrefixes)
{
    BlockDataBody body;
    body.layout = 2;
    const auto bytes = body.bytes();
    // Every truncation of a layout-2 prefix, down to zero bytes, is a read error.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        auto r = readBody<OG3BlockDataObjectType>(DBObjectHeader(4, 0, 0, 0, 0, 0),
                                                  std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), -1);
        EXPECT_EQ(r.status, DB_STS_READ) << cut;
    }
    // A stated body shorter than the prefix: the prefix would come from the next object.
    auto r = readBody<OG3BlockDataObjectType>(DBObjectHeader(4, 0, 0, 0, 0, 0), bytes, 12);
    EXPECT_EQ(r.status, DB_STS_READ);
}

TEST(OG3BlockDataObject, NewCloneAndMatch)
{
    OG3BlockDataObject a(DBObjectHeader(4, 0, 0, 0, 0, 0));
    // A new object defaults to layout 4 and no data.
    EXPECT_EQ(a.layout, 4);
    EXPECT_EQ(a.dataSize, 0u);
    a.orderKind = 2;
    a.dataSize = 9;
    a.indexPosition = 77;
    a.objectPosition = 5;
    std::unique_ptr<OG3BlockDataObject> b(a.clone());
    EXPECT_TRUE(a.matches(*b));
    // The clone carries neither the index position nor the object position, and matches ignores
    // both while still comparing layout.
    EXPECT_EQ(b->indexPosition, 0);
    EXPECT_EQ(b->objectPosition, 0);
    b->layout = 2;
    EXPECT_FALSE(a.matches(*b));
}

TEST(OG3BlockDataObject, BodyFoundByTheHeaderActuallyRead)
{
    // Headers stored wider than this system writes them: the body's position comes from the
    // header as read, not from the size a canonical header would have.
    BlockDataBody body;
    body.layout = 2;
    body.indexPosition = 40;
    body.indexWidth = 8;
    body.coded = patternBytes(64);
    // Three header forms, each with its extra field present, stored through ContainerBuilder;
    // placed() records where each header and body landed.
    for (HeaderForm form : {HeaderForm::widths(4, 4, 2), HeaderForm::widths(0, 0, 1), HeaderForm()}) {
        form.extraPresent = 1;
        ContainerBuilder b;
        b.data(1, 0, 0, patternBytes(3)).blockData(0, body, 1, form);
        auto stream = memoryStreamOf(b.bytes());
        OndrilDB db;
        ASSERT_EQ(db.init(), 0);
        db.registerType(new OG3BlockDataObjectType());
        ASSERT_EQ(db.read(stream.get()), 0);
        DBObject* object = nullptr;
        ASSERT_EQ(db.getObject(DBObjectHeader(4, -1, -1, -1, 255, 255), object), 0);
        auto* block = static_cast<OG3BlockDataObject*>(object);
        const auto& placed = b.placed()[1];
        EXPECT_EQ(block->objectPosition, placed.headerPosition);
        EXPECT_EQ(block->bodyPosition, placed.bodyPosition);
        // 18 is the layout-2 prefix with an eight-byte index.
        EXPECT_EQ(block->dataPosition(), placed.bodyPosition + 18);
        EXPECT_EQ(block->indexPosition, 40);
    }
}
