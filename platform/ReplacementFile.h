#pragma once
// A file that takes the place of another only once it is complete: it is written under a
// temporary name in the target's folder and renamed over the target by commit(), so a reader
// sees the old file or the new one, never a part. Never committed, it is removed.
#include <string>

#include <sys/types.h>

class ReplacementFile {
public:
    explicit ReplacementFile(std::string target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the temporary file, with the target's permissions when the target exists and
    // `mode` less the umask otherwise; its open descriptor, or -1 with errno set.
    int create(mode_t mode = 0666);
    // The temporary file's path (once created; before, a name in the target's folder that
    // nothing has made).
    const std::string& temporaryPath() const { return temporary_; }
    const std::string& target() const { return target_; }
    // Flushes the temporary file to the disk, renames it over the target and flushes the
    // folder; false with errno set when the flush or the rename fails (the temporary file is
    // then removed).
    bool commit();
    // Removes the temporary file, leaving the target as it was.
    void discard();

private:
    std::string target_;
    std::string temporary_;
    bool created_ = false;
};
