#pragma once
// The thread base class: subclasses supply `run`. `start` returns once `run` has begun on the
// new thread, so a starter never waits on a flag that a short `run` may already have cleared.
//
// A subclass whose `run` uses its own members must stop its work and call `join()` in its own
// destructor: by the time the base destructor joins, the derived part is already gone.
#include "platform/WinTypes.h"

#include <atomic>
#include <cstdint>

namespace Quorvel {

enum : int {
    QV_PRIORITY_IDLE = 0,
    QV_PRIORITY_BELOW_NORMAL = 1,
    QV_PRIORITY_NORMAL = 2,
    QV_PRIORITY_ABOVE_NORMAL = 3,
};

class QVThread {
public:
    QVThread();
    // Joins a thread that was started and not yet joined.
    virtual ~QVThread();
    QVThread(const QVThread&) = delete;
    QVThread& operator=(const QVThread&) = delete;

    virtual int run() = 0;

    // 0 once `run` has begun on a new thread; 1 when a thread of this object still runs, when
    // the priority index is outside 0..3, or when the thread cannot be created. A thread that
    // ended without a join is joined first, so its handle is not lost.
    int start(int priorityIndex);
    // Waits for the thread to end and releases it: 0, or 1 when there is no thread, when a join
    // was already made, or when called from the thread itself.
    int join();

    // Whether the caller runs on this object's thread, inside `run`.
    bool isCurrent() const;
    // Called on the object's own thread, after `start` has returned: the thread deletes the
    // object once `run` has returned, for an owner that goes away on that thread and so cannot
    // join it. False (nothing changes) on any other thread.
    bool deleteWhenDone();

    bool isRunning() const { return running_.load(); }
    bool isJoining() const { return joining_.load(); }
    // What `run` returned, 1 if it threw; meaningful once the thread has ended.
    int32_t runResult() const { return runResult_.load(); }
    DWORD threadId() const { return threadId_; }

    static void sleepMilliseconds(int milliseconds);

private:
    static DWORD threadEntry(LPVOID thread);
    int waitAndRelease();

    std::atomic<bool> running_{false};
    std::atomic<bool> joining_{false};
    bool deleteWhenDone_ = false; // read and written on the object's own thread only
    DWORD threadId_ = 0;
    std::atomic<int32_t> runResult_{0};
    HANDLE handle_ = nullptr;
    HANDLE startedEvent_ = nullptr;
};

} // namespace Quorvel
