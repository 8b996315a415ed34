#pragma once
// The decoder of an OG3 image: the object through which the pixel stages reach the image's coded
// blocks. The single-image decoder finds the image's block data; its final form for images in
// a file (OG3FileDecoder) builds the block table.
#include "format/og3/OG3ImageInfoRecord.h"

namespace Quorvel {

class ImageContainer;
class OG3BlockDataObject;
class OG3ImageInfo;

class OG3Decoder {
public:
    virtual ~OG3Decoder() = default;
    virtual int open() = 0;
    virtual OG3ImageInfo* imageInfo() const = 0;
    virtual ImageContainer* container() const = 0;
};

class OG3SingleDecoder : public OG3Decoder {
public:
    explicit OG3SingleDecoder(OG3ImageInfo* description) : description_(description) {}
    OG3SingleDecoder(const OG3SingleDecoder&) = delete;
    OG3SingleDecoder& operator=(const OG3SingleDecoder&) = delete;

    // Finds the image's block-data object and copies the description's record with the
    // object's order kind and layout. 0, 2010 when the image has no block data, or the
    // container's status.
    int open() override;
    OG3ImageInfo* imageInfo() const override { return description_; }
    ImageContainer* container() const override;

    const OG3ImageInfoRecord& record() const { return record_; }
    OG3BlockDataObject* blockDataObject() const { return object_; }

protected:
    OG3ImageInfo* description_;
    OG3ImageInfoRecord record_;
    OG3BlockDataObject* object_ = nullptr;
};

} // namespace Quorvel
