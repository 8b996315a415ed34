/*
 * Tests the save-file dialog emulation: splitting a double-NUL filter list into description and
 * pattern pairs, storing a chosen path in an OPENFILENAMEA record with its name and extension
 * offsets, and how GetSaveFileNameA picks who answers. A provider installed through
 * SetSaveFileDialogProvider answers in place of any window, and ProviderGuard clears it when its
 * scope ends. Malformed records must fail before the provider is reached. The cases with no
 * provider, or with a real GTK chooser, run in a child process through QVTest::runInChild, which
 * hands back the child's string result.
 */
#include "platform/GtkSaveDialog.h"
#include "platform/WinDialogs.h"
#include "tests/common/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Two description and pattern pairs, each string ending in NUL. The literal's own closing NUL
// supplies the empty string that ends the list, and sizeof counts it.
const char kFilter[] = "Tiff with tfw files\0*.tifw\0BMP files\0*.bmp;*.dib\0";

// Script and log for testProvider: the path to store, the result to return after storing, whether
// to overrun the buffer instead, and how many times the provider ran.
struct ProviderCall {
    std::string answer;
    BOOL result = TRUE;
    bool fill = false; // fill the whole buffer without a NUL
    // Tests compare this count with 1 or 0 to prove the provider was reached, or refused before
    // it.
    int calls = 0;
};

// Counts the call, then either fills all nMaxFile bytes with 'x' and leaves no terminator, or
// stores the scripted answer with filter index 2. A failed store gives FALSE whatever result was
// scripted.
BOOL testProvider(OPENFILENAMEA* ofn, void* context)
{
    auto* call = static_cast<ProviderCall*>(context);
    ++call->calls;
    if (call->fill) {
        std::memset(ofn->lpstrFile, 'x', ofn->nMaxFile);
        return TRUE;
    }
    // The 2 becomes nFilterIndex, which AnInstalledProviderAnswersTheDialog checks after a
    // successful answer.
    if (!storeDialogAnswer(ofn, call->answer, 2))
        return FALSE;
    return call->result;
}

// Only the size, filter and buffer fields are set, and value-initialisation zeroes the rest, so
// each test changes just the field it probes.
OPENFILENAMEA makeRecord(char* file, DWORD size)
{
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof(OPENFILENAMEA);
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = size;
    return ofn;
}

// Installs a process-wide provider for one scope and resets it to null in the destructor, so no
// case leaks its provider into the next.
class ProviderGuard {
public:
    ProviderGuard(SaveFileDialogProvider p, void* c) { SetSaveFileDialogProvider(p, c); }
    ~ProviderGuard() { SetSaveFileDialogProvider(nullptr, nullptr); }
};

} // namespace

// A description with no pattern after it ends the list without giving a pair. Only the pointer
// reaches splitDialogFilter, so the end must come from the empty string.
TEST(WinDialogs, SplitsTheFilterIntoDescriptionAndPatternPairs)
{
    struct Case {
        const char* filter;
        size_t length;
        std::vector<std::pair<std::string, std::string>> pairs;
    } cases[] = {
        {kFilter, sizeof kFilter, {{"Tiff with tfw files", "*.tifw"}, {"BMP files", "*.bmp;*.dib"}}},
        {"\0", 2, {}},
        {"Lonely\0\0", 8, {}}, // a description without its pattern ends the list
    };
    // The filter is streamed on failure, but that prints only up to its first NUL.
    for (const Case& c : cases)
        EXPECT_EQ(splitDialogFilter(c.filter), c.pairs) << c.filter;
    EXPECT_TRUE(splitDialogFilter(nullptr).empty());
}

// Offsets, traced for "/tmp/a.b/scan.bmp": the last '/' sits at index 8, so nFileOffset is 9. The
// '.' before "bmp" is at 13, so nFileExtension is 14. With "/tmp/a.b/scan" the dot in the folder
// "a.b" is not taken, and the extension is 0.
TEST(WinDialogs, StoresTheAnswerWithNameAndExtensionOffsets)
{
    struct Case {
        std::string path;
        DWORD size;
        BOOL stored;
        WORD offset, extension;
    } cases[] = {
        {"/tmp/a.b/scan.bmp", 260, TRUE, 9, 14},
        {"/tmp/a.b/scan", 260, TRUE, 9, 0},
        {"scan", 5, TRUE, 0, 0},
        {"scan", 4, FALSE, 0, 0}, // no room for the NUL
        {"", 260, FALSE, 0, 0},
    };
    for (const Case& c : cases) {
        // The buffer holds exactly c.size zero bytes, so "scan" with size 5 just fits its NUL, and
        // size 4 falls one short.
        std::string buffer(c.size, '\0');
        OPENFILENAMEA ofn = makeRecord(buffer.data(), c.size);
        ASSERT_EQ(storeDialogAnswer(&ofn, c.path, 3), c.stored) << c.path;
        // Fields are only checked after a successful store. The record is not inspected after a
        // refusal.
        if (c.stored) {
            EXPECT_STREQ(buffer.c_str(), c.path.c_str());
            EXPECT_EQ(ofn.nFileOffset, c.offset) << c.path;
            EXPECT_EQ(ofn.nFileExtension, c.extension) << c.path;
            // The filter index given to storeDialogAnswer (3 here) is written to the record
            // unchanged.
            EXPECT_EQ(ofn.nFilterIndex, 3u);
        }
    }
}

// Each case checks that the provider ran exactly once. GetSaveFileNameA must still return FALSE
// when the provider returns TRUE but left no NUL in the buffer.
TEST(WinDialogs, AnInstalledProviderAnswersTheDialog)
{
    struct Case {
        ProviderCall call;
        BOOL expected;
    } cases[] = {
        {{"/data/out.bmp", TRUE, false, 0}, TRUE},
        {{"/data/out.bmp", FALSE, false, 0}, FALSE}, // cancelled
        {{"", TRUE, true, 0}, FALSE},               // an answer without its NUL is refused
    };
    for (Case& c : cases) {
        // The guard is built and destroyed in each iteration, so every case installs its own
        // ProviderCall.
        ProviderGuard guard(testProvider, &c.call);
        char file[260] = "";
        OPENFILENAMEA ofn = makeRecord(file, sizeof file);
        EXPECT_EQ(GetSaveFileNameA(&ofn), c.expected);
        EXPECT_EQ(c.call.calls, 1);
        if (c.expected) {
            EXPECT_STREQ(file, c.call.answer.c_str());
            // 2 is the index testProvider passes to storeDialogAnswer.
            EXPECT_EQ(ofn.nFilterIndex, 2u);
        }
    }
}

// Four bad inputs: a null record, a wrong lStructSize, a null buffer and a zero buffer size.
// call.calls staying 0 shows that each one is rejected before the provider is consulted.
TEST(WinDialogs, MalformedRecordsAreRefusedBeforeAnyDialog)
{
    ProviderCall call{"/x.bmp"};
    ProviderGuard guard(testProvider, &call);
    char file[16] = "";
    OPENFILENAMEA sizeWrong = makeRecord(file, sizeof file);
    // Any size other than sizeof(OPENFILENAMEA) marks the record as malformed.
    sizeWrong.lStructSize = 76;
    OPENFILENAMEA noBuffer = makeRecord(nullptr, 16);
    OPENFILENAMEA noRoom = makeRecord(file, 0);
    for (OPENFILENAMEA* ofn : {static_cast<OPENFILENAMEA*>(nullptr), &sizeWrong, &noBuffer, &noRoom})
        EXPECT_EQ(GetSaveFileNameA(ofn), FALSE);
    EXPECT_EQ(call.calls, 0);
}

TEST(WinDialogs, WithoutProviderOrDisplayTheDialogAnswersFalse)
{
    std::string answer;
    // The child clears both display variables without touching the parent's environment. With no
    // provider and no display, the result must be FALSE, reported as the string "0".
    bool ran = QVTest::runInChild(
        [] {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            char file[260] = "";
            OPENFILENAMEA ofn = makeRecord(file, sizeof file);
            return std::to_string(GetSaveFileNameA(&ofn));
        },
        30, answer);
    ASSERT_TRUE(ran);
    EXPECT_EQ(answer, "0");
}

// Drives the real GTK chooser on a virtual X display and skips if none can be started.
// armChooserAnswer scripts the folder, name, filter index and accept or cancel for each case. The
// "area" case shows that no extension is appended to the typed name.
TEST(WinDialogs, TheGtkChooserShowsTheFiltersAndReturnsTheChoice)
{
    QVTest::VirtualDisplay display;
    if (!display.started())
        GTEST_SKIP() << "no virtual X display (Xvfb) could be started";
    // The folder name carries the process id so that parallel runs do not share a folder. It is
    // removed after the last case.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("qv_dialog_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);

    struct Case {
        QVTest::ChooserAnswer answer;
        std::string expected; // "<result> <filter index> <path>"
    } cases[] = {
        {{folder.string(), "scan.bmp", 2, true}, "1 2 " + (folder / "scan.bmp").string()},
        {{folder.string(), "area", 1, true}, "1 1 " + (folder / "area").string()},
        {{folder.string(), "ignored", 0, false}, "0"},
    };
    for (const Case& c : cases) {
        std::string answer;
        bool ran = QVTest::runInChild(
            [&] {
                // These are standard GTK/GLib switches: no accessibility bridge, in-memory
                // settings, local file access and no portal. With them the dialog runs inside the
                // child against the virtual display alone.
                setenv("DISPLAY", display.name().c_str(), 1);
                setenv("NO_AT_BRIDGE", "1", 1);
                setenv("GSETTINGS_BACKEND", "memory", 1);
                setenv("GIO_USE_VFS", "local", 1);
                setenv("GTK_USE_PORTAL", "0", 1);
                if (!QVTest::armChooserAnswer(c.answer))
                    return std::string("no gtk");
                char file[260] = "";
                OPENFILENAMEA ofn = makeRecord(file, sizeof file);
                BOOL result = GetSaveFileNameA(&ofn);
                if (!result)
                    return std::string("0");
                return "1 " + std::to_string(ofn.nFilterIndex) + " " + file;
            },
            60, answer);
        ASSERT_TRUE(ran) << "the dialog did not answer";
        // "no gtk" is the child's signal that the chooser could not be armed. Skipping leaves the
        // remaining cases unrun.
        if (answer == "no gtk")
            GTEST_SKIP() << "GTK 3 cannot be loaded";
        EXPECT_EQ(answer, c.expected);
    }
    std::filesystem::remove_all(folder);
}
