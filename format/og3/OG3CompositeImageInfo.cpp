/*
 * Builds a mosaic's description from the georeference records of the images in its container.
 * uniteGeoreferences reads all records in one pass, grows the mosaic's world extent to cover each
 * image's and derives the pixel width and height from it. open then opens each OG3 tile's own
 * description, checks that its band count and sample size match the mosaic's, and gives every
 * image a tile record placed in the mosaic grid by OG3TileRecord::place. The per-image
 * georeferences live in tileGeos_ only between these two steps. mapRegionToTile turns a mosaic
 * region at a level into the part of one tile it covers.
 */
#include "format/og3/OG3CompositeImageInfo.h"

#include "format/container/ContainerStatus.h"
#include "format/container/ImageContainer.h"
#include "format/container/OG3ImageInfoObject.h"
#include "format/og3/OG3SampleType.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>

namespace Quorvel {

namespace {

// The truncation of v when it is a number that a pixel coordinate can hold.
bool truncated(double v, int64_t& out)
{
    // The bounds lie one past the int32 range on each side, so truncation toward zero stays within
    // it: 2147483647.9 passes and becomes 2147483647. The negated form also rejects NaN, and
    // infinities fail the bounds.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return false;
    out = int64_t(v);
    return true;
}

bool fitsInt(int64_t v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

// The georeference an image without one counts as in the union.
void setUnplaced(GeoRecord& geo)
{
    // Cleared and then set to fixed values, so every image without a georeference contributes the
    // same extent and resolution to the union.
    geo.clear();
    geo.set(0, 0, 0, 0, 1.0, 1.0);
}

} // namespace

OG3TileRecord::OG3TileRecord(int32_t imageIndex, std::unique_ptr<OG3ImageInfo> description,
                             OG3CompositeImageInfo* mosaic, const RegionRect& mosaicExtent, const GeoRecord* mosaicGeo)
    : mosaic_(mosaic), description_(std::move(description)), imageIndex_(imageIndex), mosaicExtent_(mosaicExtent),
      mosaicGeo_(mosaicGeo)
{
}

OG3TileRecord::~OG3TileRecord() = default;

int OG3TileRecord::place(const GeoRecord* known, bool knownPresent)
{
    // A given record is copied as it is; otherwise it is read from the container, and present then
    // reports whether one exists.
    bool present = knownPresent;
    if (known)
        geo_.copyFrom(*known);
    else if (const int status = readGeoRecord(*mosaic_->container(), imageIndex_, present, geo_))
        return status;
    // Both must hold: the record exists, and it carries a georeference.
    if (!present || !geo_.present)
        return DB_STS_NO_TYPE;
    const double rx = std::fabs(geo_.xResolution), ry = std::fabs(geo_.yResolution);
    int64_t rows = 0, x0 = 0, columns = 0, y0 = 0;
    // Extents count pixels inclusively and round: 99.6 pixel steps give 99.6 + 1.5 = 101.1,
    // truncated to 101 rows. Offsets from the mosaic origin truncate without rounding, so an
    // offset of 10.7 steps places the tile at column 10.
    if (!truncated(std::fabs(geo_.yEnd - geo_.yOrigin) / ry + 1.5, rows) ||
        !truncated(std::fabs(geo_.xOrigin - mosaicGeo_->xOrigin) / rx, x0) ||
        !truncated(std::fabs(geo_.xEnd - geo_.xOrigin) / rx + 1.5, columns) ||
        !truncated(std::fabs(geo_.yOrigin - mosaicGeo_->yOrigin) / ry, y0))
        return DB_STS_MALFORMED;
    // Inclusive last column and row: 101 columns from x0 = 10 give x1 = 110. The sums are taken in
    // 64 bits, so a tile past the grid's edge is refused rather than wrapped.
    const int64_t x1 = x0 + columns - 1, y1 = y0 + rows - 1;
    if (!fitsInt(x1) || !fitsInt(y1))
        return DB_STS_MALFORMED;
    rect_ = RegionRect{int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
    return 0;
}

int OG3TileRecord::mapRegionToTile(const RegionRect& region, int8_t level, RegionRect& out, int8_t& outLevel,
                                   LevelSize& origin) const
{
    LevelSize size;
    // Width and height are clamped into int32 before they are scaled to the level, and the tile's
    // top-left corner is scaled by the same call to give its origin there.
    levelSize(LevelSize{int32_t(std::min<int64_t>(rect_.width(), INT32_MAX)),
                        int32_t(std::min<int64_t>(rect_.height(), INT32_MAX))},
              level, size);
    levelSize(LevelSize{rect_.x0, rect_.y0}, level, origin);
    // The tile's rectangle at the level; its last column and row are clamped to INT32_MAX so that
    // a tile at the grid's far edge cannot overflow.
    const RegionRect placed{origin.width, origin.height,
                            int32_t(std::min<int64_t>(int64_t(origin.width) + size.width - 1, INT32_MAX)),
                            int32_t(std::min<int64_t>(int64_t(origin.height) + size.height - 1, INT32_MAX))};
    const RegionRect t = intersectRects(placed, region);
    // The overlap is shifted by the origin into tile pixels. Example: origin (100, 50), a tile 200
    // wide and a region over columns 90..120 overlap at 100..120, which gives columns 0..20 of the
    // tile.
    out = t.width() > 0 ? RegionRect{t.x0 - origin.width, t.y0 - origin.height, t.x1 - origin.width,
                                     t.y1 - origin.height}
                        : RegionRect{};
    outLevel = level;
    return 0;
}

OG3CompositeImageInfo::OG3CompositeImageInfo(ImageContainer* container, int32_t imageIndex)
    : OG3RecordImageInfo(container, imageIndex)
{
}

OG3CompositeImageInfo::~OG3CompositeImageInfo() = default;

int OG3CompositeImageInfo::uniteGeoreferences()
{
    // All georeference records are read in one pass, keyed by image index.
    std::map<int32_t, std::unique_ptr<GeoRecord>> records;
    if (const int status = readGeoRecords(*container_, records))
        return status;
    const size_t count = container_->imageList().size();
    tileGeos_.clear();
    tileGeos_.resize(count);
    bool first = true;
    for (const ImageListEntry& entry : container_->imageList()) {
        auto read = std::make_unique<TileGeo>();
        read->entry = entry;
        const auto found = records.find(entry.index);
        if (found != records.end()) {
            read->present = true;
            read->geo.copyFrom(*found->second);
        }
        GeoRecord unplaced;
        const GeoRecord* geo = &read->geo;
        if (!read->present || !read->geo.present) {
            setUnplaced(unplaced);
            geo = &unplaced;
        }
        // The first image's georeference seeds the mosaic. Every later one must have the same x
        // and y resolution, signs included, or the union fails with DB_STS_NO_TYPE.
        if (first) {
            geo_.copyFrom(*geo);
            first = false;
        } else {
            if (geo->xResolution != geo_.xResolution || geo->yResolution != geo_.yResolution)
                return DB_STS_NO_TYPE;
            // The mosaic's x then runs from the smallest to the largest of all four x bounds, and
            // its y from the largest down to the smallest, whichever bound each came from.
            const double xs[] = {geo_.xOrigin, geo_.xEnd, geo->xOrigin, geo->xEnd};
            const double ys[] = {geo_.yOrigin, geo_.yEnd, geo->yOrigin, geo->yEnd};
            geo_.xOrigin = *std::min_element(std::begin(xs), std::end(xs));
            geo_.xEnd = *std::max_element(std::begin(xs), std::end(xs));
            geo_.yOrigin = *std::max_element(std::begin(ys), std::end(ys));
            geo_.yEnd = *std::min_element(std::begin(ys), std::end(ys));
        }
        // An entry whose index lies outside the list's size still widens the union but is not
        // kept, so open finds no georeference for the index it lacks.
        if (entry.index >= 0 && size_t(entry.index) < count)
            tileGeos_[size_t(entry.index)] = std::move(read);
    }
    geo_.present = true;
    // Numbers that are no numbers, or a pixel of no size, would make the grid below undefined.
    for (double v : {geo_.xOrigin, geo_.yOrigin, geo_.xEnd, geo_.yEnd, geo_.xResolution, geo_.yResolution})
        if (!std::isfinite(v))
            return DB_STS_MALFORMED;
    if (geo_.xResolution == 0 || geo_.yResolution == 0)
        return DB_STS_MALFORMED;
    const double rx = std::fabs(geo_.xResolution), ry = std::fabs(geo_.yResolution);
    int64_t width = 0, height = 0;
    // Size counts the extent plus one pixel, rounded: an extent of 999 units at resolution 1 gives
    // (999 + 1) / 1 + 0.5 = 1000.5, truncated to 1000 columns.
    if (!truncated((std::fabs(geo_.xEnd - geo_.xOrigin) + rx) / rx + 0.5, width) ||
        !truncated((std::fabs(geo_.yEnd - geo_.yOrigin) + ry) / ry + 0.5, height) || width < 1 || height < 1)
        return DB_STS_MALFORMED;
    width_ = int(width);
    height_ = int(height);
    return 0;
}

int OG3CompositeImageInfo::open()
{
    // The mosaic's own record is read first; its band count and sample type are what every tile is
    // checked against below.
    if (const int status = openRecord(false))
        return status;
    if (const int status = uniteGeoreferences())
        return status;

    // Every tile record is given this extent of the mosaic at full resolution.
    const RegionRect extent{0, 0, width_, height_};
    const size_t count = container_->imageList().size();
    // Every tile's description object, found in one walk of the container.
    std::vector<OG3ImageInfoObject*> infoObjects(count, nullptr);
    std::vector<DBObject*> found;
    if (const int status =
            container_->findObjects(DBObjectHeader(OBJECT_KIND_OG3_IMAGE_INFO, -1, -1, -1, 255, 255), found))
        return status;
    for (DBObject* object : found) {
        // An object of another class leaves a null entry, which neither presets the tile nor
        // counts in the duplicate check.
        auto* info = dynamic_cast<OG3ImageInfoObject*>(object);
        const int32_t index = object ? object->header().index : -1;
        if (index < 0 || size_t(index) >= count)
            continue;
        // Two descriptions of one image: which is meant cannot be told.
        if (infoObjects[size_t(index)] != nullptr)
            return DB_STS_MALFORMED;
        infoObjects[size_t(index)] = info;
    }
    tiles_.clear();
    tiles_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const auto index = int32_t(i);
        // Read with the image of that index; none when the images are not numbered 0 ... n - 1.
        const TileGeo* geo = tileGeos_[i].get();
        if (!geo)
            return DB_STS_NOT_FOUND;
        const ImageListEntry entry = geo->entry;
        std::unique_ptr<OG3ImageInfo> description;
        // Only OG3 images get a description; images of other kinds keep a null one but are still
        // placed.
        if (entry.type == ImageListEntry::TYPE_OG3) {
            description.reset(makeTileInfo(index));
            if (!description)
                return DB_STS_NO_MEMORY;
            // Single-image descriptions are preset with the description object found above and
            // with the georeference read in uniteGeoreferences before they open.
            if (auto* single = dynamic_cast<OG3SingleImageInfo*>(description.get()))
                single->preset(infoObjects[i], geo->geo, geo->present);
            if (const int status = description->open())
                return status;
            // Tiles are pasted sample for sample into the mosaic's strips.
            if (description->bandCount() != record_.bandCount ||
                description->bytesPerSample() != bytesOfSampleType(record_.dataType))
                return DB_STS_NO_TYPE;
        }
        auto tile = std::make_unique<OG3TileRecord>(index, std::move(description), this, extent, &geo_);
        // The georeference read earlier is handed in, so place does not read the record again.
        if (const int status = tile->place(&geo->geo, geo->present))
            return status;
        tiles_.push_back(std::move(tile));
    }
    // Each tile record now holds its own copy of its georeference. After an early return the
    // entries stay until the next uniteGeoreferences clears them.
    tileGeos_.clear();
    return 0;
}

OG3TileRecord* OG3CompositeImageInfo::getTileRecord(int32_t imageIndex) const
{
    if (imageIndex < 0 || size_t(imageIndex) >= tiles_.size())
        return nullptr;
    return tiles_[size_t(imageIndex)].get();
}

OG3ImageInfo* OG3CompositeImageInfo::tileImageInfo(int32_t imageIndex) const
{
    const OG3TileRecord* tile = getTileRecord(imageIndex);
    return tile ? tile->description() : nullptr;
}

int OG3CompositeImageInfo::mapRegionToTile(int32_t imageIndex, const RegionRect& region, int8_t level,
                                           RegionRect& out, int8_t& outLevel) const
{
    const OG3TileRecord* tile = getTileRecord(imageIndex);
    if (!tile)
        return DB_STS_NOT_FOUND;
    LevelSize origin;
    // The tile's origin at the level is not passed back to callers of this form.
    return tile->mapRegionToTile(region, level, out, outLevel, origin);
}

OG3ImageInfo* OG3FileCompositeImageInfo::makeTileInfo(int32_t imageIndex)
{
    // The tile's description reads from the same container as the mosaic.
    return new (std::nothrow) OG3FileImageInfo(fileContainer_, imageIndex);
}

} // namespace Quorvel
