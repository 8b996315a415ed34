#pragma once
// Turns an older-generation image into the message lists of the Quiblet item protocol: the
// schema (size, packet sizes, metadata, the block grid of every subband) and the answers to
// request lists (tile data and packets of the blocks asked for).
#include "quiblet/message/MessageList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quorvel {

struct OG2Block;
class OG2Subband;
class OG2GridFileDecoder;
class OG2ImageReader;

class ResponseWriterBase {
public:
    virtual ~ResponseWriterBase() = default;
    virtual void beginAccess() {}
    virtual void endAccess() {}
    virtual void writeImageInfo(MessageList& list) = 0;
    virtual void writeMetadata(MessageList& list) = 0;
    virtual void writeLevelGrids(MessageList& list) = 0;
    // A null block gives a tile with the no-data flag.
    virtual void writeTileData(MessageList& list, OG2Block* block, int32_t blockNumber) = 0;
    virtual void writePacketData(MessageList& list, OG2Block* block, int32_t packetIndex) = 0;
    // Null for a block the grid does not hold.
    virtual OG2Block* findBlock(int32_t subband, int32_t blockNumber) = 0;

    // 0; failures are thrown as QVUtilException.
    int writeSchema(QVStream& out);
    // A request that does not read as a request list is answered with what was read; 32013 is
    // thrown for a group that does not start with a type-8 message, 3001 for an answer that
    // would pass the answer limit.
    int answer(QVStream& request, QVStream& out);

protected:
    ResponseWriterBase() = default;
    ResponseWriterBase(const ResponseWriterBase&) = delete;
    ResponseWriterBase& operator=(const ResponseWriterBase&) = delete;

    // Counts bytes an answer carries; throws 3001 past the limit.
    void addAnswerBytes(uint64_t bytes);

private:
    uint64_t answerBytes_ = 0;
};

// The metadata keys a schema carries, in order; the short list leaves out the last six.
const std::vector<std::string>& schemaMetadataKeys(bool shortKeyList);

// A schema's metadata message: the database's records of the key list.
std::unique_ptr<MetadataMessage> schemaMetadataMessage(const MetadataDatabase& database, bool shortKeyList);
// A tile-data message of a block's bands (no block: the no-data flag).
std::unique_ptr<TileDataMessage> tileDataMessage(uint32_t bandCount, const OG2Block* block, int32_t blockNumber);
// A schema's grid message of subband s: its dither phases and block grid when it has blocks,
// else the index alone.
std::unique_ptr<LevelGridMessage> levelGridMessage(uint32_t s, const OG2Subband& subband, std::vector<uint32_t> columns,
                                                   std::vector<uint32_t> rows);

class ResponseWriter : public ResponseWriterBase {
public:
    // Clones the reader's decoder (its own stream). Throws the clone's statuses, and 8004 when
    // the image has no block grid (opened with reader types 2 and 3).
    ResponseWriter(OG2ImageReader& reader, bool shortKeyList);
    ~ResponseWriter() override;

    void beginAccess() override;
    void endAccess() override;
    void writeImageInfo(MessageList& list) override;
    void writeMetadata(MessageList& list) override;
    void writeLevelGrids(MessageList& list) override;
    void writeTileData(MessageList& list, OG2Block* block, int32_t blockNumber) override;
    void writePacketData(MessageList& list, OG2Block* block, int32_t packetIndex) override;
    OG2Block* findBlock(int32_t subband, int32_t blockNumber) override;

private:
    bool shortKeyList_;
    OG2ImageReader& reader_;
    std::unique_ptr<OG2GridFileDecoder> decoder_;
};

} // namespace Quorvel
