/*
 * Holds the four version bytes and compares them. It reads or writes the eight-byte header, made
 * of the magic followed by those bytes. Reading accepts any version that isVersionCompatible
 * allows against currentDBVersion.
 */
#include "format/container/DBVersion.h"

#include "format/container/ContainerStatus.h"

namespace Quorvel {

const DBVersion currentDBVersion(3, 0, 26, 113);

bool DBVersion::operator==(const DBVersion& other) const
{
    for (int i = 0; i < 4; ++i)
        if (bytes_[i] != other.bytes_[i])
            return false;
    return true;
}

bool DBVersion::isCurrent() const { return *this == DBVersion(3, 0, 26, 113); }

bool isVersionCompatible(const DBVersion& current, const DBVersion& file)
{
    if (current == file)
        return true;
    // With a current fourth byte of 113 and equal second and third bytes, a file whose fourth byte
    // is 100 passes and one of 120 is refused.
    return file.byte(1) == current.byte(1) && file.byte(2) == current.byte(2) &&
           static_cast<int8_t>(file.byte(3)) <= static_cast<int8_t>(current.byte(3));
}

int DBVersion::readHeader(QVStream* stream)
{
    uint8_t header[HEADER_SIZE];
    if (stream->read(header, HEADER_SIZE) != HEADER_SIZE)
        return DB_STS_READ;
    for (int i = 0; i < 4; ++i)
        if (header[i] != MAGIC[i])
            return DB_STS_VERSION;
    // The version is stored before the compatibility test, so a refused file still reports the
    // bytes it holds.
    for (int i = 0; i < 4; ++i)
        bytes_[i] = header[4 + i];
    return isVersionCompatible(currentDBVersion, *this) ? 0 : DB_STS_VERSION;
}

int DBVersion::writeHeader(QVStream* stream) const
{
    const uint8_t header[HEADER_SIZE] = {MAGIC[0], MAGIC[1], MAGIC[2], MAGIC[3],
                                         bytes_[0], bytes_[1], bytes_[2], bytes_[3]};
    return stream->write(header, HEADER_SIZE) == HEADER_SIZE ? 0 : DB_STS_WRITE;
}

} // namespace Quorvel
