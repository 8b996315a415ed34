#pragma once
// One operating-system critical section behind integer statuses, and a scoped lock over it.
// Sections nest in one order only: a decoder object's section may be held while the container
// facade enters its own, never the other way round.
#include "platform/WinSync.h"

#include <cstdint>

namespace Quorvel {

enum : int32_t {
    QV_STS_CRITICAL_SECTION = 3010, // used before init, or initialised twice
};

class CriticalSection {
public:
    CriticalSection() = default;
    // Deletes the section if its owner has not.
    ~CriticalSection() { destroy(); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // 0, or QV_STS_CRITICAL_SECTION when already initialised (the section stays usable).
    int init();
    // Deletes the section when initialised; a second call does nothing.
    void destroy();
    // 0, or QV_STS_CRITICAL_SECTION when not initialised. Entering waits without time-out;
    // the owning thread may enter again and must leave as often.
    int enter();
    int leave();

    bool isInitialized() const { return initialized_; }

private:
    bool initialized_ = false;
    CRITICAL_SECTION section_;
};

// Enters the section for the length of a block (the status is not looked at) and leaves it
// when the block ends, also by an exception.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection* section) : section_(section)
    {
        if (section_)
            section_->enter();
    }
    ~ScopedLock()
    {
        if (section_)
            section_->leave();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection* section_;
};

} // namespace Quorvel
