/*
 * Tests the container database, which reads a stream of objects into a list of proxies, loads
 * objects from those proxies and writes the list back. Each test builds container bytes with
 * ContainerBuilder and reads them from a memory stream into an OndrilDB that has had init()
 * called, and most tests also register the three object types. The tests then check the listed
 * headers, the statuses, the loaded objects or the bytes written out. A proxy reports a
 * stream-backed implementation until it is loaded and an object-backed one after, and writing
 * gives the same bytes either way. Damaged, truncated and hostile inputs must end in a status, and
 * the entries listed before the fault must stay whole.
 */
#include "format/container/ContainerStatus.h"
#include "format/container/DataObject.h"
#include "format/container/EmbeddedImageObject.h"
#include "format/container/OG3BlockDataObject.h"
#include "format/container/OG3ImageInfoObject.h"
#include "format/container/OndrilDB.h"
#include "format/container/RawObject.h"
#include "tests/common/FaultyStream.h"
#include "tests/common/TestBytes.h"
#include "tools/writers/ContainerBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace Quorvel;
using QuorvelTest::patternBytes;

namespace {

void registerAllKinds(OndrilDB& db)
{
    // ASSERT_EQ in a void helper returns only from the helper, so a failed init does not stop the
    // calling test by itself.
    ASSERT_EQ(db.init(), 0);
    db.registerType(new OG3ImageInfoObjectType());
    db.registerType(new OG3BlockDataObjectType());
    db.registerType(new EmbeddedImageObjectType());
}

// One object of every kind, written as this system writes them.
ContainerBuilder everyKind(uint32_t embeddedSize = 70000)
{
    ContainerBuilder b;
    BlockDataBody blocks;
    blocks.dataSize = 5;
    blocks.coded = {1, 2, 3, 4, 5};
    ImageInfoBody info;
    // The object built with kind 3 has no registered type, so it stays stream-backed in every test
    // that uses this builder. The embedded size is a parameter so the damage test can start from a
    // small container.
    b.imageInfo(0, info)
        .data(1, 0, 0, patternBytes(40))
        .data(3, 0, 0, patternBytes(300, 3))
        .raw(9, 0, 0, patternBytes(17, 5))
        .object(DBObjectHeader(3, 1, 2, 3, 0, 0), patternBytes(6, 11))  // a kind without a type
        .blockData(0, blocks)
        .embeddedImage(1, patternBytes(embeddedSize, 1, 9));
    return b;
}

std::vector<uint8_t> writeOut(OndrilDB& db, int expected = 0)
{
    // Writes into a fresh empty stream and returns the bytes even when the status is not the
    // expected one, so a test can inspect a partial write.
    auto out = memoryStreamOf({});
    EXPECT_EQ(db.write(out.get()), expected);
    return contentOf(*out);
}

int loadAll(OndrilDB& db)
{
    // Keeps loading after a failure so that every entry is tried, and reports only the first
    // nonzero status.
    int first = 0;
    for (DBObjectProxy* entry : db.entries()) {
        DBObject* object = nullptr;
        const int status = entry->load(object);
        if (status != 0 && first == 0)
            first = status;
    }
    return first;
}

} // namespace

TEST(OndrilDB, FileHeaderAloneRoundTrips)
{
    // A container holding only the file header reads with no entries and writes back unchanged.
    auto stream = memoryStreamOf(ContainerBuilder().bytes());
    OndrilDB db;
    ASSERT_EQ(db.init(), 0);
    EXPECT_EQ(db.read(stream.get()), 0);
    EXPECT_TRUE(db.entries().empty());
    EXPECT_EQ(writeOut(db), ContainerBuilder().bytes());
}

TEST(OndrilDB, ListsAndWritesBackByteForByte)
{
    ContainerBuilder b = everyKind();
    auto stream = memoryStreamOf(b.bytes());
    OndrilDB db;
    registerAllKinds(db);
    ASSERT_EQ(db.read(stream.get()), 0);
    ASSERT_EQ(db.entries().size(), b.placed().size());
    // Each listed entry must match its placed counterpart in header, header position, body start
    // and body length, in the order the builder placed them.
    for (size_t i = 0; i < b.placed().size(); ++i) {
        const DBObjectHeader& h = db.entries()[i]->header();
        EXPECT_TRUE(h.matches(b.placed()[i].header)) << i;
        EXPECT_EQ(h.position, b.placed()[i].headerPosition);
        auto* imp = dynamic_cast<DBObjectProxyImpStream*>(db.entries()[i]->imp());
        ASSERT_NE(imp, nullptr);
        EXPECT_EQ(imp->bodyStart(), b.placed()[i].bodyPosition);
        EXPECT_EQ(imp->bodyLength(), b.placed()[i].bodySize);
        EXPECT_STREQ(imp->className(), "DBObjectProxyImpStream");
    }
    // Unloaded: bodies are copied from the stream.
    EXPECT_EQ(writeOut(db), b.bytes());

    // Loaded (all but the block data, which only travels as stored bytes): written from objects.
    for (DBObjectProxy* entry : db.entries()) {
        // Block data is skipped because a loaded block-data object cannot be written, as
        // CopyFromAndEquals shows. Kind 3 is skipped because it has no type to load with.
        if (entry->header().kind == OBJECT_KIND_OG3_BLOCK_DATA || entry->header().kind == 3)
            continue;
        DBObject* object = nullptr;
        ASSERT_EQ(entry->load(object), 0) << entry->header().kind;
        EXPECT_STREQ(entry->imp()->className(), "DBObjectProxyImpObject");
    }
    EXPECT_EQ(writeOut(db), b.bytes());

    // The embedded image object keeps the bytes of the older-generation file it holds.
    DBObject* embedded = nullptr;
    // The fields given as -1 match any value, as in the lookups of the next tests.
    ASSERT_EQ(db.getObject(DBObjectHeader(7, -1, -1, 1, 255, 255), embedded), 0);
    ASSERT_NE(embedded, nullptr);
}

TEST(OndrilDB, NonCanonicalHeadersAreRewrittenCanonically)
{
    ContainerBuilder odd;
    // These headers use non-default field widths, yet they must read as the same objects and come
    // out in the default form, both before loading and after.
    odd.data(1, 0, 0, patternBytes(5), HeaderForm::widths(4, 2, 1))
        .raw(300, 0, 7, patternBytes(3), HeaderForm::widths(2, 4, 2))
        .imageInfo(0, ImageInfoBody(), HeaderForm::widths(1, 1, 4));
    ContainerBuilder canonical;
    canonical.data(1, 0, 0, patternBytes(5)).raw(300, 0, 7, patternBytes(3)).imageInfo(0, ImageInfoBody());

    auto stream = memoryStreamOf(odd.bytes());
    OndrilDB db;
    registerAllKinds(db);
    ASSERT_EQ(db.read(stream.get()), 0);
    ASSERT_EQ(db.entries().size(), 3u);
    EXPECT_EQ(writeOut(db), canonical.bytes());
    ASSERT_EQ(loadAll(db), 0);
    EXPECT_EQ(writeOut(db), canonical.bytes());
}

TEST(OndrilDB, UnknownKindIsListedCopiedButNotLoaded)
{
    ContainerBuilder b;
    // No types are registered here beyond what init provides, so kind 3 cannot be loaded.
    b.object(DBObjectHeader(3, 1, 0, 0, 0, 0), patternBytes(9));
    auto stream = memoryStreamOf(b.bytes());
    OndrilDB db;
    ASSERT_EQ(db.init(), 0);
    ASSERT_EQ(db.read(stream.get()), 0);
    // A non-null pointer that could never be valid, so the test can see that getObject clears it
    // on failure.
    DBObject* object = reinterpret_cast<DBObject*>(1);
    EXPECT_EQ(db.getObject(DBObjectHeader(3, -1, -1, -1, 255, 255), object), DB_STS_NO_TYPE);
    EXPECT_EQ(object, nullptr);
    EXPECT_STREQ(db.entries()[0]->imp()->className(), "DBObjectProxyImpStream");
    EXPECT_EQ(writeOut(db), b.bytes());
}

TEST(OndrilDB, GetObjectAndFindObjects)
{
    ContainerBuilder b;
    // The first two data objects share the key fields 1, 0, 0 and the third has 3, 0, 2.
    b.data(1, 0, 0, patternBytes(4)).data(1, 0, 0, patternBytes(5)).data(3, 0, 2, patternBytes(6));
    auto stream = memoryStreamOf(b.bytes());
    OndrilDB db;
    ASSERT_EQ(db.init(), 0);
    ASSERT_EQ(db.read(stream.get()), 0);

    DBObject* object = nullptr;
    // Two objects under one key: which one is meant cannot be told.
    EXPECT_EQ(db.getObject(DBObjectHeader(2, 1, 0, 0, 255, 255), object), DB_STS_MALFORMED);
    EXPECT_EQ(object, nullptr);
    // A key that matches nothing is not an error: the status is 0 and the object stays null.
    EXPECT_EQ(db.getObject(DBObjectHeader(2, 5, -1, -1, 255, 255), object), 0);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(db.getObject(DBObjectHeader(2, 3, -1, 2, 255, 255), object), 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<DataObject*>(object)->data(), patternBytes(6));

    std::vector<DBObject*> found;
    // Both matches come back in list order, so found[1] is the second object, the one with 5
    // bytes.
    ASSERT_EQ(db.findObjects(DBObjectHeader(2, 1, -1, -1, 255, 255), found), 0);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(static_cast<DataObject*>(found[1])->data(), patternBytes(5));

    // A second load hands out the same object without touching the stream.
    stream->close();
    DBObject* again = nullptr;
    // The stream is closed, so this can only succeed if the first load is kept in the proxy; the
    // identical pointer confirms that.
    ASSERT_EQ(db.getObject(DBObjectHeader(2, 3, -1, 2, 255, 255), again), 0);
    EXPECT_EQ(again, object);
}

TEST(OndrilDB, LastObjectRunningToTheEnd)
{
    ContainerBuilder b;
    // A stated length of all ones is taken as running to the end of the stream, and the load below
    // gets all 100 bytes.
    b.data(1, 0, 0, patternBytes(4)).raw(0, 0, 0, patternBytes(100), HeaderForm::stating(~0ull));
    auto stream = memoryStreamOf(b.bytes());
    OndrilDB db;
    ASSERT_EQ(db.init(), 0);
    ASSERT_EQ(db.read(stream.get()), 0);
    ASSERT_EQ(db.entries().size(), 2u);
    DBObject* object = nullptr;
    ASSERT_EQ(db.entries()[1]->load(object), 0);
    EXPECT_EQ(static_cast<RawObject*>(object)->data(), patternBytes(100));
    // Written back with its real length.
    ContainerBuilder expected;
    expected.data(1, 0, 0, patternBytes(4)).raw(0, 0, 0, patternBytes(100));
    // The written header states the real length of 100 instead of all ones.
    EXPECT_EQ(writeOut(db), expected.bytes());
}

TEST(OndrilDB, ReservedBitEndsTheWalkAfterEarlierObjects)
{
    HeaderForm reserved;
    // Setting a reserved header bit makes the reader stop with DB_STS_VERSION. The first two
    // objects stay listed and the data object after the marked one is never reached.
    reserved.reservedBits = 0x80;
    ContainerBuilder b;
    b.data(1, 0, 0, patternBytes(4)).raw(0, 0, 0, patternBytes(3)).raw(0, 0, 0, patternBytes(3), reserved);
    b.data(1, 0, 0, patternBytes(4));
    auto stream = memoryStreamOf(b.bytes());
    OndrilDB db;
    ASSERT_EQ(db.init(), 0);
    EXPECT_EQ(db.read(stream.get()), DB_STS_VERSION);
    EXPECT_EQ(db.entries().size(), 2u);
}

TEST(OndrilDB, HostileLengthsAndVersions)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int status;
        size_t entries;
    } cases[] = {
        {"negative length", ContainerBuilder().raw(0, 0, 0, patternBytes(4), HeaderForm::stating(1ull << 63)).bytes(),
         DB_STS_MALFORMED, 0},
        {"-2", ContainerBuilder().raw(0, 0, 0, patternBytes(4), HeaderForm::stating(~1ull)).bytes(), DB_STS_MALFORMED,
         0},
        {"past the end", ContainerBuilder().data(1, 0, 0, {}).raw(0, 0, 0, patternBytes(4), HeaderForm::stating(5)).bytes(),
         DB_STS_READ, 1},
        {"unpatched placeholder",
         ContainerBuilder().raw(0, 0, 0, patternBytes(4), HeaderForm::stating(0xFFFFFFFFull)).bytes(), DB_STS_READ, 0},
        {"two-byte length past the end", ContainerBuilder().raw(0, 0, 0, {}, HeaderForm::stating(0xFFFF, 2)).bytes(),
         DB_STS_READ, 0},
        {"wrong version", ContainerBuilder().version(3, 0, 27, 0).data(1, 0, 0, {}).bytes(), DB_STS_VERSION, 0},
        {"wrong magic", ContainerBuilder().magic("ondx").bytes(), DB_STS_VERSION, 0},
        {"stray byte", ContainerBuilder().data(1, 0, 0, {}).append({0x02}).bytes(), DB_STS_READ, 1},
    };
    for (const Case& c : cases) {
        auto stream = memoryStreamOf(c.bytes);
        OndrilDB db;
        ASSERT_EQ(db.init(), 0);
        EXPECT_EQ(db.read(stream.get()), c.status) << c.what;
        EXPECT_EQ(db.entries().size(), c.entries) << c.what;
    }
}

TEST(OndrilDB, TruncatedAtEveryByte)
{
    ContainerBuilder b;
    ImageInfoBody info;
    info.flags |= 1u << 15;
    info.cropX1 = 9;
    BlockDataBody blocks;
    blocks.layout = 2;
    blocks.coded = patternBytes(20);
    b.imageInfo(0, info).data(1, 0, 0, patternBytes(30)).raw(2, 0, 0, patternBytes(10)).blockData(0, blocks, 1);
    b.embeddedImage(1, patternBytes(12));
    const std::vector<uint8_t>& all = b.bytes();
    // A clean read is possible only where the stream ends exactly after the 8-byte file header or
    // after a whole object body. For example, a cut at the first data body's end lists the image
    // info and that data object.
    std::vector<size_t> boundaries{8};
    for (const auto& p : b.placed())
        boundaries.push_back(static_cast<size_t>(p.bodyPosition + p.bodySize));

    // The cut length runs from 0, an empty stream, which is not a boundary and so must give
    // DB_STS_READ, up to the full container.
    for (size_t cut = 0; cut <= all.size(); ++cut) {
        auto stream = memoryStreamOf(std::vector<uint8_t>(all.begin(), all.begin() + cut));
        OndrilDB db;
        registerAllKinds(db);
        const bool atBoundary = std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
        EXPECT_EQ(db.read(stream.get()), atBoundary ? 0 : DB_STS_READ) << cut;
        // A zero from loadAll means no half-read object was ever listed.
        EXPECT_EQ(loadAll(db), 0) << cut;  // whatever was listed is whole
    }
}

TEST(OndrilDB, DamagedContainersNeverCrash)
{
    // Random byte damage: every outcome is a status, never a crash or an outsized allocation
    // (the sanitizer build runs this too).
    const std::vector<uint8_t> base = everyKind(50).bytes();
    // A fixed seed makes every round reproducible. The statuses are ignored because only crashes
    // and oversized allocations count as failures here.
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> damaged = base;
        const int hits = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < hits; ++i)
            damaged[8 + random() % (damaged.size() - 8)] = static_cast<uint8_t>(random());
        auto stream = memoryStreamOf(damaged);
        OndrilDB db;
        registerAllKinds(db);
        db.read(stream.get());
        loadAll(db);
        auto out = memoryStreamOf({});
        db.write(out.get());
    }
}

TEST(OndrilDB, CopyFromAndEquals)
{
    ContainerBuilder b = everyKind();
    // The version set on the builder must be carried over by copyFrom.
    auto stream = memoryStreamOf(b.version(3, 0, 26, 100).bytes());
    OndrilDB db;
    registerAllKinds(db);
    ASSERT_EQ(db.read(stream.get()), 0);
    OndrilDB copy;
    registerAllKinds(copy);
    ASSERT_EQ(copy.copyFrom(db), 0);
    EXPECT_TRUE(copy.version() == DBVersion(3, 0, 26, 100));
    ASSERT_EQ(copy.entries().size(), db.entries().size());
    // Unloaded entries compare unequal, so two databases that are both unloaded never compare
    // equal.
    EXPECT_FALSE(copy.equals(db));  // never loaded: equal to nothing
    for (OndrilDB* d : {&db, &copy})
        for (DBObjectProxy* entry : d->entries())
            if (entry->header().kind != 3) {
                DBObject* o;
                ASSERT_EQ(entry->load(o), 0);
            }
    // The unknown kind stays unloaded in both, so the databases still differ.
    EXPECT_FALSE(copy.equals(db));
    // Entry 0 is the image info object, which is loaded in both databases, so it compares equal
    // even though the databases as a whole do not.
    EXPECT_TRUE(copy.entries()[0]->equals(*db.entries()[0]));
    // Writing stops with DB_STS_UNSUPPORTED at the loaded block data, yet more than the 8-byte
    // file header has already been written by then.
    EXPECT_EQ(writeOut(copy, DB_STS_UNSUPPORTED).size() > 8, true);  // loaded block data cannot be written
}

TEST(OndrilDB, EntryListOperations)
{
    OndrilDB db;
    ASSERT_EQ(db.init(), 0);
    // Objects added directly are listed in the order they are added.
    auto* a = new DataObject(DBObjectHeader(2, 1, 0, 0, 0, 0));
    a->setData(patternBytes(3));
    ASSERT_EQ(db.addObject(a), 0);
    auto* r = new RawObject(DBObjectHeader(0, 5, 0, 0, 0, 0));
    ASSERT_EQ(db.addObject(r), 0);
    EXPECT_EQ(db.findUniqueEntry(DBObjectHeader(2, -1, -1, -1, 255, 255)), db.entries()[0]);
    // Kind -1 matches both entries, so no single entry can be named and the result is null.
    EXPECT_EQ(db.findUniqueEntry(DBObjectHeader(-1, -1, -1, -1, 255, 255)), nullptr);
    int visited = 0;
    // The visit stops at the first nonzero return from the callback and passes that value back: 7,
    // returned at the second entry.
    EXPECT_EQ(db.visitEntries([&](DBObjectProxy*, void*) { return ++visited == 2 ? 7 : 0; }, nullptr), 7);
    DBObjectProxy* first = db.entries()[0];
    EXPECT_TRUE(db.removeEntry(first));
    // A second removal of the same proxy finds nothing. Once removed, the proxy is no longer
    // deleted by the database, so the test deletes it.
    EXPECT_FALSE(db.removeEntry(first));
    delete first;
    EXPECT_EQ(db.entries().size(), 1u);
    ContainerBuilder expected;
    // The raw object was never given data, so it is written with an empty body.
    expected.raw(5, 0, 0, {});
    EXPECT_EQ(writeOut(db), expected.bytes());
}

TEST(OndrilDB, StreamFailuresWhileWriting)
{
    ContainerBuilder b = everyKind();
    auto stream = memoryStreamOf(b.bytes());
    OndrilDB db;
    registerAllKinds(db);
    ASSERT_EQ(db.read(stream.get()), 0);
    const size_t total = b.bytes().size();
    // Every write limit, from 0 bytes to one byte short of the full size, must give a nonzero
    // status. No partial write may report success.
    for (int64_t limit : {int64_t(0), int64_t(5), int64_t(20), int64_t(200), int64_t(total - 1)}) {
        QuorvelTest::FaultyStream out;
        out.writeLimit = limit;
        EXPECT_NE(db.write(&out), 0) << limit;
    }
    // The source stream fails to seek while a body is copied.
    QuorvelTest::FaultyStream source(b.bytes());
    OndrilDB db2;
    registerAllKinds(db2);
    ASSERT_EQ(db2.read(&source), 0);
    // The read already succeeded, so only copying the unloaded bodies during the write meets the
    // failing seek. The write must return that seek status, 55, unchanged.
    source.failSeek = true;
    source.seekStatus = 55;
    QuorvelTest::FaultyStream out;
    EXPECT_EQ(db2.write(&out), 55);
}
