#pragma once
// Item names: "schema" asks for an image's schema; any other name is a request message list
// written as upper-case hexadecimal text, two characters per byte.
#include "support/QVStream.h"

namespace Quorvel {

constexpr char kSchemaItemName[] = "schema";

// 0, or 32001 when a write takes nothing. An empty input writes nothing.
int hexEncodeStream(QVStream& in, QVStream& out);

// The bytes of a hexadecimal name: 0, 32012 for an empty name, 32001 for a pair that does not
// convert or a write that takes nothing. A pair converts as far as its leading digits go; the
// last character of a name of odd length converts with the character before it.
int hexDecodeName(QVStream& name, QVStream& out);

} // namespace Quorvel
