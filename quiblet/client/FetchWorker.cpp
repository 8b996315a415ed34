/*
 * Runs a background worker that takes queued image requests, converts each one to a level and
 * rectangle, and fetches what the guarded document lacks for it through the host container. A
 * fetch writes a request name into a memory stream through the document, asks the container for
 * the item, and reads back the path of a local file. That file is then applied as the response.
 * queueMutex_ guards the queue, which decoder threads reach through queueRequest and its peers,
 * and fetchMutex_ keeps fetches one at a time. A manual-reset stop event both ends the loop and
 * cuts its pauses short.
 */
#include "quiblet/client/FetchWorker.h"

#include "platform/WinHandle.h"
#include "platform/WinSync.h"
#include "quiblet/client/ByteBufferText.h"
#include "quiblet/client/DocumentGuard.h"
#include "quiblet/message/QuibletStatus.h"
#include "support/QVDynamicMemStream.h"
#include "support/QVFileSpec.h"
#include "support/QVFileStream.h"
#include "support/QVMutex.h"
#include "support/QVUtilException.h"

#include <cstring>
#include <string>

namespace Quorvel {

namespace {

// The initial capacity given to the scratch memory streams that hold request names.
constexpr uint32_t NAME_CAPACITY = 4096;

FetchGeometry geometryOf(const ImageRequest& request)
{
    return {request.x, request.y, request.width, request.height, request.magnification};
}

int openScratch(QVDynamicMemStream& stream)
{
    const int status = stream.initialize(NAME_CAPACITY);
    return status != 0 ? status : stream.open();
}

} // namespace

// This is 64-bit FNV-1a: start at the offset basis, then for each byte XOR it in and multiply by
// the prime. An empty input returns the offset basis.
uint64_t itemNameFingerprint(const uint8_t* data, size_t size)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The stop event is manual-reset and starts unsignalled, so once stop sets it, every later wait
// returns at once.
FetchWorker::FetchWorker(DocumentGuard& document, IQuibletContainer* container, RequestToLevelAndRect convert)
    : document_(document), container_(container), convert_(convert),
      stopEvent_(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
}

// Stopping before joining lets a thread waiting in pause wake at once instead of sleeping out its
// pause.
FetchWorker::~FetchWorker()
{
    stop();
    join();
    if (stopEvent_)
        CloseHandle(stopEvent_);
}

void FetchWorker::stop()
{
    stopping_.store(true);
    if (stopEvent_)
        SetEvent(stopEvent_);
}

// This is only for the worker's own thread, which cannot join itself: the loop is stopped and the
// result of deleteWhenDone is returned.
bool FetchWorker::handOverToOwnThread()
{
    if (!isCurrent())
        return false;
    stop();
    return deleteWhenDone();
}

void FetchWorker::setPauses(int afterWork, int idle)
{
    afterWorkPause_.store(afterWork);
    idlePause_.store(idle);
}

void FetchWorker::pause(int milliseconds)
{
    if (milliseconds <= 0 || stopping())
        return;
    // Waiting on the stop event rather than sleeping lets stop end the pause early; without the
    // event, the full time is slept.
    if (stopEvent_)
        WaitForSingleObject(stopEvent_, DWORD(milliseconds));
    else
        sleepMilliseconds(milliseconds);
}

int FetchWorker::queueRequest(const ImageRequest* request, int mode, bool reopen)
{
    if (!request)
        return QV_STS_FAILURE;
    queueMutex_.lock();
    // Mode 0 replaces the current view; any other mode queues the geometry, with reopen passed
    // through.
    if (mode == 0)
        queue_.setView(geometryOf(*request));
    else
        queue_.queue(geometryOf(*request), reopen);
    return queueMutex_.unlock();
}

bool FetchWorker::givenUp(const ImageRequest* request)
{
    if (!request)
        return false;
    QVMutexLock hold(queueMutex_);
    return queue_.givenUp(geometryOf(*request));
}

bool FetchWorker::findQueued(const ImageRequest* request, bool& done)
{
    if (!request)
        return false;
    QVMutexLock hold(queueMutex_);
    return queue_.findQueued(geometryOf(*request), done);
}

int FetchWorker::sequenceFor(const ImageRequest* request)
{
    QVMutexLock hold(queueMutex_);
    if (!request)
        return queue_.sequenceFor(nullptr);
    const FetchGeometry geometry = geometryOf(*request);
    return queue_.sequenceFor(&geometry);
}

int FetchWorker::fetchItem(QVStream& name)
{
    if (!container_)
        return QV_STS_FAILURE;
    QVDynamicMemStream text;
    int status = openScratch(text);
    if (status != 0)
        return status;
    // The name as one block of text, without a terminating NUL.
    char chunk[1024];
    // The name stream is read in 1 KB pieces into one contiguous buffer; a short write into that
    // buffer fails the fetch.
    for (uint32_t got; (got = name.read(chunk, sizeof chunk)) > 0;)
        if (text.write(chunk, got) != got)
            return QV_STS_FAILURE;
    IByteBuffer* answer = nullptr;
    const HRESULT hr = container_->GetItem(reinterpret_cast<const char*>(text.data()), int(text.size()), &answer);
    std::string path;
    // The path must end with a NUL inside the buffer, so a truncated path is refused.
    if (FAILED(hr) || !byteBufferText(answer, path, true))
        status = QV_STS_FAILURE;
    if (answer)
        answer->Release();
    if (status != 0)
        return status;
    // An answer that arrives while the decoder goes away is not worth reading.
    if (stopping())
        return QV_STS_FAILURE;
    // A size below zero means the file could not be measured. Files larger than MAX_ITEM_BYTES are
    // refused with a status of their own.
    const int64_t bytes = fileSize(QVFileSpec(path.c_str()));
    if (bytes < 0)
        return QV_STS_FAILURE;
    if (bytes > MAX_ITEM_BYTES)
        return QB_STS_NOT_CONVERTIBLE;
    QVFileStream file;
    status = file.initialize(path.c_str(), "rb");
    if (status == 0)
        status = file.open();
    // The name is rewound because fetchItem read it to its end when copying it for the container.
    if (status == 0)
        status = name.seek(0, QV_SEEK_BEG);
    if (status == 0)
        status = document_.applyResponse(name, file);
    file.close();
    return status;
}

int FetchWorker::fetchRequest(bool levelRequest, const ImageRect& rect, int level, bool& needed,
                              uint64_t* nameFingerprint)
{
    needed = false;
    QVDynamicMemStream name;
    int status = openScratch(name);
    if (status != 0)
        return status;
    status = levelRequest ? document_.writeLevelRequest(name, rect, level, needed)
                          : document_.writeRegionRequest(name, rect, level, needed);
    if (nameFingerprint)
        *nameFingerprint = itemNameFingerprint(name.data(), status == 0 && needed ? name.size() : 0);
    if (status == 0 && needed) {
        status = name.seek(0, QV_SEEK_BEG);
        if (status == 0)
            status = fetchItem(name);
    }
    return status;
}

int FetchWorker::fetchLevelItems(const ImageRect& rect, int level, uint64_t* nameFingerprint)
{
    QVMutexLock hold(fetchMutex_);
    bool needed = false;
    return fetchRequest(true, rect, level, needed, nameFingerprint);
}

int FetchWorker::fetchRegionItems(const ImageRect& rect, int level, bool& complete, uint64_t* nameFingerprint)
{
    complete = false;
    QVMutexLock hold(fetchMutex_);
    bool needed = false;
    const int status = fetchRequest(false, rect, level, needed, nameFingerprint);
    // A failed write still leaves the document as it was, and that may hold the region.
    if (status == 0 || !needed)
        complete = document_.isComplete(rect, level);
    return status;
}

int FetchWorker::fetchPass(const ImageRect& rect, int level, bool& complete, uint64_t& fingerprint)
{
    complete = false;
    fingerprint = 0;
    // A region with no pixel of the image needs no byte: nothing to ask, whole at once.
    if (!document_.reachesImage(rect, level)) {
        complete = true;
        return 0;
    }
    uint64_t names[2] = {};
    bool needed[2] = {};
    int status = 0;
    // Part 0 is the level request and part 1 the region request, each made under fetchMutex_. The
    // first failing status is kept, and a stop between the parts skips the rest.
    for (int part = 0; part < 2 && !stopping(); ++part) {
        QVMutexLock hold(fetchMutex_);
        const int partStatus = fetchRequest(part == 0, rect, level, needed[part], &names[part]);
        status = status != 0 ? status : partStatus;
    }
    if (stopping())
        return status != 0 ? status : int(QV_STS_FAILURE);
    // Both name fingerprints are hashed as 16 raw bytes, giving one value that changes whenever
    // either request name changes.
    fingerprint = itemNameFingerprint(reinterpret_cast<const uint8_t*>(names), sizeof names);
    if (status != 0)
        return status;
    // Neither part asked for anything: what the settings want of the region is held, even
    // where that is less than all of it.
    complete = (!needed[0] && !needed[1]) || document_.isComplete(rect, level);
    return 0;
}

void FetchWorker::attempt(const FetchAttempt& attempt)
{
    const FetchGeometry& geometry = attempt.geometry;
    ImageRequest request{};
    request.x = geometry.x;
    request.y = geometry.y;
    request.width = geometry.width;
    request.height = geometry.height;
    request.magnification = geometry.scale;
    ImageRect rect;
    int32_t level = 0;
    try {
        convert_(request, rect, level);
    } catch (...) {
        // The decoder converted it before queueing it; one that no longer converts is dropped.
        QVMutexLock hold(queueMutex_);
        queue_.finish(geometry, FetchEnd::Finished);
        return;
    }
    bool complete = false;
    uint64_t fingerprint = 0;
    const int status = fetchPass(rect, level, complete, fingerprint);
    if (stopping())
        return;
    // A document without a document source is a message-list document, which gets only a fixed
    // number of attempts.
    const bool messageList = !document_.hasDocumentSource();

    QVMutexLock hold(queueMutex_);
    // A failed pass names what little it can, the same each time: that is the host failing,
    // not answers that change nothing.
    const int32_t repeats = status == 0 ? queue_.noteRegionName(geometry, fingerprint) : 0;
    const bool givenUp = (messageList && attempt.priorAttempts >= MESSAGE_LIST_ATTEMPTS) || repeats >= REPEATED_NAMES;
    // The order matters: a complete region is finished even if it would also count as given up or
    // failed. Otherwise the request is renumbered and stays queued.
    if (complete)
        queue_.finish(geometry, FetchEnd::Finished);
    else if (givenUp)
        queue_.finish(geometry, FetchEnd::GivenUp);
    else if (status != 0)
        queue_.finish(geometry, FetchEnd::Failed);
    else
        queue_.renumber(geometry);
}

int FetchWorker::run()
{
    // COM is initialised for the worker's thread (flag 0, the multithreaded apartment) before the
    // container is called from it, and is uninitialised after the loop.
    CoInitializeEx(nullptr, 0);
    while (!stopping() && !isJoining()) {
        FetchAttempt next;
        bool taken = false;
        {
            QVMutexLock hold(queueMutex_);
            taken = queue_.takeWork(next);
        }
        if (!taken) {
            pause(idlePause_.load());
            continue;
        }
        // One failed attempt must not end the worker.
        try {
            attempt(next);
        } catch (...) {
            QVMutexLock hold(queueMutex_);
            queue_.finish(next.geometry, FetchEnd::Failed);
        }
        // The pause after work also follows a failed attempt, which spaces out retries.
        pause(afterWorkPause_.load());
    }
    CoUninitialize();
    return 0;
}

} // namespace Quorvel
