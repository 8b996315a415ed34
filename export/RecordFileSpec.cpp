/*
 * Adds a file-name parameter to the status message being built, if there is one; the first record
 * added returns 1.
 */
#include "export/RecordFileSpec.h"

#include <memory>

namespace Quorvel {

int32_t addStatusFileSpec(const QVFileSpec& path)
{
    StatusMessageContext* context = statusMessageContext();
    if (context == nullptr || !context->pending)
        return 0;
    context->pending->add(std::make_unique<RecordFileSpec>(path));
    return context->pending->recordCount();
}

} // namespace Quorvel
