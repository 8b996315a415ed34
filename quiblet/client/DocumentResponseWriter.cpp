/*
 * Serialises a client's QuibletDocumentImage, found as the native decoder of an OG2 reader, into
 * Quiblet messages. writeDocument walks every subband's blocks and appends a tile-data message for
 * each block, plus packet-data messages for the work block's chunks, then writes the list to a
 * stream. The other overrides build image info, metadata, level grids and single blocks or
 * packets. Failures are thrown as QVUtilException carrying a status code.
 */
#include "quiblet/client/DocumentResponseWriter.h"

#include "format/og2/OG2ImageReader.h"
#include "quiblet/client/QuibletDocumentImage.h"
#include "quiblet/message/QuibletStatus.h"
#include "support/QVUtilException.h"

#include <climits>

namespace Quorvel {

namespace {

// dynamic_cast yields null for a decoder of any other type, and that becomes an exception, so the
// constructor never binds image_ to a null reference.
QuibletDocumentImage& documentImageOf(OG2ImageReader& reader)
{
    auto* image = dynamic_cast<QuibletDocumentImage*>(reader.nativeDecoder());
    if (!image)
        throw QVUtilException(QB_STS_NO_RESPONSE_WRITER);
    return *image;
}

} // namespace

DocumentResponseWriter::DocumentResponseWriter(OG2ImageReader& reader) : image_(documentImageOf(reader)), reader_(reader)
{
}

void DocumentResponseWriter::beginAccess()
{
    image_.beginAccess();
}

void DocumentResponseWriter::endAccess()
{
    image_.endAccess();
}

int DocumentResponseWriter::writeDocument(QVStream& out)
{
    MessageList list;
    // The bounds reach INT32_MAX so that the iterator's rectangle covers every block, whatever the
    // image size.
    const ImageRect everything(0, 0, 0, INT32_MAX, INT32_MAX, 0);
    for (uint32_t s = 0; s < image_.getSubbandCount(); ++s) {
        CountedPointer<OG2BlockIterator> blocks = image_.makeBlockIterator(s, everything);
        if (!blocks)
            throw QVUtilException(QV_STS_OUT_OF_MEMORY);
        // A subband marker goes out only when the subband has at least one block, so empty
        // subbands add nothing to the list.
        if (blocks->current())
            list.append(std::make_unique<IndexMessage>(IndexMessage::SUBBAND, s));
        for (; blocks->current(); blocks->next()) {
            OG2Block* block = blocks->current();
            writeTileData(list, block, int32_t(block->index));
            writePackets(list, *block);
        }
    }
    if (!list.write(out))
        throw QVUtilException(QB_STS_REQUEST_NOT_WRITTEN);
    return 0;
}

void DocumentResponseWriter::writePackets(MessageList& list, OG2Block& block)
{
    // Chunks are counted from the image's work block, so packets are written only when this block
    // is that block.
    if (!image_.isWorkBlock(&block))
        return;
    for (uint32_t c = 0; c < image_.workBlock().chunkCount; ++c)
        writePacketData(list, &block, int32_t(c));
}

void DocumentResponseWriter::writeTileData(MessageList& list, OG2Block* block, int32_t blockNumber)
{
    // What was stored passed the check that its length is its header's: it goes out whole.
    list.append(tileDataMessage(image_.bandCount(), block, blockNumber));
}

void DocumentResponseWriter::writePacketData(MessageList& list, OG2Block* block, int32_t packetIndex)
{
    if (!block || !image_.isWorkBlock(block) || packetIndex < 0)
        return;
    const uint32_t bands = image_.bandCount();
    std::unique_ptr<PacketDataMessage> packet;
    for (uint32_t b = 0; b < bands; ++b) {
        const uint8_t* data = nullptr;
        size_t length = 0;
        // A band with no data for the chunk, or with empty data, is skipped. The message is
        // created at the first band that has some data, so a chunk with no data in any band adds
        // no message.
        if (!image_.chunkData(b, uint32_t(packetIndex), data, length) || length == 0)
            continue;
        if (!packet)
            packet = std::make_unique<PacketDataMessage>(bands, uint32_t(packetIndex));
        packet->bands[b].assign(data, data + length);
    }
    if (packet)
        list.append(std::move(packet));
}

void DocumentResponseWriter::writeImageInfo(MessageList& list)
{
    auto info = std::make_unique<ImageInfoMessage>();
    info->width = image_.width();
    info->height = image_.height();
    info->bandCount = image_.bandCount();
    info->levelCount = image_.levelCount();
    image_.getVersion(info->version);
    // The loop runs levelCount + 1 times, giving one packet size per level including level 0; for
    // a levelCount of 3 it pushes four sizes.
    for (uint32_t level = 0; level <= image_.levelCount(); ++level)
        info->packetSizes.push_back(image_.levelChunkSize(level));
    list.append(std::move(info));
}

void DocumentResponseWriter::writeMetadata(MessageList& list)
{
    // Unlike the server, a document always sends the whole key list.
    list.append(schemaMetadataMessage(reader_.metadata(), false));
}

void DocumentResponseWriter::writeLevelGrids(MessageList& list)
{
    for (uint32_t s = 0; s < image_.getSubbandCount(); ++s) {
        const QuibletSubband& subband = image_.subband(s);
        list.append(levelGridMessage(s, subband, subband.columnWidths(), subband.rowHeights()));
    }
}

OG2Block* DocumentResponseWriter::findBlock(int32_t subband, int32_t blockNumber)
{
    if (subband < 0 || blockNumber < 0)
        return nullptr;
    return image_.getBlock(uint32_t(subband), uint32_t(blockNumber));
}

} // namespace Quorvel
