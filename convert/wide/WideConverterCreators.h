#pragma once

namespace Quorvel {

// Fills the creators of the converters into 16-bit and float samples in the pair factories'
// creator table. Only the decoder library carries these converters; it calls this at module
// start, before the factories are registered. The export library never does, so its
// factories keep answering null for those destinations.
void registerWideConverterCreators();

} // namespace Quorvel
