/*
 * Fills in a test image reader and its metadata. add turns nested rows of values into one
 * MetadataRecord whose shape follows from the counts. The reader keeps dynamic range, georeference
 * and default sample settings that a test sets directly.
 */
#include "tests/common/FakeImageReader.h"

#include <algorithm>

#include "image/RegionDecoder.h"

using namespace Quorvel;

namespace QuorvelTest {

void FakeMetadataDatabase::add(const char* key, const std::vector<std::vector<MetadataValue>>& rows)
{
    const uint32_t rowCount = uint32_t(rows.size());
    const uint32_t columns = rows.empty() ? 0 : uint32_t(rows[0].size());
    // More than one row makes an array, one row of several values a vector, and anything else a
    // scalar: {{1,2,3}} is a vector, {{1},{2}} an array.
    const int shape = rowCount > 1 ? METADATA_SHAPE_ARRAY : columns > 1 ? METADATA_SHAPE_VECTOR : METADATA_SHAPE_SCALAR;
    MetadataRecord record(key, shape, columns, rowCount);
    for (uint32_t r = 0; r < rowCount; ++r)
        for (uint32_t c = 0; c < columns && c < rows[r].size(); ++c)
            record.row(r)[c] = rows[r][c];
    impl().insert(record);
}

void FakeMetadataDatabase::add(const char* key, const MetadataValue& value)
{
    add(key, std::vector<std::vector<MetadataValue>>{{value}});
}

FakeImageReader::FakeImageReader(int32_t width, int32_t height, int32_t bands, int32_t levels, ProgressMonitor* monitor)
    : ImageReader(monitor), width_(width), height_(height), bands_(bands), levels_(levels)
{
}

void FakeImageReader::version(uint8_t out[3])
{
    out[0] = 3;
    out[1] = 0;
    out[2] = 26;
}

RegionDecoder* FakeImageReader::createRegionDecoder()
{
    // The test's function runs on each call, and an empty function gives null.
    return regionDecoderFactory ? regionDecoderFactory() : nullptr;
}

void FakeImageReader::setDynamicRange(double window, double level)
{
    window_ = window;
    level_ = level;
}

void FakeImageReader::setGeoreference(double xOrigin, double yOrigin, double xResolution, double yResolution)
{
    geoPresent_ = true;
    xOrigin_ = xOrigin;
    yOrigin_ = yOrigin;
    xResolution_ = xResolution;
    yResolution_ = yResolution;
}

void FakeImageReader::setDefaultData(const std::vector<uint16_t>& samples)
{
    // The buffer holds at least one sample per band, and at least one sample, all zeroed: with 3
    // bands and samples {7} it holds 7, 0, 0.
    defaultData_.reset(new uint16_t[std::max(samples.size(), size_t(std::max(bands_, 1)))]());
    for (size_t i = 0; i < samples.size(); ++i)
        defaultData_[i] = samples[i];
}

} // namespace QuorvelTest
