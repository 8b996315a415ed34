/*
 * Feeds a scene buffer from an image stage. setup must run first: it fixes an interleaved output
 * format with 8- or 16-bit samples from a copy of the image's record. decodeRegion clips the
 * buffer's region to the image at the requested level and sets that as the stage's request. It
 * then copies, for each buffer strip, the matching rows out of the stage's strips, carrying
 * leftover rows into the next buffer strip. The stage is ended on both success and failure.
 */
#include "format/og3/OG3RegionDecoder.h"

#include "format/container/ContainerStatus.h"
#include "format/og3/LevelDecoder.h"
#include "format/og3/OG3Decoder.h"
#include "format/og3/OG3ImageInfo.h"
#include "image/ImageStage.h"
#include "image/ImageStatus.h"
#include "image/PixelValue.h"
#include "image/SceneBuffer.h"
#include "support/QVUtilException.h"

#include <cfloat>

namespace Quorvel {

namespace {

// Rows of the stage's last strip that the scene buffer has not taken yet.
struct PendingRows {
    const uint8_t* data = nullptr;
    // Counted in strides of rowBytes; data moves past the rows already handed to the buffer.
    int64_t rows = 0;
};

} // namespace

OG3RegionDecoder::OG3RegionDecoder(OG3ImageInfo* description, OG3Decoder* decoder, ImageStage* stage)
    : description_(description), decoder_(decoder), stage_(stage)
{
}

OG3RegionDecoder::~OG3RegionDecoder() = default;

int OG3RegionDecoder::setup()
{
    record_ = description_->record();
    setCapabilities(true, true, true);
    int32_t colorSpace;
    switch (record_.colourCode) {
    case 1: colorSpace = COLOR_SPACE_GRAY; break;
    case 10: colorSpace = COLOR_SPACE_RGB; break;
    case 11: colorSpace = COLOR_SPACE_CMYK; break;
    default: colorSpace = colorSpaceFromCode(record_.colourCode); break;
    }
    const int bytes = record_.bytesPerSample();
    // Band offsets below are 0..n-1 within one interleaved pixel, so the band count must be the
    // colour space's.
    if (record_.bandCount != samplesPerColorSpace(colorSpace))
        return DB_STS_MALFORMED;
    if (bytes != 1 && bytes != 2)
        return DB_STS_UNSUPPORTED;
    properties_ = PixelProperties(INTERLEAVE_PIXEL, colorSpace, bytes == 1 ? SAMPLE_TYPE_U8 : SAMPLE_TYPE_U16);
    properties_.setSamplesPerPixel(samplesPerColorSpace(colorSpace));
    properties_.setBitsPerSample(8 * bytes);
    bandMap_ = std::make_unique<int32_t[]>(record_.bandCount);
    for (int b = 0; b < record_.bandCount; ++b)
        bandMap_[size_t(b)] = b;
    properties_.setBandOffsets(bandMap_.get());
    return 0;
}

void OG3RegionDecoder::setWindowLevel(double window, double level)
{
    imageWindow_ = window;
    imageLevel_ = level;
    hasWindow_ = true;
}

int32_t OG3RegionDecoder::decodeRegion(SceneBuffer& buffer)
{
    // A width of FLT_MAX with a centre of 0 marks a buffer whose owner set no window. The stored
    // window and level fill it, or else one derived from the output range of the record's type and
    // sample limits.
    if (buffer.sourceWindowWidth() == FLT_MAX && buffer.sourceWindowCenter() == 0.0f) {
        double window = imageWindow_, level = imageLevel_;
        if (!hasWindow_) {
            double lo = 0, hi = 0;
            LevelDecoder::outputRange(record_.dataType, record_.sampleMin, record_.sampleMax, lo, hi);
            rangeToWindowLevel(lo, hi, window, level);
        }
        buffer.setSourceWindowWidth(float(window));
        buffer.setSourceWindowCenter(float(level));
    }
    if (!stage_->setStripHeight(buffer.stripHeight()))
        raiseStatus(DB_STS_NOT_FOUND);

    const int8_t requestLevel = static_cast<int8_t>(this->level());
    RegionRect extent;
    const RegionRect image{0, 0, description_->width() - 1, description_->height() - 1};
    // The whole image mapped to the level is the extent a region may cover there; a negative size
    // means the level has no pixels.
    if (const int32_t status = stage_->mapRegionToLevel(image, requestLevel, extent))
        return status;
    if (extent.width() < 0 || extent.height() < 0)
        throw QVUtilException(QV_STS_BAD_REGION);
    clipped_ = region_;
    clipped_.intersect(ImageRect(extent.x0, extent.y0, 0, extent.x1, extent.y1, 0));
    if (clipped_.isEmpty())
        return 0;

    // target is the clipped part in buffer-relative coordinates: with region_ at (100,200) and
    // clipped_ {120,200,199,263}, target is {20,0,99,63}.
    const ImagePoint corner(region_.x0, region_.y0, region_.z0);
    ImageRect target = clipped_;
    target.x0 -= corner.x;
    target.x1 -= corner.x;
    target.y0 -= corner.y;
    target.y1 -= corner.y;
    const int64_t pixelBytes = int64_t(record_.bytesPerSample()) * record_.bandCount;
    const int64_t rowBytes = clipped_.width() * pixelBytes;
    // insertStrip takes the row stride as int32_t, so wider rows are refused.
    if (rowBytes > INT32_MAX)
        raiseStatus(DB_STS_NOT_FOUND);

    if (const int32_t status = stage_->setRequest(RegionRect{clipped_.x0, clipped_.y0, clipped_.x1, clipped_.y1},
                                                  requestLevel))
        raiseStatus(status);
    if (const int32_t status = stage_->begin())
        raiseStatus(status);
    // A request that fails half-way is still ended, so that the stage gives back what it holds
    // for the request (the container's stream among it); the failure is what is reported.
    struct EndOnFailure {
        ImageStage* stage;
        ~EndOnFailure()
        {
            if (stage) {
                try {
                    stage->end();
                } catch (...) {
                }
            }
        }
    } ending{stage_};

    PendingRows pending;
    // Takes up to `needed` rows: the pending ones first, else those of the next stage strip.
    auto take = [&](int64_t needed, const uint8_t*& data, int64_t& taken) {
        if (pending.rows == 0) {
            RegionRect rect;
            const uint8_t* strip = nullptr;
            int64_t size = 0;
            if (const int32_t status = stage_->readStrip(rect, strip, size))
                raiseStatus(status);
            const int64_t rows = rect.height() > 0 ? rect.height() : 0;
            // A non-empty stage strip must be as wide as clipped_ and hold rows*rowBytes bytes,
            // since its rows are read at that stride.
            if (rows > 0 && (strip == nullptr || rect.width() != clipped_.width() || size < rows * rowBytes))
                raiseStatus(DB_STS_NOT_FOUND);
            pending = PendingRows{strip, rows};
        }
        data = pending.data;
        // With 10 pending and 16 needed, all 10 go and pending empties; with 16 pending and 10
        // needed, 10 go and 6 stay, with data moved 10 rows on.
        if (needed >= pending.rows) {
            taken = pending.rows;
            pending.rows = 0;
        } else {
            taken = needed;
            pending.data += needed * rowBytes;
            pending.rows -= needed;
        }
    };

    while (buffer.hasStrip()) {
        const ImageRect& strip = buffer.currentStrip();
        ImageRect piece = strip;
        piece.intersect(target);
        if (piece.width() * piece.height() > 0) {
            ImageRect source = piece;
            source.x0 += corner.x;
            source.x1 += corner.x;
            source.y0 += corner.y;
            source.y1 += corner.y;
            source.intersect(clipped_);
            if (source.width() < 0)
                throw QVUtilException(QV_STS_NEGATIVE_SIZE);
            const int32_t width = int32_t(source.width());
            const int64_t needed = source.height();
            ImagePoint offset(piece.x0 - strip.x0, piece.y0 - strip.y0, 0);
            const uint8_t* data = nullptr;
            int64_t taken = 0;
            take(needed, data, taken);
            if (taken > 0)
                buffer.insertStrip(data, ImageSize(width, int32_t(taken)), int32_t(rowBytes), properties_, offset);
            // When the stage strip ran out mid-piece, the rest comes from the next stage strip,
            // placed below: 16 needed and 10 taken asks for 6 at offset.y+10.
            if (taken < needed && taken >= 0) {
                const int64_t before = taken;
                take(needed - before, data, taken);
                offset.y += int32_t(before);
                if (taken > 0)
                    buffer.insertStrip(data, ImageSize(width, int32_t(taken)), int32_t(rowBytes), properties_, offset);
            }
        }
        // Called for every buffer strip, including those that miss the target, so the buffer moves
        // on.
        buffer.finishStrip();
    }
    // Disarmed so end runs once here and its status is reported rather than swallowed.
    ending.stage = nullptr;
    if (const int32_t status = stage_->end())
        raiseStatus(status);
    return 0;
}

} // namespace Quorvel
