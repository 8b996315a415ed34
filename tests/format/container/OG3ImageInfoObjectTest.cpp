/*
 * Checks how OG3ImageInfoObject reads an image-info body into an OG3ImageInfoRecord and which
 * checks refuse a body. It also covers the optional crop block behind flag bit 15, the mirror bit
 * 17, and writing the body back byte for byte. sample() is one accepted body. readInfo reads it
 * with image index 4 in the header plus the given version bytes and stated length.
 */
#include "format/container/ContainerStatus.h"
#include "format/container/OG3ImageInfoObject.h"
#include "tests/format/container/ObjectBodyTestUtil.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

// Flags keep ImageInfoBody's default; read back they are 0x6 and the body is 40 bytes.
ImageInfoBody sample()
{
    ImageInfoBody b;
    b.width = 100;
    b.height = 60;
    b.levelCount = 2;
    b.bandCount = 3;
    b.bitPlaneCount = 12;
    b.blockSize = 32;
    b.bitsPerSample = 16;
    b.sampleMin = -5;
    b.sampleMax = 4095;
    b.colourCode = 10;
    b.parameterA = 7;
    b.parameterB = 4;
    b.parameterC = 1;
    b.parameterD = 0;
    b.parameterE = 5;
    return b;
}

auto readInfo(const ImageInfoBody& body, uint8_t v1 = 0, uint8_t v2 = 0, int64_t length = -1)
{
    // The header's image index 4 comes back as the record's imageIndex.
    return readBody<OG3ImageInfoObjectType>(DBObjectHeader(1, 0, 0, 4, v1, v2), body.bytes(), length);
}

} // namespace

TEST(OG3ImageInfoObject, FieldsReadAndWrittenBack)
{
    auto r = readInfo(sample());
    ASSERT_EQ(r.status, 0);
    auto* info = static_cast<OG3ImageInfoObject*>(r.object.get());
    const OG3ImageInfoRecord* rec = info->record();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->imageIndex, 4u);
    EXPECT_EQ(rec->width, 100u);
    EXPECT_EQ(rec->height, 60u);
    EXPECT_EQ(rec->levelCount, 2);
    EXPECT_EQ(rec->bandCount, 3);
    EXPECT_EQ(rec->bitPlaneCount, 12);
    EXPECT_EQ(rec->blockSize, 32);
    // dataType 7 follows from bitsPerSample 16, as the next test's table shows.
    EXPECT_EQ(rec->dataType, 7);
    EXPECT_EQ(rec->sampleMin, -5);
    EXPECT_EQ(rec->sampleMax, 4095);
    EXPECT_EQ(rec->colourCode, 10);
    EXPECT_EQ(rec->parameterA, 7);
    EXPECT_EQ(rec->parameterB, 4);
    EXPECT_EQ(rec->parameterC, 1u);
    EXPECT_EQ(rec->parameterD, 0);
    EXPECT_EQ(rec->parameterE, 5);
    EXPECT_TRUE(rec->bit2Flag);
    EXPECT_FALSE(rec->cropped);
    // Without a crop block, cropX1 reads as 99, one less than the width of 100.
    EXPECT_EQ(rec->cropX1, 99);
    EXPECT_EQ(info->flags(), 0x6u);
    EXPECT_EQ(info->rawBody(), sample().bytes());
    EXPECT_EQ(r.position, 40);
    EXPECT_EQ(writeBody<OG3ImageInfoObjectType>(*info), sample().bytes());
}

TEST(OG3ImageInfoObject, BitsPerSampleAndFlags)
{
    // bitsPerSample 8, 16 and 15 give data types 5, 7 and 8, while 12 and 0 are read errors. Flag
    // bits 0x1, 0x40, 0x100, 0x4000, 1<<18 and 1<<63 each give DB_STS_VERSION. Bits 0x80 and
    // 0x10000 are kept and written back, and bit2Flag follows flag bit 0x4.
    struct Case {
        uint8_t bitsPerSample;
        uint64_t flags;
        int status;
        int32_t dataType;
    } cases[] = {
        {8, 0x6, 0, 5},   {16, 0x6, 0, 7},   {15, 0x2, 0, 8},  {12, 0x6, DB_STS_READ, 0}, {0, 0x6, DB_STS_READ, 0},
        {8, 0x1, DB_STS_VERSION, 0},  {8, 0x40, DB_STS_VERSION, 0}, {8, 0x100, DB_STS_VERSION, 0},
        {8, 0x4000, DB_STS_VERSION, 0}, {8, 1ull << 18, DB_STS_VERSION, 0}, {8, 1ull << 63, DB_STS_VERSION, 0},
        {8, 0x6 | 0x80 | 0x10000, 0, 5},  // kept bits
    };
    for (const Case& c : cases) {
        ImageInfoBody body = sample();
        body.bitsPerSample = c.bitsPerSample;
        body.flags = c.flags;
        auto r = readInfo(body);
        EXPECT_EQ(r.status, c.status) << int(c.bitsPerSample) << " " << c.flags;
        if (c.status == 0) {
            auto* info = static_cast<OG3ImageInfoObject*>(r.object.get());
            EXPECT_EQ(info->record()->dataType, c.dataType);
            EXPECT_EQ(info->record()->bit2Flag, (c.flags & 4) != 0);
            EXPECT_EQ(writeBody<OG3ImageInfoObjectType>(*info), body.bytes());
        }
    }
}

TEST(OG3ImageInfoObject, RefusedFields)
{
    struct Case {
        const char* what;
        ImageInfoBody body;
        uint8_t v1, v2;
        int64_t length;
        int status;
    };
    std::vector<Case> cases;
    // Here nonzero version bytes are a read error, not DB_STS_VERSION as for the block data
    // object.
    cases.push_back({"version bytes (0, 1)", sample(), 0, 1, -1, DB_STS_READ});
    cases.push_back({"version bytes (1, 0)", sample(), 1, 0, -1, DB_STS_READ});
    // Only 1 through 5 is accepted for the last byte.
    for (uint8_t e : {0, 6, 255}) {
        ImageInfoBody b = sample();
        b.parameterE = e;
        cases.push_back({"last byte outside 1..5", b, 0, 0, -1, DB_STS_READ});
    }
    ImageInfoBody noBlock = sample();
    noBlock.blockSize = 0;
    cases.push_back({"block size 0", noBlock, 0, 0, -1, DB_STS_READ});
    ImageInfoBody noBands = sample();
    noBands.bandCount = 0;
    cases.push_back({"no bands", noBands, 0, 0, -1, DB_STS_READ});
    ImageInfoBody levels = sample();
    levels.levelCount = 64;
    cases.push_back({"too many levels", levels, 0, 0, -1, DB_STS_READ});
    // A stated length of 39 is one byte short of the 40-byte body.
    cases.push_back({"body shorter than its fields", sample(), 0, 0, 39, DB_STS_READ});
    for (const Case& c : cases) {
        auto r = readInfo(c.body, c.v1, c.v2, c.length);
        EXPECT_EQ(r.status, c.status) << c.what;
    }
    // Every cut shorter than 40 bytes fails to read.
    for (size_t cut = 0; cut < 40; ++cut) {
        auto bytes = sample().bytes();
        bytes.resize(cut);
        auto r = readBody<OG3ImageInfoObjectType>(DBObjectHeader(1, 0, 0, 0, 0, 0), bytes, -1);
        EXPECT_EQ(r.status, DB_STS_READ) << cut;
    }
}

TEST(OG3ImageInfoObject, CropBlockAndMirrorBit)
{
    ImageInfoBody body = sample();
    // Flag bit 15 adds a 17-byte crop block, so the read ends at 40 + 17 = 57.
    body.flags = 0x6 | (1u << 15);
    body.cropX0 = 10;
    body.cropY0 = 20;
    body.cropX1 = 109;
    body.cropY1 = 69;
    body.cropLevel = 1;
    auto r = readInfo(body);
    ASSERT_EQ(r.status, 0);
    auto* info = static_cast<OG3ImageInfoObject*>(r.object.get());
    EXPECT_TRUE(info->record()->cropped);
    EXPECT_EQ(info->record()->cropX0, 10);
    EXPECT_EQ(info->record()->cropY1, 69);
    EXPECT_EQ(info->record()->cropLevel, 1);
    EXPECT_EQ(r.position, 57);
    EXPECT_EQ(writeBody<OG3ImageInfoObjectType>(*info), body.bytes());
    auto cut = body.bytes();
    // 50 bytes stop inside the crop block.
    cut.resize(50);
    EXPECT_EQ((readBody<OG3ImageInfoObjectType>(DBObjectHeader(1, 0, 0, 0, 0, 0), cut, -1).status), DB_STS_READ);

    // Bit 17 is refused after the whole body, crop block included.
    body.flags |= 1u << 17;
    auto mirrored = readInfo(body);
    EXPECT_EQ(mirrored.status, DB_STS_VERSION);
    // The stream stands at 57, so the whole body was consumed before the refusal.
    EXPECT_EQ(mirrored.position, 57);
}

TEST(OG3ImageInfoObject, RecordFlagsAndClone)
{
    OG3ImageInfoObject object(DBObjectHeader(1, 0, 0, 0, 0, 0));
    // A new object has the default flags 0x6 and no record, and writing it returns
    // DB_STS_NOT_FOUND.
    EXPECT_EQ(object.flags(), 0x6u);
    EXPECT_EQ(object.record(), nullptr);
    int status = 0;
    writeBody<OG3ImageInfoObjectType>(object, &status);
    EXPECT_EQ(status, DB_STS_NOT_FOUND);

    auto* record = new OG3ImageInfoRecord();
    record->width = 8;
    record->cropped = true;
    // true hands the record to the object to delete; a cropped record sets flag bit 15.
    object.setRecord(record, true);
    EXPECT_EQ(object.flags() & (1u << 15), 1u << 15);
    object.setMirror(1);
    EXPECT_EQ(object.flags() & (1u << 17), 1u << 17);
    std::unique_ptr<OG3ImageInfoObject> copy(object.clone());
    // The clone has its own record, and matches compares the mirror setting.
    EXPECT_NE(copy->record(), object.record());
    EXPECT_TRUE(object.matches(*copy));
    copy->setMirror(0);
    EXPECT_FALSE(object.matches(*copy));
    EXPECT_EQ(copy->flags() & (1u << 17), 0u);

    OG3ImageInfoRecord shared;
    OG3ImageInfoObject borrowing(DBObjectHeader(1, 0, 0, 0, 0, 0));
    borrowing.setRecord(&shared, false);  // not deleted with the object
}
