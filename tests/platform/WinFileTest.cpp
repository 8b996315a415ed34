/*
 * Tests the Win32 file API emulation against real files in a temporary directory. It covers the
 * CreateFileA creation dispositions and their error codes, 64-bit seeks with reads and writes
 * beyond 4 GiB, calls on closed, invalid and null handles, and the attribute and directory calls.
 * openFile always asks for read and write sharing and normal attributes, so only access and
 * disposition vary between calls. seek folds failure into -1 so that positions and failures can be
 * compared in one expectation.
 */
#include "platform/WinFile.h"

#include "tests/common/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

HANDLE openFile(const std::string& path, DWORD access, DWORD disposition)
{
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Returns the new absolute position, or -1 when SetFilePointerEx fails. A real position is never
// negative, so the two cannot be confused.
LONGLONG seek(HANDLE h, LONGLONG offset, DWORD method)
{
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    position.QuadPart = -1;
    return SetFilePointerEx(h, distance, &position, method) ? position.QuadPart : -1;
}

} // namespace

// Each case starts with no file, creates an empty one when exists is set, then opens with the
// disposition under test. A case that fails to open must leave the listed error code.
TEST(WinFile, CreationDispositions)
{
    QVTest::TemporaryDirectory dir;
    const std::string path = dir.file("f");
    const struct {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;
    } cases[] = {
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND},
        {CREATE_NEW, false, true, 0},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS},
        {OPEN_EXISTING, true, true, 0},
        {OPEN_ALWAYS, false, true, 0},
        {CREATE_ALWAYS, true, true, 0},
    };
    for (const auto& c : cases) {
        ::unlink(path.c_str());
        if (c.exists)
            CloseHandle(openFile(path, GENERIC_WRITE, CREATE_ALWAYS));
        HANDLE h = openFile(path, GENERIC_READ | GENERIC_WRITE, c.disposition);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.disposition;
        if (h != INVALID_HANDLE_VALUE)
            EXPECT_TRUE(CloseHandle(h));
        else
            EXPECT_EQ(GetLastError(), c.error) << c.disposition;
    }
    // A missing folder in the path reports ERROR_PATH_NOT_FOUND, not ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(openFile(dir.file("no/such/f"), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // Opening a folder as a file must be refused.
    EXPECT_EQ(openFile(dir.path(), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE) << "a folder";
}

// Trace: far = 2^32 + 3 = 4294967299, and writing 4 bytes there makes the size 4294967303. Seeking
// -4 from the end returns to far, and +1 gives far + 1. An 8-byte read then returns only the 3
// bytes "xyz", and the next read returns 0 bytes but still succeeds.
TEST(WinFile, ReadWriteSeekPast4GiB)
{
    QVTest::TemporaryDirectory dir;
    HANDLE h = openFile(dir.file("big"), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const LONGLONG far = (LONGLONG(1) << 32) + 3; // sparse: nothing before it is written
    // A seek past the end is accepted. The file only grows when WriteFile runs.
    ASSERT_EQ(seek(h, far, FILE_BEGIN), far);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "wxyz", 4, &n, nullptr));
    EXPECT_EQ(n, 4u);
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, far + 4);

    EXPECT_EQ(seek(h, -4, FILE_END), far);
    EXPECT_EQ(seek(h, 1, FILE_CURRENT), far + 1);
    char buffer[8] = {};
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(n, 3u) << "a read at the end returns what was there";
    EXPECT_EQ(std::string(buffer, 3), "xyz");
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(n, 0u);

    EXPECT_EQ(seek(h, -1, FILE_BEGIN), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    // The reads left the position at the end, far + 4, and the refused seek must not change it.
    EXPECT_EQ(seek(h, 0, FILE_CURRENT), far + 4) << "a refused seek does not move";
    // 7 is none of FILE_BEGIN, FILE_CURRENT and FILE_END, so the call must fail.
    EXPECT_EQ(seek(h, 0, 7), -1);
    EXPECT_TRUE(CloseHandle(h));
}

// A closed handle, INVALID_HANDLE_VALUE and null must each make every call fail: Close, Read,
// Write and a zero-timeout wait. WriteFile must report ERROR_INVALID_HANDLE.
TEST(WinFile, ClosedAndForeignHandlesFailCleanly)
{
    QVTest::TemporaryDirectory dir;
    HANDLE h = openFile(dir.file("f"), GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(h));
    // n starts at 1, so the first round shows that a failed ReadFile sets the byte count to 0.
    DWORD n = 1;
    char byte = 0;
    for (HANDLE bad : {h, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr)}) {
        EXPECT_FALSE(CloseHandle(bad));
        EXPECT_FALSE(ReadFile(bad, &byte, 1, &n, nullptr));
        EXPECT_EQ(n, 0u);
        EXPECT_FALSE(WriteFile(bad, &byte, 1, &n, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
    }
    // The file exists from the first step, and this handle has only GENERIC_READ.
    HANDLE reader = openFile(dir.file("f"), GENERIC_READ, OPEN_EXISTING);
    EXPECT_FALSE(WriteFile(reader, &byte, 1, &n, nullptr)) << "opened for reading only";
    CloseHandle(reader);
}

// A missing file gives ERROR_FILE_NOT_FOUND, while a missing parent gives ERROR_PATH_NOT_FOUND.
// The same distinction holds for CreateDirectoryA, which creates only the last component of a
// path.
TEST(WinFile, AttributesAndDirectories)
{
    QVTest::TemporaryDirectory dir;
    CloseHandle(openFile(dir.file("f"), GENERIC_WRITE, CREATE_ALWAYS));
    EXPECT_EQ(GetFileAttributesA(dir.path().c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA(dir.file("f").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(GetFileAttributesA(dir.file("missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesA(dir.file("missing/x").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA(dir.file("f").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 0u);

    EXPECT_TRUE(CreateDirectoryA(dir.file("sub").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA(dir.file("sub").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryA(dir.file("a/b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    EXPECT_TRUE(DeleteFileA(dir.file("f").c_str()));
    // The file was deleted by the previous line, so a second delete must fail.
    EXPECT_FALSE(DeleteFileA(dir.file("f").c_str()));
}
