/*
 * Names the converter class for each colour-space pair as a PairConverter wrapping that pair's
 * kernel, with the source element type as the first template parameter and the destination's as
 * the second. The factories' fillNarrow takes these two-parameter alias templates as template
 * template arguments and files each instantiation under [pair][source][destination], so the
 * parameter order must stay as it is: swapped, a converter would land in the wrong table cell.
 * SameSpaceConverter and SameSpaceKernel come from their own header and are named here in the same
 * way. The fixed-type names below give all nine combinations of 8-bit, 16-bit and float for every
 * pair and its kernel. Of these, the built-in creator table instantiates only the three with an
 * 8-bit destination.
 */
#pragma once
#include <cstdint>

#include "convert/ColorKernels.h"
#include "convert/SameSpaceConverter.h"
#include "convert/TypedColorConverter.h"

namespace Quorvel {

// The converter classes by colour-space pair, and their names by element types: the
// source's letters come first, so CmykToRgbConverterU16U8 turns 16-bit CMYK into 8-bit RGB.

template <typename S, typename D>
using CmykToRgbConverter = PairConverter<CmykToRgbKernel<S, D>>;
// fillNarrow files this under ConverterPair::CmykToRgbk, whose factory is registered from colour
// space 2 to colour space 4. So it shares its source space with CmykToRgb but has a different
// destination space.
template <typename S, typename D>
using CmykToRgbkConverter = PairConverter<CmykToRgbkKernel<S, D>>;
// Filed under ConverterPair::RgbToCmyk, whose factory goes from colour space 0 to 2, the reverse
// of the CmykToRgb factory's 2 to 0.
template <typename S, typename D>
using RgbToCmykConverter = PairConverter<RgbToCmykKernel<S, D>>;
// Filed under ConverterPair::RgbToGray, whose factory goes from colour space 0 to 3. GrayToRgb at
// the end of the list covers the opposite direction.
template <typename S, typename D>
using RgbToGrayConverter = PairConverter<RgbToGrayKernel<S, D>>;
// Filed under ConverterPair::YiqToRgb, whose factory goes from colour space 10 to 0.
template <typename S, typename D>
using YiqToRgbConverter = PairConverter<YiqToRgbKernel<S, D>>;
// Filed under ConverterPair::RgbToYiq, whose factory goes from colour space 0 to 10, the reverse
// of YiqToRgb.
template <typename S, typename D>
using RgbToYiqConverter = PairConverter<RgbToYiqKernel<S, D>>;
// Filed under ConverterPair::CmykToYiqk, whose factory goes from colour space 2 to 11. That
// destination, 11, differs from the 10 used by the YiqToRgb and RgbToYiq factories.
template <typename S, typename D>
using CmykToYiqkConverter = PairConverter<CmykToYiqkKernel<S, D>>;
// Filed under ConverterPair::YiqkToCmyk, whose factory goes from colour space 11 to 2, the reverse
// of CmykToYiqk.
template <typename S, typename D>
using YiqkToCmykConverter = PairConverter<YiqkToCmykKernel<S, D>>;
// Filed under ConverterPair::YiqkToRgb, whose factory goes from colour space 11 to 0. It is the
// third factory into space 0, besides those from spaces 2 and 10.
template <typename S, typename D>
using YiqkToRgbConverter = PairConverter<YiqkToRgbKernel<S, D>>;
// The last pair alias, filed under ConverterPair::GrayToRgb with a factory from colour space 3 to
// 0. SameSpaceConverter, filed under ConverterPair::SameSpace, is not given a pair alias here, and
// its factory is installed as the registry's default instead of being registered for a pair.
template <typename S, typename D>
using GrayToRgbConverter = PairConverter<GrayToRgbKernel<S, D>>;

using CmykToRgbConverterU8U8 = CmykToRgbConverter<uint8_t, uint8_t>;
using CmykToRgbConverterU8U16 = CmykToRgbConverter<uint8_t, uint16_t>;
using CmykToRgbConverterU8F32 = CmykToRgbConverter<uint8_t, float>;
using CmykToRgbConverterU16U8 = CmykToRgbConverter<uint16_t, uint8_t>;
using CmykToRgbConverterU16U16 = CmykToRgbConverter<uint16_t, uint16_t>;
using CmykToRgbConverterU16F32 = CmykToRgbConverter<uint16_t, float>;
using CmykToRgbConverterF32U8 = CmykToRgbConverter<float, uint8_t>;
using CmykToRgbConverterF32U16 = CmykToRgbConverter<float, uint16_t>;
using CmykToRgbConverterF32F32 = CmykToRgbConverter<float, float>;
using CmykToRgbKernelU8U8 = CmykToRgbKernel<uint8_t, uint8_t>;
using CmykToRgbKernelU8U16 = CmykToRgbKernel<uint8_t, uint16_t>;
using CmykToRgbKernelU8F32 = CmykToRgbKernel<uint8_t, float>;
using CmykToRgbKernelU16U8 = CmykToRgbKernel<uint16_t, uint8_t>;
using CmykToRgbKernelU16U16 = CmykToRgbKernel<uint16_t, uint16_t>;
using CmykToRgbKernelU16F32 = CmykToRgbKernel<uint16_t, float>;
using CmykToRgbKernelF32U8 = CmykToRgbKernel<float, uint8_t>;
using CmykToRgbKernelF32U16 = CmykToRgbKernel<float, uint16_t>;
using CmykToRgbKernelF32F32 = CmykToRgbKernel<float, float>;

using CmykToRgbkConverterU8U8 = CmykToRgbkConverter<uint8_t, uint8_t>;
using CmykToRgbkConverterU8U16 = CmykToRgbkConverter<uint8_t, uint16_t>;
using CmykToRgbkConverterU8F32 = CmykToRgbkConverter<uint8_t, float>;
using CmykToRgbkConverterU16U8 = CmykToRgbkConverter<uint16_t, uint8_t>;
using CmykToRgbkConverterU16U16 = CmykToRgbkConverter<uint16_t, uint16_t>;
using CmykToRgbkConverterU16F32 = CmykToRgbkConverter<uint16_t, float>;
using CmykToRgbkConverterF32U8 = CmykToRgbkConverter<float, uint8_t>;
using CmykToRgbkConverterF32U16 = CmykToRgbkConverter<float, uint16_t>;
using CmykToRgbkConverterF32F32 = CmykToRgbkConverter<float, float>;
using CmykToRgbkKernelU8U8 = CmykToRgbkKernel<uint8_t, uint8_t>;
using CmykToRgbkKernelU8U16 = CmykToRgbkKernel<uint8_t, uint16_t>;
using CmykToRgbkKernelU8F32 = CmykToRgbkKernel<uint8_t, float>;
using CmykToRgbkKernelU16U8 = CmykToRgbkKernel<uint16_t, uint8_t>;
using CmykToRgbkKernelU16U16 = CmykToRgbkKernel<uint16_t, uint16_t>;
using CmykToRgbkKernelU16F32 = CmykToRgbkKernel<uint16_t, float>;
using CmykToRgbkKernelF32U8 = CmykToRgbkKernel<float, uint8_t>;
using CmykToRgbkKernelF32U16 = CmykToRgbkKernel<float, uint16_t>;
using CmykToRgbkKernelF32F32 = CmykToRgbkKernel<float, float>;

using RgbToCmykConverterU8U8 = RgbToCmykConverter<uint8_t, uint8_t>;
using RgbToCmykConverterU8U16 = RgbToCmykConverter<uint8_t, uint16_t>;
using RgbToCmykConverterU8F32 = RgbToCmykConverter<uint8_t, float>;
using RgbToCmykConverterU16U8 = RgbToCmykConverter<uint16_t, uint8_t>;
using RgbToCmykConverterU16U16 = RgbToCmykConverter<uint16_t, uint16_t>;
using RgbToCmykConverterU16F32 = RgbToCmykConverter<uint16_t, float>;
using RgbToCmykConverterF32U8 = RgbToCmykConverter<float, uint8_t>;
using RgbToCmykConverterF32U16 = RgbToCmykConverter<float, uint16_t>;
using RgbToCmykConverterF32F32 = RgbToCmykConverter<float, float>;
using RgbToCmykKernelU8U8 = RgbToCmykKernel<uint8_t, uint8_t>;
using RgbToCmykKernelU8U16 = RgbToCmykKernel<uint8_t, uint16_t>;
using RgbToCmykKernelU8F32 = RgbToCmykKernel<uint8_t, float>;
using RgbToCmykKernelU16U8 = RgbToCmykKernel<uint16_t, uint8_t>;
using RgbToCmykKernelU16U16 = RgbToCmykKernel<uint16_t, uint16_t>;
using RgbToCmykKernelU16F32 = RgbToCmykKernel<uint16_t, float>;
using RgbToCmykKernelF32U8 = RgbToCmykKernel<float, uint8_t>;
using RgbToCmykKernelF32U16 = RgbToCmykKernel<float, uint16_t>;
using RgbToCmykKernelF32F32 = RgbToCmykKernel<float, float>;

using RgbToGrayConverterU8U8 = RgbToGrayConverter<uint8_t, uint8_t>;
using RgbToGrayConverterU8U16 = RgbToGrayConverter<uint8_t, uint16_t>;
using RgbToGrayConverterU8F32 = RgbToGrayConverter<uint8_t, float>;
using RgbToGrayConverterU16U8 = RgbToGrayConverter<uint16_t, uint8_t>;
using RgbToGrayConverterU16U16 = RgbToGrayConverter<uint16_t, uint16_t>;
using RgbToGrayConverterU16F32 = RgbToGrayConverter<uint16_t, float>;
using RgbToGrayConverterF32U8 = RgbToGrayConverter<float, uint8_t>;
using RgbToGrayConverterF32U16 = RgbToGrayConverter<float, uint16_t>;
using RgbToGrayConverterF32F32 = RgbToGrayConverter<float, float>;
using RgbToGrayKernelU8U8 = RgbToGrayKernel<uint8_t, uint8_t>;
using RgbToGrayKernelU8U16 = RgbToGrayKernel<uint8_t, uint16_t>;
using RgbToGrayKernelU8F32 = RgbToGrayKernel<uint8_t, float>;
using RgbToGrayKernelU16U8 = RgbToGrayKernel<uint16_t, uint8_t>;
using RgbToGrayKernelU16U16 = RgbToGrayKernel<uint16_t, uint16_t>;
using RgbToGrayKernelU16F32 = RgbToGrayKernel<uint16_t, float>;
using RgbToGrayKernelF32U8 = RgbToGrayKernel<float, uint8_t>;
using RgbToGrayKernelF32U16 = RgbToGrayKernel<float, uint16_t>;
using RgbToGrayKernelF32F32 = RgbToGrayKernel<float, float>;

using YiqToRgbConverterU8U8 = YiqToRgbConverter<uint8_t, uint8_t>;
using YiqToRgbConverterU8U16 = YiqToRgbConverter<uint8_t, uint16_t>;
using YiqToRgbConverterU8F32 = YiqToRgbConverter<uint8_t, float>;
using YiqToRgbConverterU16U8 = YiqToRgbConverter<uint16_t, uint8_t>;
using YiqToRgbConverterU16U16 = YiqToRgbConverter<uint16_t, uint16_t>;
using YiqToRgbConverterU16F32 = YiqToRgbConverter<uint16_t, float>;
using YiqToRgbConverterF32U8 = YiqToRgbConverter<float, uint8_t>;
using YiqToRgbConverterF32U16 = YiqToRgbConverter<float, uint16_t>;
using YiqToRgbConverterF32F32 = YiqToRgbConverter<float, float>;
using YiqToRgbKernelU8U8 = YiqToRgbKernel<uint8_t, uint8_t>;
using YiqToRgbKernelU8U16 = YiqToRgbKernel<uint8_t, uint16_t>;
using YiqToRgbKernelU8F32 = YiqToRgbKernel<uint8_t, float>;
using YiqToRgbKernelU16U8 = YiqToRgbKernel<uint16_t, uint8_t>;
using YiqToRgbKernelU16U16 = YiqToRgbKernel<uint16_t, uint16_t>;
using YiqToRgbKernelU16F32 = YiqToRgbKernel<uint16_t, float>;
using YiqToRgbKernelF32U8 = YiqToRgbKernel<float, uint8_t>;
using YiqToRgbKernelF32U16 = YiqToRgbKernel<float, uint16_t>;
using YiqToRgbKernelF32F32 = YiqToRgbKernel<float, float>;

using RgbToYiqConverterU8U8 = RgbToYiqConverter<uint8_t, uint8_t>;
using RgbToYiqConverterU8U16 = RgbToYiqConverter<uint8_t, uint16_t>;
using RgbToYiqConverterU8F32 = RgbToYiqConverter<uint8_t, float>;
using RgbToYiqConverterU16U8 = RgbToYiqConverter<uint16_t, uint8_t>;
using RgbToYiqConverterU16U16 = RgbToYiqConverter<uint16_t, uint16_t>;
using RgbToYiqConverterU16F32 = RgbToYiqConverter<uint16_t, float>;
using RgbToYiqConverterF32U8 = RgbToYiqConverter<float, uint8_t>;
using RgbToYiqConverterF32U16 = RgbToYiqConverter<float, uint16_t>;
using RgbToYiqConverterF32F32 = RgbToYiqConverter<float, float>;
using RgbToYiqKernelU8U8 = RgbToYiqKernel<uint8_t, uint8_t>;
using RgbToYiqKernelU8U16 = RgbToYiqKernel<uint8_t, uint16_t>;
using RgbToYiqKernelU8F32 = RgbToYiqKernel<uint8_t, float>;
using RgbToYiqKernelU16U8 = RgbToYiqKernel<uint16_t, uint8_t>;
using RgbToYiqKernelU16U16 = RgbToYiqKernel<uint16_t, uint16_t>;
using RgbToYiqKernelU16F32 = RgbToYiqKernel<uint16_t, float>;
using RgbToYiqKernelF32U8 = RgbToYiqKernel<float, uint8_t>;
using RgbToYiqKernelF32U16 = RgbToYiqKernel<float, uint16_t>;
using RgbToYiqKernelF32F32 = RgbToYiqKernel<float, float>;

using CmykToYiqkConverterU8U8 = CmykToYiqkConverter<uint8_t, uint8_t>;
using CmykToYiqkConverterU8U16 = CmykToYiqkConverter<uint8_t, uint16_t>;
using CmykToYiqkConverterU8F32 = CmykToYiqkConverter<uint8_t, float>;
using CmykToYiqkConverterU16U8 = CmykToYiqkConverter<uint16_t, uint8_t>;
using CmykToYiqkConverterU16U16 = CmykToYiqkConverter<uint16_t, uint16_t>;
using CmykToYiqkConverterU16F32 = CmykToYiqkConverter<uint16_t, float>;
using CmykToYiqkConverterF32U8 = CmykToYiqkConverter<float, uint8_t>;
using CmykToYiqkConverterF32U16 = CmykToYiqkConverter<float, uint16_t>;
using CmykToYiqkConverterF32F32 = CmykToYiqkConverter<float, float>;
using CmykToYiqkKernelU8U8 = CmykToYiqkKernel<uint8_t, uint8_t>;
using CmykToYiqkKernelU8U16 = CmykToYiqkKernel<uint8_t, uint16_t>;
using CmykToYiqkKernelU8F32 = CmykToYiqkKernel<uint8_t, float>;
using CmykToYiqkKernelU16U8 = CmykToYiqkKernel<uint16_t, uint8_t>;
using CmykToYiqkKernelU16U16 = CmykToYiqkKernel<uint16_t, uint16_t>;
using CmykToYiqkKernelU16F32 = CmykToYiqkKernel<uint16_t, float>;
using CmykToYiqkKernelF32U8 = CmykToYiqkKernel<float, uint8_t>;
using CmykToYiqkKernelF32U16 = CmykToYiqkKernel<float, uint16_t>;
using CmykToYiqkKernelF32F32 = CmykToYiqkKernel<float, float>;

using YiqkToCmykConverterU8U8 = YiqkToCmykConverter<uint8_t, uint8_t>;
using YiqkToCmykConverterU8U16 = YiqkToCmykConverter<uint8_t, uint16_t>;
using YiqkToCmykConverterU8F32 = YiqkToCmykConverter<uint8_t, float>;
using YiqkToCmykConverterU16U8 = YiqkToCmykConverter<uint16_t, uint8_t>;
using YiqkToCmykConverterU16U16 = YiqkToCmykConverter<uint16_t, uint16_t>;
using YiqkToCmykConverterU16F32 = YiqkToCmykConverter<uint16_t, float>;
using YiqkToCmykConverterF32U8 = YiqkToCmykConverter<float, uint8_t>;
using YiqkToCmykConverterF32U16 = YiqkToCmykConverter<float, uint16_t>;
using YiqkToCmykConverterF32F32 = YiqkToCmykConverter<float, float>;
using YiqkToCmykKernelU8U8 = YiqkToCmykKernel<uint8_t, uint8_t>;
using YiqkToCmykKernelU8U16 = YiqkToCmykKernel<uint8_t, uint16_t>;
using YiqkToCmykKernelU8F32 = YiqkToCmykKernel<uint8_t, float>;
using YiqkToCmykKernelU16U8 = YiqkToCmykKernel<uint16_t, uint8_t>;
using YiqkToCmykKernelU16U16 = YiqkToCmykKernel<uint16_t, uint16_t>;
using YiqkToCmykKernelU16F32 = YiqkToCmykKernel<uint16_t, float>;
using YiqkToCmykKernelF32U8 = YiqkToCmykKernel<float, uint8_t>;
using YiqkToCmykKernelF32U16 = YiqkToCmykKernel<float, uint16_t>;
using YiqkToCmykKernelF32F32 = YiqkToCmykKernel<float, float>;

using YiqkToRgbConverterU8U8 = YiqkToRgbConverter<uint8_t, uint8_t>;
using YiqkToRgbConverterU8U16 = YiqkToRgbConverter<uint8_t, uint16_t>;
using YiqkToRgbConverterU8F32 = YiqkToRgbConverter<uint8_t, float>;
using YiqkToRgbConverterU16U8 = YiqkToRgbConverter<uint16_t, uint8_t>;
using YiqkToRgbConverterU16U16 = YiqkToRgbConverter<uint16_t, uint16_t>;
using YiqkToRgbConverterU16F32 = YiqkToRgbConverter<uint16_t, float>;
using YiqkToRgbConverterF32U8 = YiqkToRgbConverter<float, uint8_t>;
using YiqkToRgbConverterF32U16 = YiqkToRgbConverter<float, uint16_t>;
using YiqkToRgbConverterF32F32 = YiqkToRgbConverter<float, float>;
using YiqkToRgbKernelU8U8 = YiqkToRgbKernel<uint8_t, uint8_t>;
using YiqkToRgbKernelU8U16 = YiqkToRgbKernel<uint8_t, uint16_t>;
using YiqkToRgbKernelU8F32 = YiqkToRgbKernel<uint8_t, float>;
using YiqkToRgbKernelU16U8 = YiqkToRgbKernel<uint16_t, uint8_t>;
using YiqkToRgbKernelU16U16 = YiqkToRgbKernel<uint16_t, uint16_t>;
using YiqkToRgbKernelU16F32 = YiqkToRgbKernel<uint16_t, float>;
using YiqkToRgbKernelF32U8 = YiqkToRgbKernel<float, uint8_t>;
using YiqkToRgbKernelF32U16 = YiqkToRgbKernel<float, uint16_t>;
using YiqkToRgbKernelF32F32 = YiqkToRgbKernel<float, float>;

using GrayToRgbConverterU8U8 = GrayToRgbConverter<uint8_t, uint8_t>;
using GrayToRgbConverterU8U16 = GrayToRgbConverter<uint8_t, uint16_t>;
using GrayToRgbConverterU8F32 = GrayToRgbConverter<uint8_t, float>;
using GrayToRgbConverterU16U8 = GrayToRgbConverter<uint16_t, uint8_t>;
using GrayToRgbConverterU16U16 = GrayToRgbConverter<uint16_t, uint16_t>;
using GrayToRgbConverterU16F32 = GrayToRgbConverter<uint16_t, float>;
using GrayToRgbConverterF32U8 = GrayToRgbConverter<float, uint8_t>;
using GrayToRgbConverterF32U16 = GrayToRgbConverter<float, uint16_t>;
using GrayToRgbConverterF32F32 = GrayToRgbConverter<float, float>;
using GrayToRgbKernelU8U8 = GrayToRgbKernel<uint8_t, uint8_t>;
using GrayToRgbKernelU8U16 = GrayToRgbKernel<uint8_t, uint16_t>;
using GrayToRgbKernelU8F32 = GrayToRgbKernel<uint8_t, float>;
using GrayToRgbKernelU16U8 = GrayToRgbKernel<uint16_t, uint8_t>;
using GrayToRgbKernelU16U16 = GrayToRgbKernel<uint16_t, uint16_t>;
using GrayToRgbKernelU16F32 = GrayToRgbKernel<uint16_t, float>;
using GrayToRgbKernelF32U8 = GrayToRgbKernel<float, uint8_t>;
using GrayToRgbKernelF32U16 = GrayToRgbKernel<float, uint16_t>;
using GrayToRgbKernelF32F32 = GrayToRgbKernel<float, float>;

using SameSpaceConverterU8U8 = SameSpaceConverter<uint8_t, uint8_t>;
using SameSpaceConverterU8U16 = SameSpaceConverter<uint8_t, uint16_t>;
using SameSpaceConverterU8F32 = SameSpaceConverter<uint8_t, float>;
using SameSpaceConverterU16U8 = SameSpaceConverter<uint16_t, uint8_t>;
using SameSpaceConverterU16U16 = SameSpaceConverter<uint16_t, uint16_t>;
using SameSpaceConverterU16F32 = SameSpaceConverter<uint16_t, float>;
using SameSpaceConverterF32U8 = SameSpaceConverter<float, uint8_t>;
using SameSpaceConverterF32U16 = SameSpaceConverter<float, uint16_t>;
using SameSpaceConverterF32F32 = SameSpaceConverter<float, float>;
using SameSpaceKernelU8U8 = SameSpaceKernel<uint8_t, uint8_t>;
using SameSpaceKernelU8U16 = SameSpaceKernel<uint8_t, uint16_t>;
using SameSpaceKernelU8F32 = SameSpaceKernel<uint8_t, float>;
using SameSpaceKernelU16U8 = SameSpaceKernel<uint16_t, uint8_t>;
using SameSpaceKernelU16U16 = SameSpaceKernel<uint16_t, uint16_t>;
using SameSpaceKernelU16F32 = SameSpaceKernel<uint16_t, float>;
using SameSpaceKernelF32U8 = SameSpaceKernel<float, uint8_t>;
using SameSpaceKernelF32U16 = SameSpaceKernel<float, uint16_t>;
using SameSpaceKernelF32F32 = SameSpaceKernel<float, float>;

} // namespace Quorvel
