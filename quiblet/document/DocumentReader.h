#pragma once
// A schema document turned into an in-memory container, so that the OG3 image-info and decoder
// classes describe and decode its images as if they came from a file; and the document decoder,
// whose code blocks come from the client's block store instead of a file.
#include "format/container/ImageContainer.h"
#include "format/og3/OG3Decoder.h"
#include "format/og3/OG3ImageInfo.h"
#include "quiblet/document/DocumentChunks.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

class BlockStore;
class BlockTable;

class DocumentReader : public ImageContainer {
public:
    // The stream holds the schema document; it is not owned.
    explicit DocumentReader(QVStream* stream);
    ~DocumentReader() override;

    // The data of the embedded image's schema chunk of that index (the first one), or null.
    QVDynamicMemStream* blobStream(uint32_t id) const;

protected:
    // 0, 2006 for an incompatible version chunk, or the chunk layer's and body readers' statuses.
    int load() override;

private:
    int addImageInfo(const ValueBlobChunk& chunk);
    int addDataObject(const ValueBlobChunk& chunk);
    int addEmbeddedImage(std::unique_ptr<ImageSchemaChunk> chunk);

    QVStream* stream_;
    std::vector<std::unique_ptr<ImageSchemaChunk>> blobs_;
};

// An OG3 image of a document.
class DocumentImageInfo final : public OG3SingleImageInfo {
public:
    DocumentImageInfo(DocumentReader* reader, int32_t imageIndex)
        : OG3SingleImageInfo(reader, imageIndex), reader_(reader)
    {
    }
    DocumentReader* reader() const { return reader_; }

private:
    DocumentReader* reader_;
};

class DocumentDecoder : public OG3SingleDecoder {
public:
    DocumentDecoder(OG3ImageInfo* description, uint32_t bucketCount, uint32_t capacity);
    ~DocumentDecoder() override;

    // The base's open, then the block store over the image's record: 2005 for a record the
    // decoding path cannot serve, or the store's status.
    int open() override;
    // A new block table over the store (the caller owns it); null before a successful open.
    BlockTable* makeBlockSource();
    BlockStore* blockStore() const { return store_.get(); }

private:
    uint32_t bucketCount_;
    uint32_t capacity_;
    std::unique_ptr<BlockStore> store_;
};

// The decoders of the OG3 images of a document holding several: one document decoder per
// OG3 image of the container's list, none for the others.
class DocumentCompositeDecoder {
public:
    DocumentCompositeDecoder(DocumentReader* reader, uint32_t bucketCount, uint32_t capacity);
    ~DocumentCompositeDecoder();

    // Opens the image info and decoder of every OG3 image; the first failure is returned.
    int open();
    // Null for an image that is not an OG3 image or an index the list does not hold.
    DocumentDecoder* tileDecoder(int32_t imageIndex) const;
    DocumentImageInfo* tileImageInfo(int32_t imageIndex) const;

private:
    struct Tile {
        int32_t index = 0;
        std::unique_ptr<DocumentImageInfo> info;
        std::unique_ptr<DocumentDecoder> decoder;
    };
    DocumentReader* reader_;
    uint32_t bucketCount_;
    uint32_t capacity_;
    std::vector<Tile> tiles_;
};

} // namespace Quorvel
