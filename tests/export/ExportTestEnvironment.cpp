// The export library's start work, done once for the test program as the library's module does
// when it loads: the converter registry and libtiff's message handlers.
#include "convert/ColorConverterFactories.h"
#include "export/TiffMessageHandlers.h"

#include <gtest/gtest.h>

namespace {

class ExportEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        Quorvel::registerColorConverterFactories();
        Quorvel::installTiffMessageHandlers();
    }
    void TearDown() override
    {
        Quorvel::unregisterColorConverterFactories();
        Quorvel::restoreTiffMessageHandlers();
    }
};

const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new ExportEnvironment);

} // namespace
