/*
 * Tests the process-wide registry of colour-converter factories and the creator table behind it.
 * createColorConverter takes the destination format first, then the source, and returns null when
 * no factory serves the pair. Converter class names end in the source type, then the destination
 * type, so RgbToGrayConverterU16F32 turns 16-bit input into float output. Creators for 16-bit and
 * float destinations are filled by registerWideConverterCreators and emptied by clearWideCreators;
 * 8-bit destination creators stay built in.
 */
#include "convert/ColorConverterFactories.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "convert/ColorConverters.h"
#include "convert/wide/WideConverterCreators.h"
#include "image/ColorConverterRegistry.h"
#include "tests/convert/ConverterTestSupport.h"

namespace Quorvel {
namespace {

// The registry is process-wide: each test fills it and empties it again.
class ColorConverterFactoriesTest : public testing::Test {
protected:
    void SetUp() override { registerColorConverterFactories(); }
    void TearDown() override { unregisterColorConverterFactories(); }
};

// Puts the creator table back to what the export library has.
void clearWideCreators()
{
    // Clears only the U16 and F32 destination slots, for U8, U16 and F32 sources of every pair.
    // The 8-bit destination slots are left alone.
    for (int32_t pair = 0; pair < CONVERTER_PAIR_COUNT; ++pair)
        for (int32_t source : {SAMPLE_TYPE_U8, SAMPLE_TYPE_U16, SAMPLE_TYPE_F32})
            for (int32_t destination : {SAMPLE_TYPE_U16, SAMPLE_TYPE_F32})
                setConverterCreator(ConverterPair(pair), source, destination, nullptr);
}

// Takes ownership and deletes the converter whatever the answer, so each check also frees it. A
// null converter gives false.
template <typename Converter>
bool madeBy(ColorConverter* converter)
{
    std::unique_ptr<ColorConverter> owned(converter);
    return dynamic_cast<Converter*>(converter) != nullptr;
}

TEST_F(ColorConverterFactoriesTest, RegistrationFilesTenPairsAndTheDefault)
{
    // A second registration adds nothing, and the count stays 10. After unregistering, even RGB to
    // RGB of one sample type yields null, so same-space conversion also depends on registration.
    // TearDown then unregisters an already empty registry.
    EXPECT_EQ(colorConverterFactoryCount(), 10u);
    registerColorConverterFactories();
    EXPECT_EQ(colorConverterFactoryCount(), 10u);
    unregisterColorConverterFactories();
    EXPECT_EQ(colorConverterFactoryCount(), 0u);
    EXPECT_EQ(createColorConverter(pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U8),
                                   pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U8)),
              nullptr);
}

TEST_F(ColorConverterFactoriesTest, EverySupportedPairOfColourSpacesHasAConverter)
{
    using M = bool (*)(ColorConverter*);
    struct Case {
        int32_t source, destination;
        M check;
    };
    const Case cases[] = {
        {COLOR_SPACE_CMYK, COLOR_SPACE_RGB, madeBy<CmykToRgbConverterU8U8>},
        {COLOR_SPACE_CMYK, COLOR_SPACE_RGBK, madeBy<CmykToRgbkConverterU8U8>},
        {COLOR_SPACE_RGB, COLOR_SPACE_CMYK, madeBy<RgbToCmykConverterU8U8>},
        {COLOR_SPACE_RGB, COLOR_SPACE_GRAY, madeBy<RgbToGrayConverterU8U8>},
        {COLOR_SPACE_YIQ, COLOR_SPACE_RGB, madeBy<YiqToRgbConverterU8U8>},
        {COLOR_SPACE_RGB, COLOR_SPACE_YIQ, madeBy<RgbToYiqConverterU8U8>},
        {COLOR_SPACE_CMYK, COLOR_SPACE_YIQK, madeBy<CmykToYiqkConverterU8U8>},
        {COLOR_SPACE_YIQK, COLOR_SPACE_CMYK, madeBy<YiqkToCmykConverterU8U8>},
        {COLOR_SPACE_YIQK, COLOR_SPACE_RGB, madeBy<YiqkToRgbConverterU8U8>},
        {COLOR_SPACE_GRAY, COLOR_SPACE_RGB, madeBy<GrayToRgbConverterU8U8>},
        {COLOR_SPACE_YIQ, COLOR_SPACE_GRAY, madeBy<SameSpaceConverterU8U8>},
        {COLOR_SPACE_YIQK, COLOR_SPACE_GRAY, madeBy<SameSpaceConverterU8U8>},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << ".to." << c.destination);
        // Destination first: c.destination goes into the first pixelFormat.
        EXPECT_TRUE(c.check(createColorConverter(pixelFormat(c.destination, SAMPLE_TYPE_U8),
                                                 pixelFormat(c.source, SAMPLE_TYPE_U8))));
    }
    const int32_t spaces[] = {COLOR_SPACE_RGB, COLOR_SPACE_CMYK, COLOR_SPACE_GRAY,
                              COLOR_SPACE_RGBK, COLOR_SPACE_YIQ, COLOR_SPACE_YIQK};
    int32_t served = 0;
    // Tries all 36 ordered pairs of the six spaces. Each same-space pair must come back as the
    // same-space converter.
    for (int32_t from : spaces)
        for (int32_t to : spaces) {
            std::unique_ptr<ColorConverter> c(
                createColorConverter(pixelFormat(to, SAMPLE_TYPE_U8), pixelFormat(from, SAMPLE_TYPE_U8)));
            if (from == to) {
                // dynamic_cast of a null converter is also null, so a missing same-space converter
                // fails here too.
                EXPECT_TRUE(dynamic_cast<SameSpaceConverterU8U8*>(c.get())) << from;
            }
            served += c != nullptr;
        }
    EXPECT_EQ(served, 6 + 12);  // six same-space pairs, ten pairs and grey from YIQ and YIQK
    // Grey to YIQ is one of the 18 pairs without a converter, even though YIQ to grey has one.
    EXPECT_EQ(createColorConverter(pixelFormat(COLOR_SPACE_YIQ, SAMPLE_TYPE_U8),
                                   pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8)),
              nullptr);
}

TEST_F(ColorConverterFactoriesTest, FactoriesChooseBySampleTypesOnly)
{
    RgbToGrayConverterFactory factory;
    // make takes the destination type, then the source type, with the spaces fixed as RGB to grey
    // so that only sample types vary.
    const auto make = [&](int32_t destinationType, int32_t sourceType) {
        return factory.create(pixelFormat(COLOR_SPACE_GRAY, destinationType), pixelFormat(COLOR_SPACE_RGB, sourceType));
    };
    EXPECT_TRUE(madeBy<RgbToGrayConverterU8U8>(make(SAMPLE_TYPE_U8, SAMPLE_TYPE_U8)));
    EXPECT_TRUE(madeBy<RgbToGrayConverterU16U8>(make(SAMPLE_TYPE_U8, SAMPLE_TYPE_U16)));
    EXPECT_TRUE(madeBy<RgbToGrayConverterF32U8>(make(SAMPLE_TYPE_U8, SAMPLE_TYPE_F32)));
    // Integer and double types, and values that are not sample types such as -1, are refused on
    // either side.
    for (int32_t other : {int32_t(SAMPLE_TYPE_I32), int32_t(SAMPLE_TYPE_F64), 3, -1}) {
        EXPECT_EQ(make(other, SAMPLE_TYPE_U8), nullptr) << other;
        EXPECT_EQ(make(SAMPLE_TYPE_U8, other), nullptr) << other;
    }
    // 16-bit and float destinations only where their creators were filled in: the export
    // library never fills them, the decoder library fills all of them at module start.
    clearWideCreators();
    // With the wide slots empty, a 16-bit or float destination gives null even for source types
    // the 8-bit path accepts.
    EXPECT_EQ(make(SAMPLE_TYPE_F32, SAMPLE_TYPE_U16), nullptr);
    EXPECT_EQ(make(SAMPLE_TYPE_U16, SAMPLE_TYPE_U8), nullptr);
    registerWideConverterCreators();
    EXPECT_TRUE(madeBy<RgbToGrayConverterU16F32>(make(SAMPLE_TYPE_F32, SAMPLE_TYPE_U16)));
    EXPECT_TRUE(madeBy<RgbToGrayConverterU8U16>(make(SAMPLE_TYPE_U16, SAMPLE_TYPE_U8)));
    EXPECT_TRUE(madeBy<RgbToGrayConverterF32U16>(make(SAMPLE_TYPE_U16, SAMPLE_TYPE_F32)));
    // Filling the wide creators does not widen the sources: I32 and F64 input is still refused.
    for (int32_t other : {int32_t(SAMPLE_TYPE_I32), int32_t(SAMPLE_TYPE_F64)}) {
        EXPECT_EQ(make(SAMPLE_TYPE_U16, other), nullptr) << other;
        EXPECT_EQ(make(SAMPLE_TYPE_F32, other), nullptr) << other;
    }
    // Emptied again so the creators filled here do not carry over into later tests in this
    // process.
    clearWideCreators();
    EXPECT_EQ(make(SAMPLE_TYPE_F32, SAMPLE_TYPE_U16), nullptr);
    // Creators of 8-bit destinations are built in.
    EXPECT_NE(converterCreator(ConverterPair::SameSpace, SAMPLE_TYPE_F32, SAMPLE_TYPE_U8), nullptr);
    // converterCreator takes pair, source, destination. The line above shows that the F32-source,
    // U8-destination same-space creator survives clearing; an I32 source has no creator at all.
    EXPECT_EQ(converterCreator(ConverterPair::SameSpace, SAMPLE_TYPE_I32, SAMPLE_TYPE_U8), nullptr);
}

TEST_F(ColorConverterFactoriesTest, FactoryColourSpacesAndTheirChecks)
{
    struct Case {
        std::unique_ptr<PairConverterFactory> factory;
        int32_t source, destination;
    };
    std::vector<Case> cases;
    // The expected values are the raw codes each factory reports. The same-space factory reports
    // -1 for both.
    cases.push_back({std::make_unique<CmykToRgbConverterFactory>(), 2, 0});
    cases.push_back({std::make_unique<GrayToRgbConverterFactory>(), 3, 0});
    cases.push_back({std::make_unique<YiqkToRgbConverterFactory>(), 11, 0});
    cases.push_back({std::make_unique<SameSpaceConverterFactory>(), -1, -1});
    for (const Case& c : cases) {
        EXPECT_EQ(c.factory->sourceColorSpace(), c.source);
        EXPECT_EQ(c.factory->destinationColorSpace(), c.destination);
    }
    // A factory never looks at colour spaces; the converter's setup does.
    const PixelProperties rgb = pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U8);
    // The CMYK-to-RGB factory still builds a converter for RGB to RGB. The mismatch shows up only
    // when a pixel is converted, as the thrown status.
    std::unique_ptr<ColorConverter> converter(cases[0].factory->create(rgb, rgb));
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(thrownCode([&] { convertPixel<uint8_t>(*converter, rgb, rgb, std::vector<uint8_t>{1, 2, 3}); }),
              QV_STS_CONVERTER_COLOR_SPACES);
}

TEST_F(ColorConverterFactoriesTest, SameSpaceWithDifferentSampleTypesReachesTheDefault)
{
    std::unique_ptr<ColorConverter> converter(createColorConverter(pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8),
                                                                   pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U16)));
    EXPECT_TRUE(dynamic_cast<SameSpaceConverterU16U8*>(converter.get()));
    // 512 comes out as 2, so the value is scaled to eight bits rather than cut to its low byte,
    // which would be 0.
    EXPECT_EQ(convertPixel<uint8_t>(*converter, pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8),
                                    pixelFormat(COLOR_SPACE_GRAY, SAMPLE_TYPE_U16), std::vector<uint16_t>{512}),
              std::vector<uint8_t>{2});
}

} // namespace
} // namespace Quorvel
