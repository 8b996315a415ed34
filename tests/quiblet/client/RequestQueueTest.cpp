// The fetch worker's request queue: matching, overlap with the shown view, the fixed pool of
// records, and the numbering of attempts.
#include "quiblet/client/RequestQueue.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Quorvel;

namespace {

// Builds a geometry of x, y, width, height and scale, defaulting to 100 by 80 at scale 1, so most
// rows of the tables below only vary the position.
FetchGeometry at(double x, double y, double width = 100, double height = 80, double scale = 1.0)
{
    return {x, y, width, height, scale};
}

// One row of the match table: two geometries, whether requestsMatch should take them for the same
// request, and a label printed when the row fails.
struct MatchCase {
    const char* what;
    FetchGeometry a;
    FetchGeometry b;
    bool match;
};

TEST(RequestQueue, MatchesWithinHalfAPixelAndTheScaleTolerance)
{
    // Sizes match up to half a pixel inclusive (0.4 and 0.5 match, 0.6 does not); scales match
    // within 5e-8 but not 2e-7; positions match within half the scale, so at scale 0.5 a shift of
    // 0.25 matches and 0.3 does not.
    const MatchCase cases[] = {
        {"same", at(0, 0), at(0, 0), true},
        {"width 0.4 apart", at(0, 0, 100), at(0, 0, 100.4), true},
        {"width 0.6 apart", at(0, 0, 100), at(0, 0, 100.6), false},
        {"height 0.5 apart", at(0, 0, 100, 80), at(0, 0, 100, 80.5), true},
        {"scales 2e-7 apart", at(0, 0, 100, 80, 0.5), at(0, 0, 100, 80, 0.5 + 2e-7), false},
        {"scales 5e-8 apart", at(0, 0, 100, 80, 0.5), at(0, 0, 100, 80, 0.5 + 5e-8), true},
        {"x within half the scale", at(10, 0, 100, 80, 0.5), at(10.25, 0, 100, 80, 0.5), true},
        {"x beyond half the scale", at(10, 0, 100, 80, 0.5), at(10.3, 0, 100, 80, 0.5), false},
        {"y beyond half the scale", at(0, 10), at(0, 10.6), false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(requestsMatch(c.a, c.b), c.match) << c.what;
}

struct OverlapCase {
    const char* what;
    FetchGeometry request;
    FetchGeometry view;
    bool overlaps;
};

TEST(RequestQueue, OverlapComparesBothRectanglesAtEachOthersScale)
{
    // Each request is scaled to the view's scale before the rectangles are compared. At scale 0.25
    // the view covers 0..25, so a request over 20..30 overlaps it and one over 30..40 does not. At
    // scale 2 the view covers 0..200 and holds 150..190. An overlap of a whole pixel counts but
    // half a pixel does not. A scale of zero or NaN on either side never overlaps.
    const OverlapCase cases[] = {
        {"inside", at(10, 10, 20, 20), at(0, 0, 100, 100), true},
        {"beside", at(200, 0, 50, 50), at(0, 0, 100, 100), false},
        {"one pixel strip", at(99, 99, 50, 50), at(0, 0, 100, 100), true},
        {"half a pixel strip", at(99.5, 0, 50, 50), at(0, 0, 100, 100), false},
        // The view at scale 1 covers 0..100; the request at scale 0.25 covers 0..25 of the same.
        {"coarser request over the view", at(20, 20, 10, 10, 0.25), at(0, 0, 100, 100, 1.0), true},
        {"coarser request beside the view", at(30, 30, 10, 10, 0.25), at(0, 0, 100, 100, 1.0), false},
        {"finer request inside", at(150, 150, 40, 40, 2.0), at(0, 0, 100, 100, 1.0), true},
        {"view without a scale", at(0, 0), at(0, 0, 100, 100, 0.0), false},
        {"request without a scale", at(0, 0, 100, 80, 0.0), at(0, 0), false},
        {"scale not a number", at(0, 0, 100, 80, std::numeric_limits<double>::quiet_NaN()), at(0, 0), false},
    };
    for (const OverlapCase& c : cases)
        EXPECT_EQ(geometriesOverlap(c.request, c.view), c.overlaps) << c.what;
}

TEST(RequestQueue, QueueingTheSameGeometryTwiceKeepsOneRecord)
{
    RequestQueue queue;
    queue.queue(at(0, 0));
    queue.queue(at(300, 0));
    // At 0.2 from x 0 this is within half a pixel of the first geometry, so it finds that record
    // instead of adding a third.
    queue.queue(at(0.2, 0));
    EXPECT_EQ(queue.pendingCount(), 2u);
    // The second call moved it behind the other.
    FetchAttempt attempt;
    ASSERT_TRUE(queue.takeWork(attempt));
    EXPECT_EQ(attempt.geometry.x, 300);
    ASSERT_TRUE(queue.takeWork(attempt));
    EXPECT_EQ(attempt.geometry.x, 0);
}

TEST(RequestQueue, ADoneRequestQueuedAgainIsNotFetchedAgain)
{
    // A record finished with FetchEnd::Finished stays done when plainly queued again, so takeWork
    // finds nothing to fetch.
    RequestQueue queue;
    queue.queue(at(0, 0));
    FetchAttempt attempt;
    ASSERT_TRUE(queue.takeWork(attempt));
    queue.finish(attempt.geometry, FetchEnd::Finished);
    queue.queue(at(0, 0));
    bool done = false;
    ASSERT_TRUE(queue.findQueued(at(0, 0), done));
    EXPECT_TRUE(done);
    EXPECT_FALSE(queue.takeWork(attempt));
}

TEST(RequestQueue, AFinishedRequestWhoseRegionIsLackingAgainIsFetchedAfresh)
{
    RequestQueue queue;
    queue.queue(at(0, 0));
    FetchAttempt attempt;
    // The record is never finished, so each pass takes it again; noteRegionName returns how often
    // name 42 was already noted for it, 0 and then 1.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(queue.takeWork(attempt));
        EXPECT_EQ(queue.noteRegionName(attempt.geometry, 42), i);
        queue.renumber(attempt.geometry);
    }
    queue.finish(attempt.geometry, FetchEnd::Finished);
    const int32_t number = queue.sequenceFor(&attempt.geometry);
    EXPECT_FALSE(queue.givenUp(at(0, 0)));

    // The true flag reopens a finished record: it is no longer done and takeWork offers it again.
    queue.queue(at(0, 0), true);
    bool done = true;
    ASSERT_TRUE(queue.findQueued(at(0, 0), done));
    EXPECT_FALSE(done);
    EXPECT_FALSE(queue.givenUp(at(0, 0)));
    // None of the old counts: attempts and repeated names start again; the number stays.
    EXPECT_EQ(queue.sequenceFor(&attempt.geometry), number);
    ASSERT_TRUE(queue.takeWork(attempt));
    EXPECT_EQ(attempt.priorAttempts, 0);
    EXPECT_EQ(queue.noteRegionName(attempt.geometry, 42), 0);
}

TEST(RequestQueue, ARequestGivenUpIsFetchedAgainWhenQueuedAgainWithItsCountKept)
{
    RequestQueue queue;
    queue.queue(at(0, 0));
    FetchAttempt attempt;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(queue.takeWork(attempt));
        queue.renumber(attempt.geometry);
    }
    queue.finish(attempt.geometry, FetchEnd::GivenUp);
    bool done = false;
    ASSERT_TRUE(queue.findQueued(at(0, 0), done));
    EXPECT_TRUE(done);
    EXPECT_TRUE(queue.givenUp(at(0, 0)));
    EXPECT_FALSE(queue.takeWork(attempt));

    // Unlike a finished record, a given-up one is reopened by a plain queue call, and takeWork
    // reports the three earlier attempts.
    queue.queue(at(0, 0));
    EXPECT_FALSE(queue.givenUp(at(0, 0)));
    ASSERT_TRUE(queue.findQueued(at(0, 0), done));
    EXPECT_FALSE(done);
    ASSERT_TRUE(queue.takeWork(attempt));
    EXPECT_EQ(attempt.priorAttempts, 3);
}

TEST(RequestQueue, TwentyRecordsBoundWhatTheQueueRemembers)
{
    RequestQueue queue;
    for (int i = 0; i < 20; ++i)
        queue.queue(at(1000.0 * i, 0));
    EXPECT_EQ(queue.pendingCount(), 20u);
    // With every record pending, the most recently queued request gives way.
    queue.queue(at(-5000, 0));
    bool done = false;
    // x 19000 was the last of the twenty queued, so it is the one dropped for at(-5000, 0), and
    // the count stays at twenty.
    EXPECT_FALSE(queue.findQueued(at(19000, 0), done));
    EXPECT_TRUE(queue.findQueued(at(-5000, 0), done));
    EXPECT_EQ(queue.pendingCount(), 20u);

    // Park two by finishing them: the next new request takes the oldest parked record.
    FetchAttempt attempt;
    ASSERT_TRUE(queue.takeWork(attempt));
    queue.finish(attempt.geometry, FetchEnd::Finished); // x 0, parked first
    ASSERT_TRUE(queue.takeWork(attempt));
    queue.finish(attempt.geometry, FetchEnd::Finished); // x 1000, parked in front of it
    // The new request reuses the oldest parked record, x 0, so only x 1000 is still remembered.
    queue.queue(at(7777, 7777));
    EXPECT_FALSE(queue.findQueued(at(0, 0), done));
    EXPECT_TRUE(queue.findQueued(at(1000, 0), done));
}

TEST(RequestQueue, RequestsOutOfViewAreParkedUntilQueuedAgain)
{
    RequestQueue queue;
    queue.setView(at(0, 0, 100, 100));
    // The request lies outside the view, so it is held as a parked record that is neither pending
    // nor done.
    queue.queue(at(500, 500, 50, 50));
    FetchAttempt attempt;
    EXPECT_FALSE(queue.takeWork(attempt));
    EXPECT_EQ(queue.pendingCount(), 0u);
    bool done = true;
    ASSERT_TRUE(queue.findQueued(at(500, 500, 50, 50), done));
    EXPECT_FALSE(done);
    // The view moves over it and the host asks again.
    queue.setView(at(480, 480, 100, 100));
    // The view now spans 480..580, which covers 500..550, so queueing again makes the record
    // pending.
    queue.queue(at(500, 500, 50, 50));
    ASSERT_TRUE(queue.takeWork(attempt));
    EXPECT_EQ(attempt.priorAttempts, 0);
}

TEST(RequestQueue, BeforeAnyViewEveryRequestIsInView)
{
    RequestQueue queue;
    EXPECT_FALSE(queue.viewSet());
    // With no view set, even a request far away at scale 1/64 is taken.
    queue.queue(at(1e6, 1e6, 10, 10, 1.0 / 64));
    FetchAttempt attempt;
    EXPECT_TRUE(queue.takeWork(attempt));
}

TEST(RequestQueue, ARequestMatchingTheViewIsFinishedLikeAnyOther)
{
    // A record of the view's own geometry must leave pending once it is done or failed, or
    // the worker would take it again at once, for ever.
    for (const FetchEnd end : {FetchEnd::Finished, FetchEnd::GivenUp, FetchEnd::Failed}) {
        // Finished and GivenUp leave the record done; Failed leaves it not done. Either way it
        // must no longer be pending.
        const bool done = end != FetchEnd::Failed;
        RequestQueue queue;
        queue.setView(at(0, 0));
        queue.queue(at(0, 0));
        FetchAttempt attempt;
        ASSERT_TRUE(queue.takeWork(attempt));
        queue.finish(attempt.geometry, end);
        EXPECT_EQ(queue.viewDone(), done);
        EXPECT_FALSE(queue.takeWork(attempt)) << int(end);
        // Starts as the opposite of the expected value, so the check proves that findQueued wrote
        // the flag.
        bool recordDone = !done;
        ASSERT_TRUE(queue.findQueued(at(0, 0), recordDone));
        EXPECT_EQ(recordDone, done);
    }
}

TEST(RequestQueue, AFailedLevelPassParksTheRequestEvenInView)
{
    RequestQueue queue;
    queue.setView(at(0, 0));
    queue.queue(at(0, 0));
    FetchAttempt attempt;
    ASSERT_TRUE(queue.takeWork(attempt));
    EXPECT_EQ(attempt.priorAttempts, 0);
    // parkAfterFailure takes the record out of pending even though it matches the view. A later
    // queue call resets its attempt count to 0.
    queue.parkAfterFailure(attempt.geometry);
    EXPECT_FALSE(queue.takeWork(attempt));
    // Queued again, it starts over.
    queue.queue(at(0, 0));
    ASSERT_TRUE(queue.takeWork(attempt));
    EXPECT_EQ(attempt.priorAttempts, 0);
}

TEST(RequestQueue, AttemptsAreCountedAndEveryMatchingRecordIsNumbered)
{
    RequestQueue queue;
    queue.queue(at(0, 0));
    queue.queue(at(400, 0));
    FetchAttempt attempt;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(queue.takeWork(attempt));
        queue.renumber(attempt.geometry);
    }
    // Taken in turn: 0, 400, 0.
    EXPECT_EQ(queue.sequenceFor(nullptr), 3);
    const FetchGeometry first = at(0, 0), second = at(400, 0), unknown = at(9, 9, 1, 1);
    EXPECT_EQ(queue.sequenceFor(&first), 3);
    EXPECT_EQ(queue.sequenceFor(&second), 2);
    EXPECT_EQ(queue.sequenceFor(&unknown), 0);
    ASSERT_TRUE(queue.takeWork(attempt));
    // Takes alternate between the two records, and x 400 has been taken once before, so
    // priorAttempts is 1.
    EXPECT_EQ(attempt.geometry.x, 400);
    EXPECT_EQ(attempt.priorAttempts, 1);
}

TEST(RequestQueue, SequenceNumbersStayPositivePastTheLargestOne)
{
    // The constructor's argument seeds the counter one below the int32 maximum, so the second
    // renumber must wrap. It goes to 1, not to 0 or a negative number.
    RequestQueue queue(std::numeric_limits<int32_t>::max() - 1);
    queue.queue(at(0, 0));
    FetchAttempt attempt;
    ASSERT_TRUE(queue.takeWork(attempt));
    queue.renumber(attempt.geometry);
    EXPECT_EQ(queue.sequenceFor(&attempt.geometry), std::numeric_limits<int32_t>::max());
    queue.renumber(attempt.geometry);
    EXPECT_EQ(queue.sequenceFor(&attempt.geometry), 1);
    EXPECT_EQ(queue.sequenceFor(nullptr), 1);
}

TEST(RequestQueue, RepeatedRegionNamesAreCounted)
{
    RequestQueue queue;
    queue.queue(at(0, 0));
    FetchAttempt attempt;
    ASSERT_TRUE(queue.takeWork(attempt));
    // Counts are kept per geometry and per name. renumber does not reset them, a new name starts
    // at 0, and a geometry never queued returns 0.
    EXPECT_EQ(queue.noteRegionName(attempt.geometry, 42), 0);
    queue.renumber(attempt.geometry);
    EXPECT_EQ(queue.noteRegionName(attempt.geometry, 42), 1);
    EXPECT_EQ(queue.noteRegionName(attempt.geometry, 42), 2);
    EXPECT_EQ(queue.noteRegionName(attempt.geometry, 7), 0);
    EXPECT_EQ(queue.noteRegionName(at(5000, 0), 7), 0);
}

} // namespace
