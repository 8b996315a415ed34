/*
 * Reads and writes the stored form of an object header. A flag byte holds the kind and a version
 * flag, and a width byte codes the widths of the two identifiers, whether extra and index are
 * present, and the width of the length; the fields then follow big-endian. Write always stores an
 * 8-byte placeholder length that patchLength overwrites later, so writtenSize must make the same
 * field choices as write. Matching treats -1 in kind, identifiers or index as a wildcard.
 */
#include "format/container/DBObjectHeader.h"

#include "format/container/ContainerStatus.h"
#include "support/QVBigEndian.h"

#include <new>

namespace Quorvel {

namespace {

// Width codes of the width byte for the identifiers (absent, 1, 2, 4 bytes) and the body length.
constexpr unsigned ID_WIDTHS[4] = {0, 1, 2, 4};
constexpr unsigned LENGTH_WIDTHS[4] = {1, 2, 4, 8};

// Picks the smallest code that holds the id as unsigned: 0 takes no bytes, 300 takes code 2 (two
// bytes), and -1 becomes 0xFFFFFFFF and takes code 3 (four bytes).
unsigned idWidthCode(int32_t id)
{
    const uint32_t value = static_cast<uint32_t>(id);
    if (value == 0)
        return 0;
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    return 3;
}

bool keyFieldMatches(int32_t a, int32_t b) { return a == b || a == -1 || b == -1; }

} // namespace

DBObjectHeader::DBObjectHeader(int32_t kind_, int32_t id1_, int32_t id2_, int32_t index_, uint8_t version1_,
                               uint8_t version2_)
    : kind(kind_), version1(version1_), version2(version2_), id1(id1_), id2(id2_), index(index_)
{
}

DBObjectHeader* newDBObjectHeader(int32_t kind, int32_t id1, int32_t id2, int32_t index, uint8_t version1,
                                  uint8_t version2)
{
    return new (std::nothrow) DBObjectHeader(kind, id1, id2, index, version1, version2);
}

DBObjectHeader* DBObjectHeader::clone() const
{
    DBObjectHeader* copy = newDBObjectHeader(kind, id1, id2, index, version1, version2);
    if (copy == nullptr)
        return nullptr;
    copy->extra = extra;
    if (positionKnown) {
        copy->positionKnown = true;
        copy->position = position;
        copy->headerSize = headerSize;
    }
    return copy;
}

bool DBObjectHeader::matches(const DBObjectKey& other) const
{
    // A key of any other concrete type never matches.
    const DBObjectHeader* header = dynamic_cast<const DBObjectHeader*>(&other);
    return header != nullptr && matches(*header);
}

bool DBObjectHeader::matches(const DBObjectHeader& other) const
{
    return keyFieldMatches(kind, other.kind) && keyFieldMatches(id1, other.id1) && keyFieldMatches(id2, other.id2) &&
           keyFieldMatches(index, other.index);
}

int DBObjectHeader::read(QVStream* stream, int64_t& bodyLength)
{
    // The position is recorded before anything is read, so it stays set even when the read then
    // fails.
    positionKnown = true;
    position = stream->tell();
    if (position < 0)
        return DB_STS_READ;
    uint8_t head[2];
    if (stream->read(head, 2) != 2)
        return DB_STS_READ;
    const uint8_t flags = head[0];
    const uint8_t widths = head[1];
    // Bits above the kind mask are flags; the reserved ones are checked only after the whole
    // header is read.
    kind = flags & FLAG_KIND_MASK;

    uint64_t value;
    // The top two bits of the width byte pick id1's width and the next two pick id2's.
    if (!readBE(stream, value, ID_WIDTHS[widths >> 6]))
        return DB_STS_READ;
    id1 = static_cast<int32_t>(value);
    if (!readBE(stream, value, ID_WIDTHS[(widths >> 4) & 3]))
        return DB_STS_READ;
    id2 = static_cast<int32_t>(value);
    // Extra and index are four bytes each when their width bit is set and absent otherwise.
    if (!readBE(stream, value, (widths & WIDTH_EXTRA) ? 4 : 0))
        return DB_STS_READ;
    extra = static_cast<int32_t>(value);
    if (!readBE(stream, value, (widths & WIDTH_INDEX) ? 4 : 0))
        return DB_STS_READ;
    index = static_cast<int32_t>(value);
    version1 = version2 = 0;
    if (flags & FLAG_VERSION_BYTES) {
        uint8_t versions[2];
        if (stream->read(versions, 2) != 2)
            return DB_STS_READ;
        version1 = versions[0];
        version2 = versions[1];
    }
    // The low two bits pick a 1, 2, 4 or 8-byte length; an 8-byte all-ones value casts to -1,
    // which is LENGTH_TO_END.
    if (!readBE(stream, value, LENGTH_WIDTHS[widths & 3]))
        return DB_STS_READ;
    bodyLength = static_cast<int64_t>(value);
    const int64_t end = stream->tell();
    if (end < 0)
        return DB_STS_READ;
    headerSize = end - position;
    return (flags & FLAG_RESERVED) ? DB_STS_VERSION : 0;
}

int DBObjectHeader::write(QVStream* stream, int64_t& placeholderPosition) const
{
    // Versions are stored only when either is non-zero; read sets absent versions to 0, so the
    // round trip keeps them.
    const bool hasVersions = version1 != 0 || version2 != 0;
    const unsigned id1Code = idWidthCode(id1);
    const unsigned id2Code = idWidthCode(id2);
    uint8_t bytes[MAX_STORED_SIZE];
    uint32_t n = 0;
    bytes[n++] = static_cast<uint8_t>((kind & FLAG_KIND_MASK) | (hasVersions ? FLAG_VERSION_BYTES : 0));
    // The low two length bits are always 3, so the length is always 8 bytes and patchLength can
    // fill it in place whatever the body's final size.
    bytes[n++] = static_cast<uint8_t>((id1Code << 6) | (id2Code << 4) | (extra != 0 ? WIDTH_EXTRA : 0) |
                                      (index != 0 ? WIDTH_INDEX : 0) | 3);
    storeBE(bytes + n, static_cast<uint32_t>(id1), ID_WIDTHS[id1Code]);
    // A zero id has code 0 and adds no bytes.
    n += ID_WIDTHS[id1Code];
    storeBE(bytes + n, static_cast<uint32_t>(id2), ID_WIDTHS[id2Code]);
    n += ID_WIDTHS[id2Code];
    if (extra != 0) {
        storeBE(bytes + n, static_cast<uint32_t>(extra), 4);
        n += 4;
    }
    if (index != 0) {
        storeBE(bytes + n, static_cast<uint32_t>(index), 4);
        n += 4;
    }
    if (hasVersions) {
        bytes[n++] = version1;
        bytes[n++] = version2;
    }
    if (stream->write(bytes, n) != n)
        return DB_STS_WRITE;
    // The placeholder's position is handed back so patchLength can seek to it once the body has
    // been written.
    placeholderPosition = stream->tell();
    if (placeholderPosition < 0)
        return DB_STS_WRITE;
    return writeBE(stream, LENGTH_PLACEHOLDER, 8) ? 0 : DB_STS_WRITE;
}

int DBObjectHeader::patchLength(QVStream* stream, int64_t placeholderPosition, int64_t bodyLength)
{
    // The current position is saved so writing can resume there; a body that ended at 500 leaves
    // the stream at 500 again.
    const int64_t current = stream->tell();
    if (current < 0)
        return DB_STS_POSITION;
    int status = stream->seek(placeholderPosition, QV_SEEK_BEG);
    if (status != 0)
        return status;
    if (!writeBE(stream, static_cast<uint64_t>(bodyLength), 8))
        return DB_STS_WRITE;
    return stream->seek(current, QV_SEEK_BEG);
}

int64_t DBObjectHeader::writtenSize() const
{
    // Example: kind 2, id1 5, id2 0, with no extra, index or versions, gives 2 + 1 + 0 + 8 = 11
    // bytes.
    return 2 + ID_WIDTHS[idWidthCode(id1)] + ID_WIDTHS[idWidthCode(id2)] + (extra != 0 ? 4 : 0) +
           (index != 0 ? 4 : 0) + ((version1 != 0 || version2 != 0) ? 2 : 0) + 8;
}

} // namespace Quorvel
