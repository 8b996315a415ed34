/*
 * Fronts the decoder's document. open copies the whole input into a memory schema and, depending
 * on its magic, builds either a document-container source (chunked) or a message-list source over
 * it. Most calls forward to source_ and return QB_STS_NO_SOURCE when there is none. Requests
 * travel as hexadecimal names: a source writes its request into a scratch stream that is
 * hex-encoded into the name, and applyResponse decodes a name back into that request before
 * passing it, with the answer, to the source. documentSource_ and documentSide_ point into source_
 * only for a document container; the settings forward to them and otherwise fail or report
 * defaults.
 */
#include "quiblet/client/QuibletDocument.h"

#include "image/CoarsestLevelRegion.h"
#include "image/ImageReader.h"
#include "image/LevelGeometry.h"
#include "quiblet/client/DocumentSource.h"
#include "quiblet/client/MessageListSource.h"
#include "quiblet/client/QuibletSource.h"
#include "quiblet/docimage/DocumentImageBase.h"
#include "quiblet/document/ChunkStream.h"
#include "quiblet/message/ItemNames.h"
#include "quiblet/message/QuibletStatus.h"
#include "support/QVDynamicMemStream.h"
#include "support/QVUtilException.h"

namespace Quorvel {

namespace {

constexpr uint32_t SCRATCH_CAPACITY = 4096;
// A message list's tile cache: records kept, and no byte limit.
constexpr unsigned MESSAGE_CACHE_CAPACITY = 10000;
constexpr unsigned NO_BYTE_LIMIT = 0xFFFFFFFFu;
// A document container's block store: blocks held, in hash buckets.
constexpr int BLOCK_CAPACITY = 50000;
constexpr int HASH_BUCKETS = 9973;

// Every scratch stream starts with SCRATCH_CAPACITY bytes. The first failing status from
// initialize or open is returned.
int openScratch(QVDynamicMemStream& stream)
{
    const int status = stream.initialize(SCRATCH_CAPACITY);
    return status != 0 ? status : stream.open();
}

} // namespace

QuibletDocument::QuibletDocument() = default;

QuibletDocument::~QuibletDocument() = default;

// The two non-owning pointers refer into the old source, so they are cleared before the assignment
// destroys it.
void QuibletDocument::attachSource(std::unique_ptr<QuibletSource> source, bool chunked)
{
    documentSource_ = nullptr;
    documentSide_ = nullptr;
    source_ = std::move(source);
    chunked_ = chunked;
}

int QuibletDocument::open(const char* name, QVStream& stream)
{
    name_ = name ? name : "";
    // Any earlier source is dropped first, so a failed copy leaves the document without a source.
    source_.reset();
    documentSource_ = nullptr;
    documentSide_ = nullptr;
    chunked_ = false;
    // The sources read their schema as they go: the document keeps its own copy.
    auto schema = std::make_unique<QVDynamicMemStream>();
    int status = openScratch(*schema);
    char chunk[4096];
    // Copies until read returns 0. A write that takes fewer bytes than were read ends the copy
    // with an out-of-memory status.
    for (uint32_t got; status == 0 && (got = stream.read(chunk, sizeof chunk)) > 0;)
        if (schema->write(chunk, got) != got)
            status = QV_STS_OUT_OF_MEMORY;
    // Rewound so that the chosen source reads the schema from its first byte.
    if (status == 0)
        status = schema->seek(0, QV_SEEK_BEG);
    if (status != 0)
        return status;
    schema_ = std::move(schema);
    try {
        return probeDocumentMagic(*schema_) ? openDocumentContainer(*schema_) : openMessageList(*schema_);
    } catch (...) {
        // A source that cannot be built leaves the decoder its other way to the pixels.
        return QB_STS_NO_SOURCE;
    }
}

int QuibletDocument::openMessageList(QVStream& stream)
{
    // The reference is taken before ownership moves. The source is attached before parse, so it
    // stays attached even when parse fails.
    auto source = std::make_unique<MessageListSource>();
    MessageListSource& messages = *source;
    attachSource(std::move(source), false);
    return messages.parse(stream, MESSAGE_CACHE_CAPACITY, NO_BYTE_LIMIT);
}

int QuibletDocument::openDocumentContainer(QVStream& stream)
{
    auto source = std::make_unique<DocumentSource>();
    DocumentSource& document = *source;
    attachSource(std::move(source), true);
    documentSource_ = &document;
    const int status = document.build(stream, BLOCK_CAPACITY, HASH_BUCKETS);
    // Read after build whatever its status, so a failed build can still leave a document side.
    documentSide_ = document.documentSide();
    return status;
}

ImageReader* QuibletDocument::imageReader() const
{
    return source_ ? source_->imageReader() : nullptr;
}

RegionDecoder* QuibletDocument::pipelineEnd() const
{
    return source_ ? source_->regionDecoder() : nullptr;
}

int QuibletDocument::save(QVStream& out)
{
    return source_ ? source_->save(out) : QB_STS_NO_SOURCE;
}

int QuibletDocument::load(QVStream& in)
{
    return source_ ? source_->load(in) : QB_STS_NO_SOURCE;
}

// The source writes its raw request to scratch, and the stream is rewound and hex-encoded into
// name. needed is set only by the source; on an earlier failure it keeps the caller's value.
template <class Write>
int QuibletDocument::writeRequestName(QVStream& name, Write&& write)
{
    if (!source_)
        return QB_STS_NO_SOURCE;
    QVDynamicMemStream request;
    int status = openScratch(request);
    if (status == 0)
        status = write(request);
    if (status == 0)
        status = request.seek(0, QV_SEEK_BEG);
    if (status == 0)
        status = hexEncodeStream(request, name);
    return status;
}

int QuibletDocument::writeLevelRequest(QVStream& name, const ImageRect& rect, int level, bool& needed)
{
    return writeRequestName(name, [&](QVStream& out) { return source_->writeLevelRequest(out, rect, level, needed); });
}

int QuibletDocument::writeRegionRequest(QVStream& name, const ImageRect& rect, int level, bool& needed)
{
    return writeRequestName(name, [&](QVStream& out) { return source_->writeRegionRequest(out, rect, level, needed); });
}

// Asks for level data for the rectangle that CoarsestLevelRegion reports, passing its levelCount
// as the level.
int QuibletDocument::writeCoarsestLevelRequest(QVStream& name, bool& needed)
{
    ImageReader* reader = imageReader();
    if (!reader)
        return QB_STS_NO_SOURCE;
    const CoarsestLevelRegion coarsest(*reader);
    return writeLevelRequest(name, coarsest.rect(), coarsest.levelCount(), needed);
}

int QuibletDocument::writeCoarsestRegionRequest(QVStream& name, bool& needed)
{
    ImageReader* reader = imageReader();
    if (!reader)
        return QB_STS_NO_SOURCE;
    const CoarsestLevelRegion coarsest(*reader);
    return writeRegionRequest(name, coarsest.rect(), coarsest.levelCount(), needed);
}

int QuibletDocument::readRegion(SceneBuffer& buffer, const ImageRect& region, int level)
{
    return source_ ? source_->readRegion(buffer, region, level) : QB_STS_NO_SOURCE;
}

// Reverses writeRequestName: the hexadecimal name is decoded into the raw request, rewound, and
// passed with the answer to the source.
int QuibletDocument::applyResponse(QVStream& name, QVStream& response)
{
    if (!source_)
        return QB_STS_NO_SOURCE;
    QVDynamicMemStream request;
    int status = openScratch(request);
    if (status == 0)
        status = hexDecodeName(name, request);
    if (status == 0)
        status = request.seek(0, QV_SEEK_BEG);
    if (status == 0)
        status = source_->applyResponse(request, response);
    return status;
}

bool QuibletDocument::isComplete(const ImageRect& rect, int level)
{
    return source_ && source_->isComplete(rect, level);
}

// True when the rectangle, clipped by clipRectToLevel to the image at that level, keeps a nonzero
// width and height.
bool QuibletDocument::reachesImage(const ImageRect& rect, int level) const
{
    // Without a reader nothing tells where the image ends: the region may reach it.
    ImageReader* reader = imageReader();
    if (!reader)
        return true;
    RegionRect region{rect.x0, rect.y0, rect.x1, rect.y1};
    clipRectToLevel(reader->width(), reader->height(), region, level);
    return region.width() > 0 && region.height() > 0;
}

// The cheapest and surest tests run first: a region outside the image counts as held, a complete
// region is held, and a document container's region whose lengths are not yet known is not.
bool QuibletDocument::holdsRegion(const ImageRect& rect, int level)
{
    if (!source_)
        return false;
    if (!reachesImage(rect, level))
        return true;
    // The qualified call uses this class's own isComplete, which asks the source.
    if (QuibletDocument::isComplete(rect, level))
        return true;
    // A level request asks for the lengths still unknown, and a message list's for nothing:
    // with every length known, only the region's data request is left to ask anything.
    if (documentSource_ && !documentSource_->knowsRegion(rect, level))
        return false;
    // It would ask for nothing: what the host's settings want of the region is held.
    QVDynamicMemStream request;
    // needed starts true, so only a request write that returns 0 and clears it counts as held.
    bool needed = true;
    if (openScratch(request) != 0)
        return false;
    return source_->writeRegionRequest(request, rect, level, needed) == 0 && !needed;
}

bool QuibletDocument::setComponent0Weight(float value)
{
    return documentSide_ && documentSide_->setComponent0Weight(value);
}

float QuibletDocument::component0Weight() const
{
    return documentSide_ ? documentSide_->component0Weight() : 0.0f;
}

bool QuibletDocument::setComponent3Weight(float value)
{
    return documentSide_ && documentSide_->setComponent3Weight(value);
}

float QuibletDocument::component3Weight() const
{
    return documentSide_ ? documentSide_->component3Weight() : 0.0f;
}

bool QuibletDocument::setLevelDecay(float value)
{
    return documentSide_ && documentSide_->setLevelDecay(value);
}

float QuibletDocument::levelDecay() const
{
    return documentSide_ ? documentSide_->levelDecay() : 0.0f;
}

bool QuibletDocument::setEnergyBlend(float value)
{
    return documentSide_ && documentSide_->setEnergyBlend(value);
}

float QuibletDocument::energyBlend() const
{
    return documentSide_ ? documentSide_->energyBlend() : 0.0f;
}

bool QuibletDocument::setTargetSize(int32_t value)
{
    // Sign-extended: -1 stays -1 in 64 bits.
    return documentSide_ && documentSide_->setTargetSize(uint64_t(int64_t(value)));
}

int64_t QuibletDocument::targetSize() const
{
    // The stored 64-bit value is read back as signed, so a size set as -1 returns -1.
    return documentSide_ ? int64_t(documentSide_->targetSize()) : 0;
}

bool QuibletDocument::setSlopeThreshold(float value)
{
    return documentSide_ && documentSide_->setSlopeThreshold(value);
}

float QuibletDocument::slopeThreshold() const
{
    return documentSide_ ? documentSide_->slopeThreshold() : 0.0f;
}

bool QuibletDocument::setCompleteness(float value)
{
    return documentSource_ && documentSource_->setCompleteness(value);
}

float QuibletDocument::completeness() const
{
    // Without a document container completeness reads 1.0, while the other settings read 0.
    return documentSource_ ? documentSource_->completeness() : 1.0f;
}

// Forwarded unchanged. Returns false when there is no document side.
bool QuibletDocument::setRequestBudget(int32_t value)
{
    return documentSide_ && documentSide_->setRequestBudget(value);
}

} // namespace Quorvel
