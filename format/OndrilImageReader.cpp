/*
 * Opens Ondril images. The stream form checks the five-byte head and picks an OG2 or OG3 inner
 * reader by the generation byte. It then copies georeference, colour map, dynamic range and pixel
 * properties from that reader into its own fields, and forwards the other queries to it on each
 * call. The file form first opens its own stream, chosen by the file's size, and afterwards
 * overrides the georeference from a world file next to the image. Inner readers are deleted before
 * the stream they read through, both in the file form's failing constructor and in its destructor.
 */
#include "format/OndrilImageReader.h"

#include "format/container/DBVersion.h"
#include "format/og2/OG2ImageReader.h"
#include "format/og3/OG3ImageReader.h"
#include "image/PixelValue.h"
#include "support/QVFileStream.h"
#include "support/QVHandleStream.h"
#include "support/QVStream.h"
#include "support/QVStreamUtils.h"
#include "support/QVUtilException.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Quorvel {

namespace {

enum : int32_t {
    READER_STS_STREAM_NOT_OPEN = 13002,
    READER_STS_SEEK = 13003,
    READER_STS_SHORT_READ = 13006,
    READER_STS_GENERATION = 13011,
    READER_STS_MAGIC = 13021,
};

constexpr int kSeekFromStart = 1;
constexpr int8_t kGenerationOG3 = 3;
// Largest size for which the stdio stream is used; a file one byte larger gets the handle stream.
constexpr int64_t kLargestStdioFile = 2147483647;
constexpr const char* kWorldFileExtension = "ONW";
constexpr int kWorldFileLines = 6;
// Characters of a world-file line that are looked at; the rest of a longer line is passed over,
// so that it never becomes the next value.
constexpr size_t kWorldFileLineLimit = 255;

// One line of a text file without its end, at most kWorldFileLineLimit characters of it; false
// at the end of the file before any character.
bool readLine(FILE* file, std::string& line)
{
    line.clear();
    int c = std::fgetc(file);
    if (c == EOF)
        return false;
    // Characters past the limit are read and dropped, so a 300-character line yields its first 255
    // and the next read starts after its newline.
    for (; c != EOF && c != '\n'; c = std::fgetc(file))
        if (line.size() < kWorldFileLineLimit)
            line.push_back(char(c));
    return true;
}

} // namespace

QVStream* openReadStream(const QVFileSpec& path)
{
    const int64_t size = fileSize(path);
    // A negative size means the file could not be sized, and no stream is opened.
    if (size < 0 || path.nativePath() == nullptr)
        return nullptr;
    if (size <= kLargestStdioFile)
        return openFileStreamForReading(path.nativePath());
    return openHandleStreamForReading(path.nativePath());
}

bool readWorldFile(const QVFileSpec& path, double values[6])
{
    const char* native = path.nativePath();
    if (native == nullptr)
        return false;
    FILE* file = std::fopen(native, "rt");
    if (file == nullptr)
        return false;
    int lines = 0;
    std::string line;
    // Stops after six lines even when more follow. When fewer than six are found, the values
    // already parsed stay in `values`.
    for (; lines < kWorldFileLines && readLine(file, line); ++lines)
        values[lines] = std::strtod(line.c_str(), nullptr);
    std::fclose(file);
    return lines == kWorldFileLines;
}

OndrilImageReader::OndrilImageReader(QVStream* stream, ProgressMonitor* monitor, ReaderOpenType type)
    : ImageReader(monitor), type_(type)
{
    open(stream);
}

OndrilImageReader::OndrilImageReader(ProgressMonitor* monitor, ReaderOpenType type) : ImageReader(monitor), type_(type)
{
}

OndrilImageReader::~OndrilImageReader() = default;

void OndrilImageReader::releaseInner()
{
    inner_ = nullptr;
    og3_.reset();
    og2_.reset();
}

void OndrilImageReader::open(QVStream* stream)
{
    stream_ = stream;
    // The open type's low bit, honoured only for types 0 to 7: 5 keeps the file open, 9 does not.
    const bool keepOpen = (type_ & 1) != 0 && type_ >= 0 && type_ <= 7;
    if (stream == nullptr || !stream->isOpen())
        throw QVUtilException(READER_STS_STREAM_NOT_OPEN);
    if (stream->seek(0, kSeekFromStart) != 0)
        throw QVUtilException(READER_STS_SEEK);
    uint8_t head[5] = {};
    if (stream->read(head, sizeof head) < sizeof head)
        throw QVUtilException(READER_STS_SHORT_READ);
    if (std::memcmp(head, DBVersion::MAGIC, sizeof DBVersion::MAGIC) != 0)
        throw QVUtilException(READER_STS_MAGIC);
    // Read as signed, so every byte below 3, including those that become negative, selects the OG2
    // reader.
    const auto generation = static_cast<int8_t>(head[4]);
    if (generation > kGenerationOG3)
        throw QVUtilException(READER_STS_GENERATION);
    if (generation < kGenerationOG3) {
        // The OG2 reader gets the stream just past the five head bytes, while the OG3 reader gets
        // it rewound to the start.
        og2_ = std::make_unique<OG2ImageReader>(stream, monitor_, type_);
        inner_ = og2_.get();
    } else {
        if (stream->seek(0, kSeekFromStart) != 0)
            throw QVUtilException(READER_STS_SEEK);
        og3_ = std::make_unique<OG3ImageReader>(stream, monitor_, keepOpen, type_);
        inner_ = og3_.get();
    }
    copyProperties();
}

void OndrilImageReader::copyProperties()
{
    geoPresent_ = inner_->hasGeoData();
    inner_->getXResolution(xResolution_);
    inner_->getYResolution(yResolution_);
    inner_->getXOrigin(xOrigin_);
    inner_->getYOrigin(yOrigin_);
    inner_->getXRotation(xRotation_);
    inner_->getYRotation(yRotation_);
    dither_ = inner_->ditherAllowed();
    colorMap_ = *inner_->colorMap();
    double window = 0, level = 0;
    // Without a dynamic range, both optional fields are emptied rather than left as they were.
    if (inner_->getDynamicRange(window, level)) {
        window_ = window;
        level_ = level;
    } else {
        window_.reset();
        level_.reset();
    }
    properties_ = *inner_->pixelProperties();
}

int32_t OndrilImageReader::width() { return inner_->width(); }
int32_t OndrilImageReader::height() { return inner_->height(); }
int32_t OndrilImageReader::bandCount() { return inner_->bandCount(); }
int32_t OndrilImageReader::levelCount() { return inner_->levelCount(); }
PixelValue OndrilImageReader::backgroundPixel() { return inner_->backgroundPixel(); }
void OndrilImageReader::version(uint8_t out[3]) { inner_->version(out); }
const MetadataDatabase& OndrilImageReader::metadata() { return inner_->metadata(); }
OG2Decoder* OndrilImageReader::nativeDecoder() { return inner_->nativeDecoder(); }
RegionDecoder* OndrilImageReader::createRegionDecoder() { return inner_->createRegionDecoder(); }
bool OndrilImageReader::imageInfoFlag() { return inner_->imageInfoFlag(); }
int32_t OndrilImageReader::imageInfoValue() { return inner_->imageInfoValue(); }
bool OndrilImageReader::hasOG2Data() { return inner_->hasOG2Data(); }

OndrilFileImageReader::OndrilFileImageReader(const QVFileSpec& path, ProgressMonitor* monitor, ReaderOpenType type)
    : OndrilImageReader(monitor, type), path_(path)
{
    ownStream_.reset(openReadStream(path));
    if (!ownStream_ || !ownStream_->isOpen() || ownStream_->seek(0, kSeekFromStart) != 0)
        throw QVUtilException(READER_STS_STREAM_NOT_OPEN);
    // If open throws, the inner reader is deleted here, before unwinding closes ownStream_, which
    // it reads through.
    try {
        open(ownStream_.get());
    } catch (...) {
        releaseInner();
        throw;
    }
    // Runs after open, so the world file's values overwrite those copied from the image.
    applyWorldFile();
}

OndrilFileImageReader::~OndrilFileImageReader()
{
    // Derived members are destroyed before the base's, so without this the stream would close
    // while the inner reader still refers to it.
    releaseInner();
}

void OndrilFileImageReader::applyWorldFile()
{
    // A name without an extension would make the image its own world file.
    const char* name = path_.fileName();
    if (name == nullptr || std::strchr(name, '.') == nullptr)
        return;
    QVFileSpec worldFile(path_);
    worldFile.replaceExtension(kWorldFileExtension);
    double values[kWorldFileLines] = {};
    if (!readWorldFile(worldFile, values))
        return;
    xResolution_ = values[0];
    xRotation_ = values[1];
    yRotation_ = values[2];
    // A negative y resolution is stored as its magnitude: -0.25 becomes 0.25.
    yResolution_ = values[3] < 0 ? values[3] * -1.0 : values[3];
    xOrigin_ = values[4];
    yOrigin_ = values[5];
    geoPresent_ = true;
}

} // namespace Quorvel
