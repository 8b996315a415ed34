#pragma once
// Every COM interface of the decoder and export libraries, the records that cross them, and
// the fixed class, interface and category identifiers, in one header shared by both
// libraries, their hosts and the tests. Operations are declared in COM slot order (slots 0
// to 2 are IUnknown's); records are laid out byte for byte and pinned below.
#include "image/ImageRequest.h"
#include "platform/Com.h"

#include <cstddef>
#include <cstdint>

namespace Quorvel {

// ---------------------------------------------------------------------------------------
// Identifiers. Changing one breaks every registration and host already made: never do.

// Classes of the decoder library.
inline constexpr GUID CLSID_OndrilDecoder = {0xA36F04B5, 0xF63B, 0x4EB5, {0x9C, 0x16, 0x82, 0x68, 0xCF, 0x40, 0xCF, 0xC7}};
inline constexpr GUID CLSID_QuibletDecoder = {0xF3146479, 0x1C2C, 0x49DC, {0x82, 0x92, 0xC5, 0x30, 0xFB, 0xC7, 0xF6, 0x06}};
inline constexpr GUID CLSID_ContentProxy = {0x89053B30, 0xB7A1, 0x418E, {0x99, 0x77, 0x88, 0x93, 0x9D, 0x82, 0xF4, 0x54}};
// Classes of the export library.
inline constexpr GUID CLSID_ExportEngine = {0xB9715BE4, 0x232D, 0x4905, {0x85, 0xDB, 0x3A, 0x72, 0x77, 0x7A, 0x8A, 0xC1}};
inline constexpr GUID CLSID_BmpExportPlugin = {0x59F55819, 0x46FB, 0x455C, {0xA6, 0x8B, 0xB5, 0xA6, 0x0C, 0xF8, 0x5B, 0x17}};
inline constexpr GUID CLSID_JpegExportPlugin = {0x0C1E3C0F, 0x481B, 0x411D, {0x9E, 0x73, 0xE8, 0xB5, 0x7A, 0xDF, 0x67, 0x3D}};
inline constexpr GUID CLSID_TiffExportPlugin = {0x9142A94A, 0x8A88, 0x4CA1, {0x9A, 0xD0, 0xA6, 0x00, 0x28, 0xCC, 0x8D, 0xBC}};
inline constexpr GUID CLSID_GeoTiffExportPlugin = {0xF371E2C9, 0xEF81, 0x4E9C, {0xBC, 0xD9, 0xD3, 0x3F, 0xB6, 0x5D, 0x95, 0x34}};
// The byte-buffer class that hosts provide (in neither library).
inline constexpr GUID CLSID_ByteBufferClass = {0x9BA974ED, 0x92C7, 0x4B7A, {0x92, 0x63, 0x96, 0xCC, 0xB3, 0x88, 0xC9, 0xD9}};

// Component categories.
inline constexpr GUID DECODER_CATEGORY = {0x553C2167, 0xA896, 0x4832, {0xBE, 0x3B, 0x35, 0xE6, 0xFF, 0x69, 0xFC, 0xE0}};
inline constexpr GUID CONTENT_PROXY_CATEGORY = {0x3DDC3DC9, 0xD558, 0x4231, {0xB3, 0xF0, 0xB1, 0x54, 0xDE, 0xC5, 0x09, 0xB3}};
inline constexpr GUID ExportPluginCategory = {0xFAE36C36, 0xBA2C, 0x4209, {0xA7, 0x4A, 0x7C, 0xCD, 0xA9, 0x19, 0x20, 0x8A}};

// Interfaces.
inline constexpr GUID IID_IImageDecoder = {0x80605F92, 0xFC39, 0x4743, {0x96, 0xE8, 0xE9, 0xC2, 0xD6, 0xC6, 0x55, 0xE9}};
inline constexpr GUID IID_IGeoReference = {0x8EDBB8DA, 0x7F10, 0x4538, {0xB6, 0x0C, 0x1E, 0x7C, 0x33, 0x65, 0x59, 0x7C}};
inline constexpr GUID IID_IMetadataAccess = {0x91502A51, 0xFB35, 0x458A, {0x98, 0xF7, 0x00, 0xA1, 0x0F, 0x3B, 0x51, 0x25}};
inline constexpr GUID IID_IItemAccess = {0x00F5AD51, 0x1756, 0x4A0D, {0x94, 0x09, 0x73, 0x97, 0x96, 0x0F, 0x03, 0xF7}};
inline constexpr GUID IID_IOpenOptions = {0xEA418189, 0xEA47, 0x4629, {0xB4, 0xC9, 0xAD, 0xBE, 0x25, 0x21, 0xB2, 0x6E}};
inline constexpr GUID IID_IAllocationSettings = {0x1B5CE921, 0x7C67, 0x4540, {0xAD, 0xC3, 0xEA, 0x1F, 0x6F, 0x69, 0xFD, 0x68}};
inline constexpr GUID IID_IRequestStatus = {0xEA404F35, 0x63F3, 0x4449, {0x97, 0x29, 0xDC, 0xFB, 0x43, 0xD2, 0x99, 0xD1}};
// IContentProxy is answered under three identifiers, all served by one table.
inline constexpr GUID IID_IContentProxy = {0x8DAE2CB6, 0x3BBF, 0x4314, {0xB2, 0x80, 0x23, 0x78, 0xA1, 0x50, 0xD6, 0x57}};
inline constexpr GUID IID_IContentProxy2 = {0x2E19CCBF, 0x713D, 0x428A, {0xAD, 0x2A, 0xAE, 0x02, 0xA8, 0xDE, 0x29, 0x52}};
inline constexpr GUID IID_IContentProxy3 = {0x586DE780, 0x9ADB, 0x4A6D, {0x8D, 0xC2, 0xDD, 0x42, 0x09, 0x0E, 0x02, 0x62}};
inline constexpr GUID IID_IUserMetadata = {0x4750401B, 0x0942, 0x4D6E, {0xB2, 0x42, 0xED, 0x14, 0x73, 0xDB, 0xE6, 0x7C}};
inline constexpr GUID IID_IByteBuffer = {0x7C7D1B09, 0x54B5, 0x4224, {0xB3, 0x04, 0x26, 0x12, 0x39, 0x26, 0xDC, 0xE5}};
inline constexpr GUID IID_IContentSource = {0x99E63C7D, 0x5156, 0x42D8, {0x89, 0x9B, 0x70, 0x1B, 0x5A, 0xF8, 0x93, 0xBD}};
inline constexpr GUID IID_IByteStreamProvider = {0xFF794A54, 0x69D2, 0x44AA, {0x97, 0x76, 0x32, 0x25, 0xED, 0xDB, 0x40, 0x25}};
inline constexpr GUID IID_IFileNameProvider = {0xC3FCA54D, 0x07FA, 0x4B16, {0x8D, 0xA9, 0x19, 0x96, 0x0E, 0x2C, 0x60, 0xB1}};
inline constexpr GUID IID_IQuibletContainer = {0xF0D8EDCF, 0xD91E, 0x4AD1, {0x96, 0x0B, 0xCC, 0x81, 0x56, 0xCC, 0x5F, 0xE7}};
inline constexpr GUID IID_IExportEngine = {0x71D25961, 0x8B20, 0x4372, {0x9B, 0x53, 0x68, 0x0F, 0xC9, 0xF5, 0x99, 0x90}};
inline constexpr GUID IID_IExportPlugin = {0x6495BA04, 0xCBE1, 0x4BA8, {0x8F, 0x93, 0x68, 0xAD, 0x84, 0x84, 0x16, 0x67}};
inline constexpr GUID IID_IMemoryExportPlugin = {0x8A00FF72, 0x07D4, 0x4E26, {0xA0, 0x64, 0xCD, 0xB5, 0xD4, 0x12, 0x9B, 0x2F}};

// ---------------------------------------------------------------------------------------
// Records

// ImageInfo (48 bytes), ImageRequest and ViewRect are the image model's records
// (image/ImageRequest.h); pinned here too because hosts lay them out byte for byte.
static_assert(sizeof(ImageInfo) == 48);
static_assert(offsetof(ImageInfo, flags) == 4);
static_assert(offsetof(ImageInfo, width) == 8);
static_assert(offsetof(ImageInfo, bitsPerSample) == 24);
static_assert(offsetof(ImageInfo, maxMagnification) == 32);
static_assert(sizeof(ViewRect) == 32);

// Where the image lies in world coordinates. 32 bytes.
struct GeoReference {
    double xOrigin;     // world x of the upper-left pixel
    double yOrigin;     // world y of the upper-left pixel
    double xResolution; // world units per pixel along x
    double yResolution; // world units per pixel along y, reported positive
};
static_assert(sizeof(GeoReference) == 32);
static_assert(offsetof(GeoReference, yResolution) == 24);

// One metadata value as IMetadataAccess hands it out. 16 bytes.
struct MetadataValueInfo {
    int32_t type; // MetadataValue type code; 1 to 10 carry a value
    int32_t reserved;
    union {
        const char* text;   // type 5: NUL-terminated, valid while the image reader lives
        uint8_t payload[8]; // other types: the number at its natural width from byte 0
    } value;
};
static_assert(sizeof(MetadataValueInfo) == 16);
static_assert(offsetof(MetadataValueInfo, value) == 8);

// ---------------------------------------------------------------------------------------
// Interfaces the hosts implement

// Progress of a read; not an IUnknown and never reference-counted, called on the reading
// thread directly through the pointer given.
struct IProgressSink {
    virtual void begin() = 0;
    virtual void progress(double value) = 0;
    virtual void end(int code) = 0;
};

// A counted block of bytes (texts travel NUL-terminated in it); whoever receives one
// releases it.
struct IByteBuffer : public IUnknown {
    virtual HRESULT SetData(const void* data, unsigned length) = 0;
    virtual unsigned GetSize() = 0;
    virtual void* GetData() = 0;
    virtual HRESULT GetDataAndSize(void** data, int* size) = 0;
};

// The object a host hands to a decoder; queried for the provider interfaces below.
struct IContentSource : public IUnknown {
    virtual HRESULT ReservedSlot3() = 0;
    virtual HRESULT GetName(IByteBuffer** name) = 0;
};

// Returns, counted, an object whose interface pointer is directly followed by a QVStream.
struct IByteStreamProvider : public IUnknown {
    virtual HRESULT GetStream(void** out) = 0;
};

// Returns, counted, a buffer holding the local path as NUL-terminated text.
struct IFileNameProvider : public IUnknown {
    virtual HRESULT ReservedSlot3() = 0;
    virtual HRESULT ReservedSlot4() = 0;
    virtual HRESULT GetFileName(IByteBuffer** out) = 0;
};

// The host-side container of a Quiblet document. Items and tiles come back as buffers holding
// the NUL-terminated path of a local file.
struct IQuibletContainer : public IUnknown {
    virtual HRESULT ReservedSlot3() = 0;
    virtual HRESULT ReservedSlot4() = 0;
    virtual HRESULT ReservedSlot5() = 0;
    virtual HRESULT GetImageInfo(ImageInfo* out) = 0;
    virtual HRESULT ReservedSlot7() = 0;
    virtual HRESULT GetJpegTile(const ViewRect* rect, int level, IByteBuffer** path) = 0;
    virtual HRESULT GetItem(const char* name, int length, IByteBuffer** path) = 0;
};

// ---------------------------------------------------------------------------------------
// Interfaces of the decoder library

struct IImageDecoder : public IUnknown {
    virtual HRESULT GetImageInfo(ImageInfo* out) = 0;
    virtual HRESULT ReadRegion(ImageRequest* request, int mode, IProgressSink* progress) = 0;
    virtual HRESULT SetSource(IContentSource* source) = 0;
    virtual HRESULT GetSource(IContentSource** out) = 0;
    virtual HRESULT Open() = 0;
    virtual HRESULT QueryChained(REFIID iid, void** out) = 0;
    virtual HRESULT InsertInner(IImageDecoder* filter) = 0;
    virtual HRESULT RemoveInner(IImageDecoder** out) = 0;
    virtual HRESULT GetInner(IImageDecoder** out) = 0;
};

struct IGeoReference : public IUnknown {
    virtual HRESULT GetGeoReference(GeoReference* out) = 0;
    virtual HRESULT SetGeoReference(const GeoReference* value) = 0; // always E_NOTIMPL
};

struct IMetadataAccess : public IUnknown {
    virtual HRESULT GetCount(int* out) = 0;
    virtual HRESULT First() = 0;
    virtual HRESULT Next() = 0;
    virtual HRESULT Seek(const char* key) = 0;
    virtual HRESULT GetRecordInfo(const char** key, int* keySize, int* columns, int* rows, int* valueType) = 0;
    virtual HRESULT GetValue(MetadataValueInfo* out, int row, int column) = 0;
    virtual HRESULT GetValueAt(MetadataValueInfo* out, int column) = 0;
    virtual HRESULT GetFirstValue(MetadataValueInfo* out) = 0;
};

struct IItemAccess : public IUnknown {
    virtual HRESULT GetItem(IByteBuffer* name, IByteBuffer** out) = 0;
};

struct IOpenOptions : public IUnknown {
    virtual void SetOpenMode(int mode) = 0;
    virtual int GetOpenMode() = 0;
    virtual void SetOpenFlag(bool flag) = 0;
    virtual bool GetOpenFlag() = 0;
};

struct IAllocationSettings : public IUnknown {
    virtual HRESULT SetComponent0Weight(float value) = 0;
    virtual float Component0Weight() = 0;
    virtual HRESULT SetComponent3Weight(float value) = 0;
    virtual float Component3Weight() = 0;
    virtual HRESULT SetLevelDecay(float value) = 0;
    virtual float LevelDecay() = 0;
    virtual HRESULT SetEnergyBlend(float value) = 0;
    virtual float EnergyBlend() = 0;
    virtual HRESULT SetTargetSize(int value) = 0;
    virtual int64_t TargetSize() = 0;
    virtual HRESULT SetSlopeThreshold(float value) = 0;
    virtual float SlopeThreshold() = 0;
    virtual HRESULT SetCompleteness(float value) = 0;
    virtual float Completeness() = 0;
};

struct IRequestStatus : public IUnknown {
    virtual int GetRequestSequence(ImageRequest* request) = 0;
};

struct IContentProxy : public IUnknown {
    virtual const char* GetMimeType() = 0;
    virtual const char* GetExtension() = 0;
    virtual HRESULT Open() = 0;
    virtual HRESULT SetSource(IContentSource* source) = 0;
    virtual HRESULT GetSource(IContentSource** out) = 0;
    virtual const char* GetName() = 0;
    virtual int IsSupported() = 0;
    virtual int GetCapabilities() = 0;
    virtual HRESULT GetStream(void** out) = 0;
    virtual HRESULT GetStreamEx(int reserved, int kind, void** out) = 0;
    virtual HRESULT CreateDecoder(IUnknown* outer, IImageDecoder** out) = 0;
};

struct IUserMetadata : public IUnknown {
    virtual const char* Lookup(const char* name) = 0;
    virtual const char* LookupInSection(const char* name, const char* section) = 0;
};

// ---------------------------------------------------------------------------------------
// Interfaces of the export library

struct IExportPlugin : public IUnknown {
    virtual HRESULT Export(int32_t value, const char* path, ImageRequest* request, IImageDecoder* source) = 0;
};

struct IMemoryExportPlugin : public IExportPlugin {
    virtual HRESULT ExportToMemory(int32_t ignored, IByteBuffer** out, ImageRequest* request, int32_t ignored2) = 0;
};

struct IExportEngine : public IUnknown {
    virtual HRESULT ChooseExportFile(HWND owner, int32_t ignored, IByteBuffer** out) = 0;
    virtual HRESULT FindExporter(const char* extension, IExportPlugin** out) = 0;
    virtual HRESULT ExportFile(int32_t value, const char* path, ImageRequest* request, IImageDecoder* source) = 0;
};

} // namespace Quorvel
