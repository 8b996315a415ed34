#pragma once
// The end of the OG3 decoding pipeline: clips the requested rectangle to the image, asks the
// pixel stage for it strip by strip and re-cuts the stage's strips into the scene buffer's.
#include "format/og3/OG3ImageInfoRecord.h"
#include "image/PixelProperties.h"
#include "image/RegionDecoder.h"

#include <cstdint>
#include <memory>

namespace Quorvel {

class ImageStage;
class OG3Decoder;
class OG3ImageInfo;

class OG3RegionDecoder : public RegionDecoder {
public:
    // Shares the reader's description, decoder and stage, which must outlive it.
    OG3RegionDecoder(OG3ImageInfo* description, OG3Decoder* decoder, ImageStage* stage);
    ~OG3RegionDecoder() override;

    // The output format from the image's record. 0; 2005 when the record's bands are not those
    // of its colour space (strips would be mis-strided), 2014 for samples wider than 16 bits,
    // which no strip format carries.
    int setup();
    // The image's dynamic range, given to buffers whose owner set none.
    void setWindowLevel(double window, double level);

    // Throws QVUtilException: 13012 for a buffer without strip height, 6002 for an image
    // without pixels at the level, the stage's statuses through the readers' codes.
    int32_t decodeRegion(SceneBuffer& buffer) override;

    const PixelProperties& outputProperties() const { return properties_; }
    const ImageRect& clippedRegion() const { return clipped_; }

private:
    PixelProperties properties_;
    ImageRect clipped_;
    OG3ImageInfo* description_;
    OG3Decoder* decoder_;
    ImageStage* stage_;
    OG3ImageInfoRecord record_;
    std::unique_ptr<int32_t[]> bandMap_;
    double imageWindow_ = 0;
    double imageLevel_ = 0;
    bool hasWindow_ = false;
};

} // namespace Quorvel
