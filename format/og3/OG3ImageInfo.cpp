/*
 * Reads an OG3 image's description from its container. It finds the image-info object, copies and
 * validates its record, and derives the image's size, level count and byte total from that record,
 * honouring a crop. The single-image info can be preset with an object and geo record, which open
 * then uses instead of looking them up, so preset must come before open. Helpers here turn
 * container statuses into thrown exceptions and colour codes into colour-space ids.
 */
#include "format/og3/OG3ImageInfo.h"

#include "format/container/ContainerStatus.h"
#include "format/container/EmbeddedImageObject.h"
#include "format/container/ImageContainer.h"
#include "format/container/OG3ImageInfoObject.h"
#include "format/og3/OG3SampleType.h"
#include "image/PixelProperties.h"
#include "support/QVUtilException.h"

#include <new>

namespace Quorvel {

namespace {

// The colour space id that colour code 5 names; no converter serves it.
constexpr int32_t kColourCode5Space = 3000;

} // namespace

// This always throws. Listed statuses become exception codes (2014 and 2015 both become 13018),
// and any other status, such as 7, is thrown unchanged.
void raiseStatus(int status)
{
    int code = status;
    switch (status) {
    case 2001: code = 13006; break;
    case 2002: code = 13007; break;
    case 2003: code = 13008; break;
    case 2004: code = 13003; break;
    case 2005: code = 13010; break;
    case 2006: code = 13011; break;
    case 2007: code = 13017; break;
    case 2009: code = 13012; break;
    case 2010: code = 13013; break;
    case 2012: code = 13015; break;
    case 2013: code = 13016; break;
    case 2014: code = 13018; break;
    case 2015: code = 13018; break;
    default: break;
    }
    throw QVUtilException(code);
}

int32_t colorSpaceFromCode(int32_t code)
{
    switch (code) {
    case 1: return COLOR_SPACE_GRAY;
    case 5: return kColourCode5Space;
    case 8: return COLOR_SPACE_YIQ;
    case 9: return COLOR_SPACE_YIQK;
    case 10: return COLOR_SPACE_RGB;
    case 11: return COLOR_SPACE_CMYK;
    case 12: return COLOR_SPACE_RGBK;
    // Any code not listed, including 0, maps to COLOR_SPACE_ANY.
    default: return COLOR_SPACE_ANY;
    }
}

int findImageInfoObject(ImageContainer& container, int32_t imageIndex, OG3ImageInfoObject*& object)
{
    // object is null on every failure. It is set only when the found object is an info object that
    // carries a record.
    object = nullptr;
    if (const int status = container.registerType(new (std::nothrow) OG3ImageInfoObjectType))
        return status;
    if (const int status = container.registerType(new (std::nothrow) EmbeddedImageObjectType))
        return status;
    DBObject* found = nullptr;
    if (const int status = container.getObject(
            DBObjectHeader(OBJECT_KIND_OG3_IMAGE_INFO, -1, -1, imageIndex, 255, 255), found))
        return status;
    auto* info = dynamic_cast<OG3ImageInfoObject*>(found);
    if (info == nullptr || info->record() == nullptr)
        return DB_STS_NO_TYPE;
    object = info;
    return 0;
}

OG3RecordImageInfo::OG3RecordImageInfo(ImageContainer* container, int32_t imageIndex)
    : container_(container), imageIndex_(imageIndex)
{
}

OG3RecordImageInfo::~OG3RecordImageInfo() = default;

int OG3RecordImageInfo::openRecord(bool objectKnown)
{
    // open_ is set before any check, so a record opens at most once. Any second call, even after a
    // failed first one, returns DB_STS_NO_TYPE.
    if (open_)
        return DB_STS_NO_TYPE;
    open_ = true;
    if (container_ == nullptr)
        return DB_STS_NOT_FOUND;
    // With objectKnown, the object_ set earlier by preset is used without a lookup.
    if (!objectKnown)
        if (const int status = findImageInfoObject(*container_, imageIndex_, object_))
            return status;
    if (object_ == nullptr || object_->record() == nullptr)
        return DB_STS_NO_TYPE;
    record_ = *object_->record();
    // Every later table is sized from the record: refuse what none could hold.
    return record_.validate();
}

uint8_t OG3RecordImageInfo::bytesPerSample() const
{
    return static_cast<uint8_t>(bytesOfSampleType(record_.dataType));
}

uint64_t OG3RecordImageInfo::totalBytes() const
{
    // Each factor is widened before multiplying, so the product is taken in 64 bits. For example,
    // 1000 x 500 pixels with 3 bands of 2 bytes gives 3,000,000.
    return uint64_t(uint32_t(width_)) * uint32_t(height_) * record_.bandCount * bytesPerSample();
}

OG3SingleImageInfo::OG3SingleImageInfo(ImageContainer* container, int32_t imageIndex)
    : OG3RecordImageInfo(container, imageIndex)
{
}

OG3SingleImageInfo::~OG3SingleImageInfo() = default;

int OG3SingleImageInfo::open()
{
    if (const int status = openRecord(preset_))
        return status;
    ImageListEntry entry;
    if (const int status = container_->getImageEntry(imageIndex_, entry))
        return status;
    bool present = geoPresent_;
    if (!preset_)
        if (const int status = readGeoRecord(*container_, imageIndex_, present, geo_))
            return status;
    // Crop bounds are inclusive: cropX0 10 and cropX1 19 give a width of 10.
    if (record_.cropped) {
        width_ = record_.cropX1 - record_.cropX0 + 1;
        height_ = record_.cropY1 - record_.cropY0 + 1;
    } else {
        width_ = static_cast<int>(record_.width);
        height_ = static_cast<int>(record_.height);
    }
    return 0;
}

void OG3SingleImageInfo::preset(OG3ImageInfoObject* object, const GeoRecord& geo, bool geoPresent)
{
    object_ = object;
    geo_.copyFrom(geo);
    geoPresent_ = geoPresent;
    preset_ = true;
}

uint8_t OG3SingleImageInfo::levelCount() const
{
    // A cropped image reports levelCount less cropLevel: 5 levels with cropLevel 2 give 3.
    return record_.cropped ? static_cast<uint8_t>(record_.levelCount - record_.cropLevel) : record_.levelCount;
}

} // namespace Quorvel
