#pragma once
// The description of an OG3 image through which the readers, decoders and stages ask about it:
// size, levels, bands, sample size, its record, its georeference and its container.
#include "format/container/GeoRecord.h"
#include "format/og3/OG3ImageInfoRecord.h"

#include <cstdint>

namespace Quorvel {

class ImageContainer;
class OG3ImageInfoObject;
class TypedValueArray;

// Throws QVUtilException with the readers' code for a container status (never returns).
[[noreturn]] void raiseStatus(int status);

// The colour space of an image-info colour code; -1 for codes without one.
int32_t colorSpaceFromCode(int32_t code);

// Registers the kinds an image description reads (image info, embedded image) and finds the
// single kind-1 object of the image: 0, 2010 when there is none, or the container's status.
int findImageInfoObject(ImageContainer& container, int32_t imageIndex, OG3ImageInfoObject*& object);

class OG3ImageInfo {
public:
    virtual ~OG3ImageInfo() = default;
    virtual int open() = 0;
    // Full resolution, after any crop.
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual uint8_t levelCount() const = 0;
    virtual uint16_t bandCount() const = 0;
    virtual uint8_t bytesPerSample() const = 0;
    // width x height x bands x bytes per sample.
    virtual uint64_t totalBytes() const = 0;
    virtual const OG3ImageInfoRecord& record() const = 0;
    virtual bool hasGeoreference() const = 0;
    virtual const GeoRecord& geoRecord() const = 0;
    virtual double xResolution() const = 0;
    virtual double yResolution() const = 0;
    virtual double xOrigin() const = 0;
    virtual double yOrigin() const = 0;
    virtual double xEnd() const = 0;
    virtual double yEnd() const = 0;
    virtual double worldWidth() const = 0;
    virtual double worldHeight() const = 0;
    virtual bool hasTransparentValue() const = 0;
    // Null when the image has none.
    virtual const TypedValueArray* transparentValue() const = 0;
    virtual bool hasNoDataValue() const = 0;
    virtual const TypedValueArray* noDataValue() const = 0;
    virtual ImageContainer* container() const = 0;
};

// What the single and mosaic descriptions share: the record of one image of the container, a
// size and a georeference, and the answers drawn from them. Each adds its own open and level
// count.
class OG3RecordImageInfo : public OG3ImageInfo {
public:
    ~OG3RecordImageInfo() override;
    OG3RecordImageInfo(const OG3RecordImageInfo&) = delete;
    OG3RecordImageInfo& operator=(const OG3RecordImageInfo&) = delete;

    int width() const override { return width_; }
    int height() const override { return height_; }
    uint16_t bandCount() const override { return record_.bandCount; }
    uint8_t bytesPerSample() const override;
    uint64_t totalBytes() const override;
    const OG3ImageInfoRecord& record() const override { return record_; }
    bool hasGeoreference() const override { return geo_.present; }
    const GeoRecord& geoRecord() const override { return geo_; }
    double xResolution() const override { return geo_.xResolution; }
    double yResolution() const override { return geo_.yResolution; }
    double xOrigin() const override { return geo_.xOrigin; }
    double yOrigin() const override { return geo_.yOrigin; }
    double xEnd() const override { return geo_.xEnd; }
    double yEnd() const override { return geo_.yEnd; }
    // The image's extent in world units: its size times the pixel size.
    double worldWidth() const override { return width_ * geo_.xResolution; }
    double worldHeight() const override { return height_ * geo_.yResolution; }
    bool hasTransparentValue() const override { return geo_.hasTransparentValue; }
    const TypedValueArray* transparentValue() const override { return geo_.transparentValue.get(); }
    bool hasNoDataValue() const override { return geo_.hasNoDataValue; }
    const TypedValueArray* noDataValue() const override { return geo_.noDataValue.get(); }
    ImageContainer* container() const override { return container_; }

    int32_t imageIndex() const { return imageIndex_; }

protected:
    OG3RecordImageInfo(ImageContainer* container, int32_t imageIndex);

    // The first steps of open: once only (2010 the second time), then the image's kind-1
    // object, looked up unless it is known already, and a checked copy of its record.
    int openRecord(bool objectKnown);

    ImageContainer* container_;
    int32_t imageIndex_;
    OG3ImageInfoRecord record_;
    OG3ImageInfoObject* object_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    GeoRecord geo_;

private:
    bool open_ = false;
};

// One image of a container, described by its kind-1 object.
class OG3SingleImageInfo : public OG3RecordImageInfo {
public:
    OG3SingleImageInfo(ImageContainer* container, int32_t imageIndex);
    ~OG3SingleImageInfo() override;

    // Once only (2010 the second time, or when the image has no description). Also 2005 for a
    // description whose sizes and counts no table could hold, 2009 for an image the container
    // does not list, and the statuses of the container and of the georeference record.
    int open() override;
    uint8_t levelCount() const override;

    OG3ImageInfoObject* object() const { return object_; }
    // The image's kind-1 object and georeference found already, taken by open instead of
    // looking them up again (a mosaic finds those of all its tiles at once).
    void preset(OG3ImageInfoObject* object, const GeoRecord& geo, bool geoPresent);

private:
    bool preset_ = false;
    bool geoPresent_ = false;
};

// The description of an image in a container read from a file or stream.
class OG3FileImageInfo final : public OG3SingleImageInfo {
public:
    OG3FileImageInfo(ImageContainer* container, int32_t imageIndex)
        : OG3SingleImageInfo(container, imageIndex), fileContainer_(container)
    {
    }

    ImageContainer* fileContainer() const { return fileContainer_; }

private:
    ImageContainer* fileContainer_;
};

} // namespace Quorvel
