/*
 * Exercises a registry interface whose keys live in a text store in the registry export format, so
 * values written by one process are read back by another. Each test opens a ScopedRegistry, whose
 * store text it inspects or replaces; helpers create keys, set and read values with the usual size
 * query, and run code in a forked child as a second client of the same store. The tests cover
 * value encoding, names that ignore case, buffer sizes, subkey order, deletion, bad input, corrupt
 * stores, concurrent writers, transactions and the default store location.
 */
#include "platform/Registry.h"

#include "tests/common/ScopedRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using QVTest::ScopedRegistry;

// Runs fn in a child process and returns its exit status (fn's result), as another process
// using the same store would.
int inChildProcess(const std::function<int()>& fn)
{
    // The child runs fn and leaves with _exit, so no exit handlers or test framework teardown run
    // in it; fn's result becomes the exit status, which keeps only the low eight bits.
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(fn());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that did not exit normally, for example one killed by a signal, reports 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// Uses EXPECT rather than ASSERT so it can return a value; on failure the test goes on with a null
// key.
HKEY createKey(HKEY parent, const char* path, REGSAM access = KEY_ALL_ACCESS)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(parent, path, 0, nullptr, 0, access, nullptr, &key, nullptr), ERROR_SUCCESS) << path;
    return key;
}

// Creates the key under HKEY_CLASSES_ROOT if needed, writes one value and closes, so each call is
// a separate update of the store.
LONG setValue(const char* path, const char* name, DWORD type, const std::vector<BYTE>& data)
{
    HKEY key = createKey(HKEY_CLASSES_ROOT, path);
    LONG rc = RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    return rc;
}

// The value's type and bytes, or the status that prevented reading them.
LONG getValue(HKEY root, const char* path, const char* name, DWORD& type, std::vector<BYTE>& data)
{
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(root, path, 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    DWORD size = 0;
    // A first query with no buffer learns the size; the buffer is then sized exactly and the value
    // read into it.
    rc = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        data.assign(size, 0);
        rc = RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
    }
    RegCloseKey(key);
    return rc;
}

// The bytes of s, plus a terminating NUL unless withNul is false.
std::vector<BYTE> text(const char* s, bool withNul = true)
{
    std::vector<BYTE> v(s, s + std::strlen(s));
    if (withNul)
        v.push_back(0);
    return v;
}

struct ValueCase {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
    const char* storedAs; // the line the store file must hold
};

// Built fresh on each call so the forked child can rebuild the same table. The lines show the
// encoding: a string ending in NUL without a newline is quoted with backslash and quote escaped,
// strings lacking the NUL or holding a newline fall back to hex(1), four-byte DWORDs become dword
// with the little-endian bytes reversed (78 56 34 12 gives 12345678), shorter ones hex(4), and the
// empty name becomes @.
std::vector<ValueCase> valueCases()
{
    return {
        {"", REG_SZ, text("Default"), "@=\"Default\"\n"},
        {"plain", REG_SZ, text("C:\\dir\\\"quoted\""), "\"plain\"=\"C:\\\\dir\\\\\\\"quoted\\\"\"\n"},
        {"empty", REG_SZ, text(""), "\"empty\"=\"\"\n"},
        {"utf8", REG_SZ, text("K\xC3\xA4se"), "\"utf8\"=\"K\xC3\xA4se\"\n"},
        {"noNul", REG_SZ, text("abc", false), "\"noNul\"=hex(1):61,62,63\n"},
        {"newline", REG_SZ, text("a\nb"), "\"newline\"=hex(1):61,0a,62,00\n"},
        {"bin", REG_BINARY, {0x00, 0xFF, 0x22, 0x5C, 0x0A}, "\"bin\"=hex:00,ff,22,5c,0a\n"},
        {"emptyBin", REG_BINARY, {}, "\"emptyBin\"=hex:\n"},
        {"dw", REG_DWORD, {0x78, 0x56, 0x34, 0x12}, "\"dw\"=dword:12345678\n"},
        {"shortDw", REG_DWORD, {0x01, 0x02}, "\"shortDw\"=hex(4):01,02\n"},
        {"Quote\"Name", REG_SZ, text("x"), "\"Quote\\\"Name\"=\"x\"\n"},
    };
}

TEST(RegistryTest, ValuesRoundTripThroughTheFileIntoAnotherProcess)
{
    ScopedRegistry registry;
    for (const auto& c : valueCases())
        ASSERT_EQ(setValue("Store\\Values", c.name, c.type, c.data), ERROR_SUCCESS) << c.name;

    std::string file = registry.text();
    // rfind from position 0 can only match at the start, so this checks the header is the file's
    // first line.
    EXPECT_EQ(file.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    EXPECT_NE(file.find("[HKEY_CLASSES_ROOT\\Store\\Values]\n"), std::string::npos);
    for (const auto& c : valueCases())
        EXPECT_NE(file.find(c.storedAs), std::string::npos) << c.name << "\n" << file;

    // A new process reads only the file.
    int failures = inChildProcess([] {
        int bad = 0;
        for (const auto& c : valueCases()) {
            DWORD type = 0;
            std::vector<BYTE> data;
            if (getValue(HKEY_CLASSES_ROOT, "Store\\Values", c.name, type, data) != ERROR_SUCCESS ||
                type != c.type || data != c.data)
                ++bad;
        }
        return bad;
    });
    EXPECT_EQ(failures, 0);
}

TEST(RegistryTest, ChangesOfAChildProcessAreSeenByTheParent)
{
    ScopedRegistry registry;
    ASSERT_EQ(setValue("Shared", "before", REG_SZ, text("1")), ERROR_SUCCESS);
    DWORD type;
    std::vector<BYTE> data;
    // The parent has read this key before the child writes to it, so the next read must still pick
    // up the child's new value.
    ASSERT_EQ(getValue(HKEY_CLASSES_ROOT, "Shared", "before", type, data), ERROR_SUCCESS); // now cached

    EXPECT_EQ(inChildProcess([] { return setValue("Shared", "after", REG_SZ, text("2")) == ERROR_SUCCESS ? 0 : 1; }), 0);

    ASSERT_EQ(getValue(HKEY_CLASSES_ROOT, "Shared", "after", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, text("2"));
    // The older value survives the child's update of the same key.
    EXPECT_EQ(getValue(HKEY_CLASSES_ROOT, "Shared", "before", type, data), ERROR_SUCCESS);
}

TEST(RegistryTest, HivesAreSeparate)
{
    ScopedRegistry registry;
    HKEY key = createKey(HKEY_CURRENT_USER, "Software\\Kestrin");
    DWORD one = 1;
    ASSERT_EQ(RegSetValueExA(key, "n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
    RegCloseKey(key);
    DWORD type;
    std::vector<BYTE> data;
    EXPECT_EQ(getValue(HKEY_CURRENT_USER, "Software\\Kestrin", "n", type, data), ERROR_SUCCESS);
    // The same path under the other two hives is not found, so each hive keeps its own keys.
    EXPECT_EQ(getValue(HKEY_LOCAL_MACHINE, "Software\\Kestrin", "n", type, data), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(getValue(HKEY_CLASSES_ROOT, "Software\\Kestrin", "n", type, data), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(registry.text().find("[HKEY_CURRENT_USER\\Software\\Kestrin]"), std::string::npos);
}

TEST(RegistryTest, KeyAndValueNamesIgnoreCase)
{
    ScopedRegistry registry;
    DWORD disposition = 0;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{ABC}\\InprocServer32", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, &disposition),
              ERROR_SUCCESS);
    // The first create reports a new key; the second, with every letter's case changed, opens that
    // same key.
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // Size 5 is Both plus its NUL.
    ASSERT_EQ(RegSetValueExA(key, "ThreadingModel", 0, REG_SZ, text("Both").data(), 5), ERROR_SUCCESS);
    RegCloseKey(key);

    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "clsid\\{abc}\\INPROCSERVER32", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);

    DWORD type;
    std::vector<BYTE> data;
    ASSERT_EQ(getValue(HKEY_CLASSES_ROOT, "Clsid\\{Abc}\\InProcServer32", "threadingmodel", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, text("Both"));

    // One key, stored under the name it was created with.
    HKEY clsid = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &clsid), ERROR_SUCCESS);
    char name[64];
    DWORD size = sizeof name;
    // CLSID holds exactly one subkey, still spelled as first created.
    ASSERT_EQ(RegEnumKeyExA(clsid, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "{ABC}");
    size = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(clsid, 1, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(clsid);

    // Setting a value under another case replaces it.
    ASSERT_EQ(setValue("CLSID\\{ABC}\\InprocServer32", "THREADINGMODEL", REG_SZ, text("Apartment")), ERROR_SUCCESS);
    ASSERT_EQ(getValue(HKEY_CLASSES_ROOT, "CLSID\\{ABC}\\InprocServer32", "ThreadingModel", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, text("Apartment"));
    // The value keeps its first spelling in the store; the later name only replaced its data.
    EXPECT_EQ(registry.text().find("THREADINGMODEL"), std::string::npos);
}

TEST(RegistryTest, QueryWritesBackTheSizeAndAsksForMoreWhenTheBufferIsShort)
{
    ScopedRegistry registry;
    const std::vector<BYTE> value = text("0123456789"); // 11 bytes with the NUL
    ASSERT_EQ(setValue("Sizes", "v", REG_SZ, value), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Sizes", 0, KEY_READ, &key), ERROR_SUCCESS);

    struct Case {
        bool withBuffer;
        DWORD bufferSize;
        LONG result;
        DWORD sizeAfter;
        bool copied;
    } cases[] = {
        {false, 0, ERROR_SUCCESS, 11, false},
        {false, 100, ERROR_SUCCESS, 11, false},
        {true, 0, ERROR_MORE_DATA, 11, false},
        {true, 10, ERROR_MORE_DATA, 11, false},
        {true, 11, ERROR_SUCCESS, 11, true},
        {true, 64, ERROR_SUCCESS, 11, true},
    };
    // Each pass starts from a buffer of 0xEE, so a copy of the 11 bytes can be told from none.
    // Without a buffer the size is reported with success whatever it held; with one smaller than
    // 11 the call answers ERROR_MORE_DATA, sets the needed size and copies nothing.
    for (const auto& c : cases) {
        std::vector<BYTE> buffer(64, 0xEE);
        DWORD size = c.bufferSize;
        DWORD type = 0;
        EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, c.withBuffer ? buffer.data() : nullptr, &size), c.result)
            << c.bufferSize;
        EXPECT_EQ(size, c.sizeAfter);
        EXPECT_EQ(type, REG_SZ);
        EXPECT_EQ(std::equal(value.begin(), value.end(), buffer.begin()), c.copied);
    }
    BYTE buffer[4];
    // A buffer with no size pointer is refused.
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "missing", nullptr, nullptr, buffer, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST(RegistryTest, EnumeratesSubkeysInNameOrder)
{
    ScopedRegistry registry;
    // gamma is made only through its child deep, so it exists as an intermediate key.
    for (const char* name : {"Root\\beta", "Root\\Alpha", "Root\\gamma\\deep", "Root\\ALPHA2"})
        RegCloseKey(createKey(HKEY_CLASSES_ROOT, name));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Root", 0, KEY_READ, &key), ERROR_SUCCESS);
    std::vector<std::string> names;
    // Eight bytes hold the longest name, ALPHA2, with its NUL.
    char name[8];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        LONG rc = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        // The reported size counts the characters without the NUL.
        EXPECT_EQ(size, std::strlen(name));
        names.push_back(name);
    }
    // Names compare without case, so Alpha sorts before ALPHA2 and both before beta.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "gamma"}));
    DWORD small = 6; // "ALPHA2" needs 7 with its NUL
    EXPECT_EQ(RegEnumKeyExA(key, 1, name, &small, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    RegCloseKey(key);
}

TEST(RegistryTest, DeletesOnlyKeysWithoutSubkeys)
{
    ScopedRegistry registry;
    RegCloseKey(createKey(HKEY_CLASSES_ROOT, "Tree\\Leaf"));
    HKEY tree = createKey(HKEY_CLASSES_ROOT, "Tree");
    // tree and leaf stay open across the deletes below, so the test sees what becomes of handles
    // on removed keys.
    HKEY leaf = createKey(HKEY_CLASSES_ROOT, "Tree\\Leaf");

    // Refused while Tree still has a subkey.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tree"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(tree, "Missing"), ERROR_FILE_NOT_FOUND);
    // The subkey name matches without case, and deleting through an open parent handle works.
    EXPECT_EQ(RegDeleteKeyA(tree, "leaf"), ERROR_SUCCESS);
    // A handle on a deleted key answers that the key is gone.
    EXPECT_EQ(RegSetValueExA(leaf, "x", 0, REG_SZ, text("1").data(), 2), ERROR_KEY_DELETED);
    // With Leaf gone, Tree is deleted even though the tree handle is still open.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tree"), ERROR_SUCCESS);
    // An empty subkey name on a hive is refused.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED);
    RegCloseKey(leaf);
    RegCloseKey(tree);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Tree", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // A failed open leaves the output handle null.
    EXPECT_EQ(key, nullptr);
}

TEST(RegistryTest, DeletesValues)
{
    ScopedRegistry registry;
    ASSERT_EQ(setValue("V", "a", REG_SZ, text("1")), ERROR_SUCCESS);
    HKEY key = createKey(HKEY_CLASSES_ROOT, "V");
    // The name matches without case, and once removed the value is gone from the store text as
    // well.
    EXPECT_EQ(RegDeleteValueA(key, "A"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "a"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    EXPECT_EQ(registry.text().find("\"a\""), std::string::npos);
}

TEST(RegistryTest, RefusesBadHandlesNamesAndAccess)
{
    ScopedRegistry registry;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Nothing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // A name starting with a separator is a bad path.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "\\Lead", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BAD_PATHNAME);
    // A key name of 256 characters is refused.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, std::string(256, 'k').c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Bad\nName", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER);
    // The address of a local variable was never handed out as a key, so both calls reject it as a
    // handle.
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(&key)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExA(reinterpret_cast<HKEY>(&key), "x", 0, REG_SZ, nullptr, 0), ERROR_INVALID_HANDLE);

    RegCloseKey(createKey(HKEY_CLASSES_ROOT, "ReadOnly"));
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "ReadOnly", 0, KEY_READ, &key), ERROR_SUCCESS);
    // A handle opened for KEY_READ can neither set values nor create subkeys, and the refused
    // subkey never reaches the store.
    EXPECT_EQ(RegSetValueExA(key, "x", 0, REG_SZ, text("1").data(), 2), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
    EXPECT_TRUE(registry.text().find("Sub") == std::string::npos);
}

TEST(RegistryTest, ReadsRegistryExportFilesWrittenElsewhere)
{
    ScopedRegistry registry;
    // Text as another tool writes it: a byte-order mark, CRLF line ends, a comment line, a hex
    // value continued on the next line by a trailing backslash, a hex(2) value and a section whose
    // name starts with a dash.
    registry.writeText("\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
                       "\r\n"
                       "; a comment\r\n"
                       "[HKEY_CLASSES_ROOT\\CLSID\\{00000000-0000-0000-0000-000000000001}]\r\n"
                       "@=\"First\"\r\n"
                       "\"list\"=hex:01,02,03,\\\r\n"
                       "  04,05\r\n"
                       "\"expand\"=hex(2):25,00\r\n"
                       "\"n\"=dword:0000002a\r\n"
                       "\r\n"
                       "[-HKEY_CLASSES_ROOT\\Gone]\r\n");
    DWORD type;
    std::vector<BYTE> data;
    const char* path = "CLSID\\{00000000-0000-0000-0000-000000000001}";
    // A null value name reads the default value, written as @ in the file.
    ASSERT_EQ(getValue(HKEY_CLASSES_ROOT, path, nullptr, type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, text("First"));
    ASSERT_EQ(getValue(HKEY_CLASSES_ROOT, path, "list", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(data, (std::vector<BYTE>{1, 2, 3, 4, 5}));
    ASSERT_EQ(getValue(HKEY_CLASSES_ROOT, path, "expand", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_EXPAND_SZ);
    ASSERT_EQ(getValue(HKEY_CLASSES_ROOT, path, "n", type, data), ERROR_SUCCESS);
    // dword:0000002a is stored as four little-endian bytes.
    EXPECT_EQ(data, (std::vector<BYTE>{42, 0, 0, 0}));
}

TEST(RegistryTest, ACorruptStoreIsReportedAndNeverOverwritten)
{
    // Each text breaks the format in one way: no header, a value before any key, a bad hex digit,
    // an unterminated string, a doubled separator in a key path, a DWORD of nine digits, an
    // unknown hex type, and a continuation with no following line.
    const char* corrupt[] = {
        "not a registry\n",
        "Windows Registry Editor Version 5.00\n\"orphan\"=\"value\"\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\K]\n\"v\"=hex:0g\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\K]\n\"v\"=\"unterminated\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\\\K]\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\K]\n\"v\"=dword:123456789\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\K]\n\"v\"=hex(zz):00\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\K]\n\"v\"=hex:01,\\\n",
    };
    for (const char* content : corrupt) {
        ScopedRegistry registry;
        registry.writeText(content);
        HKEY key = nullptr;
        // Reads, creates and transactions alike report ERROR_REGISTRY_CORRUPT.
        EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "K", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT) << content;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegBeginTransaction(), ERROR_REGISTRY_CORRUPT);
        // The corrupt text is left exactly as it was.
        EXPECT_EQ(registry.text(), content);
    }
}

TEST(RegistryTest, ConcurrentProcessesAndThreadsLoseNoChange)
{
    ScopedRegistry registry;
    // Four processes of three threads, each writing four keys, give 48 keys; every thread also
    // adds a value named after each of its keys to the one Busy key, so twelve threads update Busy
    // 48 times and a lost update would show as a missing value.
    constexpr int processes = 4, threads = 3, keysEach = 4;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t)
                workers.emplace_back([p, t] {
                    for (int k = 0; k < keysEach; ++k) {
                        std::string path = "Busy\\P" + std::to_string(p) + "T" + std::to_string(t) + "K" + std::to_string(k);
                        setValue(path.c_str(), "who", REG_SZ, text(path.c_str()));
                        setValue("Busy", path.c_str(), REG_DWORD, {1, 0, 0, 0});
                    }
                });
            for (auto& w : workers)
                w.join();
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < processes; ++p)
        for (int t = 0; t < threads; ++t)
            for (int k = 0; k < keysEach; ++k) {
                std::string path = "Busy\\P" + std::to_string(p) + "T" + std::to_string(t) + "K" + std::to_string(k);
                DWORD type;
                std::vector<BYTE> data;
                EXPECT_EQ(getValue(HKEY_CLASSES_ROOT, path.c_str(), "who", type, data), ERROR_SUCCESS) << path;
                EXPECT_EQ(data, text(path.c_str()));
                // Each of the 48 values under Busy must be present.
                EXPECT_EQ(getValue(HKEY_CLASSES_ROOT, "Busy", path.c_str(), type, data), ERROR_SUCCESS) << path;
            }
}

TEST(RegistryTest, TransactionsReachTheStoreTogetherOrNotAtAll)
{
    ScopedRegistry registry;
    ASSERT_EQ(setValue("Txn\\Old", "v", REG_SZ, text("old")), ERROR_SUCCESS);
    // Reports through its exit status whether a fresh process can open the key, which shows only
    // what has reached the store.
    auto childSees = [](const char* path) {
        return inChildProcess([path] {
            HKEY key = nullptr;
            LONG rc = RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key);
            RegCloseKey(key);
            return rc == ERROR_SUCCESS ? 1 : 0;
        });
    };

    ASSERT_EQ(RegBeginTransaction(), ERROR_SUCCESS);
    HKEY old = createKey(HKEY_CLASSES_ROOT, "Txn\\Old");
    // Deleting Old succeeds even while the handle old is open on it.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Txn\\Old"), ERROR_SUCCESS);
    RegCloseKey(old);
    RegCloseKey(createKey(HKEY_CLASSES_ROOT, "Txn\\New"));
    // Its commit below only closes the nesting and publishes nothing yet.
    ASSERT_EQ(RegBeginTransaction(), ERROR_SUCCESS); // nested
    RegCloseKey(createKey(HKEY_CLASSES_ROOT, "Txn\\Inner"));
    EXPECT_EQ(RegCommitTransaction(), ERROR_SUCCESS);
    // Inside the transaction its own changes are visible; outside nothing has changed yet.
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Txn\\New", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(childSees("Txn\\Old"), 1);
    EXPECT_EQ(childSees("Txn\\New"), 0);
    // The outer commit publishes the delete and both creates together.
    EXPECT_EQ(RegCommitTransaction(), ERROR_SUCCESS);
    EXPECT_EQ(childSees("Txn\\Old"), 0);
    EXPECT_EQ(childSees("Txn\\New"), 1);
    EXPECT_EQ(childSees("Txn\\Inner"), 1);

    // A rollback, even of a nested transaction, discards everything.
    std::string before = registry.text();
    ASSERT_EQ(RegBeginTransaction(), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Txn\\New"), ERROR_SUCCESS);
    ASSERT_EQ(RegBeginTransaction(), ERROR_SUCCESS);
    // Rolling back the nested transaction cancels the whole one: later calls inside it answer
    // ERROR_CANCELLED.
    EXPECT_EQ(RegRollbackTransaction(), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Txn\\Inner"), ERROR_CANCELLED);
    // The outer commit also reports ERROR_CANCELLED and ends the transaction, leaving the store
    // text as before.
    EXPECT_EQ(RegCommitTransaction(), ERROR_CANCELLED);
    EXPECT_EQ(registry.text(), before);
    // With no transaction open, a commit is an invalid parameter.
    EXPECT_EQ(RegCommitTransaction(), ERROR_INVALID_PARAMETER);
    // New, whose delete was rolled back, still exists.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Txn\\New", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(RegistryTest, DefaultsToTheUsersDataFolder)
{
    ScopedRegistry registry; // restores QV_REGISTRY_FILE afterwards
    ::unsetenv("QV_REGISTRY_FILE");
    const char* previousXdg = std::getenv("XDG_DATA_HOME");
    // Copied, because the setenv below may invalidate the pointer getenv returned.
    std::string savedXdg = previousXdg ? previousXdg : "";
    ::setenv("XDG_DATA_HOME", registry.folder().c_str(), 1);
    // With the file variable unset, the store file is placed in a folder below XDG_DATA_HOME.
    EXPECT_EQ(setValue("Where", "v", REG_SZ, text("here")), ERROR_SUCCESS);
    EXPECT_EQ(::access((registry.folder() + "/kestrin/registry.reg").c_str(), R_OK), 0);
    // XDG_DATA_HOME is put back by hand, to its old value or to unset.
    if (previousXdg)
        ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

} // namespace
