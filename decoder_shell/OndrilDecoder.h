#pragma once
// The Ondril decoder object: a host gives it a source, opens it, and reads any rectangle of the
// image at any power-of-two magnification into its own buffer. It also answers where the image
// lies in the world, walks its metadata, serves Quiblet items and holds two open options.
#include "decoder_shell/ImageDecoderObject.h"
#include "decoder_shell/OpenedImage.h"
#include "decoder_shell/com/CriticalSection.h"
#include "quiblet/message/GuardedItemServerHolder.h"

#include <memory>
#include <optional>

namespace Quorvel {

class ImageReader;
class QVFileSpec;
class QVStream;
class RegionDecoder;

// Open's result when the image reader cannot be built over the source.
constexpr HRESULT QV_E_READER_CONSTRUCTION = -100;

// The byte stream inside the object that IByteStreamProvider::GetStream hands out: the
// object's interface pointer is directly followed by a QVStream.
QVStream* streamInsideObject(IUnknown* object);

class OndrilDecoder : public ImageDecoderObject<OndrilDecoder>,
                      public ComInterface<OndrilDecoder, IItemAccess>,
                      public ComInterface<OndrilDecoder, IOpenOptions> {
public:
    OndrilDecoder();
    // Pipeline end, then the item server (which uses the reader's container), then the reader.
    ~OndrilDecoder() override;

    // IImageDecoder
    HRESULT GetImageInfo(ImageInfo* out) override;
    HRESULT ReadRegion(ImageRequest* request, int mode, IProgressSink* progress) override;
    HRESULT Open() override;

    // IGeoReference
    HRESULT GetGeoReference(GeoReference* out) override;

    // IItemAccess
    HRESULT GetItem(IByteBuffer* name, IByteBuffer** out) override;

    // IOpenOptions: read once, by Open.
    void SetOpenMode(int mode) override { openMode_ = mode; }
    int GetOpenMode() override { return openMode_; }
    void SetOpenFlag(bool flag) override { openFlag_ = flag; }
    bool GetOpenFlag() override { return openFlag_; }

    // 2 x (open mode + 1) + open flag: 2 to 7 for the modes 0 to 2.
    int32_t readerOpenType() const;

    // Where the image lies: a world file next to a file-name source, else the image's own
    // georeference. Replaces the held one.
    HRESULT loadGeoReference(IContentSource* source);

protected:
    // The top-level image reader over a host stream (which the reader does not own) or over a
    // file it opens itself; failures are thrown.
    virtual ImageReader* createStreamReader(QVStream& stream, int32_t readerType);
    virtual ImageReader* createFileReader(const QVFileSpec& path, int32_t readerType);

private:
    friend class ImageDecoderObject<OndrilDecoder>;

    // The class's own interfaces for the shared lookup: IOpenOptions, and IItemAccess while the
    // opened image has items to serve.
    void* ownInterface(REFIID iid);

    HRESULT bindStreamSource(IContentSource* source, int32_t readerType);
    HRESULT bindFileSource(IContentSource* source, int32_t readerType);
    // Builds and attaches the reader once; -100 when that throws.
    template <class Build>
    HRESULT buildReader(Build&& build);
    void releaseStreamObject();

    IUnknown* streamObject_ = nullptr;
    std::unique_ptr<ImageReader> reader_;
    std::unique_ptr<RegionDecoder> regionDecoder_;
    int openMode_ = 1;
    bool openFlag_ = true;
    GuardedItemServerHolder itemServer_;
    CriticalSection readLock_;
    OpenedImage image_;
    std::optional<GeoReference> geoReference_;
};

// The object map's creator of the class: a new object, aggregated when outer is given.
HRESULT createOndrilDecoder(IUnknown* outer, void** out);

} // namespace Quorvel
