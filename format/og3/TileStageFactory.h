#pragma once
// Makers of mosaic tile stages for images of kinds other than OG3, looked up by the image-list
// type they serve.
#include <cstdint>
#include <vector>

namespace Quorvel {

class ImageContainer;
class ImageStage;

class TileStageFactory {
public:
    virtual ~TileStageFactory() = default;
    // The image-list type served.
    virtual int32_t tileKind() const = 0;
    // A new stage over the image of that index (the caller owns it), or null when the image
    // cannot be read as this kind.
    virtual ImageStage* create(ImageContainer* container, int32_t imageIndex) = 0;
};

// Not owned by the list.
using TileStageFactoryList = std::vector<TileStageFactory*>;

} // namespace Quorvel
