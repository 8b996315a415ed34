/*
 * Opens older-generation files: the metadata block is found by following offsets in the header and
 * parsed into tag records, and the image data is read by a decoder built over a duplicate of the
 * caller's stream. The stream constructor reads the metadata first, then calls readDitherSetting,
 * then builds the decoder kind chosen by the open type and hands it dither_. The other constructor
 * only borrows a decoder and metadata. Image queries forward to the decoder that decoder_ points
 * at.
 */
#include "format/og2/OG2ImageReader.h"

#include "format/container/TagTable.h"
#include "format/og2/OG2Decoder.h"
#include "format/og2/OG2GridFileDecoder.h"
#include "format/og2/OG2RegionDecoder.h"
#include "support/QVBigEndian.h"
#include "support/QVStream.h"
#include "support/QVUtilException.h"

namespace Quorvel {

namespace {

enum : int32_t {
    READER_STS_STREAM_NOT_OPEN = 13001,
    READER_STS_CLOSE = 13003,
    READER_STS_METADATA = 13009,
    READER_STS_OPEN_TYPE = 13019,
};

// Byte offset of the four-byte big-endian level count.
constexpr int64_t kLevelCountOffset = 11;

// Whether the header points at a metadata block; the stream then stands right after its
// FF D1 marker.
bool findMetadataBlock(QVStream* stream)
{
    uint64_t levels = 0, position = 0;
    if (stream->seek(kLevelCountOffset, QV_SEEK_BEG) != 0 || !readBE(stream, levels, 4))
        return false;
    uint8_t marker[2];
    // The table-end marker is read at 12 * levels + 27, for example at byte 63 with 3 levels. The
    // offset that follows must be non-negative as a signed 32-bit number.
    if (stream->seek(12 * int64_t(levels) + 27, QV_SEEK_BEG) != 0 || stream->read(marker, 2) != 2 ||
        marker[0] != 0xFF || marker[1] != OG2_MARKER_TABLE_END || !readBE(stream, position, 4) ||
        int32_t(uint32_t(position)) < 0)
        return false;
    // Any failed seek, short read or wrong marker means there is no metadata block, not an error.
    return stream->seek(int64_t(position), QV_SEEK_BEG) == 0 && stream->read(marker, 1) == 1 && marker[0] == 0xFF &&
           stream->read(marker + 1, 1) == 1 && marker[1] == OG2_MARKER_METADATA;
}

} // namespace

OG2MetadataLoader::OG2MetadataLoader(QVStream* stream)
{
    if (!stream || !stream->isOpen())
        throw QVUtilException(READER_STS_STREAM_NOT_OPEN);
    load(stream);
}

bool OG2MetadataLoader::load(QVStream* stream)
{
    // Returns false with no records when the header leads to no metadata block.
    if (!findMetadataBlock(stream))
        return false;
    TagTable table;
    const int64_t read = table.readBlock(*stream);
    // A block the header points at and that cannot be parsed would open the image with the
    // wrong colour space and dither: that is a damaged file, not one without metadata.
    if (read < 0)
        throw QVUtilException(READER_STS_METADATA);
    // Records are added only after the stream closes cleanly; a failed close returns false with
    // none.
    if (stream->close() != 0)
        return false;
    addFromTagTable(table);
    return true;
}

OG2MetadataHolder::OG2MetadataHolder(QVStream* stream) : MetadataDatabase(new OG2MetadataLoader(stream)) {}

OG2ImageReader::OG2ImageReader(QVStream* stream, ProgressMonitor* monitor, int32_t type) : ImageReader(monitor)
{
    if (!stream)
        throw QVUtilException(READER_STS_STREAM_NOT_OPEN);
    // Duplicated while closed, then reopened for the metadata read. Only the duplicate goes to the
    // decoder.
    stream->close();
    std::unique_ptr<QVStream> duplicate(stream->duplicate());
    if (!stream->isOpen())
        stream->open();
    // Streams over memory are copied only while open.
    if (!duplicate)
        duplicate.reset(stream->duplicate());
    const bool keepOpen = (type & 1) != 0;
    const bool blockCache = type == 6 || type == 7;
    // The metadata is read through the caller's stream, which load closes after a successful read.
    ownedMetadata_ = std::make_unique<OG2MetadataHolder>(stream);
    metadata_ = ownedMetadata_.get();
    readDitherSetting();
    // The type is checked only after the metadata has been read.
    if (type < 0 || type > 7)
        throw QVUtilException(READER_STS_OPEN_TYPE);
    // The decoder takes ownership of the duplicate stream.
    if (type == 2 || type == 3)
        ownedDecoder_ = std::make_unique<OG2FileDecoder>(duplicate.release(), dither_, keepOpen, blockCache);
    else
        ownedDecoder_ = std::make_unique<OG2GridFileDecoder>(duplicate.release(), dither_, keepOpen, blockCache);
    decoder_ = ownedDecoder_.get();
    readMetadataProperties();
}

OG2ImageReader::OG2ImageReader(OG2Decoder* decoder, const MetadataDatabase* metadata, ProgressMonitor* monitor)
    : ImageReader(monitor), decoder_(decoder), metadata_(metadata)
{
    readMetadataProperties();
}

OG2ImageReader::~OG2ImageReader() = default;

// Decoder values are narrowed to int32_t.
int32_t OG2ImageReader::width() { return int32_t(decoder_->width()); }
int32_t OG2ImageReader::height() { return int32_t(decoder_->height()); }
int32_t OG2ImageReader::bandCount() { return int32_t(decoder_->bandCount()); }
int32_t OG2ImageReader::levelCount() { return int32_t(decoder_->levelCount()); }
void OG2ImageReader::version(uint8_t out[3]) { decoder_->getVersion(out); }

// Each call returns a new region decoder made over this reader.
RegionDecoder* OG2ImageReader::createRegionDecoder()
{
    return new OG2RegionDecoder(*this);
}

} // namespace Quorvel
