#pragma once
// A pool of worker threads for data-parallel loops inside one call (code blocks of a strip).
// The calling thread takes part, so a pool of size 1 runs everything on the caller. Several
// callers may use the pool at once; each waits only for its own loop.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Quorvel {

class WorkerPool {
    struct Loop;

public:
    // A loop started with start(): the workers run its tasks while the caller goes on.
    class Started {
    public:
        bool active() const { return loop_ != nullptr; }

    private:
        friend class WorkerPool;
        std::shared_ptr<Loop> loop_;
        bool queued_ = false;
    };

    // `size` counts the caller: size - 1 worker threads, started on first use.
    explicit WorkerPool(size_t size);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The pool the decoders share: one thread per processor the process may use.
    static WorkerPool& shared();

    // Runs task(i) for every i in 0..count-1, on the workers and the caller, and returns once
    // all have run. Tasks must not throw.
    void parallelFor(size_t count, const std::function<void(size_t)>& task);

    // Hands task(0..count-1) to the workers and returns at once. finish() must follow (the
    // caller then runs what no worker has taken yet, so a pool of size 1 runs it all there).
    // Tasks must not throw, and what they use must stay until finish() returns.
    Started start(size_t count, std::function<void(size_t)> task);
    // Returns once every task of the loop has run; nothing for an inactive one.
    void finish(Started& started);

    size_t size() const;
    // Changes the size (1: everything on the caller). For tests and benchmarks; loops already
    // running finish with the workers they had.
    void setSize(size_t size);

private:
    void work(size_t index);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Loop>> loops_;
    std::vector<std::thread> threads_;
    size_t size_;
    bool stopping_ = false;
};

} // namespace Quorvel
