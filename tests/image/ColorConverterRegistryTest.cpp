/*
 * Tests the shared colour converter registry. Factories filed under a destination and source pair
 * are tried first, and a default factory serves only certain combinations. The registry deletes
 * every factory it replaces or clears. FakeColorConverterFactory counts the converters it creates
 * in a shared log, and can count its own deletions, so each test reads those counters after
 * calling createColorConverter. TearDown clears the registry so that no factory carries over into
 * the next test.
 */
#include "image/ColorConverterRegistry.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/common/FakeColorConverter.h"

namespace Quorvel {
using namespace QuorvelTest;
namespace {

// Properties with only the colour space set, which is all these lookups need.
PixelProperties space(int32_t colorSpace)
{
    PixelProperties p;
    p.setColorSpace(colorSpace);
    return p;
}

class ColorConverterRegistryTest : public ::testing::Test {
protected:
    void TearDown() override { clearColorConverterFactories(); }

    // Shared pointers keep each log alive whether the fixture or the registry's factories let go
    // of it last.
    std::shared_ptr<FakeConverterLog> pairLog = std::make_shared<FakeConverterLog>();
    std::shared_ptr<FakeConverterLog> defaultLog = std::make_shared<FakeConverterLog>();
    // Incremented by the factories given its address, once per factory deleted.
    int deletions = 0;
};

TEST_F(ColorConverterRegistryTest, PairsThenDefaultForSameSpaceAndGreyFromLuma)
{
    registerColorConverterFactory(new FakeColorConverterFactory(COLOR_SPACE_CMYK, COLOR_SPACE_RGB, pairLog));
    setDefaultColorConverterFactory(new FakeColorConverterFactory(-1, -1, defaultLog));

    // The default is reached only for equal spaces and for grey from YIQ or YIQK. Pairs such as
    // YIQ from grey get nothing.
    const struct {
        int32_t destination, source;
        int pairMade, defaultMade;
    } cases[] = {
        {COLOR_SPACE_RGB, COLOR_SPACE_CMYK, 1, 0},
        {COLOR_SPACE_CMYK, COLOR_SPACE_RGB, 0, 0},   // other direction: nothing filed
        {COLOR_SPACE_RGB, COLOR_SPACE_RGB, 0, 1},
        {COLOR_SPACE_GRAY, COLOR_SPACE_YIQK, 0, 1},
        {COLOR_SPACE_GRAY, COLOR_SPACE_YIQ, 0, 1},
        {COLOR_SPACE_YIQ, COLOR_SPACE_GRAY, 0, 0},
        {3000, 3000, 0, 1},
    };
    for (const auto& c : cases) {
        pairLog->created = defaultLog->created = 0;
        std::unique_ptr<ColorConverter> converter(createColorConverter(space(c.destination), space(c.source)));
        EXPECT_EQ(converter != nullptr, c.pairMade + c.defaultMade > 0) << c.destination << "<-" << c.source;
        EXPECT_EQ(pairLog->created, c.pairMade) << c.destination << "<-" << c.source;
        EXPECT_EQ(defaultLog->created, c.defaultMade) << c.destination << "<-" << c.source;
    }
    // Only the filed pair counts; the default factory is not included in
    // colorConverterFactoryCount.
    EXPECT_EQ(colorConverterFactoryCount(), 1u);
}

TEST_F(ColorConverterRegistryTest, RegisteredPairThatCannotServeIsNotPassedOn)
{
    // A filed pair that declines still decides the lookup: the default is not consulted, even
    // though the spaces are equal.
    registerColorConverterFactory(
        new FakeColorConverterFactory(COLOR_SPACE_RGB, COLOR_SPACE_RGB, pairLog, /*serves=*/false));
    setDefaultColorConverterFactory(new FakeColorConverterFactory(-1, -1, defaultLog));
    EXPECT_EQ(createColorConverter(space(COLOR_SPACE_RGB), space(COLOR_SPACE_RGB)), nullptr);
    EXPECT_EQ(defaultLog->created, 0);
}

TEST_F(ColorConverterRegistryTest, ReplacingAndClearingDeleteFactories)
{
    registerColorConverterFactory(
        new FakeColorConverterFactory(COLOR_SPACE_RGB, COLOR_SPACE_CMYK, pairLog, true, &deletions));
    // Filing the same pair again deletes the earlier factory, just as replacing the default
    // deletes the old default.
    registerColorConverterFactory(
        new FakeColorConverterFactory(COLOR_SPACE_RGB, COLOR_SPACE_CMYK, pairLog, true, &deletions));
    EXPECT_EQ(deletions, 1);
    setDefaultColorConverterFactory(new FakeColorConverterFactory(-1, -1, defaultLog, true, &deletions));
    setDefaultColorConverterFactory(new FakeColorConverterFactory(-1, -1, defaultLog, true, &deletions));
    EXPECT_EQ(deletions, 2);

    // Failed lookups add nothing to the registry.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(createColorConverter(space(COLOR_SPACE_YIQ), space(COLOR_SPACE_CMYK)), nullptr);
    EXPECT_EQ(colorConverterFactoryCount(), 1u);

    // Clearing deletes the remaining pair and default, bringing deletions to 4. A second clear on
    // the empty registry returns normally, and afterwards not even RGB to RGB converts.
    clearColorConverterFactories();
    EXPECT_EQ(deletions, 4);
    EXPECT_EQ(colorConverterFactoryCount(), 0u);
    clearColorConverterFactories();
    EXPECT_EQ(createColorConverter(space(COLOR_SPACE_RGB), space(COLOR_SPACE_RGB)), nullptr);
}

} // namespace
} // namespace Quorvel
