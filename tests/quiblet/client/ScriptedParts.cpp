/*
 * Provides scripted doubles for exercising a document guard and a fetch worker. ScriptedSource
 * writes plain-text requests ("level N", "region X N #n") and accepts only a response reading
 * "answer to " followed by the request. It counts accepted answers until answersToComplete makes
 * every region complete. Each source call is bracketed by enter and leave, so two calls at once
 * set overlapped. ScriptedContainer::GetItem records each item name and can be held inside until
 * released. It turns the name's hexadecimal pairs back into the request and answers with a file in
 * its temporary folder, or misbehaves in the way `answer` selects.
 */
#include "tests/quiblet/client/ScriptedParts.h"

#include "support/QVStream.h"
#include "tests/decoder_shell/DecoderTestSupport.h"

#include <cstring>
#include <fstream>
#include <memory>

#include <unistd.h>

using namespace Quorvel;

namespace QVTest {

namespace {

// Reads 256-byte chunks until read returns 0 and returns every byte read.
std::string readAll(QVStream& in)
{
    std::string bytes;
    char chunk[256];
    for (uint32_t got; (got = in.read(chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, got);
    return bytes;
}

bool writeText(QVStream& out, const std::string& text)
{
    // Succeeds only when the whole text was written; a short write counts as failure.
    return out.write(text.data(), uint32_t(text.size())) == text.size();
}

} // namespace

void ScriptedSource::enter()
{
    // inside counts the calls running now. A second entry before leave sets overlapped, and
    // nothing here clears it again.
    if (++inside > 1)
        overlapped = true;
}

int ScriptedSource::save(QVStream& out)
{
    enter();
    const bool ok = writeText(out, "answers " + std::to_string(answers.load()));
    leave();
    return ok ? 0 : 2002;
}

int ScriptedSource::load(QVStream& in)
{
    enter();
    const std::string text = readAll(in);
    int status = 2005;
    // Only text starting with "answers " is accepted, and the number after those 8 characters is
    // taken, so "answers 3" sets answers to 3. Anything else returns 2005 and leaves answers
    // unchanged.
    if (text.rfind("answers ", 0) == 0) {
        answers = std::atoi(text.c_str() + 8);
        status = 0;
    }
    leave();
    return status;
}

int ScriptedSource::writeLevelRequest(QVStream& out, const ImageRect&, int level, bool& needed)
{
    enter();
    ++levelRequests;
    // As a real document: the level's items are asked for until they have arrived.
    needed = script_.levelNeeded && !levelAnswered.load();
    const bool ok = writeText(out, "level " + std::to_string(level));
    leave();
    return ok ? 0 : 2002;
}

int ScriptedSource::writeRegionRequest(QVStream& out, const ImageRect& rect, int level, bool& needed)
{
    enter();
    const int number = ++regionRequests;
    // A region is needed while answers are below answersToComplete. With regionWaitsForLevel set,
    // it is needed only once a level answer has arrived. Nothing is written when it is not needed.
    needed = answers.load() < script_.answersToComplete && (levelAnswered.load() || !script_.regionWaitsForLevel);
    const std::string text = "region " + std::to_string(rect.x0) + " " + std::to_string(level) + " #" +
                             std::to_string(script_.sameNameEachTime ? 0 : number);
    const bool ok = !needed || writeText(out, text);
    leave();
    return ok ? 0 : 2002;
}

int ScriptedSource::applyResponse(QVStream& request, QVStream& response)
{
    enter();
    const std::string asked = readAll(request);
    const std::string answer = readAll(response);
    // A non-zero failApplyWith is returned without checking the answer, and nothing is counted.
    int status = script_.failApplyWith;
    if (status == 0 && answer != "answer to " + asked)
        status = 2005;
    if (status == 0) {
        applied.push_back(asked);
        ++answers;
        // An accepted answer to a level request sets levelAnswered, which is what region requests
        // in regionWaitsForLevel mode wait for.
        if (asked.rfind("level", 0) == 0)
            levelAnswered = true;
    }
    leave();
    return status;
}

bool ScriptedSource::isComplete(const ImageRect&, int)
{
    enter();
    // The rectangle and level are ignored: completeness depends only on the number of answers
    // taken in.
    const bool complete = answers.load() >= script_.answersToComplete;
    leave();
    return complete;
}

ScriptedDocument::ScriptedDocument(const SourceScript& script, bool chunked)
{
    auto source = std::make_unique<ScriptedSource>(script);
    // The raw pointer is kept before ownership moves into the guard, so source() still reaches the
    // source.
    source_ = source.get();
    attachSource(std::move(source), chunked);
}

ScriptedContainer* ScriptedContainer::create()
{
    return new ScriptedContainer();
}

HRESULT ScriptedContainer::QueryInterface(REFIID iid, void** out)
{
    // Only IUnknown and IQuibletContainer are answered. Success adds a reference, as COM requires
    // of QueryInterface.
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IQuibletContainer)) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    *out = this;
    AddRef();
    return S_OK;
}

ULONG ScriptedContainer::Release()
{
    // The count starts at 1, so the creator's single Release deletes the container.
    const int left = --references_;
    if (left == 0)
        delete this;
    return ULONG(left);
}

void ScriptedContainer::holdFetches()
{
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = true;
}

void ScriptedContainer::releaseFetches()
{
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = false;
    // Wakes every GetItem waiting on hold_.
    changed_.notify_all();
}

void ScriptedContainer::waitForHeldFetch()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // GetItem raises held_ and notifies before it waits, so this returns once any call is inside.
    changed_.wait(lock, [&] { return held_ > 0; });
}

HRESULT ScriptedContainer::GetItem(const char* name, int length, IByteBuffer** path)
{
    *path = nullptr;
    const std::string item(name, size_t(length));
    // The call number names the answer file, item1, item2 and so on, so each call writes a
    // separate file.
    const int number = ++calls;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        names.push_back(item);
        ++held_;
        changed_.notify_all();
        // The name is recorded and held_ raised before waiting, so waitForHeldFetch sees the call
        // even while it is held.
        changed_.wait(lock, [&] { return !hold_; });
        --held_;
    }
    // The answer repeats the request, decoded from its hexadecimal name.
    std::string request;
    // Each pair of characters is parsed as one hexadecimal byte, so "6C" gives 'l'. A trailing odd
    // character is ignored.
    for (size_t i = 0; i + 1 < item.size(); i += 2)
        request.push_back(char(std::stoi(item.substr(i, 2), nullptr, 16)));
    const std::string file = folder_.file("item" + std::to_string(number));
    switch (answer.load()) {
    case ContainerAnswer::Fail:
        return E_FAIL;
    case ContainerAnswer::NoBuffer:
        return S_OK;
    case ContainerAnswer::Unterminated:
        std::ofstream(file) << "answer to " << request;
        *path = HostByteBuffer::createText(file, false);
        return S_OK;
    case ContainerAnswer::EmptyPath:
        *path = HostByteBuffer::createText("");
        return S_OK;
    case ContainerAnswer::MissingFile:
        *path = HostByteBuffer::createText(file + ".missing");
        return S_OK;
    case ContainerAnswer::HugeFile:
        std::ofstream(file) << "answer to " << request;
        // Extends the file to 1 << 30 bytes without writing them. If truncate fails, the call
        // returns E_FAIL.
        if (truncate(file.c_str(), off_t(1) << 30) != 0)
            return E_FAIL;
        *path = HostByteBuffer::createText(file);
        return S_OK;
    case ContainerAnswer::File:
        break;
    }
    std::ofstream(file) << "answer to " << request;
    *path = HostByteBuffer::createText(file);
    return S_OK;
}

} // namespace QVTest
