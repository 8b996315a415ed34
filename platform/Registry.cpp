#include "platform/Registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
constexpr const char* kHeaderOld = "REGEDIT4";
// A store file beyond this is not a registry this layer wrote; refuse it rather than load it.
constexpr off_t kMaxStoreFileSize = off_t(64) << 20;
constexpr size_t kMaxValueName = 16383;

// ---------------------------------------------------------------------------------------
// Names

char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int compareNames(const std::string& a, const std::string& b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(foldAscii(a[i]));
        unsigned char cb = static_cast<unsigned char>(foldAscii(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool hasControlChar(const std::string& s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------
// The tree

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::string name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Key>> subkeys; // kept in compareNames order

    size_t lowerBound(const std::string& n) const
    {
        size_t lo = 0, hi = subkeys.size();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (compareNames(subkeys[mid]->name, n) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    Key* find(const std::string& n) const
    {
        size_t i = lowerBound(n);
        return (i < subkeys.size() && compareNames(subkeys[i]->name, n) == 0) ? subkeys[i].get() : nullptr;
    }

    Key* findOrCreate(const std::string& n)
    {
        size_t i = lowerBound(n);
        if (i < subkeys.size() && compareNames(subkeys[i]->name, n) == 0)
            return subkeys[i].get();
        auto k = std::make_unique<Key>();
        k->name = n;
        Key* raw = k.get();
        subkeys.insert(subkeys.begin() + static_cast<std::ptrdiff_t>(i), std::move(k));
        return raw;
    }

    bool remove(const std::string& n)
    {
        size_t i = lowerBound(n);
        if (i < subkeys.size() && compareNames(subkeys[i]->name, n) == 0) {
            subkeys.erase(subkeys.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
        return false;
    }

    Value* findValue(const std::string& n)
    {
        for (auto& v : values)
            if (compareNames(v.name, n) == 0)
                return &v;
        return nullptr;
    }

    void setValue(const std::string& n, DWORD type, std::vector<BYTE> data)
    {
        if (Value* v = findValue(n)) {
            v->type = type;
            v->data = std::move(data);
            return;
        }
        values.push_back(Value{n, type, std::move(data)});
    }

    bool removeValue(const std::string& n)
    {
        for (auto it = values.begin(); it != values.end(); ++it)
            if (compareNames(it->name, n) == 0) {
                values.erase(it);
                return true;
            }
        return false;
    }
};

const char* predefinedHive(HKEY key)
{
    switch (static_cast<intptr_t>(reinterpret_cast<uintptr_t>(key))) {
    case static_cast<intptr_t>(static_cast<LONG>(0x80000000)):
        return "HKEY_CLASSES_ROOT";
    case static_cast<intptr_t>(static_cast<LONG>(0x80000001)):
        return "HKEY_CURRENT_USER";
    case static_cast<intptr_t>(static_cast<LONG>(0x80000002)):
        return "HKEY_LOCAL_MACHINE";
    default:
        return nullptr;
    }
}

std::unique_ptr<Key> emptyTree()
{
    auto root = std::make_unique<Key>();
    root->findOrCreate("HKEY_CLASSES_ROOT");
    root->findOrCreate("HKEY_CURRENT_USER");
    root->findOrCreate("HKEY_LOCAL_MACHINE");
    return root;
}

// ---------------------------------------------------------------------------------------
// The text form

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void skipSpaces(const std::string& s, size_t& i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
}

// A quoted text with \\ and \" escapes, starting at the opening quote.
bool parseQuoted(const std::string& s, size_t& i, std::string& out)
{
    if (i >= s.size() || s[i] != '"')
        return false;
    ++i;
    out.clear();
    while (i < s.size()) {
        char c = s[i++];
        if (c == '"')
            return true;
        if (c == '\\') {
            if (i >= s.size())
                return false;
            out.push_back(s[i++]);
        } else {
            out.push_back(c);
        }
    }
    return false;
}

bool parseHexBytes(const std::string& s, size_t i, std::vector<BYTE>& out)
{
    out.clear();
    skipSpaces(s, i);
    if (i == s.size())
        return true;
    for (;;) {
        skipSpaces(s, i);
        int digits = 0, value = 0;
        while (i < s.size() && digits < 2 && hexDigit(s[i]) >= 0) {
            value = value * 16 + hexDigit(s[i++]);
            ++digits;
        }
        if (digits == 0)
            return false;
        out.push_back(static_cast<BYTE>(value));
        skipSpaces(s, i);
        if (i == s.size())
            return true;
        if (s[i] != ',')
            return false;
        ++i;
    }
}

// One value line: "name"=data or @=data.
bool parseValueLine(const std::string& line, Key* current)
{
    size_t i = 0;
    std::string name;
    if (line[0] == '@') {
        i = 1;
    } else if (!parseQuoted(line, i, name)) {
        return false;
    }
    skipSpaces(line, i);
    if (i >= line.size() || line[i] != '=')
        return false;
    ++i;
    skipSpaces(line, i);
    std::string rest = line.substr(i);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
        rest.pop_back();

    if (rest == "-") {
        if (current)
            current->removeValue(name);
        return true;
    }
    DWORD type;
    std::vector<BYTE> data;
    if (!rest.empty() && rest[0] == '"') {
        size_t j = 0;
        std::string text;
        if (!parseQuoted(rest, j, text) || j != rest.size())
            return false;
        type = REG_SZ;
        data.assign(text.begin(), text.end());
        data.push_back(0);
    } else if (rest.compare(0, 6, "dword:") == 0) {
        std::string digits = rest.substr(6);
        if (digits.empty() || digits.size() > 8)
            return false;
        uint32_t v = 0;
        for (char c : digits) {
            if (hexDigit(c) < 0)
                return false;
            v = (v << 4) | static_cast<uint32_t>(hexDigit(c));
        }
        type = REG_DWORD;
        data = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                static_cast<BYTE>(v >> 24)};
    } else if (rest.compare(0, 4, "hex:") == 0) {
        type = REG_BINARY;
        if (!parseHexBytes(rest, 4, data))
            return false;
    } else if (rest.compare(0, 4, "hex(") == 0) {
        size_t close = rest.find(')');
        if (close == std::string::npos || close == 4 || close > 12 || close + 1 >= rest.size() ||
            rest[close + 1] != ':')
            return false;
        uint32_t t = 0;
        for (size_t k = 4; k < close; ++k) {
            if (hexDigit(rest[k]) < 0)
                return false;
            t = (t << 4) | static_cast<uint32_t>(hexDigit(rest[k]));
        }
        type = t;
        if (!parseHexBytes(rest, close + 2, data))
            return false;
    } else {
        return false;
    }
    if (current)
        current->setValue(name, type, std::move(data));
    return true;
}

bool parseStore(const std::string& text, Key& root)
{
    // Split into logical lines: a line ending in a backslash continues on the next one
    // (long binary values), with the next line's leading blanks dropped.
    std::vector<std::string> lines;
    size_t pos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3;
    std::string pending;
    bool continuing = false;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (continuing) {
            size_t k = 0;
            skipSpaces(line, k);
            line = pending + line.substr(k);
        }
        if (!line.empty() && line.back() == '\\' && (line[0] == '"' || line[0] == '@' || continuing)) {
            line.pop_back();
            pending = line;
            continuing = true;
            continue;
        }
        continuing = false;
        lines.push_back(std::move(line));
    }
    if (continuing)
        return false;

    size_t n = 0;
    while (n < lines.size() && lines[n].find_first_not_of(" \t") == std::string::npos)
        ++n;
    if (n == lines.size())
        return true; // an empty file is an empty store
    {
        std::string head = lines[n];
        while (!head.empty() && (head.back() == ' ' || head.back() == '\t'))
            head.pop_back();
        if (head != kHeader && head != kHeaderOld)
            return false;
    }
    Key* current = nullptr;
    bool inDeletedSection = false;
    for (++n; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == ';')
            continue;
        if (line[0] == '[') {
            size_t close = line.find_last_of(']');
            if (close == std::string::npos || line.find_first_not_of(" \t", close + 1) != std::string::npos)
                return false;
            std::string path = line.substr(1, close - 1);
            if (!path.empty() && path[0] == '-') {
                current = nullptr;
                inDeletedSection = true;
                continue;
            }
            inDeletedSection = false;
            Key* k = &root;
            size_t start = 0;
            for (;;) {
                size_t sep = path.find('\\', start);
                std::string part = path.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
                if (part.empty() || part.size() > REG_MAX_KEY_NAME || hasControlChar(part))
                    return false;
                k = k->findOrCreate(part);
                if (sep == std::string::npos)
                    break;
                start = sep + 1;
            }
            current = k;
            continue;
        }
        if (line[0] == '"' || line[0] == '@') {
            if (!current && !inDeletedSection)
                return false;
            if (!parseValueLine(line, current))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

void appendQuoted(std::string& out, const std::string& s)
{
    out.push_back('"');
    for (char c : s) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

void appendHex(std::string& out, const std::vector<BYTE>& data)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        if (i)
            out.push_back(',');
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
}

// Text values are written as text only when the text form gives back exactly these bytes.
bool isPlainText(const std::vector<BYTE>& data)
{
    if (data.empty() || data.back() != 0)
        return false;
    for (size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] < 0x20 || data[i] == 0x7F)
            return false;
    return true;
}

void appendValue(std::string& out, const Value& v)
{
    if (v.name.empty())
        out.push_back('@');
    else
        appendQuoted(out, v.name);
    out.push_back('=');
    if (v.type == REG_SZ && isPlainText(v.data)) {
        appendQuoted(out, std::string(v.data.begin(), v.data.end() - 1));
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        char buf[16];
        uint32_t x = uint32_t(v.data[0]) | uint32_t(v.data[1]) << 8 | uint32_t(v.data[2]) << 16 |
                     uint32_t(v.data[3]) << 24;
        std::snprintf(buf, sizeof buf, "dword:%08x", x);
        out += buf;
    } else if (v.type == REG_BINARY) {
        out += "hex:";
        appendHex(out, v.data);
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
        out += buf;
        appendHex(out, v.data);
    }
    out.push_back('\n');
}

void appendKey(std::string& out, const std::string& path, const Key& key, bool hive)
{
    if (!hive || !key.values.empty()) {
        out += "\n[" + path + "]\n";
        for (const auto& v : key.values)
            appendValue(out, v);
    }
    for (const auto& sub : key.subkeys)
        appendKey(out, path + "\\" + sub->name, *sub, false);
}

std::string serializeStore(const Key& root)
{
    std::string out = kHeader;
    out.push_back('\n');
    for (const auto& hive : root.subkeys)
        appendKey(out, hive->name, *hive, true);
    return out;
}

// ---------------------------------------------------------------------------------------
// The file

struct FileSignature {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long mtimeSec = 0;
    long mtimeNsec = 0;

    bool operator==(const FileSignature&) const = default;
};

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
    const char* explicitPath = std::getenv("QV_REGISTRY_FILE");
    if (explicitPath && *explicitPath)
        return explicitPath;
    std::string base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            struct passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || !*home)
            return std::string();
        base = std::string(home) + "/.local/share";
    }
    return base + "/kestrin/registry.reg";
}

LONG errnoToStatus(int e)
{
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
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxStoreFileSize) {
        ::close(fd);
        return ERROR_REGISTRY_CORRUPT;
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        ssize_t r = ::read(fd, &text[got], text.size() - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    ::close(fd);
    if (got != text.size())
        return ERROR_REGISTRY_IO_FAILED;
    auto parsed = emptyTree();
    if (!parseStore(text, *parsed))
        return ERROR_REGISTRY_CORRUPT;
    tree = std::move(parsed);
    sig = signatureOf(st);
    return ERROR_SUCCESS;
}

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
        if (w <= 0)
            return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// Replaces the store file: a temporary file beside it, flushed, then renamed over it.
LONG writeFile(const std::string& path, const Key& root, FileSignature& sig)
{
    std::string text = serializeStore(root);
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0)
        return errnoToStatus(errno) == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
    struct stat st;
    bool ok = ::fchmod(fd, 0644) == 0 && writeAll(fd, text) && ::fsync(fd) == 0 && ::fstat(fd, &st) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return ERROR_CANTWRITE;
    }
    int dirFd = ::open(parentDirectory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    sig = signatureOf(st);
    return ERROR_SUCCESS;
}

// The exclusive lock that every change holds while it reads and replaces the file.
LONG lockStoreFile(const std::string& path, int& fd)
{
    if (!makeDirectories(parentDirectory(path)))
        return errnoToStatus(errno);
    fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return errnoToStatus(errno);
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

// ---------------------------------------------------------------------------------------
// Handles and the store

struct KeyHandle {
    std::string hive;
    std::vector<std::string> path;
    REGSAM access = 0;
};

struct KeyRef {
    std::string hive;
    std::vector<std::string> path;
    REGSAM access = 0;
    bool predefined = false;
};

class Store {
public:
    std::recursive_mutex mutex;
    std::unordered_set<KeyHandle*> handles;

    // What was last read, reused while the file is unchanged.
    std::string cachePath;
    FileSignature cacheSignature;
    std::unique_ptr<Key> cacheTree;

    int transactionDepth = 0;
    bool transactionAborted = false;
    bool transactionDirty = false;
    int transactionLockFd = -1;
    std::string transactionPath;
    std::unique_ptr<Key> transactionTree;

    // The key a handle stands for; ERROR_ACCESS_DENIED when the handle lacks a needed right.
    LONG resolve(HKEY key, KeyRef& ref, REGSAM needed = 0)
    {
        if (const char* hive = predefinedHive(key)) {
            ref.hive = hive;
            ref.path.clear();
            ref.access = KEY_ALL_ACCESS;
            ref.predefined = true;
            return ERROR_SUCCESS;
        }
        auto* h = reinterpret_cast<KeyHandle*>(key);
        if (key == nullptr || handles.find(h) == handles.end())
            return ERROR_INVALID_HANDLE;
        ref.hive = h->hive;
        ref.path = h->path;
        ref.access = h->access;
        ref.predefined = false;
        return (ref.access & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    }

    HKEY newHandle(const KeyRef& ref, const std::vector<std::string>& extra, REGSAM access)
    {
        auto* h = new KeyHandle{ref.hive, ref.path, access};
        h->path.insert(h->path.end(), extra.begin(), extra.end());
        handles.insert(h);
        return reinterpret_cast<HKEY>(h);
    }

    // Calls f(root) on the current contents of the store.
    template <class F>
    LONG read(F&& f)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (transactionDepth > 0)
            return f(*transactionTree);
        std::string path = storePath();
        if (path.empty())
            return ERROR_PATH_NOT_FOUND;
        struct stat st;
        FileSignature now;
        if (::stat(path.c_str(), &st) == 0)
            now = signatureOf(st);
        if (!cacheTree || cachePath != path || !(now == cacheSignature) || !now.present) {
            std::unique_ptr<Key> tree;
            FileSignature sig;
            LONG rc = loadFile(path, tree, sig);
            if (rc != ERROR_SUCCESS)
                return rc;
            cacheTree = std::move(tree);
            cachePath = path;
            cacheSignature = sig;
        }
        return f(*cacheTree);
    }

    // Calls f(root, changed) under the file lock on fresh contents, and writes the store when
    // f succeeded and changed something.
    template <class F>
    LONG modify(F&& f)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        bool changed = false;
        if (transactionDepth > 0) {
            if (transactionAborted)
                return ERROR_CANCELLED;
            LONG rc = f(*transactionTree, changed);
            if (rc == ERROR_SUCCESS && changed)
                transactionDirty = true;
            return rc;
        }
        std::string path = storePath();
        if (path.empty())
            return ERROR_PATH_NOT_FOUND;
        int fd = -1;
        LONG rc = lockStoreFile(path, fd);
        if (rc != ERROR_SUCCESS)
            return rc;
        std::unique_ptr<Key> tree;
        FileSignature sig;
        rc = loadFile(path, tree, sig);
        if (rc == ERROR_SUCCESS) {
            rc = f(*tree, changed);
            if (rc == ERROR_SUCCESS && changed) {
                rc = writeFile(path, *tree, sig);
                if (rc != ERROR_SUCCESS)
                    tree.reset();
            }
            if (tree) {
                cacheTree = std::move(tree);
                cachePath = path;
                cacheSignature = sig;
            } else {
                cacheTree.reset();
            }
        }
        ::close(fd);
        return rc;
    }
};

Store* g_store = nullptr;

// A child process is not part of its parent's transaction, and the store's mutex may be held
// by a thread that does not exist in the child: give the child a store of its own, keeping
// the handles it inherited.
void storeAfterForkInChild()
{
    Store* old = g_store;
    auto* fresh = new Store;
    fresh->handles = std::move(old->handles);
    fresh->cachePath = std::move(old->cachePath);
    fresh->cacheSignature = old->cacheSignature;
    fresh->cacheTree = std::move(old->cacheTree);
    if (old->transactionLockFd >= 0)
        ::close(old->transactionLockFd); // the parent's lock stays with the parent's descriptor
    g_store = fresh;                     // the old one is left alone: its mutex cannot be used
}

Store& store()
{
    // Never destroyed: other libraries' exit-time code may still use the registry.
    static bool ready = [] {
        g_store = new Store;
        ::pthread_atfork(nullptr, nullptr, storeAfterForkInChild);
        return true;
    }();
    (void)ready;
    return *g_store;
}

LONG splitSubKey(LPCSTR subKey, std::vector<std::string>& parts)
{
    parts.clear();
    if (subKey == nullptr)
        return ERROR_SUCCESS;
    if (subKey[0] == '\\')
        return ERROR_BAD_PATHNAME;
    std::string s(subKey);
    size_t start = 0;
    while (start <= s.size()) {
        size_t sep = s.find('\\', start);
        if (sep == std::string::npos)
            sep = s.size();
        std::string part = s.substr(start, sep - start);
        if (!part.empty()) {
            if (part.size() > REG_MAX_KEY_NAME || hasControlChar(part))
                return ERROR_INVALID_PARAMETER;
            parts.push_back(std::move(part));
        }
        start = sep + 1;
    }
    return ERROR_SUCCESS;
}

Key* locate(Key& root, const std::string& hive, const std::vector<std::string>& path, size_t count)
{
    Key* k = root.findOrCreate(hive);
    for (size_t i = 0; i < count && k; ++i)
        k = k->find(path[i]);
    return k;
}

Key* locate(Key& root, const KeyRef& ref)
{
    return locate(root, ref.hive, ref.path, ref.path.size());
}

LONG checkValueName(LPCSTR valueName, std::string& name)
{
    name = valueName ? valueName : "";
    if (name.size() > kMaxValueName || hasControlChar(name))
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

} // namespace

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD /*reserved*/, LPSTR /*keyClass*/, DWORD /*options*/,
                     REGSAM access, const void* /*securityAttributes*/, PHKEY result, LPDWORD disposition)
{
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Store& s = store();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    KeyRef ref;
    LONG rc = s.resolve(key, ref);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::string> parts;
    rc = splitSubKey(subKey, parts);
    if (rc != ERROR_SUCCESS)
        return rc;

    // Most creations find the key already there: answer those without rewriting the store.
    bool exists = false;
    rc = s.read([&](Key& root) {
        Key* base = locate(root, ref);
        if (!base)
            return ERROR_KEY_DELETED;
        Key* k = base;
        for (size_t i = 0; i < parts.size() && k; ++i)
            k = k->find(parts[i]);
        exists = k != nullptr;
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!exists) {
        if (!(ref.access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        rc = s.modify([&](Key& root, bool& changed) {
            Key* k = locate(root, ref);
            if (!k)
                return ERROR_KEY_DELETED;
            for (const auto& p : parts) {
                Key* next = k->find(p);
                if (!next) {
                    next = k->findOrCreate(p);
                    changed = true;
                }
                k = next;
            }
            return ERROR_SUCCESS;
        });
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    *result = s.newHandle(ref, parts, access);
    if (disposition)
        *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD /*options*/, REGSAM access, PHKEY result)
{
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Store& s = store();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    KeyRef ref;
    LONG rc = s.resolve(key, ref);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::string> parts;
    rc = splitSubKey(subKey, parts);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = s.read([&](Key& root) {
        Key* k = locate(root, ref);
        if (!k)
            return ERROR_KEY_DELETED;
        for (const auto& p : parts) {
            k = k->find(p);
            if (!k)
                return ERROR_FILE_NOT_FOUND;
        }
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS)
        return rc;
    *result = s.newHandle(ref, parts, access);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key)
{
    if (predefinedHive(key))
        return ERROR_SUCCESS;
    Store& s = store();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    auto* h = reinterpret_cast<KeyHandle*>(key);
    if (key == nullptr || s.handles.erase(h) == 0)
        return ERROR_INVALID_HANDLE;
    delete h;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize)
{
    if (reserved != nullptr || (data != nullptr && dataSize == nullptr))
        return ERROR_INVALID_PARAMETER;
    Store& s = store();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    KeyRef ref;
    LONG rc = s.resolve(key, ref, KEY_QUERY_VALUE);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::string name;
    rc = checkValueName(valueName, name);
    if (rc != ERROR_SUCCESS)
        return rc == ERROR_INVALID_PARAMETER ? ERROR_FILE_NOT_FOUND : rc;
    return s.read([&](Key& root) {
        Key* k = locate(root, ref);
        if (!k)
            return ERROR_KEY_DELETED;
        Value* v = k->findValue(name);
        if (!v)
            return ERROR_FILE_NOT_FOUND;
        if (type)
            *type = v->type;
        DWORD size = static_cast<DWORD>(v->data.size());
        if (dataSize == nullptr)
            return ERROR_SUCCESS;
        if (data != nullptr) {
            if (*dataSize < size) {
                *dataSize = size;
                return ERROR_MORE_DATA;
            }
            if (size)
                std::memcpy(data, v->data.data(), size);
        }
        *dataSize = size;
        return ERROR_SUCCESS;
    });
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                    DWORD dataSize)
{
    if (data == nullptr && dataSize != 0)
        return ERROR_INVALID_PARAMETER;
    Store& s = store();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    KeyRef ref;
    LONG rc = s.resolve(key, ref, KEY_SET_VALUE);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::string name;
    rc = checkValueName(valueName, name);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<BYTE> bytes(data, data + dataSize);
    return s.modify([&](Key& root, bool& changed) {
        Key* k = locate(root, ref);
        if (!k)
            return ERROR_KEY_DELETED;
        Value* v = k->findValue(name);
        if (v && v->type == type && v->data == bytes)
            return ERROR_SUCCESS;
        k->setValue(name, type, bytes);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName)
{
    Store& s = store();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    KeyRef ref;
    LONG rc = s.resolve(key, ref, KEY_SET_VALUE);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::string name;
    if (checkValueName(valueName, name) != ERROR_SUCCESS)
        return ERROR_FILE_NOT_FOUND;
    return s.modify([&](Key& root, bool& changed) {
        Key* k = locate(root, ref);
        if (!k)
            return ERROR_KEY_DELETED;
        if (!k->removeValue(name))
            return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey)
{
    if (subKey == nullptr)
        return ERROR_INVALID_PARAMETER;
    Store& s = store();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    KeyRef ref;
    LONG rc = s.resolve(key, ref);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::string> parts;
    rc = splitSubKey(subKey, parts);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::string> full = ref.path;
    full.insert(full.end(), parts.begin(), parts.end());
    if (full.empty())
        return ERROR_ACCESS_DENIED; // a hive root cannot be deleted
    return s.modify([&](Key& root, bool& changed) {
        if (!locate(root, ref))
            return ERROR_KEY_DELETED;
        Key* parent = locate(root, ref.hive, full, full.size() - 1);
        Key* target = parent ? parent->find(full.back()) : nullptr;
        if (!target)
            return ERROR_FILE_NOT_FOUND;
        if (!target->subkeys.empty())
            return ERROR_ACCESS_DENIED;
        parent->remove(full.back());
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD /*reserved*/,
                   LPSTR keyClass, LPDWORD classSize, void* /*lastWriteTime*/)
{
    if (name == nullptr || nameSize == nullptr)
        return ERROR_INVALID_PARAMETER;
    Store& s = store();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    KeyRef ref;
    LONG rc = s.resolve(key, ref, KEY_ENUMERATE_SUB_KEYS);
    if (rc != ERROR_SUCCESS)
        return rc;
    return s.read([&](Key& root) {
        Key* k = locate(root, ref);
        if (!k)
            return ERROR_KEY_DELETED;
        if (index >= k->subkeys.size())
            return ERROR_NO_MORE_ITEMS;
        const std::string& n = k->subkeys[index]->name;
        if (*nameSize < n.size() + 1)
            return ERROR_MORE_DATA;
        std::memcpy(name, n.c_str(), n.size() + 1);
        *nameSize = static_cast<DWORD>(n.size());
        if (keyClass && classSize && *classSize > 0)
            keyClass[0] = '\0';
        if (classSize)
            *classSize = 0;
        return ERROR_SUCCESS;
    });
}

LONG RegBeginTransaction()
{
    Store& s = store();
    s.mutex.lock(); // held until the matching commit or rollback
    if (s.transactionDepth > 0) {
        ++s.transactionDepth;
        return ERROR_SUCCESS;
    }
    std::string path = storePath();
    LONG rc = path.empty() ? ERROR_PATH_NOT_FOUND : lockStoreFile(path, s.transactionLockFd);
    if (rc == ERROR_SUCCESS) {
        FileSignature sig;
        rc = loadFile(path, s.transactionTree, sig);
        if (rc != ERROR_SUCCESS) {
            ::close(s.transactionLockFd);
            s.transactionLockFd = -1;
        }
    }
    if (rc != ERROR_SUCCESS) {
        s.mutex.unlock();
        return rc;
    }
    s.transactionDepth = 1;
    s.transactionAborted = false;
    s.transactionDirty = false;
    s.transactionPath = path;
    return ERROR_SUCCESS;
}

namespace {

LONG endTransaction(bool commit)
{
    Store& s = store();
    std::unique_lock<std::recursive_mutex> lock(s.mutex);
    if (s.transactionDepth == 0)
        return ERROR_INVALID_PARAMETER;
    if (!commit)
        s.transactionAborted = true;
    LONG rc = ERROR_SUCCESS;
    if (--s.transactionDepth == 0) {
        if (s.transactionAborted) {
            rc = commit ? ERROR_CANCELLED : ERROR_SUCCESS;
        } else if (s.transactionDirty) {
            FileSignature sig;
            rc = writeFile(s.transactionPath, *s.transactionTree, sig);
            if (rc == ERROR_SUCCESS) {
                s.cacheTree = std::move(s.transactionTree);
                s.cachePath = s.transactionPath;
                s.cacheSignature = sig;
            }
        }
        s.transactionTree.reset();
        ::close(s.transactionLockFd);
        s.transactionLockFd = -1;
    }
    lock.unlock();
    s.mutex.unlock(); // the lock taken by the matching begin
    return rc;
}

} // namespace

LONG RegCommitTransaction()
{
    return endTransaction(true);
}

LONG RegRollbackTransaction()
{
    return endTransaction(false);
}
