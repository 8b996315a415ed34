#pragma once
// The Quiblet decoder's fetch worker: a thread that takes the queued requests overlapping the
// view the host shows, names the items the document still lacks for them, asks the host's
// container for those items, applies the answers and numbers every attempt, so the host knows
// when a read is worth repeating. The same fetch operations serve the decoder's synchronous
// reads on the caller's thread.
//
// Locks: the fetch mutex around every whole fetch, then the document guard inside it; the
// queue mutex alone, never held while fetching. The host's container is called with neither
// the queue mutex nor the document guard held.
#include "image/ImageRect.h"
#include "interfaces/QVInterfaces.h"
#include "quiblet/client/RequestQueue.h"
#include "support/QVMutex.h"
#include "support/QVThread.h"

#include <atomic>
#include <cstdint>

namespace Quorvel {

class DocumentGuard;
class QVStream;

// The decoder's conversion of a request into a resolution level and a rectangle of that
// level; throws for a request that has none.
using RequestToLevelAndRect = int32_t (*)(const ImageRequest& request, ImageRect& rect, int32_t& level);

// Answers larger than this are refused: no document item comes near it.
constexpr int64_t MAX_ITEM_BYTES = int64_t(256) << 20;

class FetchWorker : public QVThread {
public:
    // A message-list request is given up after the attempt whose earlier count was this.
    static constexpr int32_t MESSAGE_LIST_ATTEMPTS = 5;
    // A request is given up once its region pass asked for the same item this many times in
    // a row after a successful fetch: the answers no longer change the document.
    static constexpr int32_t REPEATED_NAMES = 3;

    // Neither the document nor the container is owned; the thread is not started.
    FetchWorker(DocumentGuard& document, IQuibletContainer* container, RequestToLevelAndRect convert);
    // Stops the thread and waits for it: at most one fetch and no sleep later.
    ~FetchWorker() override;

    // Mode 0 makes the request the view the host shows; any other mode queues it. reopen: the
    // host found the region lacking, so a finished request of it is fetched afresh.
    int queueRequest(const ImageRequest* request, int mode, bool reopen = false);
    bool findQueued(const ImageRequest* request, bool& done);
    // Whether the request's last attempt gave it up: its passes stopped bringing anything new.
    bool givenUp(const ImageRequest* request);
    // The number of the matching queued request, 0 for none; for null the last number given.
    int sequenceFor(const ImageRequest* request);

    // Fetches the item the hexadecimal name stream names and applies it to the document: 1
    // when the container fails or answers without a usable local path, 32001 for an item file
    // over MAX_ITEM_BYTES, else the file's or the document's status.
    int fetchItem(QVStream& name);
    // One pass over the items the level needs before its region data (the lengths the region
    // still lacks). nameFingerprint, when given, receives a fingerprint of the item name asked
    // for (of an empty name when none was).
    int fetchLevelItems(const ImageRect& rect, int level, uint64_t* nameFingerprint = nullptr);
    // One pass over the region's items; complete tells whether the document now holds what the
    // region needs (left false when the fetch itself failed); nameFingerprint as above.
    int fetchRegionItems(const ImageRect& rect, int level, bool& complete, uint64_t* nameFingerprint = nullptr);
    // Both, level items first: a request too large for one item is asked for over several
    // passes, each asking for what is still missing. A failed level fetch still lets the region
    // pass run; the first failure is returned. fingerprint covers both names: a pass that asks
    // for the same items as the one before brings nothing new.
    int fetchPass(const ImageRect& rect, int level, bool& complete, uint64_t& fingerprint);

    int run() override;

    // The worker's pauses, in milliseconds: after an attempt and when there is nothing to do.
    void setPauses(int afterWork, int idle);
    // Ends the loop at its next test; a pause in progress ends at once. Once stopped, the
    // worker's thread touches neither the document nor the container again.
    void stop();
    // For an owner going away on the worker's own thread (a host that dropped the decoder
    // inside a fetch), which cannot join it: stops the worker and hands it to its thread, which
    // deletes it once the loop has ended. False on any other thread.
    bool handOverToOwnThread();
    bool stopping() const { return stopping_.load(); }

private:
    // Writes the level or the region request and, when it asks for anything, fetches it; the
    // caller holds the fetch mutex.
    int fetchRequest(bool levelRequest, const ImageRect& rect, int level, bool& needed, uint64_t* nameFingerprint);
    // Waits on the stop event, at most the given time.
    void pause(int milliseconds);
    void attempt(const FetchAttempt& attempt);

    DocumentGuard& document_;
    IQuibletContainer* container_;
    RequestToLevelAndRect convert_;
    RequestQueue queue_;
    QVMutex queueMutex_;
    QVMutex fetchMutex_;
    HANDLE stopEvent_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::atomic<int> afterWorkPause_{10};
    std::atomic<int> idlePause_{100};
};

// FNV-1a over the bytes; the fingerprint of item names.
uint64_t itemNameFingerprint(const uint8_t* data, size_t size);

} // namespace Quorvel
