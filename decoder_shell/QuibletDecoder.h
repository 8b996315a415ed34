#pragma once
// The Quiblet decoder object: its source names a Quiblet document living in a host-side
// container. When the container delivers the document's "schema" item the object opens the
// document, starts a fetch worker that pulls the rest item by item in the background, keeps
// message-list documents in a cache between sessions and reads regions from what has arrived;
// otherwise it reads ready-made JPEG tiles from the container.
#include "decoder_shell/ImageDecoderObject.h"
#include "decoder_shell/OpenedImage.h"
#include "quiblet/client/DocumentGuard.h"
#include "quiblet/client/FetchWorker.h"
#include "support/QVFileSpec.h"

#include <atomic>
#include <memory>

namespace Quorvel {

// The request budget of a document container's request documents.
constexpr int32_t QUIBLET_REQUEST_BUDGET = 768;

class QuibletDecoder : public ImageDecoderObject<QuibletDecoder>,
                       public ComInterface<QuibletDecoder, IAllocationSettings>,
                       public ComInterface<QuibletDecoder, IRequestStatus> {
public:
    QuibletDecoder();
    // Stops the worker, then writes the cache.
    ~QuibletDecoder() override;

    // IImageDecoder
    HRESULT GetImageInfo(ImageInfo* out) override;
    // Mode 0 announces the view the host shows, 1 reads what has arrived (the request stays
    // queued for the worker), 2 fetches on the caller's thread first.
    HRESULT ReadRegion(ImageRequest* request, int mode, IProgressSink* progress) override;
    HRESULT Open() override;

    // IGeoReference
    HRESULT GetGeoReference(GeoReference* out) override;

    // IAllocationSettings, answered only for a document container.
    HRESULT SetComponent0Weight(float value) override;
    float Component0Weight() override;
    HRESULT SetComponent3Weight(float value) override;
    float Component3Weight() override;
    HRESULT SetLevelDecay(float value) override;
    float LevelDecay() override;
    HRESULT SetEnergyBlend(float value) override;
    float EnergyBlend() override;
    HRESULT SetTargetSize(int value) override;
    int64_t TargetSize() override;
    HRESULT SetSlopeThreshold(float value) override;
    float SlopeThreshold() override;
    HRESULT SetCompleteness(float value) override;
    float Completeness() override;

    // IRequestStatus: in JPEG-tile mode the count of tiles read, else the worker's number for
    // the request (the last number given for null).
    int GetRequestSequence(ImageRequest* request) override;

    bool jpegTileMode() const { return jpegTileMode_; }
    const QVFileSpec& cachePath() const { return cachePath_; }
    // The worker's pauses in milliseconds (tests make them short).
    void setWorkerPauses(int afterWork, int idle);

private:
    friend class ImageDecoderObject<QuibletDecoder>;

    // The class's own interfaces for the shared lookup: IAllocationSettings for a document
    // container, and IRequestStatus.
    void* ownInterface(REFIID iid);

    // Document mode from the schema item's local file; false for JPEG-tile mode, with hr
    // untouched, true with hr set when the worker does not start.
    bool openDocument(const std::string& documentName, const std::string& schemaPath, HRESULT& hr);
    HRESULT readJpegTile(ImageRequest& request, int mode, IProgressSink* progress);
    HRESULT readDocument(ImageRequest& request, int mode, IProgressSink* progress, bool& fetchFailed);
    // Fetches on the caller's thread until the region is complete, or (message lists) once;
    // 1 when the passes stop bringing anything new, else the first failed pass's status.
    int fetchSynchronously(const ImageRect& rect, int32_t level);
    // Under one hold of the document: whether it holds the region, then (when it does, or when
    // a lacking region may be shown as it is) the decode into the host's buffer.
    HRESULT decodeHeld(ImageRequest& request, const ImageRect& rect, int32_t level, bool failIfLacking,
                       IProgressSink* progress, bool& complete, bool& decoded);
    int loadCache();
    int saveCache();

    DocumentGuard document_;
    std::unique_ptr<FetchWorker> worker_;
    IQuibletContainer* container_ = nullptr;
    bool jpegTileMode_ = false;
    std::atomic<int> jpegReads_{0};
    OpenedImage image_;
    QVFileSpec cachePath_;
    int afterWorkPause_ = 10;
    int idlePause_ = 100;
};

// The object map's creator of the class.
HRESULT createQuibletDecoder(IUnknown* outer, void** out);

} // namespace Quorvel
