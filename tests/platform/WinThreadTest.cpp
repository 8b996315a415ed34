/*
 * Tests the emulated CreateThread with its exit code, waiting and priority calls. Job is shared
 * between a test and its thread. The thread records its own id, blocks on the release event, then
 * returns result as its exit code, so a test can inspect the thread both while it surely runs and
 * after it surely ended. When QV_TEST_COM_SERVER is defined, a separate process checks that a
 * thread started in a loaded library keeps that library mapped until its routine returns.
 */
#include "platform/WinThread.h"

#include "platform/WinSync.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <dlfcn.h>

namespace {

struct Job {
    // A manual-reset event, initially unsignalled. It is closed in the destructor, so each test
    // lets the thread finish before its Job goes out of scope.
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD seenId = 0;
    DWORD result = 0;
    ~Job() { CloseHandle(release); }
};

// Records the id before blocking, so seenId is set by the time the thread can end.
DWORD runJob(LPVOID parameter)
{
    auto* job = static_cast<Job*>(parameter);
    job->seenId = GetCurrentThreadId();
    WaitForSingleObject(job->release, INFINITE);
    return job->result;
}

} // namespace

// While the thread is blocked, its exit code reads STILL_ACTIVE and a zero-timeout wait times out.
// After release the exit code is 42, and the handle stays signalled. Once the handle is closed,
// GetExitCodeThread must fail.
TEST(WinThread, RunsReportsItsIdentifierAndExitCode)
{
    Job job;
    job.result = 42;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, runJob, &job, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);

    SetEvent(job.release);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "stays signalled";
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(job.seenId, id);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_FALSE(GetExitCodeThread(thread, &code));
}

// Lowering the priority and setting IDLE succeed, and 7 is rejected as a priority value. Setting a
// priority on a thread that has ended still returns TRUE.
TEST(WinThread, Priorities)
{
    Job job;
    HANDLE thread = CreateThread(nullptr, 0, runJob, &job, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_BELOW_NORMAL) << "lowering is always allowed";
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_IDLE));
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_IDLE);
    EXPECT_FALSE(SetThreadPriority(thread, 7)) << "not a priority";
    SetEvent(job.release);
    WaitForSingleObject(thread, INFINITE);
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_NORMAL)) << "an ended thread ignores it";
    CloseHandle(thread);
}

// A null start routine gives a null handle. CREATE_SUSPENDED is refused with
// ERROR_INVALID_PARAMETER.
TEST(WinThread, RefusesWhatItCannotDo)
{
    Job job;
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, &job, 0, nullptr), nullptr);
    EXPECT_EQ(CreateThread(nullptr, 0, runJob, &job, CREATE_SUSPENDED, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

#ifdef QV_TEST_COM_SERVER
namespace {

// A fresh process loads the server library and starts a thread in it, then drops its own
// reference while the thread still runs the library's code: 0 when the library stayed while the
// thread ran, and went, uncounted, once its handle was signalled.
int dropTheLibraryOfARunningThread()
{
    // RTLD_NOLOAD returns a handle only when the library is already mapped. The probe's reference
    // is dropped at once so the check does not keep it loaded.
    auto mapped = [] {
        void* probe = ::dlopen(QV_TEST_COM_SERVER, RTLD_LAZY | RTLD_NOLOAD);
        if (probe)
            ::dlclose(probe);
        return probe != nullptr;
    };
    // Codes 1 to 6 name the step that failed. Code 1 means the library was already mapped before
    // this process loaded it.
    if (mapped())
        return 1;
    void* library = ::dlopen(QV_TEST_COM_SERVER, RTLD_NOW | RTLD_LOCAL);
    auto start = library ? reinterpret_cast<LPTHREAD_START_ROUTINE>(::dlsym(library, "TestServerThreadStart")) : nullptr;
    HMODULE module = nullptr;
    // UNCHANGED_REFCOUNT looks up the module without taking a reference, so only the running
    // thread's hold can keep it mapped.
    if (!start || !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                      reinterpret_cast<LPCSTR>(start), &module))
        return 2;
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, start, release, 0, nullptr);
    if (!thread || WinPlatform::moduleThreadCount(module) != 1)
        return 3;
    ::dlclose(library);
    if (!mapped() || WinPlatform::moduleThreadCount(module) != 1)
        return 4;
    SetEvent(release);
    DWORD code = 0;
    // 7 is the exit code TestServerThreadStart returns.
    if (WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeThread(thread, &code) || code != 7)
        return 5;
    // Once the routine has returned and the handle is signalled, the library must be gone and no
    // thread counted against it.
    if (mapped() || WinPlatform::moduleThreadCount(module) != 0)
        return 6;
    CloseHandle(thread);
    CloseHandle(release);
    return 0;
}

} // namespace

TEST(WinThread, KeepsTheLibraryOfItsStartRoutineUntilTheRoutineHasReturned)
{
    // In a process of its own: the COM runtime keeps the server loaded once it has created from it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The value returned by dropTheLibraryOfARunningThread becomes the child's exit status, so any
    // code but 0 names the failing step.
    EXPECT_EXIT(std::exit(dropTheLibraryOfARunningThread()), ::testing::ExitedWithCode(0), "");
}
#endif
