#pragma once
#include <cstddef>

namespace Quorvel {

class ColorConverter;
class ColorConverterFactory;
class PixelProperties;

// The process-wide registry of colour converter factories, filed under "<source>.to.<destination>"
// keys. Filled once while the library loads and emptied while it unloads; in between it is only
// read, so lookups take no lock and never insert.

// Files the factory under its key, deleting a factory already filed there. Takes ownership.
void registerColorConverterFactory(ColorConverterFactory* factory);
// Replaces (and deletes) the default factory that serves same-space conversions. Takes ownership.
void setDefaultColorConverterFactory(ColorConverterFactory* factory);
// A new converter owned by the caller, or null; the destination comes first, the source second.
ColorConverter* createColorConverter(const PixelProperties& destination, const PixelProperties& source);
// Deletes the default and every registered factory.
void clearColorConverterFactories();
// Number of filed keys (the default factory not counted).
size_t colorConverterFactoryCount();

} // namespace Quorvel
