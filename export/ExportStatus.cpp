/*
 * Builds the status message, naming the file when one is given, and then throws, so the raised
 * code reaches the caller with its message already recorded.
 */
#include "export/ExportStatus.h"

#include "export/RecordFileSpec.h"
#include "support/QVUtilException.h"

namespace Quorvel {

void raiseFileError(int32_t statusCode, int32_t raisedCode, const QVFileSpec* path)
{
    beginStatusMessage(statusCode);
    if (path != nullptr)
        addStatusFileSpec(*path);
    endStatusMessage();
    throw QVUtilException(raisedCode);
}

} // namespace Quorvel
