/*
 * Serves the items of an image container as chunk documents. For each image it builds, on first
 * need, the image info, a decoder on top of it and a block source from the decoder, or an embedded
 * tile server chosen by the image's type. Each object is cached together with the status of its
 * single attempt. writeSchemaDocument emits a version chunk and a description per image;
 * answerRequestDocument reads request chunks in turn and appends an answer for each. Both hold the
 * container's stream for the whole document through ContainerStreamUse and report the first
 * failure.
 */
#include "format/container/ContainerItemServer.h"

#include "format/container/ContainerStatus.h"
#include "format/container/DataObject.h"
#include "format/container/ImageContainer.h"
#include "format/container/OG3ImageInfoObject.h"
#include "format/og3/BlockEntry.h"
#include "format/og3/BlockKeyCursor.h"
#include "format/og3/OG3BlockSource.h"
#include "format/og3/OG3FileDecoder.h"
#include "format/og3/OG3ImageInfo.h"
#include "quiblet/alloc/SubbandWeights.h"
#include "quiblet/document/ChunkStream.h"
#include "quiblet/document/DocumentChunks.h"
#include "support/QVDynamicMemStream.h"

#include <new>

namespace Quorvel {

namespace {

// Statuses that parts of a document report and the document goes on after.
bool passesOver(int status)
{
    // Zero and the two other listed statuses let a document go on; any other status ends it.
    return status == 0 || status == 2017 || status == 2018;
}

int openMemory(QVDynamicMemStream& stream)
{
    // Returns the initialisation status first; the stream is opened only when that status is zero.
    if (const int status = stream.initialize(4096))
        return status;
    return stream.open();
}

} // namespace

// Lazy per-image objects: -1 means not tried yet. After one attempt the status stays, so a failed
// open is reported again without a retry and its object stays null.
struct ContainerItemServer::ImageSlot {
    std::unique_ptr<OG3FileImageInfo> info;
    int infoStatus = -1;   // -1: not tried yet
    std::unique_ptr<OG3FileDecoder> decoder;
    int decoderStatus = -1;
    std::unique_ptr<OG3BlockSource> blocks;
    int blocksStatus = -1;
    std::unique_ptr<EmbeddedItemServer> tiles;
    int tilesStatus = -1;
};

ContainerItemServer::ContainerItemServer(StreamImageContainer* container, const ItemServerFactoryList* factories)
    : container_(container), factories_(factories)
{
}

ContainerItemServer::~ContainerItemServer()
{
    // Block sources read through their decoders' caches: they go first.
    for (ImageSlot& image : images_) {
        // Resetting these across every slot first means no block source or tile server outlives
        // any decoder while the vector unwinds.
        image.blocks.reset();
        image.tiles.reset();
    }
}

int ContainerItemServer::init()
{
    if (container_ == nullptr)
        return DB_STS_NOT_FOUND;
    // A refused registration ends init before any slot exists.
    if (const int status = container_->registerType(new (std::nothrow) OG3ImageInfoObjectType))
        return status;
    imageCount_ = int32_t(container_->imageList().size());
    try {
        images_.clear();
        // Every slot starts untried; a failed allocation becomes DB_STS_NO_MEMORY.
        images_.resize(size_t(imageCount_));
    } catch (...) {
        return DB_STS_NO_MEMORY;
    }
    return 0;
}

ContainerItemServer::ImageSlot* ContainerItemServer::slot(int64_t index)
{
    // Checks both the count taken at init and the vector's size, so any index is refused before
    // init.
    if (index < 0 || index >= imageCount_ || size_t(index) >= images_.size())
        return nullptr;
    return &images_[size_t(index)];
}

int ContainerItemServer::getImageInfo(int64_t index, OG3FileImageInfo*& out)
{
    out = nullptr;
    ImageSlot* image = slot(index);
    if (!image)
        return DB_STS_NOT_FOUND;
    if (image->infoStatus < 0) {
        auto info = std::make_unique<OG3FileImageInfo>(container_, int32_t(index));
        image->infoStatus = info->open();
        // The object is kept only when open returned zero; otherwise out stays null and the cached
        // status is returned.
        if (image->infoStatus == 0)
            image->info = std::move(info);
    }
    out = image->info.get();
    return image->infoStatus;
}

int ContainerItemServer::getDecoder(int64_t index, OG3FileDecoder*& out)
{
    out = nullptr;
    OG3FileImageInfo* info = nullptr;
    if (const int status = getImageInfo(index, info))
        return status;
    // Not null here, since getImageInfo succeeded for the same index.
    ImageSlot* image = slot(index);
    if (image->decoderStatus < 0) {
        auto decoder = std::make_unique<OG3FileDecoder>(info, MEMORY_MODEL_AUTO);
        image->decoderStatus = decoder->open();
        if (image->decoderStatus == 0)
            image->decoder = std::move(decoder);
    }
    out = image->decoder.get();
    return image->decoderStatus;
}

int ContainerItemServer::getBlockSource(int64_t index, OG3BlockSource*& out)
{
    out = nullptr;
    OG3FileDecoder* decoder = nullptr;
    if (const int status = getDecoder(index, decoder))
        return status;
    ImageSlot* image = slot(index);
    if (image->blocksStatus < 0) {
        image->blocks.reset(decoder->makeBlockSource());
        // A null block source is recorded as DB_STS_POSITION.
        image->blocksStatus = image->blocks ? 0 : DB_STS_POSITION;
    }
    out = image->blocks.get();
    return image->blocksStatus;
}

int ContainerItemServer::getTileSource(int64_t index, EmbeddedItemServer*& out)
{
    out = nullptr;
    ImageSlot* image = slot(index);
    if (!image)
        return DB_STS_NOT_FOUND;
    if (image->tilesStatus < 0) {
        ImageListEntry entry;
        // An image whose entry cannot be read gets a default entry and is matched by that entry's
        // type.
        if (container_->getImageEntry(int32_t(index), entry) != 0)
            entry = ImageListEntry{};
        image->tilesStatus = DB_STS_NO_TYPE;
        if (factories_) {
            for (ItemServerFactory* factory : *factories_) {
                // The first factory whose kind equals the image's type decides; no match leaves
                // DB_STS_NO_TYPE cached.
                if (factory && factory->kind == entry.type) {
                    image->tiles.reset(factory->create(container_, int32_t(index)));
                    image->tilesStatus = image->tiles ? 0 : DB_STS_NO_TYPE;
                    break;
                }
            }
        }
    }
    out = image->tiles.get();
    return image->tilesStatus;
}

int ContainerItemServer::writeObjectChunk(const DBObjectHeader& key, ChunkWriter& document, uint32_t chunkId)
{
    DBObject* object = nullptr;
    if (const int status = container_->getObject(key, object))
        return status;
    // Status zero with no object writes nothing and counts as success.
    if (object == nullptr)
        return 0;
    std::unique_ptr<DBObjectWriter> writer;
    // Both the object's dynamic type and the key's kind must agree; a mismatch in either gives
    // DB_STS_NOT_FOUND.
    if (auto* info = dynamic_cast<OG3ImageInfoObject*>(object); info && key.kind == OBJECT_KIND_OG3_IMAGE_INFO)
        writer = std::make_unique<OG3ImageInfoObjectWriter>(*info);
    else if (auto* data = dynamic_cast<DataObject*>(object); data && key.kind == OBJECT_KIND_DATA)
        writer = std::make_unique<DataObjectWriter>(*data);
    else
        return DB_STS_NOT_FOUND;
    ValueBlobChunk chunk(chunkId, object->header(), writer.get());
    return document.writeChunk(chunk);
}

int ContainerItemServer::writeSchemaDocument(QVStream& out)
{
    ContainerStreamUse use(container_);
    if (const int status = use.status())
        return status;
    ChunkWriter document(&out);
    int status = writeSchemaBody(document);
    if (status == 0)
        status = document.finish();
    // Released on every path, also after the body failed; its status counts only when all else
    // succeeded.
    const int closed = use.release();
    return status ? status : closed;
}

int ContainerItemServer::writeSchemaBody(ChunkWriter& document)
{
    if (const int status = document.begin())
        return status;
    VersionChunk version(&container_->dbVersion());
    if (const int status = document.writeChunk(version))
        return status;
    for (int32_t i = 0; i < imageCount_; ++i) {
        ImageListEntry entry;
        if (container_->getImageEntry(i, entry) != 0)
            entry = ImageListEntry{};
        // Chunk ids are the image indices, so image 4 is described under id 4.
        const uint32_t id = uint32_t(i);
        int status = 0;
        if (entry.type == ImageListEntry::TYPE_OG3) {
            // An OG3 image is described by its info object, then by its kind-1 data object when
            // the info step passed.
            status = writeObjectChunk(DBObjectHeader(OBJECT_KIND_OG3_IMAGE_INFO, -1, -1, i, 255, 255), document, id);
            if (passesOver(status))
                status = writeObjectChunk(DBObjectHeader(OBJECT_KIND_DATA, 1, -1, i, 255, 255), document, id);
        } else {
            EmbeddedItemServer* tiles = nullptr;
            status = getTileSource(i, tiles);
            // Other image types describe themselves through their tile server into a memory
            // stream, which is rewound so the chunk copies it from the start.
            QVDynamicMemStream description;
            if (status == 0)
                status = openMemory(description);
            if (status == 0)
                status = tiles->writeSchema(description);
            if (status == 0)
                status = description.seek(0, QV_SEEK_BEG);
            if (status == 0) {
                ImageSchemaChunk chunk(id, &description);
                status = document.writeChunk(chunk);
            }
        }
        // Each image whose earlier steps passed ends with its kind-3 data object.
        if (passesOver(status))
            status = writeObjectChunk(DBObjectHeader(OBJECT_KIND_DATA, 3, -1, i, 255, 255), document, id);
        // The first status passesOver refuses stops the schema at this image.
        if (!passesOver(status))
            return status;
    }
    return 0;
}

int ContainerItemServer::answerRequestDocument(QVStream& request, QVStream& out)
{
    ContainerStreamUse use(container_);
    if (const int status = use.status())
        return status;
    ChunkReader reader(&request);
    ChunkWriter answer(&out);
    int status = reader.open();
    if (status == 0)
        status = answer.begin();
    if (status == 0)
        status = answerBody(reader, answer, out);
    if (status == 0)
        status = answer.finish();
    const int closed = use.release();
    return status ? status : closed;
}

int ContainerItemServer::answerBody(ChunkReader& request, ChunkWriter& answer, QVStream& out)
{
    while (request.remaining() != 0) {
        const uint32_t id = request.id();
        int status = 0;
        switch (request.type()) {
        case CHUNK_SKIP: {
            SkipChunk chunk;
            // A request chunk that cannot be read ends the answer at once, unlike answering
            // statuses that passesOver accepts.
            if (const int read = request.readContent(chunk))
                return read;
            VersionChunk version(&container_->dbVersion());
            status = answer.writeChunk(version);
            break;
        }
        case CHUNK_VALUE: {
            ValueChunk chunk;
            if (const int read = request.readContent(chunk))
                return read;
            status = writeObjectChunk(chunk.header(), answer, id);
            break;
        }
        case CHUNK_PRECINCT:
        case CHUNK_RUN_LIST: {
            // Taken before the content is read; it chooses below between compressed precinct
            // packets and raw run-list packets.
            const int type = request.type();
            PrecinctChunk chunk;
            if (const int read = request.readContent(chunk))
                return read;
            status = answerBlocks(type, id, chunk.runs()->code(), *chunk.runs(), answer);
            break;
        }
        case CHUNK_IMAGE_REQUEST: {
            ImageRequestChunk chunk;
            // The inflated request is bounded by the same limit as the answer.
            chunk.setInflateLimit(kMaxAnswerBytes);
            if (const int read = request.readContent(chunk))
                return read;
            status = answerEmbedded(id, *chunk.data(), answer);
            break;
        }
        // Unknown chunk types get no answer and are passed over.
        default: break;
        }
        if (!passesOver(status))
            return status;
        // A request can make the answer no larger than this.
        const int64_t size = out.tell();
        // Measured after each answered chunk over the whole answer so far; a negative tell also
        // gives DB_STS_NO_MEMORY.
        if (size < 0 || size > int64_t(kMaxAnswerBytes))
            return DB_STS_NO_MEMORY;
        if (const int next = request.next())
            return next;
    }
    return 0;
}

int ContainerItemServer::answerBlocks(int type, uint32_t image, uint8_t code, RunListReader& runs, ChunkWriter& answer)
{
    OG3FileDecoder* decoder = nullptr;
    OG3BlockSource* blocks = nullptr;
    int setUp = getDecoder(image, decoder);
    if (setUp == 0)
        setUp = getBlockSource(image, blocks);
    // A decoder or block source that cannot be set up is answered with an integer chunk holding
    // its status, and the request goes on.
    if (setUp != 0) {
        IntChunk failed(setUp);
        return answer.writeChunk(failed);
    }
    const OG3ImageInfoRecord& record = decoder->record();
    QVDynamicMemStream packets;
    if (const int status = openMemory(packets))
        return status;
    BlockKeyCursor cursor;
    // The cursor walks the image's block keys for the given code; a code that init refuses fails
    // the request.
    if (!cursor.init(record, code))
        return DB_STS_NOT_FOUND;
    if (const int status = runs.rewind())
        return status;
    cursor.reset();
    const int auxWidth = record.auxFieldWidth;
    // Each run gives a count of consecutive keys and whether they are wanted. The runs [3
    // unwanted, 2 wanted] pass over keys 0 to 2 and write keys 3 and 4. The loop stops at the end
    // key even inside a run.
    while (!runs.atEnd() && cursor.key().isNotEnd()) {
        uint64_t count = 0;
        bool wanted = false;
        if (const int status = runs.readRun(count, wanted))
            return status;
        if (!wanted) {
            cursor.advance(count);
            continue;
        }
        for (uint64_t k = 0; k < count && cursor.key().isNotEnd(); ++k) {
            // A fresh entry per key: nothing of one segment can travel with the next.
            BlockEntry entry;
            if (const int status = blocks->fetchBlock(cursor.key(), entry))
                return status;
            int status = 0;
            if (type == CHUNK_PRECINCT) {
                // For precincts, unless the record's bit2Flag is set, a block with data gets a
                // slope estimated from its key and is marked as of known length.
                if (!record.bit2Flag && entry.hasData()) {
                    entry.slope = slopeKeyOf(blockSlopeEstimate(cursor.key(), record));
                    entry.flags |= BlockEntry::kLengthKnown;
                }
                status = entry.write(packets, true, false, auxWidth);
            } else {
                status = entry.write(packets, false, true, auxWidth);
            }
            if (status)
                return status;
            // Checked after each block, so an oversized request fails with DB_STS_NO_MEMORY before
            // the buffer grows further.
            if (packets.size() > kMaxAnswerBytes)
                return DB_STS_NO_MEMORY;
            cursor.advance(1);
        }
    }
    // Rewound so the chunk copies the packets from their first byte.
    if (const int status = packets.seek(0, QV_SEEK_BEG))
        return status;
    if (type == CHUNK_PRECINCT) {
        // Precinct packets are compressed with compress_; run-list packets go raw.
        CompressedBlobChunk chunk(image, &packets, compress_);
        return answer.writeChunk(chunk);
    }
    RawBlobChunk chunk(image, &packets);
    return answer.writeChunk(chunk);
}

int ContainerItemServer::answerEmbedded(uint32_t image, QVStream& request, ChunkWriter& answer)
{
    EmbeddedItemServer* tiles = nullptr;
    if (const int status = getTileSource(image, tiles))
        return status;
    QVDynamicMemStream reply;
    if (const int status = openMemory(reply))
        return status;
    // The tile server writes its whole answer to memory first, so a failure there leaves no
    // partial chunk in the answer.
    if (const int status = tiles->answer(request, reply))
        return status;
    if (const int status = reply.seek(0, QV_SEEK_BEG))
        return status;
    ImageAnswerChunk chunk(image, &reply);
    return answer.writeChunk(chunk);
}

} // namespace Quorvel
