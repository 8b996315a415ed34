// A Quiblet message list read as a schema, as an answer of a known band count and as a request,
// then written back.
#include "format/OndrilImageReader.h"
#include "quiblet/message/GuardedItemServerHolder.h"
#include "quiblet/message/MessageList.h"
#include "quiblet/message/RequestPlanner.h"
#include "quiblet/message/TileCache.h"
#include "support/QVDynamicMemStream.h"
#include "tools/fuzz/FuzzSeeds.h"
#include "tools/fuzz/FuzzTarget.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/MetadataBlockWriter.h"
#include "tools/writers/OG2ImageWriter.h"

using namespace Quorvel;

namespace {

// Each message is moved into the list, so the vector passed in is left holding only empty
// pointers. The list is written to a fresh memory stream set up like the fuzz loop's, and the seed
// is that stream's whole content.
std::vector<uint8_t> listOf(std::vector<std::unique_ptr<QuibletMessage>> messages)
{
    MessageList list;
    for (auto& message : messages)
        list.append(std::move(message));
    auto out = std::make_unique<QVDynamicMemStream>();
    out->initialize(4096);
    out->open();
    list.write(*out);
    return contentOf(*out);
}

// The schema an older-generation image's server writes, a region request planned from it and
// the server's answer to that request.
void addServedLists(QVFuzz::SeedFolder& seeds)
{
    // Two levels with 8 by 8 blocks and 4 by 4 chunks. The extra text tag gives the schema
    // metadata to carry.
    OG2WriteOptions options;
    options.levels = 2;
    options.blockWidth = options.blockHeight = 8;
    options.chunkWidth = options.chunkHeight = 4;
    options.extraTags = [](MetadataBlockWriter& tags) { tags.texts("USER::NOTE", {}, {"seed"}); };
    auto file = memoryStreamOf(writeOG2File(QVFuzz::seedPixels(30, 22, 3), options));
    OndrilImageReader reader(file.get(), nullptr, 1);
    std::unique_ptr<ItemServer> server = makeSingleImageServer(reader, false);
    // Without a server no served seeds are added, but writeSeeds has already added the hand-built
    // ones.
    if (!server)
        return;
    auto schema = memoryStreamOf({});
    server->writeSchema(*schema);
    seeds.add("og2-schema.qbl", contentOf(*schema));
    TileCache cache(1000, -1);
    auto request = memoryStreamOf({});
    // Corners are inclusive, so the region is columns 3 to 25 and rows 2 to 19, which is 23 by 18
    // pixels.
    planRegionRequest(*request, reader, cache, ImageRect(3, 2, 0, 25, 19, 0), 0);
    seeds.add("og2-request.qbl", contentOf(*request));
    // Writing the request left its position at the end. The server must read it from the start to
    // answer.
    request->seek(0, QV_SEEK_BEG);
    auto answer = memoryStreamOf({});
    server->answer(*request, *answer);
    seeds.add("og2-answer.qbl", contentOf(*answer));
}

} // namespace

// Builds seed lists by hand so that each message type here appears at least once, then adds the
// lists produced by a real server.
QV_FUZZ_SEEDS(writeSeeds)
{
    auto info = std::make_unique<ImageInfoMessage>();
    info->width = 64;
    info->height = 48;
    info->bandCount = 2;
    info->levelCount = 1;
    info->packetSizes = {{16, 16}, {8, 8}};
    auto grid = std::make_unique<LevelGridMessage>();
    grid->columnWidths = {32, 32};
    grid->rowHeights = {48};
    auto tile = std::make_unique<TileDataMessage>(2, 1);
    // Only band 0 is filled in, with one header byte and three data bytes. Band 1 keeps its
    // defaults.
    tile->bands[0].empty = false;
    tile->bands[0].header[0] = 3;
    tile->bands[0].data = {1, 2, 3};
    auto packet = std::make_unique<PacketDataMessage>(2, 4);
    packet->bands[1] = {9, 9};
    auto set = std::make_unique<IndexSetMessage>(IndexSetMessage::SUBBAND, 3);
    set->values = {0, 1, 2, 9};
    auto block = std::make_unique<IndexSetMessage>(IndexSetMessage::BLOCK, 300);
    block->values = {0, 1};
    std::vector<std::unique_ptr<QuibletMessage>> schema;
    schema.push_back(std::move(info));
    schema.push_back(std::make_unique<MetadataMessage>());
    schema.push_back(std::move(grid));
    schema.push_back(std::make_unique<IndexMessage>(IndexMessage::SUBBAND, 3));
    schema.push_back(std::move(tile));
    schema.push_back(std::make_unique<IndexMessage>(IndexMessage::BLOCK, 3));
    schema.push_back(std::move(packet));
    // Schema and answer messages share one list, so mode 0 and mode 1 of the fuzz loop both see
    // every kind.
    seeds.add("schema-and-answer.qbl", listOf(std::move(schema)));
    std::vector<std::unique_ptr<QuibletMessage>> request;
    request.push_back(std::move(set));
    request.push_back(std::move(block));
    seeds.add("request.qbl", listOf(std::move(request)));
    addServedLists(seeds);
}

// Reads the same bytes three ways: mode 0 with no band count, mode 1 with a band count of 3, and
// mode 2 accepting only request types. Each list that was read is then written back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    for (int mode = 0; mode < 3; ++mode) {
        // A new stream is made for each mode because the read consumes the previous one.
        auto in = memoryStreamOf(bytes);
        MessageList list(mode == 1 ? 3 : 0);
        if (mode == 2)
            list.acceptTypes(MessageList::kRequestTypes);
        list.read(*in);
        QVDynamicMemStream out;
        out.initialize(4096);
        out.open();
        // Exceptions from write are swallowed, so a list that reads but cannot be written ends
        // only that write, not the run.
        try {
            list.write(out);
        } catch (...) {
        }
        // Comparing each message with itself runs the equality code on whatever the read produced.
        for (const auto& message : list)
            message->equals(message.get());
    }
    return 0;
}
