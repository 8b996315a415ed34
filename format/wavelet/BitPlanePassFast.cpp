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
    const uint8_t* passContexts = passContextTableFor(significanceTable);
    for (int row = 0; row < height; ++row) {
        uint32_t* fp = flags + row * flagStride;
        uint32_t* cp = coefficients + row * coefficientStride;
        uint32_t* const rowEnd = fp + width;
        while (fp < rowEnd) {
            const uint32_t f = *fp;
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
            // Refinement and significance decisions alike, without a branch between them: the
            // only branch is on a coefficient becoming significant.
            const uint32_t bit = uint32_t(mqDecode(c, a, ct, bytes, ctx[passContexts[passContextIndex(f)]]));
            *cp |= mask & (0u - bit);
            *fp = f | ((f >> 1) & kFlagRefined);   // a significant coefficient is refined now
            if (bit > ((f >> 13) & 1u)) {
                const uint32_t si = (f >> 4) & 0xFFu;
                const uint32_t negative = uint32_t(mqDecode(c, a, ct, bytes, ctx[signContext[si]])) ^ signXor[si];
                *cp |= negative << 31;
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
