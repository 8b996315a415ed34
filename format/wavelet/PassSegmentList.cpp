/*
 * Keeps one BlockEntry per bit plane of a band, plus the highest plane holding a length and the
 * highest holding data. setSegment and readSegment fill entries and raise those marks, and
 * firstPresent scans only up to the data mark.
 */
#include "format/wavelet/PassSegmentList.h"

#include <algorithm>

namespace Quorvel {

void PassSegmentList::setSegment(int plane, BlockEntry& entry, bool& takeOwnership)
{
    if (plane < 0 || plane >= kCapacity)
        return;
    BlockEntry& mine = entries_[plane];
    mine.clear();
    mine.data = entry.data;
    mine.size = entry.size;
    mine.slope = entry.slope;
    mine.aux = entry.aux;
    // The copy never takes the ownership bit from the flags; only the branch below grants it, and
    // it clears the source's bit so only one entry owns the data.
    mine.flags = entry.flags & static_cast<uint8_t>(~BlockEntry::kOwnsData);
    if (takeOwnership && (entry.flags & BlockEntry::kOwnsData)) {
        mine.flags |= BlockEntry::kOwnsData;
        entry.flags &= static_cast<uint8_t>(~BlockEntry::kOwnsData);
    } else {
        takeOwnership = false;
    }
    if (entry.flags & BlockEntry::kLengthKnown)
        highestSlope_ = std::max<int8_t>(highestSlope_, int8_t(plane));
    if (entry.flags & BlockEntry::kDataPresent)
        highestData_ = std::max<int8_t>(highestData_, int8_t(plane));
}

int PassSegmentList::readSegment(int plane, QVStream& stream, int auxWidth)
{
    // Out-of-range planes return 2009 here, while setSegment and markNothing ignore them silently.
    if (plane < 0 || plane >= kCapacity)
        return 2009;
    bool lengthPresent = false, dataPresent = false;
    const int status = entries_[plane].read(stream, lengthPresent, dataPresent, auxWidth);
    if (status)
        return status;
    if (lengthPresent)
        highestSlope_ = std::max<int8_t>(highestSlope_, int8_t(plane));
    if (dataPresent)
        highestData_ = std::max<int8_t>(highestData_, int8_t(plane));
    // A packet with neither length nor data still raises both marks.
    if (!lengthPresent && !dataPresent)
        markNothing(plane);
    return 0;
}

void PassSegmentList::markNothing(int plane)
{
    if (plane < 0 || plane >= kCapacity)
        return;
    highestSlope_ = std::max<int8_t>(highestSlope_, int8_t(plane));
    highestData_ = std::max<int8_t>(highestData_, int8_t(plane));
}

int PassSegmentList::firstPresent() const
{
    if (highestData_ < 0)
        return -1;
    for (int p = 0; p <= highestData_; ++p) {
        if (entries_[p].isPresent())
            return p;
    }
    return -1;
}

} // namespace Quorvel
