/*
 * Checks that one client document can import server answers on one thread while another thread
 * decodes it. A twin document first writes the header request and then the data request, gets each
 * answered by the server from the written image, and records every request with its answer. A
 * fresh document then receives those pairs on a fetcher thread while the main thread keeps
 * decoding. The final full-resolution decode must equal decoding the written file directly.
 */
#include "quiblet/docimage/DocumentImageItem.h"

#include "format/container/ContainerItemServer.h"
#include "tests/quiblet/docimage/DocumentFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

using DocumentThreads = ConverterScope;

// The fetch side imports answers while a reading thread decodes from the same block store.
TEST_F(DocumentThreads, DecodingWhileAnswersArrive)
{
    OG3WriteOptions options;
    options.levels = 2;
    options.blockSize = 8;
    const WrittenImage w = writeTestImage(48, 40, 3, options);
    const std::vector<uint8_t> schema = schemaOf(w.bytes);
    const RegionRect whole{0, 0, 47, 39};
    const ImageRect region(0, 0, 0, 47, 39, 0);

    // The requests and answers, worked out first by a twin document.
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> exchanges;
    {
        // The twin imports each answer before writing its next request, so the recorded data
        // request is the one written after the header answer arrived.
        ClientDocument twin(schema);
        ASSERT_EQ(twin.status, 0);
        for (int step = 0; step < 2; ++step) {
            auto request = emptyMemory();
            bool requested = false;
            ASSERT_EQ(step == 0 ? twin.item->writeHeaderRequest(whole, 0, *request, requested)
                                : twin.item->writeDataRequest(whole, 0, *request, requested),
                      0);
            const std::vector<uint8_t> answer = serverAnswer(w.bytes, bytesOf(*request));
            exchanges.emplace_back(bytesOf(*request), answer);
            auto in = memoryStreamOf(exchanges.back().first);
            auto out = memoryStreamOf(answer);
            ASSERT_EQ(twin.item->importAnswer(*in, *out), 0);
        }
    }

    ClientDocument document(schema);
    ASSERT_EQ(document.status, 0);
    std::atomic<bool> imported{false};
    std::thread fetcher([&] {
        for (const auto& [request, answer] : exchanges) {
            auto in = memoryStreamOf(request);
            auto out = memoryStreamOf(answer);
            EXPECT_EQ(document.item->importAnswer(*in, *out), 0);
            bool complete = false;
            uint32_t counts[4] = {};
            EXPECT_EQ(document.item->measureRegion(whole, 0, complete, counts[0], counts[1], counts[2], counts[3]),
                      0);
        }
        imported = true;
    });
    int decodes = 0;
    // Runs until the fetcher has finished and at least two decodes are done, so decoding overlaps
    // the imports yet still happens twice if the fetcher wins the race.
    while (!imported || decodes < 2) {
        // Levels cycle 0, 1, 2; at level 2 the region is 0..11 by 0..9, from 47 >> 2 and 39 >> 2.
        const int level = decodes % 3;
        const Decoded partial =
            document.decode(ImageRect(0, 0, 0, ((48 - 1) >> level), ((40 - 1) >> level), 0), level);
        EXPECT_GT(partial.samples.size(), 0u);
        ++decodes;
    }
    fetcher.join();
    // Only after join is every answer imported, so the whole region at level 0 can match the
    // direct decode.
    EXPECT_EQ(document.decode(region, 0).samples, decodeFile(w.bytes, region, 0).samples);
}

} // namespace
