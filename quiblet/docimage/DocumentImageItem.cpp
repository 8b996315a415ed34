/*
 * Gives one OG3 image of a chunked document its document face, working through the block table
 * that initialize installs as the stage's block source. Regions are checked against the image's
 * window, then mapped onto the stored image's grid and level before they are pinned, measured or
 * turned into request runs. Header requests list the runs whose lengths are missing. Data requests
 * run the rate allocator in request mode over settings fixed to the mapped region, and answers are
 * walked chunk pair by chunk pair into the table. Saving builds an export set and a database
 * holding the image-info object, copied data objects and a block-data object, writes it and lets
 * the set go; merging opens a container and imports its blocks only when it describes the same
 * image.
 */
#include "quiblet/docimage/DocumentImageItem.h"

#include "format/container/ContainerStatus.h"
#include "format/container/ImageContainer.h"
#include "format/container/OG3BlockDataObject.h"
#include "format/container/OG3ImageInfoObject.h"
#include "format/container/ObjectTransaction.h"
#include "format/container/OndrilDB.h"
#include "format/og3/OG3BlockSource.h"
#include "format/og3/OG3FileDecoder.h"
#include "format/og3/OG3ImageInfo.h"
#include "quiblet/alloc/BlockMover.h"
#include "quiblet/alloc/EncodingSettings.h"
#include "quiblet/alloc/RateAllocator.h"
#include "quiblet/blocks/BlockDataSource.h"
#include "quiblet/blocks/BlockPacketWriter.h"
#include "quiblet/blocks/BlockTable.h"
#include "quiblet/blocks/RunRecorder.h"
#include "quiblet/document/ChunkStream.h"
#include "quiblet/document/DocumentChunks.h"
#include "quiblet/document/DocumentReader.h"
#include "quiblet/document/RunList.h"
#include "format/wavelet/BlockOrder.h"

#include <algorithm>
#include <functional>
#include <new>

namespace Quorvel {

namespace {

// Every field the image-info object stores, but the image index; the crop only when the first
// record is cropped.
bool describeSameImage(const OG3ImageInfoRecord& mine, const OG3ImageInfoRecord& other)
{
    // Every stored field is compared; any mismatch means the container holds another image, which
    // mergeFromImage reports as DOCUMENT_STS_DIFFERENT_IMAGE.
    const bool same = mine.levelCount == other.levelCount && mine.width == other.width &&
                      mine.height == other.height && mine.blockSize == other.blockSize &&
                      mine.bandCount == other.bandCount && mine.bitPlaneCount == other.bitPlaneCount &&
                      mine.dataType == other.dataType && mine.sampleMin == other.sampleMin &&
                      mine.sampleMax == other.sampleMax && mine.colourCode == other.colourCode &&
                      mine.parameterA == other.parameterA && mine.parameterB == other.parameterB &&
                      mine.parameterD == other.parameterD && mine.parameterE == other.parameterE &&
                      mine.parameterC == other.parameterC && mine.gridOffsetX == other.gridOffsetX &&
                      mine.gridOffsetY == other.gridOffsetY && mine.bit2Flag == other.bit2Flag &&
                      mine.auxFieldWidth == other.auxFieldWidth;
    if (!same)
        return false;
    // An uncropped record ignores the other's crop, so an uncropped image matches a cropped
    // container; a cropped record needs the same window corners and crop level.
    if (!mine.cropped)
        return true;
    return other.cropped && mine.cropX0 == other.cropX0 && mine.cropY0 == other.cropY0 &&
           mine.cropX1 == other.cropX1 && mine.cropY1 == other.cropY1 && mine.cropLevel == other.cropLevel;
}

// Settings exist only once a document is open; before that setters refuse and getters answer the defaults.
bool changeSetting(EncodingSettings* settings, void (EncodingSettings::*set)(float), float value)
{
    if (!settings)
        return false;
    (settings->*set)(value);
    return true;
}

float settingOr(const EncodingSettings* settings, float (EncodingSettings::*get)() const, float fallback)
{
    // The fallback is the literal each getter passes, answered until initialize creates the
    // settings.
    return settings ? (settings->*get)() : fallback;
}

} // namespace

// What saving needs while the database that refers to it is written: the record as saved, the
// settings and packet writer the allocator runs with.
struct DocumentImageItem::ExportSet {
    // The record is declared first, so settings and packets are built over this copy and not over
    // the stage's record; the packet writer runs in index mode straight onto the output stream.
    ExportSet(const OG3ImageInfoRecord& saved, QVStream& stream)
        : record(saved), settings(nullptr, nullptr, record),
          packets(&stream, BlockPacketWriter::kIndexMode, nullptr, record.bit2Flag, record.auxFieldWidth)
    {
    }
    OG3ImageInfoRecord record;
    EncodingSettings settings;
    BlockPacketWriter packets;
    // Made by prepareExport after the set exists, since it is built over the set's settings and
    // packets; it lives with the set so the block-data body can create movers from it when the
    // database is written.
    std::unique_ptr<RateAllocator> allocator;
};

DocumentImageItem::DocumentImageItem(DocumentDecoder* decoder, ProgressHook* progressHook,
                                     InterruptHook* interruptHook)
    : OG3ImageStage(decoder, progressHook, interruptHook), documentDecoder_(decoder)
{
}

DocumentImageItem::~DocumentImageItem() = default;

int32_t DocumentImageItem::initialize()
{
    // The decoder's block source is taken as a block table; a null result returns DB_STS_POSITION
    // before any settings or stage set-up exist.
    std::unique_ptr<BlockTable> table(documentDecoder_->makeBlockSource());
    if (!table)
        return DB_STS_POSITION;
    // The raw pointer is kept before ownership moves into the stage, so table_ stays valid as long
    // as the stage holds its block source.
    table_ = table.get();
    setBlockSource(std::move(table));
    // Settings are created only here, so until initialize has run every setter that needs them
    // refuses and every getter answers its fallback.
    settings_ = std::make_unique<EncodingSettings>(hooks().progress, hooks().interrupt, record());
    return OG3ImageStage::initialize();
}

int32_t DocumentImageItem::imageIndex() const
{
    return static_cast<int32_t>(record().imageIndex);
}

bool DocumentImageItem::insideImage(const RegionRect& region, int8_t level) const
{
    // The window at level 0 is the image's full-resolution window; the region's fit at its own
    // level is judged against that size, and a failing window call counts as outside.
    RegionRect window;
    int storedLevel = 0;
    return windowAtLevel(0, window, storedLevel) == 0 &&
           isRectInsideLevel(int32_t(window.width()), int32_t(window.height()), region, level);
}

int DocumentImageItem::mapRegion(const RegionRect& region, int8_t level, RegionRect& mapped, int& mappedLevel) const
{
    if (!insideImage(region, level))
        return DB_STS_NOT_FOUND;
    // The blocks asked for, counted and pinned are those the decode reads: the stage's own
    // stored rectangle and level. Past the stored image's full resolution the decode
    // magnifies its level 0, so the rectangle is taken there.
    if (const int status = storedRegion(region, level, mapped, mappedLevel))
        return status;
    if (mappedLevel >= 0)
        return 0;
    // Width and height are clamped to INT32_MAX to fit LevelSize; for a region at level -2 the
    // shift is 2, and the rectangle is mapped from that level onto level 0.
    const LevelSize full{int32_t(std::min<uint32_t>(record().width, INT32_MAX)),
                         int32_t(std::min<uint32_t>(record().height, INT32_MAX))};
    const int shift = -mappedLevel;
    mappedLevel = 0;
    return mapRectBetweenLevels(RegionRect(mapped), shift, full, 0, mapped);
}

int DocumentImageItem::pinRegion(const RegionRect& region, int8_t level)
{
    RegionRect mapped;
    int mappedLevel = 0;
    // Without a table, when initialize has not run or failed, pinning, unpinning and measuring
    // report DB_STS_NOT_FOUND.
    if (!table_)
        return DB_STS_NOT_FOUND;
    if (const int status = mapRegion(region, level, mapped, mappedLevel))
        return status;
    return table_->pinRegion(mapped, mappedLevel);
}

int DocumentImageItem::unpinRegion(const RegionRect& region, int8_t level)
{
    RegionRect mapped;
    int mappedLevel = 0;
    if (!table_)
        return DB_STS_NOT_FOUND;
    if (const int status = mapRegion(region, level, mapped, mappedLevel))
        return status;
    return table_->unpinRegion(mapped, mappedLevel);
}

int DocumentImageItem::measureRegion(const RegionRect& region, int8_t level, bool& complete, uint32_t& lengthCount,
                                     uint32_t& dataCount, uint32_t& lengthBytes, uint32_t& dataBytes)
{
    // Outputs are cleared first, so any failing path leaves the region reported incomplete with
    // zero counts.
    complete = false;
    lengthCount = dataCount = lengthBytes = dataBytes = 0;
    RegionRect mapped;
    int mappedLevel = 0;
    if (!table_)
        return DB_STS_NOT_FOUND;
    if (const int status = mapRegion(region, level, mapped, mappedLevel))
        return status;
    RegionMeasure measure;
    if (const int status = table_->measureRegion(mapped, mappedLevel, measure))
        return status;
    complete = measure.complete;
    lengthCount = measure.lengthCount;
    dataCount = measure.dataCount;
    lengthBytes = measure.lengthBytes;
    dataBytes = measure.dataBytes;
    return 0;
}

int DocumentImageItem::writeHeaderRequestChunk(const RegionRect& region, int8_t level, ChunkWriter& writer,
                                               bool& requested)
{
    requested = false;
    if (!table_)
        return DB_STS_NOT_FOUND;
    RunListWriter runs;
    // The run list is made in ascending block order and limited by the request budget, which is -1
    // until setRequestBudget changes it.
    if (const int status = runs.init(kBlockOrderAscending, requestBudget_))
        return status;
    RegionRect mapped;
    int mappedLevel = 0;
    if (const int status = mapRegion(region, level, mapped, mappedLevel))
        return status;
    // The table adds to the list the runs of the mapped region whose lengths are not yet known.
    if (const int status = table_->exportMissingRuns(mapped, mappedLevel, runs))
        return status;
    if (const int status = runs.flush())
        return status;
    // The chunk carries the image index so a mosaic can route its answer; it is written even when
    // no run was added, and requested alone tells whether any was.
    PrecinctChunk chunk(uint32_t(imageIndex()), &runs);
    if (const int status = writer.writeChunk(chunk))
        return status;
    requested = !runs.nothingRequested();
    return 0;
}

int DocumentImageItem::writeDataRequestChunk(const RegionRect& region, int8_t level, ChunkWriter& writer,
                                             bool& requested)
{
    requested = false;
    if (!table_ || !settings_)
        return DB_STS_NOT_FOUND;
    RunListWriter runs;
    if (const int status = runs.init(kBlockOrderAscending, requestBudget_))
        return status;
    // The settings stand at level 0 when the region is set and are moved to the mapped level only
    // afterwards.
    if (const int status = settings_->setLevel(0))
        return status;
    RegionRect mapped;
    int mappedLevel = 0;
    if (const int status = mapRegion(region, level, mapped, mappedLevel))
        return status;
    if (const int status = settings_->setRegion(mapped))
        return status;
    if (const int status = settings_->setLevel(mappedLevel))
        return status;
    // The recorder stands where saving passes its packet writer, so the runs the mover selects
    // land in the run list.
    RunRecorder recorder(runs);
    {
        // The inner scope destroys the mover and allocator before the run list is flushed.
        std::unique_ptr<RateAllocator> allocator = createAllocator(*settings_, recorder, *table_);
        allocator->setRequestMode(true);
        // The mover walks blocks in the order named by the record's block-order kind.
        std::unique_ptr<BlockMover> mover = allocator->createMover(record().blockOrderKind, *settings_, *table_);
        if (const int status = mover->run())
            return status;
    }
    if (const int status = runs.flush())
        return status;
    RunListChunk chunk(uint32_t(imageIndex()), &runs);
    if (const int status = writer.writeChunk(chunk))
        return status;
    requested = !runs.nothingRequested();
    return 0;
}

int DocumentImageItem::writeHeaderRequest(const RegionRect& region, int8_t level, QVStream& stream, bool& requested)
{
    requested = false;
    // The window check comes before begin, so a region outside the image writes nothing to the
    // stream.
    if (!insideImage(region, level))
        return DB_STS_NOT_FOUND;
    ChunkWriter writer(&stream);
    if (const int status = writer.begin())
        return status;
    if (const int status = writeHeaderRequestChunk(region, level, writer, requested))
        return status;
    return writer.finish();
}

int DocumentImageItem::writeDataRequest(const RegionRect& region, int8_t level, QVStream& stream, bool& requested)
{
    requested = false;
    if (!insideImage(region, level))
        return DB_STS_NOT_FOUND;
    ChunkWriter writer(&stream);
    if (const int status = writer.begin())
        return status;
    if (const int status = writeDataRequestChunk(region, level, writer, requested))
        return status;
    return writer.finish();
}

int DocumentImageItem::importAnswerChunk(int requestType, ChunkReader& request, ChunkReader& answer)
{
    // Header requests, precinct chunks, are answered with compressed blobs and data requests, run
    // lists, with raw blobs; both feed the same import of runs into the table.
    if (requestType == CHUNK_PRECINCT) {
        PrecinctChunk asked;
        CompressedBlobChunk given;
        if (const int status = request.readContent(asked))
            return status;
        if (const int status = answer.readContent(given))
            return status;
        // A chunk that read without yielding its runs or data counts as a read error and nothing
        // is imported.
        if (asked.runs() == nullptr || given.data() == nullptr)
            return DB_STS_READ;
        return table_->importRuns(*asked.runs(), *given.data());
    }
    if (requestType == CHUNK_RUN_LIST) {
        RunListChunk asked;
        RawBlobChunk given;
        if (const int status = request.readContent(asked))
            return status;
        if (const int status = answer.readContent(given))
            return status;
        if (asked.runs() == nullptr || given.data() == nullptr)
            return DB_STS_READ;
        return table_->importRuns(*asked.runs(), *given.data());
    }
    // Any other request chunk type gives DB_STS_NO_TYPE, the status for a chunk this image does
    // not answer.
    return DB_STS_NO_TYPE;
}

int importAnswerDocument(QVStream& requestStream, QVStream& answerStream, int32_t& serverStatus,
                         const std::function<int(ChunkReader&, ChunkReader&)>& importPair)
{
    ChunkReader request(&requestStream);
    ChunkReader answer(&answerStream);
    if (const int status = request.open())
        return status;
    if (const int status = answer.open())
        return status;
    // The walk ends when either document runs out; chunks left in the longer one go unread and the
    // result is still 0.
    while (request.remaining() != 0 && answer.remaining() != 0) {
        // A status chunk may stand anywhere in the answer; its value is kept and the walk stops
        // there, leaving later pairs unimported.
        if (answer.type() == CHUNK_INT) {
            IntChunk value;
            if (const int status = answer.readContent(value))
                return status;
            serverStatus = value.value();
            return DOCUMENT_STS_SERVER_STATUS;
        }
        // An answer pairs with a request when its type is one more than the request's and its id
        // is equal: a request chunk of type t and id 5 needs an answer of type t+1 and id 5.
        if (answer.type() != request.type() + 1 || answer.id() != request.id())
            return DB_STS_NOT_FOUND;
        if (const int status = importPair(request, answer))
            return status;
        // Both readers advance together, so the pairs stay aligned.
        if (const int status = request.next())
            return status;
        if (const int status = answer.next())
            return status;
    }
    return 0;
}

int DocumentImageItem::importAnswer(QVStream& requestStream, QVStream& answerStream)
{
    if (!table_)
        return DB_STS_NOT_FOUND;
    // A status chunk's value lands in serverStatus_; each pair goes to importAnswerChunk, chosen
    // by the request chunk's type.
    return importAnswerDocument(requestStream, answerStream, serverStatus_,
                                [this](ChunkReader& request, ChunkReader& answer) {
                                    return importAnswerChunk(request.type(), request, answer);
                                });
}

int DocumentImageItem::prepareExport(QVStream& stream)
{
    if (!table_)
        return DB_STS_NOT_FOUND;
    // Any earlier export set is replaced.
    export_ = std::make_unique<ExportSet>(record(), stream);
    // The allocator is built over the set's own settings and packet writer, objects apart from
    // settings_.
    export_->allocator = createAllocator(export_->settings, export_->packets, *table_);
    return 0;
}

int DocumentImageItem::addImageInfoObject(OndrilDB& db)
{
    if (!export_)
        return DB_STS_NOT_FOUND;
    // The object's header carries the image index, and the record is handed over by pointer to the
    // set's copy, so the set must outlive the database.
    auto info = std::make_unique<OG3ImageInfoObject>(
        DBObjectHeader(OBJECT_KIND_OG3_IMAGE_INFO, 0, 0, imageIndex(), 0, 0));
    info->setRecord(&export_->record, false);
    return db.addObject(info.release());
}

int DocumentImageItem::addBlockDataObject(OndrilDB& db)
{
    if (!export_)
        return DB_STS_NOT_FOUND;
    // The body owns a mover in mapped block order whose packets go through the set's writer when
    // the database writes the object.
    auto body = std::make_unique<BlockDataSource>(
        kBlockOrderMapped, export_->packets,
        export_->allocator->createMover(kBlockOrderMapped, export_->settings, *table_));
    return db.addObjectFromSource(DBObjectHeader(OBJECT_KIND_OG3_BLOCK_DATA, 0, 0, imageIndex(), 0, 1),
                                  body.release());
}

void DocumentImageItem::releaseExport()
{
    export_.reset();
}

int beginSavedDatabase(OndrilDB& db)
{
    if (const int status = db.init())
        return status;
    if (const int status = db.registerType(new (std::nothrow) OG3ImageInfoObjectType))
        return status;
    return db.registerType(new (std::nothrow) OG3BlockDataObjectType);
}

// A null source copies nothing and succeeds.
int copyDataObjects(ImageContainer* source, OndrilDB& db)
{
    if (!source)
        return 0;
    // The source's objects are scanned, copied and committed into the database in one transaction.
    ObjectTransaction transaction(source);
    if (const int status = transaction.scanSource())
        return status;
    if (const int status = transaction.copyAll(false))
        return status;
    return transaction.commit(&db);
}

int DocumentImageItem::saveAsContainer(QVStream& stream)
{
    // The export set outlives the database that refers to it.
    int status = prepareExport(stream);
    {
        // Each step runs only while status is 0, so the first failure skips the rest; the database
        // ends with this scope, before the set it refers to is released.
        OndrilDB db;
        if (status == 0)
            status = beginSavedDatabase(db);
        if (status == 0)
            status = addImageInfoObject(db);
        if (status == 0)
            status = copyDataObjects(description().container(), db);
        if (status == 0)
            status = addBlockDataObject(db);
        if (status == 0)
            status = db.write(&stream);
    }
    // Released on every path, also after a failed prepareExport.
    releaseExport();
    return status;
}

int DocumentImageItem::mergeFromContainer(QVStream& stream)
{
    if (!table_)
        return DB_STS_NOT_FOUND;
    // The stream is opened as a container and its image 0 is merged.
    StreamImageContainer container(&stream, true);
    if (const int status = container.open())
        return status;
    return mergeFromImage(container, 0);
}

int DocumentImageItem::mergeFromImage(ImageContainer& container, int32_t index)
{
    if (!table_)
        return DB_STS_NOT_FOUND;
    OG3FileImageInfo info(&container, index);
    if (const int status = info.open())
        return status;
    OG3FileDecoder decoder(&info, MEMORY_MODEL_AUTO);
    if (const int status = decoder.open())
        return status;
    // The records must match field by field before any block is imported; otherwise the table
    // stays unchanged.
    if (!describeSameImage(record(), decoder.record()))
        return DOCUMENT_STS_DIFFERENT_IMAGE;
    std::unique_ptr<OG3BlockSource> source(decoder.makeBlockSource());
    if (!source)
        return DB_STS_POSITION;
    return table_->importFromSource(*source);
}

bool DocumentImageItem::setComponent0Weight(float value)
{
    return changeSetting(settings_.get(), &EncodingSettings::setComponent0Weight, value);
}

float DocumentImageItem::component0Weight() const
{
    // Until initialize creates settings_ each getter answers the literal it passes.
    return settingOr(settings_.get(), &EncodingSettings::component0Weight, 2.0f);
}

bool DocumentImageItem::setComponent3Weight(float value)
{
    return changeSetting(settings_.get(), &EncodingSettings::setComponent3Weight, value);
}

float DocumentImageItem::component3Weight() const
{
    return settingOr(settings_.get(), &EncodingSettings::component3Weight, -1.0f);
}

bool DocumentImageItem::setLevelDecay(float value)
{
    return changeSetting(settings_.get(), &EncodingSettings::setLevelDecay, value);
}

float DocumentImageItem::levelDecay() const
{
    return settingOr(settings_.get(), &EncodingSettings::levelDecay, 2.0f);
}

bool DocumentImageItem::setEnergyBlend(float value)
{
    return changeSetting(settings_.get(), &EncodingSettings::setEnergyBlend, value);
}

float DocumentImageItem::energyBlend() const
{
    return settingOr(settings_.get(), &EncodingSettings::energyBlend, 0.0f);
}

// Kept here as well as in the settings so targetSize() answers the last accepted value; a call
// refused before initialize changes neither.
bool DocumentImageItem::setTargetSize(uint64_t value)
{
    if (!settings_)
        return false;
    targetSize_ = value;
    targetSizeSet_ = true;
    settings_->setTargetSize(value);
    return true;
}

bool DocumentImageItem::setSlopeThreshold(float value)
{
    if (!settings_)
        return false;
    slopeThreshold_ = value;
    slopeThresholdSet_ = true;
    // The slope threshold reaches the settings as their distortion target.
    settings_->setDistortionTarget(value);
    return true;
}

bool DocumentImageItem::setRequestBudget(int32_t value)
{
    // Needs no settings, so it is accepted even before initialize, and it limits the run lists of
    // requests written afterwards.
    requestBudget_ = value;
    return true;
}

} // namespace Quorvel
