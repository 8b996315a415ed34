#pragma once
// Writes what a client's rebuilt document image holds back out as Quiblet messages: the cache
// file of a message-list document (every held block with its chunks), and the schema and
// answers when a document image is served.
#include "quiblet/message/ResponseWriter.h"

namespace Quorvel {

class OG2ImageReader;
class QuibletDocumentImage;

class DocumentResponseWriter : public ResponseWriterBase {
public:
    // Over a reader whose decoder is a document image, which must outlive the writer; throws
    // 32011 for any other reader.
    explicit DocumentResponseWriter(OG2ImageReader& reader);

    void beginAccess() override;
    void endAccess() override;
    void writeImageInfo(MessageList& list) override;
    void writeMetadata(MessageList& list) override;
    void writeLevelGrids(MessageList& list) override;
    void writeTileData(MessageList& list, OG2Block* block, int32_t blockNumber) override;
    void writePacketData(MessageList& list, OG2Block* block, int32_t packetIndex) override;
    OG2Block* findBlock(int32_t subband, int32_t blockNumber) override;

    // Every held block, subband by subband, as one message list; call between beginAccess and
    // endAccess. 0; failures are thrown as QVUtilException.
    int writeDocument(QVStream& out);
    // The packet-data messages of every chunk of the block that the cache holds.
    void writePackets(MessageList& list, OG2Block& block);

private:
    QuibletDocumentImage& image_;
    OG2ImageReader& reader_;
};

} // namespace Quorvel
