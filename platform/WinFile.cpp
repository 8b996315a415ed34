/*
 * Implements Win32-style file calls over POSIX descriptors. CreateFileA opens a descriptor and
 * wraps it in a handle-table object. The read, write, seek, size and flush calls look that object
 * up by handle before using its descriptor. The path calls (attributes, directory creation,
 * deletion) act directly on names. Every failure goes through SetLastError, and a missing entry is
 * split into file-not-found or path-not-found by checking whether its parent folder exists.
 */
#include "platform/WinFile.h"

#include "platform/WinError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns one open descriptor and closes it when the last shared reference goes, which can be after
// CloseHandle while another call still holds the object.
class FileObject : public WinPlatform::KernelObject {
public:
    explicit FileObject(int fd) : fd(fd) {}
    ~FileObject() override { ::close(fd); }
    const int fd;
};

// Null, with ERROR_INVALID_HANDLE set, for a closed handle or one whose object is not a
// FileObject.
std::shared_ptr<FileObject> fileOf(HANDLE file)
{
    return WinPlatform::lookupHandleAs<FileObject>(file);
}

// Always returns FALSE so callers can return it directly; errno must still hold the failing call's
// value when this runs.
BOOL failWithErrno()
{
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
}

// Windows tells a missing file (ERROR_FILE_NOT_FOUND) from a missing folder on the way to it
// (ERROR_PATH_NOT_FOUND); callers such as path validation depend on the difference.
DWORD missingPathError(const char* name)
{
    // Works on a copy; trailing slashes go first, so "/a/b/" is judged by its parent "/a".
    std::string parent(name);
    while (!parent.empty() && parent.back() == '/')
        parent.pop_back();
    size_t slash = parent.find_last_of('/');
    // A bare name such as "c", or "/" stripped to nothing, has no parent to check and counts as a
    // missing file.
    if (slash == std::string::npos)
        return ERROR_FILE_NOT_FOUND;
    // A slash at 0 makes the root the parent: "/a" is checked against "/", and "/a/b/c" against
    // "/a/b".
    parent.resize(slash == 0 ? 1 : slash);
    struct stat st;
    // An existing folder as parent means only the last component is missing; a parent that is
    // absent or is not a folder makes it a path error.
    return (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

bool statPath(LPCSTR name, struct stat& st)
{
    // Null and empty names fail as missing paths without a system call.
    if (name == nullptr || *name == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (::stat(name, &st) == 0)
        return true;
    // Only ENOENT gets the file-versus-path split; other errno values take the general mapping.
    SetLastError(errno == ENOENT ? missingPathError(name) : Win32ErrorFromErrno(errno));
    return false;
}

DWORD attributesOf(const struct stat& st)
{
    // Example: a directory without the owner write bit gives 0x11 (DIRECTORY|READONLY); a writable
    // regular file gives 0, which is reported as FILE_ATTRIBUTE_NORMAL.
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if ((st.st_mode & S_IWUSR) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

} // namespace

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD, void*, DWORD creationDisposition, DWORD, HANDLE)
{
    if (fileName == nullptr || *fileName == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // O_CLOEXEC keeps the descriptor out of programs started through exec.
    int flags = O_CLOEXEC;
    const bool reading = (desiredAccess & GENERIC_READ) != 0;
    const bool writing = (desiredAccess & GENERIC_WRITE) != 0;
    // Access with neither bit set, such as 0, still opens read-only.
    flags |= reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
    switch (creationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    // Truncation without write access is refused before any file is touched.
    case TRUNCATE_EXISTING:
        if (!writing) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        flags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    int fd;
    do {
        // New files get mode 0666 less the umask; an open interrupted by a signal is retried.
        fd = ::open(fileName, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        DWORD error = Win32ErrorFromErrno(errno);
        // ENOENT gets the file-versus-path split, and EEXIST (CREATE_NEW on an existing file)
        // becomes ERROR_FILE_EXISTS.
        if (errno == ENOENT)
            error = missingPathError(fileName);
        else if (errno == EEXIST)
            error = ERROR_FILE_EXISTS;
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // POSIX lets a directory open read-only, so it is caught here, closed and reported as access
    // denied.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return WinPlatform::insertHandle(std::make_shared<FileObject>(fd));
}

// *bytesRead is zeroed first so it holds a defined value on every failure path.
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void*)
{
    if (bytesRead)
        *bytesRead = 0;
    auto object = fileOf(file);
    if (!object)
        return FALSE;
    if (buffer == nullptr && bytesToRead > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    DWORD done = 0;
    // Repeats until the full count is read or end of file is reached, so a short count means end
    // of file.
    while (done < bytesToRead) {
        ssize_t n = ::read(object->fd, out + done, bytesToRead - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // The bytes already read stay in the buffer and are counted, even though the call
            // fails.
            if (bytesRead)
                *bytesRead = done;
            return failWithErrno();
        }
        // End of file ends the loop with TRUE; a read at end of file gives TRUE and 0 bytes.
        if (n == 0)
            break;
        done += static_cast<DWORD>(n);
    }
    if (bytesRead)
        *bytesRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, void*)
{
    if (bytesWritten)
        *bytesWritten = 0;
    auto object = fileOf(file);
    if (!object)
        return FALSE;
    if (buffer == nullptr && bytesToWrite > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* in = static_cast<const unsigned char*>(buffer);
    DWORD done = 0;
    while (done < bytesToWrite) {
        ssize_t n = ::write(object->fd, in + done, bytesToWrite - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes no bytes would loop forever, so it is treated as ENOSPC and fails
        // with the partial count.
        if (n <= 0) {
            if (bytesWritten)
                *bytesWritten = done;
            if (n == 0)
                errno = ENOSPC;
            return failWithErrno();
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten)
        *bytesWritten = done;
    return TRUE;
}

// Computes the absolute target and seeks with SEEK_SET, so a bad target is refused before the
// position moves. Example: at offset 10, FILE_CURRENT with distance -20 gives a target of -10 and
// ERROR_NEGATIVE_SEEK, and the position stays 10.
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD moveMethod)
{
    auto object = fileOf(file);
    if (!object)
        return FALSE;
    int whence;
    switch (moveMethod) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
    static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");
    off_t current = ::lseek(object->fd, 0, SEEK_CUR);
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? current : -1;
    if (whence == SEEK_END) {
        struct stat st;
        if (::fstat(object->fd, &st) != 0)
            return failWithErrno();
        base = st.st_size;
    }
    // A failure to read the current position fails the call for every move method.
    if (current < 0)
        return failWithErrno();
    // Refuse a target before the start (or past the 64-bit range) without moving.
    LONGLONG target;
    if (__builtin_add_overflow(static_cast<LONGLONG>(base), distance.QuadPart, &target) || target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return FALSE;
    }
    off_t result = ::lseek(object->fd, static_cast<off_t>(target), SEEK_SET);
    if (result < 0)
        return failWithErrno();
    // newPosition may be null.
    if (newPosition)
        newPosition->QuadPart = result;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size)
{
    auto object = fileOf(file);
    if (!object)
        return FALSE;
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st;
    if (::fstat(object->fd, &st) != 0)
        return failWithErrno();
    size->QuadPart = st.st_size;
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file)
{
    auto object = fileOf(file);
    if (!object)
        return FALSE;
    return ::fsync(object->fd) == 0 ? TRUE : failWithErrno();
}

DWORD GetFileAttributesA(LPCSTR fileName)
{
    struct stat st;
    if (!statPath(fileName, st))
        return INVALID_FILE_ATTRIBUTES;
    return attributesOf(st);
}

// Only the standard info level is supported, and the whole structure is zeroed before it is
// filled.
BOOL GetFileAttributesExA(LPCSTR fileName, GET_FILEEX_INFO_LEVELS level, void* information)
{
    if (level != GetFileExInfoStandard || information == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st;
    if (!statPath(fileName, st))
        return FALSE;
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = attributesOf(st);
    // FILETIME counts 100 ns ticks since 1601-01-01.
    auto toFileTime = [](const struct timespec& ts) {
        // Shifts Unix seconds onto the FILETIME epoch, scales them to 100 ns ticks, then splits
        // the result into low and high 32-bit halves.
        const uint64_t ticks = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull +
                               static_cast<uint64_t>(ts.tv_nsec) / 100;
        return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    };
    // The status-change time fills the creation slot.
    data->ftCreationTime = toFileTime(st.st_ctim);
    data->ftLastAccessTime = toFileTime(st.st_atim);
    data->ftLastWriteTime = toFileTime(st.st_mtim);
    // Directories report size 0; 5 GiB (0x140000000) splits into high 1 and low 0x40000000.
    const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR pathName, void*)
{
    if (pathName == nullptr || *pathName == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (::mkdir(pathName, 0777) == 0)
        return TRUE;
    // ENOENT from mkdir maps straight to ERROR_PATH_NOT_FOUND, without the parent check.
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
    return FALSE;
}

BOOL DeleteFileA(LPCSTR fileName)
{
    // Null is an invalid parameter; an empty name reaches statPath and fails as a missing path.
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st;
    // The stat comes first so a missing name gets the file-versus-path error, and a directory is
    // refused before unlink runs.
    if (!statPath(fileName, st))
        return FALSE;
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return ::unlink(fileName) == 0 ? TRUE : failWithErrno();
}
