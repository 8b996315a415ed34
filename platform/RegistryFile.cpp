/*
 * Locates, reads, writes and locks the registry store file on disk. storePath picks the path.
 * loadFile reads the whole file, checks its size and kind, parses it with parseStore and returns a
 * FileSignature of what it read. writeFile serializes a tree, puts it in place through
 * ReplacementFile and returns the new file's signature. lockStoreFile takes an exclusive flock on
 * a ".lock" file beside the store, so one holder can read and replace the store in turn;
 * signatures compare with == to tell whether the file differs from the one last read or written.
 */
#include "platform/RegistryFile.h"

#include "platform/ReplacementFile.h"
#include "platform/UserFolders.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace RegistryStore __attribute__((visibility("hidden"))) {

namespace {

// A store file beyond this is not a registry this layer wrote; refuse it rather than load it.
constexpr off_t kMaxStoreFileSize = off_t(64) << 20;

} // namespace

// Identity (device and inode) plus size and nanosecond modification time. A replacement file is a
// new inode, so the signature changes even when size and time match. present tells a real file
// from the default signature that loadFile gives for a missing one.
FileSignature signatureOf(const struct stat& st)
{
    FileSignature s;
    s.present = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtimeSec = static_cast<long>(st.st_mtim.tv_sec);
    s.mtimeNsec = static_cast<long>(st.st_mtim.tv_nsec);
    return s;
}

std::string storePath()
{
    // A non-empty variable wins and is used as given, relative or not; an empty one counts as
    // unset.
    const char* explicitPath = std::getenv("QV_REGISTRY_FILE");
    if (explicitPath && *explicitPath)
        return explicitPath;
    const std::string base = userDataFolder();
    if (base.empty())
        return std::string();
    return base + "/kestrin/registry.reg";
}

LONG errnoToStatus(int e)
{
    // Only permission and missing-path errors get their own status; everything else, such as
    // ENOSPC or EIO, becomes a general I/O failure.
    switch (e) {
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

LONG loadFile(const std::string& path, std::unique_ptr<Key>& tree, FileSignature& sig)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing store is not an error: it loads as the three empty hives, with a signature
        // whose present is false.
        if (errno == ENOENT) {
            tree = emptyTree();
            sig = FileSignature();
            return ERROR_SUCCESS;
        }
        return errnoToStatus(errno);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return errnoToStatus(e);
    }
    // Directories, devices and pipes are refused as corrupt, as is any file over 64 MiB, before a
    // buffer is allocated for it.
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxStoreFileSize) {
        ::close(fd);
        return ERROR_REGISTRY_CORRUPT;
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    // Reads exactly the size fstat reported. EINTR retries, and a zero read means the file shrank,
    // which leaves got short.
    while (got < text.size()) {
        ssize_t r = ::read(fd, &text[got], text.size() - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    ::close(fd);
    // tree and sig are assigned only after a full read and a clean parse, so on any failure the
    // caller's previous tree and signature stay as they were.
    if (got != text.size())
        return ERROR_REGISTRY_IO_FAILED;
    auto parsed = emptyTree();
    if (!parseStore(text, *parsed))
        return ERROR_REGISTRY_CORRUPT;
    tree = std::move(parsed);
    sig = signatureOf(st);
    return ERROR_SUCCESS;
}

namespace {

// Examples: "reg" gives ".", "/reg" gives "/", "a/b/reg" gives "a/b".
std::string parentDirectory(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool makeDirectories(const std::string& dir)
{
    // Creates each prefix that ends before a slash, then the whole path. Starting at 1 skips the
    // empty prefix of an absolute path, so "/a/b" tries "/a" and then "/a/b". On failure errno
    // stays set for the caller.
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            std::string part = dir.substr(0, i);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        // A zero-byte write would loop forever, so it counts as a failure.
        if (w <= 0)
            return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

} // namespace

LONG writeFile(const std::string& path, const Key& root, FileSignature& sig)
{
    std::string text = serializeStore(root);
    ReplacementFile file(path);
    int fd = file.create(0644);
    if (fd < 0)
        return errnoToStatus(errno) == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
    struct stat st;
    // fstat runs on the temporary descriptor before commit. Rename keeps the inode, size and
    // modification time, so this signature matches the store once it is in place.
    bool ok = writeAll(fd, text) && ::fstat(fd, &st) == 0;
    // A failing close can carry a delayed write error, so it also cancels the commit; the
    // ReplacementFile destructor then removes the temporary file.
    if (::close(fd) != 0)
        ok = false;
    if (!ok || !file.commit())
        return ERROR_CANTWRITE;
    sig = signatureOf(st);
    return ERROR_SUCCESS;
}

// The exclusive lock that every change holds while it reads and replaces the file.
LONG lockStoreFile(const std::string& path, int& fd)
{
    // The lock file sits beside the store, so the store's folder is created here, before any store
    // exists.
    if (!makeDirectories(parentDirectory(path)))
        return errnoToStatus(errno);
    fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return errnoToStatus(errno);
    // Blocks until no other holder has the lock and retries when a signal interrupts the wait. On
    // failure fd is reset to -1, so the caller has nothing to close.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int e = errno;
            ::close(fd);
            fd = -1;
            return errnoToStatus(e);
        }
    }
    return ERROR_SUCCESS;
}

} // namespace RegistryStore
