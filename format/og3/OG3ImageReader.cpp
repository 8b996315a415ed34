/*
 * The stream constructor opens a container, then builds either the mosaic chain or the
 * single-image chain. Each chain makes a description, a decoder and a stage, in that order, and
 * opens each part before the next is built on it. Any nonzero status becomes an exception through
 * raiseStatus. Both constructors end in readProperties, which reads the opened description to load
 * metadata and set the pixel format, window and level, georeference and default-data pixel.
 */
#include "format/og3/OG3ImageReader.h"

#include "format/container/ContainerStatus.h"
#include "format/container/ImageContainer.h"
#include "format/container/ObjectTransaction.h"
#include "format/container/TagTable.h"
#include "format/og3/LevelDecoder.h"
#include "format/og3/OG2TileStage.h"
#include "format/og3/OG3CompositeDecoder.h"
#include "format/og3/OG3CompositeImageInfo.h"
#include "format/og3/OG3CompositeImageStage.h"
#include "format/og3/OG3BlockCache.h"
#include "format/og3/OG3FileDecoder.h"
#include "format/og3/OG3ImageInfo.h"
#include "format/og3/OG3ImageStage.h"
#include "format/og3/OG3RegionDecoder.h"
#include "image/PixelValue.h"
#include "support/QVStreamUtils.h"
#include "support/QVUtilException.h"

#include <cmath>

namespace Quorvel {

namespace {

constexpr int32_t kMetadataUnreadable = 13009;
constexpr int32_t kOG2TileStripHeight = 32;
// The data object of a container that holds its metadata block.
constexpr DataObjectKey kMetadataObject{1, 0, 0};

// The container's metadata block in a memory stream of its own, or none when it has none.
int fetchMetadataStream(OG3ImageInfo& description, QVStream*& out)
{
    // Cleared first, so the caller sees null after every failure and when there is no metadata
    // block.
    out = nullptr;
    DataObjectDirectory directory(description.container());
    if (const int status = directory.open())
        return status;
    if (!directory.contains(kMetadataObject))
        return 0;
    QVStream* stream = newMemoryStream();
    if (!stream)
        return QV_STS_FAILURE;
    int status = directory.copyTo(kMetadataObject, stream);
    if (status == 0)
        status = stream->seek(0, 1);
    // The stream is closed and deleted here on failure, so the caller only ever owns a stream that
    // was filled successfully.
    if (status) {
        closeAndDeleteStream(stream);
        return status;
    }
    out = stream;
    return 0;
}

} // namespace

int32_t MonitorProgressHook::report(float fraction)
{
    monitor_->reportProgress(fraction);
    return 0;
}

int32_t MonitorInterruptHook::isInterrupted()
{
    return monitor_->isInterrupted() ? DB_STS_INTERRUPTED : 0;
}

OG3MetadataLoader::OG3MetadataLoader(OG3ImageInfo& description)
{
    TagTable table;
    QVStream* fetched = nullptr;
    if (fetchMetadataStream(description, fetched))
        throw QVUtilException(kMetadataUnreadable);
    // An image without a metadata object ends with an empty loader rather than an error.
    if (!fetched)
        return;
    OwnedStream stream(fetched);
    // A negative result from readBlock means the block could not be parsed.
    bool parsed = table.readBlock(*stream) >= 0;
    if (parsed) {
        // A tag whose shape no record can take makes the whole block unreadable.
        try {
            addFromTagTable(table);
        } catch (const QVUtilException&) {
            parsed = false;
        }
    }
    // The stream is closed before anything is thrown. A failed close also makes the block
    // unreadable, even when parsing succeeded.
    const int closed = closeOwnedStream(stream);
    if (!parsed || closed)
        throw QVUtilException(kMetadataUnreadable);
}

OG3MetadataHolder::OG3MetadataHolder(OG3ImageInfo& description)
    : MetadataDatabase(new OG3MetadataLoader(description))
{
}

int OG3ImageReader::memoryModelFromReaderType(int32_t type)
{
    // The cast to unsigned sends negative types to the default case. Example: -1 becomes
    // 0xFFFFFFFF and gives 0.
    switch (uint32_t(type)) {
    case 2:
    case 3: return MEMORY_MODEL_PARTIAL;
    case 6:
    case 7: return MEMORY_MODEL_FULL;
    case 0:
    case 1:
    case 4:
    case 5: return MEMORY_MODEL_AUTO;
    default: return 0;
    }
}

OG3ImageReader::OG3ImageReader(QVStream* stream, ProgressMonitor* monitor, bool keepOpen, int32_t type)
    : ImageReader(monitor), stream_(stream)
{
    // Without a monitor the hooks stay null, and the stages are handed null hooks.
    if (monitor) {
        progressHook_ = std::make_unique<MonitorProgressHook>(monitor);
        interruptHook_ = std::make_unique<MonitorInterruptHook>(monitor);
    }
    ownContainer_ = std::make_unique<StreamImageContainer>(stream, keepOpen);
    // container_ points at the owned container, so the rest of the class uses the same raw
    // pointers as the constructor that takes caller-made parts.
    container_ = ownContainer_.get();
    if (const int status = ownContainer_->open())
        raiseStatus(status);
    const auto model = MemoryModel(memoryModelFromReaderType(type));
    if (ownContainer_->isComposite())
        openMosaic(model);
    else
        openSingleImage(model);
    readProperties();
}

void OG3ImageReader::openMosaic(MemoryModel model)
{
    // description_ is taken before ownership moves. The static_cast below relies on it pointing at
    // this composite description.
    auto description = std::make_unique<OG3FileCompositeImageInfo>(container_, 0);
    description_ = description.get();
    ownDescription_ = std::move(description);
    if (const int status = ownDescription_->open())
        raiseStatus(status);
    auto decoder = std::make_unique<OG3FileCompositeDecoder>(static_cast<OG3CompositeImageInfo*>(description_), model);
    auto* compositeDecoder = decoder.get();
    decoder_ = compositeDecoder;
    ownDecoder_ = std::move(decoder);
    if (const int status = ownDecoder_->open())
        raiseStatus(status);
    // The reader owns the factory because the stage only receives a list of raw pointers to it.
    tileFactory_ = std::make_unique<OG2TileStageFactory>(true, kOG2TileStripHeight);
    const TileStageFactoryList factories{tileFactory_.get()};
    ownStage_ = std::make_unique<OG3FileCompositeImageStage>(compositeDecoder, factories, progressHook_.get(),
                                                             interruptHook_.get());
    stage_ = ownStage_.get();
    if (const int status = ownStage_->initialize())
        raiseStatus(status);
}

void OG3ImageReader::openSingleImage(MemoryModel model)
{
    ownDescription_ = std::make_unique<OG3FileImageInfo>(container_, 0);
    description_ = ownDescription_.get();
    if (const int status = ownDescription_->open())
        raiseStatus(status);
    auto fileDecoder = std::make_unique<OG3FileDecoder>(description_, model);
    decoder_ = fileDecoder.get();
    ownDecoder_ = std::move(fileDecoder);
    if (const int status = ownDecoder_->open())
        raiseStatus(status);
    // The static_cast relies on decoder_ being the OG3FileDecoder made just above.
    ownStage_ = std::make_unique<OG3FileImageStage>(static_cast<OG3FileDecoder*>(decoder_), progressHook_.get(),
                                                    interruptHook_.get());
    stage_ = ownStage_.get();
    if (const int status = ownStage_->initialize())
        raiseStatus(status);
}

// The owned pointers stay empty, so the destructor frees none of these parts. The description must
// already be open, because readProperties reads from it.
OG3ImageReader::OG3ImageReader(ImageContainer* container, OG3ImageInfo* description, OG3Decoder* decoder,
                               ImageStage* stage, ProgressMonitor* monitor)
    : ImageReader(monitor), container_(container), description_(description), decoder_(decoder), stage_(stage)
{
    readProperties();
}

OG3ImageReader::~OG3ImageReader()
{
    // The metadata goes first, then the parts in reverse order of construction. Each part is
    // destroyed before the part it was built on.
    metadata_.reset();
    ownStage_.reset();
    ownDecoder_.reset();
    ownDescription_.reset();
    ownContainer_.reset();
}

void OG3ImageReader::readProperties()
{
    metadata_ = std::make_unique<OG3MetadataHolder>(*description_);
    const OG3ImageInfoRecord& record = description_->record();
    width_ = description_->width();
    height_ = description_->height();
    dither_ = false;
    // Data type 5 maps to 8-bit samples; every other type is reported as 16-bit.
    const int32_t sampleType = record.dataType == 5 ? SAMPLE_TYPE_U8 : SAMPLE_TYPE_U16;
    colorSpace_ = colorSpaceFromCode(record.colourCode);
    properties_ = PixelProperties(INTERLEAVE_PIXEL, colorSpace_, sampleType);

    // The range of the samples as the region decoder hands them out.
    double lo = 0, hi = 0, window = 0, level = 0;
    // The sample range as decoded is turned into a window width and a centre level.
    LevelDecoder::outputRange(record.dataType, record.sampleMin, record.sampleMax, lo, hi);
    rangeToWindowLevel(lo, hi, window, level);
    window_ = window;
    level_ = level;

    xResolution_ = 1.0;
    yResolution_ = 1.0;
    xOrigin_ = yOrigin_ = xRotation_ = yRotation_ = 0.0;
    geoPresent_ = false;
    if (description_->hasGeoreference()) {
        xOrigin_ = description_->xOrigin();
        yOrigin_ = description_->yOrigin();
        // Only magnitudes are kept; a negative resolution loses its sign.
        xResolution_ = std::fabs(description_->xResolution());
        yResolution_ = std::fabs(description_->yResolution());
        geoPresent_ = true;
    } else {
        // When the description has no georeference, readGeoreference may still set these fields.
        readGeoreference();
    }
    readInputLut();

    const int n = samplesPerColorSpace(colorSpace_);
    defaultData_.reset();
    const TypedValueArray* noData = description_->hasNoDataValue() ? description_->noDataValue() : nullptr;
    // A default pixel is built only when the no-data value holds at least one entry per
    // colour-space sample, as bytes or as 16-bit values. Example: an RGB image with 3 byte values
    // gets those 3 bytes widened to uint16. Shorter arrays or other types leave defaultData_
    // empty.
    if (noData) {
        if (noData->count() >= n && n > 0 &&
            (noData->type() == TYPED_VALUE_BYTES || noData->type() == TYPED_VALUE_UINT16)) {
            defaultData_ = std::make_unique<uint16_t[]>(size_t(n));
            for (int i = 0; i < n; ++i)
                defaultData_[size_t(i)] = noData->type() == TYPED_VALUE_BYTES ? noData->byteAt(uint16_t(i))
                                                                               : noData->uint16At(uint16_t(i));
        }
    } else {
        readDefaultDataValue();
    }
}

int32_t OG3ImageReader::bandCount()
{
    return samplesPerColorSpace(colorSpace_);
}

int32_t OG3ImageReader::levelCount()
{
    return description_->levelCount();
}

void OG3ImageReader::version(uint8_t out[3])
{
    const DBVersion& v = container_->dbVersion();
    for (int i = 0; i < 3; ++i)
        out[i] = v.byte(i);
}

RegionDecoder* OG3ImageReader::createRegionDecoder()
{
    auto decoder = std::make_unique<OG3RegionDecoder>(description_, decoder_, stage_);
    // On a nonzero setup status, the unique_ptr frees the decoder and null is returned.
    if (decoder->setup())
        return nullptr;
    const PixelValue background = backgroundPixel();
    decoder->setWindowLevel(background.windowWidth(), background.windowCenter());
    // The caller takes ownership of the decoder.
    return decoder.release();
}

bool OG3ImageReader::imageInfoFlag()
{
    return description_->record().bit2Flag;
}

int32_t OG3ImageReader::imageInfoValue()
{
    return description_->record().blockSize;
}

bool OG3ImageReader::hasOG2Data()
{
    // A reader without a container reports no embedded older-generation data.
    return container_ && container_->hasEmbeddedImage();
}

} // namespace Quorvel
