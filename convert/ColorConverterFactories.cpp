/*
 * Keeps one table of converter creators, indexed by colour-space pair, source sample type and
 * destination sample type, and files one factory per pair in the converter registry. The table is
 * built on first use with the 8-bit-destination creators only. setConverterCreator can then add or
 * replace entries. PairConverterFactory::createForSampleTypes reads its own pair's row with the
 * two sample types and calls the creator it finds.
 */
#include "convert/ColorConverterFactories.h"

#include <new>

#include "convert/ColorConverters.h"
#include "image/ColorConverterRegistry.h"
#include "image/PixelProperties.h"

namespace Quorvel {

namespace {

// The second and third extents of the creator table, one slot each for 8-bit, 16-bit and float
// samples.
constexpr int32_t SAMPLE_INDEX_COUNT = 3;

// 0 for 8-bit, 1 for 16-bit, 2 for float samples; -1 for any other sample type.
int32_t sampleIndex(int32_t sampleType)
{
    // A result of -1 makes setConverterCreator ignore the call and converterCreator return null.
    switch (sampleType) {
    case SAMPLE_TYPE_U8:
        return 0;
    case SAMPLE_TYPE_U16:
        return 1;
    case SAMPLE_TYPE_F32:
        return 2;
    default:
        return -1;
    }
}

// creators[pair][source][destination]
using CreatorTable = ConverterCreator[CONVERTER_PAIR_COUNT][SAMPLE_INDEX_COUNT][SAMPLE_INDEX_COUNT];

// Fills only destination slot 0, the 8-bit one, for each of the three source types; for example,
// [pair][2][0] turns float samples into 8-bit ones. Destination slots 1 and 2 stay null until
// setConverterCreator writes them.
template <template <typename, typename> class Converter>
void fillNarrow(CreatorTable& table, ConverterPair pair)
{
    table[int32_t(pair)][0][0] = &createConverter<Converter<uint8_t, uint8_t>>;
    table[int32_t(pair)][1][0] = &createConverter<Converter<uint16_t, uint8_t>>;
    table[int32_t(pair)][2][0] = &createConverter<Converter<float, uint8_t>>;
}

struct Creators {
    // Value-initialised, so every slot not written by fillNarrow or setConverterCreator reads as a
    // null creator.
    CreatorTable table = {};

    Creators()
    {
        // Each call writes only its own pair's row, so the order of the calls does not matter.
        fillNarrow<CmykToRgbConverter>(table, ConverterPair::CmykToRgb);
        fillNarrow<CmykToRgbkConverter>(table, ConverterPair::CmykToRgbk);
        fillNarrow<RgbToCmykConverter>(table, ConverterPair::RgbToCmyk);
        fillNarrow<RgbToGrayConverter>(table, ConverterPair::RgbToGray);
        fillNarrow<YiqToRgbConverter>(table, ConverterPair::YiqToRgb);
        fillNarrow<RgbToYiqConverter>(table, ConverterPair::RgbToYiq);
        fillNarrow<CmykToYiqkConverter>(table, ConverterPair::CmykToYiqk);
        fillNarrow<YiqkToCmykConverter>(table, ConverterPair::YiqkToCmyk);
        fillNarrow<YiqkToRgbConverter>(table, ConverterPair::YiqkToRgb);
        fillNarrow<GrayToRgbConverter>(table, ConverterPair::GrayToRgb);
        fillNarrow<SameSpaceConverter>(table, ConverterPair::SameSpace);
    }
};

// A function-local static, built on the first lookup or write. Later writes rely on the table
// being changed only while the library loads.
Creators& creators()
{
    static Creators instance;
    return instance;
}

// Keeps enum values cast from out-of-range integers from indexing outside the table.
bool validPair(ConverterPair pair)
{
    return int32_t(pair) >= 0 && int32_t(pair) < CONVERTER_PAIR_COUNT;
}

} // namespace

// Invalid arguments are ignored without a report. A null creator clears its slot, and a call can
// replace a built-in 8-bit entry.
void setConverterCreator(ConverterPair pair, int32_t sourceSampleType, int32_t destinationSampleType,
                         ConverterCreator creator)
{
    const int32_t s = sampleIndex(sourceSampleType);
    const int32_t d = sampleIndex(destinationSampleType);
    if (validPair(pair) && s >= 0 && d >= 0)
        creators().table[int32_t(pair)][s][d] = creator;
}

// Null for an unknown pair or sample type, and also for a slot that has never been filled.
ConverterCreator converterCreator(ConverterPair pair, int32_t sourceSampleType, int32_t destinationSampleType)
{
    const int32_t s = sampleIndex(sourceSampleType);
    const int32_t d = sampleIndex(destinationSampleType);
    if (!validPair(pair) || s < 0 || d < 0)
        return nullptr;
    return creators().table[int32_t(pair)][s][d];
}

// The lookup takes the source first, unlike this method. For example, 16-bit CMYK into 8-bit RGB
// reads [CmykToRgb][1][0]. The result is null when there is no creator or when allocation fails.
ColorConverter* PairConverterFactory::createForSampleTypes(const PixelProperties& destination,
                                                           const PixelProperties& source)
{
    const ConverterCreator creator = converterCreator(pair_, source.sampleType(), destination.sampleType());
    return creator ? creator() : nullptr;
}

void registerColorConverterFactories()
{
    // Without memory for a factory the pair is left out: lookups then find no converter
    // for it, which callers already report.
    const auto add = [](ColorConverterFactory* factory) {
        if (factory)
            registerColorConverterFactory(factory);
    };
    add(new (std::nothrow) CmykToRgbConverterFactory);
    add(new (std::nothrow) CmykToRgbkConverterFactory);
    add(new (std::nothrow) RgbToCmykConverterFactory);
    add(new (std::nothrow) RgbToGrayConverterFactory);
    add(new (std::nothrow) YiqToRgbConverterFactory);
    add(new (std::nothrow) RgbToYiqConverterFactory);
    add(new (std::nothrow) CmykToYiqkConverterFactory);
    add(new (std::nothrow) YiqkToCmykConverterFactory);
    add(new (std::nothrow) YiqkToRgbConverterFactory);
    add(new (std::nothrow) GrayToRgbConverterFactory);
    // The same-space factory is only made the default, not filed under a pair. If its allocation
    // fails, no default is set.
    if (ColorConverterFactory* sameSpace = new (std::nothrow) SameSpaceConverterFactory)
        setDefaultColorConverterFactory(sameSpace);
}

// Leaves the creator table as it is, so entries written by setConverterCreator remain after stop.
void unregisterColorConverterFactories()
{
    clearColorConverterFactories();
}

} // namespace Quorvel
