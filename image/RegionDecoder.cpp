/*
 * Gives each decoder a progress monitor of its own with no hooks, which the destructor deletes
 * while ownsMonitor_ stays set, and records the capability flags that subclasses declare.
 */
#include "image/RegionDecoder.h"

namespace Quorvel {

RegionDecoder::RegionDecoder() : monitor_(new ProgressMonitor) {}

RegionDecoder::~RegionDecoder()
{
    if (ownsMonitor_)
        delete monitor_;
}

void RegionDecoder::setCapabilities(bool acceptsLevel, bool acceptsNegativeLevel, bool third)
{
    acceptsLevel_ = acceptsLevel;
    acceptsNegativeLevel_ = acceptsNegativeLevel;
    thirdCapability_ = third;
}

} // namespace Quorvel
