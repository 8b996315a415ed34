/*
 * Saves a source by writing it through a stream on the replacement file's temporary path,
 * committing only when both the save and the stream's close succeed. Loads by reading the named
 * file straight into the source. A null or empty path is refused before any file is touched.
 */
#include "quiblet/client/SourceFile.h"

#include "platform/ReplacementFile.h"
#include "quiblet/client/QuibletSource.h"
#include "quiblet/message/QuibletStatus.h"
#include "support/QVHandleStream.h"

#include <unistd.h>

namespace Quorvel {

int saveSourceToFile(QuibletSource& source, const char* path)
{
    if (!path || !*path)
        return QB_STS_NOT_CONVERTIBLE;
    ReplacementFile file(path);
    const int fd = file.create();
    if (fd < 0)
        return QB_STS_NOT_CONVERTIBLE;
    ::close(fd);
    int status = 0;
    {
        QVHandleStream out;
        if (out.initialize(file.temporaryPath().c_str(), "w") != 0 || out.open() != 0)
            return QB_STS_NOT_CONVERTIBLE;
        status = source.save(out);
        if (out.close() != 0 && status == 0)
            status = QB_STS_NOT_CONVERTIBLE;
    }
    if (status != 0)
        return status;
    return file.commit() ? 0 : QB_STS_NOT_CONVERTIBLE;
}

int loadSourceFromFile(QuibletSource& source, const char* path)
{
    if (!path || !*path)
        return QB_STS_NO_SOURCE;
    QVHandleStream in;
    if (in.initialize(path, "r") != 0 || in.open() != 0)
        return QB_STS_NO_SOURCE;
    return source.load(in);
}

} // namespace Quorvel
