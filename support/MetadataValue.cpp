/*
 * Holds one typed metadata value: a type code, a zero-padded payload wide enough for a uint64_t,
 * and separate text for strings. Numbers are stored and read back as raw bytes through set and
 * get. write and read move them as unsigned integers of the same width, so signed and 32-bit float
 * values keep their exact bits. The as accessors check the type code and throw
 * QV_STS_METADATA_TYPE on a mismatch.
 */
#include "support/MetadataValue.h"

#include "support/QVUtilException.h"

#include <cstring>

namespace Quorvel {

template <typename T> void MetadataValue::set(int32_t type, T value)
{
    static_assert(sizeof(T) <= sizeof(payload_));
    type_ = type;
    // Zeroing the whole payload first leaves the bytes beyond T at zero, so a narrow value never
    // carries old bytes.
    std::memset(payload_, 0, sizeof(payload_));
    std::memcpy(payload_, &value, sizeof(T));
}

namespace {

void readRaw(std::istream& s, uint8_t& v, int order) { readUInt8(s, v, order); }
void readRaw(std::istream& s, uint16_t& v, int order) { readUInt16(s, v, order); }
void readRaw(std::istream& s, uint32_t& v, int order) { readUInt32(s, v, order); }
void readRaw(std::istream& s, double& v, int order) { readFloat64(s, v, order); }

} // namespace

template <typename T> void MetadataValue::readNumber(std::istream& stream, int32_t type, int byteOrder)
{
    T value;
    // Reads into a local first, so a read that throws leaves the value as clear() left it.
    readRaw(stream, value, byteOrder);
    set(type, value);
}

template <typename T> T MetadataValue::get() const
{
    T value;
    std::memcpy(&value, payload_, sizeof(T));
    return value;
}

MetadataValue::MetadataValue() { clear(); }
MetadataValue::MetadataValue(uint8_t value) { set(METADATA_UINT8, value); }
MetadataValue::MetadataValue(uint16_t value) { set(METADATA_UINT16, value); }
MetadataValue::MetadataValue(uint32_t value) { set(METADATA_UINT32, value); }
MetadataValue::MetadataValue(float value) { set(METADATA_FLOAT32, value); }
MetadataValue::MetadataValue(double value) { set(METADATA_FLOAT64, value); }
MetadataValue::MetadataValue(int8_t value) { set(METADATA_SINT8, value); }
MetadataValue::MetadataValue(int16_t value) { set(METADATA_SINT16, value); }
MetadataValue::MetadataValue(int32_t value) { set(METADATA_SINT32, value); }

MetadataValue::MetadataValue(const char* text) : text_(text != nullptr ? text : "")
{
    // A string keeps its text in text_; the payload is only zeroed.
    set<uint64_t>(METADATA_STRING, 0);
}

void MetadataValue::clear()
{
    set<uint64_t>(METADATA_NONE, 0);
    text_.clear();
}

uint8_t MetadataValue::asUInt8() const
{
    if (type_ != METADATA_UINT8)
        throw QVUtilException(QV_STS_METADATA_TYPE);
    return get<uint8_t>();
}

uint16_t MetadataValue::asUInt16() const
{
    // Widening chain: asked for asUInt32, a METADATA_UINT8 value 200 falls through asUInt16 to
    // asUInt8 and returns 200; types other than the three unsigned ones throw.
    return type_ == METADATA_UINT16 ? get<uint16_t>() : asUInt8();
}

uint32_t MetadataValue::asUInt32() const
{
    return type_ == METADATA_UINT32 ? get<uint32_t>() : asUInt16();
}

const char* MetadataValue::asString() const
{
    if (type_ != METADATA_STRING)
        throw QVUtilException(QV_STS_METADATA_TYPE);
    return text_.c_str();
}

double MetadataValue::convertToDouble() const
{
    switch (type_) {
    case METADATA_UINT8: return get<uint8_t>();
    case METADATA_UINT16: return get<uint16_t>();
    case METADATA_UINT32: return get<uint32_t>();
    // Signed cases reinterpret the stored bits: a byte 0xFF read under METADATA_SINT8 gives -1.
    case METADATA_SINT8: return get<int8_t>();
    case METADATA_SINT16: return get<int16_t>();
    case METADATA_SINT32: return get<int32_t>();
    case METADATA_FLOAT32: return get<float>();
    case METADATA_FLOAT64: return get<double>();
    default: throw QVUtilException(QV_STS_METADATA_TYPE);
    }
}

double MetadataValue::asDouble() const
{
    // Any numeric type converts; strings and none throw.
    return type_ == METADATA_FLOAT64 ? get<double>() : convertToDouble();
}

void MetadataValue::write(std::ostream& stream, int byteOrder) const
{
    writeUInt8(stream, static_cast<uint8_t>(type_), byteOrder);
    switch (type_) {
    case METADATA_UINT8:
    // Signed and float values are written as the unsigned integer of the same width, bit for bit.
    case METADATA_SINT8: writeUInt8(stream, get<uint8_t>(), byteOrder); break;
    case METADATA_UINT16:
    case METADATA_SINT16: writeUInt16(stream, get<uint16_t>(), byteOrder); break;
    case METADATA_UINT32:
    case METADATA_SINT32:
    case METADATA_FLOAT32: writeUInt32(stream, get<uint32_t>(), byteOrder); break;
    case METADATA_FLOAT64: writeFloat64(stream, get<double>(), byteOrder); break;
    case METADATA_STRING: writeCountedText(stream, text_.data(), text_.size()); break;
    // A value of type none writes only its type byte.
    default: break;
    }
}

void MetadataValue::read(std::istream& stream, int byteOrder)
{
    uint8_t type;
    readUInt8(stream, type, byteOrder);
    // Clearing first drops the old text and payload before the new type is stored.
    clear();
    switch (type) {
    case METADATA_UINT8:
    case METADATA_SINT8: readNumber<uint8_t>(stream, type, byteOrder); break;
    case METADATA_UINT16:
    case METADATA_SINT16: readNumber<uint16_t>(stream, type, byteOrder); break;
    case METADATA_UINT32:
    case METADATA_SINT32:
    case METADATA_FLOAT32: readNumber<uint32_t>(stream, type, byteOrder); break;
    case METADATA_FLOAT64: readNumber<double>(stream, type, byteOrder); break;
    case METADATA_STRING:
        readCountedText(stream, text_);
        // The type is set only after readCountedText has returned.
        set<uint64_t>(METADATA_STRING, 0);
        break;
    case 4:
    // Nothing follows the type byte, which matches what write emits for none.
    case METADATA_NONE: break;
    default:
        // A code no writer produces has a payload of unknown width: reading on would take its
        // bytes for the next field and everything after would be garbage.
        throw QVUtilException(QV_STS_METADATA_IO);
    }
}

} // namespace Quorvel
