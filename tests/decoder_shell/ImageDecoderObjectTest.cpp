// Interface lookup of both decoder objects before Open: the interfaces they share, each one's
// own, and none of the other's.
#include "decoder_shell/ImageDecoderObject.h"
#include "decoder_shell/OndrilDecoder.h"
#include "decoder_shell/QuibletDecoder.h"

#include <gtest/gtest.h>

using namespace Quorvel;

namespace {

// Each case creates a fresh object and releases it at the end. A reference leaked by one lookup
// shows up as a wrong count within that case alone.
TEST(ImageDecoderObject, EachClassAnswersTheSharedInterfacesAndItsOwn)
{
    using Creator = HRESULT (*)(IUnknown*, void**);
    // There is one row per class and interface. The answered field says whether QueryInterface
    // must hand out the interface before any Open.
    const struct {
        const char* name;
        Creator create;
        const IID* iid;
        bool answered;
    } cases[] = {
        {"Ondril IImageDecoder", createOndrilDecoder, &IID_IImageDecoder, true},
        {"Ondril IGeoReference", createOndrilDecoder, &IID_IGeoReference, true},
        {"Ondril IMetadataAccess", createOndrilDecoder, &IID_IMetadataAccess, true},
        {"Ondril IOpenOptions", createOndrilDecoder, &IID_IOpenOptions, true},
        {"Ondril IItemAccess, no image yet", createOndrilDecoder, &IID_IItemAccess, false},
        {"Ondril IRequestStatus", createOndrilDecoder, &IID_IRequestStatus, false},
        {"Ondril IAllocationSettings", createOndrilDecoder, &IID_IAllocationSettings, false},
        {"Ondril IContentSource", createOndrilDecoder, &IID_IContentSource, false},
        {"Quiblet IImageDecoder", createQuibletDecoder, &IID_IImageDecoder, true},
        {"Quiblet IGeoReference", createQuibletDecoder, &IID_IGeoReference, true},
        {"Quiblet IMetadataAccess", createQuibletDecoder, &IID_IMetadataAccess, true},
        {"Quiblet IRequestStatus", createQuibletDecoder, &IID_IRequestStatus, true},
        {"Quiblet IAllocationSettings, no document yet", createQuibletDecoder, &IID_IAllocationSettings, false},
        {"Quiblet IOpenOptions", createQuibletDecoder, &IID_IOpenOptions, false},
        {"Quiblet IItemAccess", createQuibletDecoder, &IID_IItemAccess, false},
        {"Quiblet IContentSource", createQuibletDecoder, &IID_IContentSource, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IUnknown* object = nullptr;
        // The object is created with a null outer object, and the returned pointer holds the
        // reference that the final Release drops to zero.
        ASSERT_EQ(c.create(nullptr, reinterpret_cast<void**>(&object)), S_OK);
        ASSERT_NE(object, nullptr);
        // Out starts as a non-null sentinel, so a refused lookup must be seen to clear it.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(object->QueryInterface(*c.iid, &out), c.answered ? S_OK : E_NOINTERFACE);
        if (c.answered) {
            ASSERT_NE(out, nullptr);
            // The answer belongs to the same object and holds a reference of its own.
            void* identity = nullptr;
            ASSERT_EQ(static_cast<IUnknown*>(out)->QueryInterface(IID_IUnknown, &identity), S_OK);
            EXPECT_EQ(identity, static_cast<void*>(object));
            // Three references are live here: the creator's, out's and identity's. Dropping
            // identity leaves 2, dropping out leaves 1, and the object's own Release at the end
            // reaches 0.
            EXPECT_EQ(static_cast<IUnknown*>(identity)->Release(), 2u);
            EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u);
        } else {
            EXPECT_EQ(out, nullptr);
        }
        // The lookup itself refuses a null out too.
        EXPECT_EQ(static_cast<ComObjectRoot*>(object)->internalQueryInterface(*c.iid, nullptr), E_INVALIDARG);
        EXPECT_EQ(object->Release(), 0u);
    }
}

} // namespace
