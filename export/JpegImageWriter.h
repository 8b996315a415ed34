#pragma once
// Baseline JPEG with libjpeg, into the writer's file or, for memory exports, into a heap block
// that grows in 1 MB steps and ends at the stream's exact length.
#include "export/FileImageWriter.h"
#include "support/JpegErrorGuard.h"

#include <cstdint>
#include <memory>

namespace Quorvel {

class JpegImageWriter : public FileImageWriter {
public:
    // File writer; quality and smoothing are used only from 1 to 100.
    JpegImageWriter(const QVFileSpec& path, int32_t quality, int32_t smoothing);
    // Memory writer: `*data` follows the growing block; the caller frees it with free().
    explicit JpegImageWriter(unsigned char** data);
    ~JpegImageWriter() override;

    int64_t outputSize() override;
    uint32_t byteCount() const { return byteCount_; }

protected:
    void adaptFormat() override;
    void onBegin() override;
    void onEnd() override;
    void writeStrip() override;

private:
    void createCompressor();
    // Runs one library step under the error guard; 12024 with the library's text on failure.
    void guarded(void (*step)(j_compress_ptr, void*), void* context);
    void setParameters();

    std::unique_ptr<jpeg_compress_struct> cinfo_;
    std::unique_ptr<JpegErrorBlock> errors_;
    uint32_t byteCount_ = 0;
    bool memoryMode_;
    int32_t quality_;
    int32_t smoothing_;
};

} // namespace Quorvel
