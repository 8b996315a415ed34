// A container walked object by object: the index, then every body read through the type its
// kind registers, every image's georeference record, and the file of every embedded image
// (the tiles of mosaics) read through its window.
#include "format/container/EmbeddedImageObject.h"
#include "format/container/GeoRecord.h"
#include "format/container/ImageContainer.h"
#include "format/container/OG3BlockDataObject.h"
#include "format/container/OG3ImageInfoObject.h"
#include "support/QVUtilException.h"
#include "tools/fuzz/FuzzSeeds.h"
#include "tools/fuzz/FuzzTarget.h"
#include "tools/writers/ContainerBuilder.h"

#include <memory>

using namespace Quorvel;

namespace {

// Re-declares the base's database() accessor as public and inherits the base constructors, so the
// fuzz target can visit every stored entry rather than only the images.
class WalkedContainer : public StreamImageContainer {
public:
    using StreamImageContainer::StreamImageContainer;
    using StreamImageContainer::database;
};

} // namespace

QV_FUZZ_SEEDS(writeSeeds)
{
    for (const auto& [name, bytes] : QVFuzz::og3SeedFiles())
        seeds.add(name, bytes);
    for (const auto& [name, bytes] : QVFuzz::mosaicSeedFiles())
        seeds.add(name, bytes);
    // A small container built by hand with an image-info record, an eight-byte embedded image, a
    // metadata data block and a raw three-byte object.
    seeds.add("embedded.og3", ContainerBuilder()
                                  .imageInfo(0, {})
                                  .embeddedImage(1, {'o', 'n', 'd', 'r', 2, 0, 0, 0})
                                  .data(1, 0, 0, QVFuzz::seedMetadataBlock())
                                  .raw(9, 1, 2, {1, 2, 3})
                                  .bytes());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto stream = memoryStreamOf(std::vector<uint8_t>(data, data + size));
    WalkedContainer container(stream.get(), true);
    // Nothing else runs unless the index opens.
    if (container.open() != 0)
        return 0;
    // The types are registered after open but before the loads below, which read each body through
    // them.
    container.registerType(new OG3ImageInfoObjectType());
    container.registerType(new EmbeddedImageObjectType());
    container.registerType(new OG3BlockDataObjectType());
    for (DBObjectProxy* entry : container.database()->entries()) {
        DBObject* object = nullptr;
        // The result is ignored. Only that loading each body, broken or not, returns is exercised.
        entry->load(object);
    }
    for (const ImageListEntry& image : container.imageList()) {
        bool present = false;
        GeoRecord record;
        // Read for every image whether or not it has a record, and present and record are then
        // discarded.
        readGeoRecord(container, image.index, present, record);
        QVStream* window = nullptr;
        // The window is owned here only when opening succeeds and yields one. It is read in
        // 4096-byte pieces until the first short read.
        if (container.openEmbeddedImage(image.index, window) == 0 && window != nullptr) {
            std::unique_ptr<QVStream> owned(window);
            uint8_t bytes[4096];
            while (owned->read(bytes, sizeof bytes) == sizeof bytes) {
            }
        }
    }
    return 0;
}
