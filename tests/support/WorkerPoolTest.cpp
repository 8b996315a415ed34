#include "support/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sched.h>
#include <set>
#include <thread>
#include <vector>

using namespace Quorvel;

// Every index runs exactly once, for any pool size and loop length; a pool of one runs
// everything on the caller.
TEST(WorkerPool, RunsEveryIndexOnce)
{
    for (size_t size : {1u, 2u, 4u, 9u}) {
        WorkerPool pool(size);
        EXPECT_EQ(pool.size(), size);
        for (size_t count : {0u, 1u, 3u, 100u, 1000u}) {
            std::vector<std::atomic<int>> runs(count);
            std::mutex mutex;
            std::set<std::thread::id> threads;
            pool.parallelFor(count, [&](size_t i) {
                runs[i].fetch_add(1);
                std::lock_guard<std::mutex> lock(mutex);
                threads.insert(std::this_thread::get_id());
            });
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(runs[i].load(), 1) << size << " " << count << " " << i;
            EXPECT_LE(threads.size(), size);
            if (size == 1 && count > 0) {
                EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
            }
        }
    }
}

// Callers on several threads share one pool; each waits for its own loop only, and a size
// change between loops takes effect.
TEST(WorkerPool, ServesSeveralCallersAtOnce)
{
    WorkerPool pool(4);
    std::vector<std::thread> callers;
    std::vector<long> sums(6, 0);
    for (size_t c = 0; c < sums.size(); ++c) {
        callers.emplace_back([&pool, &sums, c] {
            for (int round = 0; round < 20; ++round) {
                std::atomic<long> sum{0};
                pool.parallelFor(200, [&sum](size_t i) { sum += long(i); });
                if (sum != 199 * 200 / 2)
                    return;
                sums[c] += sum;
            }
        });
    }
    for (std::thread& t : callers)
        t.join();
    for (long s : sums)
        EXPECT_EQ(s, 20L * 199 * 200 / 2);
    pool.setSize(1);
    std::set<std::thread::id> threads;
    pool.parallelFor(50, [&threads](size_t) { threads.insert(std::this_thread::get_id()); });
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

// A started loop runs on the workers while the caller goes on; finish() returns once every index
// has run (the caller taking what is left), and several started loops may be under way at once.
// A pool of one runs a started loop on the caller, in finish().
TEST(WorkerPool, StartedLoopsRunWhileTheCallerGoesOn)
{
    for (size_t size : {1u, 3u, 8u}) {
        WorkerPool pool(size);
        std::vector<std::atomic<int>> runs(300);
        std::atomic<bool> release{false};
        std::atomic<int> early{0};
        WorkerPool::Started first = pool.start(100, [&](size_t i) {
            runs[i].fetch_add(1);
            early.fetch_add(1);
        });
        WorkerPool::Started second = pool.start(200, [&](size_t i) {
            while (i == 0 && size > 1 && !release.load())
                std::this_thread::yield();
            runs[100 + i].fetch_add(1);
        });
        EXPECT_TRUE(first.active());
        if (size > 1) {
            // The workers get through the first loop without the caller.
            while (early.load() < 100)
                std::this_thread::yield();
        } else {
            EXPECT_EQ(early.load(), 0);
        }
        pool.finish(first);
        EXPECT_FALSE(first.active());
        release = true;
        pool.finish(second);
        for (size_t i = 0; i < runs.size(); ++i)
            ASSERT_EQ(runs[i].load(), 1) << size << " " << i;
        WorkerPool::Started none = pool.start(0, [](size_t) {});
        EXPECT_FALSE(none.active());
        pool.finish(none);
    }
}

// The shared pool has one thread per processor the process may use: started on one processor,
// a fresh process makes a pool of one, whatever the machine holds.
TEST(WorkerPoolSharedSize, FollowsTheProcessorsTheProcessMayUse)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed))
        ++first;
    ASSERT_LT(first, CPU_SETSIZE);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(first, &one);
            if (sched_setaffinity(0, sizeof one, &one) != 0)
                std::exit(2);
            std::exit(WorkerPool::shared().size() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
