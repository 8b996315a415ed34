/*
 * Tests the status message builder. beginStatusMessage starts a pending message in the installed
 * context, the add calls append records to it, and endStatusMessage makes it the current message.
 * Without an installed context the calls leave no trace, and adds or an end with no pending
 * message are ignored. The status code itself is stored as the first record.
 */
#include "support/StatusMessage.h"

#include "support/QVUtilException.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Quorvel;

namespace {

// Installs a context for one test and removes it again.
class InstalledContext {
public:
    // Keeps the previously installed context so the destructor can restore it, which leaves no
    // context for later tests.
    InstalledContext() { previous_ = installStatusMessageContext(&context); }
    ~InstalledContext() { installStatusMessageContext(previous_); }
    StatusMessageContext context;

private:
    StatusMessageContext* previous_;
};

} // namespace

TEST(StatusMessage, WithoutAContextTheBuilderLeavesNoTrace)
{
    // Expects no context at the start, which holds because InstalledContext restores the previous
    // one.
    ASSERT_EQ(statusMessageContext(), nullptr);
    try {
        beginStatusMessage(5003);
        addStatusString("length");
        addStatusInt32(7);
        endStatusMessage();
        throw QVUtilException(5003);
    } catch (const QVUtilException& e) {
        EXPECT_EQ(e.code(), 5003);
    }
    EXPECT_EQ(statusMessageContext(), nullptr);
}

TEST(StatusMessage, OnlyTheLastCompletedMessageIsKept)
{
    InstalledContext installed;
    beginStatusMessage(5003);
    addStatusString("first");
    endStatusMessage();
    beginStatusMessage(11006);
    // begin clears the current message at once, not at the next end.
    EXPECT_EQ(installed.context.current, nullptr) << "a new message discards the current one";
    addStatusInt32(2);
    addStatusInt32(0);
    endStatusMessage();

    ASSERT_NE(installed.context.current, nullptr);
    EXPECT_EQ(installed.context.pending, nullptr);
    const StatusMessage& message = *installed.context.current;
    EXPECT_EQ(message.code(), 11006);
    // The status code counts as a record, so two ints give three records.
    ASSERT_EQ(message.recordCount(), 3);
    const struct {
        int32_t kind;
        int32_t value;
    } expected[] = {{RECORD_KIND_STATUS, 11006}, {RECORD_KIND_INT32, 2}, {RECORD_KIND_INT32, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(message.record(i).kind(), expected[i].kind);
        if (i == 0)
            EXPECT_EQ(dynamic_cast<const RecordStatus&>(message.record(i)).code(), expected[i].value);
        else
            EXPECT_EQ(dynamic_cast<const RecordInt32&>(message.record(i)).value(), expected[i].value);
    }
}

TEST(StatusMessage, AddsAndEndWithoutAPendingMessageDoNothing)
{
    InstalledContext installed;
    addStatusInt32(1);
    addStatusString("x");
    endStatusMessage();
    EXPECT_EQ(installed.context.current, nullptr);
    EXPECT_EQ(installed.context.pending, nullptr);
}

TEST(StatusMessage, RecordStringKeepsItsOwnCopy)
{
    InstalledContext installed;
    char text[] = "metadata key";
    beginStatusMessage(5003);
    addStatusString(text);
    // A null string is stored as an empty string.
    addStatusString(nullptr);
    endStatusMessage();
    // Overwriting the caller's buffer after end must not change the stored text.
    std::memset(text, 'x', sizeof text - 1);
    const auto& message = *installed.context.current;
    ASSERT_EQ(message.recordCount(), 3);
    EXPECT_STREQ(dynamic_cast<const RecordString&>(message.record(1)).text(), "metadata key");
    EXPECT_STREQ(dynamic_cast<const RecordString&>(message.record(2)).text(), "");
    EXPECT_EQ(message.record(1).kind(), RECORD_KIND_STRING);
}
