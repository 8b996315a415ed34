/*
 * Checks that no two identifiers of the shared interface header are equal.
 */
#include "decoder_shell/com/QVInterfaces.h"

#include <gtest/gtest.h>

#include <iterator>

namespace Quorvel {
namespace {

// Every identifier of the shared header must be distinct, or one class or interface would
// answer for another.
TEST(QVInterfacesTest, IdentifiersAreDistinct)
{
    const GUID* ids[] = {
        &CLSID_OndrilDecoder, &CLSID_QuibletDecoder, &CLSID_ContentProxy, &CLSID_ExportEngine,
        &CLSID_BmpExportPlugin, &CLSID_JpegExportPlugin, &CLSID_TiffExportPlugin, &CLSID_GeoTiffExportPlugin,
        &CLSID_ByteBufferClass, &DECODER_CATEGORY, &CONTENT_PROXY_CATEGORY, &ExportPluginCategory,
        &IID_IImageDecoder, &IID_IGeoReference, &IID_IMetadataAccess, &IID_IItemAccess, &IID_IOpenOptions,
        &IID_IAllocationSettings, &IID_IRequestStatus, &IID_IContentProxy, &IID_IContentProxy2,
        &IID_IContentProxy3, &IID_IUserMetadata, &IID_IByteBuffer, &IID_IContentSource,
        &IID_IByteStreamProvider, &IID_IFileNameProvider, &IID_IQuibletContainer, &IID_IExportEngine,
        &IID_IExportPlugin, &IID_IMemoryExportPlugin, &IID_IUnknown, &IID_IClassFactory,
    };
    // Each unordered pair is compared once: 33 identifiers give 528 comparisons, and a failure
    // names both indices.
    for (size_t i = 0; i < std::size(ids); ++i)
        for (size_t j = i + 1; j < std::size(ids); ++j)
            EXPECT_FALSE(IsEqualGUID(*ids[i], *ids[j])) << i << " and " << j;
}

} // namespace
} // namespace Quorvel
