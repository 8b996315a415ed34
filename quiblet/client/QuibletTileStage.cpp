/*
 * Runs a message-list source as a strip stage over one image of a document container. open parses
 * the schema into the source and attaches the source's reader and decoder. After that, request
 * writing, answers and completeness checks go straight to the source, with region rectangles
 * turned into image rectangles. The factory builds and opens a stage from the container's schema
 * blob for the image index, and hands ownership to the caller.
 */
#include "quiblet/client/QuibletTileStage.h"

#include "image/ImageReader.h"
#include "image/ImageRect.h"
#include "image/ImageStatus.h"
#include "image/RegionDecoder.h"
#include "quiblet/client/MessageListSource.h"
#include "quiblet/document/DocumentReader.h"
#include "quiblet/message/QuibletStatus.h"
#include "support/QVUtilException.h"

namespace Quorvel {

QuibletTileStage::QuibletTileStage(int32_t stripHeight)
    : OG2StripStage(stripHeight), source_(std::make_unique<MessageListSource>())
{
}

// The source goes with the stage; the strips only ever point into it.
QuibletTileStage::~QuibletTileStage() = default;

int QuibletTileStage::open(QVStream& schema)
{
    const int status =
        source_->parse(schema, QuibletTileStageFactory::kCacheCapacity, QuibletTileStageFactory::kNoByteLimit);
    // A parse failure's status is returned as it is, and nothing is attached.
    if (status)
        return status;
    ImageReader* reader = source_->imageReader();
    RegionDecoder* decoder = source_->regionDecoder();
    if (!reader || !decoder)
        return QB_STS_NO_SOURCE;
    try {
        attach(*reader, *decoder);
    } catch (const QVUtilException& e) {
        // An exception code of 0 would read as success, so it becomes the no-source status.
        return e.code() ? e.code() : QB_STS_NO_SOURCE;
    }
    return 0;
}

int QuibletTileStage::writeRequest(const RegionRect& rect, int8_t level, QVStream& out, bool& needed, bool region)
{
    // Only negative sizes are refused here; the same check in isComplete answers false.
    if (rect.width() < 0 || rect.height() < 0)
        return QV_STS_BAD_REGION;
    const ImageRect asked(rect.x0, rect.y0, 0, rect.x1, rect.y1, 0);
    return region ? source_->writeRegionRequest(out, asked, level, needed)
                  : source_->writeLevelRequest(out, asked, level, needed);
}

int QuibletTileStage::writeLevelRequest(const RegionRect& rect, int8_t level, QVStream& out, bool& needed)
{
    return writeRequest(rect, level, out, needed, false);
}

int QuibletTileStage::writeRegionRequest(const RegionRect& rect, int8_t level, QVStream& out, bool& needed)
{
    return writeRequest(rect, level, out, needed, true);
}

int QuibletTileStage::applyResponse(QVStream& request, QVStream& response)
{
    // Answers are outside input: whatever their storing throws is a status here.
    try {
        return source_->applyResponse(request, response);
    } catch (const QVUtilException& e) {
        // As in open, a code of 0 is replaced so that a failed answer never reads as success.
        return e.code() ? e.code() : QB_STS_NOT_CONVERTIBLE;
    } catch (...) {
        return QB_STS_NOT_CONVERTIBLE;
    }
}

bool QuibletTileStage::isComplete(const RegionRect& rect, int8_t level)
{
    if (rect.width() < 0 || rect.height() < 0)
        return false;
    return source_->isComplete(ImageRect(rect.x0, rect.y0, 0, rect.x1, rect.y1, 0), level);
}

ImageStage* QuibletTileStageFactory::create(ImageContainer* container, int32_t imageIndex)
{
    auto* reader = dynamic_cast<DocumentReader*>(container);
    if (!reader || imageIndex < 0)
        return nullptr;
    QVDynamicMemStream* schema = reader->blobStream(uint32_t(imageIndex));
    // The blob is rewound so the parse reads the schema from its start; a failed seek gives no
    // stage.
    if (!schema || schema->seek(0, QV_SEEK_BEG) != 0)
        return nullptr;
    auto stage = std::make_unique<QuibletTileStage>(kStripHeight);
    // A schema that does not read leaves the stage without an image: no tile at all is safer.
    if (stage->open(*schema) != 0 || !OG2StripStage::hasStripLayout(stage->bandCount()))
        return nullptr;
    // The caller owns the released stage.
    return stage.release();
}

} // namespace Quorvel
