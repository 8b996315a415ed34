/*
 * Owns two optional hooks and forwards to them: progress reports go to the progress hook with its
 * status discarded, and interruption queries go to the interrupt hook. A missing hook means no
 * report and no interruption.
 */
#include "image/ProgressMonitor.h"

namespace Quorvel {

ProgressMonitor::ProgressMonitor(std::unique_ptr<ProgressHook> progress, std::unique_ptr<InterruptHook> interrupt)
    : progress_(std::move(progress)), interrupt_(std::move(interrupt))
{
}

ProgressMonitor::~ProgressMonitor()
{
    interrupt_.reset();
    progress_.reset();
}

void ProgressMonitor::reportProgress(float fraction)
{
    if (progress_)
        progress_->report(fraction);
}

bool ProgressMonitor::isInterrupted()
{
    return interrupt_ && interrupt_->isInterrupted() != 0;
}

} // namespace Quorvel
