// A host that loads the decoder library itself and unloads it again: the library must stay
// loaded while any of its threads still runs its code, also a fetch worker whose decoder the
// host dropped inside the worker's own call into the host's container.
#include "decoder_shell/OndrilDecoder.h"
#include "platform/Com.h"
#include "tests/common/ScopedEnvironment.h"
#include "tests/common/ScopedRegistry.h"
#include "tests/common/TemporaryDirectory.h"
#include "tests/common/TestByteBufferClass.h"
#include "tests/decoder_shell/DecoderTestSupport.h"
#include "tests/decoder_shell/QuibletHost.h"
#include "tests/format/og3/OG3DecodeFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <dlfcn.h>

#ifdef QV_DECODER_LIBRARY
namespace QVTest {
namespace {

using namespace Quorvel;
using namespace QuorvelTest;

template <class Itf>
Itf* query(IUnknown* object, const GUID& iid)
{
    Itf* itf = nullptr;
    return SUCCEEDED(object->QueryInterface(iid, reinterpret_cast<void**>(&itf))) ? itf : nullptr;
}

// The decoder library as a host that loads it itself has it: its own reference and the two
// entry points it calls.
struct HostLoadedLibrary {
    HostLoadedLibrary() : handle(::dlopen(QV_DECODER_LIBRARY, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle) {
            getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(handle, "DllGetClassObject"));
            canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(::dlsym(handle, "DllCanUnloadNow"));
        }
    }
    ~HostLoadedLibrary() { unload(); }
    void unload()
    {
        if (handle)
            ::dlclose(handle);
        handle = nullptr;
    }
    // Whether the process still has the library mapped, whoever holds it.
    static bool mapped()
    {
        void* probe = ::dlopen(QV_DECODER_LIBRARY, RTLD_LAZY | RTLD_NOLOAD);
        if (probe)
            ::dlclose(probe);
        return probe != nullptr;
    }

    void* handle;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr;
};

enum class Unload {
    WhenTheLibrarySaysItCan, // as DllCanUnloadNow allows, first asked inside the fetch
    AtOnce,                  // inside the fetch, whatever the library says
};

// Up to this many waits of a millisecond for a thread to get somewhere it is bound to reach.
constexpr int PATIENCE = 20000;

template <class Done>
bool waitFor(Done done)
{
    for (int i = 0; i < PATIENCE; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

int failed(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    return 1;
}

// The library is not registered: a host that loads it itself needs no registration, and the COM
// runtime, which keeps what it loads, must not load it.
class LibraryUnloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_TRUE(buffers.registered());
    }
    void TearDown() override { CoUninitialize(); }

    // The host's side of a run in a process of its own, which has never loaded the library:
    // an item server of the test program's own code, a Quiblet decoder from the library, the
    // decoder dropped inside the worker's fetch and the library unloaded. 0 when the library
    // answered truly, stayed whole while its worker ran and went once it had ended.
    int dropTheDecoderInsideAFetchAndUnload(Unload when)
    {
        if (HostLoadedLibrary::mapped())
            return failed("the library was loaded before the host loaded it");
        HostLoadedLibrary library;
        if (!library.handle || !library.getClassObject || !library.canUnloadNow)
            return failed("the library does not load");

        const std::string path = folder.file("served.ond");
        OG3WriteOptions options;
        options.levels = 2;
        options.blockSize = 16;
        const std::vector<uint8_t> bytes = writeTestImage(64, 48, 3, options).bytes;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        IUnknown* serverObject = nullptr;
        if (FAILED(createOndrilDecoder(nullptr, reinterpret_cast<void**>(&serverObject))))
            return failed("no item server");
        IImageDecoder* server = query<IImageDecoder>(serverObject, IID_IImageDecoder);
        serverObject->Release();
        HostContentSource* source = HostContentSource::create(path, nullptr);
        server->SetSource(source);
        source->Release();
        if (server->Open() != S_OK)
            return failed("the item server does not open");
        IItemAccess* items = query<IItemAccess>(server, IID_IItemAccess);

        IClassFactory* factory = nullptr;
        IImageDecoder* client = nullptr;
        if (FAILED(library.getClassObject(CLSID_QuibletDecoder, IID_IClassFactory, reinterpret_cast<void**>(&factory))) ||
            FAILED(factory->CreateInstance(nullptr, IID_IImageDecoder, reinterpret_cast<void**>(&client))))
            return failed("no Quiblet decoder from the library");
        factory->Release();
        QuibletHost* host = QuibletHost::create("http://maps.example/q?cat=tests&img=served", items);
        client->SetSource(host);
        if (client->Open() != S_OK)
            return failed("the Quiblet decoder does not open");
        host->hold();
        RgbRead read(0, 0, 64, 48, 1.0);
        if (client->ReadRegion(&read.request, 1, nullptr) != S_OK)
            return failed("the mode-1 read fails");
        host->waitUntilHeld();

        // The host's last reference goes inside the worker's fetch; the worker then comes back
        // through the library's code on its way out.
        HRESULT answerInside = E_FAIL;
        {
            std::lock_guard<std::mutex> guard(host->lock);
            host->releaseInItem = client;
            host->afterRelease = [&] {
                answerInside = library.canUnloadNow();
                if (answerInside == S_OK || when == Unload::AtOnce)
                    library.unload();
            };
        }
        client = nullptr;
        host->release();
        if (!waitFor([&] {
                std::lock_guard<std::mutex> guard(host->lock);
                return host->releaseInItem == nullptr && host->inside == 0;
            }))
            return failed("the worker never left the host's call");

        if (when == Unload::WhenTheLibrarySaysItCan) {
            if (answerInside != S_FALSE)
                return failed("the library could be unloaded while its worker was inside the host's call");
            if (!waitFor([&] { return library.canUnloadNow() == S_OK; }))
                return failed("the library never said it could be unloaded");
            library.unload();
            // Nothing of the library runs any more, so nothing holds it.
            if (HostLoadedLibrary::mapped())
                return failed("the library stayed loaded after it said it could go");
        } else if (!waitFor([] { return !HostLoadedLibrary::mapped(); })) {
            return failed("the library stayed loaded after its worker ended");
        }
        host->Release();
        items->Release();
        server->Release();
        return 0;
    }

    ScopedRegistry registry;
    ScopedByteBufferClass buffers;
    TemporaryDirectory folder;
    ScopedEnvironment temporary{"TMPDIR", folder.path().c_str()};
    ScopedEnvironment cache{"XDG_CACHE_HOME", folder.path().c_str()};
};

TEST_F(LibraryUnloadTest, AWorkerLeftToEndOnItsOwnKeepsTheLibraryCountedAndLoaded)
{
    // Each run in a fresh process, so a crash is a failed case rather than the end of the run,
    // and the library is the host's alone to load and unload.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Unload cases[] = {Unload::WhenTheLibrarySaysItCan, Unload::AtOnce};
    for (const Unload when : cases)
        EXPECT_EXIT(std::exit(dropTheDecoderInsideAFetchAndUnload(when)), ::testing::ExitedWithCode(0), "")
            << (when == Unload::AtOnce ? "unloaded at once" : "unloaded when the library says it can");
}

} // namespace
} // namespace QVTest
#endif
