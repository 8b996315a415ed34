#pragma once
// An image reader with settable size, bands, levels and metadata, for tests of everything
// that talks to the reader interface: request set-up, decoder objects, Quiblet overviews.
#include <cstdint>
#include <functional>
#include <vector>

#include "image/ImageReader.h"
#include "support/MetadataDatabase.h"

namespace QuorvelTest {

// A metadata database that the test fills.
class FakeMetadataDatabase : public Quorvel::MetadataDatabase {
public:
    // One record of rows x columns values (the columns of the first row); the shape follows
    // from the counts.
    void add(const char* key, const std::vector<std::vector<Quorvel::MetadataValue>>& rows);
    // A scalar.
    void add(const char* key, const Quorvel::MetadataValue& value);
};

class FakeImageReader : public Quorvel::ImageReader {
public:
    FakeImageReader(int32_t width, int32_t height, int32_t bands, int32_t levels,
                    Quorvel::ProgressMonitor* monitor = nullptr);

    FakeMetadataDatabase database;
    // Made by createRegionDecoder (null when unset).
    std::function<Quorvel::RegionDecoder*()> regionDecoderFactory;
    bool og3 = true;

    int32_t width() override { return width_; }
    int32_t height() override { return height_; }
    int32_t bandCount() override { return bands_; }
    int32_t levelCount() override { return levels_; }
    void version(uint8_t out[3]) override;
    const Quorvel::MetadataDatabase& metadata() override { return database; }
    Quorvel::OG2Decoder* nativeDecoder() override { return nullptr; }
    Quorvel::RegionDecoder* createRegionDecoder() override;
    bool isOG3() override { return og3; }
    bool imageInfoFlag() override { return false; }
    int32_t imageInfoValue() override { return 0; }
    bool hasOG2Data() override { return !og3; }

    // Direct settings, as a format reader makes them.
    Quorvel::PixelProperties& properties() { return properties_; }
    void setDynamicRange(double window, double level);
    void setGeoreference(double xOrigin, double yOrigin, double xResolution, double yResolution);
    void setDefaultData(const std::vector<uint16_t>& samples);

private:
    int32_t width_;
    int32_t height_;
    int32_t bands_;
    int32_t levels_;
};

} // namespace QuorvelTest
