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
public:
    // `size` counts the caller: size - 1 worker threads, started on first use.
    explicit WorkerPool(size_t size);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The pool the decoders share: one thread per core the machine reports.
    static WorkerPool& shared();

    // Runs task(i) for every i in 0..count-1, on the workers and the caller, and returns once
    // all have run. Tasks must not throw.
    void parallelFor(size_t count, const std::function<void(size_t)>& task);

    size_t size() const;
    // Changes the size (1: everything on the caller). For tests and benchmarks; loops already
    // running finish with the workers they had.
    void setSize(size_t size);

private:
    struct Loop;
    void work(size_t index);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Loop>> loops_;
    std::vector<std::thread> threads_;
    size_t size_;
    bool stopping_ = false;
};

} // namespace Quorvel
