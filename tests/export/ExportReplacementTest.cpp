// A file at the export's path is replaced only by a complete export: a failed one, whether the
// host's description is refused or the disk fills while writing, leaves it byte for byte and
// leaves nothing else in the folder.
#include "export/PluginExports.h"
#include "tests/common/TemporaryDirectory.h"
#include "tests/export/ExportTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Quorvel;
using namespace QVTest;

namespace {

const ExportFormat kFormats[] = {ExportFormat::BMP, ExportFormat::JPEG, ExportFormat::TIFF};
const char* const kNames[] = {"out.bmp", "out.jpg", "out.tif"};
const std::string kKept = "the user's own file";

void writeText(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// The export's result in a child process whose files may not grow beyond `limit` bytes, as on
// a disk that fills.
HRESULT exportWithFileLimit(ExportFormat format, const std::string& path, const ImageRequest& request, rlim_t limit)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);   // writes beyond the limit fail instead of killing
        const rlimit small{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &small);
        const HRESULT result = exportToFile(format, path.c_str(), &request);
        ::_exit(SUCCEEDED(result) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? S_OK : E_FAIL;
}

} // namespace

TEST(ExportReplacement, ARefusedDescriptionLeavesTheFileThatWasThere)
{
    const struct {
        const char* name;
        std::function<void(ImageRequest&)> spoil;
    } cases[] = {
        {"no pixel buffer", [](ImageRequest& r) { r.pixelBuffer = nullptr; }},
        {"zero width", [](ImageRequest& r) { r.width = 0; }},
        {"negative height", [](ImageRequest& r) { r.height = -3; }},
        {"row stride below a row", [](ImageRequest& r) { r.format.rowStride = 5; }},
        {"band offset beyond the pixel", [](ImageRequest& r) { r.format.bandOffsets[1] = 7; }},
    };
    for (const auto& c : cases) {
        for (size_t f = 0; f < 3; ++f) {
            SCOPED_TRACE(std::string(c.name) + " as " + kNames[f]);
            TemporaryDirectory dir;
            writeText(dir.file(kNames[f]), kKept);
            std::vector<uint8_t> pixels = patternPixels(4, 3, 3, 3);
            ImageRequest request = describePixels(pixels, 4, 3, 0, 3);
            c.spoil(request);
            EXPECT_TRUE(FAILED(exportToFile(kFormats[f], dir.file(kNames[f]).c_str(), &request)));
            EXPECT_EQ(folderContents(dir.path()), (std::map<std::string, std::string>{{kNames[f], kKept}}));
        }
    }
}

TEST(ExportReplacement, ADiskThatFillsMidWriteLeavesTheFileThatWasThere)
{
    std::vector<uint8_t> pixels = patternPixels(256, 256, 3, 3);
    const ImageRequest request = describePixels(pixels, 256, 256, 0, 3);
    for (size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(kNames[f]);
        TemporaryDirectory dir;
        writeText(dir.file(kNames[f]), kKept);
        EXPECT_EQ(exportWithFileLimit(kFormats[f], dir.file(kNames[f]), request, 1000), E_FAIL);
        EXPECT_EQ(folderContents(dir.path()), (std::map<std::string, std::string>{{kNames[f], kKept}}));
        // With room enough the same export completes and replaces the file.
        EXPECT_EQ(exportWithFileLimit(kFormats[f], dir.file(kNames[f]), request, 1 << 20), S_OK);
        const auto after = folderContents(dir.path());
        ASSERT_EQ(after.size(), 1u);
        EXPECT_NE(after.at(kNames[f]), kKept);
    }
}

// The replaced file keeps its permissions, and a symbolic link keeps naming the file it named.
TEST(ExportReplacement, ACompleteExportTakesThePlaceOfTheFileItNames)
{
    std::vector<uint8_t> pixels = patternPixels(4, 3, 3, 3);
    const ImageRequest request = describePixels(pixels, 4, 3, 0, 3);
    TemporaryDirectory dir;
    writeText(dir.file("kept.bmp"), kKept);
    ASSERT_EQ(::chmod(dir.file("kept.bmp").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("kept.bmp", dir.file("link.bmp").c_str()), 0);
    ASSERT_EQ(exportToFile(ExportFormat::BMP, dir.file("link.bmp").c_str(), &request), S_OK);
    struct stat st;
    ASSERT_EQ(::lstat(dir.file("link.bmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(dir.file("kept.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    const auto after = folderContents(dir.path());
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(after.at("kept.bmp").substr(0, 2), "BM");
}
