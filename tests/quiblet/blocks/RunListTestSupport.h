#pragma once
// Run lists as tests compare them: the runs a writer was given, read back run by run.
#include "quiblet/document/RunList.h"
#include "support/QVDynamicMemStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace Quorvel {

using Runs = std::vector<std::pair<uint64_t, bool>>;

// Flushes the writer, writes its precinct stream and reads the runs back.
inline Runs runsOf(RunListWriter& writer)
{
    writer.flush();
    QVDynamicMemStream stream;
    stream.initialize(4096);
    stream.open();
    writer.write(stream);
    stream.seek(0, QV_SEEK_BEG);
    RunListReader reader;
    EXPECT_EQ(reader.read(stream), 0);
    Runs out;
    reader.rewind();
    while (!reader.atEnd()) {
        uint64_t count = 0;
        bool wanted = false;
        EXPECT_EQ(reader.readRun(count, wanted), 0);
        out.emplace_back(count, wanted);
    }
    return out;
}

} // namespace Quorvel
