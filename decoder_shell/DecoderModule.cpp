/*
 * Defines the decoder library's object map and the module's hooks. Self-registration writes the
 * class keys and enrols the three classes in the decoder and content proxy categories under the
 * Ondril and Quiblet extensions and MIME types. Start and stop fill and empty the colour converter
 * registry.
 */
#include "decoder_shell/DecoderModule.h"

#include "convert/ColorConverterFactories.h"
#include "convert/wide/WideConverterCreators.h"
#include "decoder_shell/ContentProxy.h"
#include "decoder_shell/OndrilDecoder.h"
#include "decoder_shell/QuibletDecoder.h"
#include "decoder_shell/com/SelfRegistration.h"

namespace Quorvel {

namespace {

constexpr char ONDRIL_EXTENSION[] = "ond";
constexpr char ONDRIL_MIME_TYPE[] = "image/x-ondril-image";
constexpr char QUIBLET_EXTENSION[] = "qlt";
constexpr char QUIBLET_MIME_TYPE[] = "image/x.quiblet";

} // namespace

// Constant-initialised, so it is complete before the loader's attach notification runs.
extern const ObjectMapEntry decoderObjectMap[] = {
    {&CLSID_OndrilDecoder, createOndrilDecoder, "Quorvel Ondril Decoder", 0, 0},
    {&CLSID_QuibletDecoder, createQuibletDecoder, "Quorvel Quiblet Decoder", 0, 0},
    {&CLSID_ContentProxy, createContentProxy, "Ondril Content Proxy", 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

HRESULT DecoderModule::registerServer()
{
    const HRESULT result = registerObjectMap(decoderObjectMap, modulePath());
    // Only the Ondril enrolment depends on the class keys. The Quiblet and proxy enrolments are
    // attempted whatever the result, and their outcomes are not returned.
    if (SUCCEEDED(result))
        enrolInCategory(CLSID_OndrilDecoder, DECODER_CATEGORY, ONDRIL_EXTENSION, ONDRIL_MIME_TYPE);
    enrolInCategory(CLSID_QuibletDecoder, DECODER_CATEGORY, QUIBLET_EXTENSION, QUIBLET_MIME_TYPE);
    enrolInCategory(CLSID_ContentProxy, CONTENT_PROXY_CATEGORY, ONDRIL_EXTENSION, ONDRIL_MIME_TYPE);
    return result;
}

HRESULT DecoderModule::unregisterServer()
{
    withdrawFromCategory(CLSID_OndrilDecoder, DECODER_CATEGORY);
    withdrawFromCategory(CLSID_QuibletDecoder, DECODER_CATEGORY);
    withdrawFromCategory(CLSID_ContentProxy, CONTENT_PROXY_CATEGORY);
    return unregisterObjectMap(decoderObjectMap);
}

HRESULT DecoderModule::init()
{
    // The wide creators must be in the table before the factories are registered; otherwise the
    // factories answer null for 16-bit and float destinations.
    registerWideConverterCreators();
    registerColorConverterFactories();
    return S_OK;
}

HRESULT DecoderModule::term()
{
    unregisterColorConverterFactories();
    return S_OK;
}

} // namespace Quorvel
