/*
 * Reads a mosaic as one image stage in horizontal strips. initialize makes one OG3CompositeTile
 * per image of the container and picks the fill pixel. begin maps the request into each tile and
 * sizes the strip buffer. readStrip fills each strip with the fill pixel, starts a tile when the
 * strips first reach its rows, pastes the tile's rows over the strip except pixels equal to that
 * tile's skip pixel, and ends the tile once the strips pass its last row. Each tile buffers rows
 * from its own OG3TileImageStage in a StripRowBuffer, because the tile's strips need not line up
 * with the mosaic's. In the file form a tile's source and decoder are attached when the tile
 * starts, and after it ends they wait in a short idle queue before they are closed.
 */
#include "format/og3/OG3CompositeImageStage.h"

#include "format/container/ContainerStatus.h"
#include "format/og3/OG3CompositeDecoder.h"
#include "format/og3/OG3CompositeImageInfo.h"
#include "format/og3/OG3FileDecoder.h"
#include "format/og3/OG3ImageStage.h"

#include <algorithm>
#include <cstring>

namespace Quorvel {

namespace {

// Rows per strip handed to the base stage.
constexpr int32_t kStripHeight = 16;

// Shifts in 64 bits and clamps each bound into int32, so a far origin cannot wrap a coordinate.
RegionRect moved(const RegionRect& r, int64_t dx, int64_t dy)
{
    auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return RegionRect{clamp(r.x0 + dx), clamp(r.y0 + dy), clamp(r.x1 + dx), clamp(r.y1 + dy)};
}

bool isEmpty(const RegionRect& r)
{
    return r.width() <= 0 || r.height() <= 0;
}

// The first `size` bytes of a value's data as it is held in memory (bytes, or 16-bit values in
// the machine's order); false when it holds fewer.
bool pixelOfValue(const TypedValueArray& value, size_t size, std::vector<uint8_t>& pixel)
{
    // Byte values hold one byte per entry and 16-bit values two. A zero size or a value with too
    // few bytes fails, so the caller falls back to another pixel.
    size_t held = 0;
    if (value.type() == TYPED_VALUE_BYTES)
        held = value.count();
    else if (value.type() == TYPED_VALUE_UINT16)
        held = size_t(value.count()) * 2;
    if (!value.hasData() || held < size || size == 0)
        return false;
    pixel.resize(size);
    if (value.type() == TYPED_VALUE_BYTES) {
        for (size_t i = 0; i < size; ++i)
            pixel[i] = value.byteAt(uint16_t(i));
    } else {
        // Each 16-bit entry is copied in the machine's order; an odd size takes only the first
        // byte in memory of the last entry. For size 3, entry 0 is copied whole and one byte of
        // entry 1.
        for (size_t i = 0; i < size; i += 2) {
            const uint16_t v = value.uint16At(uint16_t(i / 2));
            std::memcpy(pixel.data() + i, &v, std::min<size_t>(2, size - i));
        }
    }
    return true;
}

// Copies every pixel of the packed rows that differs from the skip pixel.
template <size_t P>
void pasteRowsOf(uint8_t* to, int64_t toPitch, const uint8_t* from, int64_t width, int64_t rows, const uint8_t* skip)
{
    // The destination moves on by its pitch and the source by one packed row of width pixels.
    for (int64_t y = 0; y < rows; ++y, to += toPitch, from += width * int64_t(P))
        for (int64_t x = 0; x < width; ++x)
            if (std::memcmp(from + x * int64_t(P), skip, P) != 0)
                std::memcpy(to + x * int64_t(P), from + x * int64_t(P), P);
}

void pasteRows(uint8_t* to, int64_t toPitch, const uint8_t* from, int64_t width, int64_t rows, const uint8_t* skip,
               size_t pixelBytes)
{
    // Common pixel sizes get a fixed-size instantiation; any other size takes the general loop
    // below, which gives the same result.
    switch (pixelBytes) {
    case 1: pasteRowsOf<1>(to, toPitch, from, width, rows, skip); return;
    case 2: pasteRowsOf<2>(to, toPitch, from, width, rows, skip); return;
    case 3: pasteRowsOf<3>(to, toPitch, from, width, rows, skip); return;
    case 4: pasteRowsOf<4>(to, toPitch, from, width, rows, skip); return;
    case 6: pasteRowsOf<6>(to, toPitch, from, width, rows, skip); return;
    case 8: pasteRowsOf<8>(to, toPitch, from, width, rows, skip); return;
    default: break;
    }
    for (int64_t y = 0; y < rows; ++y, to += toPitch, from += width * int64_t(pixelBytes))
        for (int64_t x = 0; x < width; ++x)
            if (std::memcmp(from + x * int64_t(pixelBytes), skip, pixelBytes) != 0)
                std::memcpy(to + x * int64_t(pixelBytes), from + x * int64_t(pixelBytes), pixelBytes);
}

} // namespace

OG3CompositeTile::OG3CompositeTile(OG3TileRecord* record, const ImageListEntry& entry,
                                   std::unique_ptr<ImageStage> source)
    : index_(entry.index), source_(std::move(source)), record_(record), entry_(entry)
{
}

OG3CompositeTile::~OG3CompositeTile()
{
    // The tile image stage reads through the source.
    rows_.reset();
    stage_.reset();
    source_.reset();
}

void OG3CompositeTile::attachSource(std::unique_ptr<ImageStage> source)
{
    // The old stage is dropped first because it reads through the previous source; openStage must
    // be called to make a new one.
    stage_.reset();
    source_ = std::move(source);
}

void OG3CompositeTile::detachSource()
{
    rows_.reset();
    stage_.reset();
    source_.reset();
    // Clearing started_ makes the next request start the tile again.
    started_ = false;
}

int32_t OG3CompositeTile::openStage()
{
    if (!source_)
        return DB_STS_NO_TYPE;
    stage_ = std::make_unique<OG3TileImageStage>(source_.get(), source_->levelCount());
    const size_t pixelBytes = size_t(source_->bandCount()) * source_->bytesPerSample();
    // The skip pixel is the source's transparent value when it yields a whole pixel, else its
    // no-data value, else all zeros. Pixels equal to it are not pasted, so earlier tiles or the
    // fill show through them.
    if (!(source_->hasTransparentValue() && pixelOfValue(source_->transparentValue(), pixelBytes, skip_)) &&
        !(source_->hasNoDataValue() && pixelOfValue(source_->noDataValue(), pixelBytes, skip_)))
        skip_.assign(pixelBytes, 0);
    return stage_->initialize();
}

int32_t OG3CompositeTile::setRequest(const RegionRect& tileRegion, int8_t level, int32_t stripHeight,
                                     const LevelSize& origin)
{
    // Anything buffered for an earlier request is dropped; the tile's stage is not touched until
    // start.
    origin_ = origin;
    rows_.reset();
    started_ = false;
    state_ = IDLE;
    // An empty region marks the tile as having nothing for this request, so hasMoreStrips and
    // readStrip pass over it.
    if (isEmpty(tileRegion)) {
        state_ = NO_PIXELS;
        return 0;
    }
    state_ = ACTIVE;
    region_ = tileRegion;
    level_ = level;
    stripHeight_ = stripHeight;
    return 0;
}

int32_t OG3CompositeTile::start()
{
    // Tiles that are not active or are already started return 0 and stay unchanged, so calling
    // start again is harmless.
    if (state_ != ACTIVE || started_)
        return 0;
    if (!stage_)
        return DB_STS_NO_TYPE;
    // A georeference may place more pixels than the tile holds: only its own are asked for.
    LevelSize size;
    // Example: a tile that is 300 x 200 pixels at the level and is asked for rows 150..260 keeps
    // rows 150..199.
    levelSize(LevelSize{source_->width(), source_->height()}, level_, size);
    region_ = intersectRects(region_, RegionRect{0, 0, size.width - 1, size.height - 1});
    if (isEmpty(region_)) {
        state_ = NO_PIXELS;
        return 0;
    }
    if (stripHeight_ <= 0 || !stage_->setSourceStripHeight(stripHeight_))
        return DB_STS_NO_TYPE;
    const int64_t rowBytes = region_.width() * source_->bandCount() * source_->bytesPerSample();
    // Room for two tile strips, the rows left over from one strip plus the next. The first
    // buffered row is the region's top row.
    rows_ = std::make_unique<StripRowBuffer>(2 * stripHeight_, rowBytes, region_.y0);
    // Set before the stage's request, so that end still ends the stage when setRequest or begin
    // fails.
    started_ = true;
    if (const int32_t status = stage_->setRequest(region_, level_))
        return status;
    return stage_->begin();
}

bool OG3CompositeTile::hasMoreStrips()
{
    if (state_ != ACTIVE)
        return false;
    // Before start the tile still counts as having strips. Once its stage has run out, only rows
    // still buffered and not yet taken keep it going.
    if (!started_ || stage_->hasMoreStrips())
        return true;
    rows_->discardTaken();
    return rows_->hasRows();
}

int32_t OG3CompositeTile::readStrip(const RegionRect& q, RegionRect& rect, const uint8_t*& data)
{
    rect = RegionRect{};
    data = nullptr;
    if (state_ != ACTIVE || !started_)
        return 0;
    // The strip lies wholly above the tile's rows, so it gives nothing yet.
    if (q.y1 < region_.y0)
        return 0;
    // The strip lies below the tile's rows: rows taken earlier are discarded and nothing more is
    // given.
    if (q.y0 > region_.y1) {
        rows_->discardTaken();
        return 0;
    }
    const RegionRect out = intersectRects(region_, q);
    // Rows taken by the previous call are discarded before more are appended.
    rows_->discardTaken();
    if (isEmpty(out))
        return 0;
    // At most one tile strip is read per call, and only while the buffer holds fewer rows than
    // this strip needs. With the tile 8 rows lower than the strip grid, the first call reads tile
    // rows 0..15 and takes 0..7. The next reads 16..31 and takes 8..23 from the 24 rows then held.
    if (rows_->available() < out.height() && stage_->hasMoreStrips()) {
        RegionRect piece;
        const uint8_t* rows = nullptr;
        int64_t size = 0;
        if (const int32_t status = stage_->readStrip(piece, rows, size))
            return status;
        // A piece must span the region's full width and bring enough bytes for its rows. A piece
        // that does not, or a buffer that refuses it, fails with DB_STS_NOT_FOUND.
        if (!isEmpty(piece) && (piece.width() != region_.width() || rows == nullptr ||
                                size < piece.height() * rows_->rowBytes() ||
                                !rows_->append(int32_t(piece.height()), rows)))
            return DB_STS_NOT_FOUND;
    }
    // The buffered rows must start at the strip's first needed row and cover all of them;
    // otherwise the tile's strips and the mosaic's are out of step.
    if (rows_->firstRow() != out.y0 || rows_->available() < out.height())
        return DB_STS_NOT_FOUND;
    data = rows_->take(int32_t(out.height()));
    rect = out;
    return 0;
}

int32_t OG3CompositeTile::end()
{
    // The stage is ended only when the tile was started; the state returns to IDLE either way, so
    // a new request can be set.
    const bool wasStarted = started_;
    started_ = false;
    rows_.reset();
    state_ = IDLE;
    return wasStarted && stage_ ? stage_->end() : 0;
}

OG3CompositeImageStage::OG3CompositeImageStage(OG3CompositeDecoder* decoder, const TileStageFactoryList& factories,
                                               ProgressHook* progressHook, InterruptHook* interruptHook)
    : ImageStage(kStripHeight, progressHook, interruptHook), decoder_(decoder),
      description_(decoder->compositeInfo()), factories_(factories)
{
}

OG3CompositeImageStage::~OG3CompositeImageStage() = default;

int32_t OG3CompositeImageStage::initialize()
{
    // Tiles are made from a snapshot of the container's image list, in its order. That is also the
    // order of pasting, with later tiles drawn over earlier ones.
    ImageListSnapshot snapshot(description_->container());
    if (const int status = snapshot.take())
        return status;
    tiles_.clear();
    tiles_.reserve(snapshot.imageList().size());
    for (const ImageListEntry& entry : snapshot.imageList()) {
        std::unique_ptr<OG3CompositeTile> tile;
        if (const int32_t status = createTile(entry, tile))
            return status;
        tiles_.push_back(std::move(tile));
    }
    bands_ = description_->bandCount();
    bytesPerSample_ = description_->bytesPerSample();
    const size_t pixelBytes = size_t(bands_) * bytesPerSample_;
    zeroPixel_.assign(pixelBytes, 0);
    // The fill pixel is the mosaic's no-data value when it yields a whole pixel, else zeros; it
    // fills the parts of a strip that no tile covers.
    const TypedValueArray* noData = description_->hasNoDataValue() ? description_->noDataValue() : nullptr;
    if (!noData || !pixelOfValue(*noData, pixelBytes, fillPixel_))
        fillPixel_ = zeroPixel_;
    return 0;
}

int32_t OG3CompositeImageStage::mapRegionToLevel(const RegionRect& region, int8_t level, RegionRect& out)
{
    return scaleRectToLevel(region, level, RegionRect{0, 0, description_->width() - 1, description_->height() - 1},
                            out);
}

int32_t OG3CompositeImageStage::setRequest(const RegionRect& region, int8_t level)
{
    request_ = region;
    level_ = level;
    return 0;
}

void OG3CompositeImageStage::getRequest(RegionRect& region, int8_t& level)
{
    region = request_;
    level = level_;
}

int32_t OG3CompositeImageStage::begin()
{
    if (const int32_t status = hooks_.reportProgress(0.0f))
        return status;
    // A request that failed half-way left its tiles started.
    for (auto& tile : tiles_)
        if (tile->started())
            endTile(*tile);
    const int32_t h = stripHeight_;
    strips_.start(request_, h);
    // Each tile's part of the request and its origin at the level come from its tile record; a
    // tile without a record fails the whole request.
    for (auto& tile : tiles_) {
        RegionRect region;
        int8_t level = 0;
        LevelSize origin;
        const OG3TileRecord* record = tile->record();
        if (!record)
            return DB_STS_NOT_FOUND;
        if (const int status = record->mapRegionToTile(request_, level_, region, level, origin))
            return status;
        if (const int32_t status = tile->setRequest(region, level, h, origin))
            return status;
    }
    // The buffer only grows, sized for h rows of the request's width: 1000 pixels wide with 3
    // one-byte bands at h = 16 need 48,000 bytes.
    const int64_t needed = std::max<int64_t>(request_.width(), 0) * bands_ * bytesPerSample_ * h;
    if (needed > stripCapacity_) {
        strip_.reset(new uint8_t[size_t(needed)]);
        stripCapacity_ = needed;
    }
    return 0;
}

bool OG3CompositeImageStage::hasMoreStrips()
{
    // True while any tile still has strips or buffered rows. Tiles the request misses are never
    // active and do not count.
    for (auto& tile : tiles_)
        if (tile->hasMoreStrips())
            return true;
    return false;
}

int32_t OG3CompositeImageStage::startTile(OG3CompositeTile& tile)
{
    if (const int32_t status = attachTileSource(tile))
        return status;
    return tile.start();
}

int32_t OG3CompositeImageStage::endTile(OG3CompositeTile& tile)
{
    const int32_t status = tile.end();
    retireTile(tile);
    return status;
}

// The base form makes no sources, so a tile must already hold one and its stage.
int32_t OG3CompositeImageStage::attachTileSource(OG3CompositeTile& tile)
{
    return tile.hasSource() && tile.stage() ? 0 : DB_STS_NO_TYPE;
}

int32_t OG3CompositeImageStage::readStrip(RegionRect& rect, const uint8_t*& data, int64_t& byteCount)
{
    // The strip to fill. The strip position moves on, at the end, only when the whole strip
    // succeeds.
    const RegionRect s = strips_.next();
    const size_t pixelBytes = size_t(bands_) * bytesPerSample_;
    const int64_t stripWidth = std::max<int64_t>(s.width(), 0);
    const int64_t rows = std::max<int64_t>(s.height(), 0);
    const int64_t bytes = stripWidth * rows * int64_t(pixelBytes);
    // A strip larger than the buffer sized in begin cannot be filled.
    if (bytes > stripCapacity_)
        return DB_STS_NOT_FOUND;
    uint8_t* strip = strip_.get();
    if (bytes > 0) {
        // An all-zero fill is written with one memset; any other fill pixel is copied one pixel at
        // a time.
        if (std::all_of(fillPixel_.begin(), fillPixel_.end(), [](uint8_t b) { return b == 0; })) {
            std::memset(strip, 0, size_t(bytes));
        } else {
            for (int64_t i = 0; i < stripWidth * rows; ++i)
                std::memcpy(strip + i * int64_t(pixelBytes), fillPixel_.data(), pixelBytes);
        }
    }

    bool contributed = false;
    for (auto& tilePtr : tiles_) {
        OG3CompositeTile& tile = *tilePtr;
        if (tile.state() != OG3CompositeTile::ACTIVE || rows == 0)
            continue;
        // q is the strip in the tile's own pixels, the strip moved back by the tile's origin at
        // the level.
        const RegionRect q = moved(s, -int64_t(tile.origin().width), -int64_t(tile.origin().height));
        // A tile starts only when a strip first overlaps its requested rows, so tiles below the
        // current strip hold no source yet.
        if (!tile.started()) {
            if (q.y1 < tile.request().y0 || q.y0 > tile.request().y1)
                continue;
            if (const int32_t status = startTile(tile))
                return status;
            // Its georeference covers the request, but none of its own pixels do.
            if (tile.state() != OG3CompositeTile::ACTIVE) {
                retireTile(tile);
                continue;
            }
        }
        RegionRect b;
        const uint8_t* d = nullptr;
        if (const int32_t status = tile.readStrip(q, b, d))
            return status;
        if (d != nullptr && !isEmpty(b)) {
            const RegionRect placed = moved(b, tile.origin().width, tile.origin().height);
            // Rows from a tile must fall inside the strip; otherwise the offsets disagree and the
            // read fails.
            if (placed.x0 < s.x0 || placed.y0 < s.y0 || placed.x1 > s.x1 || placed.y1 > s.y1)
                return DB_STS_NOT_FOUND;
            // Destination offset: for a strip starting at (0, 32), 500 wide with 3-byte pixels,
            // rows placed at (120, 40) begin at ((40 - 32) * 500 + 120) * 3 = 12,360 bytes in.
            uint8_t* to = strip + ((int64_t(placed.y0) - s.y0) * stripWidth + (int64_t(placed.x0) - s.x0)) *
                                      int64_t(pixelBytes);
            pasteRows(to, stripWidth * int64_t(pixelBytes), d, b.width(), b.height(), tile.skipPixel().data(),
                      pixelBytes);
            contributed = true;
        }
        // When the strip reaches the tile's last requested row, the tile is ended and retired
        // straight away, before the rest of the request is read.
        if (q.y1 >= tile.request().y1)
            if (const int32_t status = endTile(tile))
                return status;
    }

    rect = s;
    data = strip;
    byteCount = bytes;
    // Progress is reported only for strips that some tile filled, as the fraction of the request's
    // height from its top row to the strip's last row.
    if (contributed && hooks_.progress) {
        const float fraction = float(double(int64_t(s.y1) - request_.y0) / double(request_.height()));
        if (const int32_t status = hooks_.reportProgress(fraction))
            return status;
    }
    strips_.advance();
    return 0;
}

int32_t OG3CompositeImageStage::end()
{
    // Every started tile is ended even after a failure; the first failing status is returned, and
    // progress 1 is reported only when none failed.
    int32_t first = 0;
    for (auto& tile : tiles_) {
        if (!tile->started())
            continue;
        const int32_t status = endTile(*tile);
        if (first == 0)
            first = status;
    }
    if (first)
        return first;
    return hooks_.reportProgress(1.0f);
}

OG3CompositeTile* OG3CompositeImageStage::getTileStage(size_t k) const
{
    return k < tiles_.size() ? tiles_[k].get() : nullptr;
}

TileStageFactory* OG3CompositeImageStage::findTileFactory(int32_t kind) const
{
    // The first factory of the matching kind wins; null entries are skipped.
    for (TileStageFactory* factory : factories_)
        if (factory && factory->tileKind() == kind)
            return factory;
    return nullptr;
}

size_t OG3CompositeImageStage::openTileCount() const
{
    size_t open = 0;
    // Counts tiles that hold a source, including those waiting idle after they ended.
    for (const auto& tile : tiles_)
        open += tile->hasSource() ? 1 : 0;
    return open;
}

int32_t OG3CompositeImageStage::width() { return description_->width(); }
int32_t OG3CompositeImageStage::height() { return description_->height(); }
uint8_t OG3CompositeImageStage::levelCount() { return description_->levelCount(); }
uint16_t OG3CompositeImageStage::bandCount() { return description_->bandCount(); }
uint8_t OG3CompositeImageStage::bytesPerSample() { return description_->bytesPerSample(); }
bool OG3CompositeImageStage::hasGeoreference() { return description_->hasGeoreference(); }
double OG3CompositeImageStage::xResolution() { return description_->xResolution(); }
double OG3CompositeImageStage::yResolution() { return description_->yResolution(); }
double OG3CompositeImageStage::xOrigin() { return description_->xOrigin(); }
double OG3CompositeImageStage::yOrigin() { return description_->yOrigin(); }
double OG3CompositeImageStage::xEnd() { return description_->xEnd(); }
double OG3CompositeImageStage::yEnd() { return description_->yEnd(); }
double OG3CompositeImageStage::worldWidth() { return description_->worldWidth(); }
double OG3CompositeImageStage::worldHeight() { return description_->worldHeight(); }
bool OG3CompositeImageStage::hasTransparentValue() { return description_->hasTransparentValue(); }
bool OG3CompositeImageStage::hasNoDataValue() { return description_->hasNoDataValue(); }

TypedValueArray OG3CompositeImageStage::transparentValue()
{
    const TypedValueArray* value = description_->transparentValue();
    // Returned by value, or as an empty array when the description has none.
    return value ? *value : TypedValueArray();
}

TypedValueArray OG3CompositeImageStage::noDataValue()
{
    const TypedValueArray* value = description_->noDataValue();
    return value ? *value : TypedValueArray();
}

OG3FileCompositeImageStage::OG3FileCompositeImageStage(OG3FileCompositeDecoder* decoder,
                                                       const TileStageFactoryList& factories,
                                                       ProgressHook* progressHook, InterruptHook* interruptHook)
    : OG3CompositeImageStage(decoder, factories, progressHook, interruptHook), fileDecoder_(decoder)
{
}

OG3FileCompositeImageStage::~OG3FileCompositeImageStage() = default;

ImageStage* OG3FileCompositeImageStage::makeTileSource(int32_t imageIndex)
{
    // Null when the tile's decoder is not open or is not an OG3FileDecoder.
    auto* tileDecoder = dynamic_cast<OG3FileDecoder*>(fileDecoder_->tileDecoder(imageIndex));
    return tileDecoder ? new OG3FileImageStage(tileDecoder, nullptr, nullptr) : nullptr;
}

int32_t OG3FileCompositeImageStage::createTile(const ImageListEntry& entry, std::unique_ptr<OG3CompositeTile>& tile)
{
    OG3TileRecord* record = description()->getTileRecord(entry.index);
    if (!record)
        return DB_STS_NOT_FOUND;
    // Tiles start without a source; attachTileSource gives each one a source when a strip first
    // reaches it.
    tile = std::make_unique<OG3CompositeTile>(record, entry, nullptr);
    return 0;
}

int32_t OG3FileCompositeImageStage::attachTileSource(OG3CompositeTile& tile)
{
    // A tile that is taken again leaves the idle queue, so it cannot be closed while in use. If it
    // still holds its source and stage, they are reused as they are.
    const auto kept = std::find(idle_.begin(), idle_.end(), &tile);
    if (kept != idle_.end())
        idle_.erase(kept);
    if (tile.hasSource() && tile.stage())
        return 0;
    // Tile decoders and stages read through duplicates of the container's stream, made while
    // it is held open here.
    ContainerStreamUse use(description()->container());
    if (const int status = use.status())
        return status;
    const int32_t index = tile.imageIndex();
    std::unique_ptr<ImageStage> source;
    if (tile.entry().type == ImageListEntry::TYPE_OG3) {
        OG3Decoder* tileDecoder = nullptr;
        // The decoder is made and opened if needed; makeTileSource then finds it through
        // tileDecoder.
        if (const int status = fileDecoder_->acquireTileDecoder(index, tileDecoder))
            return status;
        source.reset(makeTileSource(index));
    } else {
        TileStageFactory* factory = findTileFactory(tile.entry().type);
        if (!factory)
            return DB_STS_NO_TYPE;
        source.reset(factory->create(description()->container(), index));
    }
    // A source that fails to initialize, or whose band count or sample size differs from the
    // mosaic's, is refused.
    int32_t status = source ? source->initialize() : DB_STS_NO_TYPE;
    if (status == 0 &&
        (source->bandCount() != description()->bandCount() || source->bytesPerSample() != description()->bytesPerSample()))
        status = DB_STS_NO_TYPE;
    if (status == 0) {
        tile.attachSource(std::move(source));
        status = tile.openStage();
    }
    // On any failure the source, the tile's stage and the decoder made on demand are all dropped,
    // so the next attempt starts over.
    if (status) {
        source.reset();
        tile.detachSource();
        fileDecoder_->releaseTileDecoder(index);
    }
    return status;
}

void OG3FileCompositeImageStage::retireTile(OG3CompositeTile& tile)
{
    // An ended tile keeps its source and joins the back of the idle queue. While more than
    // kIdleTilesKept tiles wait, the oldest are closed first.
    if (!tile.hasSource())
        return;
    if (std::find(idle_.begin(), idle_.end(), &tile) == idle_.end())
        idle_.push_back(&tile);
    while (idle_.size() > kIdleTilesKept) {
        closeTile(*idle_.front());
        idle_.pop_front();
    }
}

void OG3FileCompositeImageStage::closeTile(OG3CompositeTile& tile)
{
    tile.detachSource();
    // The decoder is released only after the tile's stage and source, which read through it, are
    // gone.
    fileDecoder_->releaseTileDecoder(tile.imageIndex());
}

} // namespace Quorvel
