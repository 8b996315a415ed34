/*
 * Gives each Quiblet message type its wire fields, equality test and type number. write sends
 * writePrefix and then the fields through the message primitives; read takes the fields only.
 * Index-set messages pack runs of consecutive values into start and end words of 1, 2 or 4 bytes,
 * and draw on a MessageReadLimits budget that several messages may share. Image-info reads check
 * the band count against the same limits when given them. Tile and packet reads expect readBands
 * band records, fixed at construction, and add each record only as it arrives.
 */
#include "quiblet/message/QuibletMessage.h"

#include "quiblet/message/MessagePrimitives.h"
#include "quiblet/message/QuibletStatus.h"
#include "support/QVUtilException.h"

#include <cstring>

namespace Quorvel {

namespace {

// dynamic_cast yields null when other is null or another message type, so every equals returns
// false across types.
template <class T> const T* as(const QuibletMessage* other)
{
    return dynamic_cast<const T*>(other);
}

// Codes 1, 2 and 3 stand for 1, 2 and 4 bytes; any other code gives 0, which callers treat as
// unlisted.
unsigned widthOfCode(uint8_t code)
{
    return code == 1 ? 1 : code == 2 ? 2 : code == 3 ? 4 : 0;
}

uint8_t codeFor(uint64_t largest)
{
    // The smallest code whose width holds largest: 200 gives code 1, 300 gives code 2, 70000 gives
    // code 3.
    return largest <= 0xFF ? 1 : largest <= 0xFFFF ? 2 : 3;
}

bool writeWidth(QVStream& stream, uint32_t value, unsigned width)
{
    // The 1- and 2-byte writes truncate value; callers pick the width through codeFor, so the
    // value fits.
    return width == 1 ? writeU8(stream, uint8_t(value)) : width == 2 ? writeU16(stream, uint16_t(value))
                                                                     : writeU32(stream, value);
}

bool readWidth(QVStream& stream, uint32_t& value, unsigned width)
{
    // Assembles width bytes big-endian; width comes from widthOfCode, so it never exceeds the
    // 4-byte buffer.
    uint64_t v = 0;
    uint8_t bytes[4];
    if (stream.read(bytes, width) != width)
        return false;
    for (unsigned i = 0; i < width; ++i)
        v = (v << 8) | bytes[i];
    value = uint32_t(v);
    return true;
}

} // namespace

bool QuibletMessage::writePrefix(QVStream& stream) const
{
    return writeU8(stream, kMessageMarker) && writeU8(stream, uint8_t(type()));
}

// ---- header and end ---------------------------------------------------------------------------

bool HeaderMessage::equals(const QuibletMessage* other) const
{
    const auto* o = as<HeaderMessage>(other);
    return o && o->headerByte == headerByte && o->headerWord == headerWord;
}

bool HeaderMessage::write(QVStream& stream) const
{
    return writePrefix(stream) && writeText(stream, kHeaderText) && writeU8(stream, headerByte) &&
           writeU32(stream, headerWord);
}

bool HeaderMessage::read(QVStream& stream)
{
    std::string text;
    // A short text and a wrong text both throw QB_STS_NOT_QUIBLET rather than returning false, so
    // a stream that is not a Quiblet list is reported as such.
    if (!readText(stream, text))
        throw QVUtilException(QB_STS_NOT_QUIBLET);
    if (text != kHeaderText)
        throw QVUtilException(QB_STS_NOT_QUIBLET);
    // headerByte and headerWord are taken as sent, with no check against kHeaderByte.
    return readU8(stream, headerByte) && readU32(stream, headerWord);
}

bool EndMessage::equals(const QuibletMessage* other) const
{
    // End messages carry no fields, so any two are equal.
    return as<EndMessage>(other) != nullptr;
}

// ---- image info -------------------------------------------------------------------------------

bool ImageInfoMessage::equals(const QuibletMessage* other) const
{
    const auto* o = as<ImageInfoMessage>(other);
    return o && o->width == width && o->height == height && o->bandCount == bandCount &&
           o->levelCount == levelCount && std::memcmp(o->version, version, 3) == 0 &&
           o->packetSizes == packetSizes;
}

bool ImageInfoMessage::write(QVStream& stream) const
{
    // Wire order: width, height, bands, levels, a version count that is always 3, the 3 version
    // bytes, then the pair count and the pairs.
    if (!writePrefix(stream) || !writeU32(stream, width) || !writeU32(stream, height) ||
        !writeU32(stream, bandCount) || !writeU32(stream, levelCount) || !writeU32(stream, 3) ||
        !writeBytes(stream, version, 3) || !writeU32(stream, uint32_t(packetSizes.size())))
        return false;
    return writeU32Pairs(stream, packetSizes.data(), packetSizes.size());
}

bool ImageInfoMessage::read(QVStream& stream)
{
    uint32_t versionCount = 0, pairCount = 0;
    if (!readU32(stream, width) || !readU32(stream, height) || !readU32(stream, bandCount) ||
        !readU32(stream, levelCount) || !readU32(stream, versionCount) || versionCount != 3 ||
        !readBytes(stream, version, 3) || !readU32(stream, pairCount) || uint64_t(pairCount) != uint64_t(levelCount) + 1)
        return false;
    if (limits_ && bandCount > limits_->maxBands)
        return false;
    packetSizes.clear();
    for (uint32_t i = 0; i < pairCount; ++i) {
        SizePair pair;
        if (!readU32Pair(stream, pair.first, pair.second))
            return false;
        packetSizes.push_back(pair);
    }
    return true;
}

// ---- metadata ---------------------------------------------------------------------------------

void MessageMetadataDatabaseImpl::insertRecord(const MetadataRecord& record)
{
    // A record whose name is already held is dropped, so when two records named k arrive, the
    // first one stays.
    if (records().find(record.name()) == records().end())
        insert(record);
}

MessageMetadataDatabase::MessageMetadataDatabase() : MetadataDatabase(new MessageMetadataDatabaseImpl) {}

void MessageMetadataDatabase::addRecords(const MetadataRecord* first, const MetadataRecord* last)
{
    // Relies on impl() being the MessageMetadataDatabaseImpl handed over in the constructor.
    auto& target = static_cast<MessageMetadataDatabaseImpl&>(impl());
    for (; first != last; ++first)
        target.insertRecord(*first);
}

MetadataMessage::MetadataMessage() : database_(new MessageMetadataDatabase) {}

// Wraps a plain MetadataDatabase copy, not a MessageMetadataDatabase, so read on such a message
// fails its cast and returns false.
MetadataMessage::MetadataMessage(const MetadataDatabase& source) : database_(new MetadataDatabase(source)) {}

bool MetadataMessage::equals(const QuibletMessage* other) const
{
    const auto* o = as<MetadataMessage>(other);
    if (!o)
        return false;
    if (!database_.get() || !o->database_.get())
        throw QVUtilException(QV_STS_OUT_OF_MEMORY);
    // includesKeys is tested both ways, so each database must include the other's keys.
    return database_->includesKeys(*o->database_) && o->database_->includesKeys(*database_);
}

bool MetadataMessage::write(QVStream& stream) const
{
    if (!database_.get())
        throw QVUtilException(QV_STS_OUT_OF_MEMORY);
    std::vector<const MetadataRecord*> taken;
    // Keys the database lacks are skipped, and the count is written after filtering, so it matches
    // the records sent.
    for (const std::string& key : keys_)
        if (database_->contains(key.c_str()))
            taken.push_back(&database_->get(key.c_str()));
    if (!writePrefix(stream) || !writeU32(stream, uint32_t(taken.size())))
        return false;
    for (const MetadataRecord* record : taken)
        if (!writeMetadataRecord(stream, *record))
            return false;
    return true;
}

bool MetadataMessage::read(QVStream& stream)
{
    uint32_t count = 0;
    std::vector<MetadataRecord> records;
    // Every record is parsed before any enters the database, so a failure midway adds nothing.
    if (!readU32(stream, count) || !readMetadataRecords(stream, records, count))
        return false;
    auto* target = dynamic_cast<MessageMetadataDatabase*>(database_.get());
    if (!target)
        return false;
    target->addRecords(records.data(), records.data() + records.size());
    return true;
}

// ---- level grid -------------------------------------------------------------------------------

bool LevelGridMessage::equals(const QuibletMessage* other) const
{
    const auto* o = as<LevelGridMessage>(other);
    return o && o->subband == subband && o->size[0] == size[0] && o->size[1] == size[1] &&
           o->columnWidths == columnWidths && o->rowHeights == rowHeights;
}

bool LevelGridMessage::write(QVStream& stream) const
{
    // Each vector goes out as its 32-bit size, then its values; read takes them back through
    // readU32Vector.
    return writePrefix(stream) && writeU32(stream, subband) && writeU32Pair(stream, size[0], size[1]) &&
           writeU32(stream, uint32_t(columnWidths.size())) &&
           writeU32s(stream, columnWidths.data(), columnWidths.size()) &&
           writeU32(stream, uint32_t(rowHeights.size())) && writeU32s(stream, rowHeights.data(), rowHeights.size());
}

bool LevelGridMessage::read(QVStream& stream)
{
    return readU32(stream, subband) && readU32Pair(stream, size[0], size[1]) && readU32Vector(stream, columnWidths) &&
           readU32Vector(stream, rowHeights);
}

// ---- index ------------------------------------------------------------------------------------

bool IndexMessage::equals(const QuibletMessage* other) const
{
    const auto* o = as<IndexMessage>(other);
    return o && o->index == index && o->kind == kind;
}

int IndexMessage::type() const
{
    // IndexMessage numbers SUBBAND 1 and BLOCK 2; any other kind gives type 0.
    return kind == SUBBAND ? MSG_SUBBAND_INDEX : kind == BLOCK ? MSG_BLOCK_INDEX : 0;
}

bool IndexMessage::write(QVStream& stream) const
{
    return writePrefix(stream) && writeU32(stream, index);
}

bool IndexMessage::read(QVStream& stream)
{
    return readU32(stream, index);
}

// ---- index set --------------------------------------------------------------------------------

bool IndexSetMessage::equals(const QuibletMessage* other) const
{
    const auto* o = as<IndexSetMessage>(other);
    return o && o->index == index && o->kind == kind && o->values == values;
}

int IndexSetMessage::type() const
{
    // IndexSetMessage's enum runs the other way (BLOCK 1, SUBBAND 2), so kind numbers do not carry
    // over between the two classes.
    return kind == BLOCK ? MSG_BLOCK_SET : kind == SUBBAND ? MSG_SUBBAND_SET : 0;
}

bool IndexSetMessage::write(QVStream& stream) const
{
    std::vector<uint32_t> words;
    // Runs of consecutive values become start and end word pairs: {3,4,5,9} gives 3,5,9,9. A run
    // stops where values[j] + 1 wraps to 0, so UINT32_MAX never joins a following 0.
    for (size_t i = 0; i < values.size();) {
        size_t j = i;
        while (j + 1 < values.size() && values[j + 1] == values[j] + 1 && values[j + 1] != 0)
            ++j;
        words.push_back(values[i]);
        words.push_back(values[j]);
        i = j + 1;
    }
    // largest starts at the word count, so the set width covers that count too; for the example
    // above, 9 gives code 1, one byte per word.
    uint64_t largest = words.size();
    for (uint32_t word : words)
        largest = std::max<uint64_t>(largest, word);
    const uint8_t indexCode = codeFor(index);
    const uint8_t setCode = codeFor(largest);
    // The index gets its own width code; the word count always goes out in 4 bytes.
    if (!writePrefix(stream) || !writeU8(stream, indexCode) || !writeWidth(stream, index, widthOfCode(indexCode)) ||
        !writeU8(stream, setCode) || !writeU32(stream, uint32_t(words.size())))
        return false;
    for (uint32_t word : words)
        if (!writeWidth(stream, word, widthOfCode(setCode)))
            return false;
    return true;
}

bool IndexSetMessage::read(QVStream& stream)
{
    uint8_t indexCode = 0, setCode = 0;
    if (!readU8(stream, indexCode))
        return false;
    // An index code outside 1-3 leaves index unread and unchanged, and reading goes on with the
    // set code.
    if (const unsigned width = widthOfCode(indexCode); width && !readWidth(stream, index, width))
        return false;
    uint32_t count = 0;
    if (!readU8(stream, setCode) || !readU32(stream, count))
        return false;
    const unsigned width = widthOfCode(setCode);
    if (width == 0 || count % 2 != 0)
        return false;
    values.clear();
    MessageReadLimits unlimited;
    // Without shared limits a local default is used, so each such read gets its own allowance;
    // with limits, every set read through them draws on one budget.
    MessageReadLimits& limits = limits_ ? *limits_ : unlimited;
    for (uint32_t i = 0; i < count; i += 2) {
        uint32_t start = 0, end = 0;
        if (!readWidth(stream, start, width) || !readWidth(stream, end, width))
            return false;
        // A pair with its start above its end is skipped and adds no values.
        if (start > end)
            continue;
        // The span is counted in 64 bits: the pair 0, UINT32_MAX spans 2^32 values, more than the
        // default 2^22, so it fails before expanding.
        const uint64_t span = uint64_t(end) - start + 1;
        if (span > limits.setValuesLeft)
            return false;
        limits.setValuesLeft -= span;
        // v is 64-bit, so the loop ends when end is UINT32_MAX instead of wrapping.
        for (uint64_t v = start; v <= end; ++v)
            values.push_back(uint32_t(v));
    }
    return true;
}

// ---- tile and packet data ---------------------------------------------------------------------

int32_t tileBandDataLength(const uint8_t (&header)[TileBandRecord::kHeaderSize])
{
    // Each byte counts as signed: 0x10 adds 16 and 0xFF subtracts 1, so sixteen 0x10 bytes give
    // 256, and the sum ranges from -2048 to 2032.
    int32_t sum = 0;
    for (uint8_t byte : header)
        sum += int8_t(byte);
    return sum;
}

bool TileBandRecord::operator==(const TileBandRecord& other) const
{
    // Two empty records are equal whatever their header, data or value hold.
    if (empty != other.empty)
        return false;
    // value is compared by its bytes, so NaNs with equal bits match and 0.0 differs from -0.0.
    return empty || (std::memcmp(header, other.header, kHeaderSize) == 0 && data == other.data &&
                     std::memcmp(&value, &other.value, sizeof value) == 0);
}

bool TileDataMessage::equals(const QuibletMessage* other) const
{
    const auto* o = as<TileDataMessage>(other);
    if (!o || o->readBands != readBands || o->index != index || o->noData != noData)
        return false;
    // When both sides have noData, the band records are not compared.
    return noData || o->bands == bands;
}

bool TileDataMessage::write(QVStream& stream) const
{
    if (!writePrefix(stream) || !writeU32(stream, index) || !writeU8(stream, noData ? 1 : 0))
        return false;
    if (noData)
        return true;
    for (const TileBandRecord& band : bands) {
        if (!writeU8(stream, band.empty ? 1 : 0))
            return false;
        if (band.empty)
            continue;
        // Each non-empty band: header count 16, header bytes, data length and data, then the float
        // value.
        if (!writeU32(stream, TileBandRecord::kHeaderSize) || !writeBytes(stream, band.header, TileBandRecord::kHeaderSize) ||
            !writeU32(stream, uint32_t(band.data.size())) || !writeBytes(stream, band.data.data(), band.data.size()) ||
            !writeF32(stream, band.value))
            return false;
    }
    return true;
}

bool TileDataMessage::read(QVStream& stream)
{
    // bands is refilled one record per arriving band, so a large readBands allocates nothing ahead
    // of the data.
    bands.clear();
    if (!readU32(stream, index) || !readBool(stream, noData))
        return false;
    if (noData)
        return true;
    for (uint32_t b = 0; b < readBands; ++b) {
        TileBandRecord band;
        if (!readBool(stream, band.empty))
            return false;
        if (!band.empty) {
            uint32_t count = 0, length = 0;
            if (!readU32(stream, count) || count != TileBandRecord::kHeaderSize ||
                !readBytes(stream, band.header, TileBandRecord::kHeaderSize) || !readU32(stream, length))
                return false;
            // The length must be the one the header promises, as the decoder will count it.
            const int32_t promised = tileBandDataLength(band.header);
            // A negative sum fails before the unsigned comparison, so -1 cannot pass as
            // 4294967295.
            if (promised < 0 || uint32_t(promised) != length || length > TileBandRecord::kMaxDataLength)
                return false;
            if (!readByteVector(stream, band.data, length) || !readF32(stream, band.value))
                return false;
        }
        bands.push_back(std::move(band));
    }
    return true;
}

bool PacketDataMessage::equals(const QuibletMessage* other) const
{
    const auto* o = as<PacketDataMessage>(other);
    return o && o->readBands == readBands && o->index == index && o->bands == bands;
}

bool PacketDataMessage::write(QVStream& stream) const
{
    if (!writePrefix(stream) || !writeU32(stream, index))
        return false;
    for (const std::vector<uint8_t>& band : bands) {
        if (!writeU32(stream, uint32_t(band.size())))
            return false;
        // An empty band goes out as a zero length alone.
        if (!band.empty() && !writeBytes(stream, band.data(), band.size()))
            return false;
    }
    return true;
}

bool PacketDataMessage::read(QVStream& stream)
{
    bands.clear();
    if (!readU32(stream, index))
        return false;
    for (uint32_t b = 0; b < readBands; ++b) {
        uint32_t length = 0;
        // A band is added before its bytes are read, and readByteVector appends to it; a length of
        // 0 leaves it empty.
        bands.emplace_back();
        if (!readU32(stream, length) || !readByteVector(stream, bands.back(), length))
            return false;
    }
    return true;
}

} // namespace Quorvel
