/*
 * Checks MessageList, which reads and writes a framed list of messages: a header message, any
 * number of typed messages that each start with the 0xFF marker and a type byte, and the end
 * message 0xFF, 2. Golden bytes pin down the index-set encoding, and a round trip covers every
 * message type. The remaining tests feed damaged or hostile input and check that the read stops,
 * returns false or throws a coded QVUtilException, and keeps the messages completed before the
 * failure. The band count taken from the first image description decides how many band records
 * tile and packet data carry, unless the list was built with a count; acceptTypes narrows what a
 * request list takes.
 */
#include "quiblet/message/MessageList.h"

#include "support/QVUtilException.h"
#include "tests/common/FaultyStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace Quorvel;
using QuorvelTest::FaultyStream;

namespace {

// The header message every list begins with: the marker, type 1, a length of 8 for the
// NUL-terminated "quiblet", then the remaining header bytes. It is 19 bytes long, so an empty list
// plus kEnd comes to 21.
const std::vector<uint8_t> kHeader = {0xFF, 1, 0, 0, 0, 8, 'q', 'u', 'i', 'b', 'l', 'e', 't', 0, 3, 0, 0, 0, 0};
// The end message; read returns true only after it has been read.
const std::vector<uint8_t> kEnd = {0xFF, 2};

// Writes one message on its own, without header or end, so it can be compared with golden bytes.
std::vector<uint8_t> bytesOf(const QuibletMessage& message)
{
    FaultyStream out;
    EXPECT_TRUE(message.write(out));
    return out.content();
}

// Frames already-encoded messages as a full list, so the reader sees header, body and end.
std::vector<uint8_t> listBytes(const std::vector<std::vector<uint8_t>>& messages)
{
    std::vector<uint8_t> all = kHeader;
    for (const auto& m : messages)
        all.insert(all.end(), m.begin(), m.end());
    all.insert(all.end(), kEnd.begin(), kEnd.end());
    return all;
}

std::unique_ptr<IndexSetMessage> indexSet(int kind, uint32_t index, std::vector<uint32_t> values)
{
    auto message = std::make_unique<IndexSetMessage>(kind, index);
    message->values = std::move(values);
    return message;
}

// A band record whose fields all follow the seed, so each seed gives a distinct record; band(3)
// has 5 data bytes of 9 and the value 0.75.
TileBandRecord band(int seed)
{
    TileBandRecord record;
    record.empty = false;
    record.header[0] = uint8_t(seed);
    record.header[5] = 2;
    record.data.assign(size_t(seed) + 2, uint8_t(seed * 3));
    record.value = 0.25f * float(seed);
    return record;
}

} // namespace

TEST(MessageList, EmptyListAndIndexSetGoldenBytes)
{
    MessageList empty;
    FaultyStream out;
    ASSERT_TRUE(empty.write(out));
    EXPECT_EQ(out.content().size(), 21u);
    EXPECT_EQ(out.content(), listBytes({}));

    // Values {3, 4, 5, 9} go out as start and end pairs, 3-5 and 9-9. After the marker, type 8, a
    // 1-byte index width and index 7 come a value width of 1, a count of 4 words and the words 3,
    // 5, 9, 9.
    EXPECT_EQ(bytesOf(*indexSet(IndexSetMessage::SUBBAND, 7, {3, 4, 5, 9})),
              std::vector<uint8_t>({0xFF, 8, 1, 7, 1, 0, 0, 0, 4, 3, 5, 9, 9}));
    // Index 300 needs two bytes, 1 and 44 (0x012C); an empty set writes a count of 0 and no words.
    EXPECT_EQ(bytesOf(*indexSet(IndexSetMessage::BLOCK, 300, {})),
              std::vector<uint8_t>({0xFF, 9, 2, 1, 44, 1, 0, 0, 0, 0}));
    // 70000 is 0x011170, written in three bytes. The value 256 forces 2-byte words, so the pair
    // 256-256 becomes 1, 0, 1, 0.
    EXPECT_EQ(bytesOf(*indexSet(IndexSetMessage::BLOCK, 70000, {256})),
              std::vector<uint8_t>({0xFF, 9, 3, 0, 1, 0x11, 0x70, 2, 0, 0, 0, 2, 1, 0, 1, 0}));
    // The even values 0 to 254 never touch, so each of the 128 values forms its own pair, giving
    // 256 words.
    std::vector<uint32_t> sparse;
    for (uint32_t v = 0; v < 256; v += 2)
        sparse.push_back(v);
    const std::vector<uint8_t> sparseBytes = bytesOf(*indexSet(IndexSetMessage::BLOCK, 1, sparse));
    EXPECT_EQ(sparseBytes[4], 2);   // 256 range words need 16 bits
    // 9 bytes of framing and widths plus 256 words of 2 bytes each.
    EXPECT_EQ(sparseBytes.size(), 9u + 256u * 2u);
}

TEST(MessageList, EveryMessageTypeRoundTrips)
{
    MetadataDatabase source;
    // Builds one message of each type, with index messages both small and beyond 16 bits, and tile
    // data both with a band record and flagged noData.
    auto image = std::make_unique<ImageInfoMessage>();
    image->width = 640;
    image->height = 480;
    image->bandCount = 2;
    image->levelCount = 2;
    image->version[0] = 1;
    image->packetSizes = {{64, 64}, {32, 32}, {16, 8}};
    auto grid = std::make_unique<LevelGridMessage>();
    grid->subband = 4;
    grid->size[0] = 80;
    grid->size[1] = 60;
    grid->columnWidths = {64, 16};
    grid->rowHeights = {60};
    auto tile = std::make_unique<TileDataMessage>(2, 5);
    tile->bands[0] = band(3);
    auto noData = std::make_unique<TileDataMessage>(2, 6);
    noData->noData = true;
    auto packet = std::make_unique<PacketDataMessage>(2, 9);
    packet->bands[1] = {1, 2, 3};

    MessageList list;
    list.append(std::move(image));
    list.append(std::make_unique<MetadataMessage>(source));
    list.append(std::move(grid));
    list.append(std::make_unique<IndexMessage>(IndexMessage::SUBBAND, 4));
    list.append(std::make_unique<IndexMessage>(IndexMessage::BLOCK, 70000));
    list.append(indexSet(IndexSetMessage::SUBBAND, 4, {0, 1, 2, 7}));
    list.append(indexSet(IndexSetMessage::BLOCK, 1, {5}));
    list.append(std::move(tile));
    list.append(std::move(noData));
    list.append(std::move(packet));
    list.append(std::make_unique<HeaderMessage>());
    FaultyStream out;
    ASSERT_TRUE(list.write(out));

    FaultyStream in(out.content());
    MessageList back;
    ASSERT_TRUE(back.read(in));
    // The read-back list takes bandCount 2 from the image description; that count tells the tile
    // and packet messages how many band records to read.
    EXPECT_EQ(back.bandCount(), 2u);
    ASSERT_EQ(back.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(back.at(i).type(), list.at(i).type()) << i;
        // Messages are compared through equals, which takes a pointer to the other message.
        EXPECT_TRUE(back.at(i).equals(&list.at(i))) << i;
    }
    std::vector<int> types;
    for (const auto& m : back)
        types.push_back(m->type());
    // The header appended last reads back as type 1, and both tile messages are type 10.
    EXPECT_EQ(types, std::vector<int>({3, 4, 5, 6, 7, 8, 9, 10, 10, 11, 1}));
    EXPECT_TRUE(static_cast<const TileDataMessage&>(back.at(8)).bands.empty());   // no-data: no records
    // equals with null returns false.
    EXPECT_FALSE(back.at(0).equals(nullptr));
}

TEST(MessageList, ReadingEdgeCases)
{
    // A pair whose start exceeds its end expands to nothing; {1, 2, 3} is one range.
    FaultyStream setIn(listBytes({{0xFF, 9, 1, 1, 1, 0, 0, 0, 4, 5, 2, 1, 3}}));
    MessageList sets;
    ASSERT_TRUE(sets.read(setIn));
    EXPECT_EQ(static_cast<const IndexSetMessage&>(sets.at(0)).values, std::vector<uint32_t>({1, 2, 3}));

    // A first message that is no header is dropped.
    std::vector<uint8_t> noHeader = {0xFF, 6, 0, 0, 0, 1, 0xFF, 6, 0, 0, 0, 2, 0xFF, 2};
    FaultyStream noHeaderIn(noHeader);
    MessageList dropped;
    ASSERT_TRUE(dropped.read(noHeaderIn));
    ASSERT_EQ(dropped.size(), 1u);
    // The first index message, with index 1, stands where the header belongs and is consumed as
    // the header; only the second, with index 2, is kept.
    EXPECT_EQ(static_cast<const IndexMessage&>(dropped.at(0)).index, 2u);

    // A stream that ends before the end message: false, the complete messages kept.
    std::vector<uint8_t> cut = listBytes({{0xFF, 6, 0, 0, 0, 1}});
    // Removing the last two bytes takes off exactly kEnd.
    cut.resize(cut.size() - 2);
    FaultyStream cutIn(cut);
    MessageList partial;
    EXPECT_FALSE(partial.read(cutIn));
    EXPECT_EQ(partial.size(), 1u);

    // Tile data before any image description, without a band count: no band records.
    FaultyStream tileIn(listBytes({{0xFF, 10, 0, 0, 0, 4, 0}, {0xFF, 11, 0, 0, 0, 1}}));
    MessageList tiles;
    ASSERT_TRUE(tiles.read(tileIn));
    // Without an image description the band count is 0, so tile data and packet data read no
    // records at all.
    EXPECT_TRUE(static_cast<const TileDataMessage&>(tiles.at(0)).bands.empty());
    EXPECT_TRUE(static_cast<const PacketDataMessage&>(tiles.at(1)).bands.empty());
}

TEST(MessageList, OutsideInputIsCheckedBeforeItIsActedOn)
{
    // A one-band image description that serves as the base for the hostile variants; each variant
    // changes only the bytes it names.
    const std::vector<uint8_t> imageInfo1Band = {0xFF, 3, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0,
                                                 0, 0, 0, 3, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 8};
    std::vector<uint8_t> imageInfo5Bands = imageInfo1Band;
    // Offset 13 is the low byte of the band count.
    imageInfo5Bands[13] = 5;
    std::vector<uint8_t> twoVersions = imageInfo1Band;
    // Offset 21 holds the version count, which must be 3.
    twoVersions[21] = 2;
    std::vector<uint8_t> twoPairs = imageInfo1Band;
    // Offset 28 is the low byte of the pair count, which must equal the level count plus 1; here
    // that is 0 + 1.
    twoPairs[28] = 2;
    std::vector<uint8_t> hugeLevels = imageInfo1Band;
    // The level count becomes 0xFFFFFFFF and the pair count 0, so the count matches only if L + 1
    // is allowed to wrap.
    hugeLevels[14] = hugeLevels[15] = hugeLevels[16] = hugeLevels[17] = 0xFF;
    hugeLevels[25] = hugeLevels[26] = hugeLevels[27] = hugeLevels[28] = 0;

    // A tile header length of 15 is refused. tileWrongLength declares 16 header bytes but carries
    // data whose length differs from what the header adds up to.
    std::vector<uint8_t> tileHeader15 = {0xFF, 10, 0, 0, 0, 1, 0, 0, 0, 0, 0, 15};
    std::vector<uint8_t> tileWrongLength = {0xFF, 10, 0, 0, 0, 1, 0, 0, 0, 0, 0, 16, 3, 0, 0, 0, 0, 0, 0, 0,
                                            0,    0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4, 0, 0, 0, 0};

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t kept;
        bool ok;
    } cases[] = {
        {"odd number of range words", listBytes({{0xFF, 8, 1, 0, 1, 0, 0, 0, 3, 1, 2, 3}}), 0, false},
        {"unlisted set width", listBytes({{0xFF, 8, 1, 0, 4, 0, 0, 0, 0}}), 0, false},
        {"range of four billion values", listBytes({{0xFF, 9, 1, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}}),
         0, false},
        {"versions other than 3", listBytes({twoVersions}), 0, false},
        {"pairs other than L + 1", listBytes({twoPairs}), 0, false},
        {"L + 1 wrapping to 0", listBytes({hugeLevels}), 0, false},
        {"tile header of 15 bytes", listBytes({imageInfo1Band, tileHeader15}), 1, false},
        {"tile data not the header's sum", listBytes({imageInfo1Band, tileWrongLength}), 1, false},
        {"marker other than 0xFF", listBytes({{0xFE, 6, 0, 0, 0, 1}}), 0, false},
        {"type 12", listBytes({{0xFF, 12}}), 0, false},
        {"type 0", listBytes({{0xFF, 0}}), 0, false},
        {"header text other than quiblet", {0xFF, 1, 0, 0, 0, 2, 'q', 0, 3, 0, 0, 0, 0, 0xFF, 2}, 0, false},
        {"header text of length 0", {0xFF, 1, 0, 0, 0, 0, 0xFF, 2}, 0, false},
    };
    // kept counts the messages completed before the bad one: 1 when a valid image description
    // comes first, otherwise 0.
    for (const auto& c : cases) {
        FaultyStream in(c.bytes);
        MessageList list;
        EXPECT_EQ(list.read(in), c.ok) << c.what;
        EXPECT_EQ(list.size(), c.kept) << c.what;
    }

    // A second image description leaves the band count of the first in place.
    FaultyStream twice(listBytes({imageInfo1Band, imageInfo5Bands, {0xFF, 11, 0, 0, 0, 1, 0, 0, 0, 0}}));
    MessageList schema;
    ASSERT_TRUE(schema.read(twice));
    EXPECT_EQ(schema.bandCount(), 1u);
    // The packet data reads one band record, because the count stays at the first description's 1,
    // not 5.
    EXPECT_EQ(static_cast<const PacketDataMessage&>(schema.at(2)).bands.size(), 1u);

    // A list built with a band count keeps it, whatever an answer says.
    FaultyStream answer(listBytes({imageInfo5Bands}));
    MessageList fixed(2);
    ASSERT_TRUE(fixed.read(answer));
    EXPECT_EQ(fixed.bandCount(), 2u);

    // Requests take only the header and the two index-set types.
    FaultyStream request(listBytes({{0xFF, 8, 1, 0, 1, 0, 0, 0, 0}, {0xFF, 10, 0, 0, 0, 1, 1}}));
    MessageList requests;
    requests.acceptTypes(MessageList::kRequestTypes);
    // Tile data, type 10, is not a request type, so the read fails after keeping the index set.
    EXPECT_FALSE(requests.read(request));
    EXPECT_EQ(requests.size(), 1u);
}

// A request list reads whole when it holds only index sets; any other type, a broken marker or
// a list without its end fails the read with that code, keeping the messages before it.
TEST(MessageList, RequestListsReadWholeAndOnlyWhenWellFormed)
{
    const std::vector<uint8_t> group = {0xFF, 8, 1, 0, 1, 0, 0, 0, 2, 0, 1};   // subband 0, blocks {0, 1}
    const std::vector<uint8_t> block0 = {0xFF, 9, 1, 0, 1, 0, 0, 0, 2, 0, 3};  // block 0, packets {0..3}
    const std::vector<uint8_t> block1 = {0xFF, 9, 1, 1, 1, 0, 0, 0, 0};        // block 1, no packets
    // cut is the list without its end message, so the reader runs out of input after two index
    // sets.
    std::vector<uint8_t> cut = listBytes({group, block0});
    cut.resize(cut.size() - kEnd.size());
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t kept;
        int32_t code;   // thrown by the message that ends the read; 0 for the end message
    } cases[] = {
        {"no groups", listBytes({}), 0, 0},
        {"one group", listBytes({group, block0, block1}), 3, 0},
        {"two groups", listBytes({group, block0, {0xFF, 8, 1, 3, 1, 0, 0, 0, 0}, block1}), 4, 0},
        {"an answer's tile data", listBytes({group, {0xFF, 10, 0, 0, 0, 1, 1}}), 1, 32017},
        {"an answer's subband index", listBytes({{0xFF, 6, 0, 0, 0, 0}, group}), 0, 32017},
        {"a schema's image description", listBytes({{0xFF, 3, 0, 0, 0, 1}}), 0, 32017},
        {"a marker other than 0xFF", listBytes({group, {0xFE, 9}}), 1, 32016},
        {"no end message", cut, 2, 32016},
    };
    // Each case is read twice: whole through read, which reports only success or failure, and
    // message by message through readMessage, which exposes the thrown code.
    for (const auto& c : cases) {
        FaultyStream in(c.bytes);
        MessageList requests;
        requests.acceptTypes(MessageList::kRequestTypes);
        EXPECT_EQ(requests.read(in), c.code == 0) << c.what;
        EXPECT_EQ(requests.size(), c.kept) << c.what;

        FaultyStream again(c.bytes);
        MessageList walked;
        walked.acceptTypes(MessageList::kRequestTypes);
        int32_t code = 0;
        size_t read = 0;
        // readMessage returns true for each message, the header included, and false at the end
        // message. A failure throws, which leaves read at the number of messages completed so far.
        try {
            while (walked.readMessage(again))
                ++read;
        } catch (const QVUtilException& e) {
            code = e.code();
        }
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(read, c.kept + 1) << c.what;   // the header too
    }
}

TEST(MessageList, MetadataTravelsByTheKeyList)
{
    // A MetadataDatabase that fills its implementation with two records, DATA_TYPE with text "U8"
    // and NO_DITHER with the byte 1.
    class Filled : public MetadataDatabase {
    public:
        Filled() : MetadataDatabase(new MetadataDatabaseImpl)
        {
            MetadataRecord a("IMAGE::DATA_TYPE", METADATA_SHAPE_SCALAR, 1, 1);
            a.row(0)[0] = MetadataValue("U8");
            impl().insert(a);
            MetadataRecord b("IMAGE::NO_DITHER", METADATA_SHAPE_SCALAR, 1, 1);
            b.row(0)[0] = MetadataValue(uint8_t(1));
            impl().insert(b);
        }
    } source;
    MetadataMessage message(source);
    // NO_DITHER is in the database but not listed, NO_DATA_VALUE is listed but absent, and
    // DATA_TYPE is listed twice.
    message.setKeys({"IMAGE::DATA_TYPE", "IMAGE::NO_DATA_VALUE", "IMAGE::DATA_TYPE"});
    const std::vector<uint8_t> bytes = bytesOf(message);
    // Bytes 2 to 5, after the marker and type, hold the count 2 with the most significant byte
    // first.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 2, bytes.begin() + 6), std::vector<uint8_t>({0, 0, 0, 2}));

    FaultyStream in(bytes);
    // read starts after the marker and type, so the stream is moved past those two bytes first.
    in.seek(2, QV_SEEK_BEG);
    MetadataMessage back;
    ASSERT_TRUE(back.read(in));
    EXPECT_TRUE(back.database()->contains("IMAGE::DATA_TYPE"));
    EXPECT_FALSE(back.database()->contains("IMAGE::NO_DITHER"));
    // The value written as "U8" reads back as the same text, and the unlisted NO_DITHER does not
    // travel.
    EXPECT_STREQ(back.database()->get("IMAGE::DATA_TYPE").firstValue().asString(), "U8");
}
