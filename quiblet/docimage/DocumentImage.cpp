/*
 * Presents a mosaic of tiles as one image. images_ holds, at each tile's index, either a
 * DocumentImageItem for OG3 tiles or a RequestTileStage made by a tile factory, with the stage it
 * reads from. partOf maps a document region into one tile's own rectangle and level, and
 * forEachImagePart visits each tile whose part is not empty. Requests for all tiles go into one
 * chunk document under a shared byte budget, and answers are routed by the tile index in each
 * request chunk. Saving, merging and settings reach items only; getters read master().
 */
#include "quiblet/docimage/DocumentImage.h"

#include "format/container/ContainerStatus.h"
#include "format/container/OndrilDB.h"
#include "format/og3/OG3CompositeImageInfo.h"
#include "format/og3/OG3TileImageStage.h"
#include "quiblet/docimage/DocumentImageItem.h"
#include "quiblet/docimage/RequestTileStage.h"
#include "quiblet/document/ChunkStream.h"
#include "quiblet/document/DocumentChunks.h"
#include "quiblet/document/DocumentReader.h"
#include "quiblet/document/RunList.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace Quorvel {

namespace {

bool isEmpty(const RegionRect& r)
{
    return r.width() <= 0 || r.height() <= 0;
}

// What the budget leaves an image once `spent` bytes of the request are taken. Taken unsigned,
// as the run lists take it; a budget used up leaves no room for runs rather than wrapping round
// to no limit at all.
int32_t remainingBudget(int32_t budget, uint64_t spent)
{
    // A negative budget such as -1 becomes 4294967295 here, so it reads as no limit.
    const uint64_t whole = uint32_t(budget);
    const uint32_t left = whole > spent ? uint32_t(whole - spent) : 0;
    // Example: a budget of 1000 with 300 spent leaves 700; with 1200 spent it leaves 0, raised to
    // kRequestOverhead.
    return int32_t(std::max(left, kRequestOverhead));
}

// An image's share of the target: the fraction of it, truncated. A target near the top of the
// range (no limit at all) can give a share beyond every 64-bit value; it stays the largest.
uint64_t targetShare(double fraction, uint64_t target)
{
    // Example: a quarter of a 40000-byte target gives 10000; a zero or NaN fraction gives 0.
    const double share = fraction * double(target);
    if (!(share > 0.0))
        return 0;
    if (share >= 0x1p64)
        return std::numeric_limits<uint64_t>::max();
    return uint64_t(share);
}

} // namespace

DocumentImage::DocumentImage(DocumentCompositeDecoder* decoder, const TileStageFactoryList& factories,
                             ProgressHook* progressHook, InterruptHook* interruptHook)
    : OG3CompositeImageStage(decoder, factories, progressHook, interruptHook), documentDecoder_(decoder)
{
}

DocumentImage::~DocumentImage() = default;

int32_t DocumentImage::initialize()
{
    images_.clear();
    images_.resize(description()->tileCount());
    // images_ is sized to the tile count before the base initialization runs, so a slot exists for
    // each index createTile may fill.
    if (const int32_t status = OG3CompositeImageStage::initialize())
        return status;
    masterIndex_ = 0;
    // The master is the first tile in index order that is of OG3 type; with none, masterIndex_
    // stays 0.
    for (const Image& image : images_)
        if (image.entry.type == ImageListEntry::TYPE_OG3) {
            masterIndex_ = image.entry.index;
            break;
        }
    return 0;
}

ImageStage* DocumentImage::makeTileSource(int32_t imageIndex)
{
    DocumentDecoder* decoder = documentDecoder_->documentTileDecoder(imageIndex);
    // Null when the decoder has no tile decoder for that index.
    return decoder ? new DocumentImageItem(decoder, nullptr, nullptr) : nullptr;
}

int32_t DocumentImage::createTile(const ImageListEntry& entry, std::unique_ptr<OG3CompositeTile>& tile)
{
    OG3TileRecord* record = description()->getTileRecord(entry.index);
    // The index is checked against images_ as well, as it is used to store the tile below.
    if (!record || entry.index < 0 || size_t(entry.index) >= images_.size())
        return DB_STS_NOT_FOUND;
    Image image;
    image.entry = entry;
    std::unique_ptr<ImageStage> stage;
    if (entry.type == ImageListEntry::TYPE_OG3) {
        // The cast rests on makeTileSource returning only a DocumentImageItem or null.
        auto* item = static_cast<DocumentImageItem*>(makeTileSource(entry.index));
        stage.reset(item);
        image.item = item;
    } else {
        TileStageFactory* factory = findTileFactory(entry.type);
        if (!factory)
            return DB_STS_NO_TYPE;
        stage.reset(factory->create(description()->container(), entry.index));
        // image.stage stays null when the factory's stage is no RequestTileStage; such a tile is
        // read but never asked for.
        image.stage = dynamic_cast<RequestTileStage*>(stage.get());
    }
    // A factory returning null is reported like an unknown tile type.
    if (!stage)
        return DB_STS_NO_TYPE;
    image.source = stage.get();
    if (const int32_t status = stage->initialize())
        return status;
    // Tiles are pasted sample for sample into the mosaic's strips.
    if (stage->bandCount() != description()->bandCount() || stage->bytesPerSample() != description()->bytesPerSample())
        return DB_STS_NO_TYPE;
    tile = std::make_unique<OG3CompositeTile>(record, entry, std::move(stage));
    if (const int32_t status = tile->openStage())
        return status;
    // The slot is filled only once every check has passed. A tile that failed leaves its slot with
    // no source, which partOf reports as an empty part.
    images_[size_t(entry.index)] = image;
    return 0;
}

DocumentImageItem* DocumentImage::item(int32_t imageIndex) const
{
    if (imageIndex < 0 || size_t(imageIndex) >= images_.size())
        return nullptr;
    return images_[size_t(imageIndex)].item;
}

RequestTileStage* DocumentImage::requestStage(int32_t imageIndex) const
{
    if (imageIndex < 0 || size_t(imageIndex) >= images_.size())
        return nullptr;
    return images_[size_t(imageIndex)].stage;
}

int DocumentImage::partOf(const Image& image, const RegionRect& region, int8_t level, ImagePart& part)
{
    // part starts empty, so an early return of 0 means the tile adds nothing to the region.
    part = ImagePart{};
    ImageStage* source = image.source;
    if (!source)
        return 0;
    RegionRect mapped;
    int8_t mappedLevel = 0;
    if (const int status = description()->mapRegionToTile(image.entry.index, region, level, mapped, mappedLevel))
        return status;
    if (isEmpty(mapped))
        return 0;
    // A georeference may place more pixels than the image holds: only its own are asked for.
    const int32_t width = source->width(), height = source->height();
    LevelSize size;
    levelSize(LevelSize{width, height}, mappedLevel, size);
    const RegionRect own = intersectRects(mapped, RegionRect{0, 0, size.width - 1, size.height - 1});
    if (isEmpty(own))
        return 0;
    part.rect = own;
    part.level = mappedLevel;
    // The area is computed in doubles: a part of 50000 by 50000 has 2.5e9 pixels, beyond int32.
    part.area = double(own.width()) * double(own.height());
    // Beyond its coarsest level an image is read at that level and reduced; magnified images
    // need what full resolution needs.
    const int levels = source->levelCount();
    if (mappedLevel > levels) {
        part.level = int8_t(levels);
        // part.level is clamped to the coarsest level, and regionAtCoarsestLevel recomputes
        // part.rect for it.
        return regionAtCoarsestLevel(own, mappedLevel, levels, width, height, part.rect);
    }
    // Only request stages are mapped to level 0 for a negative level; items keep the negative
    // level.
    if (mappedLevel < 0 && image.stage) {
        part.level = 0;
        return mapRectBetweenLevels(own, -mappedLevel, LevelSize{width, height}, 0, part.rect);
    }
    return 0;
}

int DocumentImage::forEachImagePart(const RegionRect& region, int8_t level, const ImageStep& step)
{
    // An empty mosaic is an error, not an empty visit.
    if (images_.empty())
        return DB_STS_NOT_FOUND;
    for (Image& image : images_) {
        ImagePart part;
        // The first nonzero status from mapping or from step ends the visit; tiles before it were
        // already visited.
        if (const int status = partOf(image, region, level, part))
            return status;
        if (isEmpty(part.rect))
            continue;
        if (const int status = step(image, part))
            return status;
    }
    return 0;
}

int DocumentImage::pinRegion(const RegionRect& region, int8_t level)
{
    int first = 0;
    const int status = forEachImagePart(region, level, [&](Image& image, const ImagePart& part) {
        if (image.item) {
            const int pinned = image.item->pinRegion(part.rect, part.level);
            // Every item is pinned even after one fails; the first item failure is returned, and a
            // failure of the visit itself takes precedence.
            first = first ? first : pinned;
        }
        return 0;
    });
    return status ? status : first;
}

int DocumentImage::unpinRegion(const RegionRect& region, int8_t level)
{
    int first = 0;
    // Same rule as pinRegion: every item is tried and the first failure is kept.
    const int status = forEachImagePart(region, level, [&](Image& image, const ImagePart& part) {
        if (image.item) {
            const int unpinned = image.item->unpinRegion(part.rect, part.level);
            first = first ? first : unpinned;
        }
        return 0;
    });
    return status ? status : first;
}

int DocumentImage::measureRegion(const RegionRect& region, int8_t level, bool& complete, uint32_t& lengthCount,
                                 uint32_t& dataCount, uint32_t& lengthBytes, uint32_t& dataBytes)
{
    complete = true;
    lengthCount = dataCount = lengthBytes = dataBytes = 0;
    const int status = forEachImagePart(region, level, [&](Image& image, const ImagePart& part) {
        // A tile of another kind adds nothing to the counts, but the region waits for it.
        if (image.stage && !image.stage->isComplete(part.rect, part.level))
            complete = false;
        if (!image.item)
            return 0;
        bool itemComplete = false;
        uint32_t counts[4] = {};
        if (const int measured =
                image.item->measureRegion(part.rect, part.level, itemComplete, counts[0], counts[1], counts[2], counts[3]))
            return measured;
        complete = complete && itemComplete;
        lengthCount += counts[0];
        dataCount += counts[1];
        lengthBytes += counts[2];
        dataBytes += counts[3];
        return 0;
    });
    if (status)
        complete = false;
    return status;
}

int DocumentImage::writeRequest(const RegionRect& region, int8_t level, QVStream& stream, bool& requested, bool data)
{
    requested = false;
    ChunkWriter writer(&stream);
    if (const int status = writer.begin())
        return status;
    // Parts are collected first so they can be reordered before any chunk is written.
    std::vector<std::pair<Image*, ImagePart>> parts;
    if (const int status = forEachImagePart(region, level, [&parts](Image& image, const ImagePart& part) {
            parts.emplace_back(&image, part);
            return 0;
        }))
        return status;
    // A tile whose request waited last time comes first now: behind images that always fill
    // the budget it would wait for ever.
    std::stable_partition(parts.begin(), parts.end(),
                          [data](const std::pair<Image*, ImagePart>& p) { return p.first->waiting[data]; });
    // Only the chunks that ask for something take the budget: those of images asking nothing
    // are a few bytes each, but in a mosaic of many tiles they would leave nothing to the tiles
    // still incomplete behind them.
    uint64_t spent = 0;
    // At least 1, so an empty region cannot divide by zero.
    const double regionArea = std::max(double(region.width()) * double(region.height()), 1.0);
    for (const auto& [image, part] : parts) {
        const int64_t before = stream.tell();
        bool asked = false;
        if (image->item) {
            DocumentImageItem& item = *image->item;
            if (data && targetSizeSet_) {
                // A share that truncates to nothing would read as no limit at all.
                const uint64_t share = targetShare(part.area / regionArea, targetSize_);
                // A target of 0 stays 0 rather than being raised to 1.
                item.setTargetSize(targetSize_ == 0 ? 0 : std::max<uint64_t>(share, 1));
            }
            // Each item is told what earlier asking chunks left, so later tiles see smaller
            // budgets.
            item.setRequestBudget(remainingBudget(requestBudget_, spent));
            const int status = data ? item.writeDataRequestChunk(part.rect, part.level, writer, asked)
                                    : item.writeHeaderRequestChunk(part.rect, part.level, writer, asked);
            if (status)
                return status;
        } else if (image->stage) {
            // The stage writes into its own memory stream, so its size is known before it is let
            // into the document.
            QVDynamicMemStream own;
            if (own.initialize(4096) != 0 || own.open() != 0)
                return int(DB_STS_NO_MEMORY);
            const int status = data ? image->stage->writeRegionRequest(part.rect, part.level, own, asked)
                                    : image->stage->writeLevelRequest(part.rect, part.level, own, asked);
            if (status)
                return status;
            // The tile's request is one whole that cannot be cut: one that would take the
            // document past its budget waits for a later request, unless nothing else is asked,
            // when it goes on its own.
            const bool fits = uint64_t(own.size()) + spent < uint64_t(uint32_t(requestBudget_));
            // Example: with a budget of 1000, 800 bytes spent and a 300-byte request, 1100 does
            // not fit; if an earlier tile asked, this one waits and comes first next time,
            // otherwise it goes alone.
            image->waiting[data] = asked && !fits && requested;
            asked = asked && !image->waiting[data];
            if (asked) {
                // The stage left its stream at the end; it is rewound so the chunk is written from
                // its start.
                if (own.seek(0, QV_SEEK_BEG) != 0)
                    return int(DB_STS_POSITION);
                ImageRequestChunk chunk(uint32_t(image->entry.index), &own);
                if (const int wrote = writer.writeChunk(chunk))
                    return wrote;
            }
        }
        requested = requested || asked;
        if (asked)
            spent += uint64_t(std::max<int64_t>(stream.tell() - before, 0));
    }
    return writer.finish();
}

int DocumentImage::writeHeaderRequest(const RegionRect& region, int8_t level, QVStream& stream, bool& requested)
{
    return writeRequest(region, level, stream, requested, false);
}

int DocumentImage::writeDataRequest(const RegionRect& region, int8_t level, QVStream& stream, bool& requested)
{
    return writeRequest(region, level, stream, requested, true);
}

int DocumentImage::importImageAnswer(ChunkReader& request, ChunkReader& answer)
{
    // The request chunk's id is the tile index it was written with; being unsigned, it cannot be
    // negative.
    const uint32_t index = request.id();
    if (index >= images_.size())
        return DB_STS_NOT_FOUND;
    Image& image = images_[index];
    // Items read their own chunk types; stages accept only image request chunks.
    if (image.item)
        return image.item->importAnswerChunk(request.type(), request, answer);
    if (!image.stage || request.type() != CHUNK_IMAGE_REQUEST)
        return DB_STS_NO_TYPE;
    ImageRequestChunk asked;
    ImageAnswerChunk given;
    if (const int status = request.readContent(asked))
        return status;
    if (const int status = answer.readContent(given))
        return status;
    if (!asked.data() || !given.data())
        return DB_STS_READ;
    // Both payloads are rewound so the stage reads each from its start.
    if (asked.data()->seek(0, QV_SEEK_BEG) != 0 || given.data()->seek(0, QV_SEEK_BEG) != 0)
        return DB_STS_POSITION;
    return image.stage->applyResponse(*asked.data(), *given.data());
}

int DocumentImage::importAnswer(QVStream& requestStream, QVStream& answerStream)
{
    // serverStatus_ goes to the document import, and each image chunk pair comes back through
    // importImageAnswer.
    return importAnswerDocument(requestStream, answerStream, serverStatus_,
                                [this](ChunkReader& request, ChunkReader& answer) {
                                    return importImageAnswer(request, answer);
                                });
}

int DocumentImage::saveAsContainer(QVStream& stream)
{
    int status = 0;
    {
        // Every item's export set outlives the database that refers to it.
        OndrilDB db;
        status = beginSavedDatabase(db);
        // Each item prepares its export and adds its info object before the shared data objects
        // are copied, and block data objects follow; any failure skips every later step.
        for (const Image& image : images_)
            if (status == 0 && image.item) {
                status = image.item->prepareExport(stream);
                if (status == 0)
                    status = image.item->addImageInfoObject(db);
            }
        if (status == 0)
            status = copyDataObjects(description()->container(), db);
        for (const Image& image : images_)
            if (status == 0 && image.item)
                status = image.item->addBlockDataObject(db);
        if (status == 0)
            status = db.write(&stream);
    }
    // releaseExport runs for every item, whether or not saving failed, once the database is gone.
    for (const Image& image : images_)
        if (image.item)
            image.item->releaseExport();
    return status;
}

int DocumentImage::mergeFromContainer(QVStream& stream)
{
    StreamImageContainer container(&stream, true);
    if (const int status = container.open())
        return status;
    // Only items merge; the first failure stops the walk, leaving earlier items merged.
    for (const Image& image : images_)
        if (image.item)
            if (const int status = image.item->mergeFromImage(container, image.entry.index))
                return status;
    return 0;
}

bool DocumentImage::setOnItems(const std::function<bool(DocumentImageItem&)>& set)
{
    // Stage tiles are skipped, so a mosaic of only such tiles reports true; an item refusing stops
    // the walk with earlier items already changed.
    if (images_.empty())
        return false;
    for (const Image& image : images_)
        if (image.item && !set(*image.item))
            return false;
    return true;
}

bool DocumentImage::setComponent0Weight(float value)
{
    return setOnItems([value](DocumentImageItem& item) { return item.setComponent0Weight(value); });
}

bool DocumentImage::setComponent3Weight(float value)
{
    return setOnItems([value](DocumentImageItem& item) { return item.setComponent3Weight(value); });
}

bool DocumentImage::setLevelDecay(float value)
{
    return setOnItems([value](DocumentImageItem& item) { return item.setLevelDecay(value); });
}

bool DocumentImage::setEnergyBlend(float value)
{
    return setOnItems([value](DocumentImageItem& item) { return item.setEnergyBlend(value); });
}

bool DocumentImage::setSlopeThreshold(float value)
{
    if (!setOnItems([value](DocumentImageItem& item) { return item.setSlopeThreshold(value); }))
        return false;
    // The mosaic keeps the value only when every item took it.
    slopeThreshold_ = value;
    return true;
}

// A mosaic without OG3 images answers what an item would before it is opened.
float DocumentImage::component0Weight() const
{
    return master() ? master()->component0Weight() : DocumentImageItem::kDefaultComponent0Weight;
}

float DocumentImage::defaultComponent0Weight() const
{
    return master() ? master()->defaultComponent0Weight() : DocumentImageItem::kDefaultComponent0Weight;
}

float DocumentImage::component3Weight() const
{
    return master() ? master()->component3Weight() : DocumentImageItem::kDefaultComponent3Weight;
}

float DocumentImage::defaultComponent3Weight() const
{
    return master() ? master()->defaultComponent3Weight() : DocumentImageItem::kDefaultComponent3Weight;
}

float DocumentImage::levelDecay() const
{
    return master() ? master()->levelDecay() : DocumentImageItem::kDefaultLevelDecay;
}

float DocumentImage::defaultLevelDecay() const
{
    return master() ? master()->defaultLevelDecay() : DocumentImageItem::kDefaultLevelDecay;
}

float DocumentImage::energyBlend() const
{
    return master() ? master()->energyBlend() : DocumentImageItem::kDefaultEnergyBlend;
}

float DocumentImage::defaultEnergyBlend() const
{
    return master() ? master()->defaultEnergyBlend() : DocumentImageItem::kDefaultEnergyBlend;
}

bool DocumentImage::setTargetSize(uint64_t value)
{
    targetSize_ = value;
    // Until this is called once, writeRequest leaves the items' target sizes alone; a value of 0
    // is passed on as 0.
    targetSizeSet_ = true;
    return true;
}

bool DocumentImage::setRequestBudget(int32_t value)
{
    // Takes effect at the next request written, when each item gets what the earlier chunks left
    // of it.
    requestBudget_ = value;
    return true;
}

} // namespace Quorvel
