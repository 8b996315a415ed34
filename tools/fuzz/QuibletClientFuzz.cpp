// A Quiblet document as the decoder drives it for a host, whose container answers every item
// from the input: the schema opens the document, the worker's first job fetches the whole image
// at its coarsest level, the host's synchronous read fetches a region pass after pass and
// decodes it, with allocation settings taken from the input; then the document is saved and
// merged into a second one opened from the same schema, which must decode the same pixels.
// Single images, mosaics with OG3 and embedded older-generation tiles, and message lists.
//
// The input: an ExchangeInput, then the answers, each a 32-bit length and its bytes, handed
// out in turn whatever the item asked for (the first to "schema"). The seeds are the answers
// of the item server over files the test writers make, recorded in a live exchange.
#include "decoder_shell/OpenedImage.h"
#include "decoder_shell/QuibletDecoder.h"
#include "decoder_shell/RegionRead.h"
#include "image/CoarsestLevelRegion.h"
#include "image/ImageReader.h"
#include "image/ImageRequest.h"
#include "image/PixelValue.h"
#include "quiblet/client/ByteBufferText.h"
#include "quiblet/client/DocumentGuard.h"
#include "quiblet/client/FetchWorker.h"
#include "support/QVDynamicMemStream.h"
#include "support/QVFileStream.h"
#include "tests/decoder_shell/DecoderTestSupport.h"
#include "tools/fuzz/FormatInput.h"
#include "tools/fuzz/FuzzSeeds.h"
#include "tools/fuzz/FuzzTarget.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/OG3ImageWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace Quorvel;

namespace {

constexpr size_t kMaxAnswers = 64;
// Region passes of one synchronous read: the decoder allows thousands, but a pass that asks for
// the same item as the one before ends it, and fuzzed answers rarely keep a read going.
constexpr int kMaxPasses = 12;
constexpr int32_t kMaxSide = 64;
constexpr char kDocumentName[] = "quiblet://fuzz.example/q?cat=fuzz&img=exchange";

enum : uint8_t {
    WITH_SETTINGS = 1,   // the allocation settings below are set before fetching
    WITH_CACHE = 2,      // the answer after the schema is a saved document, loaded first
    WITH_SAVE = 4,       // the document is saved and merged into a second one
    GREY_READ = 8,       // the host reads one band, else three
};

struct ExchangeInput {
    uint8_t flags;
    int8_t magnificationExponent; // the read's magnification is 2^(this % 5)
    uint8_t width, height;        // of the read, 1 + this % 64
    int16_t x, y;                 // of the read, this % 64
    float component0Weight, component3Weight, levelDecay, energyBlend;
    int32_t targetSize;
    float slopeThreshold, completeness;
    int32_t requestBudget;
};

// The host's container: each GetItem answers with a local file holding the next answer, or
// fails when there is none. Over a served file, the answers are the server's, recorded.
class ExchangeContainer : public QVTest::HostObject<IQuibletContainer, IID_IQuibletContainer> {
public:
    static ExchangeContainer* replaying(std::vector<std::vector<uint8_t>> answers)
    {
        auto* container = new ExchangeContainer;
        container->answers_ = std::move(answers);
        return container;
    }
    static ExchangeContainer* serving(QVFuzz::ServedFile* server, std::vector<uint8_t> cache)
    {
        auto* container = new ExchangeContainer;
        container->server_ = server;
        container->cache_ = std::move(cache);
        return container;
    }

    HRESULT ReservedSlot3() override { return E_NOTIMPL; }
    HRESULT ReservedSlot4() override { return E_NOTIMPL; }
    HRESULT ReservedSlot5() override { return E_NOTIMPL; }
    HRESULT GetImageInfo(ImageInfo*) override { return E_NOTIMPL; }
    HRESULT ReservedSlot7() override { return E_NOTIMPL; }
    HRESULT GetJpegTile(const ViewRect*, int, IByteBuffer** path) override
    {
        *path = nullptr;
        return E_FAIL;
    }
    HRESULT GetItem(const char* name, int length, IByteBuffer** path) override
    {
        *path = nullptr;
        std::vector<uint8_t> bytes;
        if (server_) {
            if (length < 0 || !server_->item(std::vector<uint8_t>(name, name + length), bytes))
                return E_FAIL;
            answers_.push_back(bytes);
        } else if (!next(bytes)) {
            return E_FAIL;
        }
        const std::string file = QVFuzz::writeScratchFile(".item", bytes.data(), bytes.size());
        if (file.empty())
            return E_FAIL;
        *path = QVTest::HostByteBuffer::createText(file);
        return S_OK;
    }

    // The saved document a decoder would find in its cache.
    bool cache(std::vector<uint8_t>& bytes)
    {
        if (!server_)
            return next(bytes);
        bytes = cache_;
        answers_.push_back(bytes);
        return true;
    }

    const std::vector<std::vector<uint8_t>>& answers() const { return answers_; }

private:
    bool next(std::vector<uint8_t>& bytes)
    {
        if (taken_ >= answers_.size())
            return false;
        bytes = answers_[taken_++];
        return true;
    }

    QVFuzz::ServedFile* server_ = nullptr;
    std::vector<uint8_t> cache_;
    std::vector<std::vector<uint8_t>> answers_;
    size_t taken_ = 0;
};

// A document opened from the schema as the decoder opens one; null when it does not open.
std::unique_ptr<DocumentGuard> openDocument(const std::string& schemaPath)
{
    QVFileStream stream;
    if (stream.initialize(schemaPath.c_str(), "rb") != 0 || stream.open() != 0)
        return nullptr;
    auto document = std::make_unique<DocumentGuard>();
    const int status = document->open(kDocumentName, stream);
    stream.close();
    if (status != 0 || !document->imageReader() || !document->pipelineEnd())
        return nullptr;
    if (document->hasDocumentSource())
        document->setRequestBudget(QUIBLET_REQUEST_BUDGET);
    return document;
}

void applySettings(DocumentGuard& document, const ExchangeInput& in)
{
    document.setComponent0Weight(in.component0Weight);
    document.setComponent3Weight(in.component3Weight);
    document.setLevelDecay(in.levelDecay);
    document.setEnergyBlend(in.energyBlend);
    document.setTargetSize(in.targetSize);
    document.setSlopeThreshold(in.slopeThreshold);
    document.setCompleteness(in.completeness);
    document.setRequestBudget(in.requestBudget);
    // What the host reads back.
    document.component0Weight();
    document.component3Weight();
    document.levelDecay();
    document.energyBlend();
    document.targetSize();
    document.slopeThreshold();
    document.completeness();
}

// The decoder's synchronous fetch of a request: the level's items, then region passes until
// the region is complete, a fetch fails or a pass asks for what the one before asked for.
void fetch(FetchWorker& worker, DocumentGuard& document, const ImageRequest& request)
{
    ImageRect rect;
    int32_t level = 0;
    try {
        requestToLevelAndRect(request, rect, level);
    } catch (...) {
        return;
    }
    if (level < MIN_REQUEST_LEVEL || level > MAX_REQUEST_LEVEL)
        return;
    worker.fetchLevelItems(rect, level);
    uint64_t previous = 0;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        bool complete = false;
        uint64_t name = 0;
        if (worker.fetchRegionItems(rect, level, complete, &name) != 0 || complete ||
            !document.hasDocumentSource() || (pass > 0 && name == previous))
            break;
        previous = name;
    }
}

struct HostRead {
    ImageRequest request{};
    std::vector<uint8_t> memory;
};

HostRead hostRead(const ExchangeInput& in)
{
    HostRead read;
    ImageRequest& r = read.request;
    const int32_t bands = (in.flags & GREY_READ) ? 1 : 3;
    r.size = sizeof(ImageRequest);
    r.state = 1;
    r.x = in.x % kMaxSide;
    r.y = in.y % kMaxSide;
    r.width = 1 + in.width % kMaxSide;
    r.height = 1 + in.height % kMaxSide;
    r.magnification = std::ldexp(1.0, in.magnificationExponent % 5);
    const auto format = QVFuzz::FormatInput::pixels(int8_t(bands == 1 ? COLOR_SPACE_GRAY : COLOR_SPACE_RGB),
                                                    int8_t(bands), int8_t(bands), int32_t(r.width), 0);
    format.applyTo(r.format);
    read.memory.assign(size_t(r.format.rowStride) * size_t(r.height), 0);
    r.pixelBuffer = read.memory.data();
    return read;
}

// The decoder's read of what the document holds into the host's memory; false when refused.
bool decode(DocumentGuard& document, HostRead& read)
{
    ImageInfo info;
    if (FAILED(fillImageInfo(info, *document.imageReader())))
        return false;
    OpenedImage image;
    image.open(info);
    if (FAILED(image.validate(&read.request)))
        return false;
    DocumentLock hold(document);
    const PixelValue background = document.imageReader()->backgroundPixel();
    return SUCCEEDED(readRegionIntoBuffer(read.request, *document.pipelineEnd(), info, background, nullptr, 0.5, 1.0));
}

void exchange(const ExchangeInput& in, ExchangeContainer& host)
{
    IByteBuffer* schemaBuffer = nullptr;
    std::string schemaPath;
    const bool answered = SUCCEEDED(host.GetItem("schema", 6, &schemaBuffer)) &&
                          byteBufferText(schemaBuffer, schemaPath, true);
    if (schemaBuffer)
        schemaBuffer->Release();
    if (!answered)
        return;
    // The schema file is the scratch file every answer goes to: the second document reads a
    // copy of it.
    QVFileStream schemaFile;
    std::vector<uint8_t> schema;
    if (schemaFile.initialize(schemaPath.c_str(), "rb") == 0 && schemaFile.open() == 0) {
        uint8_t chunk[4096];
        for (uint32_t got; (got = schemaFile.read(chunk, sizeof chunk)) > 0;)
            schema.insert(schema.end(), chunk, chunk + got);
        schemaFile.close();
    }
    std::unique_ptr<DocumentGuard> document = openDocument(schemaPath);
    if (!document)
        return;
    if (in.flags & WITH_CACHE) {
        std::vector<uint8_t> cache;
        if (host.cache(cache)) {
            auto stream = memoryStreamOf(cache);
            document->load(*stream);
        }
    }
    if (in.flags & WITH_SETTINGS)
        applySettings(*document, in);

    HostRead read = hostRead(in);
    {
        FetchWorker worker(*document, &host, requestToLevelAndRect);
        const CoarsestLevelRegion coarsest(*document->imageReader());
        ImageRequest first{};
        first.width = double(coarsest.rect().width());
        first.height = double(coarsest.rect().height());
        first.magnification = std::ldexp(1.0, -coarsest.levelCount());
        fetch(worker, *document, first);
        fetch(worker, *document, read.request);
    }
    const bool decoded = decode(*document, read);
    if (!(in.flags & WITH_SAVE))
        return;

    auto saved = memoryStreamOf({});
    if (document->save(*saved) != 0)
        return;
    const std::string copy = QVFuzz::writeScratchFile(".schema", schema.data(), schema.size());
    std::unique_ptr<DocumentGuard> merged = copy.empty() ? nullptr : openDocument(copy);
    if (!merged)
        return;
    if (saved->seek(0, QV_SEEK_BEG) != 0 || merged->load(*saved) != 0)
        return;
    HostRead again = hostRead(in);
    // What was held, saved and merged decodes as it did where it was held.
    if (decode(*merged, again) != decoded || (decoded && again.memory != read.memory))
        std::abort();
}

std::vector<uint8_t> seedOf(const ExchangeInput& in, const std::vector<std::vector<uint8_t>>& answers)
{
    std::vector<uint8_t> bytes(sizeof in);
    std::memcpy(bytes.data(), &in, sizeof in);
    for (const std::vector<uint8_t>& answer : answers) {
        const uint32_t length = uint32_t(answer.size());
        const auto* lengthBytes = reinterpret_cast<const uint8_t*>(&length);
        bytes.insert(bytes.end(), lengthBytes, lengthBytes + sizeof length);
        bytes.insert(bytes.end(), answer.begin(), answer.end());
    }
    return bytes;
}

// The answers of a live exchange with the server over the file.
std::vector<std::vector<uint8_t>> liveExchange(QVFuzz::ServedFile& server, const ExchangeInput& in,
                                               const std::vector<uint8_t>& cache = {})
{
    ExchangeContainer* host = ExchangeContainer::serving(&server, cache);
    exchange(in, *host);
    std::vector<std::vector<uint8_t>> answers = host->answers();
    host->Release();
    return answers;
}

// The document a whole-image exchange leaves, saved as the decoder saves its cache.
std::vector<uint8_t> savedDocument(const std::vector<std::vector<uint8_t>>& answers)
{
    ExchangeContainer* host = ExchangeContainer::replaying(answers);
    std::vector<uint8_t> bytes;
    IByteBuffer* schemaBuffer = nullptr;
    std::string schemaPath;
    if (SUCCEEDED(host->GetItem("schema", 6, &schemaBuffer)) && byteBufferText(schemaBuffer, schemaPath, true)) {
        std::unique_ptr<DocumentGuard> document = openDocument(schemaPath);
        if (document) {
            FetchWorker worker(*document, host, requestToLevelAndRect);
            ImageRequest whole{};
            whole.width = document->imageReader()->width();
            whole.height = document->imageReader()->height();
            whole.magnification = 1.0;
            fetch(worker, *document, whole);
            auto out = memoryStreamOf({});
            if (document->save(*out) == 0)
                bytes = contentOf(*out);
        }
    }
    if (schemaBuffer)
        schemaBuffer->Release();
    host->Release();
    return bytes;
}

} // namespace

QV_FUZZ_SEEDS(writeSeeds)
{
    OG3WriteOptions single;
    single.levels = 2;
    single.blockSize = 8;
    std::vector<QVFuzz::NamedBytes> files = {
        {"og3-rgb", writeOG3Container(QVFuzz::seedPixels(40, 24, 3), single)},
        {"mosaic-og2-tile", QVFuzz::seedMosaicWithOG2Tile(QVFuzz::seedPixels(36, 28, 3), 2)},
        {"og2-message-list", QVFuzz::seedOG2File(QVFuzz::seedPixels(30, 22, 3), 2)},
    };
    for (auto& named : QVFuzz::mosaicSeedFiles())
        files.push_back(std::move(named));
    for (auto& named : QVFuzz::og3SeedFiles())
        if (named.first.rfind("rgb16-three-levels", 0) == 0 || named.first.rfind("grey8-cropped", 0) == 0)
            files.push_back(std::move(named));

    ExchangeInput whole{};
    whole.magnificationExponent = 0;
    whole.width = whole.height = 63;
    whole.flags = WITH_SAVE;
    ExchangeInput settings{};
    settings.flags = WITH_SETTINGS | WITH_SAVE | GREY_READ;
    settings.magnificationExponent = -1;
    settings.x = 3;
    settings.y = 2;
    settings.width = 15;
    settings.height = 11;
    settings.component0Weight = 2.0f;
    settings.component3Weight = 0.5f;
    settings.levelDecay = 0.8f;
    settings.energyBlend = 0.25f;
    settings.targetSize = 600;
    settings.slopeThreshold = 1.5f;
    settings.completeness = 0.5f;
    settings.requestBudget = 96;
    ExchangeInput magnified{};
    magnified.flags = WITH_CACHE | WITH_SAVE;
    magnified.magnificationExponent = 1;
    magnified.x = 5;
    magnified.y = 4;
    magnified.width = 20;
    magnified.height = 16;

    for (const auto& [name, file] : files) {
        QVFuzz::ServedFile server(file);
        if (!server.serving())
            continue;
        const std::vector<std::vector<uint8_t>> answers = liveExchange(server, whole);
        seeds.add(name + "-whole", seedOf(whole, answers));
        seeds.add(name + "-settings", seedOf(settings, liveExchange(server, settings)));
        seeds.add(name + "-cached", seedOf(magnified, liveExchange(server, magnified, savedDocument(answers))));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QVFuzz::InputReader input(data, size);
    const auto in = input.take<ExchangeInput>();
    std::vector<std::vector<uint8_t>> answers;
    while (input.restSize() >= sizeof(uint32_t) && answers.size() < kMaxAnswers) {
        const size_t length = std::min<size_t>(input.take<uint32_t>(), input.restSize());
        answers.emplace_back(input.rest(), input.rest() + length);
        input.skip(length);
    }
    ExchangeContainer* host = ExchangeContainer::replaying(std::move(answers));
    exchange(in, *host);
    host->Release();
    return 0;
}
