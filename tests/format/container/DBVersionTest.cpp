/*
 * Checks the eight-byte version header: four magic bytes, then four version bytes. It checks the
 * statuses for wrong magic, a refused version and short input, and that the default version writes
 * the current header and counts as current.
 */
#include "format/container/ContainerStatus.h"
#include "format/container/DBVersion.h"
#include "tools/writers/ContainerBuilder.h"

#include <gtest/gtest.h>

using namespace Quorvel;

TEST(DBVersion, ReadHeaderTable)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int status;
    } cases[] = {
        {{'o', 'n', 'd', 'r', 3, 0, 26, 113}, 0},
        {{'o', 'n', 'd', 'r', 9, 0, 26, 0}, 0},
        {{'o', 'n', 'd', 'r', 3, 0, 26, 255}, 0},   // fourth byte negative as a signed byte
        {{'o', 'n', 'd', 'r', 7, 0, 26, 5}, 0},
        {{'o', 'n', 'd', 'r', 3, 0, 26, 200}, 0},
        {{'o', 'n', 'd', 'r', 3, 0, 26, 114}, DB_STS_VERSION},
        {{'o', 'n', 'd', 'r', 3, 0, 27, 0}, DB_STS_VERSION},
        {{'o', 'n', 'd', 'r', 3, 1, 26, 113}, DB_STS_VERSION},
        {{'o', 'n', 'd', 'x', 3, 0, 26, 113}, DB_STS_VERSION},
        {{'O', 'n', 'd', 'r', 3, 0, 26, 113}, DB_STS_VERSION},
        {{'o', 'n', 'd', 'r', 3, 0, 26}, DB_STS_READ},
        {{}, DB_STS_READ},
    };
    // A larger first version byte is accepted whatever follows. With 3, 0, 26, the fourth byte is
    // accepted up to 113 and refused at 114, while 200 and 255 are accepted because they are
    // negative as signed bytes. Any change in the second or third byte is refused.
    for (const Case& c : cases) {
        auto stream = memoryStreamOf(c.bytes);
        DBVersion version(1, 1, 1, 1);
        EXPECT_EQ(version.readHeader(stream.get()), c.status) << testing::PrintToString(c.bytes);
        // A version that was read is kept, also when it is refused.
        if (c.bytes.size() == 8 && c.bytes[3] == 'r' && c.bytes[0] == 'o') {
            EXPECT_TRUE(version == DBVersion(c.bytes[4], c.bytes[5], c.bytes[6], c.bytes[7]));
        }
    }
}

TEST(DBVersion, WriteHeaderAndCurrent)
{
    auto stream = memoryStreamOf({});
    EXPECT_EQ(DBVersion().writeHeader(stream.get()), 0);
    EXPECT_EQ(contentOf(*stream), (std::vector<uint8_t>{'o', 'n', 'd', 'r', 3, 0, 0x1A, 0x71}));
    EXPECT_TRUE(currentDBVersion.isCurrent());
    EXPECT_FALSE(DBVersion(3, 0, 26, 100).isCurrent());
    // A version with an older fourth byte is not current but is still compatible with the current
    // one.
    EXPECT_TRUE(isVersionCompatible(currentDBVersion, DBVersion(3, 0, 26, 100)));
    stream->close();
    // Writing to a closed stream returns DB_STS_WRITE.
    EXPECT_EQ(DBVersion().writeHeader(stream.get()), DB_STS_WRITE);
}
