#include "support/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace Quorvel {

struct WorkerPool::Loop {
    const std::function<void(size_t)>* task = nullptr;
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
    static WorkerPool pool(std::max(1u, std::thread::hardware_concurrency()));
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
    if (count == 0)
        return;
    auto loop = std::make_shared<Loop>();
    loop->task = &task;
    loop->count = count;
    size_t helpers = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        try {
            while (threads_.size() < size_ - 1)
                threads_.emplace_back([this, index = threads_.size()] { work(index); });
        } catch (const std::system_error&) {
            // No more threads to be had: the ones there are (or the caller alone) do the work.
        }
        helpers = std::min({size_ - 1, threads_.size(), count - 1});
        if (helpers > 0)
            loops_.push_back(loop);
    }
    if (helpers > 0)
        wake_.notify_all();
    size_t ran = 0;
    for (size_t i; (i = loop->next.fetch_add(1)) < count; ++ran)
        task(i);
    std::unique_lock<std::mutex> lock(mutex_);
    loop->done += ran;
    if (helpers > 0) {
        loop->finished.wait(lock, [&] { return loop->done == count; });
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
            if (index + 1 >= size_)
                return false;   // beyond the current size: idle
            for (const auto& l : loops_)
                if (l->next.load() < l->count) {
                    loop = l;
                    return true;
                }
            return false;
        });
        if (!loop)
            return;
        lock.unlock();
        size_t ran = 0;
        for (size_t i; (i = loop->next.fetch_add(1)) < loop->count; ++ran)
            (*loop->task)(i);
        lock.lock();
        loop->done += ran;
        if (loop->done == loop->count)
            loop->finished.notify_all();
    }
}

} // namespace Quorvel
