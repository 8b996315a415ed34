/*
 * Holds an image's georeference record and decodes its stored form. That form is a flag byte, then
 * six big-endian doubles, a four-byte word and the transparent and no-data value arrays, each
 * present only when its flag is set. readGeoRecord finds one image's record through a data-object
 * directory and decodes it via a memory stream. readGeoRecords collects all records in one search
 * and decodes each from the bytes already held in memory.
 */
#include "format/container/GeoRecord.h"

#include "format/container/ContainerStatus.h"
#include "format/container/DataObject.h"
#include "format/container/ImageContainer.h"
#include "format/container/ObjectTransaction.h"
#include "support/QVBigEndian.h"
#include "support/QVDynamicMemStream.h"
#include "support/QVStreamUtils.h"

#include <bit>

namespace Quorvel {

namespace {

std::unique_ptr<TypedValueArray> copyOf(const std::unique_ptr<TypedValueArray>& array)
{
    // Makes a deep copy, so records never share a value array; an empty pointer stays empty.
    return array ? std::make_unique<TypedValueArray>(*array) : nullptr;
}

int readArray(QVStream& stream, std::unique_ptr<TypedValueArray>& array)
{
    // A fresh array replaces any earlier one before reading, so a failed read leaves a partly
    // filled array in place.
    array = std::make_unique<TypedValueArray>();
    return array->read(stream);
}

} // namespace

void GeoRecord::clear()
{
    present = false;
    xOrigin = yOrigin = xEnd = yEnd = xResolution = yResolution = 0;
    hasTransparentValue = false;
    transparentValue.reset();
    hasNoDataValue = false;
    noDataValue.reset();
    hasExtraWord = false;
    extraWord = 0;
}

void GeoRecord::set(double x0, double y0, double x1, double y1, double xRes, double yRes)
{
    xOrigin = x0;
    yOrigin = y0;
    xEnd = x1;
    yEnd = y1;
    xResolution = xRes;
    yResolution = yRes;
    present = true;
}

void GeoRecord::copyFrom(const GeoRecord& other)
{
    if (&other == this)
        return;
    present = other.present;
    xOrigin = other.xOrigin;
    yOrigin = other.yOrigin;
    xEnd = other.xEnd;
    yEnd = other.yEnd;
    xResolution = other.xResolution;
    yResolution = other.yResolution;
    hasTransparentValue = other.hasTransparentValue;
    transparentValue = copyOf(other.transparentValue);
    hasNoDataValue = other.hasNoDataValue;
    noDataValue = copyOf(other.noDataValue);
    hasExtraWord = other.hasExtraWord;
    extraWord = other.extraWord;
}

int GeoRecord::read(QVStream& stream)
{
    uint64_t flags;
    if (!readBE(&stream, flags, 1))
        return DB_STS_READ;
    present = (flags & GEO_FLAG_POSITION) != 0;
    hasExtraWord = (flags & GEO_FLAG_EXTRA_WORD) != 0;
    hasTransparentValue = (flags & GEO_FLAG_TRANSPARENT) != 0;
    hasNoDataValue = (flags & GEO_FLAG_NO_DATA) != 0;
    // The flags are decoded before this test, so a record refused for unknown bits still shows the
    // known ones. Example: 0x15 exceeds 0x0F and yields DB_STS_MALFORMED.
    if (flags > GEO_FLAGS_KNOWN)
        return DB_STS_MALFORMED;

    if (present) {
        // This is the stored order of the six doubles. Each is eight big-endian bytes,
        // reinterpreted bit for bit as a double.
        double* const fields[] = {&xOrigin, &yOrigin, &xEnd, &yEnd, &xResolution, &yResolution};
        for (double* field : fields) {
            uint64_t bits;
            if (!readBE(&stream, bits, 8))
                return DB_STS_READ;
            *field = std::bit_cast<double>(bits);
        }
    }
    if (hasExtraWord) {
        uint64_t word;
        if (!readBE(&stream, word, 4))
            return DB_STS_READ;
        extraWord = static_cast<uint32_t>(word);
    }
    // The stored order is extra word, then transparent array, then no-data array, and reading must
    // follow it.
    if (hasTransparentValue)
        if (const int status = readArray(stream, transparentValue))
            return status;
    if (hasNoDataValue)
        if (const int status = readArray(stream, noDataValue))
            return status;
    return 0;
}

int readGeoRecord(ImageContainer& container, int32_t imageIndex, bool& present, GeoRecord& record)
{
    DataObjectDirectory directory(&container);
    if (const int status = directory.open())
        return status;
    const DataObjectKey key{GEO_RECORD_ID1, GEO_RECORD_ID2, imageIndex};
    if (!directory.contains(key)) {
        present = false;
        return 0;
    }
    present = true;
    OwnedStream memory(newMemoryStream());
    if (memory == nullptr)
        return DB_STS_POSITION;
    // The object's bytes are copied into a memory stream and rewound, so the record decodes from
    // position 0.
    int status = directory.copyTo(key, memory.get());
    if (status == 0)
        status = memory->seek(0, QV_SEEK_BEG);
    if (status == 0)
        status = record.read(*memory);
    // The memory stream is closed on every path, and a decoding failure takes precedence over a
    // close failure.
    const int closed = closeOwnedStream(memory);
    return status != 0 ? status : closed;
}

int readGeoRecords(ImageContainer& container, std::map<int32_t, std::unique_ptr<GeoRecord>>& records)
{
    records.clear();
    std::vector<DBObject*> objects;
    // One search covers every image, because the index is left as -1, as the type keys in
    // DBObjectType leave theirs.
    if (const int status = container.findObjects(
            DBObjectHeader(OBJECT_KIND_DATA, GEO_RECORD_ID1, GEO_RECORD_ID2, -1, 255, 255), objects))
        return status;
    for (DBObject* object : objects) {
        const auto* data = dynamic_cast<const DataObject*>(object);
        if (data == nullptr)
            continue;
        // operator[] creates an empty slot, so a slot that is already filled means this index was
        // seen before.
        auto& record = records[object->header().index];
        // Two records of one image: which is meant cannot be told.
        if (record)
            return DB_STS_MALFORMED;
        record = std::make_unique<GeoRecord>();
        QVDynamicMemStream memory;
        if (memory.open() != 0)
            return DB_STS_POSITION;
        int status = 0;
        // An empty payload is not written, so the read below meets an empty stream.
        if (data->length() != 0 && memory.write(data->data().data(), data->length()) != data->length())
            status = DB_STS_WRITE;
        if (status == 0)
            status = memory.seek(0, QV_SEEK_BEG);
        if (status == 0)
            status = record->read(memory);
        // The first failure ends the walk. Records already decoded, and the failed one, stay in
        // the map.
        if (status)
            return status;
    }
    return 0;
}

} // namespace Quorvel
