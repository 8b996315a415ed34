/*
 * Checks a key against an image's record: every field must lie below the record's count, and the
 * block number must also be non-negative.
 */
#include "format/og3/BlockKey.h"

#include "format/og3/OG3ImageInfoRecord.h"

namespace Quorvel {

bool BlockKey::isValid(const OG3ImageInfoRecord& record) const
{
    return subband < record.subbandCount && blockNumber >= 0 &&
           uint32_t(blockNumber) < record.blocksInSubband(subband) && band < record.bandCount &&
           bitPlane < record.bitPlaneCount;
}

} // namespace Quorvel
