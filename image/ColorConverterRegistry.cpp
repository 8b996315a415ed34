/*
 * Keeps the colour converter factories in one lazily built map, keyed by source and destination
 * colour space codes, plus one fallback factory. Registration and the default setter take raw
 * pointers, own them, and delete whatever they replace. createColorConverter tries the exact pair
 * first and falls back to the default only for same-space or grey-from-YIQ conversions.
 */
#include "image/ColorConverterRegistry.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "convert/ColorConverterFactory.h"
#include "image/PixelProperties.h"

namespace Quorvel {

namespace {

// Owns every factory it holds. A key holds one factory at most, and the map is ordered by key
// string.
struct Registry {
    std::map<std::string, std::unique_ptr<ColorConverterFactory>> factories;
    std::unique_ptr<ColorConverterFactory> defaultFactory;
};

// Built on first use. In a library that is the unload handler's registration, so it is
// destroyed only after the handler has cleared it; a library unloaded before the process ends
// leaves nothing behind.
Registry& registry()
{
    static Registry instance;
    return instance;
}

std::string registryKey(int32_t sourceColorSpace, int32_t destinationColorSpace)
{
    // Far larger than two int codes and the separator need, so the key is never truncated; source
    // 3 and destination 0 give "3.to.0".
    char key[1000];
    std::snprintf(key, sizeof key, "%d.to.%d", int(sourceColorSpace), int(destinationColorSpace));
    return key;
}

} // namespace

void registerColorConverterFactory(ColorConverterFactory* factory)
{
    if (!factory)
        return;
    std::unique_ptr<ColorConverterFactory> owned(factory);
    registry().factories[registryKey(factory->sourceColorSpace(), factory->destinationColorSpace())] =
        std::move(owned);
}

void setDefaultColorConverterFactory(ColorConverterFactory* factory)
{
    registry().defaultFactory.reset(factory);
}

ColorConverter* createColorConverter(const PixelProperties& destination, const PixelProperties& source)
{
    const Registry& r = registry();
    // A factory filed under the exact source/destination pair wins over the default factory.
    const auto it = r.factories.find(registryKey(source.colorSpace(), destination.colorSpace()));
    if (it != r.factories.end())
        return it->second->create(destination, source);
    const bool sameSpace = source.colorSpace() == destination.colorSpace();
    const bool greyFromLuma = destination.colorSpace() == COLOR_SPACE_GRAY &&
                              (source.colorSpace() == COLOR_SPACE_YIQ || source.colorSpace() == COLOR_SPACE_YIQK);
    // Any other pair without its own factory gives null, as does a default that was never set.
    if ((sameSpace || greyFromLuma) && r.defaultFactory)
        return r.defaultFactory->create(destination, source);
    return nullptr;
}

void clearColorConverterFactories()
{
    Registry& r = registry();
    r.defaultFactory.reset();
    r.factories.clear();
}

size_t colorConverterFactoryCount()
{
    return registry().factories.size();
}

} // namespace Quorvel
