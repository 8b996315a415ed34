/*
 * Runs a loop's tasks on the caller and on worker threads created on first use, all claiming
 * indices from one atomic counter so each index runs once. start queues a shared Loop under the
 * pool mutex and wakes the workers; finish has the caller run the indices still unclaimed, add its
 * count to done and wait until done reaches count. Workers sleep on one condition variable, take
 * the first queued loop with indices left, and add their counts under the mutex; finish then
 * removes the loop from the queue.
 */
#include "support/WorkerPool.h"

#include "platform/ProcessorCount.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace Quorvel {

struct WorkerPool::Loop {
    std::function<void(size_t)> task;
    size_t count = 0;
    std::atomic<size_t> next{0};
    size_t done = 0;   // under the pool's mutex
    std::condition_variable finished;
};

WorkerPool::WorkerPool(size_t size) : size_(std::max<size_t>(size, 1)) {}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

WorkerPool& WorkerPool::shared()
{
    static WorkerPool pool(usableProcessorCount());
    return pool;
}

size_t WorkerPool::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return size_;
}

void WorkerPool::setSize(size_t size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_ = std::max<size_t>(size, 1);
}

void WorkerPool::parallelFor(size_t count, const std::function<void(size_t)>& task)
{
    // A count of 0 goes through start and finish, which both return at once.
    if (count == 1 || (count > 1 && size() == 1)) {
        // Nothing to share: no hand-over at all.
        for (size_t i = 0; i < count; ++i)
            task(i);
        return;
    }
    Started started = start(count, task);
    finish(started);
}

WorkerPool::Started WorkerPool::start(size_t count, std::function<void(size_t)> task)
{
    Started started;
    if (count == 0)
        return started;
    auto loop = std::make_shared<Loop>();
    loop->task = std::move(task);
    loop->count = count;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        try {
            // Threads are added up to size - 1 only when a loop starts, and none are removed when
            // the size shrinks; the surplus ones idle.
            while (threads_.size() < size_ - 1)
                threads_.emplace_back([this, index = threads_.size()] { work(index); });
        } catch (const std::system_error&) {
            // No more threads to be had: the ones there are (or the caller alone) do the work.
        }
        // With no usable worker the loop is not queued, and finish runs every index on the caller
        // without waiting.
        if (std::min(size_ - 1, threads_.size()) > 0) {
            loops_.push_back(loop);
            started.queued_ = true;
        }
    }
    if (started.queued_)
        wake_.notify_all();
    started.loop_ = std::move(loop);
    return started;
}

void WorkerPool::finish(Started& started)
{
    const std::shared_ptr<Loop> loop = std::move(started.loop_);
    if (!loop)
        return;
    size_t ran = 0;
    // fetch_add hands each index out once; a claim at or past count ends the loop for that thread.
    for (size_t i; (i = loop->next.fetch_add(1)) < loop->count; ++ran)
        loop->task(i);
    std::unique_lock<std::mutex> lock(mutex_);
    loop->done += ran;
    if (started.queued_) {
        // Only a queued loop can have indices taken by workers, so only it waits; it stays queued
        // until all have run.
        loop->finished.wait(lock, [&] { return loop->done == loop->count; });
        const auto at = std::find(loops_.begin(), loops_.end(), loop);
        if (at != loops_.end())
            loops_.erase(at);
    }
}

void WorkerPool::work(size_t index)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        std::shared_ptr<Loop> loop;
        wake_.wait(lock, [&] {
            if (stopping_)
                return true;
            // After a shrink to size 2, only worker 0 is woken; workers 1 and up stay asleep.
            if (index + 1 >= size_)
                return false;   // beyond the current size: idle
            for (const auto& l : loops_)
                if (l->next.load() < l->count) {
                    loop = l;
                    return true;
                }
            return false;
        });
        // No loop means the wait ended on stopping_; the worker exits even if loops are still
        // queued.
        if (!loop)
            return;
        lock.unlock();
        size_t ran = 0;
        for (size_t i; (i = loop->next.fetch_add(1)) < loop->count; ++ran)
            loop->task(i);
        lock.lock();
        loop->done += ran;
        // Each loop has its own condition variable, so only its caller is woken.
        if (loop->done == loop->count)
            loop->finished.notify_all();
    }
}

} // namespace Quorvel
