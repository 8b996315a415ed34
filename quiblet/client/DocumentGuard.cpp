/*
 * Wraps every document operation and allocation setting of QuibletDocument in one lock made of a
 * mutex and an auto-reset event, both created in the constructor and closed in the destructor.
 * Each override takes the lock through a scoped DocumentLock inside locked and calls the base
 * implementation. The lock is released when the lambda's result is returned, and also when it
 * throws.
 */
#include "quiblet/client/DocumentGuard.h"

#include "platform/WinHandle.h"
#include "platform/WinSync.h"

namespace Quorvel {

DocumentGuard::DocumentGuard()
    : mutex_(CreateMutexA(nullptr, FALSE, nullptr)), event_(CreateEventA(nullptr, FALSE, TRUE, nullptr))
{
}

DocumentGuard::~DocumentGuard()
{
    if (event_)
        CloseHandle(event_);
    if (mutex_)
        CloseHandle(mutex_);
}

// The mutex is taken first, then the event. The event starts signalled and resets itself when a
// wait on it succeeds, so it stays cleared while the lock is held. A second lock from the same
// thread therefore blocks on the event, even though the mutex would let that thread in again.
void DocumentGuard::lock()
{
    WaitForSingleObject(mutex_, INFINITE);
    WaitForSingleObject(event_, INFINITE);
}

// This runs in the reverse order of lock: the event is signalled again before the mutex is
// released, so the next thread to win the mutex finds the event set.
void DocumentGuard::unlock()
{
    SetEvent(event_);
    ReleaseMutex(mutex_);
}

// auto deduces the return type from the operation, so int, bool, float and int64_t results pass
// through unchanged. The DocumentLock is destroyed only after the result has been computed.
template <class Operation>
auto DocumentGuard::locked(Operation&& operation)
{
    DocumentLock hold(*this);
    return operation();
}

int DocumentGuard::save(QVStream& out)
{
    return locked([&] { return QuibletDocument::save(out); });
}

int DocumentGuard::load(QVStream& in)
{
    return locked([&] { return QuibletDocument::load(in); });
}

int DocumentGuard::writeLevelRequest(QVStream& name, const ImageRect& rect, int level, bool& needed)
{
    return locked([&] { return QuibletDocument::writeLevelRequest(name, rect, level, needed); });
}

int DocumentGuard::writeRegionRequest(QVStream& name, const ImageRect& rect, int level, bool& needed)
{
    return locked([&] { return QuibletDocument::writeRegionRequest(name, rect, level, needed); });
}

int DocumentGuard::readRegion(SceneBuffer& buffer, const ImageRect& region, int level)
{
    return locked([&] { return QuibletDocument::readRegion(buffer, region, level); });
}

int DocumentGuard::applyResponse(QVStream& name, QVStream& response)
{
    return locked([&] { return QuibletDocument::applyResponse(name, response); });
}

bool DocumentGuard::isComplete(const ImageRect& rect, int level)
{
    return locked([&] { return QuibletDocument::isComplete(rect, level); });
}

bool DocumentGuard::holdsRegion(const ImageRect& rect, int level)
{
    return locked([&] { return QuibletDocument::holdsRegion(rect, level); });
}

bool DocumentGuard::setComponent0Weight(float value)
{
    return locked([&] { return QuibletDocument::setComponent0Weight(value); });
}

float DocumentGuard::component0Weight()
{
    return locked([&] { return QuibletDocument::component0Weight(); });
}

bool DocumentGuard::setComponent3Weight(float value)
{
    return locked([&] { return QuibletDocument::setComponent3Weight(value); });
}

float DocumentGuard::component3Weight()
{
    return locked([&] { return QuibletDocument::component3Weight(); });
}

bool DocumentGuard::setLevelDecay(float value)
{
    return locked([&] { return QuibletDocument::setLevelDecay(value); });
}

float DocumentGuard::levelDecay()
{
    return locked([&] { return QuibletDocument::levelDecay(); });
}

bool DocumentGuard::setEnergyBlend(float value)
{
    return locked([&] { return QuibletDocument::setEnergyBlend(value); });
}

float DocumentGuard::energyBlend()
{
    return locked([&] { return QuibletDocument::energyBlend(); });
}

bool DocumentGuard::setTargetSize(int32_t value)
{
    return locked([&] { return QuibletDocument::setTargetSize(value); });
}

int64_t DocumentGuard::targetSize()
{
    return locked([&] { return QuibletDocument::targetSize(); });
}

bool DocumentGuard::setSlopeThreshold(float value)
{
    return locked([&] { return QuibletDocument::setSlopeThreshold(value); });
}

float DocumentGuard::slopeThreshold()
{
    return locked([&] { return QuibletDocument::slopeThreshold(); });
}

bool DocumentGuard::setCompleteness(float value)
{
    return locked([&] { return QuibletDocument::setCompleteness(value); });
}

float DocumentGuard::completeness()
{
    return locked([&] { return QuibletDocument::completeness(); });
}

bool DocumentGuard::setRequestBudget(int32_t value)
{
    return locked([&] { return QuibletDocument::setRequestBudget(value); });
}

} // namespace Quorvel
