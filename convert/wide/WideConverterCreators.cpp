/*
 * Registers the 16-bit and float destinations of eleven conversion pairs in the converter creator
 * table. For each pair, fillWide instantiates that pair's converter template over the three source
 * sample types and the two wide destination types, which makes 66 entries in all.
 */
#include "convert/wide/WideConverterCreators.h"

#include "convert/ColorConverterFactories.h"
#include "convert/ColorConverters.h"

namespace Quorvel {

namespace {

// The six leaves of one pair whose destination is 16-bit or float.
template <template <typename, typename> class Converter>
void fillWide(ConverterPair pair)
{
    // Each entry maps (pair, source type, destination type) to the creator of one template
    // instance; fillWide sets no 8-bit destinations.
    setConverterCreator(pair, SAMPLE_TYPE_U8, SAMPLE_TYPE_U16, &createConverter<Converter<uint8_t, uint16_t>>);
    setConverterCreator(pair, SAMPLE_TYPE_U16, SAMPLE_TYPE_U16, &createConverter<Converter<uint16_t, uint16_t>>);
    setConverterCreator(pair, SAMPLE_TYPE_F32, SAMPLE_TYPE_U16, &createConverter<Converter<float, uint16_t>>);
    setConverterCreator(pair, SAMPLE_TYPE_U8, SAMPLE_TYPE_F32, &createConverter<Converter<uint8_t, float>>);
    setConverterCreator(pair, SAMPLE_TYPE_U16, SAMPLE_TYPE_F32, &createConverter<Converter<uint16_t, float>>);
    setConverterCreator(pair, SAMPLE_TYPE_F32, SAMPLE_TYPE_F32, &createConverter<Converter<float, float>>);
}

} // namespace

void registerWideConverterCreators()
{
    // Must run before the converter factories are registered, so that they see these entries.
    fillWide<CmykToRgbConverter>(ConverterPair::CmykToRgb);
    fillWide<CmykToRgbkConverter>(ConverterPair::CmykToRgbk);
    fillWide<RgbToCmykConverter>(ConverterPair::RgbToCmyk);
    fillWide<RgbToGrayConverter>(ConverterPair::RgbToGray);
    fillWide<YiqToRgbConverter>(ConverterPair::YiqToRgb);
    fillWide<RgbToYiqConverter>(ConverterPair::RgbToYiq);
    fillWide<CmykToYiqkConverter>(ConverterPair::CmykToYiqk);
    fillWide<YiqkToCmykConverter>(ConverterPair::YiqkToCmyk);
    fillWide<YiqkToRgbConverter>(ConverterPair::YiqkToRgb);
    fillWide<GrayToRgbConverter>(ConverterPair::GrayToRgb);
    fillWide<SameSpaceConverter>(ConverterPair::SameSpace);
}

} // namespace Quorvel
