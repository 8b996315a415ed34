#pragma once
// libtiff's error and warning handlers are process-wide. The exporter installs its own when it
// loads and puts the previous ones back when it unloads. Its handlers only record what libtiff
// reports while this thread is inside a TiffCallScope; the failure is raised after the libtiff
// call has returned. Reports made outside any scope (by other users of libtiff in the process)
// go on to the handlers that were installed before.
#include <string>

namespace Quorvel {

// Idempotent; the first call remembers the handlers it replaces.
void installTiffMessageHandlers();
// Puts back the handlers that the first install replaced.
void restoreTiffMessageHandlers();

class TiffCallScope {
public:
    TiffCallScope();
    ~TiffCallScope();
    TiffCallScope(const TiffCallScope&) = delete;
    TiffCallScope& operator=(const TiffCallScope&) = delete;

    // An error was reported during the scope; module() is the first error's module text.
    bool failed() const { return failed_; }
    const std::string& module() const { return module_; }

    // Called by the error handler for the innermost scope of this thread.
    void recordError(const char* module);

private:
    TiffCallScope* outer_;
    bool failed_ = false;
    std::string module_;
};

} // namespace Quorvel
