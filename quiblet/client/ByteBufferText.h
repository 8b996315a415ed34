#pragma once
// Text a host hands over in a byte buffer: a name or the path of a local file.
#include "interfaces/QVInterfaces.h"

#include <string>

namespace Quorvel {

// The buffer's text up to its first NUL. With terminated set the NUL must lie within the
// buffer's size (a path must be whole); otherwise the text may also end with the buffer.
// False for no buffer, no data, a failed query or an empty text.
bool byteBufferText(IByteBuffer* buffer, std::string& text, bool terminated);

} // namespace Quorvel
