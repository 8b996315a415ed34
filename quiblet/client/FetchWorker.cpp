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

uint64_t itemNameFingerprint(const uint8_t* data, size_t size)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

FetchWorker::FetchWorker(DocumentGuard& document, IQuibletContainer* container, RequestToLevelAndRect convert)
    : document_(document), container_(container), convert_(convert),
      stopEvent_(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
}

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
    if (stopEvent_)
        WaitForSingleObject(stopEvent_, DWORD(milliseconds));
    else
        sleepMilliseconds(milliseconds);
}

int FetchWorker::queueRequest(const ImageRequest* request, int mode)
{
    if (!request)
        return QV_STS_FAILURE;
    queueMutex_.lock();
    if (mode == 0)
        queue_.setView(geometryOf(*request));
    else
        queue_.queue(geometryOf(*request));
    return queueMutex_.unlock();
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
    for (uint32_t got; (got = name.read(chunk, sizeof chunk)) > 0;)
        if (text.write(chunk, got) != got)
            return QV_STS_FAILURE;
    IByteBuffer* answer = nullptr;
    const HRESULT hr = container_->GetItem(reinterpret_cast<const char*>(text.data()), int(text.size()), &answer);
    std::string path;
    if (FAILED(hr) || !byteBufferText(answer, path, true))
        status = QV_STS_FAILURE;
    if (answer)
        answer->Release();
    if (status != 0)
        return status;
    // An answer that arrives while the decoder goes away is not worth reading.
    if (stopping())
        return QV_STS_FAILURE;
    const int64_t bytes = fileSize(QVFileSpec(path.c_str()));
    if (bytes < 0)
        return QV_STS_FAILURE;
    if (bytes > MAX_ITEM_BYTES)
        return QB_STS_NOT_CONVERTIBLE;
    QVFileStream file;
    status = file.initialize(path.c_str(), "rb");
    if (status == 0)
        status = file.open();
    if (status == 0)
        status = name.seek(0, QV_SEEK_BEG);
    if (status == 0)
        status = document_.applyResponse(name, file);
    file.close();
    return status;
}

int FetchWorker::fetchLevelItems(const ImageRect& rect, int level)
{
    QVDynamicMemStream name;
    int status = openScratch(name);
    if (status != 0)
        return status;
    QVMutexLock hold(fetchMutex_);
    bool needed = false;
    status = document_.writeLevelRequest(name, rect, level, needed);
    if (status == 0 && needed) {
        status = name.seek(0, QV_SEEK_BEG);
        if (status == 0)
            status = fetchItem(name);
    }
    return status;
}

int FetchWorker::fetchRegionItems(const ImageRect& rect, int level, bool& complete, uint64_t* nameFingerprint)
{
    complete = false;
    QVDynamicMemStream name;
    int status = openScratch(name);
    if (status != 0)
        return status;
    QVMutexLock hold(fetchMutex_);
    bool needed = false;
    status = document_.writeRegionRequest(name, rect, level, needed);
    if (nameFingerprint)
        *nameFingerprint = itemNameFingerprint(name.data(), status == 0 && needed ? name.size() : 0);
    if (status != 0 || !needed) {
        complete = document_.isComplete(rect, level);
        return status;
    }
    status = name.seek(0, QV_SEEK_BEG);
    if (status == 0)
        status = fetchItem(name);
    if (status == 0)
        complete = document_.isComplete(rect, level);
    return status;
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
    const bool levelFailed = attempt.priorAttempts == 0 && fetchLevelItems(rect, level) != 0;
    if (levelFailed) {
        QVMutexLock hold(queueMutex_);
        queue_.parkAfterFailure(geometry);
    }
    if (stopping())
        return;
    bool complete = false;
    uint64_t fingerprint = 0;
    const int status = fetchRegionItems(rect, level, complete, &fingerprint);
    if (stopping())
        return;
    const bool messageList = !document_.hasDocumentSource();

    QVMutexLock hold(queueMutex_);
    // Without the level's items the region pass names what little it can, the same each time:
    // that is the host failing, not answers that change nothing.
    const int32_t repeats = status == 0 && !levelFailed ? queue_.noteRegionName(geometry, fingerprint) : 0;
    const bool givenUp = (messageList && attempt.priorAttempts >= MESSAGE_LIST_ATTEMPTS) || repeats >= REPEATED_NAMES;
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
        pause(afterWorkPause_.load());
    }
    CoUninitialize();
    return 0;
}

} // namespace Quorvel
