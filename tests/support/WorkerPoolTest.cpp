#include "support/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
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
