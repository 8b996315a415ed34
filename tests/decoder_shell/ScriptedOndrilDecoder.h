#pragma once
// An Ondril decoder object whose top-level reader is a fake: any source that starts with the
// magic "ondr" opens as a painted RGB image (PaintedRegionDecoder) of the scripted size,
// anything else fails as an unreadable file does.
#include "decoder_shell/OndrilDecoder.h"
#include "tests/common/FakeImageReader.h"
#include "tests/decoder_shell/DecoderTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace QVTest {

// The first bytes of a source the scripted reader accepts.
std::vector<uint8_t> scriptedImageBytes();

struct ReaderScript {
    int32_t width = 40;
    int32_t height = 30;
    int32_t levels = 3;
    bool acceptsLevel = true;
    bool acceptsNegativeLevel = true;
    bool og3 = true;
    bool og2Data = false;
    // Further settings of each new reader (georeference, metadata, format).
    std::function<void(QuorvelTest::FakeImageReader&)> configure;
};

class ScriptedOndrilDecoder : public Quorvel::OndrilDecoder {
public:
    explicit ScriptedOndrilDecoder(ReaderScript script = {}) : script_(std::move(script)) {}

    // What the last reader was built over.
    std::string via;          // "stream" or "file"
    int32_t readerType = -1;
    int readersBuilt = 0;
    PaintedRegionDecoder* regionDecoder = nullptr; // owned by the decoder object

    // The decoder object's interfaces.
    Quorvel::IImageDecoder* decoder() { return imageDecoder(); }
    template <class Itf>
    Itf* as(REFIID iid)
    {
        void* out = nullptr;
        return SUCCEEDED(ComObjectRoot::QueryInterface(iid, &out)) ? static_cast<Itf*>(out) : nullptr;
    }

protected:
    Quorvel::ImageReader* createStreamReader(Quorvel::QVStream& stream, int32_t type) override;
    Quorvel::ImageReader* createFileReader(const Quorvel::QVFileSpec& path, int32_t type) override;

private:
    Quorvel::ImageReader* build(const uint8_t* head, uint32_t size, int32_t type);

    ReaderScript script_;
};

} // namespace QVTest
