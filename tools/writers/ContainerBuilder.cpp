/*
 * Assembles Ondril containers byte by byte. ByteWriter appends big-endian fields.
 * objectHeaderBytes turns a DBObjectHeader and a HeaderForm into stored header bytes, and any form
 * field left at -1 is taken from the header's own values. The body structs write their fields in a
 * fixed order. ContainerBuilder appends each header and body to one buffer and records where it
 * put them in placed_. memoryStreamOf and contentOf move bytes into and out of QVDynamicMemStream.
 */
#include "tools/writers/ContainerBuilder.h"

#include "format/container/DBObject.h"

namespace Quorvel {

namespace {

// Gives the smallest width that holds the identifier read as unsigned: 0 gives 0 bytes, 300 gives
// 2, and any negative identifier gives 4.
int defaultIdWidth(int32_t id)
{
    const uint32_t value = static_cast<uint32_t>(id);
    return value == 0 ? 0 : value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : 4;
}

// Width codes: identifier widths 0, 1 and 2 map to codes 0, 1 and 2, and any other width maps to
// 3. Length widths 1, 2 and 4 map to 0, 1 and 2, and any other width maps to 3.
unsigned idCode(int width) { return width == 0 ? 0 : width == 1 ? 1 : width == 2 ? 2 : 3; }
unsigned lengthCode(int width) { return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3; }

} // namespace

// Writes the low width bytes, most significant first. For example, 0x1234 with width 3 gives 00 12
// 34, and width 0 writes nothing.
ByteWriter& ByteWriter::be(uint64_t value, unsigned width)
{
    for (unsigned i = width; i-- > 0;)
        data_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
}

ByteWriter& ByteWriter::bytes(const std::vector<uint8_t>& data)
{
    data_.insert(data_.end(), data.begin(), data.end());
    return *this;
}

ByteWriter& ByteWriter::text(const std::string& data)
{
    for (char c : data)
        data_.push_back(static_cast<uint8_t>(c));
    return *this;
}

// The kind goes in the low nibble, and 0x40 marks version bytes. With versionBytes at -1 they are
// present only when a version is non-zero. reservedBits are OR-ed in unchecked.
uint8_t HeaderForm::flagByte(int32_t kind, uint8_t version1, uint8_t version2) const
{
    const bool versions = versionBytes < 0 ? (version1 != 0 || version2 != 0) : versionBytes != 0;
    return static_cast<uint8_t>((kind & 0x0F) | (versions ? 0x40 : 0) | reservedBits);
}

std::vector<uint8_t> objectHeaderBytes(const DBObjectHeader& h, uint64_t length, const HeaderForm& form)
{
    const int id1Width = form.id1Width < 0 ? defaultIdWidth(h.id1) : form.id1Width;
    const int id2Width = form.id2Width < 0 ? defaultIdWidth(h.id2) : form.id2Width;
    const bool extra = form.extraPresent < 0 ? h.extra != 0 : form.extraPresent != 0;
    const bool index = form.indexPresent < 0 ? h.index != 0 : form.indexPresent != 0;
    const uint8_t flags = form.flagByte(h.kind, h.version1, h.version2);
    ByteWriter w;
    w.u8(flags);
    // Bits 7-6 hold the id1 code and bits 5-4 the id2 code, 0x08 marks extra, 0x04 marks index,
    // and the low two bits hold the length code.
    w.u8((idCode(id1Width) << 6) | (idCode(id2Width) << 4) | (extra ? 0x08 : 0) | (index ? 0x04 : 0) |
         lengthCode(form.lengthWidth));
    w.be(static_cast<uint32_t>(h.id1), id1Width);
    w.be(static_cast<uint32_t>(h.id2), id2Width);
    if (extra)
        w.u32(static_cast<uint32_t>(h.extra));
    if (index)
        w.u32(static_cast<uint32_t>(h.index));
    // Whether version bytes follow is decided from the final flag byte, so anything that puts 0x40
    // in it brings them.
    if (flags & 0x40)
        w.u8(h.version1).u8(h.version2);
    w.be(length, form.lengthWidth);
    return w.data();
}

std::vector<uint8_t> ImageInfoBody::bytes() const
{
    ByteWriter w;
    w.u64(flags).u32(width).u32(height).u8(levelCount).u16(bandCount).u8(bitPlaneCount).u16(blockSize);
    w.u8(bitsPerSample).u32(static_cast<uint32_t>(sampleMin)).u32(static_cast<uint32_t>(sampleMax));
    w.u8(colourCode).u8(parameterA).u8(parameterB).u32(parameterC).u8(parameterD).u8(parameterE);
    // The crop fields are present only when flags has bit 15.
    if (flags & (1ull << 15))
        w.u32(cropX0).u32(cropY0).u32(cropX1).u32(cropY1).u8(cropLevel);
    return w.data();
}

std::vector<uint8_t> BlockDataBody::bytes() const
{
    ByteWriter w;
    w.u8(orderKind).u8(layout).u64(dataSize);
    // The index position is written only for layout 2.
    if (layout == 2)
        w.be(static_cast<uint64_t>(indexPosition), indexWidth);
    w.bytes(coded);
    return w.data();
}

std::vector<uint8_t> dataBody(const std::vector<uint8_t>& payload, std::optional<uint32_t> count)
{
    ByteWriter w;
    // An explicit count may disagree with the payload size; both are written as given.
    w.u32(count ? *count : static_cast<uint32_t>(payload.size())).bytes(payload);
    return w.data();
}

// Writes the 8-byte file header: four magic bytes followed by four version bytes.
ContainerBuilder::ContainerBuilder() { out_.text("ondr").u8(3).u8(0).u8(26).u8(113); }

// Replaces the first four bytes. A shorter string shifts everything after it, and positions
// already stored in placed_ are not adjusted, so call this before adding objects.
ContainerBuilder& ContainerBuilder::magic(const std::string& fourBytes)
{
    ByteWriter rebuilt;
    rebuilt.text(fourBytes.substr(0, 4));
    std::vector<uint8_t> rest(out_.data().begin() + 4, out_.data().end());
    rebuilt.bytes(rest);
    out_ = rebuilt;
    return *this;
}

// Overwrites bytes 4 to 7 in place.
ContainerBuilder& ContainerBuilder::version(uint8_t first, uint8_t second, uint8_t third, uint8_t fourth)
{
    std::vector<uint8_t> all = out_.data();
    all[4] = first;
    all[5] = second;
    all[6] = third;
    all[7] = fourth;
    out_ = ByteWriter();
    out_.bytes(all);
    return *this;
}

ContainerBuilder& ContainerBuilder::object(const DBObjectHeader& header, const std::vector<uint8_t>& body,
                                           const HeaderForm& form)
{
    // Records the header and body positions as they are appended. bodySize is the real body size
    // even when the form states a different length.
    const int64_t headerPosition = static_cast<int64_t>(out_.size());
    // The stated length comes from the form when it gives one, otherwise from the body size.
    out_.bytes(objectHeaderBytes(header, form.length ? *form.length : body.size(), form));
    placed_.push_back({header, headerPosition, static_cast<int64_t>(out_.size()), static_cast<int64_t>(body.size())});
    out_.bytes(body);
    return *this;
}

ContainerBuilder& ContainerBuilder::raw(int32_t id1, int32_t id2, int32_t index, const std::vector<uint8_t>& body,
                                        const HeaderForm& form)
{
    return object(DBObjectHeader(OBJECT_KIND_RAW, id1, id2, index, 0, 0), body, form);
}

ContainerBuilder& ContainerBuilder::data(int32_t id1, int32_t id2, int32_t index, const std::vector<uint8_t>& payload,
                                         const HeaderForm& form)
{
    // The payload is wrapped with its own size as the count.
    return object(DBObjectHeader(OBJECT_KIND_DATA, id1, id2, index, 0, 0), dataBody(payload), form);
}

ContainerBuilder& ContainerBuilder::imageInfo(int32_t index, const ImageInfoBody& body, const HeaderForm& form,
                                              uint8_t version1, uint8_t version2)
{
    return object(DBObjectHeader(OBJECT_KIND_OG3_IMAGE_INFO, 0, 0, index, version1, version2), body.bytes(), form);
}

ContainerBuilder& ContainerBuilder::blockData(int32_t index, const BlockDataBody& body, uint8_t version2,
                                              const HeaderForm& form, uint8_t version1)
{
    return object(DBObjectHeader(OBJECT_KIND_OG3_BLOCK_DATA, 0, 0, index, version1, version2), body.bytes(), form);
}

ContainerBuilder& ContainerBuilder::embeddedImage(int32_t index, const std::vector<uint8_t>& og2File,
                                                  const HeaderForm& form)
{
    return object(DBObjectHeader(OBJECT_KIND_EMBEDDED_IMAGE, 0, 0, index, 0, 0), og2File, form);
}

ContainerBuilder& ContainerBuilder::append(const std::vector<uint8_t>& bytes)
{
    out_.bytes(bytes);
    return *this;
}

// Returns nullptr if initialising, opening or writing fails. Empty input skips the write. The
// stream is rewound so readers start at 0.
std::unique_ptr<QVDynamicMemStream> memoryStreamOf(const std::vector<uint8_t>& bytes)
{
    auto stream = std::make_unique<QVDynamicMemStream>();
    if (stream->initialize(static_cast<uint32_t>(bytes.size())) != 0 || stream->open() != 0)
        return nullptr;
    if (!bytes.empty() && stream->write(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size())
        return nullptr;
    stream->seek(0, QV_SEEK_BEG);
    return stream;
}

std::vector<uint8_t> contentOf(const QVDynamicMemStream& stream)
{
    return std::vector<uint8_t>(stream.data(), stream.data() + stream.size());
}

} // namespace Quorvel
