/*
 * Decodes MQ-coded decisions bit by bit. start primes registers A and C from the first bytes.
 * decodeBit picks MPS or LPS for one context and steps its state through kMQStateTable.
 * renormalise shifts C one bit at a time from the current byte, and fetch moves along the segment
 * and then onto refill_'s fill bytes.
 */
#include "format/wavelet/MQDecoderReference.h"

namespace Quorvel {

namespace {
const uint8_t kFillFF = 0xFF;
const uint8_t kFill7F = 0x7F;
} // namespace

MQDecoderReference::MQDecoderReference()
{
    resetContexts();
}

void MQDecoderReference::resetContexts()
{
    for (int i = 0; i < kMQContextCount; ++i) {
        state_[i] = kMQInitialStates[i];
        mps_[i] = 0;
        qe_[i] = kMQStateTable[state_[i]].qe;
    }
}

void MQDecoderReference::refill(const uint8_t*& data, size_t& length)
{
    // Called with the last byte read, so after a segment ending in 0x00 fetch yields 0xFF, 0x7F,
    // 0xFF, and so on, alternating.
    data = (data != nullptr && *data == 0xFF) ? &kFill7F : &kFillFF;
    length = 1;
}

uint8_t MQDecoderReference::fetch()
{
    if (ptr_ == last_) {
        refill_(ptr_, count_);
        last_ = ptr_ + count_ - 1;
    } else {
        ++ptr_;
    }
    return *ptr_;
}

void MQDecoderReference::start(const uint8_t* data, size_t length)
{
    ptr_ = data;
    count_ = length;
    if (length == 0) {
        // No byte exists: begin with the fill (never look under the pointer).
        ptr_ = nullptr;
        refill_(ptr_, count_);
    }
    last_ = ptr_ + count_ - 1;
    const uint8_t b0 = *ptr_;
    const uint8_t b1 = fetch();
    // A byte after 0xFF carries only 7 bits, so b1 is added whole and reading resumes at the third
    // byte's top bit.
    if (b0 == 0xFF) {
        C = 0x7F80u + b1;
        current_ = fetch();
        mask_ = 0x80;
    } else {
        C = (uint32_t(b0) << 7) | (b1 >> 1);
        current_ = b1;
        mask_ = 0x01;
    }
    currentIsFF_ = current_ == 0xFF;
    A = 0x8000;
}

void MQDecoderReference::renormalise()
{
    while (A < 0x8000) {
        A <<= 1;
        C <<= 1;
        if (current_ & mask_)
            C |= 1;
        mask_ >>= 1;
        if (mask_ == 0) {
            const bool wasFF = currentIsFF_;
            mask_ = 0x80;
            current_ = fetch();
            // The byte after 0xFF is bit-stuffed: its top bit is added into C rather than shifted
            // in, and reading continues from bit 6.
            if (wasFF) {
                C += current_ >> 7;
                mask_ = 0x40;
            }
            currentIsFF_ = current_ == 0xFF;
        }
    }
}

int MQDecoderReference::decodeBit(int cx)
{
    const MQState& row = kMQStateTable[state_[cx]];
    const uint32_t qe = qe_[cx];
    int d;
    A -= qe;
    // With qe=0x5601 and A=0x8000, A becomes 0x29FF; C below qe then finds A < qe, so the MPS is
    // returned and the state moves to nmps.
    if (C < qe) {
        if (A < qe) {
            d = mps_[cx];
            state_[cx] = row.nmps;
        } else {
            d = 1 - mps_[cx];
            if (row.sw)
                mps_[cx] = static_cast<uint8_t>(1 - mps_[cx]);
            state_[cx] = row.nlps;
        }
        A = qe;
    } else {
        C -= qe;
        if (A & 0x8000)
            return mps_[cx];
        if (A < qe) {
            d = 1 - mps_[cx];
            if (row.sw)
                mps_[cx] = static_cast<uint8_t>(1 - mps_[cx]);
            state_[cx] = row.nlps;
        } else {
            d = mps_[cx];
            state_[cx] = row.nmps;
        }
    }
    qe_[cx] = kMQStateTable[state_[cx]].qe;
    renormalise();
    return d;
}

} // namespace Quorvel
