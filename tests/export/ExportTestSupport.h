#pragma once
// Requests and pixels for the export tests: small asymmetric images whose every sample differs
// by channel, row and column, so a swapped band, a flipped row or a shifted column shows.
#include "image/ImageRequest.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace QVTest {

// A host's description of `pixels`: 8-bit samples, pixel interleave, identity band offsets
// unless given.
inline Quorvel::ImageRequest describePixels(std::vector<uint8_t>& pixels, int width, int height, int colorSpace,
                                            int samplesPerPixel, std::vector<int> offsets = {}, int stride = 0)
{
    Quorvel::ImageRequest request;
    std::memset(&request, 0, sizeof request);
    request.width = width;
    request.height = height;
    request.magnification = 1.0;
    request.size = sizeof(Quorvel::ImageRequest);
    request.pixelBuffer = pixels.data();
    request.format.colorSpace = colorSpace;
    request.format.colorBands = colorSpace == 3 ? 1 : colorSpace == 2 ? 4 : 3;
    request.format.bandsPerPixel = samplesPerPixel;
    request.format.sampleCode = 0;
    request.format.interleave = 0;
    request.format.rowAlignment = 1;
    request.format.rowStride = stride ? stride : width * samplesPerPixel;
    for (int i = 0; i < request.format.colorBands; ++i)
        request.format.bandOffsets[i] = i < static_cast<int>(offsets.size()) ? offsets[i] : i;
    request.format.bitsPerSample = 8;
    return request;
}

// Sample `c` of pixel (x, y): distinct per channel, row and column.
inline uint8_t patternSample(int x, int y, int c)
{
    return static_cast<uint8_t>(17 + 40 * c + 7 * x + 23 * y);
}

// Pixels in canonical component order (R,G,B / C,M,Y,K / grey), `samples` per pixel with the
// components at `offsets` (identity when empty) and 0xEE in the extra samples, rows padded to
// `stride` bytes (tight when 0).
inline std::vector<uint8_t> patternPixels(int width, int height, int components, int samples,
                                          std::vector<int> offsets = {}, int stride = 0)
{
    if (stride == 0)
        stride = width * samples;
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * height, 0xEE);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                int at = c < static_cast<int>(offsets.size()) ? offsets[c] : c;
                pixels[static_cast<size_t>(y) * stride + x * samples + at] = patternSample(x, y, c);
            }
    return pixels;
}

// The same image tightly packed in canonical order, as independent readers return it.
inline std::vector<uint8_t> canonicalPattern(int width, int height, int components)
{
    return patternPixels(width, height, components, components);
}

inline std::string readWholeFile(const std::string& path)
{
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.append(chunk, n);
        std::fclose(f);
    }
    return bytes;
}

inline bool fileExistsAt(const std::string& path)
{
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return true;
    }
    return false;
}

// Every entry of the folder (hidden ones too) with its bytes, by name.
inline std::map<std::string, std::string> folderContents(const std::string& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        contents[entry.path().filename().string()] = readWholeFile(entry.path().string());
    return contents;
}

} // namespace QVTest
