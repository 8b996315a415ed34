/*
 * Builds the in-memory container from a schema document and supplies the decoders that serve its
 * images from block stores. DocumentReader::load registers the object types and walks the chunks
 * once. It turns image-info and data value blobs and embedded-image schema chunks into container
 * objects, and it keeps the schema chunks so blobStream can hand out their data later.
 * DocumentDecoder checks each image's record before making its block store.
 * DocumentCompositeDecoder sizes every tile's store within one slot limit before the base opens
 * the tiles.
 */
#include "quiblet/document/DocumentReader.h"

#include "format/container/ContainerStatus.h"
#include "format/container/DataObject.h"
#include "format/container/EmbeddedImageObject.h"
#include "format/container/OG3BlockDataObject.h"
#include "format/container/OG3ImageInfoObject.h"
#include "format/og3/OG3BlockSource.h"
#include "format/wavelet/BlockOrder.h"
#include "format/wavelet/PassSegmentList.h"
#include "quiblet/blocks/BlockStore.h"
#include "quiblet/blocks/BlockTable.h"
#include "quiblet/document/ChunkStream.h"

#include <new>

namespace Quorvel {

DocumentReader::DocumentReader(QVStream* stream) : stream_(stream) {}

DocumentReader::~DocumentReader() = default;

QVDynamicMemStream* DocumentReader::blobStream(uint32_t id) const
{
    // A linear search: the first chunk stored with that id wins, in the order the document listed
    // them.
    for (const auto& blob : blobs_)
        if (blob->id() == id)
            return blob->data();
    return nullptr;
}

int DocumentReader::addImageInfo(const ValueBlobChunk& chunk)
{
    OndrilDB* db = database();
    std::unique_ptr<OG3ImageInfoObject> object(new (std::nothrow) OG3ImageInfoObject(chunk.header()));
    if (!object)
        return DB_STS_NO_MEMORY;
    OG3ImageInfoObjectReader reader(*object);
    QVDynamicMemStream* body = chunk.body();
    if (body == nullptr)
        return DB_STS_READ;
    if (const int status = reader.read(body, body->size()))
        return status;
    const OG3ImageInfoRecord* record = object->record();
    if (record == nullptr)
        return DB_STS_MALFORMED;
    // The index is read before release() hands the object to the database, and it then names the
    // block data object below.
    const int32_t index = static_cast<int32_t>(record->imageIndex);
    if (const int status = db->addObject(object.release()))
        return status;
    // The OG3 decoder expects the image's block data: a body-less object whose blocks arrive
    // later into the block store, in ascending order.
    std::unique_ptr<OG3BlockDataObject> blocks(
        new (std::nothrow) OG3BlockDataObject(DBObjectHeader(OBJECT_KIND_OG3_BLOCK_DATA, -1, -1, index, 0, 0)));
    if (!blocks)
        return DB_STS_NO_MEMORY;
    blocks->orderKind = kBlockOrderAscending;
    blocks->layout = 0;
    return db->addObject(blocks.release());
}

int DocumentReader::addDataObject(const ValueBlobChunk& chunk)
{
    std::unique_ptr<DataObject> object(new (std::nothrow) DataObject(chunk.header()));
    if (!object)
        return DB_STS_NO_MEMORY;
    DataObjectReader reader(*object);
    QVDynamicMemStream* body = chunk.body();
    if (body == nullptr)
        return DB_STS_READ;
    if (const int status = reader.read(body, body->size()))
        return status;
    return database()->addObject(object.release());
}

int DocumentReader::addEmbeddedImage(std::unique_ptr<ImageSchemaChunk> chunk)
{
    // The schema chunk's id is the image index. The chunk is kept even if the object below cannot
    // be made, so its data outlives this call.
    const int32_t index = static_cast<int32_t>(chunk->id());
    blobs_.push_back(std::move(chunk));
    std::unique_ptr<EmbeddedImageObject> object(
        new (std::nothrow) EmbeddedImageObject(DBObjectHeader(OBJECT_KIND_EMBEDDED_IMAGE, 0, 0, index, 0, 0)));
    if (!object)
        return DB_STS_NO_MEMORY;
    return database()->addObject(object.release());
}

int DocumentReader::load()
{
    OndrilDB* db = database();
    // Types are registered before the first chunk is read, and any failure ends the load.
    if (const int status = db->registerType(new (std::nothrow) OG3ImageInfoObjectType))
        return status;
    if (const int status = db->registerType(new (std::nothrow) OG3BlockDataObjectType))
        return status;
    if (const int status = db->registerType(new (std::nothrow) EmbeddedImageObjectType))
        return status;
    ChunkReader reader(stream_);
    if (const int status = reader.open())
        return status;
    // Each pass handles the current header and then calls next. The first non-zero status ends the
    // load, and objects added so far remain in the database.
    while (reader.remaining() != 0) {
        int status = 0;
        switch (reader.type()) {
        case CHUNK_VERSION: {
            VersionChunk chunk;
            status = reader.readContent(chunk);
            if (status == 0 && !isVersionCompatible(currentDBVersion, chunk.version()))
                status = DB_STS_VERSION;
            break;
        }
        case CHUNK_VALUE_BLOB: {
            ValueBlobChunk chunk;
            status = reader.readContent(chunk);
            // Value blobs of other kinds are read in full and then dropped.
            if (status == 0 && chunk.header().kind == OBJECT_KIND_OG3_IMAGE_INFO)
                status = addImageInfo(chunk);
            else if (status == 0 && chunk.header().kind == OBJECT_KIND_DATA)
                status = addDataObject(chunk);
            break;
        }
        case CHUNK_IMAGE_SCHEMA: {
            auto chunk = std::make_unique<ImageSchemaChunk>();
            status = reader.readContent(*chunk);
            if (status == 0)
                status = addEmbeddedImage(std::move(chunk));
            break;
        }
        default:
            // Other chunk types are passed over without stopping the load.
            status = reader.skipContent();
            break;
        }
        if (status == 0)
            status = reader.next();
        if (status)
            return status;
    }
    return 0;
}

DocumentDecoder::DocumentDecoder(OG3ImageInfo* description, uint32_t bucketCount, uint32_t capacity)
    : OG3SingleDecoder(description), bucketCount_(bucketCount), capacity_(capacity)
{
}

DocumentDecoder::~DocumentDecoder() = default;

int DocumentDecoder::open()
{
    // The store is dropped first, so a failed reopen leaves makeBlockSource returning null.
    store_.reset();
    if (const int status = OG3SingleDecoder::open())
        return status;
    // The schema is outside input: its record must describe an image the decoding path can walk.
    if (const int status = record_.validate())
        return status;
    if (record_.bitPlaneCount > PassSegmentList::kCapacity)
        return DB_STS_MALFORMED;
    // Every request and measure walks all code blocks of every band, so an image far larger than
    // any streamed document would keep each request busy for minutes: refused.
    uint64_t blockBands = 0;
    for (int s = 0; s < record_.subbandCount; ++s)
        blockBands += uint64_t(record_.blocksInSubband(s)) * record_.bandCount;
    if (blockBands > kMaxBlockBands)
        return DB_STS_MALFORMED;
    // The store is built in a local and kept only once init succeeds.
    auto store = std::make_unique<BlockStore>(record_);
    if (const int status = store->init(bucketCount_, capacity_))
        return status;
    store_ = std::move(store);
    return 0;
}

BlockTable* DocumentDecoder::makeBlockSource()
{
    if (!store_)
        return nullptr;
    // Each table gets its own code-block cache sized from the store's record; a cache that fails
    // its ok() check yields null.
    auto cache = std::make_unique<CodeBlockData>(store_->record());
    if (!cache->ok())
        return nullptr;
    // The store is passed by reference and stays owned by this decoder; the cache moves into the
    // table.
    return new (std::nothrow) BlockTable(*store_, std::move(cache));
}

OG3ImageInfo* DocumentCompositeImageInfo::makeTileInfo(int32_t imageIndex)
{
    return new (std::nothrow) DocumentImageInfo(reader_, imageIndex);
}

int DocumentCompositeDecoder::open()
{
    // Every tile's store is made now: the count of tiles, which the schema gives, must not
    // decide alone how much memory the document takes.
    uint64_t tiles = 0;
    // Only tiles with an OG3 description count, since only they get a document decoder and a
    // store.
    for (size_t i = 0; i < compositeInfo()->tileCount(); ++i)
        tiles += compositeInfo()->tileImageInfo(int32_t(i)) != nullptr ? 1 : 0;
    tileCapacity_ = capacity_;
    // With capacity 65,536 and 200 OG3 tiles the stores would hold 13,107,200 slots, above the
    // 8,388,608 default limit, so each tile gets 41,943. At 40,000 tiles the share would be 209,
    // under 256, and open fails.
    if (tiles != 0 && uint64_t(capacity_) * tiles > slotLimit_) {
        const uint64_t share = slotLimit_ / tiles;
        if (share < kMinTileSlots)
            return DB_STS_NO_MEMORY;
        tileCapacity_ = uint32_t(share);
    }
    // tileCapacity_ is settled before the base open, since makeTileDecoder passes it to each
    // tile's decoder.
    return OG3CompositeDecoder::open();
}

OG3Decoder* DocumentCompositeDecoder::makeTileDecoder(int32_t imageIndex)
{
    OG3ImageInfo* info = compositeInfo()->tileImageInfo(imageIndex);
    return info ? new (std::nothrow) DocumentDecoder(info, bucketCount_, tileCapacity_) : nullptr;
}

DocumentDecoder* DocumentCompositeDecoder::documentTileDecoder(int32_t imageIndex) const
{
    // dynamic_cast yields null for a tile decoder of another class as well as for a missing one.
    return dynamic_cast<DocumentDecoder*>(tileDecoder(imageIndex));
}

} // namespace Quorvel
