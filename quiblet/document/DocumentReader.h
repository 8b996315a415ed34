#pragma once
// A schema document turned into an in-memory container, so that the OG3 image-info and decoder
// classes describe and decode its images as if they came from a file; and the document decoders
// of one image and of a mosaic, whose code blocks come from the client's block stores instead
// of a file.
#include "format/container/ImageContainer.h"
#include "format/og3/OG3CompositeDecoder.h"
#include "format/og3/OG3CompositeImageInfo.h"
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
    // Code blocks times bands an image may hold: 2^23, an RGB image of about 90,000 pixels
    // square in 64 x 64 blocks.
    static constexpr uint64_t kMaxBlockBands = uint64_t(1) << 23;

    DocumentDecoder(OG3ImageInfo* description, uint32_t bucketCount, uint32_t capacity);
    ~DocumentDecoder() override;

    // The base's open, then the block store over the image's record: 2005 for a record the
    // decoding path cannot serve, a malformed-record status for more planes than a segment list
    // holds or more block bands than kMaxBlockBands, or the store's status.
    int open() override;
    // A new block table over the store (the caller owns it); null before a successful open.
    BlockTable* makeBlockSource();
    BlockStore* blockStore() const { return store_.get(); }

private:
    uint32_t bucketCount_;
    uint32_t capacity_;
    std::unique_ptr<BlockStore> store_;
};

// A mosaic of a document: its description over the document reader.
class DocumentCompositeImageInfo final : public OG3CompositeImageInfo {
public:
    DocumentCompositeImageInfo(DocumentReader* reader, int32_t imageIndex)
        : OG3CompositeImageInfo(reader, imageIndex), reader_(reader)
    {
    }
    // A new document image info over the same reader.
    OG3ImageInfo* makeTileInfo(int32_t imageIndex) override;
    DocumentReader* reader() const { return reader_; }

private:
    DocumentReader* reader_;
};

// The decoder of a document mosaic: one document decoder per OG3 tile, each with a block store
// of the given shape. They are all made and opened with the mosaic, since the stores hold what
// the server sent and must live as long as the document.
class DocumentCompositeDecoder final : public OG3CompositeDecoder {
public:
    // Slots the block stores of one document may hold together, and the fewest a tile's store
    // is worth making with.
    static constexpr uint64_t kMaxDocumentSlots = uint64_t(1) << 23;
    static constexpr uint32_t kMinTileSlots = 256;

    // Each OG3 tile's store holds `capacity` slots, or its share of slotLimit when the tiles
    // together would hold more.
    DocumentCompositeDecoder(DocumentCompositeImageInfo* description, uint32_t bucketCount, uint32_t capacity,
                             uint64_t slotLimit = kMaxDocumentSlots)
        : OG3CompositeDecoder(description), bucketCount_(bucketCount), capacity_(capacity), slotLimit_(slotLimit)
    {
    }
    // The tiles' decoders and stores; 2012 when the mosaic has so many OG3 tiles that a share
    // of the slot limit is worth no store.
    int open() override;
    // Null for a tile without an OG3 description.
    OG3Decoder* makeTileDecoder(int32_t imageIndex) override;
    // The open decoder of an OG3 tile; null for other tiles and indices the mosaic lacks.
    DocumentDecoder* documentTileDecoder(int32_t imageIndex) const;

    // The slots each tile's store holds.
    uint32_t tileCapacity() const { return tileCapacity_; }

private:
    uint32_t bucketCount_;
    uint32_t capacity_;
    uint64_t slotLimit_;
    uint32_t tileCapacity_ = 0;
};

} // namespace Quorvel
