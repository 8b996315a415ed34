#pragma once
#include "format/wavelet/MQStateTable.h"

#include <cstddef>
#include <cstdint>

namespace Quorvel {

// A context as one word: Qe in bits 0-15, the MPS in bit 16, and the words that follow an MPS
// renormalisation (bits 17-23) and an LPS (bits 24-30) as indices into kMQContextWords, so that
// a decision needs one load for its probability and its next state.
constexpr uint32_t kMQMpsBit = 1u << 16;

constexpr uint32_t mqContextIndex(int state, int mps)
{
    return uint32_t(2 * state + mps);
}

constexpr auto makeMQContextWords()
{
    struct Table {
        uint32_t w[2 * kMQStateCount];
    } out{};
    for (int s = 0; s < kMQStateCount; ++s) {
        const MQState& row = kMQStateTable[s];
        for (int mps = 0; mps < 2; ++mps) {
            const uint32_t afterMps = mqContextIndex(row.nmps, mps);
            const uint32_t afterLps = mqContextIndex(row.nlps, row.sw ? (mps ^ 1) : mps);
            out.w[mqContextIndex(s, mps)] = row.qe | (uint32_t(mps) << 16) | (afterMps << 17) | (afterLps << 24);
        }
    }
    return out;
}
inline constexpr auto kMQContextWordTable = makeMQContextWords();
inline constexpr const uint32_t* kMQContextWords = kMQContextWordTable.w;

// Where a decoder's bytes come from: the segment, and the byte read last (real or fill).
struct MQByteSource {
    const uint8_t* ptr;
    const uint8_t* end;
    uint32_t last;
};

// The registers of a decoder as plain values, so that a pass kernel can hold them in locals.
// The upper 32 bits of `c` are the code register (the part compared with Qe sits in bits 32-47;
// above it the register's overflow, which wraps as a 32-bit register would); below them `ct`
// code bits read ahead.
struct MQRegisters {
    uint64_t c;
    uint32_t a;
    int32_t ct;
    MQByteSource bytes;
};

struct MQCodeBits {
    uint64_t c;
    int32_t ct;
};

// Reads bytes until more than 24 code bits wait below the register, or up to an 0xFF byte
// whose bits are not all used: the byte after 0xFF has its top bit on the carry position, and
// a carry (corrupt data) must reach the register at the moment the bit-serial form adds it.
// No marker detection; past the segment's end the fill is 0xFF, or 0x7F right after 0xFF, so
// that 1-bits follow without end.
inline MQCodeBits mqFill(MQByteSource& s, uint64_t c, int32_t ct)
{
    while (ct <= 24) {
        if (s.last == 0xFF && ct > 0)
            break;
        uint32_t b;
        if (s.ptr < s.end)
            b = *s.ptr++;
        else
            b = s.last == 0xFF ? 0x7Fu : 0xFFu;
        if (s.last == 0xFF) {
            c += uint64_t(b) << 25;   // ct is 0: the carry position is the register's lowest bit
            ct = 7;
        } else {
            c += uint64_t(b) << (24 - ct);
            ct += 8;
        }
        s.last = b;
    }
    return {c, ct};
}

// The shift of a renormalisation when it uses up the bits read ahead: what waits goes in (the
// rest of an 0xFF byte), then more bytes are read, as soon as the one before is used up, as in
// the bit-serial form. Out of line: it runs once per few bytes, and keeps the byte source out
// of the pass kernels' registers.
[[gnu::noinline]] MQCodeBits mqShiftAndFill(MQByteSource& s, uint64_t c, int32_t ct, int shift);

// One decision with the context word at `context`, without a branch on its outcome: decisions
// of block coding are often close to even, and a mispredicted branch costs more than working out
// both sub-intervals and selecting one. On x86-64 the selections are conditional moves written
// out, since compilers turn plain conditionals here back into branches; elsewhere masks.
inline int mqDecode(uint64_t& c, uint32_t& a, int32_t& ct, MQByteSource& s, uint32_t& context)
{
    const uint32_t w = context;
    const uint32_t qe = w & 0xFFFFu;
    const uint64_t qeHigh = uint64_t(qe) << 32;
    const uint32_t an = a - qe;   // above 0: A is at least 0x8000, Qe at most 0x5601
    // Both sub-intervals' renormalisations are worked out side by side, then one is taken.
    const int shiftUpper = __builtin_clz(an) - 16;
    const int shiftLower = __builtin_clz(qe) - 16;
    // Both next states are loaded before the decision is known, which keeps the loads off the
    // path from one decision of a context to the next.
    const uint32_t afterMps = kMQContextWords[(w >> 17) & 0x7Fu];
    const uint32_t afterLps = kMQContextWords[w >> 24];
    // Lower sub-interval: the LPS unless A fell below Qe (the conditional exchange); upper one:
    // the LPS when A fell below Qe. A stays above 0x8000 only after an MPS in the upper
    // sub-interval: then the state stays.
    const uint32_t exchange = 0u - uint32_t(an < qe);
    uint32_t small = uint32_t(an >> 15) - 1u;   // all ones when A - Qe is below 0x8000
    uint32_t lower;   // all ones in the lower sub-interval
#if defined(__x86_64__)
    int shift = shiftUpper;
    uint32_t aNext = an << shiftUpper;
    uint32_t next = afterMps;
    uint32_t kept = w;
    uint64_t scratch;   // C - Qe, then the lower mask
    asm("mov %[c], %[t]\n\t"
        "sub %[qh], %[t]\n\t"
        "cmovae %[t], %[c]\n\t"
        "cmovb %[al], %[an]\n\t"
        "cmovb %[sl], %[sh]\n\t"
        "sbb %k[t], %k[t]"
        : [c] "+r"(c), [an] "+r"(aNext), [sh] "+r"(shift), [t] "=&r"(scratch)
        : [qh] "rm"(qeHigh), [al] "rm"(qe << shiftLower), [sl] "rm"(shiftLower)
        : "cc");
    lower = uint32_t(scratch);
    const uint32_t lps = lower ^ exchange;
    asm("test %[l], %[l]\n\t"
        "cmovnz %[al], %[n]\n\t"
        "or %[lo], %[sm]\n\t"
        "cmovnz %[n], %[k]"
        : [n] "+r"(next), [k] "+r"(kept), [sm] "+r"(small)
        : [l] "r"(lps), [al] "rm"(afterLps), [lo] "r"(lower)
        : "cc");
    context = kept;
#else
    lower = 0u - uint32_t(c < qeHigh);
    const uint32_t lps = lower ^ exchange;
    const int shift = (shiftLower & int(lower)) | (shiftUpper & ~int(lower));
    const uint32_t aNext = ((qe << shiftLower) & lower) | ((an << shiftUpper) & ~lower);
    c -= qeHigh & ~(uint64_t(0) - (lower & 1u));
    const uint32_t next = (afterLps & lps) | (afterMps & ~lps);
    const uint32_t renormalise = lower | small;
    context = (next & renormalise) | (w & ~renormalise);
#endif
    a = aNext;
    if (__builtin_expect(ct <= shift, 0)) {
        const MQCodeBits bits = mqShiftAndFill(s, c, ct, shift);
        c = bits.c;
        ct = bits.ct;
    } else {
        c <<= shift;
        ct -= shift;
    }
    return int(((w >> 16) & 1u) ^ (lps & 1u));
}

// Arithmetic decoder of code-block segments, decision for decision the bit-serial form of
// MQDecoderReference, which the tests hold it to, also on data no encoder made. A segment ends
// only by its byte count; an empty segment decodes as pure fill and never touches memory.
class MQDecoder {
public:
    MQDecoder() { resetContexts(); }
    virtual ~MQDecoder() = default;

    // Puts every context in its initial state (MPS 0).
    void resetContexts();
    // Begins a segment; the contexts keep their states.
    void start(const uint8_t* data, size_t length);
    // Forgets the segment (the decoder then reads fill bits only).
    void clearSegment() { regs_.bytes.ptr = regs_.bytes.end = nullptr; }

    int decodeBit(int cx) { return mqDecode(regs_.c, regs_.a, regs_.ct, regs_.bytes, contexts_[cx]); }

    // For pass kernels that keep the registers in locals.
    MQRegisters& registers() { return regs_; }
    uint32_t* contexts() { return contexts_; }

    uint8_t contextState(int cx) const { return uint8_t(stateIndex(cx) >> 1); }
    uint8_t contextMps(int cx) const { return uint8_t((contexts_[cx] >> 16) & 1u); }
    uint16_t contextQe(int cx) const { return uint16_t(contexts_[cx] & 0xFFFFu); }
    uint32_t intervalRegister() const { return regs_.a; }
    uint32_t codeRegister() const { return uint32_t(regs_.c >> 32); }

private:
    uint32_t stateIndex(int cx) const;

    MQRegisters regs_{0, 0x8000, 0, {nullptr, nullptr, 0}};
    uint32_t contexts_[kMQContextCount];
};

} // namespace Quorvel
