/*
 * Turns a requested region at a resolution level into planar float strips for a SceneBuffer. The
 * constructor fixes the strip format and chooses between the reader's decoder and a clone of it.
 * begin opens access to that decoder, decodeRegion walks the buffer's strips, and end releases
 * everything. For each strip, decodeStrip builds or reuses a wavelet tree and decodes its leaves
 * through the chunk-state cache. It then keeps the rows shared with the next strip's tree as an
 * overlap tree, synthesises the tree and inserts the root planes. The trees, the cache and the
 * open access are per-request state, and releaseRequest drops all three.
 */
#include "format/og2/OG2RegionDecoder.h"

#include "format/og2/OG2Decoder.h"
#include "format/og2/OG2ImageReader.h"
#include "image/ImageStatus.h"
#include "image/LevelGeometry.h"
#include "image/PixelValue.h"
#include "image/SceneBuffer.h"
#include "support/MetadataDatabase.h"
#include "support/QVUtilException.h"

#include <algorithm>
#include <cfloat>
#include <climits>

namespace Quorvel {

namespace {

constexpr int32_t kDefaultBits = 8;

ImageRect moved(ImageRect rect, int32_t dx, int32_t dy)
{
    rect.x0 += dx;
    rect.x1 += dx;
    rect.y0 += dy;
    rect.y1 += dy;
    return rect;
}

} // namespace

OG2RegionDecoder::OG2RegionDecoder(OG2ImageReader& reader) : reader_(reader)
{
    setCapabilities(true, true, true);
    // decoder_ always points at the decoder in use; clone_ only owns it when a private copy was
    // needed.
    OG2Decoder* shared = reader.nativeDecoder();
    if (shared->isLockingEnabled()) {
        decoder_ = shared;
    } else {
        clone_ = shared->clone();
        decoder_ = clone_.get();
    }
    // Strips are labelled YIQ for an RGB file and YIQK for a CMYK one; any other space passes
    // through unchanged.
    int32_t space = reader.colorSpace();
    if (space == COLOR_SPACE_RGB)
        space = COLOR_SPACE_YIQ;
    else if (space == COLOR_SPACE_CMYK)
        space = COLOR_SPACE_YIQK;
    stripFormat_ = PixelProperties(INTERLEAVE_BAND, space, SAMPLE_TYPE_F32);
    stripFormat_.setSamplesPerPixel(samplesPerColorSpace(space));
    int32_t bits = kDefaultBits;
    const MetadataDatabase& metadata = reader.metadata();
    // The metadata value is kept only in 2..32; a value of 0, 1 or 40 leaves the default of 8.
    if (metadata.contains("IMAGE::BITS_PER_SAMPLE")) {
        const uint32_t value = metadata.get("IMAGE::BITS_PER_SAMPLE").firstValue().asUInt32();
        if (value > 1 && value <= 32)
            bits = int32_t(value);
    }
    stripFormat_.setBitsPerSample(bits);
    stripFormat_.setRowAlignment(1);
}

OG2RegionDecoder::~OG2RegionDecoder()
{
    // A shared decoder must not stay locked by a request nobody ended.
    try {
        releaseRequest();
    } catch (...) {
    }
}

ProgressMonitor* OG2RegionDecoder::monitor() const
{
    // The reader's monitor wins; monitor_ is used only when the reader has none.
    return reader_.progressMonitor() ? reader_.progressMonitor() : monitor_;
}

void OG2RegionDecoder::report(float fraction) const
{
    if (ProgressMonitor* m = monitor())
        m->reportProgress(fraction);
}

void OG2RegionDecoder::begin()
{
    // Chunk states left by a failed request stand past the rows this one may need.
    releaseRequest();
    // Because releaseRequest ran first, at most one access is ever open, and it is paired with the
    // endAccess in releaseRequest.
    decoder_->beginAccess();
    accessOpen_ = true;
}

void OG2RegionDecoder::releaseTrees()
{
    current_.reset();
    prepared_.reset();
    overlap_.reset();
}

void OG2RegionDecoder::releaseRequest()
{
    releaseTrees();
    cache_.clear();
    // The flag makes release idempotent, so end followed by the destructor calls endAccess once.
    if (accessOpen_) {
        accessOpen_ = false;
        decoder_->endAccess();
    }
}

void OG2RegionDecoder::end()
{
    releaseRequest();
    report(1.0f);
}

void OG2RegionDecoder::clipToLevel()
{
    // Read as a signed byte so that magnified (negative) levels survive the conversion.
    const int32_t level = static_cast<int8_t>(this->level());
    // The level size the message-list planner asks data for, so that a decode never reaches
    // past what was fetched; a magnified grid beyond 32-bit coordinates saturates.
    LevelSize size;
    levelSize(LevelSize{int32_t(decoder_->width()), int32_t(decoder_->height())}, level, size);
    // An inverted rectangle, or one spanning more than one depth plane, is rejected before
    // clipping.
    if (region_.width() < 0 || region_.height() < 0)
        throw QVUtilException(QV_STS_BAD_REGION);
    if (region_.z0 != region_.z1)
        throw QVUtilException(QV_STS_BAD_REGION_DEPTH);
    clipped_ = region_;
    // Keeps only the part on the level grid; with a level 100 wide, a region spanning x 90..120
    // clips to 90..99.
    clipped_.intersect(ImageRect(0, 0, region_.z0, size.width - 1, size.height - 1, region_.z1));
}

int32_t OG2RegionDecoder::decodeRegion(SceneBuffer& buffer)
{
    done_ = 0.0f;
    // A width of FLT_MAX or a centre of 0 counts as unset, and each unset value is taken from the
    // background pixel.
    if (buffer.sourceWindowWidth() == FLT_MAX || buffer.sourceWindowCenter() == 0.0f) {
        const PixelValue background = reader_.backgroundPixel();
        if (buffer.sourceWindowWidth() == FLT_MAX)
            buffer.setSourceWindowWidth(background.windowWidth());
        if (buffer.sourceWindowCenter() == 0.0f)
            buffer.setSourceWindowCenter(background.windowCenter());
    }
    clipToLevel();
    const int32_t dx = region_.x0, dy = region_.y0;
    // target is the clipped region in buffer coordinates, with the requested origin at (0, 0).
    ImageRect target = moved(clipped_, -dx, -dy);
    if (target.width() < 0 || target.height() < 0)
        throw QVUtilException(QV_STS_BAD_REGION);
    const int64_t bufferHeight = buffer.region().height();

    while (buffer.hasStrip()) {
        const ImageRect strip = buffer.currentStrip();
        ImageRect inside = strip;
        inside.intersect(target);
        // Each strip's share of progress is its fraction of the buffer height; a 64-row strip of
        // 256 rows gives 0.25.
        share_ = bufferHeight > 0 ? float(double(strip.height()) / double(bufferHeight)) : 0.0f;
        if (!inside.isEmpty()) {
            report(done_);
            // Strips go back to level coordinates. The next strip's rectangle lets decodeStrip
            // prepare that strip's tree and carry the shared rows.
            ImageRect stripAtLevel = moved(strip, dx, dy);
            stripAtLevel.intersect(clipped_);
            ImageRect next = buffer.nextStripRect();
            if (!next.isEmpty()) {
                next = moved(next, dx, dy);
                next.intersect(clipped_);
            }
            decodeStrip(stripAtLevel, next, buffer, ImagePoint(inside.x0 - strip.x0, inside.y0 - strip.y0, 0));
        }
        // Advanced even for strips outside the target, so progress still sums to the whole buffer.
        done_ += share_;
        buffer.finishStrip();
    }
    return 0;
}

void OG2RegionDecoder::decodeStrip(const ImageRect& strip, const ImageRect& next, SceneBuffer& buffer,
                                   const ImagePoint& offset)
{
    ProgressMonitor* progress = monitor();
    const int32_t level = static_cast<int8_t>(this->level());
    report(done_);
    current_.reset();
    // With no prepared tree (the first strip, or a strip with no successor), the whole tree is
    // decoded.
    if (!prepared_) {
        current_ = createOG2WaveletTree(*decoder_, strip, level);
        walkLeaves(*current_, *decoder_, level, cache_, progress);
    } else {
        // The prepared tree's top rows are already in overlap_, so only the remainder below them
        // is decoded, then merged in.
        current_ = std::move(prepared_);
        if (overlap_) {
            std::unique_ptr<OG2WaveletNode> remainder = OG2WaveletNode::remainderTree(current_.get(), overlap_.get(),
                                                                                     nullptr);
            if (remainder) {
                walkLeaves(*remainder, *decoder_, level, cache_, progress);
                current_->absorb(remainder.get());
            }
        } else {
            walkLeaves(*current_, *decoder_, level, cache_, progress);
        }
    }
    report(done_ + 0.4f * share_);
    // Copies the previous strip's carried samples into the current leaves; a null overlap is
    // ignored.
    current_->absorb(overlap_.get());
    overlap_.reset();

    // The next tree and the overlap must be built before synthesize, because synthesize frees the
    // leaves whose samples overlapTree copies.
    if (!next.isEmpty())
        prepared_ = createOG2WaveletTree(*decoder_, next, level);
    overlap_ = OG2WaveletNode::overlapTree(current_.get(), prepared_.get(), nullptr);

    current_->synthesize(progress);
    report(done_ + 0.7f * share_);

    const OG2WaveletNode& root = *current_;
    const int64_t planeSize = root.width() * root.height();
    const int32_t components = stripFormat_.componentCount();
    // The bands must cover every component, and both the last plane's offset and the byte stride
    // must fit in 32 bits.
    if (root.bandCount() < components || planeSize * (components - 1) > INT32_MAX ||
        root.width() * int64_t(sizeof(float)) > INT32_MAX)
        throw QVUtilException(QV_STS_NEGATIVE_SIZE);
    int32_t offsets[MAX_COLOR_COMPONENTS] = {};
    // Plane c starts c * width * height floats in; for a 100 x 64 strip, plane 1 starts at 6400.
    for (int32_t c = 0; c < components; ++c)
        offsets[c] = int32_t(planeSize * c);
    stripFormat_.setBandOffsets(offsets);
    // The row stride is passed in bytes: width times four.
    buffer.insertStrip(root.plane(0), ImageSize(int32_t(root.width()), int32_t(root.height())),
                       int32_t(root.width() * int64_t(sizeof(float))), stripFormat_, offset);
}

} // namespace Quorvel
