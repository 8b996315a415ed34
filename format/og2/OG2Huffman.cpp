/*
 * Decodes one chunk of coefficient symbols with a canonical Huffman code. build turns per-length
 * counts and symbols into a binary tree in left_ and right_, then fills two tables indexed by
 * every 10-bit prefix. decode reads the de-stuffed chunk bits a 64-bit word at a time, through
 * those tables or through the tree. Run symbols skip coefficients, while value and escape symbols
 * produce one, and only positions inside the wanted rectangle reach out. build must run before
 * either decode entry point, and the returned state shares the de-stuffed bits so that a later
 * call continues where this one stopped.
 */
#include "format/og2/OG2Huffman.h"

#include "format/og2/OG2Status.h"
#include "support/QVUtilException.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Quorvel {

namespace {

// Marks a lookup_ entry that names an internal node at depth kLookupBits. It lies above every
// symbol | length << 8 value, so entry < kContinue tests for a resolved symbol.
constexpr uint32_t kContinue = 0x10000;
// Meanings: code length in the low bits, the kind, the run or value in the high half.
constexpr uint32_t kMeaningLength = 0x1F;
// Two kind bits: kMeaningRun marks a zero run and kMeaningValue a plain value. A meaning with
// neither bit set is 0 and sends decode on to lookup_.
constexpr uint32_t kMeaningKind = 0x60;
constexpr uint32_t kMeaningRun = 0x20;
constexpr uint32_t kMeaningValue = 0x40;
// Also above kContinue, so an invalid prefix never passes the entry < kContinue test.
constexpr uint32_t kInvalid = 0x20000;
// Matches the 16 count lengths; walk stops looking past this depth.
constexpr int kMaxCodeLength = 16;
// Bytes after the data that a 64-bit read may touch; never counted as data.
constexpr size_t kPadding = 16;

// Eight bytes, the first most significant.
inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    // On little-endian hosts the bytes are reversed so the first byte lands in bits 63..56, and
    // codes can be taken from the top of the word.
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return v;
}

// The chunk's data without its marker and with the byte after every 0xFF removed. A 0xFF
// that is not followed by a 0x00 inside the data is damage.
std::shared_ptr<const std::vector<uint8_t>> unstuff(const uint8_t* payload, int64_t length, int64_t& bitCount)
{
    // Shared, so every state resumed from this chunk reuses one copy.
    auto bits = std::make_shared<std::vector<uint8_t>>();
    // Unstuffing never adds bytes, so length plus padding covers the final resize without a
    // reallocation.
    bits->reserve(size_t(length) + kPadding);
    for (int64_t i = 0; i < length; ++i) {
        const uint8_t b = payload[i];
        bits->push_back(b);
        if (b == OG2_MARKER_PREFIX) {
            // The i + 1 test keeps a trailing 0xFF from reading past the chunk. For example, FF 00
            // 12 becomes FF 12, while FF 12 or a final FF throws.
            if (i + 1 >= length || payload[i + 1] != 0)
                throw QVUtilException(OG2_STS_BAD_CODE);
            ++i;
        }
    }
    // Counted before the padding is appended, so decode's bit > bitCount tests reject any code
    // that ends in the padding.
    bitCount = int64_t(bits->size()) * 8;
    // Sixteen 0xFF bytes let load64 read eight bytes starting at any byte offset up to the end of
    // the data.
    bits->resize(bits->size() + kPadding, 0xFF);
    return bits;
}

} // namespace

void OG2HuffmanTable::build(const uint8_t counts[kCountLengths], const uint8_t* symbols, int symbolCount)
{
    int total = 0;
    for (int j = 0; j < kCountLengths; ++j) {
        if (counts[j] > 127)
            throw QVUtilException(OG2_STS_HUFFMAN_TABLE);
        total += counts[j];
    }
    // Requiring the total to equal symbolCount keeps symbols[k] in range for every k used below.
    if (total > kMaxSymbols || total != symbolCount)
        throw QVUtilException(OG2_STS_HUFFMAN_TABLE);
    // 666 is neither a node index below kNodes nor a leaf value (256..511), so it marks empty
    // slots unambiguously.
    std::fill(left_, left_ + kNodes, kUnassigned);
    std::fill(right_, right_ + kNodes, kUnassigned);

    // Node 0 is the root; internal nodes are handed out in order from 1.
    int nextFree = 1;
    uint32_t code = 0;
    int k = 0;
    // Codes of one length are consecutive, and the code doubles at each new length. For counts {0,
    // 2, 1}, length 2 gets 00 and 01, code becomes 2 and then 4 at length 3, giving 100.
    for (int length = 1; length <= kCountLengths; ++length, code <<= 1) {
        for (int c = 0; c < counts[length - 1]; ++c, ++code, ++k) {
            // A code that needs length + 1 bits means more codes than this length can hold; for
            // example, a third code of length 1 reaches 2.
            if (code >= (1u << length))
                throw QVUtilException(OG2_STS_HUFFMAN_TABLE);   // over-full
            int node = 0;
            // Every bit except the last picks an internal node, most significant bit first, and a
            // missing node is created.
            for (int bit = length - 1; bit >= 1; --bit) {
                int16_t& entry = ((code >> bit) & 1) ? right_[node] : left_[node];
                if (entry == kUnassigned) {
                    if (nextFree >= kNodes)
                        throw QVUtilException(OG2_STS_HUFFMAN_TABLE);
                    entry = int16_t(nextFree++);
                } else if (entry >= kNodes) {
                    throw QVUtilException(OG2_STS_HUFFMAN_TABLE);   // a code inside another
                }
                node = entry;
            }
            int16_t& leaf = (code & 1) ? right_[node] : left_[node];
            if (leaf != kUnassigned)
                throw QVUtilException(OG2_STS_HUFFMAN_TABLE);
            // Leaves store symbol + kNodes to tell them apart from node indices.
            leaf = int16_t(symbols[k] + kNodes);
        }
    }

    lookup_.assign(size_t(1) << kLookupBits, kInvalid);
    meaning_.assign(size_t(1) << kLookupBits, 0);
    for (uint32_t prefix = 0; prefix < (1u << kLookupBits); ++prefix) {
        int node = 0;
        uint32_t entry = 0;
        for (int depth = 1; depth <= kLookupBits; ++depth) {
            // The prefix's bits are taken most significant first, as decode reads them from the
            // top of its word.
            const int16_t next = ((prefix >> (kLookupBits - depth)) & 1) ? right_[node] : left_[node];
            if (next == kUnassigned) {
                entry = kInvalid;
                break;
            }
            if (next >= kNodes) {
                // A leaf at depth d records the symbol and its length d; the prefix's remaining
                // bits belong to later codes.
                entry = uint32_t(next - kNodes) | uint32_t(depth) << 8;
                break;
            }
            node = next;
            // Still at an internal node after all ten bits: the node is kept so walk can continue
            // at depth 11.
            if (depth == kLookupBits)
                entry = kContinue | uint32_t(node);
        }
        lookup_[prefix] = entry;
        uint32_t meaning = 0;
        // Only resolved codes get a meaning, and only run symbols 0..100 and value symbols from
        // 107 up. Escapes 101..106 need extra bits, so their meaning stays 0.
        if (entry < kContinue) {
            const uint32_t symbol = entry & 0xFF, length = entry >> 8;
            // For example, value symbol 181 with a 3-bit code becomes 3 | kMeaningValue | 1 << 16,
            // and symbol 107 stores -73 as 0xFFB7.
            if (symbol <= OG2_SYMBOL_LAST_RUN)
                meaning = length | kMeaningRun | symbol << 16;
            else if (symbol >= OG2_SYMBOL_FIRST_VALUE)
                meaning = length | kMeaningValue | uint32_t(uint16_t(int16_t(int(symbol) - OG2_SYMBOL_VALUE_BIAS))) << 16;
        }
        meaning_[prefix] = meaning;
    }
}

void OG2HuffmanTable::walk(int node, int depth, uint64_t word, int& symbol, int& length) const
{
    for (; depth <= kMaxCodeLength; ++depth) {
        // Depth d reads bit 64 - d of word, so depth 1 is its top bit.
        const int16_t next = ((word >> (64 - depth)) & 1) ? right_[node] : left_[node];
        // Returns with symbol untouched; decode left it at -1, which it rejects.
        if (next == kUnassigned)
            return;
        if (next >= kNodes) {
            symbol = next - kNodes;
            length = depth;
            return;
        }
        node = next;
    }
}

template <bool Fast>
std::unique_ptr<OG2ChunkState> OG2HuffmanTable::decode(const uint8_t* data, int64_t size, int32_t* out,
                                                       const ImageRect& chunk, const ImageRect& wanted,
                                                       const OG2ChunkState* state) const
{
    std::shared_ptr<const std::vector<uint8_t>> bits;
    int64_t bitCount = 0, bit = 0, position = 0;
    // A resumed call takes all of its reading state from the saved one and never reads data.
    if (state) {
        bits = state->bits;
        bitCount = state->bitCount;
        bit = state->bitOffset;
        position = state->position;
    } else {
        if (size < 2 || data[0] != OG2_MARKER_PREFIX || data[1] != OG2_MARKER_CHUNK)
            throw QVUtilException(OG2_STS_CHUNK_MARKER);
        // Only the marker: the next marker follows at once and the chunk holds no data.
        if (size == 2)
            return nullptr;
        // An FF followed by a non-zero byte right after the chunk marker is reported as a marker
        // error. data[3] exists because the two bytes after size hold the next marker.
        if (data[2] == OG2_MARKER_PREFIX && data[3] != 0)
            throw QVUtilException(OG2_STS_CHUNK_MARKER);
        bits = unstuff(data + 2, size - 2, bitCount);
    }
    if (!bits)
        return nullptr;

    const int64_t chunkWidth = chunk.width();
    const int64_t wantedWidth = wanted.width();
    // Positions count in the chunk's raster order. For a chunk 8 wide at (0, 0) and a wanted
    // rectangle 3 wide and 2 high at (2, 1), spanStart is 10, spanEnd is 13 and lastEnd is 21.
    int64_t spanStart = (int64_t(wanted.y0) - chunk.y0) * chunkWidth + (int64_t(wanted.x0) - chunk.x0);
    int64_t spanEnd = spanStart + wantedWidth;
    // Decoding stops once every wanted coefficient is known, and the returned state can resume
    // from there.
    const int64_t lastEnd = spanStart + (wanted.height() - 1) * chunkWidth + wantedWidth;
    int32_t* row = out;
    const uint8_t* buffer = bits->data();

    // Stores a coefficient at the position when the wanted rectangle holds it.
    auto store = [&](int32_t value) {
        // Runs move position without moving row, so the spans catch up here, one wanted row per
        // pass. In the example above, position 14 moves the span to 18..21 and row on by 3.
        while (position >= spanEnd) {
            spanStart += chunkWidth;
            spanEnd += chunkWidth;
            row += wantedWidth;
        }
        // Positions to the left of the current span are counted but not written.
        if (position >= spanStart)
            row[position - spanStart] = value;
        ++position;
    };

    while (position < lastEnd) {
        // At most 7 bits are shifted out, leaving at least 57 valid bits: more than a 16-bit code
        // plus 16 extra bits.
        const uint64_t word = load64(buffer + (bit >> 3)) << (bit & 7);
        int symbol = -1;
        int length = 0;
        if constexpr (Fast) {
            // Short codes of plain values and runs are resolved by the table alone.
            const uint32_t meaning = meaning_[size_t(word >> (64 - kLookupBits))];
            // A nonzero kind means the prefix alone fixed the code, its length and its effect.
            const uint32_t kind = meaning & kMeaningKind;
            if (kind != 0) {
                bit += meaning & kMeaningLength;
                if (bit > bitCount)
                    throw QVUtilException(OG2_STS_BAD_CODE);
                if (kind == kMeaningValue)
                    store(int32_t(int16_t(uint16_t(meaning >> 16))));
                else
                    position += meaning >> 16;
                continue;
            }
            // Otherwise the entry is an escape symbol with its length, a node to continue walking
            // from, or kInvalid, which leaves symbol at -1.
            const uint32_t entry = lookup_[size_t(word >> (64 - kLookupBits))];
            if (entry < kContinue) {
                symbol = int(entry & 0xFF);
                length = int(entry >> 8);
            } else if (entry != kInvalid) {
                // Continues at depth kLookupBits + 1 in the same word, which still holds the
                // code's later bits.
                walk(int(entry & 0xFFFF), kLookupBits + 1, word, symbol, length);
            }
        } else {
            // Every code is walked from the root, bit by bit.
            walk(0, 1, word, symbol, length);
        }
        if (symbol < 0)
            throw QVUtilException(OG2_STS_BAD_CODE);

        // An escape's extra bits follow its code directly.
        const uint64_t rest = word << length;
        int extra = 0;
        int64_t run = 0;
        int32_t value = 0;
        bool isValue = true;
        if (symbol <= OG2_SYMBOL_LAST_RUN) {
            run = symbol;
            isValue = false;
        } else if (symbol >= OG2_SYMBOL_FIRST_VALUE) {
            value = symbol - OG2_SYMBOL_VALUE_BIAS;
        } else {
            switch (symbol) {
            // The 8-bit escapes take the next 8 bits as a magnitude from 0 to 255.
            case OG2_SYMBOL_PLUS8: extra = 8; value = int32_t(rest >> 56); break;
            case OG2_SYMBOL_MINUS8: extra = 8; value = -int32_t(rest >> 56); break;
            // A 16-bit magnitude is a signed 16-bit number before its sign is applied.
            case OG2_SYMBOL_PLUS16: extra = 16; value = int16_t(uint16_t(rest >> 48)); break;
            // Bits 0x8000 give -32768 for PLUS16 and 32768 for MINUS16, which fits in int32_t.
            case OG2_SYMBOL_MINUS16: extra = 16; value = -int32_t(int16_t(uint16_t(rest >> 48))); break;
            case OG2_SYMBOL_RUN8: extra = 8; run = int64_t(rest >> 56); isValue = false; break;
            // Only RUN16 reaches this case, since 101..106 are the only symbols between the run
            // and value ranges.
            default: extra = 16; run = int64_t(rest >> 48); isValue = false; break;
            }
        }
        // The bound is checked after the extra bits have been read from word; a value taken from
        // the padding is discarded with the exception.
        bit += length + extra;
        if (bit > bitCount)
            throw QVUtilException(OG2_STS_BAD_CODE);
        if (!isValue) {
            // Skipped coefficients keep the zero the caller filled out with. A run may carry
            // position past lastEnd, which ends the loop.
            position += run;
            continue;
        }
        store(value);
    }
    auto reached = std::make_unique<OG2ChunkState>();
    reached->bitOffset = bit;
    reached->position = position;
    reached->bits = std::move(bits);
    reached->bitCount = bitCount;
    return reached;
}

std::unique_ptr<OG2ChunkState> OG2HuffmanTable::decodeChunk(const uint8_t* data, int64_t size, int32_t* out,
                                                            const ImageRect& chunk, const ImageRect& wanted,
                                                            const OG2ChunkState* state) const
{
    return decode<true>(data, size, out, chunk, wanted, state);
}

std::unique_ptr<OG2ChunkState> OG2HuffmanTable::decodeChunkReference(const uint8_t* data, int64_t size, int32_t* out,
                                                                     const ImageRect& chunk, const ImageRect& wanted,
                                                                     const OG2ChunkState* state) const
{
    return decode<false>(data, size, out, chunk, wanted, state);
}

} // namespace Quorvel
