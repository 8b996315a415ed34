#pragma once
// Older-generation files served as message lists in process by the server's response writer,
// schemas put together message by message, and regions read through a Quiblet source.
#include "format/og2/OG2ImageReader.h"
#include "quiblet/client/MessageListSource.h"
#include "quiblet/message/MessageList.h"
#include "quiblet/message/ResponseWriter.h"
#include "support/MetadataValue.h"
#include "tests/common/FaultyStream.h"
#include "tests/format/og2/OG2TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace QuorvelTest {

using namespace Quorvel;

inline std::vector<uint8_t> bytesOf(const MessageList& list)
{
    FaultyStream out;
    EXPECT_TRUE(list.write(out));
    return out.content();
}

// A file, the reader a server opens on it and the writer that answers from it.
struct ServedOG2 {
    explicit ServedOG2(std::vector<uint8_t> bytes)
        : file(std::move(bytes)), stream(memoryStreamOf(file)), reader(stream.get(), nullptr, 5), writer(reader, false)
    {
    }
    std::vector<uint8_t> schema()
    {
        FaultyStream out;
        writer.beginAccess();
        EXPECT_EQ(writer.writeSchema(out), 0);
        writer.endAccess();
        return out.content();
    }
    std::vector<uint8_t> answer(const std::vector<uint8_t>& request)
    {
        FaultyStream in(request), out;
        writer.beginAccess();
        EXPECT_EQ(writer.answer(in, out), 0);
        writer.endAccess();
        return out.content();
    }

    std::vector<uint8_t> file;
    std::unique_ptr<QVDynamicMemStream> stream;
    OG2ImageReader reader;
    ResponseWriter writer;
};

inline std::unique_ptr<MessageListSource> parsedSource(const std::vector<uint8_t>& schema, int& status,
                                                       unsigned capacity = 10000)
{
    auto source = std::make_unique<MessageListSource>();
    FaultyStream in(schema);
    status = source->parse(in, capacity, ~0u);
    return source;
}

using Fetch = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& request)>;

// Asks for what the region lacks and applies the answers until the source holds it all; the
// rounds taken, or -1 when a round fails or the bound is reached without it.
inline int fetchUntilComplete(QuibletSource& source, const Fetch& fetch, const ImageRect& rect, int level,
                              int maxRounds = 4)
{
    for (int round = 0; round < maxRounds; ++round) {
        if (source.isComplete(rect, level))
            return round;
        FaultyStream request;
        bool needed = false;
        if (source.writeRegionRequest(request, rect, level, needed) != 0 || !needed)
            return -1;
        FaultyStream requestIn(request.content()), answer(fetch(request.content()));
        if (source.applyResponse(requestIn, answer) != 0)
            return -1;
    }
    return source.isComplete(rect, level) ? maxRounds : -1;
}

// A region at a level read through the source into 8-bit memory; status receives readRegion's.
inline OG2Decoded readThroughSource(QuibletSource& source, const ImageRect& region, int level, int32_t colorSpace,
                                    int& status)
{
    OG2Decoded d;
    PixelProperties properties(INTERLEAVE_PIXEL, colorSpace, SAMPLE_TYPE_U8);
    d.width = int32_t(region.width());
    d.height = int32_t(region.height());
    d.samplesPerPixel = properties.samplesPerPixel();
    d.samples.assign(size_t(d.width) * d.height * d.samplesPerPixel, 0xA5);
    SceneBuffer buffer(properties, d.samples.data(), d.samples.size());
    buffer.setStripHeight(16);
    buffer.setRegion(ImageRect(0, 0, 0, d.width - 1, d.height - 1, 0));
    status = source.readRegion(buffer, region, level);
    return d;
}

// Schema messages one by one.
inline std::unique_ptr<ImageInfoMessage> infoMessage(uint32_t width, uint32_t height, uint32_t bands, uint32_t levels,
                                                     std::vector<uint8_t> version = {0, 7, 5},
                                                     ImageInfoMessage::SizePair chunk = {32, 32})
{
    auto info = std::make_unique<ImageInfoMessage>();
    info->width = width;
    info->height = height;
    info->bandCount = bands;
    info->levelCount = levels;
    std::copy(version.begin(), version.end(), info->version);
    info->packetSizes.assign(levels + 1, chunk);
    return info;
}

inline MetadataRecord byteRecord(const char* name, uint8_t value)
{
    MetadataRecord record(name, METADATA_SHAPE_SCALAR, 1, 1);
    record.row(0)[0] = MetadataValue(value);
    return record;
}

// Metadata with "IMAGE::NO_DITHER" and "IMAGE::DATA_TYPE" records as asked.
inline std::unique_ptr<MetadataMessage> metadataMessage(bool noDither, bool dataType = false)
{
    struct Database : MetadataDatabase {
        Database(bool noDither, bool dataType) : MetadataDatabase(new MetadataDatabaseImpl)
        {
            if (noDither)
                impl().insert(byteRecord("IMAGE::NO_DITHER", 1));
            if (dataType)
                impl().insert(byteRecord("IMAGE::DATA_TYPE", 1));
        }
    } database(noDither, dataType);
    auto message = std::make_unique<MetadataMessage>(database);
    message->setKeys(schemaMetadataKeys(false));
    return message;
}

inline std::unique_ptr<LevelGridMessage> gridMessage(uint32_t subband, std::vector<uint32_t> columns,
                                                     std::vector<uint32_t> rows, int8_t phaseX = 0, int8_t phaseY = 0)
{
    auto grid = std::make_unique<LevelGridMessage>();
    grid->subband = subband;
    grid->size[0] = uint32_t(int32_t(phaseX));
    grid->size[1] = uint32_t(int32_t(phaseY));
    grid->columnWidths = std::move(columns);
    grid->rowHeights = std::move(rows);
    return grid;
}

} // namespace QuorvelTest
