#pragma once
// Statuses of the Quiblet message list, item names, request planning and item servers (0 is
// success).
namespace Quorvel {

enum : int {
    QB_STS_NOT_CONVERTIBLE = 32001,    // item name or answer not convertible
    QB_STS_SERVER_WRITE = 32002,       // a single-image server failed while writing
    QB_STS_NO_SOURCE = 32004,
    QB_STS_OUTSIDE_IMAGE = 32005,      // the requested rectangle misses the image at the level
    QB_STS_NOTHING_TO_REQUEST = 32006,
    QB_STS_PLANNING = 32007,
    QB_STS_REQUEST_NOT_WRITTEN = 32008,
    QB_STS_REGION_DECODE = 32010,
    QB_STS_NO_RESPONSE_WRITER = 32011,
    QB_STS_EMPTY_NAME = 32012,
    QB_STS_GROUP_START = 32013,        // a request group does not start with a type-8 message
    QB_STS_NOT_QUIBLET = 32014,        // header text other than "quiblet"
    QB_STS_MARKER = 32016,             // marker missing or not 0xFF
    QB_STS_MESSAGE_TYPE = 32017,       // type missing or outside 1-11
};

} // namespace Quorvel
