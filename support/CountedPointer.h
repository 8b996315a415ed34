#pragma once
// A shared pointer whose count lives apart from the object and changes atomically. Shares may
// be copied and released on different threads; one CountedPointer object is not to be assigned
// from two threads at once.
#include "support/AtomicCounter.h"
#include "support/QVUtilException.h"

#include <cstdint>
#include <new>

namespace Quorvel {

template <class T> class CountedPointer {
public:
    CountedPointer() = default;
    // Holds `raw` with a count of 1 (null gives an empty pointer).
    explicit CountedPointer(T* raw) { reset(raw); }
    CountedPointer(const CountedPointer& other) { share(other); }
    CountedPointer(CountedPointer&& other) noexcept : object_(other.object_), count_(other.count_)
    {
        other.object_ = nullptr;
        other.count_ = nullptr;
    }
    ~CountedPointer() { release(); }

    CountedPointer& operator=(const CountedPointer& other)
    {
        if (other.object_ == object_)
            return *this;
        release();
        share(other);
        return *this;
    }

    CountedPointer& operator=(CountedPointer&& other) noexcept
    {
        if (this != &other) {
            release();
            object_ = other.object_;
            count_ = other.count_;
            other.object_ = nullptr;
            other.count_ = nullptr;
        }
        return *this;
    }

    // Nothing when `raw` is already held; otherwise gives up the current share and holds `raw`.
    void reset(T* raw = nullptr)
    {
        if (raw == object_)
            return;
        release();
        if (raw == nullptr)
            return;
        int32_t* count = new (std::nothrow) int32_t(1);
        if (count == nullptr) {
            delete raw;
            throw QVUtilException(QV_STS_OUT_OF_MEMORY);
        }
        object_ = raw;
        count_ = count;
    }

    // Gives up this share; the last sharer deletes the object and the count.
    void release()
    {
        if (object_ == nullptr)
            return;
        T* object = object_;
        int32_t* count = count_;
        object_ = nullptr;
        count_ = nullptr;
        if (atomicDecrementValue(count) == 0) {
            delete object;
            delete count;
        }
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // The number of sharers (0 when empty); a snapshot when other threads hold shares.
    int32_t useCount() const { return count_ ? __atomic_load_n(count_, __ATOMIC_ACQUIRE) : 0; }

private:
    void share(const CountedPointer& other)
    {
        if (other.object_ == nullptr)
            return;
        if (int status = atomicIncrement(other.count_))
            throw QVUtilException(status);
        object_ = other.object_;
        count_ = other.count_;
    }

    T* object_ = nullptr;
    int32_t* count_ = nullptr;
};

} // namespace Quorvel
