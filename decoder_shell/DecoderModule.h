#pragma once
// The decoder library's module: its three COM classes, its start and stop work, and
// self-registration, which enrols the decoders and the content proxy in the categories
// through which hosts find them by file extension and MIME type.
#include "decoder_shell/com/ComModule.h"

namespace Quorvel {

// OndrilDecoder, QuibletDecoder, ContentProxy.
extern const ObjectMapEntry decoderObjectMap[];

class DecoderModule : public ComModule {
public:
    // Constant: the module is complete before any of the library's code runs at load.
    constexpr DecoderModule() : ComModule(decoderObjectMap) {}

    // The class keys, then the enrolments: the Ondril decoder (only when the class keys were
    // written), the Quiblet decoder, the content proxy. The class keys' result.
    HRESULT registerServer() override;
    // The three withdrawals, then the class keys; the class keys' result.
    HRESULT unregisterServer() override;
    // Fills the converter registry.
    HRESULT init() override;
    // Empties it.
    HRESULT term() override;
};

} // namespace Quorvel
