#include "format/wavelet/BitPlanePassFast.h"

#include "format/wavelet/BitPlanePass.h"
#include "format/wavelet/MQDecoder.h"

#include <algorithm>
#include <cstring>

namespace Quorvel {

void decodeMQPassFast(MQDecoder& decoder, uint32_t* flags, ptrdiff_t flagStride, uint32_t* coefficients,
                      ptrdiff_t coefficientStride, int width, int height, uint32_t mask,
                      const uint8_t* significanceTable)
{
    MQRegisters& registers = decoder.registers();
    uint64_t c = registers.c;
    uint32_t a = registers.a;
    int32_t ct = registers.ct;
    MQByteSource bytes = registers.bytes;
    uint32_t ctx[kMQContextCount];
    std::memcpy(ctx, decoder.contexts(), sizeof ctx);
    const uint8_t* signContext = kBlockCodingContexts.signContext;
    const uint8_t* signXor = kBlockCodingContexts.signXor;
    for (int row = 0; row < height; ++row) {
        uint32_t* fp = flags + row * flagStride;
        uint32_t* cp = coefficients + row * coefficientStride;
        uint32_t* const rowEnd = fp + width;
        while (fp < rowEnd) {
            const uint32_t f = *fp;
            if (f & kFlagSignificant) {
                // Refinement: 16 after the first, else 14 or 15 by the neighbours.
                const int cx = (f & kFlagRefined) ? int(kRefinementLater)
                                                  : int(kRefinementFirstIsolated) + int((f & 0xFFu) != 0);
                *fp = f | kFlagRefined;
                *cp |= mask & (0u - uint32_t(mqDecode(c, a, ct, bytes, ctx[cx])));
                ++fp;
                ++cp;
                continue;
            }
            if (f == 0 && !(ctx[0] & kMQMpsBit)) {
                // While j x Qe stays within both C and A - 0x8000, the j-th decision of context
                // 0 is an MPS 0 without renormalisation: nothing changes but A and C.
                const uint32_t qe = ctx[0] & 0xFFFFu;
                const uint32_t limit = std::min(uint32_t(c >> 32), a - 0x8000u);
                uint32_t taken = 0;
                uint32_t* run = fp;
                while (run < rowEnd && *run == 0 && taken + qe <= limit) {
                    taken += qe;
                    ++run;
                }
                if (run != fp) {
                    a -= taken;
                    c -= uint64_t(taken) << 32;
                    cp += run - fp;
                    fp = run;
                    continue;
                }
            }
            if (mqDecode(c, a, ct, bytes, ctx[significanceTable[f & 0xFFu]])) {
                const uint32_t si = (f >> 4) & 0xFFu;
                const uint32_t negative = uint32_t(mqDecode(c, a, ct, bytes, ctx[signContext[si]])) ^ signXor[si];
                *cp |= mask | (negative << 31);
                markSignificant(fp, flagStride, negative, true);
            }
            ++fp;
            ++cp;
        }
    }
    registers = MQRegisters{c, a, ct, bytes};
    std::memcpy(decoder.contexts(), ctx, sizeof ctx);
}

} // namespace Quorvel
