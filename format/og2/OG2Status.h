#pragma once
// Status codes of the older generation's readers and decoders.
#include <cstdint>

namespace Quorvel {

enum : int32_t {
    OG2_STS_BAND_INDEX = 8001,
    OG2_STS_VERSION = 8002,
    OG2_STS_MAGIC = 8003,
    // Header, block or band values that the file cannot justify (sizes, counts, rectangles,
    // positions outside the file, a zero chunk size).
    OG2_STS_LAYOUT = 8004,
    OG2_STS_READ = 8005,
    OG2_STS_CLOSE = 8006,
    OG2_STS_MARKER = 8007,
    OG2_STS_REGION = 8008,
    OG2_STS_MAGNIFIED_LEVEL = 8009,
    OG2_STS_LEVEL = 8010,
    OG2_STS_ABSORB_SHAPE = 8011,
    OG2_STS_OVERLAP_BANDS = 8012,
    OG2_STS_OVERLAP_SHAPE = 8013,
    OG2_STS_OVERLAP_REGION = 8014,
    OG2_STS_REMAINDER_BANDS = 8015,
    OG2_STS_REMAINDER_SHAPE = 8016,
    OG2_STS_PUT_BAND = 8017,
    OG2_STS_COPY_SIZE = 8018,
    OG2_STS_COPY_BANDS = 8019,
    // A Huffman count header that defines no usable code (symbol count outside 0..256, a count
    // above 127, an over-full code, a tree beyond its nodes).
    OG2_STS_HUFFMAN_TABLE = 8020,
    OG2_STS_CHUNK_MARKER = 8021,
    OG2_STS_BAD_CODE = 8022,
    OG2_STS_ABSORB_REGION = 8023,
    OG2_STS_LOW_COLUMNS = 8024,
    OG2_STS_LOW_STRIDE = 8025,
    OG2_STS_HIGH_COLUMNS = 8026,
    OG2_STS_HIGH_STRIDE = 8027,
    OG2_STS_LINE_LENGTH = 8028,
    OG2_STS_NOISE_BANDS = 8029,
    OG2_STS_OPEN = 8030,
    OG2_STS_INTERRUPTED = 8040,
};

} // namespace Quorvel
