/*
 * Tests QVSubStream, a window from start up to an exclusive end over an inner stream. Positions
 * are relative to start, reads and writes are cut at end, and seeks outside the window are
 * refused. Each check goes through the window and then inspects the inner FaultyStream's position,
 * content or close count. Ownership is chosen at initialize: a borrowed inner stream is left open,
 * an owned one is deleted with the window, and duplicates borrow the same inner stream.
 */
#include "support/QVDynamicMemStream.h"
#include "support/QVSubStream.h"
#include "support/QVUtilException.h"
#include "tests/common/FaultyStream.h"

#include "tests/common/TestBytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Quorvel;
using QuorvelTest::FaultyStream;

namespace {

// The window checks below expect inner byte 100 to read as 100 and byte 199 as 199.
std::vector<uint8_t> bytes(uint32_t n) { return QuorvelTest::patternBytes(n, 1, 0); }

} // namespace

TEST(QVSubStream, WindowOverThousandBytes)
{
    FaultyStream inner(bytes(1000));
    QVSubStream w;
    // The window covers inner bytes 100 to 199, because end is exclusive, so its length is 100.
    ASSERT_EQ(w.initialize(&inner, 100, 200, false), 0);
    ASSERT_EQ(w.seek(0, QV_SEEK_BEG), 0);
    EXPECT_EQ(inner.position(), 100);
    EXPECT_EQ(w.tell(), 0);
    std::vector<uint8_t> out(150);
    // Asking for 150 bytes gets the 100 left in the window and sets EOF.
    EXPECT_EQ(w.read(out.data(), 150), 100u);
    EXPECT_TRUE(w.isEOF());
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[99], 199);
    EXPECT_EQ(w.read(out.data(), 1), 0u);  // at the end
    EXPECT_EQ(w.seek(1, QV_SEEK_END), QV_STS_STREAM_BAD_ARGUMENT);
    EXPECT_EQ(w.seek(-1, QV_SEEK_BEG), QV_STS_STREAM_BAD_ARGUMENT);
    EXPECT_EQ(w.seek(INT64_MAX, QV_SEEK_BEG), QV_STS_STREAM_BAD_ARGUMENT);
    // An unknown origin, 9, returns 1 and leaves the inner position at 200.
    EXPECT_EQ(w.seek(0, 9), 1);
    EXPECT_EQ(inner.position(), 200);
    // Minus 10 from the end gives window position 90, which is inner position 190.
    EXPECT_EQ(w.seek(-10, QV_SEEK_END), 0);
    EXPECT_EQ(w.tell(), 90);
    EXPECT_EQ(w.seek(-90, QV_SEEK_CUR), 0);
    EXPECT_EQ(w.tell(), 0);
    EXPECT_STREQ(w.getURI(), "qv_substream:");
    // After these failed seeks the last error reads 1.
    EXPECT_EQ(w.getLastError(), 1);
}

TEST(QVSubStream, WriteStaysInsideTheWindow)
{
    FaultyStream inner(std::vector<uint8_t>(50, 0));
    QVSubStream w;
    // The window covers inner bytes 10 to 19, a length of 10.
    ASSERT_EQ(w.initialize(&inner, 10, 20, false), 0);
    ASSERT_EQ(w.open(), 0);
    const std::vector<uint8_t> ones(30, 1);
    ASSERT_EQ(w.seek(6, QV_SEEK_BEG), 0);
    // From window position 6, only 4 bytes fit, and they land on inner bytes 16 to 19.
    EXPECT_EQ(w.write(ones.data(), 30), 4u);  // cut at the end
    EXPECT_EQ(w.write(ones.data(), 30), 0u);  // at the end
    // Inner stream moved past the window by someone else: nothing is written.
    ASSERT_EQ(inner.seek(40, QV_SEEK_BEG), 0);
    EXPECT_EQ(w.write(ones.data(), 5), 0u);
    EXPECT_EQ(inner.content().size(), 50u);
    for (size_t i = 0; i < 50; ++i)
        EXPECT_EQ(inner.content()[i], (i >= 16 && i < 20) ? 1 : 0) << i;
}

TEST(QVSubStream, FailingInnerTell)
{
    FaultyStream inner(bytes(100));
    inner.lastError = 77;
    QVSubStream w;
    ASSERT_EQ(w.initialize(&inner, 0, 50, false), 0);
    inner.failTell = true;
    uint8_t b[4];
    // With the inner tell failing, read and write move 0 bytes without setting EOF, seek returns
    // the inner lastError of 77, and tell returns -1.
    EXPECT_EQ(w.read(b, 4), 0u);
    EXPECT_FALSE(w.isEOF());
    EXPECT_EQ(w.write(b, 4), 0u);
    EXPECT_EQ(w.seek(1, QV_SEEK_CUR), 77);
    EXPECT_EQ(w.tell(), -1);
}

TEST(QVSubStream, OwnershipAndLifetime)
{
    // A borrowed inner stream is neither closed nor deleted by the window.
    FaultyStream borrowed(bytes(10));
    {
        QVSubStream w;
        ASSERT_EQ(w.initialize(&borrowed, 2, 8, false), 0);
        ASSERT_EQ(w.open(), 0);
    }
    EXPECT_TRUE(borrowed.isOpen());
    EXPECT_EQ(borrowed.closeCount(), 0);

    // end < start: refused, ownership not taken.
    {
        QVSubStream w;
        EXPECT_EQ(w.initialize(&borrowed, 8, 2, true), 1);
    }
    EXPECT_EQ(borrowed.closeCount(), 0);

    // An owned inner stream dies with the window (ASan reports a leak or double free otherwise).
    auto* owned = new QVDynamicMemStream();
    ASSERT_EQ(owned->initialize(16), 0);
    {
        QVSubStream w;
        // Start and end of 0 make an empty window, which is still accepted.
        ASSERT_EQ(w.initialize(owned, 0, 0, true), 0);
        EXPECT_EQ(w.open(), 0);  // opens the inner stream
        EXPECT_TRUE(owned->isOpen());
        // Duplicates borrow the same inner stream.
        std::unique_ptr<QVStream> dup(w.duplicate());
        ASSERT_NE(dup, nullptr);
        // The duplicate is destroyed before the window, and the window then deletes the owned
        // inner stream.
        EXPECT_EQ(dup->seek(0, QV_SEEK_END), 0);
    }
}

TEST(QVSubStream, OpenReportsInnerFailure)
{
    FaultyStream inner(bytes(10));
    inner.close();
    inner.failOpen = true;
    QVSubStream w;
    ASSERT_EQ(w.initialize(&inner, 0, 5, false), 0);
    // Open passes the inner open failure through as 1, and the window stays closed.
    EXPECT_EQ(w.open(), 1);
    EXPECT_FALSE(w.isOpen());
}
