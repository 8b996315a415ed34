#pragma once
// The reader of generation-3 Ondril files: opens the file as a container and assembles the OG3
// decoding chain over it (image description, decoder, pixel stage), derives the image's pixel
// format, dynamic range, georeference and default-data pixel from the description, serves its
// metadata and makes the region decoders through which pixels are read.
#include "format/og3/OG3BlockCache.h"
#include "image/ImageReader.h"
#include "image/ProgressMonitor.h"
#include "support/MetadataDatabase.h"

#include <cstdint>
#include <memory>

namespace Quorvel {

class ImageContainer;
class ImageStage;
class OG3Decoder;
class OG3ImageInfo;
class QVStream;
class StreamImageContainer;
class TileStageFactory;

// Progress of a stage, told to a monitor.
class MonitorProgressHook : public ProgressHook {
public:
    explicit MonitorProgressHook(ProgressMonitor* monitor) : monitor_(monitor) {}
    int32_t report(float fraction) override;

private:
    ProgressMonitor* monitor_;
};

// 2007 while the monitor asks the work to stop.
class MonitorInterruptHook : public InterruptHook {
public:
    explicit MonitorInterruptHook(ProgressMonitor* monitor) : monitor_(monitor) {}
    int32_t isInterrupted() override;

private:
    ProgressMonitor* monitor_;
};

// The records of an image's metadata block, read when made. Throws QVUtilException 13009 when
// the block cannot be fetched or parsed; an image without one has no records.
class OG3MetadataLoader : public MetadataDatabaseImpl {
public:
    explicit OG3MetadataLoader(OG3ImageInfo& description);
};

class OG3MetadataHolder : public MetadataDatabase {
public:
    explicit OG3MetadataHolder(OG3ImageInfo& description);
};

class OG3ImageReader : public ImageReader {
public:
    // Over a stream that must outlive the reader; keepOpen keeps the container's stream open
    // between reads. Failures are thrown as QVUtilException with the readers' codes.
    OG3ImageReader(QVStream* stream, ProgressMonitor* monitor, bool keepOpen, int32_t type);
    // From parts the caller made and keeps.
    OG3ImageReader(ImageContainer* container, OG3ImageInfo* description, OG3Decoder* decoder, ImageStage* stage,
                   ProgressMonitor* monitor);
    ~OG3ImageReader() override;

    // The memory model handed to the file decoder for a reader type (2 and 3 partial, 6 and 7
    // full, 0, 1, 4 and 5 automatic, anything else 0).
    static int memoryModelFromReaderType(int32_t type);

    int32_t width() override { return width_; }
    int32_t height() override { return height_; }
    // The colour space's bands.
    int32_t bandCount() override;
    int32_t levelCount() override;
    void version(uint8_t out[3]) override;
    const MetadataDatabase& metadata() override { return *metadata_; }
    OG2Decoder* nativeDecoder() override { return nullptr; }
    // Null when the region decoder refuses the image's format.
    RegionDecoder* createRegionDecoder() override;
    bool isOG3() override { return true; }
    bool imageInfoFlag() override;
    int32_t imageInfoValue() override;
    bool hasOG2Data() override;
    // The properties come from the image description.
    void readMetadataProperties() override {}

    ImageContainer* container() const { return container_; }
    OG3ImageInfo* description() const { return description_; }
    OG3Decoder* decoder() const { return decoder_; }
    ImageStage* stage() const { return stage_; }

private:
    void openSingleImage(MemoryModel model);
    // A container of several images: the mosaic chain.
    void openMosaic(MemoryModel model);
    void readProperties();

    // Tiles of mosaics that are embedded older-generation files.
    std::unique_ptr<TileStageFactory> tileFactory_;
    std::unique_ptr<MonitorProgressHook> progressHook_;
    std::unique_ptr<MonitorInterruptHook> interruptHook_;
    // Owned parts (none when the caller made them), destroyed stage first.
    std::unique_ptr<StreamImageContainer> ownContainer_;
    std::unique_ptr<OG3ImageInfo> ownDescription_;
    std::unique_ptr<OG3Decoder> ownDecoder_;
    std::unique_ptr<ImageStage> ownStage_;
    QVStream* stream_ = nullptr;
    ImageContainer* container_ = nullptr;
    OG3ImageInfo* description_ = nullptr;
    OG3Decoder* decoder_ = nullptr;
    ImageStage* stage_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t colorSpace_ = -1;
    std::unique_ptr<OG3MetadataHolder> metadata_;
};

} // namespace Quorvel
