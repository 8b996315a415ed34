// The Quiblet decoder through COM in one process: an Ondril decoder serves the items of a file,
// a host container fetches them into local files, and the Quiblet decoder opens the document,
// fetches on its worker or on the caller's thread, reads regions equal to a direct decode,
// keeps message-list documents in its cache, and copes with hosts that fail or misbehave.
#include "tests/decoder_shell/QuibletDecoderFixture.h"

using namespace Quorvel;
using namespace QVTest;
using namespace QuorvelTest;

namespace {

TEST_F(QuibletDecoderTest, WithoutASchemaTheContainerServesJpegTiles)
{
    ASSERT_EQ(openClient("http://maps.example/q?img=x", HostAnswer::NoSchema), S_OK);
    EXPECT_EQ(host->items, 1);
    ImageInfo info;
    ASSERT_EQ(client->GetImageInfo(&info), S_OK);
    EXPECT_EQ(info.width, host->imageInfo.width);
    EXPECT_EQ(info.flags & ONDRIL_IMAGE_INFO_FLAGS, ONDRIL_IMAGE_INFO_FLAGS);
    EXPECT_EQ(query<IAllocationSettings>(client, IID_IAllocationSettings), nullptr);
    IRequestStatus* status = query<IRequestStatus>(client, IID_IRequestStatus);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetRequestSequence(nullptr), 0);
    status->Release();
    Read read(0, 0, 1, 1, 1.0);
    EXPECT_EQ(client->ReadRegion(&read.request, 0, nullptr), S_OK);
}

TEST_F(QuibletDecoderTest, JpegTilesAreAskedForByTheirPlaceInTheImageAndCounted)
{
    ASSERT_NO_FATAL_FAILURE(openTileContainer());
    host->jpegTile = writeJpeg(jpegTestPattern(16, 12, 3));
    IRequestStatus* status = query<IRequestStatus>(client, IID_IRequestStatus);
    ASSERT_NE(status, nullptr);

    // A quarter of the image at half size: 16 x 12 display pixels from (8, 6).
    Read read(8, 6, 16, 12, 0.5);
    ASSERT_EQ(client->ReadRegion(&read.request, 1, nullptr), S_OK);
    EXPECT_EQ(host->tileLevel, 1);
    EXPECT_DOUBLE_EQ(host->tileRect.x, 0.25);
    EXPECT_DOUBLE_EQ(host->tileRect.y, 0.25);
    EXPECT_DOUBLE_EQ(host->tileRect.width, 0.5);
    EXPECT_DOUBLE_EQ(host->tileRect.height, 0.5);
    EXPECT_EQ(read.memory, decodeJpeg(host->jpegTile).samples);
    EXPECT_EQ(read.request.complete, 1);
    EXPECT_EQ(status->GetRequestSequence(nullptr), 1);

    // A tile that is no JPEG file fails the read and is not counted; mode 0 asks for nothing.
    host->jpegTile.assign(100, 0x42);
    Read bad(0, 0, 16, 12, 0.25);
    EXPECT_EQ(client->ReadRegion(&bad.request, 1, nullptr), E_FAIL);
    EXPECT_EQ(status->GetRequestSequence(nullptr), 1);
    host->tileLevel = -1000;
    EXPECT_EQ(client->ReadRegion(&bad.request, 0, nullptr), S_OK);
    EXPECT_EQ(host->tileLevel, -1000);
    host->jpegTile.clear();
    EXPECT_EQ(client->ReadRegion(&bad.request, 1, nullptr), E_FAIL);

    // Sizes no tile region holds are refused without touching the buffer; the next read is whole.
    host->jpegTile = writeJpeg(jpegTestPattern(16, 12, 3));
    for (const double size : {1e10, 4294967296.0, std::numeric_limits<double>::quiet_NaN()}) {
        Read huge(8, 6, 16, 12, 0.5);
        huge.request.width = size;
        EXPECT_EQ(client->ReadRegion(&huge.request, 1, nullptr), E_FAIL) << size;
        EXPECT_EQ(huge.memory, std::vector<uint8_t>(huge.memory.size(), UNWRITTEN)) << size;
    }
    Read again(8, 6, 16, 12, 0.5);
    ASSERT_EQ(client->ReadRegion(&again.request, 1, nullptr), S_OK);
    EXPECT_EQ(again.memory, decodeJpeg(host->jpegTile).samples);
    status->Release();
}

TEST_F(QuibletDecoderTest, OpenReportsWhatTheHostRefuses)
{
    {
        host = QuibletHost::create("http://maps.example/q?img=x", nullptr);
        host->nameResult = E_ACCESSDENIED;
        client = createDecoder(CLSID_QuibletDecoder);
        client->SetSource(host);
        EXPECT_EQ(client->Open(), E_ACCESSDENIED);
        closeClient();
    }
    {
        host = QuibletHost::create("http://maps.example/q?img=x", nullptr);
        host->offerContainer = false;
        client = createDecoder(CLSID_QuibletDecoder);
        client->SetSource(host);
        EXPECT_EQ(client->Open(), E_NOINTERFACE);
        closeClient();
    }
    {
        host = QuibletHost::create("http://maps.example/q?img=x", nullptr);
        host->imageInfoResult = E_OUTOFMEMORY;
        client = createDecoder(CLSID_QuibletDecoder);
        client->SetSource(host);
        EXPECT_EQ(client->Open(), E_OUTOFMEMORY);
        ImageInfo info;
        EXPECT_EQ(client->GetImageInfo(&info), E_FAIL);
        closeClient();
    }
    client = createDecoder(CLSID_QuibletDecoder);
    EXPECT_EQ(client->Open(), E_FAIL); // no source
}

TEST_F(QuibletDecoderTest, AHostileSchemaAnswerLeavesJpegTileMode)
{
    serve(og3Image(40, 30, 3, 2).bytes);
    for (const HostAnswer answer : {HostAnswer::Unterminated, HostAnswer::Huge, HostAnswer::Fail}) {
        ASSERT_EQ(openClient("http://maps.example/q?img=x", answer), S_OK) << int(answer);
        EXPECT_EQ(query<IAllocationSettings>(client, IID_IAllocationSettings), nullptr) << int(answer);
    }
}

TEST_F(QuibletDecoderTest, AnOG3ContainerReadsAsTheFileAtEveryLevel)
{
    serve(og3Image(70, 45, 3, 3).bytes);
    ASSERT_EQ(openClient(), S_OK);
    ImageInfo info, served;
    ASSERT_EQ(client->GetImageInfo(&info), S_OK);
    ASSERT_EQ(server->GetImageInfo(&served), S_OK);
    EXPECT_EQ(info.width, 70);
    EXPECT_EQ(info.height, 45);
    EXPECT_EQ(info.bands, served.bands);
    expectSameAsServer(0, 0, 70, 45, 1.0);
    expectSameAsServer(10, 5, 30, 20, 1.0);
    expectSameAsServer(0, 0, 35, 23, 0.5);
    expectSameAsServer(3, 2, 9, 6, 0.125);

    IAllocationSettings* settings = query<IAllocationSettings>(client, IID_IAllocationSettings);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->Completeness(), 1.0f);
    EXPECT_EQ(settings->SetCompleteness(0.0f), E_FAIL);
    EXPECT_EQ(settings->SetCompleteness(1.5f), E_FAIL);
    EXPECT_EQ(settings->SetCompleteness(0.25f), S_OK);
    EXPECT_EQ(settings->Completeness(), 0.25f);
    EXPECT_EQ(settings->SetTargetSize(-1), S_OK);
    EXPECT_EQ(settings->TargetSize(), -1);
    settings->Release();
}

TEST_F(QuibletDecoderTest, ModeZeroAnnouncesTheViewAndLeavesTheBufferAlone)
{
    serve(og3Image(64, 48, 3, 2).bytes);
    ASSERT_EQ(openClient(), S_OK);
    Read view(8, 8, 32, 24, 1.0);
    view.request.complete = 1;
    RecordingProgressSink progress;
    ASSERT_EQ(client->ReadRegion(&view.request, 0, &progress), S_OK);
    EXPECT_EQ(view.request.complete, 0);
    EXPECT_EQ(view.memory, std::vector<uint8_t>(view.memory.size(), UNWRITTEN));
    // The sink hears 0.1, 0.49 and 1.0 (recorded as whole numbers).
    const std::vector<std::string> heard = {"begin", "progress 0", "progress 0", "progress 1", "end 1"};
    EXPECT_EQ(progress.events, heard);
}

TEST_F(QuibletDecoderTest, GeoreferenceAndMetadataComeFromTheDocument)
{
    const WrittenMosaic mosaic = writeMosaic({{40, 30, 2, 0, 0}, {40, 30, 2, 40, 10}}, 1);
    serve(mosaic.bytes);
    ASSERT_EQ(openClient(), S_OK);
    IGeoReference* served = query<IGeoReference>(server, IID_IGeoReference);
    IGeoReference* streamed = query<IGeoReference>(client, IID_IGeoReference);
    ASSERT_NE(served, nullptr);
    ASSERT_NE(streamed, nullptr);
    GeoReference expected{}, actual{};
    ASSERT_EQ(served->GetGeoReference(&expected), S_OK);
    ASSERT_EQ(streamed->GetGeoReference(&actual), S_OK);
    EXPECT_EQ(actual.xOrigin, expected.xOrigin);
    EXPECT_EQ(actual.yOrigin, expected.yOrigin);
    EXPECT_EQ(actual.xResolution, expected.xResolution);
    EXPECT_EQ(actual.yResolution, expected.yResolution);
    EXPECT_EQ(streamed->GetGeoReference(nullptr), E_INVALIDARG);
    EXPECT_EQ(streamed->SetGeoReference(&actual), E_NOTIMPL);
    served->Release();
    streamed->Release();
    IMetadataAccess* metadata = query<IMetadataAccess>(client, IID_IMetadataAccess);
    ASSERT_NE(metadata, nullptr);
    int count = -1;
    EXPECT_EQ(metadata->GetCount(&count), S_OK);
    EXPECT_GE(count, 0);
    metadata->Release();

    // A container without a schema has no document to describe.
    ASSERT_EQ(openClient("http://maps.example/q?img=x", HostAnswer::NoSchema), S_OK);
    metadata = query<IMetadataAccess>(client, IID_IMetadataAccess);
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(metadata->GetCount(&count), E_FAIL);
    EXPECT_EQ(metadata->First(), E_FAIL);
    metadata->Release();
    streamed = query<IGeoReference>(client, IID_IGeoReference);
    EXPECT_EQ(streamed->GetGeoReference(&actual), E_NOINTERFACE); // the container answers no georeference
    streamed->Release();
}

TEST_F(QuibletDecoderTest, ModeOnePollingSeesRisingNumbersUntilComplete)
{
    serve(og3Image(64, 48, 3, 2).bytes);
    ASSERT_EQ(openClient(), S_OK);
    IRequestStatus* status = query<IRequestStatus>(client, IID_IRequestStatus);
    ASSERT_NE(status, nullptr);
    Read view(0, 0, 64, 48, 1.0);
    ASSERT_EQ(client->ReadRegion(&view.request, 0, nullptr), S_OK);
    EXPECT_EQ(view.request.complete, 0);
    int last = 0;
    int seen = 0;
    Read poll(0, 0, 64, 48, 1.0);
    for (int i = 0; i < 3000 && !poll.request.complete; ++i) {
        ASSERT_EQ(client->ReadRegion(&poll.request, 1, nullptr), S_OK);
        const int number = status->GetRequestSequence(&poll.request);
        EXPECT_GE(number, last);
        seen += number > last;
        last = number;
        if (!poll.request.complete)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(poll.request.complete, 1);
    // Completeness is what the document holds: a read may see the region whole just before the
    // attempt that brought it gives the request its number.
    for (int i = 0; i < 3000 && !seen; ++i) {
        seen += status->GetRequestSequence(&poll.request) > last;
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    status->Release();
    EXPECT_GE(seen, 1);
    Read direct(0, 0, 64, 48, 1.0);
    EXPECT_EQ(poll.memory, readThrough(server, direct, 1));
}

TEST_F(QuibletDecoderTest, DestructionWhileTheWorkerWaitsOnTheHostIsClean)
{
    holdTheWorkerInTheHost();
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        host->release();
    });
    client->Release();
    client = nullptr;
    release.join();
}

TEST_F(QuibletDecoderTest, AHostDroppingTheDecoderInsideTheWorkersFetchEndsItOnThatThread)
{
    // The worker's fetch waits in the host, which holds the last reference by then.
    holdTheWorkerInTheHost();
    {
        std::lock_guard<std::mutex> guard(host->lock);
        host->releaseInItem = client;
    }
    client = nullptr;
    host->release();
    // The decoder lets go of the host as it goes, and the worker leaves the host's call.
    bool ended = false;
    for (int i = 0; i < 20000 && !ended; ++i) {
        {
            std::lock_guard<std::mutex> guard(host->lock);
            ended = host->releaseInItem == nullptr && host->inside == 0 && host->references() == 1;
        }
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(ended);
}

TEST_F(QuibletDecoderTest, AFailingHostFailsAModeTwoReadAndARecoveredOneReadsTheFile)
{
    // A message list's region fetch fails; a document container's header pass fails first.
    // Either way the fetch failure is the read's result, and once the host serves again the
    // next read is whole.
    const std::vector<uint8_t> files[] = {writeOG2File(og2TestPixels(50, 37, 3)), og3Image(64, 48, 3, 2).bytes};
    for (const std::vector<uint8_t>& file : files) {
        serve(file);
        ASSERT_EQ(openClient(), S_OK);
        {
            std::lock_guard<std::mutex> guard(host->lock);
            host->answer = HostAnswer::Fail;
        }
        Read read(0, 0, 50, 37, 1.0);
        EXPECT_EQ(client->ReadRegion(&read.request, 2, nullptr), HRESULT(0x80040001u));
        EXPECT_EQ(read.request.complete, 0);
        {
            std::lock_guard<std::mutex> guard(host->lock);
            host->answer = HostAnswer::Serve;
        }
        expectSameAsServer(0, 0, 50, 37, 1.0);
        closeClient();
        items->Release();
        items = nullptr;
        server->Release();
        server = nullptr;
    }
}

TEST_F(QuibletDecoderTest, ModeOnePollingThroughAFailingHostIsNeverCompleteAndCompletesAfterRecovery)
{
    serve(og3Image(64, 48, 3, 2).bytes);
    ASSERT_EQ(openClient("http://maps.example/q?cat=tests&img=served", HostAnswer::SchemaOnly), S_OK);
    auto failures = [&] {
        std::lock_guard<std::mutex> guard(host->lock);
        return host->failed;
    };
    // Every poll asks again; while the host fails nothing is complete, however long it fails.
    Read poll(0, 0, 64, 48, 1.0);
    for (int i = 0; i < 3000 && failures() < 12; ++i) {
        ASSERT_EQ(client->ReadRegion(&poll.request, 1, nullptr), S_OK);
        ASSERT_EQ(poll.request.complete, 0) << "after " << failures() << " failed fetches";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(failures(), 12);

    {
        std::lock_guard<std::mutex> guard(host->lock);
        host->answer = HostAnswer::Serve;
    }
    for (int i = 0; i < 3000 && !poll.request.complete; ++i) {
        ASSERT_EQ(client->ReadRegion(&poll.request, 1, nullptr), S_OK);
        if (!poll.request.complete)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(poll.request.complete, 1);
    Read direct(0, 0, 64, 48, 1.0);
    EXPECT_EQ(poll.memory, readThrough(server, direct, 1));
}

TEST_F(QuibletDecoderTest, AnOG2FileReadsAsTheFile)
{
    OG2WriteOptions options;
    options.levels = 3;
    serve(writeOG2File(og2TestPixels(50, 37, 3), options));
    ASSERT_EQ(openClient(), S_OK);
    EXPECT_EQ(query<IAllocationSettings>(client, IID_IAllocationSettings), nullptr);
    expectSameAsServer(0, 0, 50, 37, 1.0);
    expectSameAsServer(5, 4, 20, 10, 1.0);
    expectSameAsServer(0, 0, 13, 10, 0.25);
}

TEST_F(QuibletDecoderTest, AMosaicReadsAsTheFile)
{
    const WrittenMosaic mosaic = writeMosaic({{40, 30, 2, 0, 0}, {40, 30, 2, 40, 10}}, 3);
    serve(mosaic.bytes);
    ASSERT_EQ(openClient(), S_OK);
    expectSameAsServer(0, 0, mosaic.width, mosaic.height, 1.0);
    expectSameAsServer(30, 5, 20, 20, 1.0);
    expectSameAsServer(0, 0, (mosaic.width + 1) / 2, (mosaic.height + 1) / 2, 0.5);
}

TEST_F(QuibletDecoderTest, AMosaicTileHoldingTheWholeRegionGetsAllOfATargetNearNoLimit)
{
    // The region lies in the first tile alone, which gets the whole target: near the top of
    // the range it must stay near the top, not wrap round to a byte or two.
    const WrittenMosaic mosaic = writeMosaic({{40, 30, 2, 0, 0}, {40, 30, 2, 40, 10}}, 3);
    serve(mosaic.bytes);
    for (const int target : {-1, -1024, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 1 << 20}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(openClient(), S_OK);
        IAllocationSettings* settings = query<IAllocationSettings>(client, IID_IAllocationSettings);
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->SetTargetSize(target), S_OK);
        settings->Release();
        expectSameAsServer(0, 0, 30, 20, 1.0);
        expectSameAsServer(0, 0, mosaic.width, mosaic.height, 1.0);
    }
}

TEST_F(QuibletDecoderTest, DestructionWritesTheCacheAndReopeningServesFromItAlone)
{
    serve(writeOG2File(og2TestPixels(50, 37, 3)));
    const std::string url = "http://maps.example/q?cat=tests&img=served/file";
    ASSERT_EQ(openClient(url), S_OK);
    Read first(0, 0, 50, 37, 1.0);
    const std::vector<uint8_t> pixels = readThrough(client, first, 2);
    ASSERT_EQ(first.request.complete, 1);
    closeClient();
    const std::string cache = folder.path() + "/Quorvel/quiblets/maps.example/tests/served-file.qlt";
    ASSERT_TRUE(fileExists(QVFileSpec(cache.c_str())));

    // Only the schema comes from the host now; the worker finds the region whole at once.
    ASSERT_EQ(openClient(url, HostAnswer::SchemaOnly), S_OK);
    Read again(0, 0, 50, 37, 1.0);
    for (int i = 0; i < 3000 && !again.request.complete; ++i) {
        EXPECT_EQ(readThrough(client, again, 1), pixels);
        if (!again.request.complete)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(again.request.complete, 1);
    {
        std::lock_guard<std::mutex> guard(host->lock);
        EXPECT_EQ(host->items, 1);
        EXPECT_EQ(host->failed, 0);
    }
    closeClient();
    // A session that took nothing in leaves the cache as it was.
    EXPECT_TRUE(fileExists(QVFileSpec(cache.c_str())));
}

TEST_F(QuibletDecoderTest, WhereTheCacheFolderIsNotTheUsersAloneDocumentsAreReadUncached)
{
    serve(writeOG2File(og2TestPixels(50, 37, 3)));
    const std::string url = "http://maps.example/q?cat=tests&img=refused";
    const std::string cacheFolder = folder.path() + "/Quorvel";
    TemporaryDirectory elsewhere;
    const std::function<void()> refusals[] = {
        [&] { ASSERT_EQ(::symlink(elsewhere.path().c_str(), cacheFolder.c_str()), 0); },
        [&] {
            ASSERT_EQ(::mkdir(cacheFolder.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(cacheFolder.c_str(), 0777), 0);
        },
    };
    for (const auto& refuse : refusals) {
        std::filesystem::remove_all(cacheFolder);
        refuse();
        ASSERT_FALSE(HasFatalFailure());
        for (int session = 0; session < 2; ++session) {
            ASSERT_EQ(openClient(url), S_OK);
            expectSameAsServer(0, 0, 50, 37, 1.0);
            expectSameAsServer(5, 4, 20, 10, 0.5);
            closeClient();
        }
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
        EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::canonical(cacheFolder)));
    }
}

TEST_F(QuibletDecoderTest, AFailedSaveKeepsTheOldCache)
{
    serve(writeOG2File(og2TestPixels(50, 37, 3)));
    const std::string url = "http://maps.example/q?cat=tests&img=kept";
    const std::string cache = folder.path() + "/Quorvel/quiblets/maps.example/tests/kept.qlt";
    // Nothing arrives in this session: the source has nothing to save.
    ASSERT_EQ(openClient(url, HostAnswer::SchemaOnly), S_OK);
    std::ofstream(cache) << "earlier";
    closeClient();
    std::ifstream in(cache);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "earlier");
}

TEST_F(QuibletDecoderTest, CroppedImagesAreCompleteOnlyWithEveryBlockTheirWindowNeeds)
{
    // Crop origins off the 4-pixel block grid at every level; at each level of each crop a
    // fresh client reads an inner window, one at the bottom right edge and the whole level,
    // each the first read to need its edge blocks.
    struct Crop {
        int32_t x0, y0, x1, y1;
        uint8_t level;
    };
    const Crop crops[] = {{5, 3, 30, 21, 0}, {7, 6, 38, 28, 0}, {3, 1, 17, 13, 1}};
    for (const Crop& crop : crops) {
        serve(croppedImage(crop.x0, crop.y0, crop.x1, crop.y1, crop.level));
        ImageInfo info;
        ASSERT_EQ(server->GetImageInfo(&info), S_OK);
        const int levels = 3 - crop.level;
        for (int level = 0; level <= levels; ++level) {
            SCOPED_TRACE("crop (" + std::to_string(crop.x0) + "," + std::to_string(crop.y0) + ") at level " +
                         std::to_string(crop.level) + ", read at level " + std::to_string(level));
            ASSERT_EQ(openClient(), S_OK);
            const int32_t w = (info.width + (1 << level) - 1) >> level;
            const int32_t h = (info.height + (1 << level) - 1) >> level;
            const double m = std::ldexp(1.0, -level);
            expectSameAsServer(w / 4, h / 4, std::max(1, w / 2), std::max(1, h / 3), m);
            expectSameAsServer(w - std::max(1, w / 3), h - std::max(1, h / 3), std::max(1, w / 3),
                               std::max(1, h / 3), m);
            expectSameAsServer(0, 0, w, h, m);
        }
        closeClient();
        items->Release();
        items = nullptr;
        server->Release();
        server = nullptr;
    }

    // A polling host is told complete only once the window's edge blocks are held too.
    serve(croppedImage(5, 3, 30, 21, 0));
    ASSERT_EQ(openClient(), S_OK);
    Read direct(6, 3, 13, 6, 1.0), polled(6, 3, 13, 6, 1.0);
    ASSERT_EQ(pollUntilComplete(polled), S_OK);
    EXPECT_EQ(polled.request.complete, 1);
    EXPECT_EQ(polled.memory, readThrough(server, direct, 1));
}

TEST_F(QuibletDecoderTest, AGivenUpModeOneReadFailsInsteadOfClaimingCompleteness)
{
    // A message list whose host answers every item with its first answer: the fetches succeed
    // and the region never completes, so the worker gives it up after its attempts, and the
    // poll ends with the fetch failure instead of a complete read of what is held.
    serve(writeOG2File(og2TestPixels(50, 37, 3)));
    ASSERT_EQ(openClient("http://maps.example/q?cat=tests&img=served", HostAnswer::Stale), S_OK);
    Read polled(0, 0, 50, 37, 1.0);
    EXPECT_EQ(pollUntilComplete(polled), HRESULT(0x80040001u));
    EXPECT_EQ(polled.request.complete, 0);

    // Once the host serves again, a fetching read brings the region whole, and a polling read
    // then says so.
    {
        std::lock_guard<std::mutex> guard(host->lock);
        host->answer = HostAnswer::Serve;
    }
    expectSameAsServer(0, 0, 50, 37, 1.0);
    Read again(0, 0, 50, 37, 1.0), direct(0, 0, 50, 37, 1.0);
    ASSERT_EQ(client->ReadRegion(&again.request, 1, nullptr), S_OK);
    EXPECT_EQ(again.request.complete, 1);
    EXPECT_EQ(again.memory, readThrough(server, direct, 1));
}

TEST_F(QuibletDecoderTest, AJpegTileSmallerThanTheReadLeavesNoByteOfTheHostsBufferUnwritten)
{
    // Every read is 16 x 12 into memory filled with UNWRITTEN; the tile covers its top left.
    struct Case {
        uint32_t width, height;
        int components;
    };
    const Case cases[] = {{8, 6, 3}, {16, 6, 1}, {8, 12, 3}, {16, 12, 3}};
    ASSERT_NO_FATAL_FAILURE(openTileContainer());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        {
            std::lock_guard<std::mutex> guard(host->lock);
            host->jpegTile = writeJpeg(jpegTestPattern(c.width, c.height, c.components));
        }
        const JpegTestImage tile = decodeJpeg(host->jpegTile);
        Read read(8, 6, 16, 12, 0.5);
        ASSERT_EQ(client->ReadRegion(&read.request, 1, nullptr), S_OK);
        EXPECT_EQ(read.request.complete, 1);
        std::vector<uint8_t> expected(read.memory.size(), 0);
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                for (int band = 0; band < 3; ++band)
                    expected[(size_t(y) * 16 + x) * 3 + size_t(band)] =
                        tile.samples[(size_t(y) * c.width + x) * size_t(c.components) +
                                     size_t(c.components == 1 ? 0 : band)];
        EXPECT_EQ(read.memory, expected);
    }
}

} // namespace
