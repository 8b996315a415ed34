// Behaviour shared by the two file streams, run against both.
#include "support/QVFileSpec.h"
#include "support/QVFileStream.h"
#include "support/QVHandleStream.h"
#include "support/QVStreamUtils.h"
#include "support/QVUtilException.h"
#include "support/TextConversion.h"
#include "tests/common/TemporaryDirectory.h"
#include "tests/common/TestBytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

using namespace Quorvel;
using QuorvelTest::patternBytes;

namespace {

// Names one stream class and builds an initialised but unopened instance of it for a path and a
// C-style mode string.
struct StreamKind {
    const char* name;
    std::function<QVStream*(const std::string& path, const char* mode)> make;
};

const StreamKind kinds[] = {
    {"handle",
     [](const std::string& path, const char* mode) -> QVStream* {
         // initialize only records the path and mode; each test calls open itself.
         auto* s = new QVHandleStream();
         EXPECT_EQ(s->initialize(path.c_str(), mode), 0);
         return s;
     }},
    {"stdio",
     [](const std::string& path, const char* mode) -> QVStream* {
         auto* s = new QVFileStream();
         EXPECT_EQ(s->initialize(path.c_str(), mode), 0);
         return s;
     }},
};

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Each parameterised test runs once per entry of kinds and creates its files inside its own
// temporary directory, where dir.file turns names into paths.
class FileStreams : public testing::TestWithParam<StreamKind> {
protected:
    std::unique_ptr<QVStream> make(const std::string& name, const char* mode)
    {
        // The factory returns a raw pointer; ownership passes to the unique_ptr here.
        return std::unique_ptr<QVStream>(GetParam().make(dir.file(name), mode));
    }
    QVTest::TemporaryDirectory dir;
};

} // namespace

TEST_P(FileStreams, ModesOpenCreateAndTruncate)
{
    writeFile(dir.file("a.bin"), patternBytes(10));
    auto rw = make("a.bin", "r+b");
    ASSERT_EQ(rw->open(), 0);
    uint8_t b[4];
    // Four bytes read leave the position at 4, so the write overwrites offsets 4 and 5.
    EXPECT_EQ(rw->read(b, 4), 4u);
    EXPECT_EQ(rw->write("XY", 2), 2u);  // continues where the read ended
    EXPECT_EQ(rw->tell(), 6);
    EXPECT_EQ(rw->read(b, 2), 2u);      // and reading goes on after the write
    // After the write to offsets 4 and 5, the read starts at offset 6, and the test expects that
    // byte to hold 6.
    EXPECT_EQ(b[0], 6);
    // A second open of an open stream is refused with a status, while closing twice is not an
    // error.
    EXPECT_EQ(rw->open(), QV_STS_STREAM_ALREADY_OPEN);
    EXPECT_EQ(rw->close(), 0);
    EXPECT_EQ(rw->close(), 0);
    auto expected = patternBytes(10);
    expected[4] = 'X';
    expected[5] = 'Y';
    EXPECT_EQ(readFile(dir.file("a.bin")), expected);

    // "w+b" empties the existing file on open, leaving only the three bytes written here.
    auto truncating = make("a.bin", "w+b");
    ASSERT_EQ(truncating->open(), 0);
    EXPECT_EQ(truncating->write("abc", 3), 3u);
    EXPECT_EQ(truncating->seek(0, QV_SEEK_BEG), 0);
    // Asking for four bytes from a three-byte file returns the three there are and sets the end
    // flag.
    EXPECT_EQ(truncating->read(b, 4), 3u);
    EXPECT_TRUE(truncating->isEOF());
    truncating->close();
    EXPECT_EQ(readFile(dir.file("a.bin")).size(), 3u);

    // A missing file opened for reading fails, leaves the stream closed and records 1 as its last
    // error.
    auto missing = make("missing.bin", "rb");
    EXPECT_NE(missing->open(), 0);
    EXPECT_FALSE(missing->isOpen());
    EXPECT_EQ(missing->getLastError(), 1);
}

TEST_P(FileStreams, EndOfFileAndSeeks)
{
    writeFile(dir.file("e.bin"), patternBytes(100));
    auto s = make("e.bin", "r+b");
    ASSERT_EQ(s->open(), 0);
    // Offsets from QV_SEEK_END are added to the size: 100 - 10 gives 90.
    ASSERT_EQ(s->seek(-10, QV_SEEK_END), 0);
    EXPECT_EQ(s->tell(), 90);
    std::vector<uint8_t> out(20);
    // Only 10 of the 20 bytes asked for remain, so the read comes up short and sets the end flag.
    EXPECT_EQ(s->read(out.data(), 20), 10u);
    EXPECT_TRUE(s->isEOF());
    // A write clears the end flag and extends the file to 101 bytes.
    EXPECT_EQ(s->write("z", 1), 1u);
    EXPECT_FALSE(s->isEOF());
    // 9 is not a valid origin, so seek returns 1 and the position stays at 101, just past the
    // written byte.
    EXPECT_EQ(s->seek(5, 9), 1);
    EXPECT_EQ(s->tell(), 101);
    EXPECT_EQ(s->seek(-1, QV_SEEK_CUR), 0);
    EXPECT_EQ(s->read(out.data(), 1), 1u);
    EXPECT_EQ(out[0], 'z');
}

TEST_P(FileStreams, DuplicateOpensTheSameFileWithoutTruncating)
{
    auto writer = make("d.bin", "wb");
    ASSERT_EQ(writer->open(), 0);
    const auto data = patternBytes(50, 3);
    ASSERT_EQ(writer->write(data.data(), 50), 50u);
    ASSERT_EQ(writer->seek(7, QV_SEEK_BEG), 0);
    // The duplicate names the same file but starts closed; it is opened only after the writer is
    // closed.
    std::unique_ptr<QVStream> dup(writer->duplicate());
    ASSERT_NE(dup, nullptr);
    EXPECT_FALSE(dup->isOpen());
    EXPECT_STREQ(dup->getURI(), writer->getURI());
    writer->close();
    // Opening the duplicate of a writing stream keeps what was written.
    ASSERT_EQ(dup->open(), 0);
    std::vector<uint8_t> back(60);
    // The duplicate reopens the file without truncating it, because reopeningMode turns "wb" into
    // "r+b". All 50 bytes written are read back, and the read stops short of 60.
    EXPECT_EQ(dup->read(back.data(), 60), 50u);
    back.resize(50);
    EXPECT_EQ(back, data);
    dup->close();
    EXPECT_EQ(readFile(dir.file("d.bin")), data);

    QVStream* atPosition = nullptr;
    auto reader = make("d.bin", "rb");
    ASSERT_EQ(reader->open(), 0);
    ASSERT_EQ(reader->seek(7, QV_SEEK_BEG), 0);
    // Unlike duplicate, this helper returns an opened copy set to the source's position of 7.
    atPosition = duplicateStreamAtPosition(reader.get());
    ASSERT_NE(atPosition, nullptr);
    EXPECT_EQ(atPosition->tell(), 7);
    EXPECT_EQ(streamSize(atPosition), 50);
    // Closes and deletes the copy and returns the close status; the pointer must not be used
    // afterwards.
    EXPECT_EQ(closeAndDeleteStream(atPosition), 0);
}

// Instantiates the suite once per entry of kinds and uses its name, "handle" or "stdio", as the
// test name suffix.
INSTANTIATE_TEST_SUITE_P(Both, FileStreams, testing::ValuesIn(kinds),
                         [](const testing::TestParamInfo<StreamKind>& info) { return std::string(info.param.name); });

TEST(QVHandleStream, SeeksPastTwoGigabytes)
{
    QVTest::TemporaryDirectory dir;
    QVHandleStream s;
    ASSERT_EQ(s.initialize(dir.file("sparse.bin").c_str(), "w+b"), 0);
    ASSERT_EQ(s.open(), 0);
    // (3 << 30) + 5 is 3221225477, beyond what a signed 32-bit offset can hold, so seek and tell
    // must carry 64-bit offsets.
    const int64_t far = (int64_t(3) << 30) + 5;  // a sparse file: nothing below is written
    ASSERT_EQ(s.seek(int64_t(1) << 31, QV_SEEK_BEG), 0);
    EXPECT_EQ(s.tell(), int64_t(1) << 31);
    ASSERT_EQ(s.seek(far, QV_SEEK_BEG), 0);
    ASSERT_EQ(s.write("tail", 4), 4u);
    EXPECT_EQ(s.tell(), far + 4);
    // The size is the far offset plus the four bytes written there.
    EXPECT_EQ(streamSize(&s), far + 4);
    ASSERT_EQ(s.seek(-4, QV_SEEK_END), 0);
    char back[8] = {};
    // Seeking 4 before the end and asking for 8 returns the 4 bytes of "tail" and sets the end
    // flag; back was zero-filled, so it reads as a terminated string.
    EXPECT_EQ(s.read(back, 8), 4u);
    EXPECT_STREQ(back, "tail");
    EXPECT_TRUE(s.isEOF());
}

TEST(QVHandleStream, ModesWithoutReadOrWriteAreRefused)
{
    QVTest::TemporaryDirectory dir;
    QVHandleStream s;
    // initialize accepts a mode with neither read nor write; open refuses it, returning 1 and
    // leaving the stream closed.
    ASSERT_EQ(s.initialize(dir.file("a.bin").c_str(), "a"), 0);
    EXPECT_EQ(s.open(), 1);
    EXPECT_FALSE(s.isOpen());
    // A null path or a null mode is rejected already at initialize with
    // QV_STS_STREAM_BAD_ARGUMENT.
    EXPECT_EQ(s.initialize(nullptr, "r"), QV_STS_STREAM_BAD_ARGUMENT);
    EXPECT_EQ(s.initialize("x", nullptr), QV_STS_STREAM_BAD_ARGUMENT);
    // A stream that is not open reports -1 as its position.
    EXPECT_EQ(s.tell(), -1);
    EXPECT_EQ(osPlatform(), 3);
}

TEST(QVFileStream, ThirtyTwoBitOffsetsAndPathKinds)
{
    QVTest::TemporaryDirectory dir;
    const std::string name = dir.file("caf\xC3\xA9.bin");
    writeFile(name, patternBytes(5));
    QVFileStream s;
    // initializeUtf8 records the path as UTF-8, which pathKind then reports.
    ASSERT_EQ(s.initializeUtf8(name.c_str(), "rb"), 0);
    EXPECT_EQ(s.pathKind(), QVFileStream::PATH_UTF8);
    ASSERT_EQ(s.open(), 0);
    // QVFileStream takes only offsets that fit 32 signed bits: a seek to 2^31 is refused and the
    // position stays at 0.
    EXPECT_EQ(s.seek(int64_t(1) << 31, QV_SEEK_BEG), QV_STS_STREAM_BAD_ARGUMENT);
    EXPECT_EQ(s.tell(), 0);

    QVFileStream wide;
    // The same non-ASCII path, converted to UTF-16, opens the same five-byte file.
    const std::u16string widePath = utf8ToWide(name);
    ASSERT_EQ(wide.initializeWide(widePath.c_str(), u"rb"), 0);
    ASSERT_EQ(wide.open(), 0);
    uint8_t b[8];
    EXPECT_EQ(wide.read(b, 8), 5u);
    EXPECT_TRUE(wide.isEOF());
    // A duplicate of a stream initialised with a wide path opens as well.
    std::unique_ptr<QVStream> dup(wide.duplicate());
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->open(), 0);

    QVFileStream none;
    // A stream that was never initialised has no path: open fails, duplicate yields nullptr and
    // the end flag stays clear.
    EXPECT_EQ(none.open(), QV_STS_STREAM_OPEN_FAILED);
    EXPECT_EQ(none.duplicate(), nullptr);
    EXPECT_FALSE(none.isEOF());
    EXPECT_EQ(none.initializeWide(nullptr, u"r"), QV_STS_STREAM_BAD_ARGUMENT);
}

TEST(FileStreamURIs, FileUrlsOfPaths)
{
    struct Case {
        const char* path;
        const char* uri;
    } cases[] = {
        {"C:\\data\\img.ond", "file:///C:/data/img.ond"},
        {"img.ond", "./img.ond"},
    };
    // Both stream classes must build the same URI: a drive path becomes a file URL with forward
    // slashes, and a relative name gets "./" in front.
    for (const Case& c : cases) {
        QVHandleStream h;
        ASSERT_EQ(h.initialize(c.path, "rb"), 0);
        EXPECT_STREQ(h.getURI(), c.uri);
        QVFileStream f;
        ASSERT_EQ(f.initialize(c.path, "rb"), 0);
        EXPECT_STREQ(f.getURI(), c.uri);
    }
}

TEST(StreamUtils, OpenFileStreams)
{
    QVTest::TemporaryDirectory dir;
    writeFile(dir.file("o.bin"), patternBytes(9));
    std::unique_ptr<QVFileStream> f(openFileStreamForReading(dir.file("o.bin").c_str()));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(streamSize(f.get()), 9);
    std::unique_ptr<QVHandleStream> h(openHandleStreamForReading(dir.file("o.bin").c_str()));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(streamSize(h.get()), 9);
    // The reading helpers return nullptr rather than a closed stream when the file cannot be
    // opened, and an empty file spec also gives nullptr.
    EXPECT_EQ(openFileStreamForReading(dir.file("none.bin").c_str()), nullptr);
    EXPECT_EQ(openHandleStream(QVFileSpec(dir.file("none.bin").c_str()), "rb"), nullptr);
    EXPECT_EQ(openFileStream(QVFileSpec(), "rb"), nullptr);
    // A writing mode creates the file, so this open succeeds on a file that did not exist.
    std::unique_ptr<QVHandleStream> created(openHandleStream(QVFileSpec(dir.file("new.bin").c_str()), "wb"));
    EXPECT_NE(created, nullptr);
}

TEST(StreamUtils, ReopeningModes)
{
    struct Case {
        const char* mode;
        const char* reopened;
    } cases[] = {{"w", "r+"}, {"wb", "r+b"}, {"w+", "r+"}, {"w+b", "r+b"}, {"wb+", "rb+"}, {"r", "r"}, {"rb+", "rb+"},
                 {"a", "a"}};
    // A leading w becomes r, with a plus inserted right after it unless the mode already has one.
    // The reopened stream therefore keeps the content instead of truncating it. Modes that do not
    // start with w come back unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(reopeningMode(c.mode), c.reopened) << c.mode;
}
