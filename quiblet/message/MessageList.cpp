/*
 * Writes and reads Quiblet message lists. readMessage checks one message's marker and type, builds
 * the matching message object and reads its fields, throwing on any failure; read calls it in a
 * loop and turns a throw into false. The band count fixed by the constructor or by the first
 * image-info message is handed to each tile and packet message it builds.
 */
#include "quiblet/message/MessageList.h"

#include "quiblet/message/MessagePrimitives.h"
#include "quiblet/message/QuibletStatus.h"
#include "support/QVUtilException.h"

namespace Quorvel {

size_t MessageList::append(QuibletMessage* message)
{
    return append(std::unique_ptr<QuibletMessage>(message));
}

size_t MessageList::append(std::unique_ptr<QuibletMessage> message)
{
    messages_.push_back(std::move(message));
    return messages_.size();
}

bool MessageList::write(QVStream& stream) const
{
    // The header and end messages are made fresh on each write; only the messages between come
    // from the list.
    if (!HeaderMessage().write(stream))
        return false;
    for (const auto& message : messages_)
        if (!message->write(stream))
            return false;
    return EndMessage().write(stream);
}

bool MessageList::read(QVStream& stream)
{
    clear();
    try {
        // The first message is read and discarded, whatever its accepted type.
        readMessage(stream);
        while (std::unique_ptr<QuibletMessage> message = readMessage(stream))
            append(std::move(message));
    } catch (...) {
        return false;
    }
    return true;
}

std::unique_ptr<QuibletMessage> MessageList::readMessage(QVStream& stream)
{
    uint8_t marker = 0, type = 0;
    if (!readU8(stream, marker) || marker != kMessageMarker)
        throw QVUtilException(QB_STS_MARKER);
    // A type passes only inside the header to packet-data range and with its mask bit set;
    // kRequestTypes, for example, turns away image-info and data messages.
    if (!readU8(stream, type) || type < MSG_HEADER || type > MSG_PACKET_DATA || !(acceptedTypes_ & (1u << type)))
        throw QVUtilException(QB_STS_MESSAGE_TYPE);
    std::unique_ptr<QuibletMessage> message;
    switch (type) {
    case MSG_END: return nullptr;
    case MSG_HEADER: message = std::make_unique<HeaderMessage>(); break;
    case MSG_IMAGE_INFO: message = std::make_unique<ImageInfoMessage>(&limits_); break;
    case MSG_METADATA: message = std::make_unique<MetadataMessage>(); break;
    case MSG_LEVEL_GRID: message = std::make_unique<LevelGridMessage>(); break;
    case MSG_SUBBAND_INDEX: message = std::make_unique<IndexMessage>(IndexMessage::SUBBAND); break;
    case MSG_BLOCK_INDEX: message = std::make_unique<IndexMessage>(IndexMessage::BLOCK); break;
    case MSG_SUBBAND_SET:
        message = std::make_unique<IndexSetMessage>(IndexSetMessage::SUBBAND, 0, &limits_);
        break;
    case MSG_BLOCK_SET: message = std::make_unique<IndexSetMessage>(IndexSetMessage::BLOCK, 0, &limits_); break;
    case MSG_TILE_DATA: {
        auto tile = std::make_unique<TileDataMessage>(0);
        tile->readBands = bandCount_;
        message = std::move(tile);
        break;
    }
    // Any other type in range is read as packet data.
    default: {
        auto packet = std::make_unique<PacketDataMessage>(0);
        packet->readBands = bandCount_;
        message = std::move(packet);
        break;
    }
    }
    // A message whose fields do not all come ends the list: nothing half read is handed on.
    if (!message->read(stream))
        throw QVUtilException(QB_STS_MARKER);
    // Only the first image description fixes the band records of the messages that follow.
    if (type == MSG_IMAGE_INFO && !bandsFixed_) {
        bandCount_ = static_cast<ImageInfoMessage&>(*message).bandCount;
        // bandsFixed_ is never cleared, not even by clear, so later image-info messages leave the
        // count alone.
        bandsFixed_ = true;
    }
    return message;
}

} // namespace Quorvel
