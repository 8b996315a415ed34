/*
 * Reads the fixed prefix of an OG3 block data object and records where its body and coded bytes
 * lie in the stream, without reading the blocks themselves. The reader checks the header versions,
 * notes the object and body positions, then decodes order kind, layout and data size, plus a 4- or
 * 8-byte index position for the indexed layout. prefixSize() depends on the layout and header
 * version that read() has already accepted. Writing is refused, and clone and matches compare only
 * the prefix fields.
 */
#include "format/container/OG3BlockDataObject.h"

#include "format/container/ContainerStatus.h"
#include "support/QVBigEndian.h"

#include <new>

namespace Quorvel {

namespace {
// One order kind byte, one layout byte and an 8-byte big-endian data size.
constexpr uint32_t BASE_PREFIX_SIZE = 10;
}

OG3BlockDataObject* OG3BlockDataObject::clone() const
{
    // The copy gets the header and prefix fields only; the stream positions keep their defaults,
    // so positionKnown is false on a clone.
    OG3BlockDataObject* copy = new (std::nothrow) OG3BlockDataObject(header());
    if (copy != nullptr) {
        copy->orderKind = orderKind;
        copy->layout = layout;
        copy->dataSize = dataSize;
    }
    return copy;
}

bool OG3BlockDataObject::matches(const DBObject& other) const
{
    const OG3BlockDataObject* block = dynamic_cast<const OG3BlockDataObject*>(&other);
    return block != nullptr && other.kind() == OBJECT_KIND_OG3_BLOCK_DATA && block->orderKind == orderKind &&
           block->layout == layout && block->dataSize == dataSize;
}

uint32_t OG3BlockDataObject::prefixSize() const
{
    if (layout != LAYOUT_INDEXED)
        return BASE_PREFIX_SIZE;
    // The reader refuses version2 above 1, so the final fallback is only reached by objects built
    // elsewhere. Layout 2 with version 1 gives 10 + 8 = 18, so dataPosition() is bodyPosition +
    // 18.
    if (version2() == 0)
        return BASE_PREFIX_SIZE + 4;
    if (version2() == 1)
        return BASE_PREFIX_SIZE + 8;
    return BASE_PREFIX_SIZE;
}

int OG3BlockDataObjectReader::read(QVStream* stream, int64_t bodyLength)
{
    const DBObjectHeader& header = object_.header();
    if (header.version1 != 0 || header.version2 > 1)
        return DB_STS_VERSION;
    const int64_t position = stream->tell();
    if (position < 0)
        return DB_STS_READ;
    // The stream now sits just past the header, so subtracting the header size gives its first
    // byte.
    object_.objectPosition = position - header.headerSize;
    object_.bodyPosition = position;
    object_.bodyLength = bodyLength;
    object_.positionKnown = true;

    uint8_t prefix[BASE_PREFIX_SIZE];
    if (stream->read(prefix, BASE_PREFIX_SIZE) != BASE_PREFIX_SIZE)
        return DB_STS_READ;
    object_.orderKind = prefix[0];
    object_.layout = prefix[1];
    object_.dataSize = loadBE(prefix + 2, 8);
    if (object_.layout == OG3BlockDataObject::LAYOUT_INDEXED) {
        const unsigned width = header.version2 == 0 ? 4 : 8;
        uint64_t value;
        if (!readBE(stream, value, width))
            return DB_STS_READ;
        // A 4-byte value is sign-extended through int32_t, so a stored 0xFFFFFFFF becomes -1, not
        // 4294967295.
        object_.indexPosition = width == 4 ? static_cast<int32_t>(value) : static_cast<int64_t>(value);
    }
    // A prefix that runs past its body was read from the next object.
    if (bodyLength >= 0 && bodyLength < object_.prefixSize())
        return DB_STS_READ;
    return 0;
}

int OG3BlockDataObjectWriter::write(QVStream*) { return DB_STS_UNSUPPORTED; }

} // namespace Quorvel
