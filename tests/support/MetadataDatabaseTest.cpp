/*
 * Tests the lookups of MetadataDatabase through a subclass that fills its records directly, each a
 * 1x1 scalar record holding one uint32 value. Iteration must visit keys in bytewise order, with
 * equal keys kept in insertion order. get and find answer the first of equal keys, and an absent
 * key yields the null record, false and end(). includesKeys compares only key sets, and a copied
 * database keeps its records after the source is gone.
 */
#include "support/MetadataDatabase.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Quorvel;

namespace {

// A database filled by the test, as the readers fill theirs.
class TestDatabase : public MetadataDatabase {
public:
    TestDatabase(std::initializer_list<std::pair<const char*, uint32_t>> records)
    {
        for (const auto& [key, value] : records) {
            MetadataRecord r(key, METADATA_SHAPE_SCALAR, 1, 1);
            r.row(0)[0] = MetadataValue(value);
            // impl() gives the subclass access to the underlying storage, which the public
            // interface offers no way to insert into.
            impl().insert(r);
        }
    }
};

// Collects the name and value of every record in iteration order, so whole orders can be compared
// at once.
std::vector<std::pair<std::string, uint32_t>> walk(const MetadataDatabase& db)
{
    std::vector<std::pair<std::string, uint32_t>> seen;
    for (auto it = db.begin(); it != db.end(); ++it)
        seen.emplace_back(it.record().name(), it.record().firstValue().asUInt32());
    return seen;
}

} // namespace

TEST(MetadataDatabase, WalksKeysBytewiseAndEqualKeysInInsertionOrder)
{
    // Keys are compared as unsigned bytes, so "\x80" sorts after "z" and "A" before "AB". The two
    // "B" records keep their insertion order.
    const TestDatabase db{{"B", 1}, {"AB", 2}, {"A", 3}, {"B", 4}, {"\x80", 5}, {"z", 6}};
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"A", 3}, {"AB", 2}, {"B", 1}, {"B", 4}, {"z", 6}, {"\x80", 5}};
    EXPECT_EQ(walk(db), expected);

    EXPECT_EQ(db.get("B").firstValue().asUInt32(), 1u);
    EXPECT_EQ(db.find("B").record().firstValue().asUInt32(), 1u);
    auto after = db.find("B");
    // Post-increment from the first "B" reaches the second, inserted later with value 4.
    after++;
    EXPECT_EQ(after.record().firstValue().asUInt32(), 4u);
}

TEST(MetadataDatabase, AbsentKeysGiveTheNullRecordAndEnd)
{
    const TestDatabase db{{"IMAGE::A", 1}, {"IMAGE::C", 2}};
    // Covers a key between two present keys, a common prefix, the empty key and a key extending a
    // present one; none of them may match.
    for (const char* key : {"IMAGE::B", "IMAGE::", "", "IMAGE::AA"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(db.get(key).isNull());
        EXPECT_FALSE(db.contains(key));
        EXPECT_TRUE(db.find(key) == db.end());
    }
    EXPECT_TRUE(db.contains("IMAGE::C"));
    const MetadataDatabase empty;
    EXPECT_TRUE(empty.begin() == empty.end());
}

TEST(MetadataDatabase, IncludesKeysComparesKeysOnly)
{
    const TestDatabase abc{{"A", 1}, {"B", 1}, {"C", 1}};
    struct Case {
        TestDatabase other;
        bool included;
    };
    // A database is included when every key it holds is present in abc. Values may differ freely,
    // an empty database is included, and a repeated key counts once.
    const Case cases[] = {
        {TestDatabase{{"A", 7}, {"C", 8}}, true},
        {TestDatabase{{"A", 1}, {"D", 1}}, false},
        {TestDatabase{}, true},
        {TestDatabase{{"0", 1}}, false},
        {TestDatabase{{"C", 1}, {"C", 2}}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(abc.includesKeys(c.other), c.included);
    // The reverse fails, because an empty database holds none of abc's keys.
    EXPECT_FALSE(TestDatabase{}.includesKeys(abc));
}

TEST(MetadataDatabase, CopyHasItsOwnRecords)
{
    auto original = std::make_unique<TestDatabase>(std::initializer_list<std::pair<const char*, uint32_t>>{{"K", 5}});
    const MetadataDatabase copy(*original);
    // Deleting the original leaves the copy readable, so the copy holds its own records.
    original.reset();
    EXPECT_EQ(copy.get("K").firstValue().asUInt32(), 5u);
}
