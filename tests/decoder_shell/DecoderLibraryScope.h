#pragma once

// A test that reaches the decoder library as a host does: the library registered where the
// test program has the built one, COM initialised, the host's byte-buffer class in place, and
// every buffer given back by the end.
#include "platform/Com.h"
#include "tests/common/ScopedRegistry.h"
#include "tests/common/ServerTools.h"
#include "tests/common/TestByteBufferClass.h"
#include "tests/format/og3/OG3DecodeFixture.h"

#include <gtest/gtest.h>

namespace QVTest {

class DecoderLibraryScope : public QuorvelTest::ConverterScope {
protected:
    void SetUp() override
    {
        ConverterScope::SetUp();
#ifdef QV_DECODER_LIBRARY
        ASSERT_EQ(runRegsvr(QV_REGSVR, QV_DECODER_LIBRARY), 0);
#endif
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_TRUE(buffers.registered());
    }
    void TearDown() override
    {
        releaseObjects();
        CoUninitialize();
        EXPECT_EQ(ScopedByteBufferClass::liveBuffers(), 0);
        ConverterScope::TearDown();
    }
    // The test's own objects, given back before COM is.
    virtual void releaseObjects() {}

    ScopedRegistry registry;
    ScopedByteBufferClass buffers;
};

} // namespace QVTest
