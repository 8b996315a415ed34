#include "platform/WinThread.h"

#include "platform/WinSync.h"

#include <gtest/gtest.h>

namespace {

struct Job {
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD seenId = 0;
    DWORD result = 0;
    ~Job() { CloseHandle(release); }
};

DWORD runJob(LPVOID parameter)
{
    auto* job = static_cast<Job*>(parameter);
    job->seenId = GetCurrentThreadId();
    WaitForSingleObject(job->release, INFINITE);
    return job->result;
}

} // namespace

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

TEST(WinThread, RefusesWhatItCannotDo)
{
    Job job;
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, &job, 0, nullptr), nullptr);
    EXPECT_EQ(CreateThread(nullptr, 0, runJob, &job, CREATE_SUSPENDED, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
