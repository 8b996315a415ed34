/*
 * Writes a new version of a file beside it under a unique hidden name and moves it over the target
 * only when commit succeeds. create opens the temporary file. commit flushes it, renames it over
 * the target and flushes the folder. discard, which the destructor also runs, unlinks an
 * uncommitted temporary file. created_ records whether the temporary name holds a file this object
 * made.
 */
#include "platform/ReplacementFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A hidden name beside the target, unique within the process and (by the process id) among
// processes; creation with O_EXCL settles any remaining clash.
std::string temporaryName(const std::string& target, unsigned attempt)
{
    // The counter is shared by all instances and threads, and each call takes a new number:
    // "/d/registry.reg" in process 42, with counter 3 on attempt 0, gives
    // "/d/.registry.reg.42.3.0.tmp". The same folder keeps the rename within one filesystem.
    static std::atomic<unsigned> counter{0};
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.%u.tmp", static_cast<long>(::getpid()), counter++, attempt);
    return folder + "." + name + suffix;
}

} // namespace

ReplacementFile::ReplacementFile(std::string target) : target_(std::move(target))
{
    temporary_ = temporaryName(target_, 0);
}

ReplacementFile::~ReplacementFile() { discard(); }

int ReplacementFile::create(mode_t mode)
{
    discard();
    struct stat existing;
    const bool replaces = ::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    // Only a name clash is retried, up to 100 times; any other open error, or 100 clashes, returns
    // -1 with open's errno.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporary_ = temporaryName(target_, attempt);
        const int fd = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            created_ = true;
            if (replaces)
                ::fchmod(fd, existing.st_mode & 07777);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

bool ReplacementFile::commit()
{
    if (!created_) {
        errno = ENOENT;
        return false;
    }
    // The file is reopened by name because the caller may already have closed the descriptor that
    // create returned.
    const int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0 && ::close(fd) != 0)
        synced = false;
    if (!synced || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int e = errno;
        discard();
        errno = e;
        return false;
    }
    // Cleared so that discard no longer unlinks the temporary name, which is now the target. A
    // failed folder flush does not change the result.
    created_ = false;
    const int folder = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void ReplacementFile::discard()
{
    if (created_)
        ::unlink(temporary_.c_str());
    created_ = false;
}
