#include "decoder_shell/QuibletDecoder.h"

#include "decoder_shell/QuibletCachePath.h"
#include "decoder_shell/RegionRead.h"
#include "image/CoarsestLevelRegion.h"
#include "image/ImageReader.h"
#include "image/ImageStatus.h"
#include "image/PixelValue.h"
#include "image/RegionDecoder.h"
#include "image/RequestToPixelProperties.h"
#include "image/SceneBuffer.h"
#include "image/ViewGeometry.h"
#include "platform/ReplacementFile.h"
#include "quiblet/client/ByteBufferText.h"
#include "quiblet/client/JpegFileReader.h"
#include "support/QVFileStream.h"
#include "support/QVUtilException.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

namespace Quorvel {

namespace {

constexpr char SCHEMA_ITEM[] = "schema";
constexpr int SCHEMA_ITEM_LENGTH = int(sizeof SCHEMA_ITEM - 1);
constexpr int32_t REQUEST_STATE_COMPLETE = 3;
constexpr HRESULT QV_E_FETCH = static_cast<HRESULT>(0x80040000u);
// A synchronous read of a document container gives up after this many passes, even while
// every pass still asks for something new.
constexpr int MAX_SYNCHRONOUS_PASSES = 65536;
// Fetching rounds of a synchronous read whose region was evicted before its decode.
constexpr int SYNCHRONOUS_ROUNDS = 3;

HRESULT fetchFailure(int status)
{
    return static_cast<HRESULT>(uint32_t(QV_E_FETCH) | uint32_t(status));
}

// Releases a COM pointer at the end of a scope.
template <class Itf>
struct Released {
    Itf* pointer = nullptr;
    ~Released()
    {
        if (pointer)
            pointer->Release();
    }
};

} // namespace

HRESULT createQuibletDecoder(IUnknown* outer, void** out)
{
    return createComObject<QuibletDecoder>(outer, out);
}

QuibletDecoder::QuibletDecoder() : ImageDecoderObject(false) {}

QuibletDecoder::~QuibletDecoder()
{
    // A host may drop its last reference inside a fetch the worker made: the worker cannot
    // join itself, so it is left to end on its own thread, which then frees it.
    if (worker_ && worker_->handOverToOwnThread())
        static_cast<void>(worker_.release());
    try {
        worker_.reset();
    } catch (...) {
    }
    metadataCursor_.reset();
    if (container_)
        container_->Release();
    container_ = nullptr;
    try {
        saveCache();
    } catch (...) {
    }
}

void* QuibletDecoder::ownInterface(REFIID iid)
{
    if (IsEqualIID(iid, IID_IAllocationSettings) && !jpegTileMode_ && document_.hasDocumentSource())
        return static_cast<IAllocationSettings*>(this);
    if (IsEqualIID(iid, IID_IRequestStatus))
        return static_cast<IRequestStatus*>(this);
    return nullptr;
}

void QuibletDecoder::setWorkerPauses(int afterWork, int idle)
{
    afterWorkPause_ = afterWork;
    idlePause_ = idle;
    if (worker_)
        worker_->setPauses(afterWork, idle);
}

bool QuibletDecoder::openDocument(const std::string& documentName, const std::string& schemaPath, HRESULT& hr)
{
    const int64_t bytes = fileSize(QVFileSpec(schemaPath.c_str()));
    if (bytes <= 0 || bytes > MAX_ITEM_BYTES)
        return false;
    QVFileStream stream;
    if (stream.initialize(schemaPath.c_str(), "rb") != 0 || stream.open() != 0)
        return false;
    if (document_.open(documentName.c_str(), stream) != 0 || !document_.imageReader() || !document_.pipelineEnd())
        return false;
    stream.close();
    if (document_.hasDocumentSource())
        document_.setRequestBudget(QUIBLET_REQUEST_BUDGET);
    try {
        metadataCursor_.reset(new (std::nothrow) MetadataCursor(document_.imageReader()->metadata()));
    } catch (...) {
    }

    worker_ = std::make_unique<FetchWorker>(document_, container_, requestToLevelAndRect);
    worker_->setPauses(afterWorkPause_, idlePause_);
    // The thread has begun once start returns: nothing to poll for.
    const int status = worker_->start(QV_PRIORITY_NORMAL);
    if (status != 0) {
        hr = fetchFailure(status);
        return true;
    }
    cachePath_ = quibletCachePath(documentName.c_str());
    if (loadCache() != 0) {
        const CoarsestLevelRegion coarsest(*document_.imageReader());
        ImageRequest first{};
        first.width = double(coarsest.rect().width());
        first.height = double(coarsest.rect().height());
        first.magnification = std::ldexp(1.0, -coarsest.levelCount());
        worker_->queueRequest(&first, 1);
    }
    return true;
}

HRESULT QuibletDecoder::Open()
{
    if (image_.isOpen())
        return S_OK;
    // A document once opened keeps its worker; it is not opened a second time.
    if (worker_)
        return E_FAIL;
    HRESULT hr = S_OK;
    try {
        Released<IContentSource> source;
        hr = GetSource(&source.pointer);
        if (FAILED(hr))
            return hr;
        if (!source.pointer)
            return E_FAIL;
        Released<IByteBuffer> nameBuffer;
        hr = source.pointer->GetName(&nameBuffer.pointer);
        if (FAILED(hr))
            return hr;
        std::string documentName;
        byteBufferText(nameBuffer.pointer, documentName, false);
        if (container_)
            container_->Release();
        container_ = nullptr;
        hr = source.pointer->QueryInterface(IID_IQuibletContainer, reinterpret_cast<void**>(&container_));
        if (FAILED(hr))
            return hr;
        if (!container_)
            return E_NOINTERFACE;

        Released<IByteBuffer> schemaBuffer;
        std::string schemaPath;
        jpegTileMode_ = true;
        if (SUCCEEDED(container_->GetItem(SCHEMA_ITEM, SCHEMA_ITEM_LENGTH, &schemaBuffer.pointer)) &&
            byteBufferText(schemaBuffer.pointer, schemaPath, true) && openDocument(documentName, schemaPath, hr))
            jpegTileMode_ = false;
        if (FAILED(hr))
            return hr;

        ImageInfo summary;
        if (jpegTileMode_) {
            hr = container_->GetImageInfo(&summary);
            summary.flags |= ONDRIL_IMAGE_INFO_FLAGS;
        } else {
            hr = document_.imageReader() ? fillImageInfo(summary, *document_.imageReader()) : E_FAIL;
        }
        if (SUCCEEDED(hr))
            image_.open(summary);
    } catch (...) {
        hr = E_FAIL;
    }
    return hr;
}

HRESULT QuibletDecoder::GetImageInfo(ImageInfo* out)
{
    return image_.getInfo(out);
}

HRESULT QuibletDecoder::ReadRegion(ImageRequest* request, int mode, IProgressSink* progress)
{
    const HRESULT hr = image_.validate(request);
    if (FAILED(hr))
        return hr;
    if (jpegTileMode_)
        return readJpegTile(*request, mode, progress);
    if (progress)
        progress->begin();
    HRESULT result = E_FAIL;
    bool fetchFailed = false;
    try {
        result = readDocument(*request, mode, progress, fetchFailed);
    } catch (...) {
        result = E_FAIL;
    }
    // A failed fetch ends the call without a word to the sink.
    if (progress && !fetchFailed)
        progress->end(1);
    return result;
}

int QuibletDecoder::fetchSynchronously(const ImageRect& rect, int32_t level)
{
    // Pass after pass while each asks for something new: a region too large for one item's
    // budget arrives over many. A pass that asks for what the one before asked brought nothing,
    // and neither would the next: the host cannot meet the request. A message list plans its
    // region whole, so its passes are as many as the worker gives one of its requests.
    const int passes = document_.hasDocumentSource() ? MAX_SYNCHRONOUS_PASSES : FetchWorker::MESSAGE_LIST_ATTEMPTS + 1;
    uint64_t previous = 0;
    for (int pass = 0; pass < passes; ++pass) {
        bool complete = false;
        uint64_t fingerprint = 0;
        const int status = worker_->fetchPass(rect, level, complete, fingerprint);
        if (status != 0 || complete)
            return status;
        if (pass > 0 && fingerprint == previous)
            break;
        previous = fingerprint;
    }
    return QV_STS_FAILURE;
}

HRESULT QuibletDecoder::decodeHeld(ImageRequest& request, const ImageRect& rect, int32_t level, bool failIfLacking,
                                   IProgressSink* progress, bool& complete, bool& decoded)
{
    ImageInfo info;
    GetImageInfo(&info);
    // Completeness is decided under the same hold as the decode, so that nothing arriving or
    // evicted in between can make the one disagree with the other.
    DocumentLock hold(document_);
    complete = document_.QuibletDocument::holdsRegion(rect, level);
    decoded = complete || !failIfLacking;
    if (!decoded)
        return S_OK;
    const PixelValue background = document_.imageReader()->backgroundPixel();
    return readRegionIntoBuffer(request, *document_.pipelineEnd(), info, background, progress, 0.5, 1.0);
}

HRESULT QuibletDecoder::readDocument(ImageRequest& request, int mode, IProgressSink* progress, bool& fetchFailed)
{
    if (!worker_ || !document_.imageReader() || !document_.pipelineEnd())
        return E_FAIL;
    ImageRect rect;
    int32_t level = 0;
    requestToLevelAndRect(request, rect, level);
    if (level < MIN_REQUEST_LEVEL || level > MAX_REQUEST_LEVEL)
        return E_FAIL;
    if (progress)
        progress->progress(0.1);
    if (mode <= 0) {
        worker_->queueRequest(&request, mode);
        if (progress)
            progress->progress(0.49);
        request.complete = 0;
        if (progress)
            progress->progress(1.0);
        return S_OK;
    }

    bool complete = false;
    bool decoded = false;
    HRESULT result = S_OK;
    if (mode == 1) {
        // A request given up on answers that changed nothing: the host learns it from this read
        // instead of polling on (looked up before queueing it again gives it a fresh round).
        const bool givenUp = worker_->givenUp(&request);
        if (progress)
            progress->progress(0.49);
        result = decodeHeld(request, rect, level, givenUp, progress, complete, decoded);
        // A region that is lacking again after its request finished (settings that ask more,
        // blocks evicted by other reads) is fetched afresh.
        worker_->queueRequest(&request, mode, !complete);
        if (!decoded) {
            fetchFailed = true;
            return fetchFailure(QV_STS_FAILURE);
        }
    } else {
        worker_->queueRequest(&request, mode);
        // What one round brought may be evicted by the worker's own fetches before the decode
        // holds the document: a few rounds, then the decode says what it had.
        for (int round = 0; round < SYNCHRONOUS_ROUNDS && !complete; ++round) {
            if (const int status = fetchSynchronously(rect, level)) {
                fetchFailed = true;
                return fetchFailure(status);
            }
            if (round == 0 && progress)
                progress->progress(0.49);
            result = decodeHeld(request, rect, level, round + 1 < SYNCHRONOUS_ROUNDS, progress, complete, decoded);
            if (decoded)
                break;
        }
    }
    if (SUCCEEDED(result)) {
        request.state = REQUEST_STATE_COMPLETE;
        request.complete = complete ? 1 : 0;
    }
    return result;
}

HRESULT QuibletDecoder::readJpegTile(ImageRequest& request, int mode, IProgressSink* progress)
{
    if (mode == 0)
        return S_OK;
    ImageInfo info;
    GetImageInfo(&info);
    if (!container_)
        return S_OK;
    // The container names tiles by the region's place in the whole image, as fractions.
    ViewGeometry geometry;
    geometry.setImageInfo(info);
    geometry.setMagnification(request.magnification, COORD_NORMALIZED);
    ViewPoint first, second;
    geometry.convertPoint(first, {request.x, request.y}, COORD_DISPLAY, COORD_NORMALIZED);
    geometry.convertPoint(second, {request.x + request.width, request.y + request.height}, COORD_DISPLAY,
                          COORD_NORMALIZED);
    const ViewRect normalised{first.x, first.y, second.x - first.x, second.y - first.y};
    const double level = std::ceil(-std::log2(request.magnification));
    if (!(level >= MIN_REQUEST_LEVEL && level <= MAX_REQUEST_LEVEL))
        return E_FAIL;

    Released<IByteBuffer> tile;
    HRESULT hr = container_->GetJpegTile(&normalised, int(level), &tile.pointer);
    if (FAILED(hr))
        return hr;
    std::string path;
    if (!byteBufferText(tile.pointer, path, true))
        return E_FAIL;

    if (progress)
        progress->begin();
    try {
        PixelProperties properties;
        requestToPixelProperties(request, properties);
        const double width = std::floor(request.width + 0.5), height = std::floor(request.height + 0.5);
        if (width < 0 || height < 0)
            throw QVUtilException(QV_STS_NEGATIVE_SIZE);
        // The tile's region is in 32-bit pixels: a larger (or not-a-number) size has none.
        if (!(width <= double(INT32_MAX) && height <= double(INT32_MAX)))
            throw QVUtilException(QV_STS_FAILURE);
        const size_t bytes = requestBufferBytes(request, properties, int64_t(width), int64_t(height));
        SceneBuffer scene(properties, request.pixelBuffer, bytes);
        scene.setRowStride(request.format.rowStride);
        scene.setRegion(ImageRect(0, 0, 0, int32_t(width) - 1, int32_t(height) - 1, 0));
        // A tile smaller than the request leaves the rest to the background; the container's
        // image states none, so that is zero samples.
        scene.setBackgroundPixel(PixelValue(properties));
        if (progress)
            progress->progress(0.0);
        decodeJpegTile(QVFileSpec(path.c_str()), scene);
        if (progress)
            progress->progress(100.0);
        request.complete = 1;
        request.state = REQUEST_STATE_COMPLETE;
        ++jpegReads_;
        hr = S_OK;
    } catch (...) {
        hr = E_FAIL;
    }
    if (progress)
        progress->end(1);
    return hr;
}

int QuibletDecoder::loadCache()
{
    if (document_.hasDocumentSource() || cachePath_.isEmpty())
        return 1;
    const int64_t bytes = fileSize(cachePath_);
    if (bytes <= 0 || bytes > MAX_ITEM_BYTES)
        return 1;
    QVFileStream stream;
    int status = stream.initialize(cachePath_.nativePath(), "rb");
    if (status == 0)
        status = stream.open();
    if (status == 0)
        status = document_.load(stream);
    stream.close();
    return status;
}

int QuibletDecoder::saveCache()
{
    if (!image_.isOpen() || jpegTileMode_ || document_.hasDocumentSource() || cachePath_.isEmpty())
        return 1;
    // Written aside and renamed over the old cache only once whole: a failure keeps the old one.
    ReplacementFile replacement(cachePath_.nativePath());
    const int descriptor = replacement.create(0600);
    if (descriptor < 0)
        return 1;
    ::close(descriptor);
    QVFileStream stream;
    int status = stream.initialize(replacement.temporaryPath().c_str(), "wb");
    if (status == 0)
        status = stream.open();
    if (status == 0)
        status = document_.save(stream);
    const int closed = stream.close();
    if (status == 0)
        status = closed;
    if (status == 0 && !replacement.commit())
        status = 1;
    return status;
}

HRESULT QuibletDecoder::GetGeoReference(GeoReference* out)
{
    if (!out)
        return E_INVALIDARG;
    HRESULT failure = E_FAIL;
    if (container_) {
        IGeoReference* geo = nullptr;
        failure = container_->QueryInterface(IID_IGeoReference, reinterpret_cast<void**>(&geo));
        if (SUCCEEDED(failure) && geo) {
            failure = geo->GetGeoReference(out);
            geo->Release();
            if (SUCCEEDED(failure))
                return failure;
        }
    }
    ImageReader* reader = jpegTileMode_ ? nullptr : document_.imageReader();
    if (reader && readerGeoReference(*reader, *out))
        return S_OK;
    return FAILED(failure) ? failure : E_FAIL;
}

namespace {

HRESULT accepted(bool ok)
{
    return ok ? S_OK : E_FAIL;
}

} // namespace

HRESULT QuibletDecoder::SetComponent0Weight(float value)
{
    return accepted(document_.setComponent0Weight(value));
}

float QuibletDecoder::Component0Weight()
{
    return document_.component0Weight();
}

HRESULT QuibletDecoder::SetComponent3Weight(float value)
{
    return accepted(document_.setComponent3Weight(value));
}

float QuibletDecoder::Component3Weight()
{
    return document_.component3Weight();
}

HRESULT QuibletDecoder::SetLevelDecay(float value)
{
    return accepted(document_.setLevelDecay(value));
}

float QuibletDecoder::LevelDecay()
{
    return document_.levelDecay();
}

HRESULT QuibletDecoder::SetEnergyBlend(float value)
{
    return accepted(document_.setEnergyBlend(value));
}

float QuibletDecoder::EnergyBlend()
{
    return document_.energyBlend();
}

HRESULT QuibletDecoder::SetTargetSize(int value)
{
    return accepted(document_.setTargetSize(value));
}

int64_t QuibletDecoder::TargetSize()
{
    return document_.targetSize();
}

HRESULT QuibletDecoder::SetSlopeThreshold(float value)
{
    return accepted(document_.setSlopeThreshold(value));
}

float QuibletDecoder::SlopeThreshold()
{
    return document_.slopeThreshold();
}

HRESULT QuibletDecoder::SetCompleteness(float value)
{
    return accepted(document_.setCompleteness(value));
}

float QuibletDecoder::Completeness()
{
    return document_.completeness();
}

int QuibletDecoder::GetRequestSequence(ImageRequest* request)
{
    if (jpegTileMode_)
        return jpegReads_.load();
    return worker_ ? worker_->sequenceFor(request) : 0;
}

} // namespace Quorvel
