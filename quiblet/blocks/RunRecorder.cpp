/*
 * Each recorded segment becomes a run of one, wanted only when its entry lacks data; skipped
 * segments add runs that are never wanted.
 */
#include "quiblet/blocks/RunRecorder.h"

#include "format/og3/BlockEntry.h"
#include "quiblet/document/RunList.h"

namespace Quorvel {

int RunRecorder::record(const BlockKey&, const BlockEntry& entry)
{
    return writer_.addRun(1, !entry.hasData());
}

int RunRecorder::skipOne()
{
    return writer_.addRun(1, false);
}

int RunRecorder::skip(uint64_t count)
{
    return writer_.addRun(count, false);
}

} // namespace Quorvel
