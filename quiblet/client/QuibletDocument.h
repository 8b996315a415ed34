#pragma once
// The client side of one open Quiblet document: it picks the document's form when opened (a
// chunked "eond" document container or a message list), builds the matching source, and through
// it names the items still to fetch, takes in their answers, answers whether a region is
// complete, decodes regions and saves or loads the whole document for the decoder's cache.
#include "image/ImageRect.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Quorvel {

class DocumentImageBase;
class DocumentSource;
class ImageReader;
class QVDynamicMemStream;
class QVStream;
class QuibletSource;
class RegionDecoder;
class SceneBuffer;

class QuibletDocument {
public:
    QuibletDocument();
    virtual ~QuibletDocument();
    QuibletDocument(const QuibletDocument&) = delete;
    QuibletDocument& operator=(const QuibletDocument&) = delete;

    virtual int save(QVStream& out);
    virtual int load(QVStream& in);
    // The hexadecimal item name of the request for the rectangle at the level; needed tells
    // whether anything must be fetched (the name is written either way).
    virtual int writeLevelRequest(QVStream& name, const ImageRect& rect, int level, bool& needed);
    virtual int writeRegionRequest(QVStream& name, const ImageRect& rect, int level, bool& needed);
    // The same for the whole image at its coarsest level.
    virtual int writeCoarsestLevelRequest(QVStream& name, bool& needed);
    virtual int writeCoarsestRegionRequest(QVStream& name, bool& needed);
    virtual int readRegion(SceneBuffer& buffer, const ImageRect& region, int level);
    // The answer fetched for a hexadecimal item name, read from the name's current position.
    virtual int applyResponse(QVStream& name, QVStream& response);
    virtual bool isComplete(const ImageRect& rect, int level);
    // Whether the document holds what the region needs under the current settings: it reaches
    // no pixel of the image, or it is complete, or no request for it would ask anything more
    // (the completeness, target or slope the host set is met). Runs this document's own
    // operations, never a guard's: a guard's caller that holds the lock may call it directly.
    virtual bool holdsRegion(const ImageRect& rect, int level);
    // Whether the rectangle at the level has at least one pixel of the image.
    bool reachesImage(const ImageRect& rect, int level) const;

    // Once: a document container source when the stream starts with "eond", a message-list
    // source otherwise. The source's build status; a failed build leaves the source attached
    // and unusable.
    int open(const char* name, QVStream& stream);

    const std::string& name() const { return name_; }
    bool isOpen() const { return source_ != nullptr; }
    // Whether the document came as a document container.
    bool hasDocumentSource() const { return chunked_; }
    ImageReader* imageReader() const;
    RegionDecoder* pipelineEnd() const;

    // Allocation settings of a document container's images; without one the setters refuse and
    // the getters give 0 (completeness 1).
    bool setComponent0Weight(float value);
    float component0Weight() const;
    bool setComponent3Weight(float value);
    float component3Weight() const;
    bool setLevelDecay(float value);
    float levelDecay() const;
    bool setEnergyBlend(float value);
    float energyBlend() const;
    bool setTargetSize(int32_t value);
    int64_t targetSize() const;
    bool setSlopeThreshold(float value);
    float slopeThreshold() const;
    // Accepted only in (0, 1].
    bool setCompleteness(float value);
    float completeness() const;
    bool setRequestBudget(int32_t value);

protected:
    // The source of an opened document; chunked when it is a document container's.
    void attachSource(std::unique_ptr<QuibletSource> source, bool chunked);

private:
    int openMessageList(QVStream& stream);
    int openDocumentContainer(QVStream& stream);
    // Writes the request the source's writer makes into a scratch stream, then as hexadecimal
    // text into name.
    template <class Write>
    int writeRequestName(QVStream& name, Write&& write);

    std::string name_;
    std::unique_ptr<QVDynamicMemStream> schema_;
    std::unique_ptr<QuibletSource> source_;
    bool chunked_ = false;
    // A document container's source and the document side of its images.
    DocumentSource* documentSource_ = nullptr;
    DocumentImageBase* documentSide_ = nullptr;
};

} // namespace Quorvel
