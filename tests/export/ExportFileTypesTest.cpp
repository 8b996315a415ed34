/*
 * Checks the plain helpers behind the Save-As dialog and plug-in lookup. They take a path's
 * extension, match a wanted extension against a registered one, and build NUL-separated filter
 * text in a fixed buffer. They also read back the extension of a chosen entry and append that
 * extension to a typed name. Each test is table-driven and needs no plug-in or registry.
 */
#include "export/ExportFileTypes.h"

#include <gtest/gtest.h>

#include <string>

using namespace Quorvel;

TEST(ExportFileTypes, TheExtensionComesFromTheFileName)
{
    struct Case {
        const char* path;
        const char* extension;
    } cases[] = {
        {"out.tif", "tif"}, {"/data/out.JPG", "JPG"}, {"out", ""}, {"/data/a.b/name", ""},
        {"C:\\a.b\\name", ""}, {"C:\\a.b\\name.bmp", "bmp"}, {"archive.tar.gz", "gz"}, {"trailing.", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pathExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(pathExtension(nullptr), "");
}

// A match means the wanted text occurs anywhere in the registered extension, ignoring case. So tif
// and fw both serve tifw, while tiff does not fit inside tif. An empty wanted text matches
// anything, even a null registration.
TEST(ExportFileTypes, RegisteredExtensionsServeWhatTheyContainInAnyCase)
{
    struct Case {
        const char* registered;
        const char* wanted;
        bool matches;
    } cases[] = {
        {"tifw", "tif", true}, {"tifw", "t", true}, {"tifw", "fw", true}, {"tifw", "TIF", true},
        {"tif", "tiff", false}, {"jpg", "jpeg", false}, {"jpg", "JPG", true}, {"bmp", "mp", true},
        {"bmp", "", true}, {"", "", true}, {"", "bmp", false}, {nullptr, "bmp", false}, {nullptr, "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extensionMatches(c.registered, c.wanted), c.matches)
            << (c.registered ? c.registered : "(none)") << " / " << c.wanted;
}

TEST(ExportFileTypes, TheFilterListsEveryEntryAndEndsInTwoNuls)
{
    ExportFilter filter;
    const char* entries[][2] = {{"Tiff with tfw files", "tifw"}, {"Tiff files", "tif"}, {"JPEG files", "jpg"},
                                {"BMP files", "bmp"}};
    for (auto& e : entries)
        ASSERT_TRUE(filter.add(e[0], e[1]));
    // Each entry is description, NUL, *.extension, NUL. sizeof expected counts the literal's
    // closing NUL, which gives the list its second terminating NUL.
    const char expected[] = "Tiff with tfw files\0*.tifw\0Tiff files\0*.tif\0JPEG files\0*.jpg\0BMP files\0*.bmp\0";
    EXPECT_EQ(std::string(filter.text(), sizeof expected), std::string(expected, sizeof expected));
    EXPECT_EQ(filter.entries(), 4u);

    // chosenExtension counts entries from 1, so index 0 and any index past the last entry give an
    // empty string.
    const char* chosen[] = {"", ".tifw", ".tif", ".jpg", ".bmp", ""};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(chosenExtension(filter.text(), i), chosen[i]) << i;

    // A description with a dot does not shift the entries.
    ExportFilter dotted;
    dotted.add("Version 1.2 files", "v12");
    dotted.add("BMP files", "bmp");
    EXPECT_EQ(chosenExtension(dotted.text(), 2), ".bmp");
}

TEST(ExportFileTypes, TheFilterNeverOutgrowsItsBuffer)
{
    ExportFilter filter;
    std::string description(1000, 'd');
    size_t added = 0;
    // add returns false once an entry does not fit, leaving the text as it was.
    while (filter.add(description.c_str(), "ext"))
        ++added;
    EXPECT_EQ(added, 4u); // a fifth entry of 1006 bytes does not fit in 4096
    EXPECT_TRUE(filter.add("BMP files", "bmp")); // a smaller one still does
    const char* text = filter.text();
    size_t end = 0;
    // Scans to the first NUL pair; end+1 is then the index of the final NUL, which must lie inside
    // the buffer.
    while (!(text[end] == '\0' && text[end + 1] == '\0'))
        ++end;
    EXPECT_LT(end + 1, EXPORT_FILTER_BUFFER);
    EXPECT_EQ(chosenExtension(text, 5), ".bmp");
}

TEST(ExportFileTypes, TheChosenTypeIsAppendedUnlessTyped)
{
    struct Case {
        const char* name;
        const char* extension;
        const char* fitted;
    } cases[] = {
        {"/d/photo", ".jpg", "/d/photo.jpg"},
        {"/d/photo.JPG", ".jpg", "/d/photo.JPG"},
        {"/d/photo.bmp", ".jpg", "/d/photo.bmp.jpg"},
        {"/d/scan", ".bmp", "/d/scan.bmp"},
        {"/d/a.b/scan", ".bmp", "/d/a.b/scan.bmp"},
        {"/d/scan", "", "/d/scan"},
    };
    for (const Case& c : cases) {
        std::string name = c.name;
        // The extension is appended unless the name already ends with it in any case. A different
        // extension such as .bmp stays and gets .jpg after it, and an empty extension leaves the
        // name alone.
        ASSERT_TRUE(fitNameToExtension(name, c.extension, EXPORT_NAME_BUFFER));
        EXPECT_EQ(name, c.fitted);
    }
    std::string longName(255, 'n');
    // 255 characters plus .tifw do not fit the name buffer, so the call fails and leaves the name
    // untouched.
    EXPECT_FALSE(fitNameToExtension(longName, ".tifw", EXPORT_NAME_BUFFER));
    EXPECT_EQ(longName.size(), 255u);
}
