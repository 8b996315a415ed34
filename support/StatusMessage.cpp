/*
 * Keeps one process-wide context pointer in an atomic and builds messages in its two slots. begin
 * throws away the last finished message and starts a pending one, the adds append records to the
 * pending one, and end moves it into current. With no installed context, or no pending message,
 * each builder call does nothing.
 */
#include "support/StatusMessage.h"

#include <atomic>

namespace Quorvel {
namespace {
std::atomic<StatusMessageContext*> installedContext{nullptr};
}

StatusMessage::StatusMessage(int32_t code) : code_(code)
{
    // The status record is always the first record, so record(0) is the RecordStatus of the
    // message's code.
    records_.push_back(std::make_unique<RecordStatus>(code));
}

void StatusMessage::add(std::unique_ptr<Record> record)
{
    records_.push_back(std::move(record));
}

StatusMessageContext* installStatusMessageContext(StatusMessageContext* context)
{
    return installedContext.exchange(context);
}

StatusMessageContext* statusMessageContext()
{
    return installedContext.load(std::memory_order_acquire);
}

void beginStatusMessage(int32_t code)
{
    StatusMessageContext* context = statusMessageContext();
    if (context == nullptr)
        return;
    // Clearing current here means a finished message lasts only until the next begin.
    context->current.reset();
    context->pending = std::make_unique<StatusMessage>(code);
}

void addStatusInt32(int32_t value)
{
    StatusMessageContext* context = statusMessageContext();
    if (context != nullptr && context->pending)
        context->pending->add(std::make_unique<RecordInt32>(value));
}

void addStatusString(const char* text)
{
    StatusMessageContext* context = statusMessageContext();
    if (context != nullptr && context->pending)
        context->pending->add(std::make_unique<RecordString>(text));
}

void endStatusMessage()
{
    StatusMessageContext* context = statusMessageContext();
    // Moving the message out leaves pending empty, so any add after end is dropped until the next
    // begin.
    if (context != nullptr && context->pending)
        context->current = std::move(context->pending);
}

} // namespace Quorvel
