/*
 * Tests category membership stored in a registry key named like a class key. The member list is a
 * binary value called "value" holding one 16-byte GUID per member, newest first, next to an
 * optional text name. ClassKey::addToCategory and removeFromCategory rewrite that list,
 * registerCategory sets the name only once, and enumerateCategory hands the list to a
 * CategoryEnumerator. The last tests fork processes to check that concurrent enrolments lose no
 * member and that a reader never finds the name or the list missing while a writer rewrites the
 * category.
 */
#include "support/ComponentCategory.h"

#include "platform/Registry.h"
#include "support/ClassKey.h"
#include "tests/common/ScopedRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace Quorvel {
namespace {

constexpr GUID kCategory = {0xCA7E0001, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};

// Members differ only in the first field, so each n gives a distinct GUID.
GUID member(uint32_t n)
{
    return GUID{0xC1A50000u + n, 0x0002, 0x0003, {9, 8, 7, 6, 5, 4, 3, 2}};
}

// Reads the raw list straight from the registry. A first query with no buffer returns the size,
// and the second fills size/16 GUIDs. present separates a missing value from an empty one, since
// both return no members.
std::vector<GUID> storedMembers(const GUID& category, bool* present = nullptr)
{
    HKEY key = nullptr;
    std::vector<GUID> members;
    if (present)
        *present = false;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, classKeyName(category).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return members;
    DWORD size = 0;
    if (RegQueryValueExA(key, "value", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        if (present)
            *present = true;
        members.resize(size / 16);
        RegQueryValueExA(key, "value", nullptr, nullptr, reinterpret_cast<BYTE*>(members.data()), &size);
    }
    RegCloseKey(key);
    return members;
}

// Returns one of three results: the key is absent, the key has no readable name value, or the name
// text itself.
std::string storedName(const GUID& category)
{
    auto key = std::unique_ptr<ClassKey>(openClassKey(category, false));
    if (!key)
        return "<no key>";
    char buffer[64] = {};
    uint32_t size = sizeof buffer;
    return SUCCEEDED(key->getValue("name", buffer, &size)) ? buffer : "<no value>";
}

std::vector<GUID> enumerated(const GUID& category)
{
    std::unique_ptr<CategoryEnumerator> e(enumerateCategory(category));
    std::vector<GUID> out;
    for (const GUID* g = e->first(); g; g = e->next())
        out.push_back(*g);
    return out;
}

// Opens the member's class key for writing, which creates it, and adds it to kCategory. Returns
// E_FAIL when the key cannot be opened.
HRESULT enrol(uint32_t n)
{
    std::unique_ptr<ClassKey> key(openClassKey(member(n), true));
    return key ? key->addToCategory(kCategory) : E_FAIL;
}

HRESULT withdraw(uint32_t n)
{
    std::unique_ptr<ClassKey> key(openClassKey(member(n), true));
    return key ? key->removeFromCategory(kCategory) : E_FAIL;
}

TEST(ComponentCategoryTest, NewestMemberFirstAndOneMembershipPerClass)
{
    QVTest::ScopedRegistry registry;
    ASSERT_EQ(enrol(1), S_OK); // A
    ASSERT_EQ(enrol(2), S_OK); // B
    ASSERT_EQ(enrol(1), S_OK); // A again: no change of place
    // Enrolling member 1 again neither duplicates it nor moves it ahead of member 2.
    EXPECT_EQ(storedMembers(kCategory), (std::vector<GUID>{member(2), member(1)}));
    EXPECT_EQ(enumerated(kCategory), (std::vector<GUID>{member(2), member(1)}));
    // A category made by enrolment has the empty text as its name.
    EXPECT_EQ(storedName(kCategory), "");
}

TEST(ComponentCategoryTest, RemovingMovesTheLastMemberIntoThePlace)
{
    QVTest::ScopedRegistry registry;
    for (uint32_t n : {3u, 2u, 1u}) // stored A, B, C
        ASSERT_EQ(enrol(n), S_OK);
    ASSERT_EQ(storedMembers(kCategory), (std::vector<GUID>{member(1), member(2), member(3)}));
    EXPECT_EQ(withdraw(1), S_OK);
    // Removing the first entry moves the last one, member 3, into its slot instead of shifting the
    // rest up, so the order becomes 3, 2.
    EXPECT_EQ(storedMembers(kCategory), (std::vector<GUID>{member(3), member(2)}));
}

TEST(ComponentCategoryTest, RemovingTheOnlyMemberKeepsAnEmptyListAndANonMemberWritesNothing)
{
    QVTest::ScopedRegistry registry;
    ASSERT_EQ(enrol(1), S_OK);
    ASSERT_EQ(withdraw(1), S_OK);
    bool present = false;
    // The value is kept with zero length rather than deleted.
    EXPECT_TRUE(storedMembers(kCategory, &present).empty());
    EXPECT_TRUE(present);

    std::unique_ptr<ClassKey> other(openClassKey(member(7), true));
    // registry.text() snapshots the whole registry, so comparing before and after shows the failed
    // removal wrote nothing.
    std::string before = registry.text();
    EXPECT_EQ(other->removeFromCategory(kCategory), E_FAIL);
    EXPECT_EQ(registry.text(), before);
}

TEST(ComponentCategoryTest, RegisteringKeepsAStoredNameAndListsNothingMissing)
{
    QVTest::ScopedRegistry registry;
    // Enumerating a category that does not exist still gives an enumerator, and it is empty.
    EXPECT_TRUE(enumerated(kCategory).empty());
    std::unique_ptr<CategoryEnumerator> none(enumerateCategory(kCategory));
    EXPECT_EQ(none->first(), nullptr);
    EXPECT_EQ(storedName(kCategory), "<no key>"); // enumerating creates nothing

    EXPECT_EQ(registerCategory(kCategory, "Decoders"), 0);
    EXPECT_EQ(storedName(kCategory), "Decoders");
    bool present = true;
    // registerCategory writes the name but no member list.
    storedMembers(kCategory, &present);
    EXPECT_FALSE(present);
    // A second registration under another name returns 0 yet keeps the first name, and a later
    // enrolment leaves the name alone too.
    EXPECT_EQ(registerCategory(kCategory, "Other name"), 0);
    EXPECT_EQ(storedName(kCategory), "Decoders");
    ASSERT_EQ(enrol(1), S_OK);
    EXPECT_EQ(storedName(kCategory), "Decoders");
}

TEST(ComponentCategoryTest, EnumeratorWalksACopy)
{
    const GUID members[] = {member(1), member(2)};
    CategoryEnumerator e(members, 2);
    EXPECT_EQ(*e.first(), member(1));
    EXPECT_EQ(*e.next(), member(2));
    EXPECT_EQ(e.next(), nullptr);
    // After the walk reaches null, first() starts over. A null array with a nonzero count yields
    // nothing.
    EXPECT_EQ(*e.first(), member(1)); // first starts over
    CategoryEnumerator empty(nullptr, 5);
    EXPECT_EQ(empty.first(), nullptr);
    EXPECT_EQ(empty.next(), nullptr);
}

TEST(ComponentCategoryTest, AListBeyondTwoKilobytesIsKept)
{
    QVTest::ScopedRegistry registry;
    // 200 members at 16 bytes each make 3200 bytes. The list is written directly, then a single
    // enrolment must keep all 200 behind the new member.
    std::vector<GUID> many;
    for (uint32_t n = 0; n < 200; ++n) // 3,200 bytes
        many.push_back(member(100 + n));
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, classKeyName(kCategory).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "value", 0, REG_BINARY, reinterpret_cast<const BYTE*>(many.data()),
                       static_cast<DWORD>(many.size() * 16));
        RegCloseKey(key);
    }
    EXPECT_EQ(enumerated(kCategory).size(), 200u);
    ASSERT_EQ(enrol(1), S_OK);
    std::vector<GUID> stored = storedMembers(kCategory);
    ASSERT_EQ(stored.size(), 201u);
    EXPECT_EQ(stored[0], member(1));
    EXPECT_TRUE(std::equal(many.begin(), many.end(), stored.begin() + 1));
}

TEST(ComponentCategoryTest, ConcurrentEnrolmentsLoseNoMember)
{
    QVTest::ScopedRegistry registry;
    constexpr uint32_t processes = 4, each = 4;
    std::vector<pid_t> children;
    // Each child enrols its own four members and exits with its failure count as its status. _exit
    // skips atexit handlers and static destructors in the child, leaving teardown to the parent.
    for (uint32_t p = 0; p < processes; ++p) {
        pid_t pid = ::fork();
        if (pid == 0) {
            int failures = 0;
            for (uint32_t i = 0; i < each; ++i)
                failures += FAILED(enrol(p * each + i));
            ::_exit(failures);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // All 16 members must be present: no process's rewrite of the list dropped another's member.
    EXPECT_EQ(storedMembers(kCategory).size(), processes * each);
}

TEST(ComponentCategoryTest, ReadersNeverSeeACategoryHalfSaved)
{
    QVTest::ScopedRegistry registry;
    ASSERT_EQ(registerCategory(kCategory, "Kept"), 0);
    ASSERT_EQ(enrol(1), S_OK);
    // The pipe tells the reader to stop. Closing the parent's write end makes the read end
    // readable, at end of file, for select.
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    pid_t reader = ::fork();
    if (reader == 0) {
        ::close(done[1]);
        int missing = 0;
        // The count caps the loop, so the child ends even if the signal never comes.
        for (int i = 0; i < 100000; ++i) { // bounded; ends when the writer is done
            if (storedName(kCategory) != "Kept" || storedMembers(kCategory).empty())
                ++missing;
            // A zero timeout turns select into a poll, so each pass checks for the signal without
            // waiting.
            struct timeval zero = {0, 0};
            fd_set set;
            FD_ZERO(&set);
            FD_SET(done[0], &set);
            if (::select(done[0] + 1, &set, nullptr, nullptr, &zero) > 0)
                break;
        }
        ::_exit(missing > 0 ? 1 : 0);
    }
    ::close(done[0]);
    for (int i = 0; i < 15; ++i) { // every one rewrites the whole category
        // Member 1 stays enrolled the whole time, so a reader should never find the list empty.
        ASSERT_EQ(enrol(2), S_OK);
        ASSERT_EQ(withdraw(2), S_OK);
    }
    ::close(done[1]);
    int status = 0;
    ::waitpid(reader, &status, 0);
    // The child exits with 1 if any sample saw a name other than "Kept" or an empty list.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
} // namespace Quorvel
