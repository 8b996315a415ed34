#include "export/FileImageWriter.h"

#include "export/ExportStatus.h"
#include "support/QVUtilException.h"

namespace Quorvel {

// No background pixel: the driver's pieces cover every strip whole, so a fill before them would
// only be written over (and the formats it would need converting to are refused before).
FileImageWriter::FileImageWriter(const QVFileSpec& path) : path_(std::make_unique<QVFileSpec>(path))
{
    const char* native = path_->nativePath();
    if (native != nullptr)
        file_ = std::fopen(native, "wb");
}

FileImageWriter::FileImageWriter() = default;

FileImageWriter::~FileImageWriter()
{
    if (file_ != nullptr)
        std::fclose(file_);
}

int64_t FileImageWriter::outputSize()
{
    if (passCount() == 0)
        return 0;
    if (file_ == nullptr)
        return closedSize_;
    long position = std::ftell(file_);
    return position < 0 ? 0 : position;
}

void FileImageWriter::onEnd()
{
    endFile();
    closeFile();
}

void FileImageWriter::writeStrip()
{
    if (file_ == nullptr)
        throw QVUtilException(QV_STS_EXPORT_NO_FILE);
    size_t bytes = static_cast<size_t>(rowStride()) * static_cast<size_t>(currentStrip().height());
    if (std::fwrite(buffer(), 1, bytes, file_) != bytes)
        raiseFileError(QV_STS_EXPORT_SHORT_WRITE, QV_STS_EXPORT_SHORT_WRITE, path_.get());
}

void FileImageWriter::closeFile()
{
    if (file_ == nullptr)
        return;
    long position = std::ftell(file_);
    bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed)
        raiseFileStatus(QV_STS_EXPORT_FILE);
    closedSize_ = position < 0 ? 0 : position;
}

void FileImageWriter::raiseFileStatus(int32_t raisedCode) const
{
    raiseFileError(QV_STS_EXPORT_FILE, raisedCode, path_.get());
}

} // namespace Quorvel
