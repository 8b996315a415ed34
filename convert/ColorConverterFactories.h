#pragma once
#include <cstdint>
#include <new>

#include "convert/ColorConverterFactory.h"

namespace Quorvel {

// The colour-space pairs that have converters; SameSpace is the registry's default.
enum class ConverterPair : int32_t {
    CmykToRgb,
    CmykToRgbk,
    RgbToCmyk,
    RgbToGray,
    YiqToRgb,
    RgbToYiq,
    CmykToYiqk,
    YiqkToCmyk,
    YiqkToRgb,
    GrayToRgb,
    SameSpace,
};
constexpr int32_t CONVERTER_PAIR_COUNT = 11;

// Makes one new converter, or returns null when memory runs out.
using ConverterCreator = ColorConverter* (*)();

// The creators by pair and element types. Those into 8-bit samples are built in; those into
// 16-bit and float samples are filled in only by the library that carries them, so without
// them every factory answers null for those destinations. The table is written while the
// library loads and only read afterwards. Sample types other than 8-bit, 16-bit and float
// have no entry.
void setConverterCreator(ConverterPair pair, int32_t sourceSampleType, int32_t destinationSampleType,
                         ConverterCreator creator);
ConverterCreator converterCreator(ConverterPair pair, int32_t sourceSampleType, int32_t destinationSampleType);

// Creator of a converter class.
template <typename Converter>
ColorConverter* createConverter()
{
    return new (std::nothrow) Converter;
}

// A factory for one pair: chooses the converter by the destination's and then the source's
// sample type; it never looks at colour spaces.
class PairConverterFactory : public ColorConverterFactory {
public:
    PairConverterFactory(ConverterPair pair, int32_t sourceColorSpace, int32_t destinationColorSpace)
        : pair_(pair), sourceColorSpace_(sourceColorSpace), destinationColorSpace_(destinationColorSpace)
    {
    }

    int32_t destinationColorSpace() const override { return destinationColorSpace_; }
    int32_t sourceColorSpace() const override { return sourceColorSpace_; }
    ColorConverter* createForSampleTypes(const PixelProperties& destination, const PixelProperties& source) override;

    ConverterPair pair() const { return pair_; }

private:
    ConverterPair pair_;
    int32_t sourceColorSpace_;
    int32_t destinationColorSpace_;
};

#define QV_PAIR_FACTORY(Name, Source, Destination)                                                    \
    class Name##ConverterFactory final : public PairConverterFactory {                               \
    public:                                                                                          \
        Name##ConverterFactory() : PairConverterFactory(ConverterPair::Name, Source, Destination) {} \
    };
QV_PAIR_FACTORY(CmykToRgb, 2, 0)
QV_PAIR_FACTORY(CmykToRgbk, 2, 4)
QV_PAIR_FACTORY(RgbToCmyk, 0, 2)
QV_PAIR_FACTORY(RgbToGray, 0, 3)
QV_PAIR_FACTORY(YiqToRgb, 10, 0)
QV_PAIR_FACTORY(RgbToYiq, 0, 10)
QV_PAIR_FACTORY(CmykToYiqk, 2, 11)
QV_PAIR_FACTORY(YiqkToCmyk, 11, 2)
QV_PAIR_FACTORY(YiqkToRgb, 11, 0)
QV_PAIR_FACTORY(GrayToRgb, 3, 0)
QV_PAIR_FACTORY(SameSpace, -1, -1)
#undef QV_PAIR_FACTORY

// Module start of either library: files the ten pair factories under their "%d.to.%d" keys
// in the converter registry, in the order above, then makes the same-space factory the
// default. Module stop empties the registry.
void registerColorConverterFactories();
void unregisterColorConverterFactories();

} // namespace Quorvel
