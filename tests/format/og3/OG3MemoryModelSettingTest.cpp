/*
 * Checks that readMemoryModelSetting reads the variable named kMemoryModelVariable. The first six
 * characters of the value decide, and case matters; unset, empty, shorter or unknown values give
 * the automatic model.
 */
#include "format/og3/OG3BlockCache.h"

#include "tests/common/ScopedEnvironment.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using QuorvelTest::ScopedEnvironment;

TEST(OG3MemoryModelSetting, ReadsTheEnvironment)
{
    const struct {
        const char* value;
        MemoryModel model;
    } cases[] = {
        {nullptr, MEMORY_MODEL_AUTO},
        {"partial", MEMORY_MODEL_PARTIAL},
        {"partia", MEMORY_MODEL_PARTIAL},      // six characters decide
        {"partiality", MEMORY_MODEL_PARTIAL},
        {"parti", MEMORY_MODEL_AUTO},
        {"full", MEMORY_MODEL_FULL},
        {"fullest", MEMORY_MODEL_FULL},
        {"old", MEMORY_MODEL_OLD},
        {"olden", MEMORY_MODEL_OLD},
        {"default", MEMORY_MODEL_AUTO},
        {"", MEMORY_MODEL_AUTO},
        {"FULL", MEMORY_MODEL_AUTO},
    };
    for (const auto& c : cases) {
        // The variable is set, or left unset for null, for this case only.
        ScopedEnvironment variable(kMemoryModelVariable, c.value);
        EXPECT_EQ(readMemoryModelSetting(), c.model) << (c.value ? c.value : "(unset)");
    }
}
