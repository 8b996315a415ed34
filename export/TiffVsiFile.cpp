#include "export/TiffVsiFile.h"

#include <cpl_vsi.h>

#include <memory>
#include <vector>

namespace Quorvel {

namespace {

// libtiff writes a strip (a few kilobytes with the default strip size) per call and seeks
// before each: on its own that is two system calls per strip. Writes are gathered here into
// one buffer and reach the file in large pieces; positions are kept here and given to the file
// only when bytes move.
constexpr size_t WRITE_BUFFER_BYTES = 1 << 20;

struct TiffClientFile {
    VSILFILE* file;
    std::vector<unsigned char> pending; // bytes not yet written, to go at pendingStart
    vsi_l_offset pendingStart = 0;
    vsi_l_offset position = 0;          // where libtiff's next read or write goes
    vsi_l_offset filePosition = 0;      // where the file itself stands
    // Some byte never reached the file. Kept until the close reports it: libtiff passes over
    // failures of some calls (a seek to the end), and its later writes must not hide them.
    bool lost = false;

    // A seek of a file open for reading and writing costs a read-back in the C library: only
    // seek when the file is not where the bytes go.
    bool moveTo(vsi_l_offset offset)
    {
        if (offset == filePosition)
            return true;
        if (VSIFSeekL(file, offset, SEEK_SET) != 0) {
            lost = true;
            return false;
        }
        filePosition = offset;
        return true;
    }

    bool write(const void* bytes, size_t n, vsi_l_offset at)
    {
        if (!moveTo(at))
            return false;
        size_t written = VSIFWriteL(bytes, 1, n, file);
        filePosition += written;
        if (written != n)
            lost = true;
        return written == n;
    }

    bool flush()
    {
        if (pending.empty())
            return true;
        bool written = write(pending.data(), pending.size(), pendingStart);
        pending.clear();
        return written;
    }
};

TiffClientFile* clientOf(thandle_t handle)
{
    return static_cast<TiffClientFile*>(handle);
}

extern "C" tmsize_t readFile(thandle_t handle, void* buffer, tmsize_t size)
{
    TiffClientFile* client = clientOf(handle);
    if (size <= 0 || !client->flush() || !client->moveTo(client->position))
        return 0;
    size_t got = VSIFReadL(buffer, 1, static_cast<size_t>(size), client->file);
    client->position += got;
    client->filePosition = client->position;
    return static_cast<tmsize_t>(got);
}

extern "C" tmsize_t writeFile(thandle_t handle, void* buffer, tmsize_t size)
{
    TiffClientFile* client = clientOf(handle);
    if (size <= 0)
        return 0;
    const auto n = static_cast<size_t>(size);
    if (!client->pending.empty() && client->position != client->pendingStart + client->pending.size() &&
        !client->flush())
        return 0;
    if (client->pending.empty())
        client->pendingStart = client->position;
    if (client->pending.empty() && n >= WRITE_BUFFER_BYTES) {
        if (!client->write(buffer, n, client->position))
            return 0;
    } else {
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        client->pending.insert(client->pending.end(), bytes, bytes + n);
        if (client->pending.size() >= WRITE_BUFFER_BYTES && !client->flush())
            return 0;
    }
    client->position += n;
    return size;
}

extern "C" toff_t sizeOfFile(thandle_t handle)
{
    TiffClientFile* client = clientOf(handle);
    if (!client->flush() || VSIFSeekL(client->file, 0, SEEK_END) != 0)
        return 0;
    client->filePosition = VSIFTellL(client->file);
    return static_cast<toff_t>(client->filePosition);
}

extern "C" toff_t seekFile(thandle_t handle, toff_t offset, int whence)
{
    TiffClientFile* client = clientOf(handle);
    int64_t base = 0;
    switch (whence) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = static_cast<int64_t>(client->position);
        break;
    case SEEK_END:
        base = static_cast<int64_t>(sizeOfFile(handle));
        break;
    default:
        return static_cast<toff_t>(-1);
    }
    // libtiff passes signed offsets for the relative origins through its unsigned type.
    int64_t target = base + static_cast<int64_t>(offset);
    if (target < 0)
        return static_cast<toff_t>(-1);
    client->position = static_cast<vsi_l_offset>(target);
    return static_cast<toff_t>(target);
}

extern "C" int closeFile(thandle_t handle)
{
    std::unique_ptr<TiffClientFile> client(clientOf(handle));
    bool flushed = client->flush();
    bool closed = VSIFCloseL(client->file) == 0;
    // libtiff ignores this result: bytes that never reached the file are reported as an error
    // so that the writer's open scope sees it.
    if (!flushed || !closed || client->lost) {
        TIFFErrorExt(nullptr, "TIFFClose", "Cannot complete the file");
        return -1;
    }
    return 0;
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
    auto client = std::make_unique<TiffClientFile>();
    client->file = file;
    client->pending.reserve(WRITE_BUFFER_BYTES);
    TIFF* tiff = TIFFClientOpen(path, "w", static_cast<thandle_t>(client.get()), readFile, writeFile, seekFile,
                                closeFile, sizeOfFile, mapFile, unmapFile);
    if (tiff == nullptr) {
        VSIFCloseL(file); // a refused open does not close the client's file
        return nullptr;
    }
    client.release(); // closeFile deletes it
    return tiff;
}

} // namespace Quorvel
