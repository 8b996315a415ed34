#pragma once
// Points the registry at a fresh file in a temporary folder for the life of the object, so
// tests never touch the user's own registry, and restores the previous setting afterwards.
#include "tests/common/TemporaryDirectory.h"

#include <string>

namespace QVTest {

class ScopedRegistry {
public:
    ScopedRegistry();
    ~ScopedRegistry();
    ScopedRegistry(const ScopedRegistry&) = delete;
    ScopedRegistry& operator=(const ScopedRegistry&) = delete;

    const std::string& path() const { return path_; }
    const std::string& folder() const { return folder_.path(); }
    // The store file's text; empty when it does not exist.
    std::string text() const;
    void writeText(const std::string& text) const;

private:
    TemporaryDirectory folder_;
    std::string path_;
    bool hadPrevious_ = false;
    std::string previous_;
};

} // namespace QVTest
