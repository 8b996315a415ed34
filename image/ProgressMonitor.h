#pragma once
#include <cstdint>
#include <memory>

namespace Quorvel {

// Told how far a piece of work has come (0 to 1); a non-zero status asks the work to stop.
class ProgressHook {
public:
    virtual ~ProgressHook() = default;
    virtual int32_t report(float fraction) = 0;
};

// Non-zero when the work is to stop.
class InterruptHook {
public:
    virtual ~InterruptHook() = default;
    virtual int32_t isInterrupted() = 0;
};

// The hooks a stage reports through; not owned, either may be null.
struct StageHooks {
    ProgressHook* progress = nullptr;
    InterruptHook* interrupt = nullptr;

    // The progress hook's status, or 0 without one.
    int32_t reportProgress(float fraction) const { return progress ? progress->report(fraction) : 0; }
};

// Holder of an optional progress hook and an optional interrupt hook, both owned.
class ProgressMonitor {
public:
    ProgressMonitor() = default;
    ProgressMonitor(std::unique_ptr<ProgressHook> progress, std::unique_ptr<InterruptHook> interrupt);
    virtual ~ProgressMonitor();

    ProgressMonitor(const ProgressMonitor&) = delete;
    ProgressMonitor& operator=(const ProgressMonitor&) = delete;

    // Forwards to the progress hook when one is set; its status is dropped.
    virtual void reportProgress(float fraction);
    // The interrupt hook's answer is non-zero; false without one.
    virtual bool isInterrupted();

private:
    std::unique_ptr<ProgressHook> progress_;
    std::unique_ptr<InterruptHook> interrupt_;
};

} // namespace Quorvel
