/*
 * Runs a subclass's run on a Windows thread created by start. start blocks on an auto-reset event
 * until threadEntry has set running_, so isRunning is already true when start returns. threadEntry
 * records what run returned, clears running_, and deletes the object when deleteWhenDone was
 * called. The thread handle stays open until waitAndRelease waits on it and closes it; join, the
 * destructor or the next start reaches that call.
 */
#include "support/QVThread.h"

#include "platform/WinSync.h"
#include "platform/WinThread.h"
#include "support/QVUtilException.h"

namespace Quorvel {
namespace {

// Indexed by the QV_PRIORITY_* values 0 to 3, the same range start checks before indexing.
constexpr int kPriorities[] = {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                               THREAD_PRIORITY_ABOVE_NORMAL};

// The object whose `run` this thread executes.
thread_local const QVThread* t_current = nullptr;

} // namespace

QVThread::QVThread() = default;

QVThread::~QVThread()
{
    if (handle_ == nullptr)
        return;
    // An object deleted by its own thread cannot wait for itself; its thread ends on its own.
    if (isCurrent() || threadId_ == GetCurrentThreadId())
        CloseHandle(handle_);
    else
        waitAndRelease();
}

DWORD QVThread::threadEntry(LPVOID parameter)
{
    auto* thread = static_cast<QVThread*>(parameter);
    t_current = thread;
    thread->running_.store(true);
    SetEvent(thread->startedEvent_);
    int32_t result;
    try {
        result = thread->run();
    } catch (...) {
        result = QV_STS_FAILURE;
    }
    thread->runResult_.store(result);
    // Nobody else refers to an object handed to its thread: it goes as the thread ends.
    const bool owned = thread->deleteWhenDone_;
    thread->running_.store(false);
    if (owned)
        delete thread;
    t_current = nullptr;
    return 0;
}

bool QVThread::isCurrent() const
{
    return t_current == this;
}

bool QVThread::deleteWhenDone()
{
    if (!isCurrent())
        return false;
    deleteWhenDone_ = true;
    return true;
}

int QVThread::start(int priorityIndex)
{
    if (running_.load())
        return QV_STS_FAILURE;
    if (priorityIndex < QV_PRIORITY_IDLE || priorityIndex > QV_PRIORITY_ABOVE_NORMAL)
        return QV_STS_FAILURE;
    // A previous thread that ended but was never joined: release it before starting anew.
    if (handle_ != nullptr && waitAndRelease() != 0)
        return QV_STS_FAILURE;
    joining_.store(false);
    runResult_.store(0);

    startedEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (startedEvent_ == nullptr)
        return QV_STS_FAILURE;
    DWORD id = 0;
    handle_ = CreateThread(nullptr, 0, threadEntry, this, 0, &id);
    if (handle_ == nullptr) {
        CloseHandle(startedEvent_);
        startedEvent_ = nullptr;
        return QV_STS_FAILURE;
    }
    threadId_ = id;
    // Waits until threadEntry has set running_, so a run that returns quickly cannot leave
    // isRunning false before start returns.
    WaitForSingleObject(startedEvent_, INFINITE);
    CloseHandle(startedEvent_);
    startedEvent_ = nullptr;

    // A new thread already starts at normal priority, so only the other indices need
    // SetThreadPriority.
    if (priorityIndex != QV_PRIORITY_NORMAL)
        SetThreadPriority(handle_, kPriorities[priorityIndex]);
    return 0;
}

int QVThread::join()
{
    // exchange lets only the first caller go on to wait; start clears joining_ again for the next
    // thread.
    if (joining_.exchange(true))
        return QV_STS_FAILURE;
    if (isCurrent() || handle_ == nullptr || threadId_ == GetCurrentThreadId())
        return QV_STS_FAILURE;
    return waitAndRelease();
}

int QVThread::waitAndRelease()
{
    // On any failure the handle is left set, so a later join, start or the destructor can try
    // again.
    if (WaitForSingleObject(handle_, INFINITE) != WAIT_OBJECT_0)
        return QV_STS_FAILURE;
    DWORD exitCode = 0;
    if (!GetExitCodeThread(handle_, &exitCode))
        return QV_STS_FAILURE;
    CloseHandle(handle_);
    handle_ = nullptr;
    threadId_ = 0;
    return 0;
}

void QVThread::sleepMilliseconds(int milliseconds)
{
    if (milliseconds > 0)
        Sleep(static_cast<DWORD>(milliseconds));
}

} // namespace Quorvel
