#pragma once
// An image's georeference record: where the image lies in world coordinates and its pixel size,
// with optional transparent and no-data pixel values. Stored as the payload of the data object
// (3, 0, image index) of a container.
#include "image/TypedValueArray.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Quorvel {

class ImageContainer;
class QVStream;

// Flag bits of the stored form.
enum : uint8_t {
    GEO_FLAG_POSITION = 0x01,
    GEO_FLAG_EXTRA_WORD = 0x02,
    GEO_FLAG_TRANSPARENT = 0x04,
    GEO_FLAG_NO_DATA = 0x08,
    GEO_FLAGS_KNOWN = 0x0F,
};

// Identifiers of the data object that holds the record of an image.
constexpr int32_t GEO_RECORD_ID1 = 3;
constexpr int32_t GEO_RECORD_ID2 = 0;

class GeoRecord {
public:
    GeoRecord() = default;
    GeoRecord(const GeoRecord&) = delete;
    GeoRecord& operator=(const GeoRecord&) = delete;

    // Everything 0 or absent.
    void clear();
    void set(double xOrigin, double yOrigin, double xEnd, double yEnd, double xResolution, double yResolution);
    // Copies every field; value arrays are copied, not shared.
    void copyFrom(const GeoRecord& other);
    // Reads the stored form at the stream's position: 0, 2001 on a short read, 2005 for unknown
    // flag bits, or the status of a value array. Fields read before a failure stay set.
    int read(QVStream& stream);

    bool present = false;
    double xOrigin = 0, yOrigin = 0;
    double xEnd = 0, yEnd = 0;
    double xResolution = 0, yResolution = 0;
    bool hasTransparentValue = false;
    std::unique_ptr<TypedValueArray> transparentValue;
    bool hasNoDataValue = false;
    std::unique_ptr<TypedValueArray> noDataValue;
    bool hasExtraWord = false;
    uint32_t extraWord = 0;
};

// Fills the record from the container's data object (3, 0, imageIndex). Without such an object
// present is false, the record is untouched and the result is 0.
int readGeoRecord(ImageContainer& container, int32_t imageIndex, bool& present, GeoRecord& record);

// The records of every image that has one, by image index, found in one walk of the container
// (for containers of many images): 0, 2005 when one image has two, or the status of the first
// that cannot be read.
int readGeoRecords(ImageContainer& container, std::map<int32_t, std::unique_ptr<GeoRecord>>& records);

} // namespace Quorvel
