/*
 * Tests the lifecycle of CriticalSection: enter and leave fail with QV_STS_CRITICAL_SECTION before
 * init and after destroy, a second init is refused without spoiling the first, one thread may
 * enter recursively, and ScopedLock releases on every scope exit, including an exception.
 */
#include "decoder_shell/com/CriticalSection.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

using namespace Quorvel;

namespace {

// Enters and leaves on another thread; returns only if the section is free.
void enterElsewhere(CriticalSection& section)
{
    // A second thread is needed because the owner could re-enter a held recursive section; if the
    // section is still held, join never returns.
    std::thread([&] {
        EXPECT_EQ(section.enter(), 0);
        EXPECT_EQ(section.leave(), 0);
    }).join();
}

} // namespace

TEST(CriticalSection, UseBeforeInitAndSecondInit)
{
    CriticalSection section;
    EXPECT_EQ(section.enter(), QV_STS_CRITICAL_SECTION);
    EXPECT_EQ(section.leave(), QV_STS_CRITICAL_SECTION);
    EXPECT_EQ(section.init(), 0);
    EXPECT_EQ(section.init(), QV_STS_CRITICAL_SECTION);
    EXPECT_EQ(section.enter(), 0) << "still usable after the refused init";
    EXPECT_EQ(section.enter(), 0) << "recursive";
    EXPECT_EQ(section.leave(), 0);
    EXPECT_EQ(section.leave(), 0);
    enterElsewhere(section);
    section.destroy();
    // A second destroy is tolerated.
    section.destroy();
    EXPECT_EQ(section.enter(), QV_STS_CRITICAL_SECTION);
}

TEST(CriticalSection, ScopedLockLeavesOnExceptionToo)
{
    CriticalSection section;
    ASSERT_EQ(section.init(), 0);
    try {
        ScopedLock lock(&section);
        throw std::runtime_error("inside");
    } catch (const std::runtime_error&) {
    }
    enterElsewhere(section);
    {
        ScopedLock lock(&section);
    }
    enterElsewhere(section);
}

TEST(CriticalSection, SerialisesThreads)
{
    CriticalSection section;
    ASSERT_EQ(section.init(), 0);
    // A plain int, not atomic, so the total is only right if the section serialises the
    // increments.
    int shared = 0; // guarded by the section only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                ScopedLock lock(&section);
                ++shared;
            }
        });
    for (auto& t : threads)
        t.join();
    // Four threads of 5000 increments each.
    EXPECT_EQ(shared, 20000);
}
