// The georeference record read from the input, and the input read as a world file.
#include "format/OndrilImageReader.h"
#include "format/container/GeoRecord.h"
#include "support/QVFileSpec.h"
#include "tools/fuzz/FuzzTarget.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/OG3ImageWriter.h"

#include <string>

using namespace Quorvel;

QV_FUZZ_SEEDS(writeSeeds)
{
    // Two records: an ordinary placement and one with extreme coordinates and a tiny step.
    seeds.add("record", geoRecordPayload({100.0, 200.0, 124.0, 180.0, 0.5, -0.5}));
    seeds.add("record-far", geoRecordPayload({-1e9, 1e9, 0, 0, 1e-9, 3}));
    // Six lines, one number per line.
    const std::string world = "0.5\n0\n0\n-0.5\n100.25\n199.75\n";
    seeds.add("world", std::vector<uint8_t>(world.begin(), world.end()));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    auto stream = memoryStreamOf(bytes);
    GeoRecord record;
    // The result is ignored; the record only has to be read without crashing.
    record.read(*stream);

    // readWorldFile takes a path, so the same bytes go through a scratch file; the world file step
    // is skipped when that file cannot be written.
    const std::string path = QVFuzz::writeScratchFile(".onw", data, size);
    if (!path.empty()) {
        double values[6];
        readWorldFile(QVFileSpec(path.c_str()), values);
    }
    return 0;
}
