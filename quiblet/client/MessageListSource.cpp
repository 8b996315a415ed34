/*
 * Serves a message-list document. parse builds the message list, a tile cache, the document image
 * over both, an OG2 reader and its region decoder, then hands the reader and decoder to the base
 * through setDecoding. Answers are stored into the cache by storeResponse, and region requests
 * come from the request planner over the image's request grid and the cache. empty_ stays true
 * from parse until an answer is stored, and save refuses until then.
 */
#include "quiblet/client/MessageListSource.h"

#include "format/og2/OG2ImageReader.h"
#include "image/RegionDecoder.h"
#include "quiblet/client/DocumentResponseWriter.h"
#include "quiblet/client/QuibletDocumentImage.h"
#include "quiblet/message/MessageList.h"
#include "quiblet/message/QuibletStatus.h"
#include "quiblet/message/RequestPlanner.h"
#include "quiblet/message/TileCache.h"
#include "support/QVDynamicMemStream.h"
#include "support/QVUtilException.h"

namespace Quorvel {

namespace {

constexpr uint32_t kScratchCapacity = 4096;

// Ends the writer's access however the save is left.
class WriterAccess {
public:
    // endAccess runs in the destructor, so save ends the access both on return and when
    // writeDocument throws.
    explicit WriterAccess(DocumentResponseWriter& writer) : writer_(writer) { writer_.beginAccess(); }
    ~WriterAccess() noexcept(false) { writer_.endAccess(); }

private:
    DocumentResponseWriter& writer_;
};

} // namespace

MessageListSource::MessageListSource() = default;

MessageListSource::~MessageListSource()
{
    releaseDecoding();
}

int MessageListSource::parse(QVStream& in, unsigned capacity, unsigned byteLimit)
{
    try {
        // The old decoder and the image go first, because they refer to the list and cache that
        // are replaced below.
        releaseDecoding();
        og2Reader_ = nullptr;
        image_.reset();
        messages_ = std::make_unique<MessageList>();
        if (!messages_->read(in))
            return QB_STS_NO_SOURCE;
        // 0xFFFFFFFF, meaning no limit, becomes -1. Any other limit is passed as a positive 64-bit
        // count.
        cache_ = std::make_unique<TileCache>(capacity, byteLimit == ~0u ? int64_t(-1) : int64_t(byteLimit));
        image_ = std::make_unique<QuibletDocumentImage>(*messages_, *cache_);
        auto reader = std::make_unique<OG2ImageReader>(image_.get(), &image_->metadata(), nullptr);
        std::unique_ptr<RegionDecoder> decoder(reader->createRegionDecoder());
        if (!decoder)
            return QB_STS_NO_SOURCE;
        // The raw pointer is taken before setDecoding takes ownership of the reader.
        og2Reader_ = reader.get();
        setDecoding(std::move(reader), std::move(decoder));
        // Nothing has arrived yet. store clears this on its first successful answer.
        empty_ = true;
        return 0;
    } catch (const QVUtilException& e) {
        return e.code();
    } catch (...) {
        return QB_STS_NO_SOURCE;
    }
}

int MessageListSource::save(QVStream& out)
{
    if (empty_ || !og2Reader_)
        return QB_STS_NOT_CONVERTIBLE;
    try {
        DocumentResponseWriter writer(*og2Reader_);
        WriterAccess access(writer);
        return writer.writeDocument(out);
    } catch (...) {
        return QB_STS_NOT_CONVERTIBLE;
    }
}

int MessageListSource::store(QVStream& in)
{
    if (!og2Reader_)
        return QB_STS_NO_SOURCE;
    const int status = storeResponse(in, *og2Reader_, *cache_);
    if (status == 0)
        empty_ = false;
    return status;
}

int MessageListSource::load(QVStream& in)
{
    return store(in);
}

int MessageListSource::applyResponse(QVStream&, QVStream& response)
{
    return store(response);
}

int MessageListSource::writeLevelRequest(QVStream&, const ImageRect&, int, bool& needed)
{
    needed = false;
    return 0;
}

int MessageListSource::writeRegionRequest(QVStream& out, const ImageRect& rect, int level, bool& needed)
{
    if (!image_)
        return QB_STS_NO_SOURCE;
    int status = QB_STS_PLANNING;
    try {
        status = planRegionRequest(out, image_->requestGrid(), *cache_, rect, level);
    } catch (const QVUtilException& e) {
        return e.code();
    } catch (...) {
        return QB_STS_PLANNING;
    }
    // The planner's status for nothing left to ask is not a failure here: it becomes 0 with needed
    // false.
    if (status == 0)
        needed = true;
    else if (status == QB_STS_NOTHING_TO_REQUEST)
        needed = false;
    else
        return status;
    return 0;
}

bool MessageListSource::isComplete(const ImageRect& rect, int level)
{
    if (!image_)
        return false;
    QVDynamicMemStream scratch;
    if (scratch.initialize(kScratchCapacity) != 0 || scratch.open() != 0)
        return false;
    try {
        const int status = planRegionRequest(scratch, image_->requestGrid(), *cache_, rect, level);
        // The plan is written to a scratch stream and discarded. A plan that succeeds but writes
        // no bytes also counts as complete, and any failure counts as incomplete.
        return status == QB_STS_NOTHING_TO_REQUEST || (status == 0 && scratch.tell() == 0);
    } catch (...) {
        return false;
    }
}

} // namespace Quorvel
