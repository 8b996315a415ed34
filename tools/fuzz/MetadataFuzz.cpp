// A metadata block parsed into a tag table and the records made from it, and the input read
// as the binary form of a record and of a value, in both byte orders; what reads back is
// written again.
#include "format/container/TagTable.h"
#include "support/BinaryForm.h"
#include "support/MetadataDatabase.h"
#include "support/MetadataRecord.h"
#include "support/MetadataValue.h"
#include "support/QVUtilException.h"
#include "tools/fuzz/FuzzSeeds.h"
#include "tools/fuzz/FuzzTarget.h"
#include "tools/writers/ContainerBuilder.h"

#include <sstream>

using namespace Quorvel;

namespace {

// Reads the input as one Object in the given byte order; input the reader rejects with
// QVUtilException ends quietly, and each object read in full is written back in the same order to
// a stream that is then dropped.
template <class Object> void readBinaryForm(const uint8_t* data, size_t size, int byteOrder)
{
    // The string is built from data and size, so zero bytes inside the input reach the reader too.
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Object object;
    try {
        readObject(in, object, byteOrder);
    } catch (const QVUtilException&) {
        return;
    }
    std::ostringstream out;
    writeObject(out, object, byteOrder);
}

} // namespace

QV_FUZZ_SEEDS(writeSeeds)
{
    seeds.add("block", QVFuzz::seedMetadataBlock());
    // A 2 by 2 array record whose cell (r, c) holds r * 2 + c as uint16_t, so the rows are 0, 1
    // and 2, 3; each seed is named by the order's value.
    MetadataRecord record("IMAGE::ARRAY", METADATA_SHAPE_ARRAY, 2, 2);
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 2; ++c)
            record.row(r)[c] = MetadataValue(uint16_t(r * 2 + c));
    for (int order : {BYTE_ORDER_BIG, BYTE_ORDER_LITTLE}) {
        std::ostringstream out;
        writeObject(out, record, order);
        const std::string s = out.str();
        seeds.add("record-" + std::to_string(order), std::vector<uint8_t>(s.begin(), s.end()));
    }
    std::ostringstream text;
    writeObject(text, MetadataValue("text"), BYTE_ORDER_BIG);
    const std::string s = text.str();
    seeds.add("value", std::vector<uint8_t>(s.begin(), s.end()));
}

// The tag-table pass has its own block, so its stream and table are gone before the binary reads.
// Records are built only from a block readBlock accepted with a non-negative result, and a
// QVUtilException while building them is dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        auto stream = memoryStreamOf(std::vector<uint8_t>(data, data + size));
        TagTable table;
        if (table.readBlock(*stream) >= 0) {
            try {
                MetadataDatabaseImpl records;
                records.addFromTagTable(table);
            } catch (const QVUtilException&) {
            }
        }
    }
    // Every input is also read as a record and as a value in both byte orders, four attempts per
    // run.
    for (int order : {BYTE_ORDER_BIG, BYTE_ORDER_LITTLE}) {
        readBinaryForm<MetadataRecord>(data, size, order);
        readBinaryForm<MetadataValue>(data, size, order);
    }
    return 0;
}
