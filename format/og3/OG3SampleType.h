#pragma once

namespace Quorvel {

// Properties of the sample data type codes of OG3 image-info records. Unknown codes have no
// bits and are unsigned.
int storageBitsOfSampleType(int code);
// Storage bits divided by 8, rounded up.
int bytesOfSampleType(int code);
int significantBitsOfSampleType(int code);
bool isSignedSampleType(int code);

} // namespace Quorvel
