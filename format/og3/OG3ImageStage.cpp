/*
 * Turns one OG3 image's record into a strip-by-strip pixel read. A subclass must set the block
 * source before initialize, which reads the colour, crop and transform settings and builds a
 * subband assembler over that source. setRequest or begin places the request in the crop window at
 * the stored level. begin makes a level decoder, readStrip pulls strips from it, and end releases
 * it. The file subclass takes its block source from the file decoder and holds one use of the
 * container's stream for each begin–end pair.
 */
#include "format/og3/OG3ImageStage.h"

#include "format/container/ContainerStatus.h"
#include "format/container/ImageContainer.h"
#include "format/container/OG3ImageInfoObject.h"
#include "format/og3/BlockSource.h"
#include "format/og3/LevelDecoder.h"
#include "format/og3/OG3BlockSource.h"
#include "format/og3/OG3FileDecoder.h"
#include "format/og3/OG3ImageInfo.h"
#include "format/og3/OG3SampleType.h"
#include "format/og3/SubbandAssembler.h"

#include <algorithm>

namespace Quorvel {

namespace {

constexpr int32_t kDefaultStripHeight = 16;
constexpr int kColourCodeCmyk = 11;
constexpr int kTransformBlackFromMinimum = 16;
// Image-info objects built from streamed pieces may carry samples wider than their data type.
constexpr uint64_t kWidenedSamplesFlag = 1ull << 17;

RegionRect moved(const RegionRect& r, int32_t dx, int32_t dy)
{
    return RegionRect{r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy};
}

bool isEmpty(const RegionRect& r)
{
    return r.width() <= 0 || r.height() <= 0;
}

// A request rectangle, given from the window's origin, in the stored grid (translated) and the
// part of it inside the window (clipped); 2009 when that part is empty.
int32_t placeInWindow(const RegionRect& request, const RegionRect& window, RegionRect& translated,
                      RegionRect& clipped)
{
    // translated keeps the whole request even where it sticks out of the window; only clipped is
    // cut, e.g. request {0,0,9,9} in window {100,50,149,99} gives {100,50,109,59} for both.
    translated = moved(request, window.x0, window.y0);
    clipped = intersectRects(window, translated);
    return isEmpty(clipped) ? int32_t(DB_STS_NOT_FOUND) : 0;
}

// The data type a widened image is decoded in: the smallest of its signedness that holds the
// sample maximum.
int32_t widenedType(int32_t type, int32_t maximum)
{
    // By the sample-type table, 10 and 8 are the 32- and 16-bit signed codes, and 9 and 7 the
    // unsigned ones. An unsigned maximum of 300 gives 7, while a maximum of 200 keeps the given
    // type.
    if (isSignedSampleType(type)) {
        if (maximum >= 32767)
            return 10;
        if (maximum >= 127)
            return 8;
        return type;
    }
    if (uint32_t(maximum) >= 65535u)
        return 9;
    if (uint32_t(maximum) >= 255u)
        return 7;
    return type;
}

} // namespace

OG3ImageStage::OG3ImageStage(OG3SingleDecoder* decoder, ProgressHook* progressHook, InterruptHook* interruptHook)
    : ImageStage(kDefaultStripHeight, progressHook, interruptHook), decoder_(decoder)
{
}

OG3ImageStage::~OG3ImageStage()
{
    // The level decoder and the assembler use the block source.
    levelDecoder_.reset();
    // The level decoder is built over *assembler_, and as the later-declared member the assembler
    // would otherwise be destroyed first.
    assembler_.reset();
}

void OG3ImageStage::setBlockSource(std::unique_ptr<BlockSource> source)
{
    // The assembler was built over the old source, so it goes before that source is replaced;
    // initialize builds a new one.
    assembler_.reset();
    blockSource_ = std::move(source);
}

const OG3ImageInfoRecord& OG3ImageStage::record() const
{
    return decoder_->record();
}

OG3ImageInfo& OG3ImageStage::description() const
{
    return *decoder_->imageInfo();
}

int32_t OG3ImageStage::initialize()
{
    const OG3ImageInfoRecord& r = record();
    undoBlack_ = r.colourCode == kColourCodeCmyk;
    blackFromMinimum_ = undoBlack_ && r.parameterB == kTransformBlackFromMinimum;
    // Inclusive corners: an uncropped 512x256 image gives {0,0,511,255}.
    imageWindow_ = r.cropped ? RegionRect{r.cropX0, r.cropY0, r.cropX1, r.cropY1}
                             : RegionRect{0, 0, int32_t(r.width) - 1, int32_t(r.height) - 1};
    levelCount_ = r.levelCount;
    // Only mode 1 gets a level decoder in makeLevelDecoder; a wrap setting of 1 overrides it to 3,
    // so wrapping images are refused at begin.
    transformMode_ = r.parameterD == 0 ? 1 : 0;
    if (r.parameterC == 1)
        transformMode_ = 3;
    if (!blockSource_)
        return DB_STS_POSITION;
    assembler_ = std::make_unique<SubbandAssembler>(r, *blockSource_, hooks_.progress, hooks_.interrupt);
    return 0;
}

int32_t OG3ImageStage::windowAtLevel(int level, RegionRect& window, int& storedLevel) const
{
    const OG3ImageInfoRecord& r = record();
    // A crop window is in pixels of its crop level, so a request at level 1 of an image cropped at
    // level 2 reads stored level 3.
    storedLevel = level + (r.cropped ? r.cropLevel : 0);
    if (storedLevel > int(levelCount_))
        return DB_STS_NOT_FOUND;
    return scaleRectToLevel(imageWindow_, level, imageWindow_, window);
}

int32_t OG3ImageStage::storedRegion(const RegionRect& region, int level, RegionRect& stored, int& storedLevel) const
{
    RegionRect window, translated;
    if (const int32_t status = windowAtLevel(level, window, storedLevel))
        return status;
    return placeInWindow(region, window, translated, stored);
}

int32_t OG3ImageStage::mapRegionToLevel(const RegionRect& region, int8_t level, RegionRect& out)
{
    // The bounds are the window's size with origin 0, so regions here are window-relative.
    const RegionRect bounds{0, 0, int32_t(imageWindow_.width()) - 1, int32_t(imageWindow_.height()) - 1};
    return scaleRectToLevel(region, level, bounds, out);
}

int32_t OG3ImageStage::setRequest(const RegionRect& region, int8_t level)
{
    request_ = region;
    requestLevel_ = level;
    return prepareRequest();
}

void OG3ImageStage::getRequest(RegionRect& region, int8_t& level)
{
    region = request_;
    level = requestLevel_;
}

int32_t OG3ImageStage::prepareRequest()
{
    const OG3ImageInfoRecord& r = record();
    RegionRect window;
    if (const int32_t status = windowAtLevel(requestLevel_, window, effectiveLevel_))
        return status;
    // Record sizes are unsigned; clamping keeps them positive in the signed LevelSize.
    levelSize(LevelSize{int32_t(std::min<uint32_t>(r.width, INT32_MAX)), int32_t(std::min<uint32_t>(r.height, INT32_MAX))},
              effectiveLevel_, levelSize_);
    if (r.parameterC > 1)
        return DB_STS_NO_TYPE;
    if (r.parameterC == 1) {
        // Columns repeat every W: the request is moved by whole turns into the image.
        const int64_t w = std::max(1, levelSize_.width);
        // Widened to twice the level width plus one, so a request that runs past the right edge
        // after wrapping is not clipped there.
        window.x1 = int32_t(std::min<int64_t>(2 * int64_t(window.x1) + 1, INT32_MAX));
        int64_t x0 = request_.x0, x1 = request_.x1;
        // With w=100, x0=-30 and x1=10 give turns=(99+30)/100=1 and {70,110}; x0=250 gives turns 2
        // and x0=50.
        if (x0 < 0) {
            const int64_t turns = (w - 1 - x0) / w;
            x0 += w * turns;
            x1 += w * turns;
        } else if (x0 > w - 1) {
            const int64_t turns = x0 / w;
            x0 -= w * turns;
            x1 -= w * turns;
        }
        // A request wider than one turn is cut to w columns, so no column is covered twice.
        if (x1 - x0 + 1 > w)
            x1 = x0 + w - 1;
        request_.x0 = int32_t(x0);
        request_.x1 = int32_t(std::min<int64_t>(x1, INT32_MAX));
    }
    return placeInWindow(request_, window, translated_, clipped_);
}

void OG3ImageStage::dropLevelDecoder()
{
    if (levelDecoder_)
        levelDecoder_->release();
    levelDecoder_.reset();
    currentData_ = nullptr;
}

int32_t OG3ImageStage::makeLevelDecoder()
{
    dropLevelDecoder();
    // Other modes return 0 with no decoder, which begin reports as unsupported.
    if (transformMode_ != 1)
        return 0;
    if (isEmpty(clipped_))
        return DB_STS_NOT_FOUND;
    const OG3ImageInfoRecord& r = record();
    int status = 0;
    levelDecoder_ = std::make_unique<LevelDecoder>(clipped_, int(levelCount_) - effectiveLevel_, levelSize_.height,
                                                   levelSize_.width, r.bandCount, effectiveLevel_, r.parameterC,
                                                   *assembler_, status);
    // A non-zero status from the constructor discards the decoder it built.
    if (status)
        levelDecoder_.reset();
    return status;
}

int32_t OG3ImageStage::begin()
{
    if (!assembler_)
        return DB_STS_NOT_FOUND;
    // Blocks that arrived since the last request invalidate the assembler's cached subbands.
    if (blockSource_->hasNewData())
        assembler_->resetCache();
    if (const int32_t status = hooks_.reportProgress(0.0f))
        return status;
    // Recomputes effectiveLevel_, levelSize_, translated_ and clipped_ from the stored request
    // before the decoder is made from them.
    if (const int32_t status = prepareRequest())
        return status;
    if (const int32_t status = makeLevelDecoder())
        return status;
    // Other transform kinds and wrapping images have no decoder: nothing could be read.
    if (!levelDecoder_)
        return DB_STS_UNSUPPORTED;
    const OG3ImageInfoRecord& r = record();
    int32_t outputType = r.dataType;
    // Only single-image info objects are checked for the widened flag; when it is set, the output
    // type grows to hold sampleMax.
    if (auto* single = dynamic_cast<OG3SingleImageInfo*>(&description()))
        if (single->object() && (single->object()->flags() & kWidenedSamplesFlag))
            outputType = widenedType(outputType, r.sampleMax);
    levelDecoder_->configure(undoBlack_, blackFromMinimum_, r.sampleMin, r.sampleMax, outputType, r.bandCount);
    levelDecoder_->setStripHeight(stripHeight_);
    int32_t status = levelDecoder_->prepareBuffers();
    if (status == 0)
        status = levelDecoder_->begin();
    // A failure in either step drops the decoder, so a later readStrip returns not-found.
    if (status) {
        dropLevelDecoder();
        return status;
    }
    // A clipped_ of {110,60,149,99} under a translated_ origin of (100,50) gives relative_
    // {10,10,49,49}.
    relative_ = moved(clipped_, -translated_.x0, -translated_.y0);
    strips_.start(relative_, stripHeight_);
    return 0;
}

int32_t OG3ImageStage::readStrip(RegionRect& rect, const uint8_t*& data, int64_t& byteCount)
{
    if (!levelDecoder_)
        return DB_STS_NOT_FOUND;
    const RegionRect next = strips_.next();
    RegionRect t{};
    if (next.y0 <= relative_.y1)
        t = intersectRects(next, relative_);
    if (isEmpty(t)) {
        rect = RegionRect{};
        data = nullptr;
        byteCount = 0;
        return 0;
    }
    // Back in stored coordinates and clipped again, so the decoder is asked only for rows inside
    // the window.
    const RegionRect v = intersectRects(moved(t, translated_.x0, translated_.y0), clipped_);
    currentStrip_ = v;
    rect = v;
    if (const int status = levelDecoder_->getStrip(v, currentData_)) {
        dropLevelDecoder();
        return status;
    }
    // Progress is the strip's last relative row over the request height, e.g. 15 of 64 gives about
    // 0.23; a non-zero status returns before advance.
    if (const int32_t status = hooks_.reportProgress(float(t.y1) / float(translated_.height())))
        return status;
    strips_.advance();
    data = currentData_;
    // E.g. 40x16 pixels with 2 bytes and 3 bands gives 3840 bytes.
    byteCount = rect.width() * rect.height() * int64_t(bytesPerSample()) * int64_t(bandCount());
    return 0;
}

int32_t OG3ImageStage::end()
{
    if (levelDecoder_) {
        // A failed release returns at once, keeping the decoder and skipping the final progress
        // report.
        if (const int status = levelDecoder_->release())
            return status;
        levelDecoder_.reset();
        currentData_ = nullptr;
    }
    return hooks_.reportProgress(1.0f);
}

int32_t OG3ImageStage::width() { return description().width(); }
int32_t OG3ImageStage::height() { return description().height(); }
uint8_t OG3ImageStage::levelCount() { return description().levelCount(); }
uint16_t OG3ImageStage::bandCount() { return description().bandCount(); }
uint8_t OG3ImageStage::bytesPerSample() { return description().bytesPerSample(); }
bool OG3ImageStage::hasGeoreference() { return description().hasGeoreference(); }
double OG3ImageStage::xResolution() { return description().xResolution(); }
double OG3ImageStage::yResolution() { return description().yResolution(); }
double OG3ImageStage::xOrigin() { return description().xOrigin(); }
double OG3ImageStage::yOrigin() { return description().yOrigin(); }
double OG3ImageStage::xEnd() { return description().xEnd(); }
double OG3ImageStage::yEnd() { return description().yEnd(); }
double OG3ImageStage::worldWidth() { return description().worldWidth(); }
double OG3ImageStage::worldHeight() { return description().worldHeight(); }
bool OG3ImageStage::hasTransparentValue() { return description().hasTransparentValue(); }
bool OG3ImageStage::hasNoDataValue() { return description().hasNoDataValue(); }

TypedValueArray OG3ImageStage::transparentValue()
{
    const TypedValueArray* value = description().transparentValue();
    // An absent value comes back as an empty array.
    return value ? *value : TypedValueArray();
}

TypedValueArray OG3ImageStage::noDataValue()
{
    const TypedValueArray* value = description().noDataValue();
    return value ? *value : TypedValueArray();
}

OG3FileImageStage::OG3FileImageStage(OG3FileDecoder* decoder, ProgressHook* progressHook,
                                     InterruptHook* interruptHook)
    : OG3ImageStage(decoder, progressHook, interruptHook), fileDecoder_(decoder)
{
}

int32_t OG3FileImageStage::initialize()
{
    // The base initialize builds the assembler over this source, so it must be set first.
    std::unique_ptr<BlockSource> source(fileDecoder_->makeBlockSource());
    if (!source)
        return DB_STS_POSITION;
    setBlockSource(std::move(source));
    return OG3ImageStage::initialize();
}

OG3FileImageStage::~OG3FileImageStage() = default;

int32_t OG3FileImageStage::begin()
{
    // A begin without an end before it still holds its use.
    if (!streamUse_) {
        auto use = std::make_unique<ContainerStreamUse>(fileDecoder_->container());
        if (const int status = use->status())
            return status;
        streamUse_ = std::move(use);
    }
    const int32_t status = OG3ImageStage::begin();
    if (status)
        streamUse_.reset();
    return status;
}

int32_t OG3FileImageStage::end()
{
    const int32_t status = OG3ImageStage::end();
    // The stream use is released even when the base end failed; the base status takes precedence
    // over the closing one.
    const int32_t closing = streamUse_ ? streamUse_->release() : 0;
    streamUse_.reset();
    return status ? status : closing;
}

} // namespace Quorvel
