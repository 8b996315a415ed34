// The Quiblet document and its guard: item names in hexadecimal, answers decoded from them,
// settings refused without a document container, and one operation at a time.
#include "quiblet/client/DocumentGuard.h"
#include "quiblet/message/QuibletStatus.h"
#include "support/QVDynamicMemStream.h"
#include "tests/quiblet/client/ScriptedParts.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace Quorvel;
using namespace QVTest;

namespace {

// Builds an in-memory stream holding the given bytes, rewound to the start so the code under test
// reads them from the beginning; with the default empty string it is an empty stream for a call to
// write into.
std::unique_ptr<QVDynamicMemStream> memory(const std::string& bytes = "")
{
    auto stream = std::make_unique<QVDynamicMemStream>();
    stream->initialize(64);
    stream->open();
    stream->write(bytes.data(), uint32_t(bytes.size()));
    stream->seek(0, QV_SEEK_BEG);
    return stream;
}

// Copies the stream's whole content, from data() for size() bytes, whatever its position, so the
// result shows everything written into it.
std::string text(const QVDynamicMemStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.data()), stream.size());
}

TEST(QuibletDocument, ItemNamesAreTheRequestInUpperCaseHexadecimal)
{
    ScriptedDocument document({1, true, false, 0}, true);
    auto name = memory();
    bool needed = false;
    ASSERT_EQ(document.writeLevelRequest(*name, ImageRect(0, 0, 0, 9, 9, 0), 2, needed), 0);
    EXPECT_TRUE(needed);
    EXPECT_EQ(text(*name), "6C6576656C2032"); // "level 2"
}

TEST(QuibletDocument, ARequestThatNeedsNothingStillGivesAName)
{
    // The same stream receives both requests, yet it ends holding only the level request's name,
    // so a request that needs nothing still writes its name and the region request adds nothing
    // after it.
    ScriptedDocument document({0, false, false, 0}, false);
    auto name = memory();
    bool needed = true;
    ASSERT_EQ(document.writeLevelRequest(*name, ImageRect(0, 0, 0, 9, 9, 0), 0, needed), 0);
    EXPECT_FALSE(needed);
    ASSERT_EQ(document.writeRegionRequest(*name, ImageRect(0, 0, 0, 9, 9, 0), 0, needed), 0);
    EXPECT_FALSE(needed);
    EXPECT_EQ(text(*name), "6C6576656C2030");
}

TEST(QuibletDocument, AnswersReachTheSourceWithTheDecodedName)
{
    struct Case {
        const char* name;
        const char* answer;
        int status;
    };
    // Only the first case succeeds; "XY" is not hexadecimal, the empty name is refused before the
    // source is reached, and in the last case the source's own status comes back unchanged.
    const Case cases[] = {
        {"6162", "answer to ab", 0},
        {"", "answer to ", QB_STS_EMPTY_NAME},
        {"XY", "answer to a", QB_STS_NOT_CONVERTIBLE},
        {"6162", "something else", 2005},
    };
    for (const Case& c : cases) {
        // A fresh document for each case, so the answer count starts from zero and reads 1 only
        // when applyResponse returned 0.
        ScriptedDocument document({3, false, false, 0}, true);
        auto name = memory(c.name);
        auto answer = memory(c.answer);
        EXPECT_EQ(document.applyResponse(*name, *answer), c.status) << c.name;
        EXPECT_EQ(document.source().answers.load(), c.status == 0 ? 1 : 0) << c.name;
    }
}

TEST(QuibletDocument, WithoutASourceEveryOperationFails)
{
    // A guard built with no source answers QB_STS_NO_SOURCE from every stream operation, false
    // from every query and null from every accessor.
    DocumentGuard document;
    auto stream = memory("abc");
    bool needed = false;
    EXPECT_FALSE(document.isOpen());
    EXPECT_EQ(document.save(*stream), QB_STS_NO_SOURCE);
    EXPECT_EQ(document.load(*stream), QB_STS_NO_SOURCE);
    EXPECT_EQ(document.writeRegionRequest(*stream, ImageRect(0, 0, 0, 1, 1, 0), 0, needed), QB_STS_NO_SOURCE);
    EXPECT_EQ(document.writeCoarsestLevelRequest(*stream, needed), QB_STS_NO_SOURCE);
    EXPECT_FALSE(document.isComplete(ImageRect(0, 0, 0, 1, 1, 0), 0));
    EXPECT_EQ(document.imageReader(), nullptr);
    EXPECT_EQ(document.pipelineEnd(), nullptr);
}

TEST(QuibletDocument, AllocationSettingsNeedADocumentContainer)
{
    // For this document hasDocumentSource is false, so each setter returns false and completeness
    // stays at its value of 1.0.
    ScriptedDocument document({3, false, false, 0}, false);
    EXPECT_FALSE(document.hasDocumentSource());
    EXPECT_FALSE(document.setCompleteness(0.5f));
    EXPECT_FALSE(document.setTargetSize(100));
    EXPECT_FALSE(document.setRequestBudget(768));
    EXPECT_EQ(document.completeness(), 1.0f);
}

TEST(QuibletDocument, SaveAndLoadGoThroughTheSource)
{
    ScriptedDocument first({3, false, false, 0}, false);
    first.source().answers = 7;
    auto saved = memory();
    ASSERT_EQ(first.save(*saved), 0);
    // save leaves the stream at its end; rewinding lets the second document's load read what the
    // first one saved.
    saved->seek(0, QV_SEEK_BEG);
    ScriptedDocument second({3, false, false, 0}, false);
    ASSERT_EQ(second.load(*saved), 0);
    EXPECT_EQ(second.source().answers.load(), 7);
}

TEST(DocumentGuardThreads, GuardedOperationsRunOneAtATime)
{
    ScriptedDocument document({1 << 30, true, false, 0}, true);
    std::vector<std::thread> threads;
    // Each thread turns through the four cases by (i + t) % 4, so each one reaches case 0 on 50 of
    // its 200 iterations; 4 threads × 50 gives the 200 answers checked at the end.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                auto name = memory("6162");
                auto answer = memory("answer to ab");
                bool needed = false;
                switch ((i + t) % 4) {
                case 0:
                    document.applyResponse(*name, *answer);
                    break;
                case 1:
                    document.isComplete(ImageRect(0, 0, 0, 1, 1, 0), 0);
                    break;
                case 2:
                    document.writeRegionRequest(*name, ImageRect(0, 0, 0, 1, 1, 0), 0, needed);
                    break;
                default: {
                    // This case takes DocumentLock itself and calls the source directly, so the
                    // guarded calls on other threads must also wait while this lock is held.
                    DocumentLock hold(document);
                    document.source().isComplete(ImageRect(0, 0, 0, 1, 1, 0), 0);
                }
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The scripted source's overlapped flag staying false is how the test sees that no two of
    // these calls ran at the same time.
    EXPECT_FALSE(document.source().overlapped.load());
    EXPECT_EQ(document.source().answers.load(), 200);
}

} // namespace
