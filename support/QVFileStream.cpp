/*
 * Records a path and a mode through one of three initializers and turns them into a stdio stream
 * only on open. It remembers which text form the path came in, so duplicate can rebuild a stream
 * of the same kind. Every initializer first resets, which closes any open file. Reads and writes
 * note the last direction in direction_ so that a switch between them passes through an fseek, as
 * the C standard requires on update streams. A seek resets direction_.
 */
#include "support/QVFileStream.h"

#include "support/QVFileSpec.h"
#include "support/QVHandleStream.h"
#include "support/QVUrl.h"
#include "support/QVUtilException.h"
#include "support/TextConversion.h"

#include <climits>
#include <new>

namespace Quorvel {

namespace {

std::string wideToUtf8(const std::u16string& text) { return utf16ToUtf8Prefix(text.c_str(), text.size()); }

} // namespace

QVFileStream::~QVFileStream() { reset(); }

void QVFileStream::reset()
{
    // Closing first means a reused stream never leaks its FILE.
    if (isOpen())
        close();
    path_.clear();
    mode_.clear();
    widePath_.clear();
    wideMode_.clear();
    uri_.clear();
    kind_ = PATH_NONE;
}

int QVFileStream::store(PathKind kind, std::string path, std::string mode, std::string uri)
{
    reset();
    kind_ = kind;
    path_ = std::move(path);
    mode_ = std::move(mode);
    uri_ = std::move(uri);
    return 0;
}

int QVFileStream::initialize(const char* nativePath, const char* mode)
{
    if (nativePath == nullptr || mode == nullptr)
        return QV_STS_STREAM_BAD_ARGUMENT;
    // The URI is built from the path at initialize time, so getURI answers before open.
    return store(PATH_NATIVE, nativePath, mode, QVUrl(QVFileSpec(nativePath)).toString());
}

int QVFileStream::initializeUtf8(const char* utf8Path, const char* mode)
{
    if (utf8Path == nullptr || mode == nullptr)
        return QV_STS_STREAM_BAD_ARGUMENT;
    QVFileSpec fileSpec;
    fileSpec.setPath(utf8Path);
    return store(PATH_UTF8, utf8Path, mode, QVUrl(fileSpec).toString());
}

int QVFileStream::initializeWide(const char16_t* widePath, const char16_t* wideMode)
{
    if (widePath == nullptr || wideMode == nullptr)
        return QV_STS_STREAM_BAD_ARGUMENT;
    // Copied before store, whose reset clears widePath_ and wideMode_. This keeps arguments that
    // point into this stream's own strings valid.
    std::u16string path(widePath);
    std::u16string mode(wideMode);
    store(PATH_WIDE, {}, {}, QVUrl(QVFileSpec(widePath)).toString());
    widePath_ = std::move(path);
    wideMode_ = std::move(mode);
    return 0;
}

int QVFileStream::open()
{
    if (isOpen())
        return QV_STS_STREAM_ALREADY_OPEN;
    // Narrow text is UTF-8 here, so the three kinds meet in one narrow open.
    switch (kind_) {
    case PATH_UTF8: file_ = std::fopen(utf8ToNative(path_.c_str()).c_str(), mode_.c_str()); break;
    case PATH_WIDE: file_ = std::fopen(wideToUtf8(widePath_).c_str(), wideToUtf8(wideMode_).c_str()); break;
    case PATH_NATIVE: file_ = std::fopen(path_.c_str(), mode_.c_str()); break;
    // PATH_NONE, a stream never initialized, reaches here and yields QV_STS_STREAM_OPEN_FAILED.
    default: file_ = nullptr; break;
    }
    if (file_ == nullptr)
        return QV_STS_STREAM_OPEN_FAILED;
    direction_ = 0;
    return 0;
}

// A failed fclose still ends the stdio stream, so it is never kept for a second close.
int QVFileStream::close()
{
    if (!isOpen())
        return 0;
    const int result = std::fclose(file_);
    file_ = nullptr;
    return result == 0 ? 0 : 1;
}

bool QVFileStream::isEOF() const { return file_ != nullptr && std::feof(file_) != 0; }

uint32_t QVFileStream::read(void* buffer, uint32_t length)
{
    if (!isOpen())
        return 0;
    // On a switch from writing to reading, a zero fseek satisfies the standard's rule between
    // output and input.
    if (direction_ == 2)
        std::fseek(file_, 0, SEEK_CUR);
    direction_ = 1;
    return static_cast<uint32_t>(std::fread(buffer, 1, length, file_));
}

uint32_t QVFileStream::write(const void* buffer, uint32_t length)
{
    if (!isOpen())
        return 0;
    if (direction_ == 1)
        std::fseek(file_, 0, SEEK_CUR);
    direction_ = 2;
    return static_cast<uint32_t>(std::fwrite(buffer, 1, length, file_));
}

int QVFileStream::seek(int64_t offset, int origin)
{
    // fseek takes a long, so offsets are kept within 32 bits before the cast.
    if (offset < INT32_MIN || offset > INT32_MAX)
        return QV_STS_STREAM_BAD_ARGUMENT;
    int whence;
    switch (origin) {
    case QV_SEEK_BEG: whence = SEEK_SET; break;
    case QV_SEEK_CUR: whence = SEEK_CUR; break;
    case QV_SEEK_END: whence = SEEK_END; break;
    default: return 1;
    }
    if (!isOpen())
        return 1;
    const int result = std::fseek(file_, static_cast<long>(offset), whence);
    // After any seek, either direction may follow without another fseek.
    direction_ = 0;
    return result == 0 ? 0 : 1;
}

int64_t QVFileStream::tell()
{
    if (!isOpen())
        return -1;
    // -1 also comes back when ftell itself fails.
    return static_cast<int64_t>(std::ftell(file_));
}

QVStream* QVFileStream::duplicate()
{
    if (kind_ == PATH_NONE)
        return nullptr;
    QVFileStream* copy = new (std::nothrow) QVFileStream();
    if (copy == nullptr)
        return nullptr;
    int status;
    switch (kind_) {
    // reopeningMode turns "wb" into "r+b", so the copy opens the existing file instead of
    // truncating it.
    case PATH_UTF8: status = copy->initializeUtf8(path_.c_str(), reopeningMode(mode_).c_str()); break;
    case PATH_NATIVE: status = copy->initialize(path_.c_str(), reopeningMode(mode_).c_str()); break;
    default: {
        // The wide mode goes through UTF-8 because reopeningMode works on narrow text.
        const std::u16string mode = utf8ToWide(reopeningMode(wideToUtf8(wideMode_)));
        status = copy->initializeWide(widePath_.c_str(), mode.c_str());
        break;
    }
    }
    if (status != 0) {
        delete copy;
        return nullptr;
    }
    return copy;
}

} // namespace Quorvel
