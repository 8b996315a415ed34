/*
 * Exercises ClassKey inside a QVTest::ScopedRegistry set up per test. The key name is derived from
 * a GUID. setValue maps a few logical value names to where they are stored, getValue reads them
 * back into a caller buffer, and whole key trees can be deleted. A key must be opened before
 * values are set or read, and opening for reading fails until something has been created by
 * opening for writing.
 */
#include "support/ClassKey.h"

#include "tests/common/ScopedRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace Quorvel {
namespace {

constexpr GUID kClass = {0x12345678, 0x9ABC, 0xDEF0, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}};

struct Stored {
    LONG rc;
    DWORD type;
    std::string text;
};

// Reads one value directly through the registry API, bypassing ClassKey, and returns the status,
// type and raw bytes. A null name reads the key's default value. One byte of the buffer is kept
// spare, and size is whatever the query reports.
Stored stored(const char* path, const char* name)
{
    Stored s{ERROR_SUCCESS, 0, ""};
    HKEY key = nullptr;
    s.rc = RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key);
    if (s.rc != ERROR_SUCCESS)
        return s;
    char buffer[256] = {};
    DWORD size = sizeof buffer - 1;
    s.rc = RegQueryValueExA(key, name, nullptr, &s.type, reinterpret_cast<BYTE*>(buffer), &size);
    s.text.assign(buffer, size);
    RegCloseKey(key);
    return s;
}

TEST(ClassKeyTest, NamesTheKeyAfterTheIdentifier)
{
    EXPECT_EQ(classKeyName(kClass), "CLSID\\{12345678-9ABC-DEF0-1032-547698BADCFE}");
}

TEST(ClassKeyTest, WritesTheNamedValuesWhereTheyBelong)
{
    QVTest::ScopedRegistry registry;
    std::unique_ptr<ClassKey> key(openClassKey(kClass, true));
    ASSERT_TRUE(key);
    // sizeof path includes the terminating NUL, so the stored text keeps it as well.
    const char path[] = "/usr/lib/libx.so";
    ASSERT_EQ(key->setValue("name", "Display", 8, true), S_OK); // always text
    ASSERT_EQ(key->setValue("path", path, sizeof path, false), S_OK);
    ASSERT_EQ(key->setValue("ext", "ond", 4, false), S_OK);
    ASSERT_EQ(key->setValue("blob", "\x01\x02", 2, true), S_OK);

    const std::string name = classKeyName(kClass);
    const std::string server = name + "\\InprocServer32";
    // "name" becomes the class key's default value, and "path" becomes the default value of its
    // InprocServer32 subkey, which also gains ThreadingModel "Both". Other names are stored under
    // themselves, as text when the last argument is false and binary when true. "name" is text
    // either way.
    struct Case {
        std::string key;
        const char* value;
        DWORD type;
        std::string text;
    } cases[] = {
        {name, nullptr, REG_SZ, std::string("Display", 8)},
        {server, nullptr, REG_SZ, std::string(path, sizeof path)},
        {server, "ThreadingModel", REG_SZ, std::string("Both", 5)},
        {name, "ext", REG_SZ, std::string("ond", 4)},
        {name, "blob", REG_BINARY, std::string("\x01\x02", 2)},
    };
    for (const auto& c : cases) {
        Stored s = stored(c.key.c_str(), c.value);
        EXPECT_EQ(s.rc, ERROR_SUCCESS) << c.key << " " << (c.value ? c.value : "@");
        EXPECT_EQ(s.type, c.type) << (c.value ? c.value : "@");
        EXPECT_EQ(s.text, c.text) << (c.value ? c.value : "@");
    }
    // No value is literally called "name" or "path".
    EXPECT_EQ(stored(name.c_str(), "name").rc, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(stored(name.c_str(), "path").rc, ERROR_FILE_NOT_FOUND);

    // Read back through a key opened for reading.
    std::unique_ptr<ClassKey> reader(openClassKey(kClass, false));
    ASSERT_TRUE(reader);
    char buffer[64] = {};
    // size goes in as the buffer's capacity and comes back as the number of bytes stored, NUL
    // included.
    uint32_t size = sizeof buffer;
    ASSERT_EQ(reader->getValue("path", buffer, &size), S_OK);
    EXPECT_EQ(size, sizeof path);
    EXPECT_STREQ(buffer, path);
    // A size of exactly 4 fits "ond" with its NUL.
    size = 4;
    ASSERT_EQ(reader->getValue("ext", buffer, &size), S_OK);
    EXPECT_STREQ(buffer, "ond");
}

TEST(ClassKeyTest, FailsWhenNotOpenOrTheValueDoesNotFit)
{
    QVTest::ScopedRegistry registry;
    // Opening for reading creates nothing, so a key that was never written cannot be opened.
    EXPECT_EQ(openClassKey(kClass, false), nullptr);
    // A ClassKey that is constructed but never opened fails every call, and open(false) fails too
    // while nothing exists.
    ClassKey closed(kClass);
    char buffer[8];
    uint32_t size = sizeof buffer;
    EXPECT_EQ(closed.getValue("name", buffer, &size), E_FAIL);
    EXPECT_EQ(closed.setValue("name", "x", 2, false), E_FAIL);
    EXPECT_EQ(closed.open(false), E_FAIL);

    std::unique_ptr<ClassKey> key(openClassKey(kClass, true));
    // 20 bytes are the 19 characters plus the NUL, which exceeds the 8-byte buffer.
    ASSERT_EQ(key->setValue("desc", "Tiff with tfw files", 20, false), S_OK);
    size = sizeof buffer;
    EXPECT_EQ(key->getValue("desc", buffer, &size), E_FAIL);
    EXPECT_EQ(size, 20u); // the size needed comes back
    size = sizeof buffer;
    EXPECT_EQ(key->getValue("missing", buffer, &size), E_FAIL);
    // A key opened for reading cannot create the server subkey.
    std::unique_ptr<ClassKey> reader(openClassKey(kClass, false));
    size = sizeof buffer;
    EXPECT_EQ(reader->getValue("path", buffer, &size), E_FAIL);
    EXPECT_EQ(reader->setValue("ext", "x", 2, false), E_FAIL);
}

TEST(ClassKeyTest, DeletesWholeTrees)
{
    QVTest::ScopedRegistry registry;
    // Several levels of subkeys, each with a value, plus a sibling called Keep. The delete must
    // recurse through all of Tree and touch nothing outside it.
    for (const char* path : {"Tree\\A\\B\\C", "Tree\\A\\D", "Tree\\E", "Keep"}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
        RegCloseKey(key);
    }
    EXPECT_EQ(deleteRegistryKeyTree(HKEY_CLASSES_ROOT, "Tree"), ERROR_SUCCESS);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Tree", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Keep", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // A second delete of the same tree reports it missing.
    EXPECT_EQ(deleteRegistryKeyTree(HKEY_CLASSES_ROOT, "Tree"), ERROR_FILE_NOT_FOUND);

    std::unique_ptr<ClassKey> cls(openClassKey(kClass, true));
    ASSERT_EQ(cls->setValue("path", "/x.so", 6, false), S_OK);
    // reset closes the ClassKey before deleteClassKey removes its tree.
    cls.reset();
    EXPECT_EQ(deleteClassKey(kClass), ERROR_SUCCESS);
    // Once the tree is deleted, nothing is left to open for reading, and a second delete reports
    // the key missing.
    EXPECT_EQ(openClassKey(kClass, false), nullptr);
    EXPECT_EQ(deleteClassKey(kClass), ERROR_FILE_NOT_FOUND);
}

} // namespace
} // namespace Quorvel
