#pragma once
// The status-message parameter that names a file: the export writers add one before raising a
// file error.
#include "support/QVFileSpec.h"
#include "support/StatusMessage.h"

namespace Quorvel {

class RecordFileSpec : public Record {
public:
    explicit RecordFileSpec(const QVFileSpec& path) : Record(RECORD_KIND_FILESPEC), path_(path) {}
    const QVFileSpec& path() const { return path_; }

private:
    QVFileSpec path_;
};

// Appends a RecordFileSpec with a copy of `path` to the pending message and returns the
// message's record count; 0 when no status holder is installed or no message is pending.
int32_t addStatusFileSpec(const QVFileSpec& path);

} // namespace Quorvel
