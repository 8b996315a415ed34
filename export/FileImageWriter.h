#pragma once
// An image writer with a stdio file, opened with mode "wb" when the writer is built, and the
// path it was opened on for status messages.
#include "export/ImageWriter.h"
#include "support/QVFileSpec.h"

#include <cstdio>
#include <memory>

namespace Quorvel {

class FileImageWriter : public ImageWriter {
public:
    // Opens (creates or empties) the file; a failed open leaves no file, and the subclass
    // reports it.
    explicit FileImageWriter(const QVFileSpec& path);
    // Without a file: for writers that write through a library.
    FileImageWriter();
    ~FileImageWriter() override;

    // The file's length once a pass has completed, else 0.
    int64_t outputSize() override;

    const QVFileSpec* path() const { return path_.get(); }
    // The path status messages name from now on (the file the written one will become).
    void reportAs(const QVFileSpec& path) { path_ = std::make_unique<QVFileSpec>(path); }

protected:
    void onBegin() override { beginFile(); }
    // Completes the file, then closes it: an export is done only when its bytes have reached
    // the file.
    void onEnd() override;
    // The raw strip: row stride x strip rows bytes in one write.
    void writeStrip() override;

    virtual void beginFile() {}
    virtual void endFile() {}

    // Flushes and closes the file; 12003 when that fails.
    void closeFile();
    [[noreturn]] void raiseFileStatus(int32_t raisedCode) const;

    FILE* file_ = nullptr;
    std::unique_ptr<QVFileSpec> path_;
    int64_t closedSize_ = 0;
};

} // namespace Quorvel
