// The export library's entry points.
#include "export/ExporterModule.h"
#include "decoder_shell/com/DllEntryPoints.h"

QV_DLL_ENTRY_POINTS(Quorvel::ExporterModule)
