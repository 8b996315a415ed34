/*
 * Checks ObjectTransaction, which scans a source container for data objects, queues copies and
 * commits the queue into an OndrilDB. Also checks DataObjectDirectory, which finds data objects in
 * a container and copies their bodies to a stream. Objects are named by the triples the builder's
 * data calls take.
 */
#include "format/container/ContainerStatus.h"
#include "format/container/DataObject.h"
#include "format/container/ObjectTransaction.h"
#include "tests/common/TestBytes.h"
#include "tools/writers/ContainerBuilder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Quorvel;
using QuorvelTest::patternBytes;

namespace {

struct Source {
    std::unique_ptr<QVDynamicMemStream> stream;
    std::unique_ptr<StreamImageContainer> container;
};

Source openSource(const ContainerBuilder& b)
{
    Source s;
    s.stream = memoryStreamOf(b.bytes());
    // ASSERT cannot be used in a function returning a value, so a failed open is only recorded.
    s.container = std::make_unique<StreamImageContainer>(s.stream.get(), true);
    EXPECT_EQ(s.container->open(), 0);
    return s;
}

} // namespace

TEST(ObjectTransaction, CopiesDataObjectsIntoANewContainer)
{
    ContainerBuilder b;
    b.imageInfo(0, {}).data(1, 0, 0, patternBytes(70, 3)).raw(0, 0, 0, patternBytes(2)).data(3, 0, 0, {});
    Source s = openSource(b);
    ObjectTransaction t(s.container.get());
    // Only data objects are listed, not the raw object under (0, 0, 0) or the image info.
    ASSERT_EQ(t.scanSource(), 0);
    EXPECT_TRUE(t.isListed({1, 0, 0}));
    EXPECT_TRUE(t.isListed({3, 0, 0}));
    EXPECT_FALSE(t.isListed({0, 0, 0}));
    // Both listed objects are queued and marked claimed.
    ASSERT_EQ(t.copyAll(false), 0);
    EXPECT_EQ(t.queuedCount(), 2u);
    EXPECT_TRUE(t.isClaimed({1, 0, 0}));

    OndrilDB target;
    ASSERT_EQ(target.init(), 0);
    // Without a target the commit fails and keeps the queue.
    EXPECT_EQ(t.commit(nullptr), DB_STS_NOT_FOUND);
    EXPECT_EQ(t.queuedCount(), 2u);
    ASSERT_EQ(t.commit(&target), 0);
    EXPECT_EQ(t.queuedCount(), 0u);
    ASSERT_EQ(target.entries().size(), 2u);
    EXPECT_STREQ(target.entries()[0]->imp()->className(), "DBObjectProxyImpIndirectStream");

    auto out = memoryStreamOf({});
    ASSERT_EQ(target.write(out.get()), 0);
    ContainerBuilder expected;
    expected.data(1, 0, 0, patternBytes(70, 3)).data(3, 0, 0, {});
    // The output equals a container built with just the two data objects.
    EXPECT_EQ(contentOf(*out), expected.bytes());

    // Written again, the same bytes; an indirect entry then loads through its source like any other.
    auto again = memoryStreamOf({});
    ASSERT_EQ(target.write(again.get()), 0);
    EXPECT_EQ(contentOf(*again), expected.bytes());
    DBObject* object = nullptr;
    // The header (2, 1, 0, 0) names the object from data(1, 0, 0, ...).
    ASSERT_EQ(target.getObject(DBObjectHeader(2, 1, 0, 0, 255, 255), object), 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<DataObject*>(object)->data(), patternBytes(70, 3));
}

TEST(ObjectTransaction, RefusedRequests)
{
    ContainerBuilder b;
    b.data(1, 0, 0, patternBytes(5));
    Source s = openSource(b);
    ObjectTransaction t(s.container.get());
    ASSERT_EQ(t.scanSource(), 0);
    EXPECT_EQ(t.queueCopy({1, 0, 0}), 0);
    // A triple already queued is refused, as is one absent from the source.
    EXPECT_EQ(t.queueCopy({1, 0, 0}), DB_STS_NOT_FOUND);
    EXPECT_EQ(t.queueCopy({9, 0, 0}), DB_STS_NOT_FOUND);
    auto memory = memoryStreamOf({});
    EXPECT_EQ(t.copyDataObjectBody({9, 0, 0}, memory.get()), DB_STS_NOT_FOUND);
}

TEST(DataObjectDirectory, ContainsAndCopies)
{
    ContainerBuilder b;
    b.data(3, 0, 2, patternBytes(12));
    Source s = openSource(b);
    DataObjectDirectory directory(s.container.get());
    ASSERT_EQ(directory.open(), 0);
    EXPECT_TRUE(directory.contains({3, 0, 2}));
    EXPECT_FALSE(directory.contains({1, 0, 0}));
    auto memory = memoryStreamOf({});
    // Only the body goes out, here the 12 pattern bytes.
    ASSERT_EQ(directory.copyTo({3, 0, 2}, memory.get()), 0);
    EXPECT_EQ(contentOf(*memory), patternBytes(12));
    EXPECT_EQ(directory.copyTo({1, 0, 0}, memory.get()), DB_STS_NOT_FOUND);

    // A container with no data objects still opens a directory, which then finds nothing.
    Source empty = openSource(ContainerBuilder().imageInfo(0, {}));
    DataObjectDirectory none(empty.container.get());
    ASSERT_EQ(none.open(), 0);
    EXPECT_FALSE(none.contains({1, 0, 0}));
    EXPECT_EQ(none.copyTo({1, 0, 0}, memory.get()), DB_STS_NOT_FOUND);
}
