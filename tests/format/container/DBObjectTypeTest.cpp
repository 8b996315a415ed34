/*
 * Checks two things. First, DBObjectTypeRegistry picks the type for a header's kind, keeps the
 * first registration of each kind, and hands out readers and writers only for objects that a
 * registered type owns. Second, DBNode keeps parent links, visits its tree depth first, and
 * handles removal and children it does not own.
 */
#include "format/container/DataObject.h"
#include "format/container/DBNode.h"
#include "format/container/EmbeddedImageObject.h"
#include "format/container/RawObject.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Quorvel;

namespace {

// A data type that marks the objects it makes, to tell registrations apart.
class MarkingDataType : public DataObjectType {
public:
    // The data is set to {42}, so an object made here can be told apart from one made by the plain
    // DataObjectType registered after it.
    DBObject* createObject(const DBObjectHeader& header) override
    {
        auto* object = new DataObject(header);
        object->setData({42});
        return object;
    }
};

} // namespace

TEST(DBObjectTypeRegistry, FirstRegistrationOfAKindWins)
{
    DBObjectTypeRegistry registry;
    ASSERT_EQ(registry.add(new MarkingDataType()), 0);
    // A later registration for a kind that is already registered still returns 0, but creation
    // keeps using the first one.
    ASSERT_EQ(registry.add(new DataObjectType()), 0);
    ASSERT_EQ(registry.add(new RawObjectType()), 0);
    const DBObjectHeader data(2, 1, 0, 0, 0, 0);
    std::unique_ptr<DBObject> object(registry.createObject(data));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<DataObject*>(object.get())->data(), std::vector<uint8_t>{42});
    // Kind 5 has no registered type, so no object is created.
    EXPECT_EQ(registry.createObject(DBObjectHeader(5, 0, 0, 0, 0, 0)), nullptr);
    std::unique_ptr<DBObjectReader> reader(registry.createReader(object.get()));
    EXPECT_NE(reader, nullptr);
    std::unique_ptr<DBObjectWriter> writer(registry.createWriter(object.get()));
    EXPECT_NE(writer, nullptr);
    // An object of a kind without a type has neither.
    EmbeddedImageObject embedded(DBObjectHeader(7, 0, 0, 0, 0, 0));
    EXPECT_EQ(registry.createReader(&embedded), nullptr);
    EXPECT_EQ(registry.createWriter(&embedded), nullptr);
    EXPECT_EQ(registry.createReader(nullptr), nullptr);
    // A type never hands out a reader for an object of another class.
    RawObjectType raw;
    EXPECT_EQ(raw.createReader(object.get()), nullptr);
}

TEST(DBNode, TreeLinksAndVisits)
{
    auto* root = new DBNode();
    auto* a = new DBNode();
    auto* b = new DBNode();
    auto* c = new DBNode();
    root->addChild(a);
    root->addChild(b);
    a->addChild(c);
    EXPECT_EQ(c->parent(), a);
    std::vector<DBNode*> order;
    EXPECT_EQ(root->visit([&](DBNode* n) {
        order.push_back(n);
        // visit stops as soon as the callback returns nonzero and passes that value up. The
        // recorded order root, a, c, b shows a pre-order walk that ended at b.
        return n == b ? 3 : 0;
    }),
              3);
    EXPECT_EQ(order, (std::vector<DBNode*>{root, a, c, b}));
    EXPECT_TRUE(root->removeDescendant(c));
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_FALSE(root->removeDescendant(c));
    delete c;
    delete b;  // unlinks itself from root
    EXPECT_EQ(root->children().size(), 1u);
    // A holder that does not own its children unlinks them when it is destroyed instead of
    // deleting them, so borrowed outlives it with no parent.
    DBNode borrowed;
    {
        DBNode holder;
        holder.setOwnsChildren(false);
        holder.addChild(&borrowed);
    }
    EXPECT_EQ(borrowed.parent(), nullptr);
    delete root;  // deletes a
}
