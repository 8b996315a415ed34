/*
 * Drives a ResponseWriter over an OG2 image held in memory. Each request is built as a MessageList
 * and written into a FaultyStream. The writer's answer is read back into another list, and its
 * message types are compared with what each case expects. Answers are bracketed by beginAccess and
 * endAccess, and the first test writes the schema before answering. Requests that break off early
 * are still answered from what did read, a group that opens with a BLOCK set throws, and an image
 * without a block grid cannot be served at all.
 */
#include "quiblet/message/ResponseWriter.h"

#include "format/og2/OG2ImageReader.h"
#include "support/QVUtilException.h"
#include "tests/common/FaultyStream.h"
#include "tests/common/PatternPicture.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/OG2ImageWriter.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using QuorvelTest::FaultyStream;

namespace {

// Keeps the memory stream and the reader over it together. stream is declared first, so it is
// built before reader and destroyed after it, and the reader never holds a dead pointer. type is
// passed to the reader as its third argument: the grid tests keep 5 and the gridless test passes
// 3.
struct Served {
    explicit Served(const std::vector<uint8_t>& file, int type = 5)
        : stream(memoryStreamOf(file)), reader(stream.get(), nullptr, type)
    {
    }
    std::unique_ptr<QVDynamicMemStream> stream;
    OG2ImageReader reader;
};

// Reads bytes into the caller's list, so its messages stay available for casts afterwards, and
// returns the types that list then holds, in order. A failed read is reported through EXPECT, not
// by an early return.
std::vector<int> typesOf(const std::vector<uint8_t>& bytes, MessageList& list)
{
    FaultyStream in(bytes);
    EXPECT_TRUE(list.read(in));
    std::vector<int> types;
    for (const auto& m : list)
        types.push_back(m->type());
    return types;
}

// Builds a two-message request: a SUBBAND index set with index 0 listing the wanted tiles, then a
// BLOCK index set for block listing its packets. The order matters, because a group that begins
// with a BLOCK set makes the writer throw (see the last case of the first test).
std::vector<uint8_t> requestOf(std::vector<uint32_t> blocks, uint32_t block, std::vector<uint32_t> packets)
{
    MessageList list;
    auto group = std::make_unique<IndexSetMessage>(IndexSetMessage::SUBBAND, 0);
    group->values = std::move(blocks);
    auto one = std::make_unique<IndexSetMessage>(IndexSetMessage::BLOCK, block);
    one->values = std::move(packets);
    list.append(std::move(group));
    list.append(std::move(one));
    FaultyStream out;
    EXPECT_TRUE(list.write(out));
    return out.content();
}

// An older-generation image with a block grid: two levels, blocks of 16 and packets of 8.
std::vector<uint8_t> gridImage()
{
    OG2WriteOptions options;
    options.levels = 2;
    options.blockWidth = options.blockHeight = 16;
    options.chunkWidth = options.chunkHeight = 8;
    return writeOG2File(QuorvelTest::patternPicture(40, 30, 1), options);
}

} // namespace

TEST(ResponseWriter, SchemaAndAnswersAsTheProtocolOrdersThem)
{
    Served served(gridImage());
    ResponseWriter writer(served.reader, false);
    writer.beginAccess();

    FaultyStream schema;
    // The schema list is types 3 and 4 followed by seven type-5 messages. The second message is
    // the metadata, and an image written without a no-data value must not carry one.
    ASSERT_EQ(writer.writeSchema(schema), 0);
    MessageList schemaList;
    EXPECT_EQ(typesOf(schema.content(), schemaList), std::vector<int>({3, 4, 5, 5, 5, 5, 5, 5, 5}));
    const auto& metadata = static_cast<const MetadataMessage&>(schemaList.at(1));
    EXPECT_FALSE(metadata.database()->contains("IMAGE::NO_DATA_VALUE"));

    // Every case asks for packets 0 and 1 of block 0 and varies only the tile list. Asking for
    // tile 0 yields a type-10 message after the type-6 one, while no tile or tile 5 yields type 7.
    // One type-11 message follows for each packet asked.
    const struct {
        std::vector<uint32_t> tiles;
        std::vector<int> types;
    } cases[] = {
        {{0}, {6, 10, 11, 11}},
        {{}, {6, 7, 11, 11}},
        {{5}, {6, 7, 11, 11}},   // a tile asked for another block is not this block's
    };
    for (const auto& c : cases) {
        FaultyStream request(requestOf(c.tiles, 0, {0, 1}));
        FaultyStream answer;
        ASSERT_EQ(writer.answer(request, answer), 0);
        // Answers are read with a list built with argument 1, while requests use the default-built
        // list.
        MessageList list(1);
        EXPECT_EQ(typesOf(answer.content(), list), c.types);
    }

    // A block the grid does not hold: a no-data tile when asked for, nothing else.
    FaultyStream far(requestOf({4000}, 4000, {0, 1}));
    FaultyStream farAnswer;
    ASSERT_EQ(writer.answer(far, farAnswer), 0);
    MessageList farList(1);
    // Block 4000 lies outside the grid, so the only message after type 6 is the tile, flagged
    // noData. No packet messages come back for packets 0 and 1.
    ASSERT_EQ(typesOf(farAnswer.content(), farList), std::vector<int>({6, 10}));
    EXPECT_TRUE(static_cast<const TileDataMessage&>(farList.at(1)).noData);

    // A packet beyond the block's table is answered without bytes.
    FaultyStream beyond(requestOf({}, 0, {70000}));
    FaultyStream beyondAnswer;
    ASSERT_EQ(writer.answer(beyond, beyondAnswer), 0);
    MessageList beyondList(1);
    // Even an out-of-range packet gets its own type-11 message, so the count of 11s still matches
    // the packets asked.
    ASSERT_EQ(typesOf(beyondAnswer.content(), beyondList), std::vector<int>({6, 7, 11}));

    // A group that starts with a type-9 message.
    MessageList wrong;
    // A lone BLOCK set with no SUBBAND set before it. answer must throw rather than return, so
    // reaching ADD_FAILURE fails the test.
    wrong.append(std::make_unique<IndexSetMessage>(IndexSetMessage::BLOCK, 0));
    FaultyStream wrongOut;
    ASSERT_TRUE(wrong.write(wrongOut));
    FaultyStream wrongIn(wrongOut.content());
    FaultyStream wrongAnswer;
    try {
        writer.answer(wrongIn, wrongAnswer);
        ADD_FAILURE();
    } catch (const QVUtilException& e) {
        EXPECT_EQ(e.code(), 32013);
    }
    // Pairs with beginAccess above. An ASSERT that fails earlier returns from the test before this
    // line.
    writer.endAccess();
}

// A request that does not read whole is no failure: the messages read before the fault are
// answered, and bytes that are no request at all get an answer of header and end.
TEST(ResponseWriter, RequestsThatDoNotReadWholeAreAnsweredFromWhatDidRead)
{
    Served served(gridImage());
    ResponseWriter writer(served.reader, false);
    writer.beginAccess();

    // unended drops the last two bytes of whole, which the case label calls the request without
    // its end. foreign appends, after it, a message the label calls an answer's, followed by the
    // end bytes.
    const std::vector<uint8_t> whole = requestOf({0}, 0, {0, 1});
    const std::vector<uint8_t> end = {0xFF, 2};
    std::vector<uint8_t> unended(whole.begin(), whole.end() - 2);
    std::vector<uint8_t> foreign = unended;
    foreign.insert(foreign.end(), {0xFF, 6, 0, 0, 0, 0});
    foreign.insert(foreign.end(), end.begin(), end.end());
    const struct {
        const char* what;
        std::vector<uint8_t> request;
        std::vector<int> types;
    } cases[] = {
        {"whole", whole, {6, 10, 11, 11}},
        {"without its end", unended, {6, 10, 11, 11}},
        {"an answer's message in it", foreign, {6, 10, 11, 11}},
        {"no list at all", {'G', 'E', 'T'}, {}},
    };
    // Every case must return 0: a request that does not read whole is answered, not reported as an
    // error status.
    for (const auto& c : cases) {
        FaultyStream request(c.request);
        FaultyStream answer;
        ASSERT_EQ(writer.answer(request, answer), 0) << c.what;
        MessageList list(1);
        EXPECT_EQ(typesOf(answer.content(), list), c.types) << c.what;
    }
    writer.endAccess();
}

TEST(ResponseWriter, ImagesWithoutABlockGridCannotBeServed)
{
    // The picture is written with default options, which the test name says leave no block grid.
    // The constructor itself throws, so beginAccess is never reached.
    Served served(writeOG2File(QuorvelTest::patternPicture(20, 20, 1)), 3);
    EXPECT_THROW(ResponseWriter(served.reader, false), QVUtilException);
}
