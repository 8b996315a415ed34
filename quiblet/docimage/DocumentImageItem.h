#pragma once
// The client's decoding stage for one OG3 image of a chunked document: it decodes like the OG3
// image stage, with code blocks from the client's block store, and its document face drives the
// exchange with the server.
#include "format/og3/OG3ImageStage.h"
#include "quiblet/docimage/DocumentImageBase.h"

#include <functional>
#include <memory>

namespace Quorvel {

class BlockTable;
class ChunkReader;
class ChunkWriter;
class DocumentDecoder;
class EncodingSettings;
class ImageContainer;
class OndrilDB;

class DocumentImageItem : public OG3ImageStage, public DocumentImageBase {
public:
    static constexpr float kDefaultComponent0Weight = 2.0f;
    static constexpr float kDefaultComponent3Weight = 2.0f;
    static constexpr float kDefaultLevelDecay = 2.0f;
    static constexpr float kDefaultEnergyBlend = 0.0f;

    // The decoder is not owned; either hook may be null. Nothing is opened.
    DocumentImageItem(DocumentDecoder* decoder, ProgressHook* progressHook, InterruptHook* interruptHook);
    ~DocumentImageItem() override;

    // The block table as the stage's block source and the settings, then the stage's own set-up.
    int32_t initialize() override;

    int pinRegion(const RegionRect& region, int8_t level) override;
    int unpinRegion(const RegionRect& region, int8_t level) override;
    int measureRegion(const RegionRect& region, int8_t level, bool& complete, uint32_t& lengthCount,
                      uint32_t& dataCount, uint32_t& lengthBytes, uint32_t& dataBytes) override;
    int writeHeaderRequest(const RegionRect& region, int8_t level, QVStream& stream, bool& requested) override;
    int writeDataRequest(const RegionRect& region, int8_t level, QVStream& stream, bool& requested) override;
    int importAnswer(QVStream& request, QVStream& answer) override;
    int saveAsContainer(QVStream& stream) override;
    int mergeFromContainer(QVStream& stream) override;

    bool setComponent0Weight(float value) override;
    float component0Weight() const override;
    float defaultComponent0Weight() const override { return kDefaultComponent0Weight; }
    bool setComponent3Weight(float value) override;
    float component3Weight() const override;
    float defaultComponent3Weight() const override { return kDefaultComponent3Weight; }
    bool setLevelDecay(float value) override;
    float levelDecay() const override;
    float defaultLevelDecay() const override { return kDefaultLevelDecay; }
    bool setEnergyBlend(float value) override;
    float energyBlend() const override;
    float defaultEnergyBlend() const override { return kDefaultEnergyBlend; }
    bool setTargetSize(uint64_t value) override;
    uint64_t targetSize() const override { return targetSize_; }
    bool setSlopeThreshold(float value) override;
    float slopeThreshold() const override { return slopeThreshold_; }
    bool setRequestBudget(int32_t value) override;
    int32_t requestBudget() const override { return requestBudget_; }

    // The chunk of one request written through another document's writer (mosaics share one).
    int writeHeaderRequestChunk(const RegionRect& region, int8_t level, ChunkWriter& writer, bool& requested);
    int writeDataRequestChunk(const RegionRect& region, int8_t level, ChunkWriter& writer, bool& requested);
    // One request chunk and its answer chunk, read from their readers' current chunks.
    int importAnswerChunk(int requestType, ChunkReader& request, ChunkReader& answer);

    // Saving in steps, for a document that saves several images into one database: the export
    // set over the output stream, the image-info object, the block-data object (its body is
    // written with the database), and the set let go once the database is written.
    int prepareExport(QVStream& stream);
    int addImageInfoObject(OndrilDB& db);
    int addBlockDataObject(OndrilDB& db);
    void releaseExport();
    // Merges the blocks of image `index` of an open container (2019 when it is another image).
    int mergeFromImage(ImageContainer& container, int32_t index);

    int32_t imageIndex() const;
    int32_t serverStatus() const { return serverStatus_; }
    BlockTable* blockTable() const { return table_; }

private:
    // Whether the region lies inside the image (a crop window's size) at the level.
    bool insideImage(const RegionRect& region, int8_t level) const;
    // The region of the image's pixels in the stored image's grid and level, as the decode maps
    // it; 2009 outside the image.
    int mapRegion(const RegionRect& region, int8_t level, RegionRect& mapped, int& mappedLevel) const;

    BlockTable* table_ = nullptr;   // owned by the stage as its block source
    DocumentDecoder* documentDecoder_;
    std::unique_ptr<EncodingSettings> settings_;
    struct ExportSet;
    std::unique_ptr<ExportSet> export_;
    uint64_t targetSize_ = 0;
    bool targetSizeSet_ = false;
    float slopeThreshold_ = 0.0f;
    bool slopeThresholdSet_ = false;
    int32_t requestBudget_ = -1;
    int32_t serverStatus_ = 0;
};

// Walks a request document and its answer chunk by chunk, handing each pair to importPair: a
// status chunk in the answer is kept in serverStatus and ends the walk with 2018, chunks that do
// not pair (type or id) with 2009; the first failure ends it. 0 once either document ends.
int importAnswerDocument(QVStream& request, QVStream& answer, int32_t& serverStatus,
                         const std::function<int(ChunkReader&, ChunkReader&)>& importPair);

// A database for a saved document: initialised, with the OG3 image-info and block-data types.
int beginSavedDatabase(OndrilDB& db);
// Every data object of the source container, copied into the database when it is written.
int copyDataObjects(ImageContainer* source, OndrilDB& db);

} // namespace Quorvel
