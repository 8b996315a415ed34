#include "quiblet/docimage/DocumentImageItem.h"

#include "quiblet/blocks/BlockTable.h"
#include "tests/quiblet/docimage/DocumentFixture.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

class DocumentImageItemTest : public ConverterScope {
protected:
    static WrittenImage written(uint32_t width = 40, uint32_t height = 30, int bands = 3)
    {
        OG3WriteOptions options;
        options.levels = 2;
        options.blockSize = 8;
        options.blocks.slopes = true;
        return writeTestImage(width, height, bands, options);
    }

    static void expectSamePixels(ClientDocument& document, const std::vector<uint8_t>& file, int32_t width,
                                 int32_t height, int levels)
    {
        for (int level = 0; level <= levels; ++level) {
            const int32_t w = ((width - 1) >> level) + 1, h = ((height - 1) >> level) + 1;
            const ImageRect region(0, 0, 0, w - 1, h - 1, 0);
            const Decoded mine = document.decode(region, level);
            const Decoded direct = decodeFile(file, region, level);
            EXPECT_EQ(mine.samples, direct.samples) << "level " << level;
        }
    }
};

TEST_F(DocumentImageItemTest, MergedBlocksDecodeAsTheFileDoes)
{
    const WrittenImage w = written();
    ClientDocument document(schemaOf(w.bytes));
    ASSERT_EQ(document.status, 0);
    bool complete = true;
    uint32_t lengths = 0, data = 0, lengthBytes = 0, dataBytes = 0;
    ASSERT_EQ(document.item->measureRegion(RegionRect{0, 0, 39, 29}, 0, complete, lengths, data, lengthBytes,
                                           dataBytes), 0);
    EXPECT_FALSE(complete);
    auto file = memoryStreamOf(w.bytes);
    ASSERT_EQ(document.item->mergeFromContainer(*file), 0);
    ASSERT_EQ(document.item->measureRegion(RegionRect{0, 0, 39, 29}, 0, complete, lengths, data, lengthBytes,
                                           dataBytes), 0);
    EXPECT_GT(lengths, 0u);
    EXPECT_EQ(data, lengths);
    EXPECT_EQ(dataBytes, lengthBytes);
    expectSamePixels(document, w.bytes, 40, 30, 2);
}

TEST_F(DocumentImageItemTest, SavedContainerReadsBackAndMergesIntoAnEqualStore)
{
    const WrittenImage w = written();
    ClientDocument document(schemaOf(w.bytes));
    ASSERT_EQ(document.status, 0);
    auto file = memoryStreamOf(w.bytes);
    ASSERT_EQ(document.item->mergeFromContainer(*file), 0);
    auto saved = emptyMemory();
    ASSERT_EQ(document.item->saveAsContainer(*saved), 0);
    const std::vector<uint8_t> savedBytes = bytesOf(*saved);
    for (int level = 0; level <= 2; ++level) {
        const int32_t width = ((40 - 1) >> level) + 1, height = ((30 - 1) >> level) + 1;
        const ImageRect region(0, 0, 0, width - 1, height - 1, 0);
        EXPECT_EQ(decodeFile(savedBytes, region, level).samples, decodeFile(w.bytes, region, level).samples)
            << "level " << level;
    }
    ClientDocument again(schemaOf(w.bytes));
    ASSERT_EQ(again.status, 0);
    auto savedStream = memoryStreamOf(savedBytes);
    ASSERT_EQ(again.item->mergeFromContainer(*savedStream), 0);
    auto resaved = emptyMemory();
    ASSERT_EQ(again.item->saveAsContainer(*resaved), 0);
    EXPECT_EQ(bytesOf(*resaved), savedBytes);
    expectSamePixels(again, w.bytes, 40, 30, 2);
}

TEST_F(DocumentImageItemTest, AnEmptyStoreSavesAContainerWithoutPackets)
{
    const WrittenImage w = written(16, 16, 1);
    ClientDocument document(schemaOf(w.bytes));
    ASSERT_EQ(document.status, 0);
    auto saved = emptyMemory();
    ASSERT_EQ(document.item->saveAsContainer(*saved), 0);
    const std::vector<uint8_t> bytes = bytesOf(*saved);
    // The block-data body is last: its prefix, with no packets, then one skip over every key.
    const uint64_t keys = uint64_t(w.record.bandCount) * w.record.bitPlaneCount * w.record.totalBlockCount;
    ASSERT_GE(bytes.size(), 18u + 2u);
    const size_t body = bytes.size() - 18 - (keys < 32 ? 1 : keys < 4096 ? 2 : 3);
    EXPECT_EQ(bytes[body], 1);       // mapped order
    EXPECT_EQ(bytes[body + 1], 2);   // index layout
    for (int i = 2; i < 17; ++i)
        EXPECT_EQ(bytes[body + size_t(i)], 0) << i;
    EXPECT_EQ(bytes[body + 17], 18);
}

TEST_F(DocumentImageItemTest, AnotherImageIsRefused)
{
    const WrittenImage w = written();
    const WrittenImage other = written(41, 30);
    ClientDocument document(schemaOf(w.bytes));
    ASSERT_EQ(document.status, 0);
    auto file = memoryStreamOf(other.bytes);
    EXPECT_EQ(document.item->mergeFromContainer(*file), DOCUMENT_STS_DIFFERENT_IMAGE);
}

TEST_F(DocumentImageItemTest, HeaderRequestsNameWhatIsMissing)
{
    const WrittenImage w = written();
    ClientDocument document(schemaOf(w.bytes));
    ASSERT_EQ(document.status, 0);
    auto request = emptyMemory();
    bool requested = false;
    ASSERT_EQ(document.item->writeHeaderRequest(RegionRect{0, 0, 39, 29}, 0, *request, requested), 0);
    EXPECT_TRUE(requested);
    EXPECT_EQ(document.item->writeHeaderRequest(RegionRect{0, 0, 40, 29}, 0, *request, requested), 2009);
    // At level -1 the region lies in the doubled image and is halved before any block is named.
    auto magnified = emptyMemory();
    ASSERT_EQ(document.item->writeHeaderRequest(RegionRect{0, 0, 79, 59}, -1, *magnified, requested), 0);
    EXPECT_EQ(bytesOf(*magnified), bytesOf(*request));

}

TEST_F(DocumentImageItemTest, AnswersThatDoNotPairAreRefused)
{
    const WrittenImage w = written();
    ClientDocument document(schemaOf(w.bytes));
    ASSERT_EQ(document.status, 0);
    auto request = emptyMemory();
    bool requested = false;
    ASSERT_EQ(document.item->writeHeaderRequest(RegionRect{0, 0, 39, 29}, 0, *request, requested), 0);

    auto statusAnswer = emptyMemory();
    {
        ChunkWriter writer(statusAnswer.get());
        ASSERT_EQ(writer.begin(), 0);
        IntChunk value(2009);
        ASSERT_EQ(writer.writeChunk(value), 0);
        ASSERT_EQ(writer.finish(), 0);
    }
    request->seek(0, QV_SEEK_BEG);
    statusAnswer->seek(0, QV_SEEK_BEG);
    EXPECT_EQ(document.item->importAnswer(*request, *statusAnswer), DOCUMENT_STS_SERVER_STATUS);
    EXPECT_EQ(document.item->serverStatus(), 2009);
    EXPECT_EQ(document.item->blockTable()->store().generation(), 0u);

    auto wrongType = emptyMemory();
    {
        // Not empty: an empty last chunk ends a document unseen.
        auto empty = memoryStreamOf({1});
        ChunkWriter writer(wrongType.get());
        ASSERT_EQ(writer.begin(), 0);
        RawBlobChunk data(0, empty.get());
        ASSERT_EQ(writer.writeChunk(data), 0);
        ASSERT_EQ(writer.finish(), 0);
    }
    request->seek(0, QV_SEEK_BEG);
    wrongType->seek(0, QV_SEEK_BEG);
    EXPECT_EQ(document.item->importAnswer(*request, *wrongType), 2009);
}

TEST_F(DocumentImageItemTest, SettingsKeepTheirValuesAndDefaults)
{
    const WrittenImage w = written();
    ClientDocument document(schemaOf(w.bytes));
    ASSERT_EQ(document.status, 0);
    DocumentImageItem& item = *document.item;
    EXPECT_EQ(item.component3Weight(), -1.0f);
    EXPECT_EQ(item.defaultComponent3Weight(), 2.0f);
    EXPECT_EQ(item.component0Weight(), 2.0f);
    EXPECT_TRUE(item.setLevelDecay(3.0f));
    EXPECT_EQ(item.levelDecay(), 3.0f);
    EXPECT_TRUE(item.setTargetSize(1234));
    EXPECT_EQ(item.targetSize(), 1234u);
    EXPECT_TRUE(item.setSlopeThreshold(0.25f));
    EXPECT_EQ(item.slopeThreshold(), 0.25f);
    EXPECT_EQ(item.requestBudget(), -1);
    EXPECT_TRUE(item.setRequestBudget(768));
    EXPECT_EQ(item.requestBudget(), 768);
}

} // namespace
