#pragma once
#include "format/wavelet/MQStateTable.h"

#include <cstddef>
#include <cstdint>

namespace Quorvel {

// Context state as one byte: state index x 2 + MPS, an index into kMQTransitions.
struct MQTransition {
    uint32_t qe;
    uint8_t mps;
    uint8_t nmps;   // context byte after an MPS renormalisation
    uint8_t nlps;   // context byte after an LPS (the MPS flipped where the state says so)
};

constexpr auto makeMQTransitions()
{
    struct Table {
        MQTransition t[2 * kMQStateCount];
    } out{};
    for (int s = 0; s < kMQStateCount; ++s) {
        const MQState& row = kMQStateTable[s];
        for (int mps = 0; mps < 2; ++mps) {
            MQTransition& e = out.t[2 * s + mps];
            e.qe = row.qe;
            e.mps = static_cast<uint8_t>(mps);
            e.nmps = static_cast<uint8_t>(2 * row.nmps + mps);
            e.nlps = static_cast<uint8_t>(2 * row.nlps + (row.sw ? (mps ^ 1) : mps));
        }
    }
    return out;
}
inline constexpr auto kMQTransitionTable = makeMQTransitions();
inline constexpr const MQTransition* kMQTransitions = kMQTransitionTable.t;

// Arithmetic decoder of code-block segments. The code register holds the bit-serial form's
// 32-bit code register above bit 16 and up to 8 bits read ahead below it, consumed through a bit
// counter; the decisions are those of the bit-serial form in MQDecoderReference, which the tests
// hold it to, also on data no encoder made.
// There is no marker detection: a segment ends only by its byte count, and past its end the
// decoder reads 1-bits (0xFF, or 0x7F right after 0xFF, whose top bit is the carry position).
// An empty segment therefore decodes as pure fill and never touches memory.
class MQDecoder {
public:
    MQDecoder() { resetContexts(); }
    virtual ~MQDecoder() = default;

    // Puts every context in its initial state (MPS 0).
    void resetContexts();
    // Begins a segment; the contexts keep their states.
    void start(const uint8_t* data, size_t length);
    // Forgets the segment (the decoder then reads fill bits only).
    void clearSegment() { ptr_ = end_ = nullptr; }

    inline int decodeBit(int cx);

    uint8_t contextState(int cx) const { return contexts_[cx] >> 1; }
    uint8_t contextMps(int cx) const { return contexts_[cx] & 1; }
    uint16_t contextQe(int cx) const { return static_cast<uint16_t>(kMQTransitions[contexts_[cx]].qe); }
    uint32_t intervalRegister() const { return a_; }
    uint32_t codeRegister() const { return uint32_t(c_ >> 16); }

private:
    inline uint32_t nextByte();
    inline void byteIn();
    inline void renormalise();

    uint32_t a_ = 0x8000;
    uint64_t c_ = 0;   // bits above 47 are the 32-bit register's overflow and never compared
    int32_t ct_ = 0;
    const uint8_t* ptr_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint32_t last_ = 0;   // the byte read last (real or fill)
    uint8_t contexts_[kMQContextCount];
};

inline uint32_t MQDecoder::nextByte()
{
    uint32_t b;
    if (ptr_ < end_)
        b = *ptr_++;
    else
        b = (last_ == 0xFF) ? 0x7Fu : 0xFFu;
    last_ = b;
    return b;
}

inline void MQDecoder::byteIn()
{
    // Called as soon as the bits of the byte read last are used up. After 0xFF the new byte's
    // top bit lands on the last bit of the 0xFF byte (a carry) and seven bits remain.
    if (last_ == 0xFF) {
        c_ += uint64_t(nextByte()) << 9;
        ct_ = 7;
    } else {
        c_ += uint64_t(nextByte()) << 8;
        ct_ = 8;
    }
}

inline void MQDecoder::renormalise()
{
    // All the shifts at once: A has bit 15 set afterwards; a byte comes in whenever the bits
    // read ahead are used up.
    int shift = __builtin_clz(a_) - 16;
    a_ <<= shift;
    while (shift >= ct_) {
        c_ <<= ct_;
        shift -= ct_;
        byteIn();
    }
    c_ <<= shift;
    ct_ -= shift;
}

inline int MQDecoder::decodeBit(int cx)
{
    uint8_t& st = contexts_[cx];
    const MQTransition& t = kMQTransitions[st];
    const uint32_t qe = t.qe;
    a_ -= qe;
    int d;
    if (uint32_t(c_ >> 16) < qe) {
        // Lower sub-interval, with the conditional exchange.
        if (a_ < qe) {
            d = t.mps;
            st = t.nmps;
        } else {
            d = t.mps ^ 1;
            st = t.nlps;
        }
        a_ = qe;
    } else {
        c_ -= uint64_t(qe) << 16;
        if (a_ & 0x8000)
            return t.mps;
        if (a_ < qe) {
            d = t.mps ^ 1;
            st = t.nlps;
        } else {
            d = t.mps;
            st = t.nmps;
        }
    }
    renormalise();
    return d;
}

} // namespace Quorvel
