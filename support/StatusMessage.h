#pragma once
// Status-message records: a status code followed by integer and text parameters, built just
// before a failure is thrown. They go to a process-wide context when one is installed; neither
// library installs one, so there every builder call returns at once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quorvel {

enum : int32_t {
    RECORD_KIND_STATUS = 2,
    RECORD_KIND_INT32 = 4,
    RECORD_KIND_STRING = 6,
    RECORD_KIND_FILESPEC = 7, // the export library's file-path record
};

class Record {
public:
    explicit Record(int32_t kind) : kind_(kind) {}
    virtual ~Record() = default;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    int32_t kind() const { return kind_; }

private:
    int32_t kind_;
};

class RecordStatus : public Record {
public:
    explicit RecordStatus(int32_t code) : Record(RECORD_KIND_STATUS), code_(code) {}
    int32_t code() const { return code_; }

private:
    int32_t code_;
};

class RecordInt32 : public Record {
public:
    explicit RecordInt32(int32_t value) : Record(RECORD_KIND_INT32), value_(value) {}
    int32_t value() const { return value_; }

private:
    int32_t value_;
};

// Keeps its own copy of the text; a null text is kept as empty.
class RecordString : public Record {
public:
    explicit RecordString(const char* text) : Record(RECORD_KIND_STRING), text_(text ? text : "") {}
    const char* text() const { return text_.c_str(); }

private:
    std::string text_;
};

// The first record is always the message's RecordStatus; parameters follow in the order added.
class StatusMessage {
public:
    explicit StatusMessage(int32_t code);

    int32_t code() const { return code_; }
    int32_t recordCount() const { return static_cast<int32_t>(records_.size()); }
    const Record& record(int32_t index) const { return *records_.at(static_cast<size_t>(index)); }
    void add(std::unique_ptr<Record> record);

private:
    int32_t code_;
    std::vector<std::unique_ptr<Record>> records_;
};

struct StatusMessageContext {
    std::unique_ptr<StatusMessage> current;
    std::unique_ptr<StatusMessage> pending;
};

// Installs the process-wide context (null removes it) and returns the previous one. The
// caller owns the context; the builder takes no lock.
StatusMessageContext* installStatusMessageContext(StatusMessageContext* context);
StatusMessageContext* statusMessageContext();

// begin, zero or more adds, end, then a throw of QVUtilException with the same code.
void beginStatusMessage(int32_t code);
void addStatusInt32(int32_t value);
void addStatusString(const char* text);
void endStatusMessage();

} // namespace Quorvel
