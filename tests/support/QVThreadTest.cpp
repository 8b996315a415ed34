#include "support/QVThread.h"

#include "platform/WinSync.h"
#include "platform/WinThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <sys/resource.h>
#include <stdexcept>

using namespace Quorvel;

namespace {

// A worker whose run blocks until released; it joins in its own destructor, before its
// members die.
class GatedThread : public QVThread {
public:
    explicit GatedThread(int result = 0) : result_(result) {}
    ~GatedThread() override
    {
        release();
        join();
        CloseHandle(gate_);
    }
    int run() override
    {
        ++runs;
        WaitForSingleObject(gate_, INFINITE);
        niceInRun = ::getpriority(PRIO_PROCESS, 0);
        if (throws)
            throw std::runtime_error("run failed");
        return result_;
    }
    void release() { SetEvent(gate_); }

    std::atomic<int> runs{0};
    bool throws = false;
    int niceInRun = 0;

private:
    HANDLE gate_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    int result_;
};

// A run so short that it is usually over before start() could look at any flag.
class InstantThread : public QVThread {
public:
    ~InstantThread() override { join(); }
    int run() override { return 5; }
};

} // namespace

TEST(QVThread, StartRunsAndJoinCollectsTheResult)
{
    GatedThread thread(17);
    ASSERT_EQ(thread.start(QV_PRIORITY_NORMAL), 0);
    EXPECT_TRUE(thread.isRunning()) << "start returns once run has begun";
    EXPECT_NE(thread.threadId(), 0u);
    EXPECT_EQ(thread.start(QV_PRIORITY_NORMAL), 1) << "already running";
    thread.release();
    EXPECT_EQ(thread.join(), 0);
    EXPECT_EQ(thread.runs, 1);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.runResult(), 17);
    EXPECT_EQ(thread.threadId(), 0u);
    EXPECT_EQ(thread.join(), 1) << "second join";
}

TEST(QVThread, ShortRunNeverLeavesTheStarterWaiting)
{
    for (int i = 0; i < 200; ++i) {
        InstantThread thread;
        ASSERT_EQ(thread.start(QV_PRIORITY_NORMAL), 0);
        ASSERT_EQ(thread.join(), 0);
        EXPECT_EQ(thread.runResult(), 5);
    }
}

TEST(QVThread, JoinWithoutAThread)
{
    InstantThread never;
    EXPECT_EQ(never.join(), 1);
}

TEST(QVThread, ThrowingRunGivesResultOne)
{
    GatedThread thread(0);
    thread.throws = true;
    ASSERT_EQ(thread.start(QV_PRIORITY_BELOW_NORMAL), 0);
    thread.release();
    ASSERT_EQ(thread.join(), 0);
    EXPECT_EQ(thread.runResult(), 1);
    EXPECT_FALSE(thread.isRunning());
}

TEST(QVThread, RestartAfterJoinAndWithoutJoin)
{
    GatedThread thread(3);
    thread.release();
    ASSERT_EQ(thread.start(QV_PRIORITY_NORMAL), 0);
    ASSERT_EQ(thread.join(), 0);
    ASSERT_EQ(thread.start(QV_PRIORITY_NORMAL), 0) << "a joined object starts again";
    EXPECT_FALSE(thread.isJoining());
    // Started again without a join in between: the ended thread is released first.
    while (thread.isRunning())
        QVThread::sleepMilliseconds(1);
    ASSERT_EQ(thread.start(QV_PRIORITY_NORMAL), 0);
    EXPECT_EQ(thread.join(), 0);
    EXPECT_EQ(thread.runs, 3);
}

TEST(QVThread, PriorityIndexes)
{
    for (int index : {-1, 4}) {
        GatedThread thread;
        EXPECT_EQ(thread.start(index), 1);
        EXPECT_EQ(thread.runs, 0) << "no thread for an unknown index";
    }
    errno = 0;
    const int processNice = ::getpriority(PRIO_PROCESS, 0);
    const struct {
        int index;
        int nice;
    } cases[] = {
        {QV_PRIORITY_NORMAL, processNice},
        {QV_PRIORITY_BELOW_NORMAL, std::min(processNice + 5, 19)},
        {QV_PRIORITY_IDLE, 19},
    };
    for (const auto& c : cases) {
        GatedThread thread;
        ASSERT_EQ(thread.start(c.index), 0);
        thread.release(); // the priority is set before start returns
        ASSERT_EQ(thread.join(), 0);
        EXPECT_EQ(thread.niceInRun, c.nice) << c.index;
    }
}

namespace {

// A run that hands its object to its own thread, as an owner going away on that thread does,
// and then keeps using its members, as a worker unwinding after such an owner does.
class HandedOverThread : public QVThread {
public:
    HandedOverThread(HANDLE gate, std::atomic<int>& deleted, std::atomic<int>& handedOver)
        : gate_(gate), deleted_(deleted), handedOver_(handedOver)
    {
    }
    ~HandedOverThread() override
    {
        join(); // refused on its own thread
        ++deleted_;
    }
    int run() override
    {
        WaitForSingleObject(gate_, INFINITE);
        handedOver_ += isCurrent() && deleteWhenDone() ? 1 : 0;
        return runs_++;
    }

private:
    HANDLE gate_;
    std::atomic<int>& deleted_;
    std::atomic<int>& handedOver_;
    int runs_ = 0;
};

} // namespace

TEST(QVThread, AnObjectHandedToItsThreadIsDeletedWhenRunReturns)
{
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> deleted{0}, handedOver{0};
    auto* thread = new HandedOverThread(gate, deleted, handedOver);
    EXPECT_FALSE(thread->isCurrent());
    EXPECT_FALSE(thread->deleteWhenDone()); // only its own thread may take it
    ASSERT_EQ(thread->start(QV_PRIORITY_NORMAL), 0);
    // From here on the object belongs to its thread.
    SetEvent(gate);
    for (int i = 0; i < 20000 && deleted.load() == 0; ++i)
        Sleep(1);
    EXPECT_EQ(handedOver.load(), 1);
    EXPECT_EQ(deleted.load(), 1);
    CloseHandle(gate);
}
