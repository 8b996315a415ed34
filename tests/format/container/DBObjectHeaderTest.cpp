/*
 * Checks DBObjectHeader's stored form. Writing a header leaves a length placeholder that
 * patchLength later fills in. Each identifier is stored in the fewest bytes that hold it. Every
 * width combination that objectHeaderBytes produces must read back, while reserved bits and
 * truncated input are refused. Matching treats -1 as a wildcard and ignores the version fields;
 * clone keeps what a read learned. The last test covers the statuses returned when writing,
 * telling or seeking fails. readHeader reads one header from bytes and returns the status, the
 * header and the body length together.
 */
#include "format/container/ContainerStatus.h"
#include "format/container/DBObjectHeader.h"
#include "tests/common/FaultyStream.h"
#include "tools/writers/ContainerBuilder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Quorvel;

namespace {

struct ReadBack {
    int status;
    DBObjectHeader header;
    int64_t length;
};

ReadBack readHeader(const std::vector<uint8_t>& bytes)
{
    auto stream = memoryStreamOf(bytes);
    // The starting header holds -1 and 255 fields, so the later check that absent fields come back
    // as 0 shows that read overwrote them.
    ReadBack r{0, DBObjectHeader(0, -1, -1, -1, 255, 255), 0};
    r.status = r.header.read(stream.get(), r.length);
    return r;
}

} // namespace

TEST(DBObjectHeader, WrittenExample)
{
    DBObjectHeader header(2, 3, 0, 5, 0, 0);
    auto stream = memoryStreamOf({});
    // write returns the offset of an eight-byte length field, 7 here, that holds
    // 0x00000000FFFFFFFF. After ten body bytes are written, patchLength stores 10 there and leaves
    // the stream back at its end: 15 + 10 = 25.
    int64_t placeholder = -1;
    ASSERT_EQ(header.write(stream.get(), placeholder), 0);
    EXPECT_EQ(placeholder, 7);
    EXPECT_EQ(contentOf(*stream),
              (std::vector<uint8_t>{0x02, 0x47, 0x03, 0, 0, 0, 5, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    std::vector<uint8_t> body(10, 0xAB);
    stream->write(body.data(), 10);
    ASSERT_EQ(header.patchLength(stream.get(), placeholder, 10), 0);
    EXPECT_EQ(stream->tell(), 25);
    auto bytes = contentOf(*stream);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 7, bytes.begin() + 15),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 10}));
    EXPECT_EQ(header.writtenSize(), 15);
}

TEST(DBObjectHeader, IdentifierWidthsRoundTrip)
{
    struct Case {
        int32_t id;
        int width;
    } cases[] = {{0, 0}, {255, 1}, {256, 2}, {65535, 2}, {65536, 4}, {-1, 4}, {INT32_MIN, 4}};
    for (const Case& c : cases) {
        for (bool asId2 : {false, true}) {
            DBObjectHeader header(1, asId2 ? 0 : c.id, asId2 ? c.id : 0, 0, 0, 0);
            auto stream = memoryStreamOf({});
            int64_t placeholder;
            ASSERT_EQ(header.write(stream.get(), placeholder), 0);
            EXPECT_EQ(placeholder, 2 + c.width) << c.id;
            EXPECT_EQ(header.writtenSize(), 2 + c.width + 8);
            ReadBack r = readHeader(contentOf(*stream));
            ASSERT_EQ(r.status, 0);
            EXPECT_EQ(asId2 ? r.header.id2 : r.header.id1, c.id);
            EXPECT_EQ(r.header.headerSize, 2 + c.width + 8);
            // An unpatched length reads back as 0xFFFFFFFF.
            EXPECT_EQ(r.length, 0xFFFFFFFF);
        }
    }
}

TEST(DBObjectHeader, ReadsEveryStoredForm)
{
    DBObjectHeader full(7, 0x1234, 0x56, 9, 1, 2);
    full.extra = 0x0A0B0C0D;
    // These loops cover two id1 widths, three id2 widths, four length widths and two version
    // settings: 48 stored forms, and every one must read back the same fields and length 200.
    for (int id1 : {4, 2}) {
        for (int id2 : {1, 2, 4}) {
            for (int lengthWidth : {1, 2, 4, 8}) {
                for (int versions : {0, 1}) {
                    HeaderForm form = HeaderForm::widths(id1, id2, lengthWidth);
                    form.versionBytes = versions;
                    auto bytes = objectHeaderBytes(full, 200, form);
                    ReadBack r = readHeader(bytes);
                    ASSERT_EQ(r.status, 0);
                    EXPECT_EQ(r.header.kind, 7);
                    EXPECT_EQ(r.header.id1, 0x1234);
                    EXPECT_EQ(r.header.id2, 0x56);
                    EXPECT_EQ(r.header.extra, 0x0A0B0C0D);  // extra before index
                    EXPECT_EQ(r.header.index, 9);
                    EXPECT_EQ(r.header.version1, versions ? 1 : 0);
                    EXPECT_EQ(r.header.version2, versions ? 2 : 0);
                    EXPECT_EQ(r.length, 200);
                    EXPECT_EQ(r.header.headerSize, static_cast<int64_t>(bytes.size()));
                    // read records where the header started, here at offset 0, and marks that
                    // position as known.
                    EXPECT_TRUE(r.header.positionKnown);
                    EXPECT_EQ(r.header.position, 0);
                }
            }
        }
    }
    // Absent fields read as 0; eight 0xFF length bytes mean "to the end".
    ReadBack r = readHeader({0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.header.id1, 0);
    EXPECT_EQ(r.header.index, 0);
    EXPECT_EQ(r.length, DBObjectHeader::LENGTH_TO_END);
}

TEST(DBObjectHeader, ReservedBitsAndTruncation)
{
    // Any one of these reserved bits makes read return DB_STS_VERSION. The header is still
    // consumed in full, and the kind is still filled in.
    for (uint8_t reserved : {0x10, 0x20, 0x80}) {
        HeaderForm form;
        form.reservedBits = reserved;
        auto bytes = objectHeaderBytes(DBObjectHeader(2, 3, 0, 5, 0, 0), 10, form);
        auto stream = memoryStreamOf(bytes);
        DBObjectHeader header;
        int64_t length;
        EXPECT_EQ(header.read(stream.get(), length), DB_STS_VERSION);
        EXPECT_EQ(stream->tell(), static_cast<int64_t>(bytes.size()));  // at the body
        EXPECT_EQ(header.kind, 2);
    }
    DBObjectHeader full(1, 70000, 300, 4, 1, 1);
    full.extra = 1;
    auto bytes = objectHeaderBytes(full, 5);
    // Large identifiers, an extra value and versions give the header many fields. Every proper
    // prefix, the empty one included, must fail with DB_STS_READ.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        ReadBack r = readHeader(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
        EXPECT_EQ(r.status, DB_STS_READ) << cut;
    }
}

TEST(DBObjectHeader, MatchesAndClone)
{
    DBObjectHeader h(2, 3, 0, 5, 1, 2);
    struct Case {
        DBObjectHeader key;
        bool match;
    } cases[] = {
        {DBObjectHeader(2, 3, 0, 5, 0, 0), true},       {DBObjectHeader(2, -1, -1, -1, 255, 255), true},
        {DBObjectHeader(-1, -1, -1, 5, 9, 9), true},     {DBObjectHeader(2, 3, 1, 5, 1, 2), false},
        {DBObjectHeader(1, -1, -1, -1, 255, 255), false}, {DBObjectHeader(2, -1, -1, 4, 255, 255), false},
    };
    for (const Case& c : cases) {
        // Matching is checked in both directions and must agree. In the cases above, -1 fields
        // match anything, a differing id2 or index does not match, and differing versions are
        // ignored.
        EXPECT_EQ(h.matches(c.key), c.match);
        EXPECT_EQ(c.key.matches(h), c.match);
    }
    auto stream = memoryStreamOf(objectHeaderBytes(h, 3));
    int64_t length;
    ASSERT_EQ(h.read(stream.get(), length), 0);
    // A clone made after a read keeps the known position, the header size and the versions. A
    // header that was never read clones with positionKnown false.
    std::unique_ptr<DBObjectHeader> copy(h.clone());
    EXPECT_TRUE(copy->positionKnown);
    EXPECT_EQ(copy->headerSize, h.headerSize);
    EXPECT_EQ(copy->version2, 2);
    std::unique_ptr<DBObjectHeader> fresh(DBObjectHeader(4, 1, 2, 3, 0, 1).clone());
    EXPECT_FALSE(fresh->positionKnown);
}

TEST(DBObjectHeader, StreamFailures)
{
    DBObjectHeader header(2, 3, 0, 5, 0, 0);
    int64_t placeholder;
    // Every limit from 0 to 10 bytes is short of the 15-byte header, so each write fails with
    // DB_STS_WRITE.
    for (int64_t limit : {0, 3, 7, 10}) {
        QuorvelTest::FaultyStream stream;
        stream.writeLimit = limit;
        EXPECT_EQ(header.write(&stream, placeholder), DB_STS_WRITE) << limit;
    }
    QuorvelTest::FaultyStream noTell;
    noTell.failTell = true;
    // With tell failing, write returns DB_STS_WRITE, patchLength returns DB_STS_POSITION, and read
    // returns DB_STS_READ.
    EXPECT_EQ(header.write(&noTell, placeholder), DB_STS_WRITE);
    EXPECT_EQ(header.patchLength(&noTell, 0, 1), DB_STS_POSITION);
    int64_t length;
    EXPECT_EQ(header.read(&noTell, length), DB_STS_READ);
    QuorvelTest::FaultyStream noSeek(std::vector<uint8_t>(20));
    noSeek.failSeek = true;
    noSeek.seekStatus = 77;
    // When seek fails, patchLength passes the stream's own status, 77, out unchanged.
    EXPECT_EQ(header.patchLength(&noSeek, 0, 1), 77);
}
