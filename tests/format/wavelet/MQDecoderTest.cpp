/*
 * Tests the MQ arithmetic decoder in two forms, the register-based MQDecoder and the bit-serial
 * MQDecoderReference, against each other and against the writer's MQEncoder. The tests cover the
 * standard's test sequence, how start loads the code register from the first bytes and the fill,
 * step-by-step agreement of decisions, interval register and context state on random bytes, round
 * trips over several segments, the initial context states and decoding beyond a segment's end.
 * Each decodeBit call takes a context index; contexts keep their states across start calls, which
 * the multi-segment tests rely on.
 */
#include "format/wavelet/MQDecoder.h"
#include "format/wavelet/MQDecoderReference.h"
#include "tools/writers/MQEncoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Quorvel;

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

} // namespace

// The test sequence of the MQ coder's standard (one context starting in state 0): 256 decisions
// and the bytes they code to, the final marker left out.
TEST(MQDecoder, StandardTestSequenceEncodesAndDecodes)
{
    // Each byte gives eight decisions, most significant bit first, so these 32 bytes make the 256
    // decisions.
    const std::vector<uint8_t> input = bytes({0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87,
                                              0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7,
                                              0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF});
    const std::vector<uint8_t> coded = bytes({0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20,
                                              0x00, 0x00, 0x41, 0x0D, 0xBB, 0x86, 0xF4, 0x31, 0x7F, 0xFF,
                                              0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF});
    const int cx = 1;   // a context whose initial state is 0
    MQEncoder encoder;
    encoder.begin();
    for (uint8_t byte : input)
        for (int bit = 7; bit >= 0; --bit)
            encoder.encode(cx, (byte >> bit) & 1);
    const std::vector<uint8_t> out = encoder.finish();
    // The encoder's output ends with bytes the expected sequence leaves out, so only its leading
    // bytes are compared.
    ASSERT_GE(out.size(), coded.size());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + std::ptrdiff_t(coded.size())), coded);

    MQDecoder fast;
    MQDecoderReference reference;
    // Both decoders read only the bytes shown; any bits they need beyond the last byte come from
    // the fill.
    fast.start(coded.data(), coded.size());
    reference.start(coded.data(), coded.size());
    for (uint8_t byte : input) {
        for (int bit = 7; bit >= 0; --bit) {
            ASSERT_EQ(fast.decodeBit(cx), (byte >> bit) & 1);
            ASSERT_EQ(reference.decodeBit(cx), (byte >> bit) & 1);
        }
    }
}

TEST(MQDecoder, StartFillsTheCodeRegisterFromTheFirstBytesAndTheFill)
{
    struct Case {
        std::vector<uint8_t> segment;
        uint32_t code;
    };
    // The expected registers follow from the bytes: 0x12 then 0x34 give 0x1234 >> 1 = 0x091A, and
    // a byte after 0xFF adds only seven bits, so 0xFF then 0x85 give (0xFF << 7) + 0x85 = 0x8005.
    const Case cases[] = {
        {bytes({0x12, 0x34}), 0x091A},
        {bytes({0x12}), 0x097F},         // second byte from the fill: 0xFF
        {bytes({0xFF}), 0x7FFF},         // fill after 0xFF: 0x7F
        {bytes({0xFF, 0x85}), 0x8005},   // top bit of the byte after 0xFF is the carry
        {bytes({0xFF, 0x05, 0x00}), 0x7F85},
        {bytes({}), 0x7FFF},             // an empty segment is pure fill
    };
    for (const Case& c : cases) {
        MQDecoder fast;
        MQDecoderReference reference;
        // An empty segment is passed as a null pointer with length 0.
        fast.start(c.segment.empty() ? nullptr : c.segment.data(), c.segment.size());
        reference.start(c.segment.empty() ? nullptr : c.segment.data(), c.segment.size());
        EXPECT_EQ(reference.codeRegister(), c.code) << c.segment.size();
        EXPECT_EQ(fast.codeRegister(), c.code) << c.segment.size();
        // The interval register starts at 0x8000 whatever the segment holds.
        EXPECT_EQ(fast.intervalRegister(), 0x8000u);
    }
}

// The register-based decoder against the bit-serial form, on arbitrary bytes (rich in 0xFF so
// that the carry rule and the fill are exercised) and several segments per context set.
TEST(MQDecoder, MatchesTheReferenceFormOnArbitraryData)
{
    // With a fixed seed, each trial decodes one to four segments with the same pair of decoders,
    // so context states carry from one segment into the next.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 400; ++trial) {
        MQDecoder fast;
        MQDecoderReference reference;
        const int segments = 1 + int(rng() % 4);
        for (int s = 0; s < segments; ++s) {
            std::vector<uint8_t> data(rng() % 24);
            for (uint8_t& b : data)
                b = (rng() % 3 == 0) ? 0xFF : static_cast<uint8_t>(rng());
            if (!data.empty() && rng() % 4 == 0)
                data.back() = 0xFF;   // segments that end in 0xFF
            fast.start(data.data(), data.size());
            reference.start(data.data(), data.size());
            const int decisions = int(rng() % 400);
            for (int d = 0; d < decisions; ++d) {
                // Only contexts 0 to 16 are used, leaving the higher ones in their initial states.
                const int cx = int(rng() % 17);
                ASSERT_EQ(fast.decodeBit(cx), reference.decodeBit(cx)) << trial << " " << s << " " << d;
                ASSERT_EQ(fast.intervalRegister(), reference.intervalRegister());
            }
            // After each segment every context's state, MPS and Qe must agree between the two
            // forms.
            for (int cx = 0; cx < kMQContextCount; ++cx) {
                ASSERT_EQ(fast.contextState(cx), reference.contextState(cx));
                ASSERT_EQ(fast.contextMps(cx), reference.contextMps(cx));
                ASSERT_EQ(fast.contextQe(cx), reference.contextQe(cx));
            }
        }
    }
}

TEST(MQDecoder, RoundTripsSkewedDecisionsAcrossSegmentsWithContextsCarried)
{
    std::mt19937 rng(11);
    for (int trial = 0; trial < 200; ++trial) {
        const int segments = 1 + int(rng() % 3);
        std::vector<std::vector<std::pair<int, int>>> decisions{size_t(segments)};
        MQEncoder encoder;
        std::vector<std::vector<uint8_t>> coded;
        for (auto& segment : decisions) {
            // One encoder is reused across segments with begin called for each, so its contexts
            // carry over just as the decoder's do.
            encoder.begin();
            const int n = int(rng() % 3000);
            for (int i = 0; i < n; ++i) {
                const int cx = int(rng() % 17);
                // Each context has its own bias, some strongly skewed.
                const uint32_t threshold = (uint32_t(cx) * 0x0F0F0F0Fu) ^ uint32_t(trial * 7919);
                const int bit = rng() < threshold ? 1 : 0;
                segment.emplace_back(cx, bit);
                encoder.encode(cx, bit);
            }
            coded.push_back(encoder.finish());
        }
        MQDecoder fast;
        MQDecoderReference reference;
        for (size_t s = 0; s < decisions.size(); ++s) {
            fast.start(coded[s].data(), coded[s].size());
            reference.start(coded[s].data(), coded[s].size());
            for (const auto& [cx, bit] : decisions[s]) {
                ASSERT_EQ(fast.decodeBit(cx), bit);
                ASSERT_EQ(reference.decodeBit(cx), bit);
            }
        }
        // After every segment is decoded, the decoder's context states and MPS values must equal
        // the encoder's.
        for (int cx = 0; cx < kMQContextCount; ++cx) {
            EXPECT_EQ(fast.contextState(cx), encoder.contextState(cx));
            EXPECT_EQ(fast.contextMps(cx), encoder.contextMps(cx));
        }
    }
}

TEST(MQDecoder, ContextsStartInTheirInitialStatesAndUnusedOnesStayThere)
{
    MQDecoder decoder;
    // Every context starts with MPS 0; context 0 starts in state 4, context 17 in state 3, context
    // 18 in state 46 and the rest in state 0.
    const uint8_t expected[kMQContextCount] = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 46};
    for (int cx = 0; cx < kMQContextCount; ++cx) {
        EXPECT_EQ(decoder.contextState(cx), expected[cx]);
        EXPECT_EQ(decoder.contextMps(cx), 0);
    }
    EXPECT_EQ(decoder.contextQe(0), 0x0521);
    EXPECT_EQ(decoder.contextQe(17), 0x0AC1);
    const std::vector<uint8_t> data = bytes({0x5A, 0xFF, 0x12, 0x99});
    decoder.start(data.data(), data.size());
    // i % 17 never reaches contexts 17 and 18, so they must keep their initial states after 500
    // decisions.
    for (int i = 0; i < 500; ++i)
        decoder.decodeBit(i % 17);
    EXPECT_EQ(decoder.contextState(17), 3);
    EXPECT_EQ(decoder.contextState(18), 46);
}

TEST(MQDecoder, ExhaustedSegmentsDecodeLikeTheirFill)
{
    // After the end every renormalisation shifts in 1-bits: a segment and the same segment
    // followed by its fill bytes decode alike.
    const std::vector<uint8_t> shortSegment = bytes({0x3C, 0xFF});
    // The fill alternates 0x7F and 0xFF after a segment's final 0xFF, matching what the start test
    // expects for a segment that ends in 0xFF.
    const std::vector<uint8_t> withFill = bytes({0x3C, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F,
                                                 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF});
    MQDecoder a, b;
    a.start(shortSegment.data(), shortSegment.size());
    b.start(withFill.data(), withFill.size());
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(a.decodeBit(i % 5), b.decodeBit(i % 5)) << i;
}
