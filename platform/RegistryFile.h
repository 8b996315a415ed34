#pragma once
// The file that holds the registry store: where it is, reading it whole, replacing it whole
// (a temporary file beside it, flushed, renamed over it) and the exclusive lock on a file
// beside it that every change holds while it reads and replaces the store.
#include "platform/RegistryText.h"

#include <string>

#include <sys/stat.h>

namespace RegistryStore __attribute__((visibility("hidden"))) {

struct FileSignature {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long mtimeSec = 0;
    long mtimeNsec = 0;

    bool operator==(const FileSignature&) const = default;
};

FileSignature signatureOf(const struct stat& st);
// $QV_REGISTRY_FILE, else $XDG_DATA_HOME/kestrin/registry.reg (~/.local/share by default);
// empty when there is no home folder.
std::string storePath();
LONG errnoToStatus(int e);
// The tree in the file (an empty one when there is no file) and the file's signature.
LONG loadFile(const std::string& path, std::unique_ptr<Key>& tree, FileSignature& sig);
// Replaces the file with the tree's text.
LONG writeFile(const std::string& path, const Key& root, FileSignature& sig);
// Takes the exclusive lock; fd is the lock file's descriptor, which the caller closes.
LONG lockStoreFile(const std::string& path, int& fd);

} // namespace RegistryStore
