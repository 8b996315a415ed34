/*
 * Puts a Win32 file handle behind the common stream interface. initialize records the path and
 * mode, and open maps the stdio-style mode to CreateFileA access and creation flags. read, write,
 * seek and tell work on the handle's own file pointer with 64-bit offsets. The file also defines
 * reopeningMode, which both this stream and QVFileStream use when duplicating.
 */
#include "support/QVHandleStream.h"

#include "platform/WinFile.h"
#include "platform/WinHandle.h"
#include "platform/WinVersion.h"
#include "support/QVFileSpec.h"
#include "support/QVUrl.h"
#include "support/QVUtilException.h"

#include <new>

namespace Quorvel {

// Returns 0 when the version query fails or the platform is unknown, 1 or 2 for the
// VER_PLATFORM_WIN32_WINDOWS family depending on the minor version, and 3 for NT.
int osPlatform()
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExA(&info))
        return 0;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS)
        return info.dwMinorVersion == 0 ? 1 : 2;
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT ? 3 : 0;
}

std::string reopeningMode(const std::string& mode)
{
    // Only a mode with 'w' and no 'r' changes. "wb" and "w+b" both become "r+b"; "rb" and "ab"
    // come back unchanged.
    const size_t w = mode.find('w');
    if (w == std::string::npos || mode.find('r') != std::string::npos)
        return mode;
    const bool update = mode.find('+') != std::string::npos;
    return mode.substr(0, w) + (update ? "r" : "r+") + mode.substr(w + 1);
}

QVHandleStream::~QVHandleStream() { reset(); }

void QVHandleStream::reset()
{
    if (isOpen())
        close();
    path_.clear();
    mode_.clear();
    uri_.clear();
    initialized_ = false;
}

int QVHandleStream::initialize(const char* nativePath, const char* mode)
{
    if (nativePath == nullptr || mode == nullptr)
        return QV_STS_STREAM_BAD_ARGUMENT;
    reset();
    path_ = nativePath;
    mode_ = mode;
    uri_ = QVUrl(QVFileSpec(nativePath)).toString();
    initialized_ = true;
    eof_ = false;
    return 0;
}

int QVHandleStream::open()
{
    if (isOpen())
        return QV_STS_STREAM_ALREADY_OPEN;
    eof_ = false;
    DWORD access;
    DWORD disposition;
    // 'r' is checked first, so "r+" opens an existing file for reading and writing, while "w" and
    // "w+" create or truncate. A mode with neither letter, such as "a", is refused with 1.
    if (mode_.find('r') != std::string::npos) {
        access = GENERIC_READ;
        disposition = OPEN_EXISTING;
    } else if (mode_.find('w') != std::string::npos) {
        access = GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
    } else {
        return 1;
    }
    if (mode_.find('+') != std::string::npos)
        access = GENERIC_READ | GENERIC_WRITE;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // Delete sharing is added except when osPlatform returns 2.
    if (osPlatform() != 2)
        share |= FILE_SHARE_DELETE;
    HANDLE handle = CreateFileA(path_.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Both invalid values are checked, so a null handle is never kept.
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return 1;
    handle_ = handle;
    direction_ = 0;
    return 0;
}

int QVHandleStream::close()
{
    if (!isOpen())
        return 0;
    // When CloseHandle fails, handle_ is kept and 1 is returned.
    if (!CloseHandle(handle_))
        return 1;
    handle_ = nullptr;
    return 0;
}

uint32_t QVHandleStream::read(void* buffer, uint32_t length)
{
    if (!isOpen())
        return 0;
    // Direction is tracked as in QVFileStream; a zero move on a switch clears direction_.
    if (direction_ == 2)
        seek(0, QV_SEEK_CUR);
    direction_ = 1;
    DWORD count = 0;
    if (!ReadFile(handle_, buffer, length, &count, nullptr))
        return 0;
    // A failed ReadFile returns 0 without touching eof_, while a short successful read sets it.
    eof_ = count < length;
    return count;
}

uint32_t QVHandleStream::write(const void* buffer, uint32_t length)
{
    if (!isOpen())
        return 0;
    if (direction_ == 1)
        seek(0, QV_SEEK_CUR);
    direction_ = 2;
    eof_ = false;
    DWORD count = 0;
    if (!WriteFile(handle_, buffer, length, &count, nullptr))
        return 0;
    return count;
}

int QVHandleStream::seek(int64_t offset, int origin)
{
    DWORD method;
    switch (origin) {
    case QV_SEEK_BEG: method = FILE_BEGIN; break;
    case QV_SEEK_CUR: method = FILE_CURRENT; break;
    case QV_SEEK_END: method = FILE_END; break;
    default: return 1;
    }
    direction_ = 0;
    eof_ = false;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    return SetFilePointerEx(handle_, distance, nullptr, method) ? 0 : 1;
}

int64_t QVHandleStream::tell()
{
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(handle_, zero, &position, FILE_CURRENT))
        return -1;
    return position.QuadPart;
}

QVStream* QVHandleStream::duplicate()
{
    // Needs an initialized stream. The copy is closed, and reopeningMode turns a "w" mode into
    // "r+", so opening the copy takes OPEN_EXISTING and keeps the file's content.
    if (!initialized_)
        return nullptr;
    QVHandleStream* copy = new (std::nothrow) QVHandleStream();
    if (copy == nullptr)
        return nullptr;
    if (copy->initialize(path_.c_str(), reopeningMode(mode_).c_str()) != 0) {
        delete copy;
        return nullptr;
    }
    return copy;
}

} // namespace Quorvel
