/*
 * Writes an image to a BMP file strip by strip, with its rows stored bottom-up. adaptFormat fixes
 * the pixel layout the file takes: 4-byte row alignment, one grey sample, or three samples in
 * reversed band order. beginFile fills the file with zeros to its final length and then writes the
 * headers, plus a 256-entry palette for grey. Each writeStrip measures its position back from the
 * end of that pre-sized file, using bytesWritten_. Strips that arrive top to bottom therefore fill
 * the file from its end toward the headers, so beginFile must run before the first strip.
 */
#include "export/BmpImageWriter.h"

#include "export/ExportStatus.h"

#include <cstring>
#include <vector>

namespace Quorvel {

namespace {

// Low byte first, the little-endian order in which BMP headers store every field.
void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

// The headers (and the grey palette) in their little-endian file form.
std::vector<uint8_t> headerBytes(const BmpFileHeader& file, const BmpInfoHeader& info, bool gray)
{
    std::vector<uint8_t> out;
    out.reserve(BMP_GRAY_PIXEL_OFFSET);
    put16(out, file.type);
    put32(out, file.fileSize);
    put16(out, file.reserved1);
    put16(out, file.reserved2);
    put32(out, file.pixelOffset);
    put32(out, info.headerSize);
    put32(out, static_cast<uint32_t>(info.width));
    put32(out, static_cast<uint32_t>(info.height));
    put16(out, info.planes);
    put16(out, info.bitsPerPixel);
    put32(out, info.compression);
    put32(out, info.imageSize);
    put32(out, static_cast<uint32_t>(info.xResolution));
    put32(out, static_cast<uint32_t>(info.yResolution));
    put32(out, info.colorsUsed);
    put32(out, info.importantColors);
    // Grey pixels are palette indexes, so entry i holds level i in its blue, green and red bytes,
    // followed by a zero byte: 256 entries of 4 bytes.
    if (gray) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint8_t level = static_cast<uint8_t>(i);
            out.insert(out.end(), {level, level, level, 0});
        }
    }
    return out;
}

} // namespace

BmpImageWriter::BmpImageWriter(const QVFileSpec& path) : FileImageWriter(path) {}

bool BmpImageWriter::isGray() const
{
    return properties().colorSpace() == COLOR_SPACE_GRAY;
}

void BmpImageWriter::adaptFormat()
{
    PixelProperties& format = mutableProperties();
    // BMP rows are padded to a multiple of 4 bytes.
    format.setRowAlignment(4);
    if (format.colorSpace() == COLOR_SPACE_GRAY) {
        // The file's pixel is the one grey sample: the host's offset among its own samples
        // does not apply to it.
        format.setSamplesPerPixel(1);
        format.setBandOffsets(nullptr);
        return;
    }
    if (format.colorSpace() != COLOR_SPACE_RGB)
        format.setColorSpace(COLOR_SPACE_RGB);
    format.setSamplesPerPixel(3);
    // Reverses the band offsets so that the three samples lie in the blue-green-red order of a BMP
    // pixel.
    static const int32_t blueGreenRed[3] = {2, 1, 0};
    format.setBandOffsets(blueGreenRed);
}

void BmpImageWriter::seekOrRaise(int64_t offset, int origin)
{
    if (fseeko(file_, static_cast<off_t>(offset), origin) != 0)
        raiseFileStatus(QV_STS_BMP_SEEK);
}

void BmpImageWriter::beginFile()
{
    if (file_ == nullptr)
        raiseFileStatus(QV_STS_EXPORT_FILE);
    const bool gray = isGray();
    const ImageRect& area = region();
    const int64_t width = area.width();
    const int64_t height = area.height();
    const int64_t stride = rowStride();
    const uint32_t pixelOffset = gray ? BMP_GRAY_PIXEL_OFFSET : BMP_COLOR_PIXEL_OFFSET;
    // The driver limits the strip buffer to 2 GB, so the file's size fits its 32-bit field.
    const int64_t fileSize = height * stride + pixelOffset;

    // The file at its final length, so that strips can be placed from its end.
    std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(fileSize, 1 << 20)), 0);
    // Written in chunks of at most 1 MiB: a 3 MiB file, for example, takes three writes of the
    // same zero buffer.
    for (int64_t left = fileSize; left > 0;) {
        size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(zeros.size())));
        if (std::fwrite(zeros.data(), 1, n, file_) != n)
            raiseFileStatus(QV_STS_EXPORT_FILE);
        left -= static_cast<int64_t>(n);
    }
    seekOrRaise(0, SEEK_SET);

    fileHeader_.fileSize = static_cast<uint32_t>(fileSize);
    fileHeader_.pixelOffset = pixelOffset;
    infoHeader_.width = static_cast<int32_t>(width);
    infoHeader_.height = static_cast<int32_t>(height);
    const int32_t bits = properties().bitsPerSample();
    // One sample per pixel for grey and three otherwise, so 8-bit samples give 8 or 24 bits per
    // pixel.
    infoHeader_.bitsPerPixel = static_cast<uint16_t>(gray ? bits : 3 * bits);
    infoHeader_.imageSize = gray ? static_cast<uint32_t>(height * width) : 0;

    std::vector<uint8_t> headers = headerBytes(fileHeader_, infoHeader_, gray);
    if (std::fwrite(headers.data(), 1, headers.size(), file_) != headers.size())
        raiseFileStatus(QV_STS_EXPORT_FILE);
    seekOrRaise(0, SEEK_END);
}

void BmpImageWriter::writeStrip()
{
    if (file_ == nullptr)
        raiseFileStatus(QV_STS_BMP_SEEK);
    const int64_t stride = rowStride();
    const int32_t rows = currentStrip().height();
    const int64_t stripBytes = rows * stride;

    seekOrRaise(0, SEEK_END);
    off_t end = ftello(file_);
    if (end < 0)
        raiseFileStatus(QV_STS_BMP_SEEK);
    // Places the strip just before the bytes already written. For example, with a stride of 12 and
    // two strips of 5 rows, stripBytes is 60: the first strip lands at the end minus 60, and the
    // second at the end minus 120, which is the pixel offset.
    seekOrRaise(static_cast<int64_t>(end) - stripBytes - bytesWritten_, SEEK_SET);

    // Bottom-up: the strip's last row first.
    const uint8_t* strip = buffer();
    int64_t written = 0;
    // Within a strip the rows go last to first, so the image's top row ends up last in the file.
    for (int32_t row = rows - 1; row >= 0; --row)
        written += static_cast<int64_t>(std::fwrite(strip + row * stride, 1, static_cast<size_t>(stride), file_));
    // written sums the fwrite counts, so a short write on any row raises QV_STS_EXPORT_FILE once
    // all rows have been tried.
    if (written != stripBytes)
        raiseFileStatus(QV_STS_EXPORT_FILE);
    bytesWritten_ += stripBytes;
}

} // namespace Quorvel
