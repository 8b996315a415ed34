/*
 * Turns quantised coefficients into symbol streams and Huffman-codes them. og2ChunkSymbols maps
 * zero runs and values to symbols, some carrying 8 or 16 extra bits. og2BuildHuffmanCode derives a
 * length-limited canonical code from symbol frequencies. og2EncodeChunk writes each symbol's code
 * and then its extra bits through BitWriter, which stuffs after 0xFF and pads the last byte with
 * 1s. The code must come from frequencies counted over every symbol it will encode.
 */
#include "tools/writers/OG2EntropyEncoder.h"

#include <algorithm>
#include <numeric>
#include <queue>
#include <stdexcept>

namespace Quorvel {

namespace {

constexpr int kMaxLength = 16;
constexpr int kMaxPerLength = 127;

// Splits a zero run into pieces of at most 65535. A piece of 1 to 100 is its own symbol, one up to
// 255 is symbol 105 with 8 extra bits, and a longer one is symbol 106 with 16 bits. For example,
// 70000 becomes 106/65535 then 106/4465, and a run of 0 writes nothing.
void pushRun(std::vector<OG2Symbol>& out, int64_t run)
{
    while (run > 0) {
        const int64_t piece = std::min<int64_t>(run, 65535);
        if (piece <= 100)
            out.push_back({uint8_t(piece), 0, 0});
        else if (piece <= 255)
            out.push_back({105, 8, uint16_t(piece)});
        else
            out.push_back({106, 16, uint16_t(piece)});
        run -= piece;
    }
}

class BitWriter {
public:
    // Writes the low `bits` bits of value, most significant first, flushing each full byte.
    void put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            current_ = uint8_t((current_ << 1) | ((value >> i) & 1));
            if (++filled_ == 8)
                flush();
        }
    }
    std::vector<uint8_t> finish()
    {
        // A partial last byte is filled with 1 bits and then goes through flush, so it is stuffed
        // too.
        if (filled_ > 0) {
            while (filled_ < 8) {
                current_ = uint8_t((current_ << 1) | 1);
                ++filled_;
            }
            flush();
        }
        return std::move(out_);
    }

private:
    void flush()
    {
        out_.push_back(current_);
        // Stuffing keeps 0xFF in coded data from ever being followed by a non-zero byte, as in the
        // FF A3 chunk markers.
        if (current_ == 0xFF)
            out_.push_back(0x00);
        current_ = 0;
        filled_ = 0;
    }
    std::vector<uint8_t> out_;
    uint8_t current_ = 0;
    int filled_ = 0;
};

} // namespace

std::vector<OG2Symbol> og2ChunkSymbols(const std::vector<int32_t>& coefficients)
{
    std::vector<OG2Symbol> out;
    int64_t run = 0;
    for (int32_t v : coefficients) {
        if (v == 0) {
            ++run;
            continue;
        }
        pushRun(out, run);
        run = 0;
        // Small values carry their sign in the symbol: -73 becomes 107, 0 never occurs here, and
        // 75 becomes 255. Larger magnitudes use 101/102 (8 bits) or 103/104 (16 bits) with the
        // sign in the symbol, so -32768 and beyond throw.
        if (v >= -73 && v <= 75)
            out.push_back({uint8_t(v + 180), 0, 0});
        else if (v > 0 && v <= 255)
            out.push_back({101, 8, uint16_t(v)});
        else if (v < 0 && v >= -255)
            out.push_back({102, 8, uint16_t(-v)});
        else if (v > 0 && v <= 32767)
            out.push_back({103, 16, uint16_t(v)});
        else if (v < 0 && v >= -32767)
            out.push_back({104, 16, uint16_t(-v)});
        else
            throw std::invalid_argument("coefficient beyond 16 bits");
    }
    // The run left after the last non-zero value is coded too.
    pushRun(out, run);
    return out;
}

OG2HuffmanCode og2BuildHuffmanCode(const std::vector<uint64_t>& frequencies)
{
    std::vector<int> used;
    // frequencies needs at least 256 entries.
    for (int s = 0; s < 256; ++s)
        if (frequencies[size_t(s)] > 0)
            used.push_back(s);
    OG2HuffmanCode code;
    // With no used symbols, all counts and lengths stay zero.
    if (used.empty())
        return code;
    // Huffman code lengths by repeated merging of the two rarest subtrees.
    std::vector<int> lengths(256, 0);
    if (used.size() == 1) {
        lengths[size_t(used[0])] = 1;
    } else {
        struct Node {
            uint64_t weight;
            int id;
        };
        // Min-heap on weight with ties to the lower id, so equal inputs always give the same tree.
        auto greater = [](const Node& a, const Node& b) { return a.weight != b.weight ? a.weight > b.weight : a.id > b.id; };
        std::priority_queue<Node, std::vector<Node>, decltype(greater)> heap(greater);
        // Internal nodes take ids from 256 upward. At most 256 leaves mean at most 255 merges, so
        // ids stay below 512.
        std::vector<int> parent(512, -1);
        int next = 256;
        for (int s : used)
            heap.push({frequencies[size_t(s)], s});
        while (heap.size() > 1) {
            const Node a = heap.top();
            heap.pop();
            const Node b = heap.top();
            heap.pop();
            parent[size_t(a.id)] = next;
            parent[size_t(b.id)] = next;
            heap.push({a.weight + b.weight, next++});
        }
        for (int s : used) {
            int depth = 0;
            // The number of parent hops from a leaf to the root is its code length.
            for (int n = s; parent[size_t(n)] >= 0; n = parent[size_t(n)])
                ++depth;
            lengths[size_t(s)] = depth;
        }
    }
    // Counts per length, limited to 16 bits as the baseline JPEG coder does (keeps the code
    // complete).
    std::vector<int> bits(300, 0);
    for (int s : used)
        ++bits[size_t(lengths[size_t(s)])];
    // While codes longer than 16 remain, two at length i go: one takes their shared prefix at i -
    // 1, and the other hangs under a leaf at the next shorter length j, which becomes two codes at
    // j + 1. The symbol count and the code's completeness stay unchanged.
    for (int i = 299; i > kMaxLength; --i) {
        while (bits[size_t(i)] > 0) {
            int j = i - 2;
            while (bits[size_t(j)] == 0)
                --j;
            bits[size_t(i)] -= 2;
            bits[size_t(i - 1)] += 1;
            bits[size_t(j + 1)] += 2;
            bits[size_t(j)] -= 1;
        }
    }
    // At most 127 codes of a length: the excess moves one bit longer (the code is then no
    // longer complete, which decoders accept).
    for (int i = 1; i < kMaxLength; ++i) {
        // Moving codes one bit longer only lowers the Kraft sum, so the code stays prefix-free.
        if (bits[size_t(i)] > kMaxPerLength) {
            bits[size_t(i + 1)] += bits[size_t(i)] - kMaxPerLength;
            bits[size_t(i)] = kMaxPerLength;
        }
    }
    if (bits[kMaxLength] > kMaxPerLength)
        throw std::invalid_argument("no code fits the count limits");
    // The most frequent symbols get the shortest codes.
    std::stable_sort(used.begin(), used.end(),
                     [&](int a, int b) { return frequencies[size_t(a)] > frequencies[size_t(b)]; });
    uint32_t value = 0;
    size_t k = 0;
    // Canonical assignment: codes of one length are consecutive, and moving to the next length
    // shifts the value left. Counts of 1 at length 1 and 2 at length 2 give 0, 10 and 11.
    for (int length = 1; length <= kMaxLength; ++length, value <<= 1) {
        code.counts[length - 1] = uint8_t(bits[size_t(length)]);
        for (int c = 0; c < bits[size_t(length)]; ++c, ++value, ++k) {
            const int s = used[k];
            code.symbols.push_back(uint8_t(s));
            code.code[s] = uint16_t(value);
            code.length[s] = uint8_t(length);
        }
    }
    return code;
}

std::vector<uint8_t> og2EncodeChunk(const std::vector<OG2Symbol>& symbols, const OG2HuffmanCode& code)
{
    BitWriter out;
    for (const OG2Symbol& s : symbols) {
        // A symbol missing from the frequencies has length 0 and cannot be coded.
        if (code.length[s.symbol] == 0)
            throw std::invalid_argument("symbol without a code");
        out.put(code.code[s.symbol], code.length[s.symbol]);
        if (s.extraBits)
            out.put(s.extra, s.extraBits);
    }
    return out.finish();
}

} // namespace Quorvel
