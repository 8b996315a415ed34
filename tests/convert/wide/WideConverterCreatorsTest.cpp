/*
 * Checks that registerWideConverterCreators makes converterCreator hand out, for each
 * ConverterPair, a creator whose product is the pair's converter template instantiated on the
 * source and destination element types, for all six combinations into 16-bit and float samples. It
 * also checks that an 8-bit leaf still resolves to its own class. A second test goes through
 * createColorConverter after the wide creators and the colour converter factories are both
 * registered. It shows that formats with 16-bit or float destinations find a converter, while
 * unsupported sample types on either side yield null.
 */
#include "convert/wide/WideConverterCreators.h"

#include <gtest/gtest.h>
#include <memory>

#include "convert/ColorConverterFactories.h"
#include "convert/ColorConverters.h"
#include "image/ColorConverterRegistry.h"
#include "tests/convert/ConverterTestSupport.h"

namespace Quorvel {
namespace {

template <typename Converter>
bool creatorMakes(ConverterPair pair, int32_t source, int32_t destination)
{
    // An unregistered pair and type combination gives an empty creator and a plain false, so a
    // missing leaf fails its expectation instead of crashing; the made converter is owned by a
    // unique_ptr so it is deleted after the type check.
    const ConverterCreator creator = converterCreator(pair, source, destination);
    if (!creator)
        return false;
    std::unique_ptr<ColorConverter> made(creator());
    // The dynamic_cast succeeds only if the made object is a Converter or derives from one.
    return dynamic_cast<Converter*>(made.get()) != nullptr;
}

// The six leaves of a pair into 16-bit and float samples, each the class of its element types.
template <template <typename, typename> class Converter>
void expectWideLeaves(ConverterPair pair)
{
    // The six expectations below don't name the pair, so a failure is labelled with the pair's
    // numeric value.
    SCOPED_TRACE(int32_t(pair));
    EXPECT_TRUE((creatorMakes<Converter<uint8_t, uint16_t>>(pair, SAMPLE_TYPE_U8, SAMPLE_TYPE_U16)));
    EXPECT_TRUE((creatorMakes<Converter<uint16_t, uint16_t>>(pair, SAMPLE_TYPE_U16, SAMPLE_TYPE_U16)));
    EXPECT_TRUE((creatorMakes<Converter<float, uint16_t>>(pair, SAMPLE_TYPE_F32, SAMPLE_TYPE_U16)));
    EXPECT_TRUE((creatorMakes<Converter<uint8_t, float>>(pair, SAMPLE_TYPE_U8, SAMPLE_TYPE_F32)));
    EXPECT_TRUE((creatorMakes<Converter<uint16_t, float>>(pair, SAMPLE_TYPE_U16, SAMPLE_TYPE_F32)));
    EXPECT_TRUE((creatorMakes<Converter<float, float>>(pair, SAMPLE_TYPE_F32, SAMPLE_TYPE_F32)));
}

TEST(WideConverterCreatorsTest, EveryPairGetsItsSixWideLeaves)
{
    // Registration comes before every lookup in this test.
    registerWideConverterCreators();
    expectWideLeaves<CmykToRgbConverter>(ConverterPair::CmykToRgb);
    expectWideLeaves<CmykToRgbkConverter>(ConverterPair::CmykToRgbk);
    expectWideLeaves<RgbToCmykConverter>(ConverterPair::RgbToCmyk);
    expectWideLeaves<RgbToGrayConverter>(ConverterPair::RgbToGray);
    expectWideLeaves<YiqToRgbConverter>(ConverterPair::YiqToRgb);
    expectWideLeaves<RgbToYiqConverter>(ConverterPair::RgbToYiq);
    expectWideLeaves<CmykToYiqkConverter>(ConverterPair::CmykToYiqk);
    expectWideLeaves<YiqkToCmykConverter>(ConverterPair::YiqkToCmyk);
    expectWideLeaves<YiqkToRgbConverter>(ConverterPair::YiqkToRgb);
    expectWideLeaves<GrayToRgbConverter>(ConverterPair::GrayToRgb);
    expectWideLeaves<SameSpaceConverter>(ConverterPair::SameSpace);
    // The 8-bit leaves stay as they were.
    EXPECT_TRUE((creatorMakes<CmykToRgbConverterF32U8>(ConverterPair::CmykToRgb, SAMPLE_TYPE_F32, SAMPLE_TYPE_U8)));
}

TEST(WideConverterCreatorsTest, RegistryServesWideDestinationsThroughThePairKeys)
{
    registerWideConverterCreators();
    registerColorConverterFactories();
    struct Case {
        int32_t source, destination, sourceType, destinationType;
    };
    const Case cases[] = {
        {COLOR_SPACE_RGB, COLOR_SPACE_GRAY, SAMPLE_TYPE_U16, SAMPLE_TYPE_F32},
        {COLOR_SPACE_CMYK, COLOR_SPACE_RGB, SAMPLE_TYPE_U8, SAMPLE_TYPE_U16},
        {COLOR_SPACE_YIQK, COLOR_SPACE_GRAY, SAMPLE_TYPE_F32, SAMPLE_TYPE_U16},
        {COLOR_SPACE_GRAY, COLOR_SPACE_GRAY, SAMPLE_TYPE_F32, SAMPLE_TYPE_U16},
    };
    for (const Case& c : cases) {
        // The destination format is passed first, then the source.
        std::unique_ptr<ColorConverter> converter(createColorConverter(pixelFormat(c.destination, c.destinationType),
                                                                       pixelFormat(c.source, c.sourceType)));
        // The source and destination numbers are streamed so that a failing case can be
        // identified.
        EXPECT_NE(converter, nullptr) << c.source << ".to." << c.destination;
    }
    // No leaf for sample types other than 8-bit, 16-bit and float, on either side.
    EXPECT_EQ(createColorConverter(pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_F32),
                                   pixelFormat(COLOR_SPACE_CMYK, SAMPLE_TYPE_I32)),
              nullptr);
    // The case above has an unsupported source type (I32) and this one an unsupported destination
    // type (F64), so each side is rejected on its own.
    EXPECT_EQ(createColorConverter(pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_F64),
                                   pixelFormat(COLOR_SPACE_RGB, SAMPLE_TYPE_U16)),
              nullptr);
    // The factories are unregistered so that later tests start without them; the wide creators are
    // not unregistered.
    unregisterColorConverterFactories();
}

} // namespace
} // namespace Quorvel
