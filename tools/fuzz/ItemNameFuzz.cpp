// Item names decoded into bytes and encoded back.
#include "quiblet/message/ItemNames.h"
#include "support/QVDynamicMemStream.h"
#include "tools/fuzz/FuzzTarget.h"
#include "tools/writers/ContainerBuilder.h"

#include <string>

using namespace Quorvel;

QV_FUZZ_SEEDS(writeSeeds)
{
    // Besides ordinary names, the seeds include a non-hex digit ("0G") and an odd length ("ABC").
    const std::string names[] = {"00AB7F", "656F6E64", "0G", "ABC", "FF01000000087175"};
    for (const std::string& name : names)
        seeds.add("name-" + name, std::vector<uint8_t>(name.begin(), name.end()));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto name = memoryStreamOf(std::vector<uint8_t>(data, data + size));
    QVDynamicMemStream bytes;
    bytes.initialize(4096);
    bytes.open();
    // Only a name that decodes with status 0 is encoded back.
    if (hexDecodeName(*name, bytes) != 0)
        return 0;
    // The decoded bytes must be read from their start for encoding.
    bytes.seek(0, QV_SEEK_BEG);
    QVDynamicMemStream text;
    text.initialize(4096);
    text.open();
    hexEncodeStream(bytes, text);
    return 0;
}
