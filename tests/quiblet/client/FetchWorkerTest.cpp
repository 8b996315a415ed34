// The fetch worker against a scripted document and container: it fetches queued requests
// until complete, numbers every attempt, gives up what cannot finish, and survives hosts that
// fail, answer nonsense or block.
#include "quiblet/client/FetchWorker.h"
#include "quiblet/message/QuibletStatus.h"
#include "support/QVDynamicMemStream.h"
#include "support/QVUtilException.h"
#include "tests/quiblet/client/ScriptedParts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

using namespace Quorvel;
using namespace QVTest;

namespace {

// The decoder's conversion, as far as these tests need it.
int32_t convert(const ImageRequest& request, ImageRect& rect, int32_t& level)
{
    if (!(request.magnification > 0))
        throw QVUtilException(6002);
    // The level is the number of halvings that reach the magnification, rounded up. So 1.0 gives
    // 0, 0.25 gives 2, and 0.3 gives ceil(1.74) = 2, which means a scale between two levels takes
    // the coarser one.
    level = int32_t(std::ceil(-std::log2(request.magnification)));
    // Corners are inclusive, so a 64-wide request at x = 0 spans columns 0 to 63. Fractional
    // coordinates are truncated by the int32_t casts.
    rect = ImageRect(int32_t(request.x), int32_t(request.y), 0, int32_t(request.x + request.width - 1),
                     int32_t(request.y + request.height - 1), 0);
    // Returns the inclusive row count, which is 64 for requestAt's default height.
    return rect.y1 - rect.y0 + 1;
}

ImageRequest requestAt(double x, double y, double width = 64, double height = 64, double scale = 1.0)
{
    // The braces value-initialize the fields that are not set below, so they read as zero.
    ImageRequest request{};
    request.x = x;
    request.y = y;
    request.width = width;
    request.height = height;
    request.magnification = scale;
    return request;
}

class FetchWorkerTest : public ::testing::Test {
protected:
    void make(const SourceScript& script, bool chunked)
    {
        document = std::make_unique<ScriptedDocument>(script, chunked);
        worker = std::make_unique<FetchWorker>(*document, container, convert);
        // Minimal pauses keep the worker's waits brief, so the polling loops below see progress
        // quickly. DestructionWhileIdleEndsThePause overrides them.
        worker->setPauses(1, 1);
    }
    void TearDown() override
    {
        // The order is the reverse of make: the worker goes before the document and container it
        // was handed. The container came from create(), so it is given back with Release().
        worker.reset();
        document.reset();
        container->Release();
    }

    // Polls until the request is done (or the worker stops trying); false when it never is
    // within a generous bound.
    bool waitUntilDone(const ImageRequest& request)
    {
        // This allows 20000 polls of at least 1 ms each, so the wait is bounded at no less than 20
        // seconds.
        for (int i = 0; i < 20000; ++i) {
            bool done = false;
            // done is only read when findQueued still knows the request. A request the worker gave
            // up also reads as done, so this returns for those too.
            if (worker->findQueued(&request, done) && done)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // A request given up is fetched once more when the host asks again, and given up again
    // when that fetch changes nothing either.
    void expectOneMoreFetchWhenQueuedAgain(const ImageRequest& request)
    {
        // Counted before requeueing, so only the fetches this request causes are compared.
        const int before = container->calls.load();
        worker->queueRequest(&request, 1);
        ASSERT_TRUE(waitUntilDone(request));
        // settle destroys the worker once it goes quiet, so any fetch beyond one more shows in the
        // count instead of racing it.
        settle();
        EXPECT_EQ(container->calls.load(), before + 1);
    }

    // Lets the worker run until it has nothing left to take, then stops it.
    void settle()
    {
        // Starting at -1 forces at least two samples. The loop ends after a 20 ms window with no
        // new fetch, or after 200 windows (about 4 seconds).
        int last = -1;
        for (int i = 0; i < 200 && container->calls.load() != last; ++i) {
            last = container->calls.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        worker.reset();
    }

    // Created with the fixture and released in TearDown. Every make reuses it, so calls carries
    // over unless a test resets it.
    ScriptedContainer* container = ScriptedContainer::create();
    std::unique_ptr<ScriptedDocument> document;
    std::unique_ptr<FetchWorker> worker;
};

TEST_F(FetchWorkerTest, FetchesARequestUntilCompleteWithRisingNumbers)
{
    make({3, true, false, 0}, true);
    const ImageRequest request = requestAt(0, 0);
    ASSERT_EQ(worker->queueRequest(&request, 1), 0);
    ASSERT_EQ(worker->start(QV_PRIORITY_NORMAL), 0);
    // Sequence numbers must never fall while the request is worked on. last starts at 0, so a
    // negative number fails too.
    int last = 0;
    bool done = false;
    for (int i = 0; i < 20000 && !done; ++i) {
        // The request must stay queued until it is done.
        ASSERT_TRUE(worker->findQueued(&request, done));
        const int number = worker->sequenceFor(&request);
        EXPECT_GE(number, last);
        last = number;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done);
    // Stopping the worker first keeps the source's counters still while they are checked.
    worker.reset();
    // One level item (each pass asks whether the level still lacks one), then region items
    // until three answers were in.
    const auto& applied = document->source().applied;
    // rfind at position 0 matches only a prefix, so this counts the entries that begin with
    // "level".
    EXPECT_EQ(std::count_if(applied.begin(), applied.end(), [](const std::string& a) { return a.rfind("level", 0) == 0; }),
              1);
    EXPECT_EQ(document->source().answers.load(), 3);
    // Three fetches for three answers means no fetch was wasted.
    EXPECT_EQ(container->calls.load(), 3);
    EXPECT_EQ(document->source().applied.front(), "level 0");
    EXPECT_FALSE(document->source().overlapped.load());
}

TEST_F(FetchWorkerTest, AMessageListRequestIsGivenUpAfterSixAttempts)
{
    // A message-list source needing far more answers than the worker will try, so the request can
    // only end by being given up.
    make({1000, false, false, 0}, false);
    const ImageRequest request = requestAt(0, 0);
    worker->queueRequest(&request, 1);
    ASSERT_EQ(worker->start(QV_PRIORITY_NORMAL), 0);
    ASSERT_TRUE(waitUntilDone(request));
    // One first fetch plus MESSAGE_LIST_ATTEMPTS more, then the request reads as done.
    EXPECT_EQ(container->calls.load(), FetchWorker::MESSAGE_LIST_ATTEMPTS + 1);
    expectOneMoreFetchWhenQueuedAgain(request);
}

TEST_F(FetchWorkerTest, ADocumentRequestThatStopsChangingIsGivenUp)
{
    // Every answer is taken in but the region asks for the same item again: no answer can help.
    make({1000, false, true, 0}, true);
    const ImageRequest request = requestAt(0, 0);
    worker->queueRequest(&request, 1);
    ASSERT_EQ(worker->start(QV_PRIORITY_NORMAL), 0);
    ASSERT_TRUE(waitUntilDone(request));
    // The first fetch plus REPEATED_NAMES fetches of the same name, then the worker stops.
    EXPECT_EQ(container->calls.load(), FetchWorker::REPEATED_NAMES + 1);
    expectOneMoreFetchWhenQueuedAgain(request);
}

TEST_F(FetchWorkerTest, AHostThatFailsAndRecoversIsFollowedUntilComplete)
{
    // While the level item fails the region pass can name nothing, the same empty request
    // every time: that is no sign of answers that change nothing, and gives nothing up.
    SourceScript script;
    script.answersToComplete = 3;
    script.regionWaitsForLevel = true;
    make(script, true);
    container->answer = ContainerAnswer::Fail;
    const ImageRequest request = requestAt(0, 0);
    worker->queueRequest(&request, 1);
    ASSERT_EQ(worker->start(QV_PRIORITY_NORMAL), 0);
    // The host asks again and again, as a host polling in mode 1 does.
    const int failures = 3 * (FetchWorker::REPEATED_NAMES + 1);
    for (int i = 0; i < 20000 && container->calls.load() < failures; ++i) {
        // Starting true shows that findQueued writes false rather than leaving the flag as it was.
        bool done = true;
        ASSERT_TRUE(worker->findQueued(&request, done));
        ASSERT_FALSE(done) << "after " << container->calls.load() << " failed fetches";
        worker->queueRequest(&request, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(container->calls.load(), failures);
    EXPECT_EQ(document->source().answers.load(), 0);

    // From here on fetches succeed, and the same request must finish with all its answers.
    container->answer = ContainerAnswer::File;
    bool done = false;
    for (int i = 0; i < 20000 && !done; ++i) {
        worker->queueRequest(&request, 1);
        ASSERT_TRUE(worker->findQueued(&request, done));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done);
    worker.reset();
    EXPECT_TRUE(document->source().levelAnswered.load());
    EXPECT_EQ(document->source().answers.load(), 3);
}

TEST_F(FetchWorkerTest, ADocumentRequestIsFollowedAsLongAsItProgresses)
{
    make({40, false, false, 0}, true);
    const ImageRequest request = requestAt(0, 0);
    worker->queueRequest(&request, 1);
    ASSERT_EQ(worker->start(QV_PRIORITY_NORMAL), 0);
    ASSERT_TRUE(waitUntilDone(request));
    worker.reset();
    EXPECT_EQ(document->source().answers.load(), 40);
}

TEST_F(FetchWorkerTest, AFailingHostParksTheRequestEvenWhenItIsTheView)
{
    for (const ContainerAnswer answer : {ContainerAnswer::Fail, ContainerAnswer::NoBuffer,
                                         ContainerAnswer::Unterminated, ContainerAnswer::EmptyPath,
                                         ContainerAnswer::MissingFile}) {
        container->calls = 0;
        // A fresh document and worker for each answer kind; settle already destroyed the previous
        // worker.
        make({3, false, false, 0}, true);
        container->answer = answer;
        const ImageRequest request = requestAt(0, 0);
        worker->queueRequest(&request, 0);
        worker->queueRequest(&request, 1);
        ASSERT_EQ(worker->start(QV_PRIORITY_NORMAL), 0);
        settle();
        // Exactly one fetch: after the first failure the request is parked and not retried, even
        // though it was queued in both modes.
        EXPECT_EQ(container->calls.load(), 1) << int(answer);
        EXPECT_EQ(document->source().answers.load(), 0);
    }
}

TEST_F(FetchWorkerTest, HostileAnswersGiveStatusesNotCrashes)
{
    struct Case {
        ContainerAnswer answer;
        int status;
    };
    const Case cases[] = {
        {ContainerAnswer::File, 0},
        {ContainerAnswer::Fail, QV_STS_FAILURE},
        {ContainerAnswer::NoBuffer, QV_STS_FAILURE},
        {ContainerAnswer::Unterminated, QV_STS_FAILURE},
        {ContainerAnswer::EmptyPath, QV_STS_FAILURE},
        {ContainerAnswer::MissingFile, QV_STS_FAILURE},
        {ContainerAnswer::HugeFile, QB_STS_NOT_CONVERTIBLE},
    };
    make({3, false, false, 0}, true);
    for (const Case& c : cases) {
        container->answer = c.answer;
        // A fresh name stream for each case. It is rewound after writing so fetchItem reads the
        // name from its start.
        QVDynamicMemStream name;
        ASSERT_EQ(name.initialize(64), 0);
        ASSERT_EQ(name.open(), 0);
        const std::string text = "6162"; // "ab"
        name.write(text.data(), uint32_t(text.size()));
        name.seek(0, QV_SEEK_BEG);
        EXPECT_EQ(worker->fetchItem(name), c.status) << int(c.answer);
    }
    // Only the File case gives the document an answer, so exactly one is applied.
    EXPECT_EQ(document->source().answers.load(), 1);
}

TEST_F(FetchWorkerTest, AnAnswerTheDocumentRefusesEndsThePass)
{
    make({3, false, false, 2005}, true);
    // complete is seeded true and name 0, so the checks show the call wrote both.
    bool complete = true;
    uint64_t name = 0;
    EXPECT_EQ(worker->fetchRegionItems(ImageRect(0, 0, 0, 9, 9, 0), 0, complete, &name), 2005);
    EXPECT_FALSE(complete);
    // The fingerprint differs from that of no names, so items were named before the refusal ended
    // the pass.
    EXPECT_NE(name, itemNameFingerprint(nullptr, 0));
}

TEST_F(FetchWorkerTest, NothingNeededStillAnswersCompleteness)
{
    make({0, false, false, 0}, false);
    bool complete = false;
    // Seeded with values the call must overwrite.
    uint64_t name = 1;
    EXPECT_EQ(worker->fetchRegionItems(ImageRect(0, 0, 0, 9, 9, 0), 0, complete, &name), 0);
    EXPECT_TRUE(complete);
    EXPECT_EQ(name, itemNameFingerprint(nullptr, 0));
    EXPECT_EQ(container->calls.load(), 0);
}

TEST_F(FetchWorkerTest, DestructionWhileAFetchBlocksWaitsForItAndAppliesNothing)
{
    make({3, false, false, 0}, true);
    // Fetches block inside the container until released, so the worker can be caught mid-fetch.
    container->holdFetches();
    const ImageRequest request = requestAt(0, 0);
    worker->queueRequest(&request, 1);
    ASSERT_EQ(worker->start(QV_PRIORITY_NORMAL), 0);
    container->waitForHeldFetch();
    // The release comes 20 ms later from another thread, while the main thread is already in the
    // worker's destructor, which must wait for the fetch to return.
    std::thread host([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        container->releaseFetches();
    });
    worker.reset();
    host.join();
    EXPECT_EQ(container->calls.load(), 1);
    // The fetch that returned during destruction was not applied.
    EXPECT_EQ(document->source().answers.load(), 0);
}

TEST_F(FetchWorkerTest, DestructionWhileIdleEndsThePause)
{
    make({3, false, false, 0}, true);
    // Pauses of 60 * 60 * 1000 each, long enough that waiting them out would stall the test.
    // Destruction has to cut the pause short.
    worker->setPauses(60 * 60 * 1000, 60 * 60 * 1000);
    ASSERT_EQ(worker->start(QV_PRIORITY_NORMAL), 0);
    worker.reset();
    EXPECT_EQ(container->calls.load(), 0);
}

TEST_F(FetchWorkerTest, ARequestOutsideTheViewWaitsForTheHost)
{
    make({3, false, false, 0}, true);
    // The view spans 0..99 on both axes and the other request 1000..1049, so the two do not
    // overlap.
    const ImageRequest view = requestAt(0, 0, 100, 100);
    const ImageRequest away = requestAt(1000, 1000, 50, 50);
    worker->queueRequest(&view, 0);
    worker->queueRequest(&away, 1);
    ASSERT_EQ(worker->start(QV_PRIORITY_NORMAL), 0);
    settle();
    EXPECT_EQ(container->calls.load(), 0);
}

TEST_F(FetchWorkerTest, AHostReadingWhileTheWorkerFetchesIsServedInTurn)
{
    make({200, false, false, 0}, true);
    const ImageRequest request = requestAt(0, 0);
    worker->queueRequest(&request, 1);
    ASSERT_EQ(worker->start(QV_PRIORITY_NORMAL), 0);
    // The host's synchronous passes run beside the worker's.
    for (int i = 0; i < 50; ++i) {
        bool complete = false;
        worker->fetchRegionItems(ImageRect(0, 0, 0, 63, 63, 0), 0, complete);
        document->isComplete(ImageRect(0, 0, 0, 63, 63, 0), 0);
        worker->sequenceFor(nullptr);
    }
    worker.reset();
    // The scripted source never saw two passes at once.
    EXPECT_FALSE(document->source().overlapped.load());
    EXPECT_GE(document->source().answers.load(), 50);
}

} // namespace
