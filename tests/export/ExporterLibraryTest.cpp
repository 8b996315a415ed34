// The export library as a host meets it: loaded and registered into a private registry,
// created through COM by class identifier, exporting by file name and through the Save-As
// dialog, and showing nothing but its entry points.
#include "decoder_shell/com/QVInterfaces.h"
#include "export/ExportResult.h"
#include "platform/WinDialogs.h"
#include "support/ClassKey.h"
#include "support/ComponentCategory.h"
#include "tests/common/ExternalTool.h"
#include "tests/common/ScopedRegistry.h"
#include "tests/common/ServerTools.h"
#include "tests/common/TemporaryDirectory.h"
#include "tests/common/TestByteBufferClass.h"
#include "tests/common/VirtualDisplay.h"
#include "tests/export/ExportTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <sstream>

using namespace Quorvel;
using namespace QVTest;

namespace {

// Path of the built library, supplied by the build as a macro.
const char* const kLibrary = QV_EXPORTER_LIBRARY;

// Signature shared by the four exported entry points.
typedef HRESULT (*EntryPoint)();

// The library loaded as a host loads it, with one of its entry points.
class LoadedExporter {
public:
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here rather than
    // on first call. RTLD_LOCAL keeps the library's symbols out of the global namespace.
    LoadedExporter() : handle_(dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedExporter()
    {
        if (handle_)
            dlclose(handle_);
    }
    // Returns E_FAIL when the library did not load or has no such symbol, so callers can compare
    // the result against S_OK directly.
    HRESULT call(const char* name) const
    {
        auto entry = reinterpret_cast<EntryPoint>(handle_ ? dlsym(handle_, name) : nullptr);
        return entry ? entry() : E_FAIL;
    }
    bool loaded() const { return handle_ != nullptr; }

private:
    void* handle_;
};

// Lists the export-plug-in category's class identifiers in the order the enumerator returns them;
// the unique_ptr frees the enumerator.
std::vector<GUID> pluginMembers()
{
    std::vector<GUID> members;
    std::unique_ptr<CategoryEnumerator> e(enumerateCategory(ExportPluginCategory));
    for (const GUID* g = e->first(); g; g = e->next())
        members.push_back(*g);
    return members;
}

// Reads one named value of a class's registry key into a zeroed 256-byte buffer. A missing key or
// value gives the text (none), which the expectations use for absent entries.
std::string classValue(const GUID& clsid, const char* name)
{
    std::unique_ptr<ClassKey> key(openClassKey(clsid, false));
    char buffer[256] = {};
    uint32_t size = sizeof buffer;
    if (!key || FAILED(key->getValue(name, buffer, &size)))
        return "(none)";
    return buffer;
}

// Deleter that drops a COM reference, so a ComPtr releases its interface at scope end instead of
// deleting it.
template <typename Itf>
struct Releaser {
    void operator()(Itf* p) const { p->Release(); }
};
template <typename Itf>
using ComPtr = std::unique_ptr<Itf, Releaser<Itf>>;

// Uses EXPECT rather than ASSERT because ASSERT returns from the function and fits only where the
// return type is void. On failure the pointer is empty, and callers check it.
ComPtr<IExportEngine> createEngine()
{
    IExportEngine* engine = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_ExportEngine, nullptr, CLSCTX_INPROC_SERVER, IID_IExportEngine,
                               reinterpret_cast<void**>(&engine)),
              S_OK);
    return ComPtr<IExportEngine>(engine);
}

// Members are built in declaration order, the scoped registry first, so DllRegisterServer in SetUp
// writes into it. Destruction runs backwards: the folder goes, the library is closed, then the
// registry is restored.
class ExporterLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // dlerror explains why dlopen failed.
        ASSERT_TRUE(library.loaded()) << dlerror();
        ASSERT_EQ(library.call("DllRegisterServer"), S_OK);
    }

    ScopedRegistry registry;
    LoadedExporter library;
    TemporaryDirectory dir;
};

} // namespace

// Registers through the registration tool when it is present, or else by calling DllRegisterServer
// directly, in both cases inside a scoped registry.
TEST(ExporterRegistration, RegistersThroughQvregsvrWithThePluginsNewestFirst)
{
    ScopedRegistry registry;
    if (toolAvailable(QV_REGSVR)) {
        ASSERT_EQ(runRegsvr(QV_REGSVR, shellQuote(kLibrary)), 0);
    } else {
        LoadedExporter library;
        ASSERT_EQ(library.call("DllRegisterServer"), S_OK);
    }
    // The category lists GEOTIFF, TIFF, JPEG and BMP in this order. A lookup that several plug-ins
    // match picks the first of them, as a name without extension does in a later test.
    const std::vector<GUID> newestFirst = {CLSID_GeoTiffExportPlugin, CLSID_TiffExportPlugin, CLSID_JpegExportPlugin,
                                           CLSID_BmpExportPlugin};
    EXPECT_EQ(pluginMembers(), newestFirst);
    ComponentCategory category(ExportPluginCategory);
    // The category is registered with an empty name.
    EXPECT_EQ(category.name().value_or("(none)"), "");

    struct Expected {
        GUID clsid;
        const char *name, *ext, *desc;
    } classes[] = {
        {CLSID_ExportEngine, "Quorvel Export Engine", "(none)", "(none)"},
        {CLSID_BmpExportPlugin, "Quorvel Builtin Export Plugin : BMP", "bmp", "BMP files"},
        {CLSID_JpegExportPlugin, "Quorvel Builtin Export Plugin : JPEG", "jpg", "JPEG files"},
        {CLSID_TiffExportPlugin, "Quorvel Builtin Export Plugin : TIFF", "tif", "Tiff files"},
        {CLSID_GeoTiffExportPlugin, "Quorvel Builtin Export Plugin : GEOTIFF", "tifw", "Tiff with tfw files"},
    };
    for (const Expected& c : classes) {
        EXPECT_EQ(classValue(c.clsid, "name"), c.name);
        EXPECT_EQ(classValue(c.clsid, "ext"), c.ext) << c.name;
        EXPECT_EQ(classValue(c.clsid, "desc"), c.desc) << c.name;
        // Every class, the engine included, points at the resolved library path.
        EXPECT_EQ(classValue(c.clsid, "path"), realPath(kLibrary)) << c.name;
    }

    // A second registration adds no duplicate members and keeps the order.
    LoadedExporter again;
    ASSERT_EQ(again.call("DllRegisterServer"), S_OK);
    EXPECT_EQ(pluginMembers(), newestFirst);

    // Unregistration removes the class keys and leaves the category; the engine then finds
    // no plug-in, since members without a class key are skipped.
    ASSERT_EQ(again.call("DllUnregisterServer"), S_OK);
    for (const Expected& c : classes)
        EXPECT_EQ(classValue(c.clsid, "name"), "(none)");
    // The members remain even though their class keys are gone.
    EXPECT_EQ(pluginMembers(), newestFirst);
}

TEST(ExporterRegistration, OnlyTheEntryPointsAreExported)
{
    if (!toolAvailable("nm"))
        GTEST_SKIP() << "nm is not installed";
    std::string out;
    // nm -D prints address, kind and name for each defined dynamic symbol.
    ASSERT_EQ(runCommand("nm -D --defined-only " + shellQuote(kLibrary), out), 0);
    std::istringstream lines(out);
    std::string address, kind, name;
    std::vector<std::string> exported;
    // Reads three fields per line, which is the layout nm uses for defined symbols.
    while (lines >> address >> kind >> name)
        if (kind != "A" && kind != "a") // version-script nodes
            exported.push_back(name);
    // Sorted so the comparison does not depend on nm's order.
    std::sort(exported.begin(), exported.end());
    EXPECT_EQ(exported, (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                                  "DllUnregisterServer"}));
    // GDAL's large-file functions are reached through the GDAL library that the exporter links.
    ASSERT_EQ(runCommand("nm -D --undefined-only " + shellQuote(kLibrary), out), 0);
    // The library must import VSIFOpenL, not define it.
    EXPECT_NE(out.find("VSIFOpenL"), std::string::npos);
}

// The engine picks a plug-in from the file name's extension. The test checks the magic bytes
// written, or that no file appears when no plug-in serves the name.
TEST_F(ExporterLibrary, ExportsEachFileTypeByItsName)
{
    ComPtr<IExportEngine> engine = createEngine();
    ASSERT_TRUE(engine);
    std::vector<uint8_t> pixels = patternPixels(16, 8, 3, 3);
    ImageRequest request = describePixels(pixels, 16, 8, 0, 3);
    struct Case {
        const char* name;
        HRESULT result;
        std::string magic; // the written file's first bytes
    } cases[] = {
        {"out.bmp", S_OK, "BM"},
        {"out.jpg", S_OK, "\xFF\xD8"},
        {"out.tif", S_OK, "II*"},
        {"out.tifw", S_OK, "II*"}, // no source: the GEOTIFF plug-in writes a plain TIFF as named
        {"OUT.JPG", S_OK, "\xFF\xD8"},
        {"photo", S_OK, "II*"},    // no extension: the first plug-in of the category
        {"out.tiff", EXPORT_E_NO_PLUGIN, ""},
        {"out.jpeg", EXPORT_E_NO_PLUGIN, ""},
        {"out.png", EXPORT_E_NO_PLUGIN, ""},
    };
    // tiff, jpeg and png fail because the wanted extension must occur inside a registered one:
    // tiff is longer than tif and tifw, and jpeg is not inside jpg.
    for (const Case& c : cases) {
        std::string path = dir.file(c.name);
        EXPECT_EQ(engine->ExportFile(0, path.c_str(), &request, nullptr), c.result) << c.name;
        if (!c.magic.empty())
            EXPECT_EQ(readWholeFile(path).substr(0, c.magic.size()), c.magic) << c.name;
        else
            EXPECT_FALSE(fileExistsAt(path)) << c.name;
    }
    EXPECT_EQ(engine->ExportFile(0, nullptr, &request, nullptr), E_INVALIDARG);
    EXPECT_EQ(engine->ExportFile(0, dir.file("null.bmp").c_str(), nullptr, nullptr), E_INVALIDARG);
}

// FindExporter returns the first plug-in in category order whose extension contains the wanted
// text. p is in neither tifw nor tif, so it reaches jpg and yields the JPEG plug-in, which also
// answers IMemoryExportPlugin. tif, w and the empty string all stop at tifw.
TEST_F(ExporterLibrary, FindsThePluginThatServesAnExtension)
{
    ComPtr<IExportEngine> engine = createEngine();
    struct Case {
        const char* extension;
        HRESULT result;
        bool memory; // the JPEG plug-in also writes into memory
    } cases[] = {
        {"", S_OK, false}, {"tif", S_OK, false}, {"w", S_OK, false}, {"jpg", S_OK, true}, {"p", S_OK, true},
        {"bmp", S_OK, false}, {"tiff", EXPORT_E_NO_PLUGIN, false}, {"jpeg", EXPORT_E_NO_PLUGIN, false},
    };
    for (const Case& c : cases) {
        // Preset to a non-null value, so a failing lookup is seen to clear it to nullptr.
        IExportPlugin* plugin = reinterpret_cast<IExportPlugin*>(1);
        EXPECT_EQ(engine->FindExporter(c.extension, &plugin), c.result) << c.extension;
        if (FAILED(c.result)) {
            EXPECT_EQ(plugin, nullptr);
            continue;
        }
        ASSERT_NE(plugin, nullptr);
        IMemoryExportPlugin* memory = nullptr;
        EXPECT_EQ(SUCCEEDED(plugin->QueryInterface(IID_IMemoryExportPlugin, reinterpret_cast<void**>(&memory))),
                  c.memory)
            << c.extension;
        // A successful QueryInterface adds a reference, which is released here before the
        // plug-in's own.
        if (memory)
            memory->Release();
        plugin->Release();
    }
    EXPECT_EQ(engine->FindExporter("bmp", nullptr), E_INVALIDARG);
}

TEST_F(ExporterLibrary, MakesJpegImagesInMemoryAndUnloadsOnlyWhenNothingIsAlive)
{
    IMemoryExportPlugin* raw = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_JpegExportPlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IMemoryExportPlugin,
                               reinterpret_cast<void**>(&raw)),
              S_OK);
    ComPtr<IMemoryExportPlugin> plugin(raw);
    std::vector<uint8_t> pixels = patternPixels(40, 30, 3, 3);
    ImageRequest request = describePixels(pixels, 40, 30, 0, 3);

    IByteBuffer* bytes = nullptr;
    // ExportToMemory hands out a byte buffer that the caller must release.
    ASSERT_EQ(plugin->ExportToMemory(0, &bytes, &request, 0), S_OK);
    ComPtr<IByteBuffer> buffer(bytes);
    void* data = nullptr;
    int size = 0;
    ASSERT_EQ(buffer->GetDataAndSize(&data, &size), S_OK);
    EXPECT_EQ(static_cast<unsigned>(size), buffer->GetSize());
    ASSERT_GT(size, 2);
    // A JPEG stream starts with the FF D8 start-of-image marker.
    EXPECT_EQ(static_cast<unsigned char*>(data)[0], 0xFF);
    EXPECT_EQ(static_cast<unsigned char*>(data)[1], 0xD8);
    // GetDataAndSize needs both out pointers and refuses a null size pointer.
    EXPECT_EQ(buffer->GetDataAndSize(&data, nullptr), E_INVALIDARG);

    std::string path = dir.file("same.jpg");
    ASSERT_EQ(plugin->Export(0, path.c_str(), &request, nullptr), S_OK);
    // Exporting the same request to a file gives exactly the bytes made in memory.
    EXPECT_EQ(readWholeFile(path), std::string(static_cast<char*>(data), static_cast<size_t>(size)));

    IByteBuffer* none = reinterpret_cast<IByteBuffer*>(1);
    ImageRequest wide = request;
    wide.format.sampleCode = 2;
    wide.format.bitsPerSample = 16;
    // The same unsupported sample type gives EXPORT_E_FAILED from the memory export but its own
    // code from the file export.
    EXPECT_EQ(plugin->ExportToMemory(0, &none, &wide, 0), EXPORT_E_FAILED);
    EXPECT_EQ(plugin->Export(0, path.c_str(), &wide, nullptr), static_cast<HRESULT>(0x80642AFEu));
    EXPECT_EQ(plugin->ExportToMemory(0, nullptr, &request, 0), E_INVALIDARG);

    // DllCanUnloadNow reports S_OK only once both the plug-in and the buffer it produced are
    // released.
    EXPECT_EQ(library.call("DllCanUnloadNow"), S_FALSE);
    plugin.reset();
    EXPECT_EQ(library.call("DllCanUnloadNow"), S_FALSE); // the buffer is still the library's
    buffer.reset();
    EXPECT_EQ(library.call("DllCanUnloadNow"), S_OK);
}

namespace {

// The answer the dialog provider gives: the text typed, the filter entry chosen and whether OK was
// pressed, plus what the engine offered. indexSeen starts at 99 so a provider that never ran is
// noticed.
struct DialogAnswer {
    DialogAnswer(std::string typed, DWORD index, BOOL answered = TRUE)
        : path(std::move(typed)), filterIndex(index), result(answered)
    {
    }
    std::string path;
    DWORD filterIndex;
    BOOL result;
    std::string filterSeen;
    DWORD indexSeen = 99;
};

// Has the provider signature that SetSaveFileDialogProvider takes. It copies the filter through
// its closing NUL pair (end + 2) and records the starting index. On OK it writes the typed path,
// cut to nMaxFile, and the chosen 1-based entry back into ofn; returning FALSE acts as Cancel.
BOOL answerDialog(OPENFILENAMEA* ofn, void* context)
{
    auto* answer = static_cast<DialogAnswer*>(context);
    const char* end = ofn->lpstrFilter;
    while (!(end[0] == '\0' && end[1] == '\0'))
        ++end;
    answer->filterSeen.assign(ofn->lpstrFilter, end + 2);
    answer->indexSeen = ofn->nFilterIndex;
    if (!answer->result)
        return FALSE;
    std::snprintf(ofn->lpstrFile, ofn->nMaxFile, "%s", answer->path.c_str());
    ofn->nFilterIndex = answer->filterIndex;
    return TRUE;
}

// The whole buffer as a string, any trailing NUL included.
std::string bufferText(IByteBuffer* buffer)
{
    return std::string(static_cast<const char*>(buffer->GetData()), buffer->GetSize());
}

} // namespace

TEST_F(ExporterLibrary, TheSaveAsDialogListsThePluginsAndFitsTheNameToTheChosenType)
{
    // Registers the byte-buffer class through which the engine creates its result; liveBuffers at
    // the end checks that every buffer was released.
    ScopedByteBufferClass byteBuffers;
    ASSERT_TRUE(byteBuffers.registered());
    ComPtr<IExportEngine> engine = createEngine();
    const char filter[] = "Tiff with tfw files\0*.tifw\0Tiff files\0*.tif\0JPEG files\0*.jpg\0BMP files\0*.bmp\0";
    struct Case {
        const char* typed;
        DWORD filterIndex;
        std::string chosen; // with its NUL
    } cases[] = {
        {"/d/scan", 4, std::string("/d/scan.bmp", 12)},
        {"/d/photo", 3, std::string("/d/photo.jpg", 13)},
        {"/d/photo.JPG", 3, std::string("/d/photo.JPG", 13)},
        {"/d/photo.bmp", 3, std::string("/d/photo.bmp.jpg", 17)},
        {"/d/area", 1, std::string("/d/area.tifw", 13)},
    };
    // Entry 4 is BMP and entry 3 is JPEG, while entry 1 is the GEOTIFF one, so /d/area becomes
    // /d/area.tifw. The returned buffer's size counts the terminating NUL, hence 12 bytes for
    // /d/scan.bmp.
    for (const Case& c : cases) {
        DialogAnswer answer{c.typed, c.filterIndex};
        SetSaveFileDialogProvider(answerDialog, &answer);
        IByteBuffer* chosen = nullptr;
        EXPECT_EQ(engine->ChooseExportFile(nullptr, 0, &chosen), S_OK) << c.typed;
        SetSaveFileDialogProvider(nullptr, nullptr);
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(bufferText(chosen), c.chosen);
        chosen->Release();
        EXPECT_EQ(answer.filterSeen, std::string(filter, sizeof filter));
        // The engine opens the dialog with nFilterIndex 0.
        EXPECT_EQ(answer.indexSeen, 0u);
    }
    // The name the dialog accepted is one the engine exports.
    std::vector<uint8_t> pixels = patternPixels(4, 4, 3, 3);
    ImageRequest request = describePixels(pixels, 4, 4, 0, 3);
    EXPECT_EQ(engine->ExportFile(0, dir.file("photo.JPG").c_str(), &request, nullptr), S_OK);

    DialogAnswer cancelled{"", 0, FALSE};
    SetSaveFileDialogProvider(answerDialog, &cancelled);
    IByteBuffer* none = reinterpret_cast<IByteBuffer*>(1);
    // Cancel gives E_FAIL and clears the out pointer.
    EXPECT_EQ(engine->ChooseExportFile(nullptr, 0, &none), E_FAIL);
    EXPECT_EQ(none, nullptr);
    SetSaveFileDialogProvider(nullptr, nullptr);
    // A null out pointer is refused with E_INVALIDARG.
    EXPECT_EQ(engine->ChooseExportFile(nullptr, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(ScopedByteBufferClass::liveBuffers(), 0);
}

// Drives the real GTK file chooser on an Xvfb display inside a child process, so the environment
// changes and GTK state stay out of this process.
TEST_F(ExporterLibrary, TheRealDialogsAnswerReachesTheHost)
{
    VirtualDisplay display;
    if (!display.started())
        GTEST_SKIP() << "no virtual X display (Xvfb) could be started";
    std::string answer;
    // runInChild puts the child's returned string into answer, with 60 as its limit, and returns
    // false when no answer came.
    bool ran = runInChild(
        [&] {
            // DISPLAY points GTK at the virtual display. The other variables turn off the
            // accessibility bridge and keep GSettings in memory and GIO local, so no desktop
            // services are needed.
            setenv("DISPLAY", display.name().c_str(), 1);
            setenv("NO_AT_BRIDGE", "1", 1);
            setenv("GSETTINGS_BACKEND", "memory", 1);
            setenv("GIO_USE_VFS", "local", 1);
            // armChooserAnswer presets what the chooser will answer: the folder, the name scan,
            // filter entry 4 (BMP) and OK. A false result means GTK could not be loaded.
            if (!armChooserAnswer(ChooserAnswer{dir.path(), "scan", 4, true}))
                return std::string("no gtk");
            ScopedByteBufferClass byteBuffers;
            ComPtr<IExportEngine> engine = createEngine();
            IByteBuffer* chosen = nullptr;
            HRESULT result = engine->ChooseExportFile(nullptr, 0, &chosen);
            // Failures come back as the texts no gtk and failed, which the parent compares
            // against.
            if (FAILED(result) || chosen == nullptr)
                return std::string("failed");
            std::string text = static_cast<const char*>(chosen->GetData());
            chosen->Release();
            return text;
        },
        60, answer);
    ASSERT_TRUE(ran) << "the dialog did not answer";
    if (answer == "no gtk")
        GTEST_SKIP() << "GTK 3 cannot be loaded";
    // Filter entry 4 appends .bmp to the typed name scan.
    EXPECT_EQ(answer, dir.file("scan.bmp"));
}
