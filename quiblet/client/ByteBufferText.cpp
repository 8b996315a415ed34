/*
 * Copies a host byte buffer's text up to its first NUL, and refuses a buffer with no NUL when
 * termination is required.
 */
#include "quiblet/client/ByteBufferText.h"

#include <cstring>

namespace Quorvel {

bool byteBufferText(IByteBuffer* buffer, std::string& text, bool terminated)
{
    void* data = nullptr;
    int size = 0;
    if (!buffer || FAILED(buffer->GetDataAndSize(&data, &size)) || !data || size <= 0)
        return false;
    const char* chars = static_cast<const char*>(data);
    // The search stops at size, so a buffer with no NUL is never read past its end.
    const void* end = std::memchr(chars, '\0', size_t(size));
    if (!end && terminated)
        return false;
    text.assign(chars, end ? static_cast<const char*>(end) : chars + size);
    return !text.empty();
}

} // namespace Quorvel
