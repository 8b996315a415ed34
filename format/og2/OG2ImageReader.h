#pragma once
// The image reader of older-generation files: it reads the metadata block through the stream it
// is given and builds the decoder that reads the rest through a duplicate of it.
#include "image/ImageReader.h"
#include "support/MetadataDatabase.h"

#include <cstdint>
#include <memory>

namespace Quorvel {

class OG2Decoder;
class QVStream;

// The records of the metadata block a valid header points at, read when made (the stream must
// be open: 13001). A file whose header points at no metadata block has no records; one whose
// block is damaged fails with 13009.
class OG2MetadataLoader : public MetadataDatabaseImpl {
public:
    explicit OG2MetadataLoader(QVStream* stream);
    // True when metadata was read; throws 13009 for a metadata block that cannot be parsed.
    bool load(QVStream* stream);
};

class OG2MetadataHolder : public MetadataDatabase {
public:
    explicit OG2MetadataHolder(QVStream* stream);
};

class OG2ImageReader : public ImageReader {
public:
    // Over a stream the caller owns, which must outlive the reader. type is the reader open
    // type 0-7: odd keeps the file open between accesses, 2 and 3 read every block of a
    // subband, the others find blocks through their grid, 6 and 7 keep the blocks read.
    // Throws 13019 for another type, and the decoder's statuses.
    OG2ImageReader(QVStream* stream, ProgressMonitor* monitor, int32_t type);
    // From parts the caller keeps (a decoder built from something other than a file).
    OG2ImageReader(OG2Decoder* decoder, const MetadataDatabase* metadata, ProgressMonitor* monitor);
    ~OG2ImageReader() override;

    int32_t width() override;
    int32_t height() override;
    int32_t bandCount() override;
    int32_t levelCount() override;
    void version(uint8_t out[3]) override;
    const MetadataDatabase& metadata() override { return *metadata_; }
    OG2Decoder* nativeDecoder() override { return decoder_; }
    RegionDecoder* createRegionDecoder() override;
    bool isOG3() override { return false; }
    bool imageInfoFlag() override { return false; }
    int32_t imageInfoValue() override { return 0; }
    bool hasOG2Data() override { return true; }

private:
    std::unique_ptr<OG2Decoder> ownedDecoder_;
    std::unique_ptr<OG2MetadataHolder> ownedMetadata_;
    OG2Decoder* decoder_ = nullptr;
    const MetadataDatabase* metadata_ = nullptr;
};

} // namespace Quorvel
