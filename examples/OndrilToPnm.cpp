// OndrilToPnm: a small host of the Ondril decoder library. It creates the decoder through COM
// (the library must be registered, for example with `qvregsvr qv_lib_dt_ondril.so`), hands it
// the image file, prints the image's summary, georeference and metadata, and writes a region
// at a magnification to a PNM file (P6 for colour images, P5 for grey ones). Any other output
// name is handed with the decoded pixels to the export library, which picks its writer by the
// extension (".tif" also writes a ".tfw" world file from the decoder's georeference, ".jpg",
// ".bmp"); the export library must be registered too.
//
// With --quiblet the image takes the streaming road instead: an Ondril decoder opened on the
// file serves its Quiblet items, this host's container fetches each item the Quiblet decoder
// asks for into a local file (as a host fetching over a network would), and the region is read
// from the Quiblet decoder once every item it needs has arrived.
//
//     OndrilToPnm [--quiblet] image.ond out.pnm|out.tif|out.jpg|out.bmp [magnification [x y width height]]
//
// The region is given in pixels of the magnified image; by default the whole of it.
#include "interfaces/QVInterfaces.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Quorvel;

namespace {

// Reference counting and interface lookup of the host's objects, which implement `Interfaces`;
// each answers its identifiers in interfaceFor. Made with one reference.
template <class... Interfaces>
class HostObject : public Interfaces... {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = interfaceFor(iid);
        if (*out == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ULONG(++references_); }
    ULONG Release() override
    {
        const int left = --references_;
        if (left == 0)
            delete this;
        return ULONG(left);
    }

protected:
    virtual ~HostObject() = default;
    // This object's interface with the identifier, or null.
    virtual void* interfaceFor(REFIID iid) = 0;

private:
    std::atomic<int> references_{1};
};

// The host's byte buffer: the decoder asks the source for its file name in one.
class ByteBuffer final : public HostObject<IByteBuffer> {
public:
    explicit ByteBuffer(const std::string& text) : bytes_(text.begin(), text.end()) { bytes_.push_back(0); }

    void* interfaceFor(REFIID iid) override
    {
        return IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IByteBuffer) ? static_cast<IByteBuffer*>(this)
                                                                                 : nullptr;
    }
    HRESULT SetData(const void* data, unsigned length) override
    {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes_.assign(p, p + length);
        return S_OK;
    }
    unsigned GetSize() override { return unsigned(bytes_.size()); }
    void* GetData() override { return bytes_.data(); }
    HRESULT GetDataAndSize(void** data, int* size) override
    {
        if (!data || !size)
            return E_INVALIDARG;
        *data = bytes_.data();
        *size = int(bytes_.size());
        return S_OK;
    }

private:
    std::vector<unsigned char> bytes_;
};

// The host's source object: a local file, offered by name.
class FileSource final : public HostObject<IContentSource, IFileNameProvider> {
public:
    explicit FileSource(std::string path) : path_(std::move(path)) {}

    void* interfaceFor(REFIID iid) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IContentSource))
            return static_cast<IContentSource*>(this);
        if (IsEqualIID(iid, IID_IFileNameProvider))
            return static_cast<IFileNameProvider*>(this);
        return nullptr;
    }
    HRESULT ReservedSlot3() override { return E_NOTIMPL; }
    HRESULT GetName(IByteBuffer** out) override { return GetFileName(out); }
    HRESULT ReservedSlot4() override { return E_NOTIMPL; }
    HRESULT GetFileName(IByteBuffer** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = new ByteBuffer(path_);
        return S_OK;
    }

private:
    std::string path_;
};

// The host's byte-buffer class: the decoder library makes the buffers of the items it serves
// through it.
class ByteBufferClass final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory))
            return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        ByteBuffer* buffer = new ByteBuffer("");
        buffer->SetData("", 0);
        const HRESULT hr = buffer->QueryInterface(iid, out);
        buffer->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// A Quiblet document in a host-side container whose items come from an item server: each item
// the Quiblet decoder asks for is fetched from the server and written to a local file.
class ServedDocument final : public HostObject<IContentSource, IQuibletContainer> {
public:
    ServedDocument(std::string name, IItemAccess* server, std::string folder)
        : name_(std::move(name)), server_(server), folder_(std::move(folder))
    {
        server_->AddRef();
    }

    void* interfaceFor(REFIID iid) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IContentSource))
            return static_cast<IContentSource*>(this);
        if (IsEqualIID(iid, IID_IQuibletContainer))
            return static_cast<IQuibletContainer*>(this);
        return nullptr;
    }
    HRESULT ReservedSlot3() override { return E_NOTIMPL; }
    HRESULT GetName(IByteBuffer** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = new ByteBuffer(name_);
        return S_OK;
    }
    HRESULT ReservedSlot4() override { return E_NOTIMPL; }
    HRESULT ReservedSlot5() override { return E_NOTIMPL; }
    HRESULT GetImageInfo(ImageInfo*) override { return E_NOTIMPL; }
    HRESULT ReservedSlot7() override { return E_NOTIMPL; }
    HRESULT GetJpegTile(const ViewRect*, int, IByteBuffer** path) override
    {
        if (path)
            *path = nullptr;
        return E_NOTIMPL;
    }
    // Called on the decoder's fetch worker as well as on this thread.
    HRESULT GetItem(const char* name, int length, IByteBuffer** path) override
    {
        if (!path || !name || length < 0)
            return E_INVALIDARG;
        *path = nullptr;
        ByteBuffer* request = new ByteBuffer("");
        request->SetData(name, unsigned(length));
        IByteBuffer* answer = nullptr;
        HRESULT hr = server_->GetItem(request, &answer);
        request->Release();
        if (FAILED(hr))
            return hr;
        void* data = nullptr;
        int size = 0;
        answer->GetDataAndSize(&data, &size);
        const std::string file = folder_ + "/item" + std::to_string(++items_);
        std::FILE* out = std::fopen(file.c_str(), "wb");
        const bool written = out && std::fwrite(data, 1, size_t(size), out) == size_t(size);
        if (out && std::fclose(out) != 0)
            hr = E_FAIL;
        answer->Release();
        if (!written || FAILED(hr))
            return E_FAIL;
        *path = new ByteBuffer(file);
        return S_OK;
    }

    int items() const { return items_.load(); }

private:
    ~ServedDocument() override
    {
        server_->Release();
        for (int i = 1; i <= items_.load(); ++i)
            std::remove((folder_ + "/item" + std::to_string(i)).c_str());
    }

    std::string name_;
    IItemAccess* server_;
    std::string folder_;
    std::atomic<int> items_{0};
};

const char* colorSpaceName(int32_t id)
{
    switch (id) {
    case 0:
        return "RGB";
    case 2:
        return "CMYK";
    case 3:
        return "grey";
    case 4:
        return "RGBK";
    case 10:
        return "YIQ";
    case 11:
        return "YIQK";
    default:
        return "other";
    }
}

void printSummary(const ImageInfo& info)
{
    std::printf("image: %d x %d, %s, %d band(s), %d bits per sample, magnifications %g to %g\n", info.width,
                info.height, colorSpaceName(info.colorSpace), info.bands, info.bitsPerSample, info.minMagnification,
                info.maxMagnification);
}

void printGeoReference(IImageDecoder* decoder)
{
    IGeoReference* geo = nullptr;
    GeoReference g{};
    if (SUCCEEDED(decoder->QueryChained(IID_IGeoReference, reinterpret_cast<void**>(&geo))) &&
        SUCCEEDED(geo->GetGeoReference(&g)))
        std::printf("georeference: origin (%.6f, %.6f), pixel size %.6f x %.6f\n", g.xOrigin, g.yOrigin, g.xResolution,
                    g.yResolution);
    else
        std::printf("georeference: none\n");
    if (geo)
        geo->Release();
}

template <class T>
T payloadAs(const MetadataValueInfo& v)
{
    T value;
    std::memcpy(&value, v.value.payload, sizeof value);
    return value;
}

void printValue(const MetadataValueInfo& v)
{
    switch (v.type) {
    case 1:
        std::printf("%u", unsigned(payloadAs<uint8_t>(v)));
        break;
    case 2:
        std::printf("%u", unsigned(payloadAs<uint16_t>(v)));
        break;
    case 3:
        std::printf("%u", payloadAs<uint32_t>(v));
        break;
    case 5:
        std::printf("\"%s\"", v.value.text ? v.value.text : "");
        break;
    case 6:
        std::printf("%g", double(payloadAs<float>(v)));
        break;
    case 7:
        std::printf("%g", payloadAs<double>(v));
        break;
    case 8:
        std::printf("%d", int(payloadAs<int8_t>(v)));
        break;
    case 9:
        std::printf("%d", int(payloadAs<int16_t>(v)));
        break;
    case 10:
        std::printf("%d", int(payloadAs<int32_t>(v)));
        break;
    default:
        std::printf("(no value)");
        break;
    }
}

void printMetadata(IImageDecoder* decoder)
{
    IMetadataAccess* meta = nullptr;
    if (FAILED(decoder->QueryChained(IID_IMetadataAccess, reinterpret_cast<void**>(&meta))))
        return;
    int count = 0;
    meta->GetCount(&count);
    std::printf("metadata: %d record(s)\n", count);
    for (HRESULT hr = meta->First(); SUCCEEDED(hr) && count > 0; hr = meta->Next()) {
        const char* key = nullptr;
        int keySize = 0, columns = 0, rows = 0, type = 0;
        if (FAILED(meta->GetRecordInfo(&key, &keySize, &columns, &rows, &type)))
            break;
        std::printf("  %s =", key);
        // At most a handful of values per record: enough to recognise it.
        const int shown = columns * rows < 8 ? columns * rows : 8;
        for (int n = 0; n < shown; ++n) {
            MetadataValueInfo v{};
            if (FAILED(meta->GetValue(&v, n / columns, n % columns)))
                break;
            std::printf(" ");
            printValue(v);
        }
        std::printf(columns * rows > shown ? " ... (%d x %d)\n" : "\n", columns, rows);
    }
    meta->Release();
}

bool isPnmName(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == "pnm" || ext == "ppm" || ext == "pgm";
}

// Hands the decoded region to the export library, with the decoder as the source of its
// georeference.
HRESULT exportRegion(const char* path, ImageRequest* request, IImageDecoder* decoder)
{
    IExportEngine* engine = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ExportEngine, nullptr, CLSCTX_INPROC_SERVER, IID_IExportEngine,
                                  reinterpret_cast<void**>(&engine));
    if (FAILED(hr)) {
        std::fprintf(stderr, "OndrilToPnm: the export engine is not available (0x%08X); is it registered?\n",
                     unsigned(hr));
        return hr;
    }
    hr = engine->ExportFile(0, path, request, decoder);
    engine->Release();
    return hr;
}

bool writePnm(const char* path, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t bands)
{
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    std::fprintf(f, "P%d\n%d %d\n255\n", bands == 1 ? 5 : 6, width, height);
    bool ok = true;
    for (int32_t y = 0; y < height && ok; ++y)
        ok = std::fwrite(pixels + size_t(y) * stride, 1, size_t(width) * bands, f) == size_t(width) * bands;
    return std::fclose(f) == 0 && ok;
}

// The Quiblet decoder over a document that the Ondril decoder `server` serves from its file:
// null, with hr set, when it does not open.
IImageDecoder* openServedDocument(IImageDecoder* server, const char* path, const std::string& folder, HRESULT& hr)
{
    IItemAccess* items = nullptr;
    hr = server->QueryInterface(IID_IItemAccess, reinterpret_cast<void**>(&items));
    if (FAILED(hr))
        return nullptr;
    std::string name = path;
    name = name.substr(name.find_last_of('/') + 1);
    ServedDocument* document = new ServedDocument("quiblet://localhost/serve?cat=examples&img=" + name, items, folder);
    items->Release();
    IImageDecoder* decoder = nullptr;
    hr = CoCreateInstance(CLSID_QuibletDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IImageDecoder,
                          reinterpret_cast<void**>(&decoder));
    if (SUCCEEDED(hr)) {
        decoder->SetSource(document);
        hr = decoder->Open();
    }
    document->Release();
    if (FAILED(hr) && decoder) {
        decoder->Release();
        decoder = nullptr;
    }
    return decoder;
}

int run(int argc, char** argv, const std::string& folder)
{
    const bool quiblet = argc > 1 && std::strcmp(argv[1], "--quiblet") == 0;
    if (quiblet) {
        --argc;
        ++argv;
    }
    if (argc != 3 && argc != 4 && argc != 8) {
        std::fprintf(stderr, "usage: OndrilToPnm [--quiblet] image.ond out.pnm|out.tif|out.jpg|out.bmp "
                             "[magnification [x y width height]]\n");
        return 2;
    }
    const double magnification = argc > 3 ? std::atof(argv[3]) : 1.0;

    IImageDecoder* decoder = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_OndrilDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IImageDecoder,
                                  reinterpret_cast<void**>(&decoder));
    if (FAILED(hr)) {
        std::fprintf(stderr, "OndrilToPnm: the Ondril decoder is not available (0x%08X); is the library registered?\n",
                     unsigned(hr));
        return 1;
    }
    FileSource* source = new FileSource(argv[1]);
    decoder->SetSource(source);
    source->Release();
    hr = decoder->Open();
    if (SUCCEEDED(hr) && quiblet) {
        IImageDecoder* server = decoder;
        decoder = openServedDocument(server, argv[1], folder, hr);
        server->Release();
        if (!decoder) {
            std::fprintf(stderr, "OndrilToPnm: the Quiblet decoder cannot open the served document (0x%08X)\n",
                         unsigned(hr));
            return 1;
        }
    }
    ImageInfo info{};
    if (SUCCEEDED(hr))
        hr = decoder->GetImageInfo(&info);
    if (FAILED(hr)) {
        std::fprintf(stderr, "OndrilToPnm: cannot open %s (0x%08X)\n", argv[1], unsigned(hr));
        decoder->Release();
        return 1;
    }
    printSummary(info);
    printGeoReference(decoder);
    printMetadata(decoder);

    // The output: 8-bit samples, grey for grey images and RGB otherwise, rows aligned to 4 bytes.
    ImageRequest request{};
    request.size = sizeof request;
    request.state = 1;
    request.magnification = magnification;
    request.x = argc == 8 ? std::atof(argv[4]) : 0.0;
    request.y = argc == 8 ? std::atof(argv[5]) : 0.0;
    request.width = argc == 8 ? std::atof(argv[6]) : std::ceil(info.width * magnification);
    request.height = argc == 8 ? std::atof(argv[7]) : std::ceil(info.height * magnification);
    const int32_t width = int32_t(std::floor(request.width + 0.5));
    const int32_t height = int32_t(std::floor(request.height + 0.5));
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536) {
        std::fprintf(stderr, "OndrilToPnm: a region of %d x %d pixels is not written\n", width, height);
        decoder->Release();
        return 2;
    }
    const int32_t bands = info.colorSpace == 3 ? 1 : 3;
    ImageRequestFormat& format = request.format;
    format.colorSpace = bands == 1 ? 3 : 0;
    format.colorBands = bands;
    format.bandsPerPixel = bands;
    format.sampleCode = 0;
    format.interleave = 0;
    format.rowAlignment = 4;
    format.rowStride = (width * bands + 3) / 4 * 4;
    for (int32_t b = 0; b < bands; ++b)
        format.bandOffsets[b] = b;
    format.bitsPerSample = 8;
    std::vector<uint8_t> pixels(size_t(format.rowStride) * height);
    request.pixelBuffer = pixels.data();

    // The Quiblet decoder fetches what the region needs on this thread first (mode 2).
    hr = decoder->ReadRegion(&request, quiblet ? 2 : 1, nullptr);
    if (FAILED(hr)) {
        std::fprintf(stderr, "OndrilToPnm: the region could not be read (0x%08X)\n", unsigned(hr));
        decoder->Release();
        return 1;
    }
    if (!isPnmName(argv[2])) {
        hr = exportRegion(argv[2], &request, decoder);
        decoder->Release();
        if (FAILED(hr)) {
            std::fprintf(stderr, "OndrilToPnm: cannot export %s (0x%08X)\n", argv[2], unsigned(hr));
            return 1;
        }
    } else {
        decoder->Release();
        if (!writePnm(argv[2], pixels.data(), width, height, format.rowStride, bands)) {
            std::fprintf(stderr, "OndrilToPnm: cannot write %s\n", argv[2]);
            return 1;
        }
    }
    std::printf("wrote %s: %d x %d pixels at magnification %g from (%g, %g)\n", argv[2], width, height, magnification,
                request.x, request.y);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // The items a served document's container fetches are kept in a folder of their own.
    const char* temporary = std::getenv("TMPDIR");
    std::string folder = std::string(temporary && *temporary ? temporary : "/tmp") + "/OndrilToPnm.XXXXXX";
    ByteBufferClass buffers;
    DWORD cookie = 0;
    int status = 1;
    if (!mkdtemp(folder.data())) {
        std::fprintf(stderr, "OndrilToPnm: cannot make a folder under %s\n", folder.c_str());
    } else {
        CoRegisterClassObject(CLSID_ByteBufferClass, &buffers, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        status = run(argc, argv, folder);
        CoRevokeClassObject(cookie);
        rmdir(folder.c_str());
    }
    CoUninitialize();
    return status;
}
