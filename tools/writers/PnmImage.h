#pragma once
// Reading binary PNM images (P5 grey, P6 RGB; maxval up to 255 or up to 65535) into the pixels
// the OG3 test writer takes, so that commands and benchmarks can make files from pictures.
#include "tools/writers/OG3ImageWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quorvel {

// On success image holds the samples and bitsPerSample is 8 or 16; otherwise error says why.
bool readPnm(const std::vector<uint8_t>& bytes, OG3PixelImage& image, int& bitsPerSample, std::string& error);

} // namespace Quorvel
