/*
 * Implements the metadata-driven part of the image reader: readMetadataProperties turns the
 * IMAGE:: keys into the dither flag, georeference, sample type, bits per sample, dynamic range,
 * colour space, input lookup table and default data value. It throws QVUtilException for an
 * unknown data type, an unsupported band count or a colour space with more components than bands.
 * Derived readers supply the size, band count and metadata database that this pass reads. The
 * getters and backgroundPixel report only what the pass stored, or the field defaults before it.
 */
#include "image/ImageReader.h"

#include <climits>
#include <cstring>

#include "image/ImageStatus.h"
#include "support/MetadataDatabase.h"
#include "support/QVUtilException.h"

namespace Quorvel {

namespace {

// "IMAGE::DATA_TYPE" codes.
constexpr uint32_t DATA_TYPE_U8 = 0;
constexpr uint32_t DATA_TYPE_F32 = 1;
constexpr uint32_t DATA_TYPE_U16 = 2;

// Bit length of v: 256 needs 9 bits, so a window of 256 gives (256 - 1) -> 8.
int32_t bitLength(uint32_t v)
{
    int32_t bits = 0;
    while (v) {
        ++bits;
        v >>= 1;
    }
    return bits;
}

// Value number v of a record counted row by row, or null when the record lacks it.
const MetadataValue* valueAt(const MetadataRecord& record, uint64_t v)
{
    // A record with no columns has no addressable values.
    const uint32_t columns = record.columnCount();
    if (columns == 0)
        return nullptr;
    // With 3 columns, value 7 is row 2, column 1; a short row gives null rather than reading past
    // its end.
    const uint64_t row = v / columns;
    const uint64_t column = v % columns;
    if (row >= record.rowCount() || column >= record.row(uint32_t(row)).size())
        return nullptr;
    return &record.row(uint32_t(row))[size_t(column)];
}

} // namespace

ImageReader::ImageReader(ProgressMonitor* monitor) : monitor_(monitor) {}

ImageReader::~ImageReader() = default;

PixelValue ImageReader::backgroundPixel()
{
    // Starts from the reader's pixel format; the window and level are attached only when both were
    // read.
    PixelValue pixel(properties_);
    if (window_ && level_) {
        pixel.setWindowWidth(float(*window_));
        pixel.setWindowCenter(float(*level_));
    }
    if (defaultData_) {
        const int32_t bands = bandCount();
        const size_t bytes = pixel.sampleBytes();
        auto* out = static_cast<uint8_t*>(pixel.samples());
        // The samples are bands wide; the pixel may hold fewer (or padding) samples.
        if (properties_.sampleType() == SAMPLE_TYPE_U8) {
            // 8-bit case: each stored 16-bit value is narrowed to one byte, stopping at the
            // pixel's byte count.
            for (int32_t i = 0; i < bands && size_t(i) < bytes; ++i)
                out[i] = uint8_t(defaultData_[i]);
        } else if (properties_.sampleType() == SAMPLE_TYPE_U16) {
            // 16-bit case: two bytes per band are copied in host byte order while a whole sample
            // fits; float images keep the pixel's samples as constructed.
            for (int32_t i = 0; i < bands && size_t(i) * 2 + 2 <= bytes; ++i)
                std::memcpy(out + size_t(i) * 2, &defaultData_[i], 2);
        }
    }
    return pixel;
}

bool ImageReader::getDynamicRange(double& window, double& level)
{
    if (!window_ || !level_)
        return false;
    window = *window_;
    level = *level_;
    return true;
}

bool ImageReader::getDynamicRangeBounds(double& minimum, double& maximum)
{
    if (!window_ || !level_)
        return false;
    // The stored window and level are converted to bounds through windowLevelToRange.
    windowLevelToRange(*window_, *level_, minimum, maximum);
    return true;
}

bool ImageReader::getXResolution(double& out) const
{
    // Without a georeference the field defaults come back: resolution 1, rotation 0, x origin 0
    // and the y origin that readGeoreference set to the last row.
    out = xResolution_;
    return geoPresent_;
}

bool ImageReader::getYResolution(double& out) const
{
    out = yResolution_;
    return geoPresent_;
}

bool ImageReader::getXOrigin(double& out) const
{
    out = xOrigin_;
    return geoPresent_;
}

bool ImageReader::getYOrigin(double& out) const
{
    out = yOrigin_;
    return geoPresent_;
}

bool ImageReader::getXRotation(double& out) const
{
    out = xRotation_;
    return geoPresent_;
}

bool ImageReader::getYRotation(double& out) const
{
    out = yRotation_;
    return geoPresent_;
}

void ImageReader::readDitherSetting()
{
    // The key's presence alone disables dithering; its value is never read.
    dither_ = !metadata().contains("IMAGE::NO_DITHER");
}

void ImageReader::readMetadataProperties()
{
    const MetadataDatabase& db = metadata();
    // Dither and georeference come first; neither depends on the pixel format set below.
    readDitherSetting();
    readGeoreference();

    // A missing data type means 8-bit samples.
    uint32_t dataType = DATA_TYPE_U8;
    if (db.contains("IMAGE::DATA_TYPE"))
        dataType = db.get("IMAGE::DATA_TYPE").firstValue().asUInt32();
    switch (dataType) {
    case DATA_TYPE_U8:
        properties_.setSampleType(SAMPLE_TYPE_U8);
        break;
    case DATA_TYPE_F32:
        properties_.setSampleType(SAMPLE_TYPE_F32);
        break;
    case DATA_TYPE_U16:
        properties_.setSampleType(SAMPLE_TYPE_U16);
        break;
    default:
        throw QVUtilException(QV_STS_BAD_IMAGE_PROPERTY);
    }

    bool bitsSet = false;
    // Float samples ignore BITS_PER_SAMPLE; for integer types an explicit value wins over one
    // derived from the window below.
    if (properties_.sampleType() != SAMPLE_TYPE_F32 && db.contains("IMAGE::BITS_PER_SAMPLE")) {
        properties_.setBitsPerSample(db.get("IMAGE::BITS_PER_SAMPLE").firstValue().asUInt16());
        bitsSet = true;
    }

    if (db.contains("IMAGE::DYNAMIC_RANGE_WINDOW") && db.contains("IMAGE::DYNAMIC_RANGE_LEVEL")) {
        window_ = db.get("IMAGE::DYNAMIC_RANGE_WINDOW").firstValue().asDouble();
        level_ = db.get("IMAGE::DYNAMIC_RANGE_LEVEL").firstValue().asDouble();
        // A window of 1000 truncates to 1000, and 999 needs 10 bits; a window of 0 or 1 gives 0
        // bits.
        if (!bitsSet) {
            // The window is truncated to an unsigned integer; one outside that range (or
            // not a number) counts as 0.
            const double w = *window_;
            const uint32_t truncated = (w >= 0.0 && w < 4294967296.0) ? uint32_t(w) : 0;
            properties_.setBitsPerSample(bitLength(truncated - (truncated ? 1 : 0)));
        }
    }

    int32_t space;
    if (db.contains("IMAGE::COLOR_SCHEME")) {
        space = int32_t(db.get("IMAGE::COLOR_SCHEME").firstValue().asUInt32());
        // A colour space with more components than the image has bands would make every
        // converter read past the decoded strips.
        if (samplesPerColorSpace(space) > bandCount())
            throw QVUtilException(QV_STS_BAD_IMAGE_PROPERTY);
    } else {
        // Without a colour scheme the band count decides: 1, 3 and 4 bands become grey, RGB and
        // CMYK, and any other count throws.
        switch (bandCount()) {
        case 1:
            space = COLOR_SPACE_GRAY;
            break;
        case 3:
            space = COLOR_SPACE_RGB;
            break;
        case 4:
            space = COLOR_SPACE_CMYK;
            break;
        default:
            throw QVUtilException(QV_STS_BAD_IMAGE_PROPERTY);
        }
    }
    properties_.setColorSpace(space);

    // Both steps need the sample type set above: the lookup table is built in that type, and the
    // default data is read as 8 or 16 bits.
    readInputLut();
    readDefaultDataValue();
}

void ImageReader::readGeoreference()
{
    const MetadataDatabase& db = metadata();
    const MetadataRecord& origin = db.get("IMAGE::XY_ORIGIN");
    // An origin record without two values in its first row is no georeference.
    const bool originUsable = !origin.isNull() && origin.rowCount() > 0 && origin.row(0).size() >= 2;
    // Both resolutions must be present as well; the rotations are optional and otherwise stay 0.
    if (originUsable && db.contains("IMAGE::X_RESOLUTION") && db.contains("IMAGE::Y_RESOLUTION")) {
        xOrigin_ = origin.row(0)[0].asDouble();
        yOrigin_ = origin.row(0)[1].asDouble();
        xResolution_ = db.get("IMAGE::X_RESOLUTION").firstValue().asDouble();
        yResolution_ = db.get("IMAGE::Y_RESOLUTION").firstValue().asDouble();
        if (db.contains("IMAGE::X_ROTATION") && db.contains("IMAGE::Y_ROTATION")) {
            xRotation_ = db.get("IMAGE::X_ROTATION").firstValue().asDouble();
            yRotation_ = db.get("IMAGE::Y_ROTATION").firstValue().asDouble();
        }
        geoPresent_ = true;
    } else {
        // Without a georeference only the y origin moves, to the last row index, e.g. 511 for a
        // 512-row image.
        yOrigin_ = double(height()) - 1.0;
    }
}

void ImageReader::readInputLut()
{
    const MetadataRecord& lut = metadata().get("IMAGE::INPUT_LUT");
    if (lut.isNull())
        return;
    const uint32_t columns = lut.columnCount();
    // Only one- or three-column tables are read, as grey or RGB maps; any other table leaves the
    // colour map unchanged.
    if (columns != 1 && columns != 3)
        return;
    const int32_t space = columns == 1 ? COLOR_SPACE_GRAY : COLOR_SPACE_RGB;
    const uint32_t rows = lut.rowCount();
    // Keeps the row count inside the ColorMap's int32 entry count.
    if (rows > uint32_t(INT32_MAX))
        return;
    const int32_t type = properties_.sampleType();
    // Built with null data, so entries start zeroed; the map takes the image's sample type.
    ColorMap map(space, int32_t(rows), type, nullptr);
    for (uint32_t e = 0; e < rows; ++e) {
        for (uint32_t i = 0; i < columns; ++i) {
            // All first components come first, then all second ones, and so on.
            const MetadataValue* value = valueAt(lut, uint64_t(e) + uint64_t(i) * rows);
            // With 256 rows, entry 5's second component is value 261. A missing value abandons the
            // whole table: the partly filled map is dropped and colorMap_ keeps its previous
            // contents.
            if (!value)
                return;
            if (type == SAMPLE_TYPE_U8)
                map.entryU8(int32_t(e))[i] = value->asUInt8();
            else if (type == SAMPLE_TYPE_U16)
                map.entryU16(int32_t(e))[i] = value->asUInt16();
            else
                map.entryF32(int32_t(e))[i] = float(value->asDouble());
        }
    }
    // Copy assignment rebinds the copied matcher to colorMap_ itself.
    colorMap_ = map;
}

void ImageReader::readDefaultDataValue()
{
    const MetadataDatabase& db = metadata();
    const int32_t type = properties_.sampleType();
    const MetadataRecord* record = nullptr;
    // DEFAULT_DATA_VALUE takes precedence; NO_DATA_VALUE is used only for 8-bit images.
    if (db.contains("IMAGE::DEFAULT_DATA_VALUE"))
        record = &db.get("IMAGE::DEFAULT_DATA_VALUE");
    else if (type == SAMPLE_TYPE_U8 && db.contains("IMAGE::NO_DATA_VALUE"))
        record = &db.get("IMAGE::NO_DATA_VALUE");
    const int32_t bands = bandCount();
    // The first row must hold a value for every band. Otherwise, and for float images below,
    // defaultData_ keeps whatever it held before.
    if (!record || record->rowCount() == 0 || bands <= 0 || record->row(0).size() < size_t(bands))
        return;
    if (type != SAMPLE_TYPE_U8 && type != SAMPLE_TYPE_U16)
        return;
    std::unique_ptr<uint16_t[]> samples(new uint16_t[size_t(bands)]);
    for (int32_t i = 0; i < bands; ++i) {
        const MetadataValue& value = record->row(0)[size_t(i)];
        // 8-bit values are kept in 16-bit slots too; backgroundPixel narrows them again.
        samples[size_t(i)] = type == SAMPLE_TYPE_U8 ? value.asUInt8() : value.asUInt16();
    }
    // Replaced only after every band has been read.
    defaultData_ = std::move(samples);
}

} // namespace Quorvel
