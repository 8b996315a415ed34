// The decoder library's entry points.
#include "decoder_shell/DecoderModule.h"
#include "decoder_shell/com/DllEntryPoints.h"

QV_DLL_ENTRY_POINTS(Quorvel::DecoderModule)
