/*
 * Converts the description of one OG3 image between an object and its stored body. The body is an
 * 8-byte flags word, 32 bytes of big-endian fields and, when bit 15 is set, a 17-byte crop block.
 * The reader checks the flags, header versions and body length first. It then decodes and
 * validates the fields into a record that the object takes over, and keeps the raw bytes it read.
 * The writer rebuilds the same layout from the record and the object's flags. The object
 * optionally owns its record, and clone makes a deep copy.
 */
#include "format/container/OG3ImageInfoObject.h"

#include "format/container/ContainerStatus.h"
#include "support/QVBigEndian.h"

#include <memory>
#include <new>

namespace Quorvel {

namespace {

// Limits that keep the derived tables of a record sound: a block size of 0 would divide by
// zero, and the subband count (4 x levels + 1) is kept in one byte.
constexpr uint8_t MAX_LEVEL_COUNT = 63;

// Big-endian fields taken from and put into a body buffer in order.
struct FieldLayout {
    // Write cursor: each put stores a value big-endian and advances by its width, so the field
    // order is the stored order. The caller must size the buffer, and 57 bytes holds the largest
    // body.
    uint8_t* p;
    void put(uint64_t value, unsigned width)
    {
        storeBE(p, value, width);
        p += width;
    }
};

struct FieldReader {
    // Read cursor matching FieldLayout; it does no bounds checks of its own.
    const uint8_t* p;
    uint64_t get(unsigned width)
    {
        const uint64_t value = loadBE(p, width);
        p += width;
        return value;
    }
};

} // namespace

uint8_t bitsPerSampleOfDataType(int32_t dataType)
{
    // Only data types 5, 7 and 8 map back to themselves through dataTypeOfBitsPerSample. For
    // example, type 9 is stored as 32, but reading 32 gives data type 0, which read() refuses.
    switch (dataType) {
    case 5: return 8;
    case 6: return 7;
    case 7: return 16;
    case 8: return 15;
    case 9: return 32;
    case 10: return 31;
    case 11: return 64;
    case 12: return 63;
    case 13: return 24;
    case 14: return 48;
    default: return 0;
    }
}

int32_t dataTypeOfBitsPerSample(uint8_t bitsPerSample)
{
    switch (bitsPerSample) {
    case 8: return 5;
    case 16: return 7;
    case 15: return 8;
    default: return 0;
    }
}

OG3ImageInfoObject::~OG3ImageInfoObject() { dropRecord(); }

void OG3ImageInfoObject::dropRecord()
{
    // Only an owned record is deleted, but the pointer and ownership are cleared either way.
    if (ownsRecord_)
        delete record_;
    record_ = nullptr;
    ownsRecord_ = false;
}

void OG3ImageInfoObject::setRecord(OG3ImageInfoRecord* record, bool owned)
{
    // Setting the same pointer again keeps the record alive and only changes its ownership. Bit 15
    // is set for a cropped record but never cleared here.
    if (record != record_)
        dropRecord();
    record_ = record;
    ownsRecord_ = owned;
    if (record != nullptr && record->cropped)
        flags_ |= FLAG_CROPPED;
}

void OG3ImageInfoObject::setMirror(uint8_t value)
{
    mirror_ = value;
    // Keeps flag bit 17 in step with the mirror byte.
    if (value != 0)
        flags_ |= FLAG_MIRROR;
    else
        flags_ &= ~FLAG_MIRROR;
}

OG3ImageInfoObject* OG3ImageInfoObject::clone() const
{
    OG3ImageInfoObject* copy = new (std::nothrow) OG3ImageInfoObject(header());
    if (copy == nullptr)
        return nullptr;
    if (record_ != nullptr) {
        // The record is deep-copied and owned by the copy. If allocation fails, the partly built
        // copy is deleted so the call returns nullptr without a leak.
        OG3ImageInfoRecord* record = new (std::nothrow) OG3ImageInfoRecord(*record_);
        if (record == nullptr) {
            delete copy;
            return nullptr;
        }
        copy->setRecord(record, true);
    }
    // These run after setRecord, so copy->flags_ ends up exactly equal to the source flags, even
    // if setRecord set bit 15.
    copy->mirror_ = mirror_;
    copy->flags_ = flags_;
    copy->rawBody_ = rawBody_;
    return copy;
}

bool OG3ImageInfoObject::matches(const DBObject& other) const
{
    const OG3ImageInfoObject* info = dynamic_cast<const OG3ImageInfoObject*>(&other);
    if (info == nullptr || other.kind() != OBJECT_KIND_OG3_IMAGE_INFO || info->mirror_ != mirror_ ||
        info->flags_ != flags_)
        return false;
    // Two objects without records match; a record on only one side does not.
    if (record_ == nullptr || info->record_ == nullptr)
        return record_ == info->record_;
    return *record_ == *info->record_;
}

int OG3ImageInfoObjectReader::read(QVStream* stream, int64_t bodyLength)
{
    using Obj = OG3ImageInfoObject;
    uint8_t body[Obj::FLAGS_SIZE + Obj::FIELDS_SIZE + Obj::CROP_SIZE];
    // The flags word is read and checked before anything else. A forbidden bit gives
    // DB_STS_VERSION, which takes precedence over the header version check below.
    if (stream->read(body, Obj::FLAGS_SIZE) != Obj::FLAGS_SIZE)
        return DB_STS_READ;
    const uint64_t flags = loadBE(body, Obj::FLAGS_SIZE);
    if (flags & Obj::FLAGS_FORBIDDEN)
        return DB_STS_VERSION;

    const DBObjectHeader& header = object_.header();
    if (header.version1 != 0 || header.version2 != 0)
        return DB_STS_READ;
    const bool cropped = (flags & Obj::FLAG_CROPPED) != 0;
    // The body is 40 bytes, or 57 bytes when the crop flag is set.
    const uint32_t bodySize = Obj::FLAGS_SIZE + Obj::FIELDS_SIZE + (cropped ? Obj::CROP_SIZE : 0);
    // A body too short for its fields would have them read from the next object.
    if (bodyLength >= 0 && bodyLength < bodySize)
        return DB_STS_READ;
    if (stream->read(body + Obj::FLAGS_SIZE, Obj::FIELDS_SIZE) != Obj::FIELDS_SIZE)
        return DB_STS_READ;

    std::unique_ptr<OG3ImageInfoRecord> record(new (std::nothrow) OG3ImageInfoRecord());
    if (!record)
        return DB_STS_NO_MEMORY;
    OG3ImageInfoRecord& r = *record;
    FieldReader in{body + Obj::FLAGS_SIZE};
    // The image index comes from the object header, not the body.
    r.imageIndex = static_cast<uint32_t>(header.index);
    r.width = static_cast<uint32_t>(in.get(4));
    r.height = static_cast<uint32_t>(in.get(4));
    r.levelCount = static_cast<uint8_t>(in.get(1));
    r.bandCount = static_cast<uint16_t>(in.get(2));
    r.bitPlaneCount = static_cast<uint8_t>(in.get(1));
    r.blockSize = static_cast<uint16_t>(in.get(2));
    // Only 8, 15 and 16 bits per sample are accepted; any other value becomes data type 0 and is
    // rejected below.
    r.dataType = dataTypeOfBitsPerSample(static_cast<uint8_t>(in.get(1)));
    r.sampleMin = static_cast<int32_t>(in.get(4));
    r.sampleMax = static_cast<int32_t>(in.get(4));
    r.colourCode = static_cast<int32_t>(in.get(1));
    r.parameterA = static_cast<int32_t>(in.get(1));
    r.parameterB = static_cast<int32_t>(in.get(1));
    r.parameterC = static_cast<uint32_t>(in.get(4));
    r.parameterD = static_cast<int32_t>(in.get(1));
    r.parameterE = static_cast<int32_t>(in.get(1));
    if (r.dataType == 0 || r.parameterE < 1 || r.parameterE > 5)
        return DB_STS_READ;
    if (r.blockSize == 0 || r.bandCount == 0 || r.levelCount > MAX_LEVEL_COUNT)
        return DB_STS_READ;
    // derive() runs only after block size and band count are known to be nonzero and the level
    // count is at most 63.
    r.derive();
    // The object owns the record from here on, so r stays valid through the crop step. A crop read
    // failure returns with the record already attached but uncropped.
    object_.setRecord(record.release(), true);

    if (cropped) {
        uint8_t* crop = body + Obj::FLAGS_SIZE + Obj::FIELDS_SIZE;
        if (stream->read(crop, Obj::CROP_SIZE) != Obj::CROP_SIZE)
            return DB_STS_READ;
        FieldReader c{crop};
        r.cropX0 = static_cast<int32_t>(c.get(4));
        r.cropY0 = static_cast<int32_t>(c.get(4));
        r.cropX1 = static_cast<int32_t>(c.get(4));
        r.cropY1 = static_cast<int32_t>(c.get(4));
        r.cropLevel = static_cast<uint8_t>(c.get(1));
        r.cropped = true;
    }
    r.bit2Flag = (flags & Obj::FLAG_BIT2) != 0;
    // The raw bytes are stored before the mirror check, so a body refused for bit 17 still leaves
    // its bytes on the object.
    object_.setRawBody(std::vector<uint8_t>(body, body + bodySize));
    if (flags & Obj::FLAG_MIRROR)
        return DB_STS_VERSION;
    // This clears bit 17 in flags_, which setFlags then replaces with the stored flags word.
    object_.setMirror(0);
    object_.setFlags(flags);
    return 0;
}

int OG3ImageInfoObjectWriter::write(QVStream* stream)
{
    using Obj = OG3ImageInfoObject;
    const OG3ImageInfoRecord* r = object_.record();
    if (r == nullptr)
        return DB_STS_NOT_FOUND;
    // Bit 2 is taken from the record, not the object's flags. Whether a crop block is written
    // depends on flag bit 15, not on record->cropped.
    uint64_t flags = object_.flags() & ~Obj::FLAG_BIT2;
    if (r->bit2Flag)
        flags |= Obj::FLAG_BIT2;
    const bool cropped = (flags & Obj::FLAG_CROPPED) != 0;
    uint8_t body[Obj::FLAGS_SIZE + Obj::FIELDS_SIZE + Obj::CROP_SIZE];
    FieldLayout out{body};
    out.put(flags, 8);
    out.put(r->width, 4);
    out.put(r->height, 4);
    out.put(r->levelCount, 1);
    out.put(r->bandCount, 2);
    out.put(r->bitPlaneCount, 1);
    out.put(r->blockSize, 2);
    out.put(bitsPerSampleOfDataType(r->dataType), 1);
    // Signed values are stored as their 32-bit two's-complement pattern, which the reader casts
    // back to int32_t.
    out.put(static_cast<uint32_t>(r->sampleMin), 4);
    out.put(static_cast<uint32_t>(r->sampleMax), 4);
    out.put(static_cast<uint8_t>(r->colourCode), 1);
    out.put(static_cast<uint8_t>(r->parameterA), 1);
    out.put(static_cast<uint8_t>(r->parameterB), 1);
    out.put(r->parameterC, 4);
    out.put(static_cast<uint8_t>(r->parameterD), 1);
    out.put(static_cast<uint8_t>(r->parameterE), 1);
    if (cropped) {
        out.put(static_cast<uint32_t>(r->cropX0), 4);
        out.put(static_cast<uint32_t>(r->cropY0), 4);
        out.put(static_cast<uint32_t>(r->cropX1), 4);
        out.put(static_cast<uint32_t>(r->cropY1), 4);
        out.put(r->cropLevel, 1);
    }
    // This is the cursor distance: 40 bytes, or 57 bytes with a crop block.
    const uint32_t n = static_cast<uint32_t>(out.p - body);
    return stream->write(body, n) == n ? 0 : DB_STS_WRITE;
}

} // namespace Quorvel
