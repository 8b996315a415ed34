#pragma once
// The Quiblet document as the decoder holds it: every document operation under one lock, since
// the host's threads (through the decoder) and the fetch worker use the document at once. The
// lock is a mutex plus an auto-reset event, so it is not re-entrant: nothing that runs under
// it may take it again.
#include "platform/WinTypes.h"
#include "quiblet/client/QuibletDocument.h"

namespace Quorvel {

class DocumentGuard : public QuibletDocument {
public:
    DocumentGuard();
    ~DocumentGuard() override;

    void lock();
    void unlock();

    int save(QVStream& out) override;
    int load(QVStream& in) override;
    int writeLevelRequest(QVStream& name, const ImageRect& rect, int level, bool& needed) override;
    int writeRegionRequest(QVStream& name, const ImageRect& rect, int level, bool& needed) override;
    int readRegion(SceneBuffer& buffer, const ImageRect& region, int level) override;
    int applyResponse(QVStream& name, QVStream& response) override;
    bool isComplete(const ImageRect& rect, int level) override;
    bool holdsRegion(const ImageRect& rect, int level) override;

    // The allocation settings of the document, under the lock.
    bool setComponent0Weight(float value);
    float component0Weight();
    bool setComponent3Weight(float value);
    float component3Weight();
    bool setLevelDecay(float value);
    float levelDecay();
    bool setEnergyBlend(float value);
    float energyBlend();
    bool setTargetSize(int32_t value);
    int64_t targetSize();
    bool setSlopeThreshold(float value);
    float slopeThreshold();
    bool setCompleteness(float value);
    float completeness();
    bool setRequestBudget(int32_t value);

private:
    template <class Operation>
    auto locked(Operation&& operation);

    HANDLE mutex_ = nullptr;
    HANDLE event_ = nullptr;
};

// Holds a guard's lock for a scope.
class DocumentLock {
public:
    explicit DocumentLock(DocumentGuard& guard) : guard_(guard) { guard_.lock(); }
    ~DocumentLock() { guard_.unlock(); }
    DocumentLock(const DocumentLock&) = delete;
    DocumentLock& operator=(const DocumentLock&) = delete;

private:
    DocumentGuard& guard_;
};

} // namespace Quorvel
