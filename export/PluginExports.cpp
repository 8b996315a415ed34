#include "export/PluginExports.h"

#include "export/BmpImageWriter.h"
#include "export/ExportDriver.h"
#include "export/ExportResult.h"
#include "export/ExportStatus.h"
#include "export/JpegImageWriter.h"
#include "export/TiffImageWriter.h"
#include "export/WorldFileGeometry.h"
#include "export/WorldFileText.h"
#include "platform/ReplacementFile.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace Quorvel {

namespace {

std::unique_ptr<FileImageWriter> makeWriter(ExportFormat format, const QVFileSpec& path)
{
    switch (format) {
    case ExportFormat::BMP:
        return std::make_unique<BmpImageWriter>(path);
    case ExportFormat::JPEG:
        // Quality and smoothing 0 keep the JPEG library's defaults.
        return std::make_unique<JpegImageWriter>(path, 0, 0);
    case ExportFormat::TIFF:
        break;
    }
    return std::make_unique<TiffImageWriter>(path);
}

// Where ".tif" starts in the file-name part of `path` (any case), or npos. A directory named
// like a TIFF must not decide where the file goes.
size_t findTiffSuffix(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    for (size_t i = start; i + 4 <= path.size(); ++i) {
        if (path[i] == '.' && std::tolower(static_cast<unsigned char>(path[i + 1])) == 't' &&
            std::tolower(static_cast<unsigned char>(path[i + 2])) == 'i' &&
            std::tolower(static_cast<unsigned char>(path[i + 3])) == 'f')
            return i;
    }
    return std::string::npos;
}

// ".tif" becomes ".tfw" letter by letter in the case it was typed in.
std::string worldFilePath(const std::string& tiffPath, size_t suffix)
{
    std::string path = tiffPath;
    const char replacement[] = {'t', 'f', 'w'};
    for (int i = 0; i < 3; ++i) {
        char& c = path[suffix + 1 + static_cast<size_t>(i)];
        c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(replacement[i])) : replacement[i];
    }
    return path;
}

// Where an export writes: a temporary file beside the target, which takes the target's place
// only when commit is called after everything is written. Left uncommitted (any failure), it
// is removed and whatever was at the target stays as it was. A target that is no regular file
// (a device, a pipe, a virtual file of the TIFF route) is written directly: nothing can take
// its place. A symbolic link keeps
// pointing where it did and the file it names is replaced.
class ExportOutput {
public:
    explicit ExportOutput(const QVFileSpec& target) : target_(target), file_(replacedPath(target))
    {
        if (file_.target().empty()) {
            written_ = target_;
            return;
        }
        const int fd = file_.create();
        created_ = fd >= 0;
        if (created_)
            ::close(fd);
        written_ = QVFileSpec(file_.temporaryPath().c_str());
    }
    // The file to write (when it could not be made, a writer's own open fails on it as it
    // would on the target).
    const QVFileSpec& written() const { return written_; }
    const QVFileSpec& target() const { return target_; }
    bool opened() const { return created_ || file_.target().empty(); }
    void commit()
    {
        if (!file_.target().empty() && !file_.commit())
            raiseFileError(QV_STS_EXPORT_FILE, QV_STS_EXPORT_FILE, &target_);
    }

private:
    // The file to replace, empty when the target is written in place.
    static std::string replacedPath(const QVFileSpec& target)
    {
        const char* native = target.nativePath();
        // Paths of GDAL's virtual file systems name no file of the disk.
        if (native == nullptr || *native == '\0' || std::strncmp(native, "/vsi", 4) == 0)
            return std::string();
        struct stat st;
        if (::stat(native, &st) == 0 && !S_ISREG(st.st_mode))
            return std::string();
        if (::lstat(native, &st) == 0 && S_ISLNK(st.st_mode)) {
            if (char* resolved = ::realpath(native, nullptr)) {
                std::string path = resolved;
                std::free(resolved);
                return path;
            }
        }
        return native;
    }

    QVFileSpec target_;
    ReplacementFile file_;
    QVFileSpec written_;
    bool created_ = false;
};

// Writes the image into the output's file, naming the target in any status message.
void writeImage(ExportFormat format, const ExportOutput& output, const ImageRequest& request)
{
    // The TIFF writer reports a file it cannot open through the TIFF library's handler.
    if (!output.opened() && format != ExportFormat::TIFF)
        raiseFileError(QV_STS_EXPORT_FILE, QV_STS_EXPORT_FILE, &output.target());
    std::unique_ptr<FileImageWriter> writer = makeWriter(format, output.written());
    writer->reportAs(output.target());
    exportImage(*writer, request);
}

void writeTextFile(const ExportOutput& output, const std::string& text)
{
    FILE* file = std::fopen(output.written().nativePath(), "w");
    if (file == nullptr)
        raiseFileError(QV_STS_EXPORT_FILE, QV_STS_EXPORT_FILE, &output.target());
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        raiseFileError(QV_STS_EXPORT_FILE, QV_STS_EXPORT_FILE, &output.target());
}

struct GeoReferenceRelease {
    void operator()(IGeoReference* p) const { p->Release(); }
};

} // namespace

HRESULT exportToFile(ExportFormat format, const char* path, const ImageRequest* request)
{
    if (path == nullptr || request == nullptr)
        return E_INVALIDARG;
    return guardExport([&] {
        checkExportRequest(*request);
        ExportOutput output{QVFileSpec(path)};
        writeImage(format, output, *request);
        output.commit();
        return S_OK;
    });
}

HRESULT exportJpegToMemory(const ImageRequest* request, unsigned char** data, uint32_t* size)
{
    if (request == nullptr || data == nullptr || size == nullptr)
        return E_INVALIDARG;
    unsigned char* block = nullptr;
    HRESULT result = guardExport([&] {
        JpegImageWriter writer(&block);
        exportImage(writer, *request);
        *size = writer.byteCount();
        return S_OK;
    });
    if (FAILED(result)) {
        std::free(block);
        return EXPORT_E_FAILED;
    }
    *data = block;
    return S_OK;
}

HRESULT exportGeoTiff(const char* path, const ImageRequest* request, IImageDecoder* source)
{
    if (path == nullptr || request == nullptr)
        return E_INVALIDARG;
    IGeoReference* raw = nullptr;
    if (source == nullptr || FAILED(source->QueryChained(IID_IGeoReference, reinterpret_cast<void**>(&raw))) ||
        raw == nullptr)
        return exportToFile(ExportFormat::TIFF, path, request);
    std::unique_ptr<IGeoReference, GeoReferenceRelease> geo(raw);

    // A source whose image has no georeference gets no invented one: a plain TIFF.
    GeoReference geoReference{};
    if (FAILED(geo->GetGeoReference(&geoReference)))
        return exportToFile(ExportFormat::TIFF, path, request);

    std::string tiffPath = path;
    size_t suffix = findTiffSuffix(tiffPath);
    if (suffix == std::string::npos)
        return E_FAIL;
    tiffPath.resize(suffix + 4);

    ImageInfo info{};
    info.size = sizeof(ImageInfo);
    if (FAILED(source->GetImageInfo(&info)))
        return E_FAIL;

    return guardExport([&] {
        WorldFileGeometry geometry;
        geometry.setImageInfo(info);
        geometry.setViewRect(ViewRect{request->x, request->y, request->width, request->height}, COORD_DISPLAY);
        geometry.setMagnification(request->magnification, COORD_DISPLAY);
        geometry.setGeoReference(geoReference);
        ViewRect bounds;
        geometry.worldBounds(bounds, true);
        double xSize = 0;
        double ySize = 0;
        geometry.pixelSize(xSize, ySize);
        if (ySize > 0)
            ySize = -ySize;
        const double lines[WORLD_FILE_LINES] = {xSize, 0.0, 0.0, ySize, bounds.x, bounds.y};
        std::string text;
        if (!formatWorldFile(lines, text))
            return E_FAIL; // a georeference that gives no finite position: nothing is written

        checkExportRequest(*request);
        // Both files are written completely before either takes the place of what was there.
        ExportOutput tiff{QVFileSpec(tiffPath.c_str())};
        ExportOutput world{QVFileSpec(worldFilePath(tiffPath, suffix).c_str())};
        writeImage(ExportFormat::TIFF, tiff, *request);
        writeTextFile(world, text);
        tiff.commit();
        world.commit();
        return S_OK;
    });
}

} // namespace Quorvel
