/*
 * Serves the image side of the item protocol from a grid decoder. writeSchema collects image info,
 * metadata and one grid message per subband into a list. answer reads a request list of subband
 * sets, each followed by block sets, and appends tile-data and packet messages through the virtual
 * findBlock, writeTileData and writePacketData. Every tile and packet adds its size to a running
 * count that answer resets, so a single answer past the limit throws instead of growing.
 * ResponseWriter supplies these steps from a cloned decoder of the reader's image and the reader's
 * metadata.
 */
#include "quiblet/message/ResponseWriter.h"

#include "format/container/ContainerItemServer.h"
#include "format/og2/OG2GridFileDecoder.h"
#include "format/og2/OG2ImageReader.h"
#include "quiblet/message/QuibletStatus.h"
#include "support/QVUtilException.h"

#include <cstring>

namespace Quorvel {

namespace {

// The grid decoder's status for an image without a block grid.
constexpr int32_t kNoBlockGrid = 8004;
// Blocks and packets one request may name, all its sets together.
constexpr uint64_t kMaxRequestValues = uint64_t(1) << 18;
// What an answer message costs beyond its data.
constexpr uint64_t kMessageCost = 16;

} // namespace

const std::vector<std::string>& schemaMetadataKeys(bool shortKeyList)
{
    // Both lists are built once; the short list is the first 11 keys.
    static const std::vector<std::string> full = {
        "IMAGE::NO_DITHER", "IMAGE::BITS_PER_SAMPLE", "IMAGE::XY_ORIGIN", "IMAGE::X_ROTATION",
        "IMAGE::Y_ROTATION", "IMAGE::X_RESOLUTION", "IMAGE::Y_RESOLUTION", "IMAGE::DATA_TYPE",
        "IMAGE::COLOR_SCHEME", "IMAGE::DYNAMIC_RANGE_WINDOW", "IMAGE::DYNAMIC_RANGE_LEVEL",
        "IMAGE::NO_DATA_VALUE", "IMAGE::DATA_TYPE", "IMAGE::INPUT_NAME", "IMAGE::CREATION_DATE",
        "IMAGE::DEFAULT_DATA_VALUE", "IMAGE::TRANSPARENT_DATA_VALUE"};
    static const std::vector<std::string> shortList(full.begin(), full.begin() + 11);
    return shortKeyList ? shortList : full;
}

std::unique_ptr<MetadataMessage> schemaMetadataMessage(const MetadataDatabase& database, bool shortKeyList)
{
    auto message = std::make_unique<MetadataMessage>(database);
    message->setKeys(schemaMetadataKeys(shortKeyList));
    return message;
}

std::unique_ptr<LevelGridMessage> levelGridMessage(uint32_t s, const OG2Subband& subband, std::vector<uint32_t> columns,
                                                   std::vector<uint32_t> rows)
{
    auto grid = std::make_unique<LevelGridMessage>();
    grid->subband = s;
    if (subband.blockCount() > 0) {
        // The two bytes after the subband marker, sign-extended as the decoder keeps them.
        grid->size[0] = uint32_t(int32_t(int8_t(subband.phaseX())));
        grid->size[1] = uint32_t(int32_t(int8_t(subband.phaseY())));
        grid->columnWidths = std::move(columns);
        grid->rowHeights = std::move(rows);
    }
    return grid;
}

std::unique_ptr<TileDataMessage> tileDataMessage(uint32_t bandCount, const OG2Block* block, int32_t blockNumber)
{
    auto tile = std::make_unique<TileDataMessage>(bandCount, uint32_t(blockNumber));
    if (!block) {
        tile->noData = true;
        return tile;
    }
    // Only bands present in both the message and the block are filled. A band the block marks
    // absent is left as the message made it.
    for (size_t b = 0; b < tile->bands.size() && b < block->bands.size(); ++b) {
        const OG2BandData& band = block->bands[b];
        if (!band.present)
            continue;
        TileBandRecord& record = tile->bands[b];
        record.empty = false;
        std::memcpy(record.header, band.counts, sizeof record.header);
        record.data = band.symbols;
        record.value = band.step;
    }
    return tile;
}

int ResponseWriterBase::writeSchema(QVStream& out)
{
    MessageList list;
    writeImageInfo(list);
    writeMetadata(list);
    writeLevelGrids(list);
    // A list that cannot be written is thrown as 32008, so the return value is always 0.
    if (!list.write(out))
        throw QVUtilException(QB_STS_REQUEST_NOT_WRITTEN);
    return 0;
}

void ResponseWriterBase::addAnswerBytes(uint64_t bytes)
{
    // The total spans one answer call; answer sets it back to 0 on entry.
    answerBytes_ += bytes;
    if (answerBytes_ > kMaxAnswerBytes)
        throw QVUtilException(QV_STS_OUT_OF_MEMORY);
}

int ResponseWriterBase::answer(QVStream& request, QVStream& out)
{
    answerBytes_ = 0;
    MessageList requests;
    requests.acceptTypes(MessageList::kRequestTypes);
    // Caps the values of all sets read at 2^18 (262144) blocks and packets together.
    requests.limits().setValuesLeft = kMaxRequestValues;
    // A request that does not read whole is no failure: the groups read before the fault are
    // answered.
    requests.read(request);
    MessageList answers;
    size_t i = 0;
    // Each group is one subband set followed by its block sets. A group starting with anything
    // else throws 32013, and then nothing is written.
    while (i < requests.size()) {
        const QuibletMessage& start = requests.at(i);
        if (start.type() != MSG_SUBBAND_SET)
            throw QVUtilException(QB_STS_GROUP_START);
        const auto& group = static_cast<const IndexSetMessage&>(start);
        const int32_t subband = int32_t(group.index);
        size_t wanted = 0;
        // A subband index message opens each group of the answer, even when none of its blocks
        // exist.
        answers.append(std::make_unique<IndexMessage>(IndexMessage::SUBBAND, group.index));
        for (++i; i < requests.size() && requests.at(i).type() == MSG_BLOCK_SET; ++i) {
            const auto& blockSet = static_cast<const IndexSetMessage&>(requests.at(i));
            const int32_t blockNumber = int32_t(blockSet.index);
            // wanted walks group.values in order, so a block set matches only if its index is the
            // next listed value; the planner lists blocks whose tile it lacks in that order. A
            // matched block gets a tile message, with the no-data flag when the block does not
            // exist.
            const bool match = wanted < group.values.size() && group.values[wanted] == blockSet.index;
            OG2Block* block = findBlock(subband, blockNumber);
            if (match)
                writeTileData(answers, block, blockNumber);
            // Packets are sent only for an existing block. An unmatched block is first named by a
            // block index message, since no tile message carries its number.
            if (block) {
                if (!match)
                    answers.append(std::make_unique<IndexMessage>(IndexMessage::BLOCK, blockSet.index));
                for (uint32_t packet : blockSet.values)
                    writePacketData(answers, block, int32_t(packet));
            }
            if (match)
                ++wanted;
        }
    }
    if (!answers.write(out))
        throw QVUtilException(QB_STS_REQUEST_NOT_WRITTEN);
    return 0;
}

ResponseWriter::ResponseWriter(OG2ImageReader& reader, bool shortKeyList) : shortKeyList_(shortKeyList), reader_(reader)
{
    // A null decoder throws the out-of-memory status; a decoder other than a grid decoder throws
    // 8004.
    OG2Decoder* decoder = reader.nativeDecoder();
    if (!decoder)
        throw QVUtilException(QV_STS_OUT_OF_MEMORY);
    if (!dynamic_cast<OG2GridFileDecoder*>(decoder))
        throw QVUtilException(kNoBlockGrid);
    // The clone gives the writer a decoder of its own. Its type is checked again, and if the check
    // fails the unique_ptr deletes it.
    std::unique_ptr<OG2Decoder> clone = decoder->clone();
    auto* grid = dynamic_cast<OG2GridFileDecoder*>(clone.get());
    if (!grid)
        throw QVUtilException(kNoBlockGrid);
    // Ownership moves from clone to decoder_ only after the cast succeeds. Release comes before
    // reset so the object has exactly one owner.
    clone.release();
    decoder_.reset(grid);
}

ResponseWriter::~ResponseWriter() = default;

void ResponseWriter::beginAccess()
{
    decoder_->beginAccess();
}

void ResponseWriter::endAccess()
{
    decoder_->endAccess();
}

void ResponseWriter::writeImageInfo(MessageList& list)
{
    auto info = std::make_unique<ImageInfoMessage>();
    info->width = decoder_->width();
    info->height = decoder_->height();
    info->bandCount = decoder_->bandCount();
    info->levelCount = decoder_->levelCount();
    decoder_->getVersion(info->version);
    // Writes levelCount + 1 entries, levels 0 through levelCount, which is the count
    // SchemaRequestGrid::assign requires.
    for (uint32_t k = 0; k <= decoder_->levelCount(); ++k) {
        int32_t width = 0, height = 0;
        decoder_->getLevelChunkSize(k, width, height);
        info->packetSizes.emplace_back(uint32_t(width), uint32_t(height));
    }
    list.append(std::move(info));
}

void ResponseWriter::writeMetadata(MessageList& list)
{
    list.append(schemaMetadataMessage(reader_.metadata(), shortKeyList_));
}

void ResponseWriter::writeLevelGrids(MessageList& list)
{
    for (uint32_t s = 0; s < decoder_->getSubbandCount(); ++s) {
        const OG2Subband& subband = decoder_->getSubband(s);
        std::vector<uint32_t> columns, rows;
        if (subband.blockCount() > 0) {
            for (uint32_t c = 0; c < decoder_->getBlockColumnCount(s); ++c)
                columns.push_back(uint32_t(decoder_->getBlockColumnWidth(s, c)));
            for (uint32_t r = 0; r < decoder_->getBlockRowCount(s); ++r)
                rows.push_back(uint32_t(decoder_->getBlockRowHeight(s, r)));
        }
        list.append(levelGridMessage(s, subband, std::move(columns), std::move(rows)));
    }
}

void ResponseWriter::writeTileData(MessageList& list, OG2Block* block, int32_t blockNumber)
{
    // Each message costs 16 bytes, and each filled band its data size plus 32, all counted before
    // the message joins the list.
    addAnswerBytes(kMessageCost);
    std::unique_ptr<TileDataMessage> tile = tileDataMessage(decoder_->bandCount(), block, blockNumber);
    for (const TileBandRecord& record : tile->bands)
        if (!record.empty)
            addAnswerBytes(record.data.size() + 32);
    list.append(std::move(tile));
}

void ResponseWriter::writePacketData(MessageList& list, OG2Block* block, int32_t packetIndex)
{
    addAnswerBytes(kMessageCost);
    auto packet = std::make_unique<PacketDataMessage>(decoder_->bandCount(), uint32_t(packetIndex));
    // Expects a non-null block; answer calls this only for blocks that findBlock found.
    for (size_t b = 0; b < packet->bands.size() && b < block->bands.size(); ++b) {
        const OG2BandData& band = block->bands[b];
        // A packet outside the band's table is answered as absent.
        if (!band.present || packetIndex < 0 || size_t(packetIndex) >= band.chunkCount())
            continue;
        // Two bytes beyond the table's size are read for each packet. A table entry of 100, for
        // example, reads 102 bytes and counts 106.
        const int64_t size = band.chunkSizes[size_t(packetIndex)] + 2;
        addAnswerBytes(uint64_t(size) + 4);
        // The count is checked first, so a read that would pass the limit is never made.
        const uint8_t* bytes = decoder_->readChunk(band, size_t(packetIndex));
        packet->bands[b].assign(bytes, bytes + size);
    }
    list.append(std::move(packet));
}

OG2Block* ResponseWriter::findBlock(int32_t subband, int32_t blockNumber)
{
    // Negative numbers and subbands out of range give null, as do subbands without blocks.
    if (subband < 0 || uint32_t(subband) >= decoder_->getSubbandCount() || blockNumber < 0)
        return nullptr;
    const uint32_t s = uint32_t(subband);
    if (decoder_->getSubband(s).blockCount() == 0)
        return nullptr;
    const uint32_t columns = decoder_->getBlockColumnCount(s);
    if (columns == 0)
        return nullptr;
    // Inverts the planner's row-by-row numbering: block 5 of 3 columns is row 1, column 2.
    const uint32_t row = uint32_t(blockNumber) / columns, column = uint32_t(blockNumber) % columns;
    if (row >= decoder_->getBlockRowCount(s) || decoder_->isBlockAbsent(s, row, column))
        return nullptr;
    // Maps the grid cell to the decoder's own block number before fetching the block.
    return decoder_->getBlock(s, uint32_t(decoder_->getBlockNumber(s, row, column)));
}

} // namespace Quorvel
