/*
 * Tests reference counting in CountedPointer using two global counters that Base changes in its
 * constructor and destructor. liveObjects shows how many objects exist, and destroyed shows how
 * many deletions ran. Each test starts from zero through SetUp. The tests check that the shared
 * object is deleted once, and only when its last sharer lets go, for every release order, across
 * reset and assignment, and when copies are made and dropped on several threads at once.
 */
#include "support/CountedPointer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

using namespace Quorvel;

namespace {

std::atomic<int> liveObjects{0};
std::atomic<int> destroyed{0};

struct Base {
    Base() { ++liveObjects; }
    // Virtual so that deleting a Derived through a Base pointer runs both destructors and counts
    // one deletion.
    virtual ~Base()
    {
        --liveObjects;
        ++destroyed;
    }
};

struct Derived : Base {
    std::vector<int> payload = std::vector<int>(16, 7);
};

class CountedPointerTest : public ::testing::Test {
protected:
    // The counters are globals shared by every test, so they are cleared before each one.
    void SetUp() override
    {
        liveObjects = 0;
        destroyed = 0;
    }
};

} // namespace

TEST_F(CountedPointerTest, EveryReleaseOrderFreesOnceOnTheLast)
{
    std::array<int, 4> order = {0, 1, 2, 3};
    // next_permutation walks all 24 orders of the four indices, starting from the sorted one.
    // destroyed is cleared for each order, while liveObjects must balance over all of them.
    do {
        destroyed = 0;
        std::array<CountedPointer<Base>, 4> sharers;
        sharers[0].reset(new Derived);
        for (int i = 1; i < 4; ++i)
            sharers[i] = sharers[0];
        EXPECT_EQ(sharers[0].useCount(), 4);
        // Before each of the four releases nothing has been deleted yet; destroyed reaches 1 only
        // after the fourth.
        for (int step = 0; step < 4; ++step) {
            EXPECT_EQ(destroyed, 0);
            sharers[order[step]].release();
            EXPECT_FALSE(sharers[order[step]]);
        }
        EXPECT_EQ(destroyed, 1);
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(liveObjects, 0);
}

TEST_F(CountedPointerTest, ResetAndAssignment)
{
    CountedPointer<Base> a(new Base);
    CountedPointer<Base> b(a);
    EXPECT_EQ(a.useCount(), 2);
    Base* held = a.get();
    // Resetting to the pointer already held must neither delete it nor drop the count, since b
    // still shares it.
    a.reset(held);
    EXPECT_EQ(a.useCount(), 2) << "resetting to the held object changes nothing";
    a = b;
    EXPECT_EQ(a.useCount(), 2) << "assigning the same object changes nothing";

    a.reset(new Base);
    EXPECT_EQ(a.useCount(), 1);
    EXPECT_EQ(b.useCount(), 1);
    EXPECT_EQ(liveObjects, 2);
    // b held its own fresh Base alone, so this assignment deletes it, leaving one live object
    // shared by a and b.
    b = a;
    EXPECT_EQ(liveObjects, 1) << "b's old object had no other sharer";
    EXPECT_EQ(a.useCount(), 2);

    CountedPointer<Base> empty;
    b = empty;
    EXPECT_FALSE(b);
    EXPECT_EQ(a.useCount(), 1);
    CountedPointer<Base> copyOfEmpty(empty);
    EXPECT_EQ(copyOfEmpty.useCount(), 0);
    a.reset();
    EXPECT_EQ(liveObjects, 0);
}

TEST_F(CountedPointerTest, SharesReleasedOnManyThreads)
{
    for (int round = 0; round < 50; ++round) {
        CountedPointer<Base> origin(new Derived);
        std::vector<std::thread> threads;
        // Each thread captures its own copy by value, so the count is raised before the thread
        // starts and the object outlives the release of origin below.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([copy = origin]() mutable {
                for (int i = 0; i < 100; ++i) {
                    CountedPointer<Base> local(copy);
                }
            });
        // origin gives up its share while the threads may still be copying, so whichever thread
        // drops the last copy does the deletion, once per round: 50 rounds give 50 deletions.
        origin.release();
        for (auto& t : threads)
            t.join();
    }
    EXPECT_EQ(liveObjects, 0);
    EXPECT_EQ(destroyed, 50);
}
