#pragma once
// Kind 1: the description of one OG3 image. The body is a 64-bit flags word, the image's
// fields and, when flag bit 15 is set, a crop block.
#include "format/container/DBObjectType.h"
#include "format/og3/OG3ImageInfoRecord.h"

#include <cstdint>
#include <vector>

namespace Quorvel {

class OG3ImageInfoObject : public DBLeafObject {
public:
    // Flags word bits.
    static constexpr uint64_t FLAG_BIT2 = 1ull << 2;
    static constexpr uint64_t FLAG_CROPPED = 1ull << 15;
    static constexpr uint64_t FLAG_MIRROR = 1ull << 17;
    // Bits a stored body must not carry: 0, 6, 8-14 and 18-63 (17 is refused after the body).
    static constexpr uint64_t FLAGS_FORBIDDEN = 0x7F41ull | ~0x3FFFFull;
    static constexpr uint64_t FLAGS_NEW = 0x6;
    // Stored sizes: flags word, fields, crop block.
    static constexpr uint32_t FLAGS_SIZE = 8;
    static constexpr uint32_t FIELDS_SIZE = 32;
    static constexpr uint32_t CROP_SIZE = 17;

    explicit OG3ImageInfoObject(const DBObjectHeader& header) : DBLeafObject(header) {}
    ~OG3ImageInfoObject() override;

    OG3ImageInfoObject* clone() const override;
    // The other is kind 1 with the same mirror byte, flags and an equal record.
    bool matches(const DBObject& other) const override;

    const OG3ImageInfoRecord* record() const { return record_; }
    OG3ImageInfoRecord* record() { return record_; }
    // Takes the record (deleting it later when owned); a cropped record sets flag bit 15.
    void setRecord(OG3ImageInfoRecord* record, bool owned);

    uint8_t mirror() const { return mirror_; }
    void setMirror(uint8_t value);
    uint64_t flags() const { return flags_; }
    void setFlags(uint64_t flags) { flags_ = flags; }

    // The body bytes as they were read (flags word, fields, crop block when present).
    const std::vector<uint8_t>& rawBody() const { return rawBody_; }
    void setRawBody(std::vector<uint8_t> bytes) { rawBody_ = std::move(bytes); }

private:
    void dropRecord();

    OG3ImageInfoRecord* record_ = nullptr;
    bool ownsRecord_ = false;
    uint8_t mirror_ = 0;
    uint64_t flags_ = FLAGS_NEW;
    std::vector<uint8_t> rawBody_;
};

class OG3ImageInfoObjectReader : public DBObjectReader {
public:
    explicit OG3ImageInfoObjectReader(OG3ImageInfoObject& object) : object_(object) {}
    int read(QVStream* stream, int64_t bodyLength) override;

private:
    OG3ImageInfoObject& object_;
};

class OG3ImageInfoObjectWriter : public DBObjectWriter {
public:
    explicit OG3ImageInfoObjectWriter(OG3ImageInfoObject& object) : object_(object) {}
    int write(QVStream* stream) override;

private:
    OG3ImageInfoObject& object_;
};

class OG3ImageInfoObjectType
    : public DBObjectTypeOf<OG3ImageInfoObject, OG3ImageInfoObjectReader, OG3ImageInfoObjectWriter,
                            OBJECT_KIND_OG3_IMAGE_INFO> {};

// The stored bits-per-sample byte of a data type, and back (0 when the data type has none).
uint8_t bitsPerSampleOfDataType(int32_t dataType);
int32_t dataTypeOfBitsPerSample(uint8_t bitsPerSample);

} // namespace Quorvel
