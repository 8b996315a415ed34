#include "format/wavelet/BitPlanePassFast.h"

#include "format/wavelet/BitPlanePass.h"
#include "format/wavelet/MQDecoder.h"

#include <algorithm>
#include <cstring>

namespace Quorvel {

// Processors with LZCNT and BMI2 get a build of the kernel that uses them, chosen when the
// library loads: the leading-zero counts and variable shifts of every decision get shorter.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(QV_NO_FUNCTION_CLONES)
#define QV_PASS_KERNEL_CLONES __attribute__((target_clones("default", "arch=x86-64-v3")))
#else
#define QV_PASS_KERNEL_CLONES
#endif

QV_PASS_KERNEL_CLONES void decodeMQPassFast(MQDecoder& decoder, uint32_t* flags, ptrdiff_t flagStride, uint32_t* coefficients,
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
        // The coefficient's flags, its context and the context's word are worked out one
        // coefficient ahead, before the branch on the decision before: a mispredicted branch
        // then no longer waits for the loads of the next context.
        uint32_t f = *fp;
        uint32_t cx = passContexts[passContextIndex(f)];
        uint32_t w = ctx[cx];
        while (fp < rowEnd) {
            if (f == 0 && !(w & kMQMpsBit)) {
                // While j x Qe stays within both C and A - 0x8000, the j-th decision of context
                // 0 is an MPS 0 without renormalisation: nothing changes but A and C.
                const uint32_t qe = w & 0xFFFFu;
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
                    f = *fp;
                    cx = passContexts[passContextIndex(f)];
                    w = ctx[cx];
                    continue;
                }
            }
            uint32_t next = fp[1];
            uint32_t nextCx = passContexts[passContextIndex(next)];
            const uint32_t nextWord = ctx[nextCx];   // stale when nextCx is cx: see below
            // Refinement and significance decisions alike, without a branch between them: the
            // only branch is on a coefficient becoming significant.
            const uint32_t bit = uint32_t(mqDecode(c, a, ct, bytes, w));
            ctx[cx] = w;
            *cp |= mask & (0u - bit);
            *fp = f | ((f >> 1) & kFlagRefined);   // a significant coefficient is refined now
            if (bit > ((f >> 9) & 1u)) {
                // The next coefficient now has a significant left neighbour, which changes its
                // context but not the sign decision's: its word is loaded before that decision.
                nextCx = passContexts[passContextIndex(next | kFlagSigLeft)];
                w = ctx[nextCx];
                const uint32_t si = signIndex(f);
                const uint32_t negative = uint32_t(mqDecode(c, a, ct, bytes, ctx[signContext[si]])) ^ signXor[si];
                *cp |= negative << 31;
                markSignificant(fp, flagStride, negative, true);
                next |= kFlagSigLeft | ((negative ^ 1u) * kFlagPosLeft);   // as markSignificant left it
            } else {
                w = nextCx == cx ? w : nextWord;
            }
            f = next;
            cx = nextCx;
            ++fp;
            ++cp;
        }
    }
    registers = MQRegisters{c, a, ct, bytes};
    std::memcpy(decoder.contexts(), ctx, sizeof ctx);
}

} // namespace Quorvel
