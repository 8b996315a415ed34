/*
 * Tests self-registration. registerObjectMap writes one class key per map entry with its name and
 * the module path, and enrolInCategory adds a category membership plus extension and MIME values,
 * or a described value, on the class key. unregisterObjectMap removes class keys but leaves
 * memberships, which then can no longer be withdrawn. Each test runs against a fresh
 * ScopedRegistry whose whole text can be read or overwritten, which lets tests check idempotence
 * and failure on a corrupt store.
 */
#include "decoder_shell/com/SelfRegistration.h"

#include "support/ClassKey.h"
#include "support/ComponentCategory.h"
#include "tests/common/ScopedRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Quorvel {
namespace {

// These classes are registered but never created, so any distinct values serve.
constexpr CLSID kFirst = {0x5E1F0001, 0, 0, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr CLSID kSecond = {0x5E1F0002, 0, 0, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr CLSID kThird = {0x5E1F0003, 0, 0, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr GUID kDecoders = {0x5E1FCA70, 0, 0, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr GUID kProxies = {0x5E1FCA71, 0, 0, {2, 2, 2, 2, 2, 2, 2, 2}};

// Registration never constructs objects, so this is not called.
HRESULT neverCreated(IUnknown*, void**)
{
    return E_UNEXPECTED;
}

// The third entry has no name, so its key gets a path but no name value.
const ObjectMapEntry kMap[] = {
    {&kFirst, neverCreated, "First Decoder", 0, 0},
    {&kSecond, neverCreated, "Second Decoder", 0, 0},
    {&kThird, neverCreated, nullptr, 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

// The marker strings let a missing key, a missing value and a real value be compared as strings.
std::string value(const CLSID& clsid, const char* name)
{
    std::unique_ptr<ClassKey> key(openClassKey(clsid, false));
    if (!key)
        return "<no key>";
    char buffer[256] = {};
    uint32_t size = sizeof buffer;
    return SUCCEEDED(key->getValue(name, buffer, &size)) ? buffer : "<no value>";
}

// Members come back in the enumerator's order, which the tests expect to be newest first.
std::vector<GUID> members(const GUID& category)
{
    std::unique_ptr<CategoryEnumerator> e(enumerateCategory(category));
    std::vector<GUID> out;
    for (const GUID* g = e->first(); g; g = e->next())
        out.push_back(*g);
    return out;
}

// The registration a decoder library makes: its map, then its classes' categories.
void registerAll()
{
    // A failed ASSERT here only returns from this helper; the calling test goes on.
    ASSERT_EQ(registerObjectMap(kMap, "/opt/lib/decoder.so"), S_OK);
    ASSERT_EQ(enrolInCategory(kFirst, kDecoders, "ond", "image/x-first"), S_OK);
    ASSERT_EQ(enrolInCategory(kSecond, kDecoders, "qlt", "image/x-second"), S_OK);
    // A different category may carry the same extension and MIME type as kFirst.
    ASSERT_EQ(enrolInCategory(kThird, kProxies, "ond", "image/x-first"), S_OK);
}

TEST(SelfRegistrationTest, WritesClassKeysAndMemberships)
{
    QVTest::ScopedRegistry registry;
    registerAll();
    EXPECT_EQ(value(kFirst, "name"), "First Decoder");
    EXPECT_EQ(value(kThird, "name"), "<no value>");
    for (const CLSID* c : {&kFirst, &kSecond, &kThird})
        EXPECT_EQ(value(*c, "path"), "/opt/lib/decoder.so");
    EXPECT_EQ(value(kSecond, "ext"), "qlt");
    EXPECT_EQ(value(kSecond, "mimetype"), "image/x-second");
    // Newest member first.
    EXPECT_EQ(members(kDecoders), (std::vector<GUID>{kSecond, kFirst}));
    EXPECT_EQ(members(kProxies), (std::vector<GUID>{kThird}));

    // Registering again changes nothing.
    std::string first = registry.text();
    // The text of the registry after a second registration must match the first exactly.
    registerAll();
    EXPECT_EQ(registry.text(), first);
}

TEST(SelfRegistrationTest, ExportPluginsWriteADescription)
{
    QVTest::ScopedRegistry registry;
    // With the fifth argument, the text is stored under that value name and no mimetype is
    // written.
    ASSERT_EQ(enrolInCategory(kFirst, kDecoders, "tifw", "Tiff with tfw files", "desc"), S_OK);
    EXPECT_EQ(value(kFirst, "desc"), "Tiff with tfw files");
    EXPECT_EQ(value(kFirst, "mimetype"), "<no value>");
    // Null extension and MIME type still enrol the class, just without those values.
    ASSERT_EQ(enrolInCategory(kSecond, kDecoders, nullptr, nullptr), S_OK);
    EXPECT_EQ(value(kSecond, "ext"), "<no value>");
    EXPECT_EQ(members(kDecoders), (std::vector<GUID>{kSecond, kFirst}));
}

TEST(SelfRegistrationTest, UnregisteringRemovesClassKeysAndLeavesCategories)
{
    QVTest::ScopedRegistry registry;
    registerAll();
    EXPECT_EQ(withdrawFromCategory(kFirst, kDecoders), S_OK);
    // A class already withdrawn is no longer a member.
    EXPECT_EQ(withdrawFromCategory(kFirst, kDecoders), E_FAIL); // no longer a member
    EXPECT_EQ(withdrawFromCategory(kThird, kDecoders), E_FAIL);
    EXPECT_EQ(members(kDecoders), (std::vector<GUID>{kSecond}));

    // Removing class keys leaves the kDecoders membership, as the check below shows.
    EXPECT_EQ(unregisterObjectMap(kMap), S_OK);
    for (const CLSID* c : {&kFirst, &kSecond, &kThird})
        EXPECT_EQ(value(*c, "name"), "<no key>");
    EXPECT_EQ(members(kDecoders), (std::vector<GUID>{kSecond}));
    // A member whose class key is gone cannot be withdrawn.
    EXPECT_EQ(withdrawFromCategory(kSecond, kDecoders), E_FAIL);
    // Nothing left to remove is no failure.
    EXPECT_EQ(unregisterObjectMap(kMap), S_OK);
}

TEST(SelfRegistrationTest, ReportsWhatCouldNotBeWritten)
{
    QVTest::ScopedRegistry registry;
    // Without a module path no usable server entry can be written.
    EXPECT_EQ(registerObjectMap(kMap, nullptr), SELFREG_E_CLASS);
    EXPECT_EQ(value(kSecond, "name"), "Second Decoder"); // every entry was tried

    // After the store is overwritten with unreadable text, each call fails and leaves the text as
    // it was.
    registry.writeText("corrupt");
    EXPECT_EQ(registerObjectMap(kMap, "/x.so"), HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT));
    EXPECT_TRUE(FAILED(enrolInCategory(kFirst, kDecoders, "ond", "image/x-first")));
    EXPECT_TRUE(FAILED(unregisterObjectMap(kMap)));
    EXPECT_EQ(registry.text(), "corrupt");
}

} // namespace
} // namespace Quorvel
