#pragma once
// The messages of the Quiblet message list, the wire form of the item protocol for images of
// the older wavelet generation. Every message is the marker 0xFF, its type byte (1-11) and its
// fields, big-endian.
#include "support/CountedPointer.h"
#include "support/MetadataDatabase.h"
#include "support/QVStream.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Quorvel {

enum QuibletMessageType : int {
    MSG_HEADER = 1,
    MSG_END = 2,
    MSG_IMAGE_INFO = 3,
    MSG_METADATA = 4,
    MSG_LEVEL_GRID = 5,
    MSG_SUBBAND_INDEX = 6,   // answer: the subband of what follows
    MSG_BLOCK_INDEX = 7,     // answer: the block of the packets that follow
    MSG_SUBBAND_SET = 8,     // request: a subband and the blocks whose tile data are wanted
    MSG_BLOCK_SET = 9,       // request: a block and the packets that are wanted
    MSG_TILE_DATA = 10,
    MSG_PACKET_DATA = 11,
};

constexpr uint8_t kMessageMarker = 0xFF;
constexpr char kHeaderText[] = "quiblet";
constexpr uint8_t kHeaderByte = 3;

// What a reader accepts of outside input, shared by the messages of one list.
struct MessageReadLimits {
    // Values that the sets of all index-set messages may expand to.
    uint64_t setValuesLeft = uint64_t(1) << 22;
    // Bands a list may be told an image has.
    uint32_t maxBands = 4096;
};

class QuibletMessage {
public:
    virtual ~QuibletMessage() = default;
    virtual bool equals(const QuibletMessage* other) const = 0;
    virtual int type() const = 0;
    // The prefix and the fields; true when all went out.
    virtual bool write(QVStream& stream) const = 0;
    // The fields (the list has read the prefix); true when they all came and hold together.
    virtual bool read(QVStream& stream) = 0;

    bool writePrefix(QVStream& stream) const;

protected:
    QuibletMessage() = default;
    QuibletMessage(const QuibletMessage&) = delete;
    QuibletMessage& operator=(const QuibletMessage&) = delete;
};

class HeaderMessage : public QuibletMessage {
public:
    bool equals(const QuibletMessage* other) const override;
    int type() const override { return MSG_HEADER; }
    bool write(QVStream& stream) const override;
    // Throws QVUtilException 32014 when the text is not "quiblet".
    bool read(QVStream& stream) override;

    uint8_t headerByte = kHeaderByte;
    uint32_t headerWord = 0;
};

class EndMessage : public QuibletMessage {
public:
    bool equals(const QuibletMessage* other) const override;
    int type() const override { return MSG_END; }
    bool write(QVStream& stream) const override { return writePrefix(stream); }
    bool read(QVStream&) override { return true; }
};

class ImageInfoMessage : public QuibletMessage {
public:
    using SizePair = std::pair<uint32_t, uint32_t>;

    explicit ImageInfoMessage(const MessageReadLimits* limits = nullptr) : limits_(limits) {}
    bool equals(const QuibletMessage* other) const override;
    int type() const override { return MSG_IMAGE_INFO; }
    bool write(QVStream& stream) const override;
    // Fails for a version count other than 3, a pair count other than L + 1 or too many bands.
    bool read(QVStream& stream) override;

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bandCount = 0;
    uint32_t levelCount = 0;
    uint8_t version[3] = {0, 0, 0};
    std::vector<SizePair> packetSizes;   // levels 0..L

private:
    const MessageReadLimits* limits_;
};

// The records a metadata message received: an existing key keeps its first record.
class MessageMetadataDatabaseImpl : public MetadataDatabaseImpl {
public:
    void insertRecord(const MetadataRecord& record);
};

class MessageMetadataDatabase : public MetadataDatabase {
public:
    MessageMetadataDatabase();
    void addRecords(const MetadataRecord* first, const MetadataRecord* last);
};

class MetadataMessage : public QuibletMessage {
public:
    // Empty, for reading: a new MessageMetadataDatabase.
    MetadataMessage();
    // A copy of the source database.
    explicit MetadataMessage(const MetadataDatabase& source);

    // Throws QVUtilException 3001 without a database.
    bool equals(const QuibletMessage* other) const override;
    int type() const override { return MSG_METADATA; }
    // The records of the key list that the database holds, in key-list order; 3001 without a
    // database.
    bool write(QVStream& stream) const override;
    bool read(QVStream& stream) override;

    void setKeys(std::vector<std::string> keys) { keys_ = std::move(keys); }
    const std::vector<std::string>& keys() const { return keys_; }
    CountedPointer<MetadataDatabase> database() const { return database_; }

private:
    std::vector<std::string> keys_;
    CountedPointer<MetadataDatabase> database_;
};

class LevelGridMessage : public QuibletMessage {
public:
    bool equals(const QuibletMessage* other) const override;
    int type() const override { return MSG_LEVEL_GRID; }
    bool write(QVStream& stream) const override;
    bool read(QVStream& stream) override;

    uint32_t subband = 0;
    uint32_t size[2] = {0, 0};
    std::vector<uint32_t> columnWidths;
    std::vector<uint32_t> rowHeights;
};

class IndexMessage : public QuibletMessage {
public:
    enum Kind : int { SUBBAND = 1, BLOCK = 2 };

    IndexMessage(int kind, uint32_t index = 0) : kind(kind), index(index) {}
    bool equals(const QuibletMessage* other) const override;
    int type() const override;
    bool write(QVStream& stream) const override;
    bool read(QVStream& stream) override;

    int kind;
    uint32_t index;
};

class IndexSetMessage : public QuibletMessage {
public:
    enum Kind : int { BLOCK = 1, SUBBAND = 2 };

    IndexSetMessage(int kind, uint32_t index = 0, MessageReadLimits* limits = nullptr)
        : kind(kind), index(index), limits_(limits)
    {
    }
    bool equals(const QuibletMessage* other) const override;
    int type() const override;
    bool write(QVStream& stream) const override;
    // Fails for an unlisted set width code, an odd number of range words, or sets that would
    // expand beyond the list's limits.
    bool read(QVStream& stream) override;

    int kind;
    uint32_t index;
    std::vector<uint32_t> values;   // ascending in every use

private:
    MessageReadLimits* limits_;
};

struct TileBandRecord {
    // The band's data length is the sum of the header bytes taken as signed bytes, 0 to 256.
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kMaxDataLength = 256;

    bool empty = true;
    uint8_t header[kHeaderSize] = {};
    std::vector<uint8_t> data;
    float value = 0;

    bool operator==(const TileBandRecord& other) const;
};

// The sum of the header bytes taken as signed bytes.
int32_t tileBandDataLength(const uint8_t (&header)[TileBandRecord::kHeaderSize]);

class TileDataMessage : public QuibletMessage {
public:
    TileDataMessage(uint32_t bandCount, uint32_t index = 0) : index(index), bands(bandCount), readBands(bandCount) {}
    bool equals(const QuibletMessage* other) const override;
    int type() const override { return MSG_TILE_DATA; }
    bool write(QVStream& stream) const override;
    // Fails for a header count other than 16 and a data length other than the header's sum.
    bool read(QVStream& stream) override;

    uint32_t index;
    bool noData = false;
    std::vector<TileBandRecord> bands;
    // The band count: the records a read expects, made as they arrive.
    uint32_t readBands;
};

class PacketDataMessage : public QuibletMessage {
public:
    PacketDataMessage(uint32_t bandCount, uint32_t index = 0) : index(index), bands(bandCount), readBands(bandCount) {}
    bool equals(const QuibletMessage* other) const override;
    int type() const override { return MSG_PACKET_DATA; }
    bool write(QVStream& stream) const override;
    bool read(QVStream& stream) override;

    uint32_t index;
    std::vector<std::vector<uint8_t>> bands;   // empty: nothing for that band
    uint32_t readBands;
};

} // namespace Quorvel
