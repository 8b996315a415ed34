#include "export/TiffVsiFile.h"

#include <cpl_vsi.h>

namespace Quorvel {

namespace {

VSILFILE* fileOf(thandle_t handle)
{
    return static_cast<VSILFILE*>(handle);
}

extern "C" tmsize_t readFile(thandle_t handle, void* buffer, tmsize_t size)
{
    if (size <= 0)
        return 0;
    return static_cast<tmsize_t>(VSIFReadL(buffer, 1, static_cast<size_t>(size), fileOf(handle)));
}

extern "C" tmsize_t writeFile(thandle_t handle, void* buffer, tmsize_t size)
{
    if (size <= 0)
        return 0;
    return static_cast<tmsize_t>(VSIFWriteL(buffer, 1, static_cast<size_t>(size), fileOf(handle)));
}

extern "C" toff_t seekFile(thandle_t handle, toff_t offset, int whence)
{
    VSILFILE* file = fileOf(handle);
    int64_t base = 0;
    switch (whence) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = static_cast<int64_t>(VSIFTellL(file));
        break;
    case SEEK_END:
        if (VSIFSeekL(file, 0, SEEK_END) != 0)
            return static_cast<toff_t>(-1);
        base = static_cast<int64_t>(VSIFTellL(file));
        break;
    default:
        return static_cast<toff_t>(-1);
    }
    // libtiff passes signed offsets for the relative origins through its unsigned type.
    int64_t target = base + static_cast<int64_t>(offset);
    if (target < 0 || VSIFSeekL(file, static_cast<vsi_l_offset>(target), SEEK_SET) != 0)
        return static_cast<toff_t>(-1);
    return static_cast<toff_t>(target);
}

extern "C" int closeFile(thandle_t handle)
{
    // libtiff ignores this result: a failed close (data that never reached the disk) is reported
    // as an error so that the writer's open scope sees it.
    if (VSIFCloseL(fileOf(handle)) != 0) {
        TIFFErrorExt(nullptr, "TIFFClose", "Cannot complete the file");
        return -1;
    }
    return 0;
}

extern "C" toff_t sizeOfFile(thandle_t handle)
{
    VSILFILE* file = fileOf(handle);
    vsi_l_offset position = VSIFTellL(file);
    if (VSIFSeekL(file, 0, SEEK_END) != 0)
        return 0;
    vsi_l_offset size = VSIFTellL(file);
    VSIFSeekL(file, position, SEEK_SET);
    return static_cast<toff_t>(size);
}

extern "C" int mapFile(thandle_t, void**, toff_t*)
{
    return 0;
}

extern "C" void unmapFile(thandle_t, void*, toff_t) {}

} // namespace

TIFF* openTiffForWriting(const char* path)
{
    VSILFILE* file = VSIFOpenL(path, "w+b");
    if (file == nullptr) {
        TIFFErrorExt(nullptr, path, "Cannot open the file for writing");
        return nullptr;
    }
    TIFF* tiff = TIFFClientOpen(path, "w", static_cast<thandle_t>(file), readFile, writeFile, seekFile, closeFile,
                                sizeOfFile, mapFile, unmapFile);
    if (tiff == nullptr)
        VSIFCloseL(file); // a refused open does not close the client's file
    return tiff;
}

} // namespace Quorvel
