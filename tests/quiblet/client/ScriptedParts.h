#pragma once
// A Quiblet source and a host container that play scripts, for the document guard and the
// fetch worker: the source asks for numbered items until it has taken in enough answers, the
// container answers each item name with a local file (or fails, stalls or misbehaves as told).
#include "interfaces/QVInterfaces.h"
#include "quiblet/client/DocumentGuard.h"
#include "quiblet/client/QuibletSource.h"
#include "tests/common/TemporaryDirectory.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace QVTest {

struct SourceScript {
    int answersToComplete = 3;    // answers taken in before every region is complete
    bool levelNeeded = true;      // the level pass asks for an item
    bool sameNameEachTime = false; // the region request never changes
    int failApplyWith = 0;        // status of applyResponse, when non-zero
    bool regionWaitsForLevel = false; // the region request names nothing before a level answer
};

class ScriptedSource : public Quorvel::QuibletSource {
public:
    explicit ScriptedSource(const SourceScript& script) : script_(script) {}

    int save(Quorvel::QVStream& out) override;
    int load(Quorvel::QVStream& in) override;
    int writeLevelRequest(Quorvel::QVStream& out, const Quorvel::ImageRect& rect, int level, bool& needed) override;
    int writeRegionRequest(Quorvel::QVStream& out, const Quorvel::ImageRect& rect, int level, bool& needed) override;
    int applyResponse(Quorvel::QVStream& request, Quorvel::QVStream& response) override;
    bool isComplete(const Quorvel::ImageRect& rect, int level) override;

    std::atomic<int> answers{0};
    std::atomic<int> levelRequests{0};
    std::atomic<int> regionRequests{0};
    std::atomic<bool> levelAnswered{false};
    // Set while an operation runs: two at once would mean the guard let them both in.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::string> applied; // request bytes of every answer taken in

private:
    void enter();
    void leave() { --inside; }
    SourceScript script_;
};

// A document guard over a scripted source.
class ScriptedDocument : public Quorvel::DocumentGuard {
public:
    ScriptedDocument(const SourceScript& script, bool chunked);
    ScriptedSource& source() { return *source_; }

private:
    ScriptedSource* source_;
};

enum class ContainerAnswer {
    File,           // the item's bytes in a local file
    Fail,           // E_FAIL
    NoBuffer,       // S_OK without a buffer
    Unterminated,   // a path without its NUL
    EmptyPath,      // a lone NUL
    MissingFile,    // a path to nothing
    HugeFile,       // a (sparse) file larger than any item
};

class ScriptedContainer final : public Quorvel::IQuibletContainer {
public:
    static ScriptedContainer* create();

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return ULONG(++references_); }
    ULONG Release() override;
    HRESULT ReservedSlot3() override { return E_NOTIMPL; }
    HRESULT ReservedSlot4() override { return E_NOTIMPL; }
    HRESULT ReservedSlot5() override { return E_NOTIMPL; }
    HRESULT GetImageInfo(Quorvel::ImageInfo*) override { return E_NOTIMPL; }
    HRESULT ReservedSlot7() override { return E_NOTIMPL; }
    HRESULT GetJpegTile(const Quorvel::ViewRect*, int, Quorvel::IByteBuffer**) override { return E_NOTIMPL; }
    HRESULT GetItem(const char* name, int length, Quorvel::IByteBuffer** path) override;

    // Makes GetItem wait inside until released.
    void holdFetches();
    void releaseFetches();
    // Waits until a GetItem is inside (held).
    void waitForHeldFetch();

    std::atomic<ContainerAnswer> answer{ContainerAnswer::File};
    std::atomic<int> calls{0};
    std::vector<std::string> names;

private:
    ScriptedContainer() = default;
    ~ScriptedContainer() = default;
    std::atomic<int> references_{1};
    TemporaryDirectory folder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool hold_ = false;
    int held_ = 0;
};

} // namespace QVTest
