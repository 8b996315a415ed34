/*
 * Exercises StreamImageContainer: opening once, and building the image list from image-info and
 * embedded-image objects. It also covers looking up entries and objects, opening an embedded image
 * as its own stream window, and sharing the stream among users. Sharing works by counting:
 * ensureStreamOpen takes the stream, closeStreamUnlessKept gives it back, and ContainerStreamUse
 * does both around a scope. The stream closes after its last user unless the container keeps it.
 * Object types are registered only after open succeeds, and two tests load objects from four
 * threads at once.
 */
#include "format/container/ContainerStatus.h"
#include "format/container/DataObject.h"
#include "format/container/EmbeddedImageObject.h"
#include "format/container/ImageContainer.h"
#include "format/container/OG3ImageInfoObject.h"
#include "tests/common/FaultyStream.h"
#include "tests/common/TestBytes.h"
#include "tools/writers/ContainerBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

using namespace Quorvel;
using QuorvelTest::patternBytes;

namespace {

struct Opened {
    // Declared before the container, so the container is destroyed first while the stream it reads
    // still exists.
    std::unique_ptr<QVDynamicMemStream> stream;
    std::unique_ptr<StreamImageContainer> container;
    int status;
};

// Types can only be registered once open has built the database, so registration is skipped on
// failure. registerKinds false leaves those kinds without a type.
Opened openContainer(const std::vector<uint8_t>& bytes, bool registerKinds = true)
{
    Opened o;
    o.stream = memoryStreamOf(bytes);
    o.container = std::make_unique<StreamImageContainer>(o.stream.get(), true);
    o.status = o.container->open();
    if (o.status == 0 && registerKinds) {
        o.container->registerType(new OG3ImageInfoObjectType());
        o.container->registerType(new EmbeddedImageObjectType());
    }
    return o;
}

std::vector<std::pair<int32_t, int32_t>> listOf(const ImageContainer& c)
{
    std::vector<std::pair<int32_t, int32_t>> list;
    for (const ImageListEntry& e : c.imageList())
        list.emplace_back(e.index, e.type);
    return list;
}

} // namespace

TEST(ImageContainer, ImageListTable)
{
    using List = std::vector<std::pair<int32_t, int32_t>>;
    struct Case {
        ContainerBuilder built;
        List list;
        bool composite;
        bool embedded;
    };
    std::vector<Case> cases;
    // In the listed pairs, type 2 marks an image-info object and 3 an embedded image. When both
    // kinds exist for one index, the one stored first decides the entry, as the second and third
    // cases show. A lone data object adds no entry, and composite is true only where two images
    // are listed.
    cases.push_back({ContainerBuilder().imageInfo(0, {}).embeddedImage(1, patternBytes(5)), {{0, 2}, {1, 3}}, true, true});
    cases.push_back({ContainerBuilder().embeddedImage(4, {}).imageInfo(4, {}), {{4, 3}}, false, true});
    cases.push_back({ContainerBuilder().imageInfo(4, {}).embeddedImage(4, {}), {{4, 2}}, false, false});
    cases.push_back({ContainerBuilder().data(1, 0, 0, {}).imageInfo(0, {}), {{0, 2}}, false, false});
    cases.push_back({ContainerBuilder().data(1, 0, 0, {}), {}, false, false});
    for (const Case& c : cases) {
        Opened o = openContainer(c.built.bytes());
        ASSERT_EQ(o.status, 0);
        EXPECT_EQ(listOf(*o.container), c.list);
        EXPECT_EQ(o.container->isComposite(), c.composite);
        EXPECT_EQ(o.container->hasEmbeddedImage(), c.embedded);
    }
}

TEST(ImageContainer, OpenOnceAndLookups)
{
    const auto bytes = ContainerBuilder().imageInfo(0, {}).data(3, 0, 0, patternBytes(4)).bytes();
    Opened o = openContainer(bytes);
    ASSERT_EQ(o.status, 0);
    // For this container the index ends at the last byte.
    EXPECT_EQ(o.container->indexEndPosition(), static_cast<int64_t>(bytes.size()));
    // A second open is refused with DB_STS_NO_TYPE rather than reading again.
    EXPECT_EQ(o.container->open(), DB_STS_NO_TYPE);
    ImageListEntry entry;
    EXPECT_EQ(o.container->getImageEntry(5, entry), DB_STS_NOT_FOUND);
    ASSERT_EQ(o.container->getImageEntry(0, entry), 0);
    EXPECT_EQ(entry.type, ImageListEntry::TYPE_OG3);
    DBObject* object = nullptr;
    // Fields of -1 match anything, so this finds the image-info object of image 0; 64 is the width
    // the builder writes when given no fields.
    ASSERT_EQ(o.container->getObject(DBObjectHeader(1, -1, -1, 0, 255, 255), object), 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<OG3ImageInfoObject*>(object)->record()->width, 64u);
    std::vector<DBObject*> all;
    // All fields open: the image-info object and the data object.
    EXPECT_EQ(o.container->findObjects(DBObjectHeader(-1, -1, -1, -1, 255, 255), all), 0);
    EXPECT_EQ(all.size(), 2u);

    // Before open nothing reaches a database that does not exist yet.
    auto stream = memoryStreamOf(bytes);
    StreamImageContainer closed(stream.get(), false);
    EXPECT_EQ(closed.getObject(DBObjectHeader(1, -1, -1, 0, 255, 255), object), DB_STS_NOT_FOUND);
    EXPECT_EQ(closed.findObjects(DBObjectHeader(1, -1, -1, 0, 255, 255), all), DB_STS_NOT_FOUND);
    EXPECT_EQ(closed.registerType(new DataObjectType()), DB_STS_NOT_FOUND);
    OndrilDB* db = nullptr;
    EXPECT_EQ(closed.snapshotDB(db), DB_STS_NOT_FOUND);
    // With no database, the version still reports as current.
    EXPECT_TRUE(closed.dbVersion().isCurrent());
}

TEST(ImageContainer, FailedOpenStaysOpened)
{
    Opened o = openContainer(ContainerBuilder().version(3, 0, 27, 0).bytes());
    EXPECT_EQ(o.status, DB_STS_VERSION);
    EXPECT_EQ(o.container->open(), DB_STS_NO_TYPE);
    QuorvelTest::FaultyStream noTell(ContainerBuilder().bytes());
    noTell.failTellAfter = 2;  // the index walk's tells succeed, the last one fails
    StreamImageContainer c(&noTell, true);
    // Only a nonzero status is required.
    EXPECT_NE(c.open(), 0);
}

TEST(ImageContainer, EmbeddedImageThroughItsOwnWindow)
{
    const auto og2 = patternBytes(300, 7, 3);
    ContainerBuilder b;
    b.imageInfo(0, {}).embeddedImage(2, og2).data(1, 0, 0, patternBytes(4));
    Opened o = openContainer(b.bytes());
    ASSERT_EQ(o.status, 0);
    QVStream* window = nullptr;
    // Image 2's embedded image comes back as a new stream the caller deletes.
    ASSERT_EQ(o.container->openEmbeddedImage(2, window), 0);
    ASSERT_NE(window, nullptr);
    std::vector<uint8_t> read(400);
    // The window ends where the 300 embedded bytes end, so a read of 400 returns 300.
    EXPECT_EQ(window->read(read.data(), 400), 300u);
    read.resize(300);
    EXPECT_EQ(read, og2);
    delete window;  // deletes its duplicate, leaves the container's stream alone
    EXPECT_TRUE(o.stream->isOpen());

    // An image without an embedded image is not an error: status 0 with a null window.
    EXPECT_EQ(o.container->openEmbeddedImage(0, window), 0);
    EXPECT_EQ(window, nullptr);

    // The lookup failing is reported, not taken for "no embedded image".
    Opened unregistered = openContainer(b.bytes(), false);
    EXPECT_EQ(unregistered.container->openEmbeddedImage(2, window), DB_STS_NO_TYPE);
    EXPECT_EQ(window, nullptr);

    QuorvelTest::FaultyStream noDup(b.bytes());
    noDup.failDuplicate = true;
    StreamImageContainer c(&noDup, true);
    ASSERT_EQ(c.open(), 0);
    c.registerType(new EmbeddedImageObjectType());
    // When the stream cannot be duplicated the call returns 1.
    EXPECT_EQ(c.openEmbeddedImage(2, window), 1);
}

TEST(ImageContainer, StreamOpenAndClose)
{
    const auto bytes = ContainerBuilder().bytes();
    // closeStreamUnlessKept closes only when keep is false; either way ensureStreamOpen leaves the
    // stream open again.
    for (bool keep : {true, false}) {
        QuorvelTest::FaultyStream stream(bytes);
        StreamImageContainer c(&stream, keep);
        ASSERT_EQ(c.open(), 0);
        EXPECT_EQ(c.closeStreamUnlessKept(), 0);
        EXPECT_EQ(stream.isOpen(), keep);
        EXPECT_EQ(c.ensureStreamOpen(), 0);
        EXPECT_TRUE(stream.isOpen());
    }
}

// Each user takes the stream and gives it back once: it opens for the first and closes after
// the last, unless the container keeps it open. '+' takes it, '-' gives it back; '1' after a
// step means the stream is open then.
TEST(ImageContainer, StreamStaysOpenWhileAnyUserHoldsIt)
{
    // The opens and closes counts start after container.open, which leaves the stream open. So
    // "+-" reopens nothing and closes once, while "+-+-" must reopen for its second user.
    const struct {
        const char* steps;
        bool keep;
        const char* open;
        int opens, closes;
    } cases[] = {
        {"+-", false, "10", 0, 1},
        {"++--", false, "1110", 0, 1},
        {"+-+-", false, "1010", 1, 2},
        {"++-+--", false, "111110", 0, 1},
        {"-", false, "0", 0, 1},           // given back without being taken: closes all the same
        {"--+-", false, "0010", 1, 2},     // and takes no later user's share
        {"++--", true, "1111", 0, 0},
    };
    for (const auto& c : cases) {
        QuorvelTest::FaultyStream stream(ContainerBuilder().bytes());
        StreamImageContainer container(&stream, c.keep);
        ASSERT_EQ(container.open(), 0);
        std::string open;
        for (const char* step = c.steps; *step; ++step) {
            // Every step must succeed, including a give-back with nothing taken.
            EXPECT_EQ(*step == '+' ? container.ensureStreamOpen() : container.closeStreamUnlessKept(), 0) << c.steps;
            open += stream.isOpen() ? '1' : '0';
        }
        EXPECT_EQ(open, c.open) << c.steps << " keep " << c.keep;
        EXPECT_EQ(stream.openCount(), c.opens) << c.steps;
        EXPECT_EQ(stream.closeCount(), c.closes) << c.steps;
    }
}

// A use that cannot open the stream holds nothing; one that could gives it back when it ends.
TEST(ImageContainer, StreamUseGivesBackWhatItTook)
{
    QuorvelTest::FaultyStream stream(ContainerBuilder().bytes());
    StreamImageContainer container(&stream, false);
    ASSERT_EQ(container.open(), 0);
    ASSERT_EQ(container.closeStreamUnlessKept(), 0);
    stream.failOpen = true;
    {
        // A use whose open fails takes no share, so its release returns 0 and closes nothing. The
        // close count stays at the one explicit close above.
        ContainerStreamUse refused(&container);
        EXPECT_NE(refused.status(), 0);
        EXPECT_EQ(refused.release(), 0);
    }
    EXPECT_EQ(stream.closeCount(), 1);
    stream.failOpen = false;
    {
        // The inner use ending leaves the outer one's share, so the stream stays open until the
        // outer ends.
        ContainerStreamUse outer(&container);
        ASSERT_EQ(outer.status(), 0);
        {
            ContainerStreamUse inner(&container);
            ASSERT_EQ(inner.status(), 0);
        }
        EXPECT_TRUE(stream.isOpen());
    }
    EXPECT_FALSE(stream.isOpen());
    // A use without a container does nothing and succeeds.
    ContainerStreamUse none(nullptr);
    EXPECT_EQ(none.status(), 0);
    EXPECT_EQ(none.release(), 0);
}

// Users on several threads, each loading objects while it holds the stream: none ever finds
// it closed by another.
TEST(ImageContainer, StreamUsersOnSeveralThreads)
{
    constexpr int kRounds = 50;
    ContainerBuilder b;
    // 4 × 50 distinct data objects, one per thread and round.
    for (int i = 0; i < 4 * kRounds; ++i)
        b.data(3, 0, i, patternBytes(100, 1, static_cast<uint32_t>(i)));
    QuorvelTest::FaultyStream stream(b.bytes());
    StreamImageContainer container(&stream, false);
    ASSERT_EQ(container.open(), 0);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // With keep false, another thread giving the stream back must not close it while
                // this one still holds it.
                ContainerStreamUse use(&container);
                // Every load is of an object not loaded before, so each reads the stream.
                const int32_t index = t * kRounds + round;
                std::vector<DBObject*> found;
                // The header (2, 3, 0, index) names the object built by data(3, 0, index, ...);
                // exactly one must be found.
                if (use.status() != 0 || container.findObjects(DBObjectHeader(2, 3, 0, index, 255, 255), found) != 0 ||
                    found.size() != 1)
                    ++failures[t];
                if (use.release() != 0)
                    ++failures[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    // Once every use has ended, the count is back to zero and the stream is closed.
    EXPECT_FALSE(stream.isOpen());
}

TEST(ImageListSnapshot, TakesCurrentVersionsOnly)
{
    ContainerBuilder b;
    b.imageInfo(0, {}).embeddedImage(1, patternBytes(8));
    Opened o = openContainer(b.bytes());
    ASSERT_EQ(o.status, 0);
    ImageListSnapshot snapshot(o.container.get());
    ASSERT_EQ(snapshot.take(), 0);
    ASSERT_NE(snapshot.database(), nullptr);
    EXPECT_EQ(snapshot.database()->entries().size(), 2u);
    EXPECT_EQ(snapshot.imageList().size(), 2u);

    Opened older = openContainer(ContainerBuilder().version(3, 0, 26, 100).imageInfo(0, {}).bytes());
    ASSERT_EQ(older.status, 0);
    ImageListSnapshot refused(older.container.get());
    EXPECT_EQ(refused.take(), DB_STS_VERSION);
}

TEST(ImageContainer, LoadsFromSeveralThreadsOneAtATime)
{
    ContainerBuilder b;
    for (int i = 0; i < 64; ++i)
        b.data(3, 0, i, patternBytes(100, 1, static_cast<uint32_t>(i)));
    Opened o = openContainer(b.bytes());
    ASSERT_EQ(o.status, 0);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 64; ++i) {
                DBObject* object = nullptr;
                // Threads start 16 objects apart and wrap at 64, so they ask for different objects
                // at the same moment. Each result must match the pattern written for its index.
                if (o.container->getObject(DBObjectHeader(2, 3, 0, (i + 16 * t) % 64, 255, 255), object) != 0 ||
                    object == nullptr ||
                    static_cast<DataObject*>(object)->data() != patternBytes(100, 1, static_cast<uint32_t>((i + 16 * t) % 64)))
                    ++failures[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}
