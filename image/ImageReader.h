#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "image/ColorMap.h"
#include "image/PixelProperties.h"
#include "image/PixelValue.h"

namespace Quorvel {

class MetadataDatabase;
class OG2Decoder;
class ProgressMonitor;
class RegionDecoder;

// The face of an opened image: size, bands, levels, pixel format, georeference, dynamic range,
// background pixel, metadata and the factory of its region decoder. The base holds what every
// reader has and derives most of it from the "IMAGE::" keys of the image's metadata.
class ImageReader {
public:
    explicit ImageReader(ProgressMonitor* monitor);
    virtual ~ImageReader();

    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    virtual int32_t width() = 0;
    virtual int32_t height() = 0;
    virtual int32_t bandCount() = 0;
    virtual int32_t levelCount() = 0;
    // The reader's format, the dynamic range as its window (only when both values are
    // present) and the default-data samples, zero without them.
    virtual PixelValue backgroundPixel();
    // Three version bytes of the coded image.
    virtual void version(uint8_t out[3]) = 0;
    virtual const MetadataDatabase& metadata() = 0;
    virtual OG2Decoder* nativeDecoder() = 0;
    // A new region decoder owned by the caller, or null.
    virtual RegionDecoder* createRegionDecoder() = 0;
    virtual bool getDynamicRange(double& window, double& level);
    virtual bool getDynamicRangeBounds(double& minimum, double& maximum);
    virtual bool isOG3() = 0;
    virtual bool imageInfoFlag() = 0;
    virtual int32_t imageInfoValue() = 0;
    virtual bool hasOG2Data() = 0;
    virtual void readMetadataProperties();
    virtual void readDitherSetting();

    const PixelProperties* pixelProperties() const { return &properties_; }
    int32_t colorSpace() const { return properties_.colorSpace(); }
    int32_t sampleType() const { return properties_.sampleType(); }
    const ColorMap* colorMap() const { return &colorMap_; }
    bool hasGeoData() const { return geoPresent_; }
    bool ditherAllowed() const { return dither_; }
    ProgressMonitor* progressMonitor() const { return monitor_; }

    // Each copies its value (also without a georeference) and answers whether there is one.
    bool getXResolution(double& out) const;
    bool getYResolution(double& out) const;
    bool getXOrigin(double& out) const;
    bool getYOrigin(double& out) const;
    bool getXRotation(double& out) const;
    bool getYRotation(double& out) const;

protected:
    void readGeoreference();
    void readInputLut();
    void readDefaultDataValue();

    bool geoPresent_ = false;
    double xResolution_ = 1.0;
    double yResolution_ = 1.0;
    double xOrigin_ = 0.0;
    double yOrigin_ = 0.0;
    double xRotation_ = 0.0;
    double yRotation_ = 0.0;
    bool dither_ = true;
    ColorMap colorMap_;
    std::optional<double> window_;
    std::optional<double> level_;
    PixelProperties properties_;
    // One sample per band, 8-bit or 16-bit as the image's samples.
    std::unique_ptr<uint16_t[]> defaultData_;
    ProgressMonitor* monitor_;
};

} // namespace Quorvel
