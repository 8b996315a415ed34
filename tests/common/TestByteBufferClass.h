#pragma once
// The host's byte-buffer class, which neither library carries: registered as the process's
// class object for CLSID_ByteBufferClass while the object lives.
#include "platform/Com.h"

namespace QVTest {

class ScopedByteBufferClass {
public:
    ScopedByteBufferClass();
    ~ScopedByteBufferClass();
    ScopedByteBufferClass(const ScopedByteBufferClass&) = delete;
    ScopedByteBufferClass& operator=(const ScopedByteBufferClass&) = delete;

    bool registered() const { return cookie_ != 0; }
    // Buffers of this class alive now.
    static int liveBuffers();

private:
    DWORD cookie_ = 0;
};

} // namespace QVTest
