#pragma once
// A Quiblet message list: a header message, the messages, an end message.
#include "quiblet/message/QuibletMessage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

class MessageList {
public:
    using Messages = std::vector<std::unique_ptr<QuibletMessage>>;

    // Band count 0: the first image-info message read sets it.
    explicit MessageList(uint32_t bandCount = 0) : bandCount_(bandCount), bandsFixed_(bandCount != 0) {}
    MessageList(const MessageList&) = delete;
    MessageList& operator=(const MessageList&) = delete;

    // Takes the message; the new count.
    size_t append(QuibletMessage* message);
    size_t append(std::unique_ptr<QuibletMessage> message);
    void clear() { messages_.clear(); }

    Messages::const_iterator begin() const { return messages_.begin(); }
    Messages::const_iterator end() const { return messages_.end(); }
    size_t size() const { return messages_.size(); }
    const QuibletMessage& at(size_t i) const { return *messages_[i]; }

    // Header, every message, end; false at the first that does not go out.
    bool write(QVStream& stream) const;
    // Clears, drops the first message, then appends messages up to the end message. False on
    // any failure, keeping what was read.
    bool read(QVStream& stream);
    // One message; null for the end message. Throws QVUtilException 32016 (marker), 32017
    // (type, also a type the list does not accept).
    std::unique_ptr<QuibletMessage> readMessage(QVStream& stream);

    // Only these types (bit 1 << type) are read; others fail the read with 32017. Requests
    // accept the header, the two index-set types and the end message that closes them.
    void acceptTypes(uint32_t mask) { acceptedTypes_ = mask; }
    static constexpr uint32_t kRequestTypes =
        (1u << MSG_HEADER) | (1u << MSG_END) | (1u << MSG_SUBBAND_SET) | (1u << MSG_BLOCK_SET);

    uint32_t bandCount() const { return bandCount_; }
    MessageReadLimits& limits() { return limits_; }

private:
    Messages messages_;
    uint32_t bandCount_;
    bool bandsFixed_;
    uint32_t acceptedTypes_ = 0xFFEu;   // types 1 to 11
    MessageReadLimits limits_;
};

} // namespace Quorvel
