#pragma once
// Uncompressed Windows bitmaps: 24 bits per pixel in blue, green, red order for colour images,
// 8 bits per pixel with a grey palette for grey images, rows stored bottom-up. The file is
// first written at its full length, then filled in, so that strips, which arrive top first,
// can be placed from the end.
#include "export/FileImageWriter.h"

#include <cstdint>

namespace Quorvel {

constexpr uint16_t BMP_TYPE = 0x4D42; // "BM"
constexpr uint32_t BMP_FILE_HEADER_SIZE = 14;
constexpr uint32_t BMP_INFO_HEADER_SIZE = 40;
constexpr uint32_t BMP_PALETTE_SIZE = 256 * 4;
constexpr uint32_t BMP_COLOR_PIXEL_OFFSET = BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE;  // 54
constexpr uint32_t BMP_GRAY_PIXEL_OFFSET = BMP_COLOR_PIXEL_OFFSET + BMP_PALETTE_SIZE;     // 1078

struct BmpFileHeader {
    uint16_t type = BMP_TYPE;
    uint32_t fileSize = 0;
    uint16_t reserved1 = 0;
    uint16_t reserved2 = 0;
    uint32_t pixelOffset = 0;
};

struct BmpInfoHeader {
    uint32_t headerSize = BMP_INFO_HEADER_SIZE;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitsPerPixel = 0;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    int32_t xResolution = 0;
    int32_t yResolution = 0;
    uint32_t colorsUsed = 0;
    uint32_t importantColors = 0;
};

class BmpImageWriter : public FileImageWriter {
public:
    explicit BmpImageWriter(const QVFileSpec& path);

protected:
    void adaptFormat() override;
    void beginFile() override;
    void writeStrip() override;

private:
    bool isGray() const;
    void seekOrRaise(int64_t offset, int origin);

    BmpFileHeader fileHeader_;
    BmpInfoHeader infoHeader_;
    int64_t bytesWritten_ = 0;
};

} // namespace Quorvel
