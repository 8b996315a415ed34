// Chains of decoders: forwarding without an inner decoder, insertion below the top, removal
// that restores the old chain, and interface lookup down the chain.
#include "decoder_shell/DecoderFilter.h"
#include "decoder_shell/com/ComObjectRoot.h"
#include "tests/decoder_shell/DecoderTestSupport.h"
#include "tests/decoder_shell/ScriptedOndrilDecoder.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using namespace QVTest;

namespace {

// Exposes the decoder interface that DecoderFilter keeps behind its protected imageDecoder(), so a
// test can drive a bare filter from outside.
class Filter : public DecoderFilter {
public:
    IImageDecoder* itf() { return imageDecoder(); }
};

// Returns the decoder directly below, for identity comparison only: GetInner hands out a reference
// that is dropped at once, so the pointer stays valid only while the chain itself still holds that
// decoder.
IImageDecoder* innerOf(IImageDecoder* decoder)
{
    IImageDecoder* inner = nullptr;
    EXPECT_EQ(decoder->GetInner(&inner), S_OK);
    if (inner)
        inner->Release();
    return inner;
}

TEST(DecoderFilterTest, ForwardingNeedsAnInnerDecoder)
{
    auto* filter = new Filter;
    IImageDecoder* d = filter->itf();
    ImageInfo info;
    ImageRequest request{};
    IContentSource* source = nullptr;
    // With nothing below, every forwarded call fails with E_FAIL instead of reaching a decoder.
    EXPECT_EQ(d->GetImageInfo(&info), E_FAIL);
    EXPECT_EQ(d->ReadRegion(&request, 1, nullptr), E_FAIL);
    EXPECT_EQ(d->SetSource(nullptr), E_FAIL);
    EXPECT_EQ(d->GetSource(&source), E_FAIL);
    EXPECT_EQ(d->Open(), E_FAIL);
    // Null arguments to chain editing and lookup are rejected as invalid, while removal from an
    // empty chain succeeds and reports nothing removed.
    EXPECT_EQ(d->InsertInner(nullptr), E_INVALIDARG);
    EXPECT_EQ(d->RemoveInner(nullptr), E_INVALIDARG);
    EXPECT_EQ(d->GetInner(nullptr), E_INVALIDARG);
    // Primed with a non-null value so the check below proves RemoveInner overwrites it with null.
    IImageDecoder* removed = reinterpret_cast<IImageDecoder*>(1);
    EXPECT_EQ(d->RemoveInner(&removed), S_OK);
    EXPECT_EQ(removed, nullptr);
    d->Release();
    // The single Release above must be the last reference, leaving no live object behind.
    EXPECT_EQ(liveObjectCount(), 0);
}

TEST(DecoderFilterTest, InsertBelowTopAndRemoveRestoresTheChain)
{
    auto* top = new Filter;
    auto* first = new Filter;
    auto* second = new Filter;
    ASSERT_EQ(top->itf()->InsertInner(first->itf()), S_OK);
    EXPECT_EQ(innerOf(top->itf()), first->itf());
    // The new filter goes directly below the top, the old chain below it.
    ASSERT_EQ(top->itf()->InsertInner(second->itf()), S_OK);
    EXPECT_EQ(innerOf(top->itf()), second->itf());
    EXPECT_EQ(innerOf(second->itf()), first->itf());

    // RemoveInner takes out only the filter directly below the top, relinks the top to what lay
    // under it, and gives the caller a reference to the removed filter.
    IImageDecoder* removed = nullptr;
    ASSERT_EQ(top->itf()->RemoveInner(&removed), S_OK);
    EXPECT_EQ(removed, second->itf());
    EXPECT_EQ(innerOf(top->itf()), first->itf());
    // That reference and each creation reference are released; no object may outlive them.
    removed->Release();
    first->itf()->Release();
    second->itf()->Release();
    top->itf()->Release();
    EXPECT_EQ(liveObjectCount(), 0);
}

TEST(DecoderFilterTest, ChainedLookupAndForwardingReachTheDecoder)
{
    auto* top = new Filter;
    auto* decoder = new ScriptedOndrilDecoder;
    ASSERT_EQ(top->itf()->InsertInner(decoder->decoder()), S_OK);
    // Dropping the creation reference leaves the top filter as the decoder's only owner.
    decoder->decoder()->Release();

    void* out = nullptr;
    // The top's own QueryInterface knows only its own interfaces, whereas QueryChained searches
    // down the chain; for IImageDecoder the top itself answers first.
    EXPECT_EQ(top->itf()->QueryInterface(IID_IGeoReference, &out), E_NOINTERFACE);
    ASSERT_EQ(top->itf()->QueryChained(IID_IGeoReference, &out), S_OK);
    static_cast<IGeoReference*>(out)->Release();
    ASSERT_EQ(top->itf()->QueryChained(IID_IImageDecoder, &out), S_OK);
    EXPECT_EQ(out, top->itf());
    top->itf()->Release();
    // No member of this chain offers IContentSource, so the chained search ends empty.
    EXPECT_EQ(top->itf()->QueryChained(IID_IContentSource, &out), E_NOINTERFACE);

    // Source and Open travel down to the decoder.
    const std::vector<uint8_t> bytes = scriptedImageBytes();
    // The source is built over the in-memory bytes, as open() in the host test does for its stream
    // case.
    HostContentSource* source = HostContentSource::create("", &bytes);
    EXPECT_EQ(top->itf()->SetSource(source), S_OK);
    IContentSource* got = nullptr;
    ASSERT_EQ(top->itf()->GetSource(&got), S_OK);
    EXPECT_EQ(got, static_cast<IContentSource*>(source));
    got->Release();
    EXPECT_EQ(top->itf()->Open(), S_OK);
    ImageInfo info;
    ASSERT_EQ(top->itf()->GetImageInfo(&info), S_OK);
    EXPECT_EQ(info.width, 40);
    // Releasing the top frees the whole chain; the test's own source reference is given back after
    // the decoder has let go of it.
    top->itf()->Release();
    source->Release();
    EXPECT_EQ(liveObjectCount(), 0);
}

} // namespace
