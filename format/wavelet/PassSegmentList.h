#pragma once
#include "format/og3/BlockEntry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

class QVStream;

// The coded planes of one band of one code block, indexed by bit plane.
class PassSegmentList {
public:
    static constexpr uint8_t kCapacity = 32;

    // Copies the entry (pointer, size, slope, auxiliary value, flags): a segment saved again
    // must carry the auxiliary value it came with. With takeOwnership set and an owning
    // entry, ownership moves to the list and takeOwnership stays set; otherwise it is cleared.
    void setSegment(int plane, BlockEntry& entry, bool& takeOwnership);
    // Reads one block packet into the plane's entry (auxiliary field of auxWidth bytes).
    int readSegment(int plane, QVStream& stream, int auxWidth = 0);
    // A packet that carried nothing for the plane: the planes up to it count as known, so that
    // nobody asks for them again.
    void markNothing(int plane);
    // -1 when no plane carries data; else the first plane up to the highest data plane that
    // carries data or a length.
    int firstPresent() const;

    const BlockEntry& segment(int plane) const { return entries_[plane]; }
    int8_t highestDataPlane() const { return highestData_; }
    int8_t highestSlopePlane() const { return highestSlope_; }

private:
    BlockEntry entries_[kCapacity];
    int8_t highestData_ = -1;
    int8_t highestSlope_ = -1;
};

// One segment list per band of a code block.
class CodeBlockTable {
public:
    explicit CodeBlockTable(uint16_t bandCount) : slots_(bandCount) {}

    uint16_t bandCount() const { return static_cast<uint16_t>(slots_.size()); }
    void setSlot(int band, std::unique_ptr<PassSegmentList> list) { slots_[size_t(band)] = std::move(list); }
    const PassSegmentList* slot(int band) const { return slots_[size_t(band)].get(); }
    PassSegmentList* slot(int band) { return slots_[size_t(band)].get(); }

private:
    std::vector<std::unique_ptr<PassSegmentList>> slots_;
};

} // namespace Quorvel
