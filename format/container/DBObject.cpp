/*
 * Objects compare by header alone, so a -1 field on either side matches anything.
 */
#include "format/container/DBObject.h"

namespace Quorvel {

bool DBObject::equals(const DBObject& other) const { return header_.matches(other.header_); }

} // namespace Quorvel
