/*
 * Implements the host-side test objects declared alongside. createDecoder builds a decoder through
 * COM registration or the linked creators, and openRegisteredDecoder writes bytes to a file and
 * opens a decoder over a HostContentSource that names it. The byte buffer, stream object and
 * content source start with one reference, so each create hands its caller one reference to
 * release. The content source makes new byte buffers and streams on each call, and its fail fields
 * let tests force error results. RgbRead builds a packed pixel request, and PaintedRegionDecoder
 * fills scene-buffer strips with paintedSample values so every pixel is predictable.
 */
#include "tests/decoder_shell/DecoderTestSupport.h"

#include "decoder_shell/OndrilDecoder.h"
#include "decoder_shell/QuibletDecoder.h"
#include "image/PixelProperties.h"
#include "image/SceneBuffer.h"
#include "support/QVUtilException.h"

#include <algorithm>
#include <cstring>
#include <fstream>

using namespace Quorvel;

namespace QVTest {

IImageDecoder* createDecoder(const GUID& clsid)
{
    IImageDecoder* decoder = nullptr;
#ifdef QV_DECODER_LIBRARY
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IImageDecoder,
                                reinterpret_cast<void**>(&decoder))))
        return nullptr;
#else
    IUnknown* object = nullptr;
    // Any class id other than the Quiblet one goes to the Ondril creator.
    const HRESULT hr = IsEqualGUID(clsid, CLSID_QuibletDecoder) ? createQuibletDecoder(nullptr, reinterpret_cast<void**>(&object))
                                                              : createOndrilDecoder(nullptr, reinterpret_cast<void**>(&object));
    if (FAILED(hr) || !object)
        return nullptr;
    // On success QueryInterface adds its own reference, so after the Release below decoder holds
    // exactly one; on failure decoder stays null and the object is freed.
    object->QueryInterface(IID_IImageDecoder, reinterpret_cast<void**>(&decoder));
    object->Release();
#endif
    return decoder;
}

HRESULT openRegisteredDecoder(const std::string& path, const std::vector<uint8_t>& bytes, IImageDecoder*& decoder,
                              bool openFlag)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the decoder opens it by name.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (decoder)
        decoder->Release();
    decoder = createDecoder(CLSID_OndrilDecoder);
    if (!decoder)
        return E_FAIL;
    IOpenOptions* options = nullptr;
    // The flag is set only when the object exposes IOpenOptions; otherwise Open runs without it.
    if (SUCCEEDED(decoder->QueryInterface(IID_IOpenOptions, reinterpret_cast<void**>(&options))) && options) {
        options->SetOpenFlag(openFlag);
        options->Release();
    }
    // Null bytes means the source offers only the file name, not a stream.
    HostContentSource* source = HostContentSource::create(path, nullptr);
    decoder->SetSource(source);
    // Drops the reference from create, leaving the decoder's reference to the source, if it kept
    // one.
    source->Release();
    return decoder->Open();
}

HostByteBuffer* HostByteBuffer::create(const void* data, size_t size)
{
    auto* buffer = new HostByteBuffer;
    buffer->SetData(data, unsigned(size));
    return buffer;
}

HostByteBuffer* HostByteBuffer::createText(const std::string& text, bool terminated)
{
    // With terminated, the size includes the NUL that c_str guarantees, so "ab" gives 3 bytes.
    return create(text.c_str(), text.size() + (terminated ? 1 : 0));
}

HRESULT HostByteBuffer::SetData(const void* data, unsigned length)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The bytes are copied, so the caller's memory need not outlive the buffer.
    bytes_.assign(bytes, bytes + length);
    return S_OK;
}

HRESULT HostByteBuffer::GetDataAndSize(void** data, int* size)
{
    // The forced failure is checked before the arguments, so it wins even with null outputs.
    if (failGetDataAndSize)
        return E_FAIL;
    if (!data || !size)
        return E_INVALIDARG;
    *data = GetData();
    *size = int(bytes_.size());
    return S_OK;
}

HostStreamObject* HostStreamObject::create(const std::vector<uint8_t>& bytes)
{
    auto* object = new HostStreamObject;
    object->initialize(4096);
    object->open();
    object->write(bytes.data(), uint32_t(bytes.size()));
    // Rewinding after the write lets a reader start at the first byte.
    object->seek(0, QV_SEEK_BEG);
    return object;
}

HRESULT HostStreamObject::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    // Only IUnknown is answered here.
    if (!IsEqualIID(iid, IID_IUnknown))
        return E_NOINTERFACE;
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
}

ULONG HostStreamObject::Release()
{
    // At zero the object deletes itself and 0 is returned.
    const int left = --references_;
    if (left == 0)
        delete this;
    return ULONG(left);
}

HostContentSource* HostContentSource::create(const std::string& path, const std::vector<uint8_t>* bytes)
{
    auto* source = new HostContentSource;
    source->path_ = path;
    source->hasStream_ = bytes != nullptr;
    if (bytes)
        source->bytes_ = *bytes;
    return source;
}

void* HostContentSource::otherInterface(REFIID iid)
{
    // The interfaces offered follow what create was given: a non-empty path and non-null bytes.
    if (IsEqualIID(iid, IID_IFileNameProvider) && !path_.empty())
        return static_cast<IFileNameProvider*>(this);
    if (IsEqualIID(iid, IID_IByteStreamProvider) && hasStream_)
        return static_cast<IByteStreamProvider*>(this);
    return nullptr;
}

HRESULT HostContentSource::GetName(IByteBuffer** name)
{
    if (!name)
        return E_INVALIDARG;
    *name = nullptr;
    // A failure code set in failGetName is returned unchanged, with *name left null.
    if (FAILED(failGetName))
        return failGetName;
    *name = HostByteBuffer::createText(path_);
    return S_OK;
}

HRESULT HostContentSource::GetFileName(IByteBuffer** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (FAILED(failGetFileName))
        return failGetFileName;
    *out = HostByteBuffer::createText(path_);
    return S_OK;
}

HRESULT HostContentSource::GetStream(void** out)
{
    // Counted before the argument check, so every call is recorded, invalid ones included.
    ++getStreamCalls;
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (FAILED(failGetStream))
        return failGetStream;
    *out = static_cast<IUnknown*>(HostStreamObject::create(bytes_));
    return S_OK;
}

RgbRead::RgbRead(double x, double y, int32_t width, int32_t height, double magnification)
{
    request.size = sizeof(ImageRequest);
    request.state = 1;
    request.x = x;
    request.y = y;
    request.width = width;
    request.height = height;
    request.magnification = magnification;
    ImageRequestFormat& f = request.format;
    f.colorSpace = COLOR_SPACE_RGB;
    f.colorBands = 3;
    f.bandsPerPixel = 3;
    f.sampleCode = REQUEST_SAMPLE_UINT8;
    f.interleave = INTERLEAVE_PIXEL;
    f.rowAlignment = 1;
    f.bitsPerSample = 8;
    for (int32_t b = 0; b < 3; ++b)
        f.bandOffsets[b] = b;
    // Rows are packed with no padding: width 10 gives a 30-byte stride.
    f.rowStride = width * 3;
    // Filling with UNWRITTEN first lets tests spot bytes the decoder never wrote.
    memory.assign(size_t(f.rowStride) * size_t(height), UNWRITTEN);
    request.pixelBuffer = memory.data();
}

uint8_t paintedSample(int32_t x, int32_t y, int32_t band, int32_t level)
{
    // The uint8_t cast wraps modulo 256; x=1, y=2, band 0, level 1 gives 7+26+31=64.
    return uint8_t(x * 7 + y * 13 + band * 50 + level * 31);
}

PaintedRegionDecoder::PaintedRegionDecoder(int32_t width, int32_t height, bool acceptsLevel, bool acceptsNegativeLevel)
    : width_(width), height_(height)
{
    setCapabilities(acceptsLevel, acceptsNegativeLevel, false);
}

int32_t PaintedRegionDecoder::decodeRegion(SceneBuffer& buffer)
{
    ++decodes;
    if (throwOnDecode)
        throw QVUtilException(throwOnDecode);
    const int32_t lvl = level();
    // Non-negative levels divide by 2^lvl and round up: width 70 at level 2 gives (70+3)>>2=18.
    // Negative levels multiply instead: width 70 at level -1 gives 140.
    const int64_t levelWidth = lvl >= 0 ? (int64_t(width_) + (int64_t(1) << lvl) - 1) >> lvl : int64_t(width_) << -lvl;
    const int64_t levelHeight = lvl >= 0 ? (int64_t(height_) + (int64_t(1) << lvl) - 1) >> lvl : int64_t(height_) << -lvl;
    PixelProperties rgb(INTERLEAVE_PIXEL, COLOR_SPACE_RGB, SAMPLE_TYPE_U8);
    rgb.setSamplesPerPixel(3);
    rgb.setBitsPerSample(8);
    std::vector<uint8_t> strip;
    while (buffer.hasStrip()) {
        const ImageRect& s = buffer.currentStrip();
        // The strip in pixels of the level, cut to the image.
        const int64_t x0 = std::max<int64_t>(int64_t(region().x0) + s.x0, 0);
        const int64_t y0 = std::max<int64_t>(int64_t(region().y0) + s.y0, 0);
        const int64_t x1 = std::min<int64_t>(int64_t(region().x0) + s.x1, levelWidth - 1);
        const int64_t y1 = std::min<int64_t>(int64_t(region().y0) + s.y1, levelHeight - 1);
        // A strip wholly outside the image is not painted, so it keeps the scene buffer's
        // background.
        if (x1 >= x0 && y1 >= y0) {
            const int32_t w = int32_t(x1 - x0 + 1);
            const int32_t h = int32_t(y1 - y0 + 1);
            strip.resize(size_t(w) * h * 3);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    for (int32_t b = 0; b < 3; ++b)
                        strip[(size_t(y) * w + x) * 3 + b] = paintedSample(int32_t(x0 + x), int32_t(y0 + y), b, lvl);
            // The offset is how far clamping moved the start inside the strip: a region x0 of -5
            // with strip x0 0 gives x0 0 and an offset of 5.
            buffer.insertStrip(strip.data(), ImageSize(w, h), w * 3, rgb,
                               ImagePoint(int32_t(x0 - region().x0 - s.x0), int32_t(y0 - region().y0 - s.y0), 0));
        }
        // finishStrip runs for every strip, painted or not, so that hasStrip moves on and the loop
        // ends.
        buffer.finishStrip();
    }
    return 0;
}

} // namespace QVTest
