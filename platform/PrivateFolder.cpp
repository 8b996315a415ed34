#include "platform/PrivateFolder.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t PRIVATE_MODE = 0700;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

bool plainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Checked on the open folder itself, so what was checked is what is used.
bool owned(int fd, uid_t owner, mode_t forbidden)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == owner && (st.st_mode & forbidden) == 0;
}

// Opens the name (made 0700 when missing) through open, which is ::open or ::openat bound
// to the parent.
template <class Open, class Make>
int openOrMake(Open&& open, Make&& make)
{
    int fd = open();
    if (fd < 0 && errno == ENOENT) {
        // Another process of the user may make it at the same moment.
        if (make() != 0 && errno != EEXIST)
            return -1;
        fd = open();
    }
    return fd;
}

} // namespace

std::string privateFolderPath(const std::string& root, const std::vector<std::string>& levels, uid_t owner)
{
    if (root.empty() || root[0] != '/')
        return std::string();
    std::string path = root;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    Descriptor folder(openOrMake([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); },
                                 [&] { return ::mkdir(path.c_str(), PRIVATE_MODE); }));
    if (folder.get() < 0 || !owned(folder.get(), owner, S_IWGRP | S_IWOTH))
        return std::string();
    for (const std::string& name : levels) {
        if (!plainName(name))
            return std::string();
        const int parent = folder.get();
        // A link is never followed below the root: whoever planted it would choose the folder.
        folder.reset(openOrMake(
            [&] { return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); },
            [&] { return ::mkdirat(parent, name.c_str(), PRIVATE_MODE); }));
        if (folder.get() < 0 || !owned(folder.get(), owner, S_IRWXG | S_IRWXO))
            return std::string();
        if (path.back() != '/')
            path.push_back('/');
        path += name;
    }
    return path;
}

std::string privateFolderPath(const std::string& root, const std::vector<std::string>& levels)
{
    return privateFolderPath(root, levels, ::geteuid());
}
