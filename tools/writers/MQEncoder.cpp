/*
 * Encodes binary decisions with the MQ arithmetic coder. begin resets the interval register A, the
 * code register C and the bit countdown CT, and encode narrows A by the context's probability and
 * steps the context's state. renormalise doubles A and C until A's top bit returns, calling
 * byteOut each time CT reaches zero, and finish flushes what remains. Context states and MPS
 * values survive begin and finish and change only through encode or resetContexts.
 */
#include "tools/writers/MQEncoder.h"

namespace Quorvel {

void MQEncoder::resetContexts()
{
    for (int i = 0; i < kMQContextCount; ++i) {
        state_[i] = kMQInitialStates[i];
        mps_[i] = 0;
    }
}

void MQEncoder::begin()
{
    A = 0x8000;
    C = 0;
    CT = 12;
    B = 0;
    haveByte_ = false;
    out_.clear();
}

// Takes the context's probability qe off A. After an MPS that leaves A at or above 0x8000, C just
// moves past the LPS interval. Otherwise the sub-intervals are swapped when A has dropped below
// qe, the context takes its nmps or nlps state (sw also flips its MPS), and A and C are
// renormalised.
void MQEncoder::encode(int cx, int bit)
{
    const MQState& row = kMQStateTable[state_[cx]];
    const uint32_t qe = row.qe;
    A -= qe;
    if (bit == mps_[cx]) {
        if ((A & 0x8000) == 0) {
            if (A < qe)
                A = qe;
            else
                C += qe;
            state_[cx] = row.nmps;
            renormalise();
        } else {
            C += qe;
        }
    } else {
        if (A < qe)
            C += qe;
        else
            A = qe;
        if (row.sw)
            mps_[cx] = static_cast<uint8_t>(1 - mps_[cx]);
        state_[cx] = row.nlps;
        renormalise();
    }
}

void MQEncoder::renormalise()
{
    do {
        A <<= 1;
        C <<= 1;
        if (--CT == 0)
            byteOut();
    } while ((A & 0x8000) == 0);
}

// Appends only the byte before the pending byte B, so a carry out of C can still be added to B.
void MQEncoder::byteOut()
{
    auto emit = [this](uint8_t value) {
        if (haveByte_)
            out_.push_back(B);
        B = value;
        haveByte_ = true;
    };
    // After a 0xFF only 7 bits are taken, so the next byte's top bit is clear and no carry can
    // pass through the 0xFF.
    if (haveByte_ && B == 0xFF) {
        emit(static_cast<uint8_t>(C >> 20));
        C &= 0xFFFFF;
        CT = 7;
        return;
    }
    // Bit 27 of C clear means no carry is pending.
    if (C < 0x8000000) {
        emit(static_cast<uint8_t>(C >> 19));
        C &= 0x7FFFF;
        CT = 8;
        return;
    }
    ++B;   // carry into the byte not yet written out
    if (B == 0xFF) {
        C &= 0x7FFFFFF;
        emit(static_cast<uint8_t>(C >> 20));
        C &= 0xFFFFF;
        CT = 7;
    } else {
        emit(static_cast<uint8_t>(C >> 19));
        C &= 0x7FFFF;
        CT = 8;
    }
}

// Picks a final C inside [C, C + A) with its low 16 bits as full of 1s as fits, then shifts out
// two bytes.
std::vector<uint8_t> MQEncoder::finish()
{
    const uint32_t tempC = C + A;
    C |= 0xFFFF;
    if (C >= tempC)
        C -= 0x8000;
    C <<= CT;
    byteOut();
    C <<= CT;
    byteOut();
    // When haveByte_ is false no byte was produced, and the dummy B is not written.
    if (haveByte_ && B != 0xFF)
        out_.push_back(B);
    std::vector<uint8_t> segment;
    segment.swap(out_);
    return segment;
}

} // namespace Quorvel
