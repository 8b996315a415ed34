/*
 * Implements the Ondril decoder object. Open takes the source's byte stream, or else its local
 * file name, and builds one image reader from it. From that reader it makes the region decoder,
 * the metadata cursor and the item server's attachment, and it fixes the image summary and the
 * georeference. ReadRegion, GetImageInfo, metadata access, georeference and item access all work
 * from that state, so they fail or answer nothing until Open has succeeded.
 */
#include "decoder_shell/OndrilDecoder.h"

#include "decoder_shell/RegionRead.h"
#include "decoder_shell/com/ComModule.h"
#include "format/OndrilImageReader.h"
#include "image/ImageReader.h"
#include "image/PixelValue.h"
#include "image/RegionDecoder.h"
#include "quiblet/client/ByteBufferText.h"
#include "support/QVDynamicMemStream.h"
#include "support/QVFileSpec.h"
#include "support/QVStream.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace Quorvel {

namespace {

constexpr uint32_t ITEM_STREAM_CAPACITY = 4096;
constexpr char SCHEMA_ITEM[] = "schema";
constexpr size_t SCHEMA_ITEM_LENGTH = sizeof SCHEMA_ITEM - 1;
constexpr int32_t REQUEST_STATE_COMPLETE = 3;

// The local path a file-name source names; the provider's failure otherwise.
HRESULT sourceFileName(IContentSource* source, std::string& path)
{
    IFileNameProvider* names = nullptr;
    HRESULT hr = source->QueryInterface(IID_IFileNameProvider, reinterpret_cast<void**>(&names));
    if (FAILED(hr))
        return hr;
    if (!names)
        return E_NOINTERFACE;
    IByteBuffer* buffer = nullptr;
    hr = names->GetFileName(&buffer);
    // A buffer whose text cannot be read turns a successful call into E_FAIL. Once the provider is
    // found, the buffer and the provider are released on every path.
    if (SUCCEEDED(hr) && !byteBufferText(buffer, path, false))
        hr = E_FAIL;
    if (buffer)
        buffer->Release();
    names->Release();
    return hr;
}

// Six numbers of a world file: x resolution, two rotation terms, y resolution, x and y of the
// upper-left pixel. Tries the name as given, then with the extension in upper case, for file
// systems that tell the cases apart.
bool worldFileGeoReference(const std::string& imagePath, GeoReference& out)
{
    QVFileSpec fileSpec(imagePath.c_str());
    const char* name = fileSpec.fileName();
    if (!name || !std::strchr(name, '.'))
        return false; // no extension to replace: the name would be the image's own
    for (const char* extension : {"onw", "ONW"}) {
        fileSpec.replaceExtension(extension);
        std::FILE* file = std::fopen(fileSpec.nativePath(), "r");
        if (!file)
            continue;
        double v[6];
        // Only six numbers are read: the rotation terms v[1] and v[2] are dropped, and the y
        // resolution is made positive, so -0.5 gives 0.5. A file with fewer than six numbers ends
        // the search without trying the upper-case name.
        const int read = std::fscanf(file, "%lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        std::fclose(file);
        if (read != 6)
            return false;
        out.xOrigin = v[4];
        out.yOrigin = v[5];
        out.xResolution = v[0];
        out.yResolution = std::fabs(v[3]);
        return true;
    }
    return false;
}

} // namespace

QVStream* streamInsideObject(IUnknown* object)
{
    // Takes the QVStream as starting one pointer past the host object's address, reading the
    // object's memory directly rather than through an interface.
    return reinterpret_cast<QVStream*>(reinterpret_cast<char*>(object) + sizeof(void*));
}

HRESULT createOndrilDecoder(IUnknown* outer, void** out)
{
    return createComObject<OndrilDecoder>(outer, out);
}

OndrilDecoder::OndrilDecoder() : ImageDecoderObject(true)
{
    readLock_.init();
}

OndrilDecoder::~OndrilDecoder()
{
    // The parts built from the reader go first, then the reader, then the host stream object it
    // reads through.
    regionDecoder_.reset();
    metadataCursor_.reset();
    itemServer_.detach();
    reader_.reset();
    releaseStreamObject();
    readLock_.destroy();
}

void OndrilDecoder::releaseStreamObject()
{
    if (streamObject_)
        streamObject_->Release();
    streamObject_ = nullptr;
}

void* OndrilDecoder::ownInterface(REFIID iid)
{
    if (IsEqualIID(iid, IID_IOpenOptions))
        return static_cast<IOpenOptions*>(this);
    // An OG3 container that embeds an older-generation image has no items to serve.
    if (IsEqualIID(iid, IID_IItemAccess) && reader_ && !(reader_->isOG3() && reader_->hasOG2Data()))
        return static_cast<IItemAccess*>(this);
    return nullptr;
}

int32_t OndrilDecoder::readerOpenType() const
{
    // Open mode 1 with the flag off, as the content proxy sets them, gives 2 * (1 + 1) + 0 = 4;
    // with the flag on it gives 5.
    return 2 * (openMode_ + 1) + (openFlag_ ? 1 : 0);
}

ImageReader* OndrilDecoder::createStreamReader(QVStream& stream, int32_t readerType)
{
    return new OndrilImageReader(&stream, nullptr, readerType);
}

ImageReader* OndrilDecoder::createFileReader(const QVFileSpec& path, int32_t readerType)
{
    return new OndrilFileImageReader(path, nullptr, readerType);
}

template <class Build>
HRESULT OndrilDecoder::buildReader(Build&& build)
{
    // An existing reader is kept and reported as success, so only the first bind builds one.
    if (reader_)
        return S_OK;
    try {
        reader_.reset(build());
        if (!reader_)
            return QV_E_READER_CONSTRUCTION;
        itemServer_.attach(*reader_, false);
    } catch (...) {
        return QV_E_READER_CONSTRUCTION;
    }
    return S_OK;
}

HRESULT OndrilDecoder::bindStreamSource(IContentSource* source, int32_t readerType)
{
    IByteStreamProvider* provider = nullptr;
    // S_FALSE, which is not a failure, tells Open that the source has no stream provider and that
    // the file name should be tried.
    if (FAILED(source->QueryInterface(IID_IByteStreamProvider, reinterpret_cast<void**>(&provider))) || !provider)
        return S_FALSE;
    void* object = nullptr;
    HRESULT hr = provider->GetStream(&object);
    provider->Release();
    if (FAILED(hr))
        return hr;
    if (!object)
        return E_FAIL;
    // Kept until destruction or a failed Open, because the reader reads through the stream inside
    // it.
    streamObject_ = static_cast<IUnknown*>(object);
    QVStream* stream = streamInsideObject(streamObject_);
    // A stream the host already opened is read as it is.
    if (!stream->isOpen() && stream->open() != 0)
        return E_FAIL;
    return buildReader([&] { return createStreamReader(*stream, readerType); });
}

HRESULT OndrilDecoder::bindFileSource(IContentSource* source, int32_t readerType)
{
    std::string path;
    HRESULT hr = sourceFileName(source, path);
    if (FAILED(hr))
        return hr;
    const QVFileSpec fileSpec(path.c_str());
    return buildReader([&] { return createFileReader(fileSpec, readerType); });
}

HRESULT OndrilDecoder::Open()
{
    // Opening again after a success changes nothing, even if the source has since been replaced.
    if (image_.isOpen())
        return S_OK;
    const int32_t readerType = readerOpenType();
    IContentSource* source = nullptr;
    HRESULT hr = GetSource(&source);
    if (FAILED(hr))
        return hr;
    if (!source)
        return E_FAIL;

    // A file name is used only when the stream path reports S_FALSE; any real failure of the
    // stream path is final.
    hr = bindStreamSource(source, readerType);
    if (hr == S_FALSE)
        hr = bindFileSource(source, readerType);
    if (SUCCEEDED(hr)) {
        try {
            regionDecoder_.reset(reader_->createRegionDecoder());
            metadataCursor_.reset(new (std::nothrow) MetadataCursor(reader_->metadata()));
        } catch (...) {
            hr = E_FAIL;
        }
    }
    ImageInfo summary;
    if (SUCCEEDED(hr))
        hr = fillImageInfo(summary, *reader_);
    if (SUCCEEDED(hr)) {
        loadGeoReference(source);
        image_.open(summary);
    } else {
        // A failed Open leaves nothing half-built: a retry starts from the source again.
        regionDecoder_.reset();
        metadataCursor_.reset();
        itemServer_.detach();
        reader_.reset();
        releaseStreamObject();
    }
    source->Release();
    return hr;
}

HRESULT OndrilDecoder::GetImageInfo(ImageInfo* out)
{
    return image_.getInfo(out);
}

HRESULT OndrilDecoder::ReadRegion(ImageRequest* request, int mode, IProgressSink* progress)
{
    HRESULT hr = image_.validate(request);
    if (FAILED(hr))
        return hr;
    if (progress)
        progress->begin();
    ImageInfo info;
    GetImageInfo(&info);
    HRESULT result = S_OK;
    // A mode of 0 or less validates the request and reports progress without reading, then returns
    // S_OK.
    if (mode > 0) {
        ScopedLock lock(&readLock_);
        if (!regionDecoder_) {
            result = E_FAIL;
        } else {
            try {
                const PixelValue background = reader_->backgroundPixel();
                result = readRegionIntoBuffer(*request, *regionDecoder_, info, background, progress, 0.0, 100.0);
            } catch (...) {
                result = E_FAIL;
            }
            if (SUCCEEDED(result)) {
                // Only a successful read marks the request complete. The progress end call runs on
                // every path after validation.
                request->complete = 1;
                request->state = REQUEST_STATE_COMPLETE;
            }
        }
    }
    if (progress)
        progress->end(1);
    return result;
}

HRESULT OndrilDecoder::GetGeoReference(GeoReference* out)
{
    if (!out)
        return E_INVALIDARG;
    if (!geoReference_)
        return E_FAIL;
    *out = *geoReference_;
    return S_OK;
}

HRESULT OndrilDecoder::loadGeoReference(IContentSource* source)
{
    geoReference_.reset();
    // World file first, then the reader's own georeference. When neither is found, the file-name
    // step's error is returned: a missing provider gives that provider's error, and a name without
    // a usable world file gives E_FAIL.
    HRESULT failure = E_FAIL;
    if (source) {
        std::string path;
        failure = sourceFileName(source, path);
        GeoReference world{};
        if (SUCCEEDED(failure) && worldFileGeoReference(path, world)) {
            geoReference_ = world;
            return S_OK;
        }
        if (SUCCEEDED(failure))
            failure = E_FAIL;
    }
    GeoReference own{};
    if (reader_ && readerGeoReference(*reader_, own)) {
        geoReference_ = own;
        return S_OK;
    }
    return failure;
}

HRESULT OndrilDecoder::GetItem(IByteBuffer* name, IByteBuffer** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    QVDynamicMemStream output;
    if (output.initialize(ITEM_STREAM_CAPACITY) != 0 || output.open() != 0)
        return E_FAIL;
    void* data = nullptr;
    int size = 0;
    if (name && FAILED(name->GetDataAndSize(&data, &size)))
        return E_INVALIDARG;
    if (name && (size < 0 || (size > 0 && !data)))
        return E_INVALIDARG;
    try {
        // A null name, or exactly the six bytes "schema" without a NUL, asks for the schema. The
        // size test comes first, so a zero-length name never reaches memcmp and goes to the item
        // server as an empty request.
        if (!name || (size_t(size) == SCHEMA_ITEM_LENGTH && std::memcmp(data, SCHEMA_ITEM, SCHEMA_ITEM_LENGTH) == 0)) {
            if (itemServer_.writeSchema(output) != 0)
                return E_FAIL;
        } else {
            QVDynamicMemStream request;
            if (request.initialize(ITEM_STREAM_CAPACITY) != 0 || request.open() != 0)
                return E_FAIL;
            // The request bytes are rewound after writing so that the item server reads them from
            // the start.
            if (request.write(data, uint32_t(size)) != uint32_t(size) || request.seek(0, QV_SEEK_BEG) != 0)
                return E_FAIL;
            if (itemServer_.answer(request, output) != 0)
                return E_FAIL;
        }
    } catch (...) {
        return E_FAIL;
    }
    IByteBuffer* buffer = nullptr;
    HRESULT hr = createInProcInstance(CLSID_ByteBufferClass, nullptr, IID_IByteBuffer, reinterpret_cast<void**>(&buffer));
    if (FAILED(hr))
        return hr;
    if (!buffer)
        return E_FAIL;
    // The output's bytes are copied into a new in-process byte buffer; if that fails, the buffer
    // is released and *out stays null.
    hr = buffer->SetData(output.data(), output.size());
    if (FAILED(hr)) {
        buffer->Release();
        return hr;
    }
    *out = buffer;
    return S_OK;
}

} // namespace Quorvel
