#pragma once
#include "format/wavelet/MQStateTable.h"

#include <cstddef>
#include <cstdint>

namespace Quorvel {

// The plain, bit-serial form of the MQ decoder: the code register receives one bit per
// renormalisation step from the current byte under a bit mask. Kept as the reference that the
// register-based MQDecoder is tested against; not used on the decoding path.
class MQDecoderReference {
public:
    // Replaces the exhausted segment by another piece of bytes (pointer and length in place).
    using RefillFunction = void (*)(const uint8_t*& data, size_t& length);

    MQDecoderReference();
    virtual ~MQDecoderReference() = default;

    void resetContexts();
    void start(const uint8_t* data, size_t length);
    int decodeBit(int cx);

    // The fill after a segment's end: one byte, 0x7F after 0xFF and 0xFF otherwise, so that the
    // decoder receives 1-bits without end. With no byte read yet it hands out 0xFF.
    static void refill(const uint8_t*& data, size_t& length);

    uint8_t contextState(int cx) const { return state_[cx]; }
    uint8_t contextMps(int cx) const { return mps_[cx]; }
    uint16_t contextQe(int cx) const { return qe_[cx]; }
    uint32_t intervalRegister() const { return A; }
    uint32_t codeRegister() const { return C; }

private:
    uint8_t fetch();
    void renormalise();

    uint32_t A = 0x8000;
    uint32_t C = 0;
    uint8_t current_ = 0;
    uint8_t mask_ = 0x80;
    bool currentIsFF_ = false;
    const uint8_t* ptr_ = nullptr;
    const uint8_t* last_ = nullptr;
    size_t count_ = 0;
    RefillFunction refill_ = &MQDecoderReference::refill;
    uint8_t state_[kMQContextCount];
    uint8_t mps_[kMQContextCount];
    uint16_t qe_[kMQContextCount];
};

} // namespace Quorvel
