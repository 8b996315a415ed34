#pragma once
// Serves a container as Quiblet documents: a schema document describing every image, and
// answers to request documents (container objects, the lengths or bytes of the segments a run
// list names, and item answers for embedded images through the servers the factories make).
#include "format/og3/BlockKey.h"
#include "quiblet/message/EmbeddedItemServer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

class ChunkReader;
class ChunkWriter;
class DBObjectHeader;
class OG3BlockSource;
class OG3FileDecoder;
class OG3FileImageInfo;
class StreamImageContainer;

// Bytes an answer document may grow to: a request can ask for no more than this at once.
constexpr uint32_t kMaxAnswerBytes = 256u << 20;

class ContainerItemServer {
public:
    // Neither the container nor the factories are owned; both must outlive the server.
    ContainerItemServer(StreamImageContainer* container, const ItemServerFactoryList* factories);
    ~ContainerItemServer();
    ContainerItemServer(const ContainerItemServer&) = delete;
    ContainerItemServer& operator=(const ContainerItemServer&) = delete;

    // 0, 2012 when the tables cannot be allocated, or the container's status.
    int init();
    int writeSchemaDocument(QVStream& out);
    int answerRequestDocument(QVStream& request, QVStream& out);

    // Made on first use and kept; 2009 for an index outside the image list. A failed opening is
    // remembered and answered again, never used.
    int getImageInfo(int64_t index, OG3FileImageInfo*& out);
    int getDecoder(int64_t index, OG3FileDecoder*& out);
    int getBlockSource(int64_t index, OG3BlockSource*& out);
    // 2010 when no factory serves the image's type.
    int getTileSource(int64_t index, EmbeddedItemServer*& out);

    int32_t imageCount() const { return imageCount_; }

private:
    struct ImageSlot;

    int writeObjectChunk(const DBObjectHeader& key, ChunkWriter& document, uint32_t chunkId);
    int writeSchemaBody(ChunkWriter& document);
    int answerBody(ChunkReader& request, ChunkWriter& answer, QVStream& out);
    int answerBlocks(int type, uint32_t image, uint8_t code, class RunListReader& runs, ChunkWriter& answer);
    int answerEmbedded(uint32_t image, QVStream& request, ChunkWriter& answer);
    ImageSlot* slot(int64_t index);

    StreamImageContainer* container_;
    const ItemServerFactoryList* factories_;
    int32_t imageCount_ = 0;
    std::vector<ImageSlot> images_;
    bool compress_ = true;
};

} // namespace Quorvel
