#include "console/Serve.h"

#include "console/FileDigest.h"
#include "console/Render.h"
#include "console/SongLoading.h"
#include "core/JsonText.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <limits>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace vexadaw::console
{
namespace
{
constexpr auto int64Max = std::numeric_limits<juce::int64>::max();
constexpr auto int64Min = std::numeric_limits<juce::int64>::min();

juce::int64 truncateToInt64 (double value)
{
    if (std::isnan (value))
        return 0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (value >= 9223372036854775808.0)
        return int64Max;
    if (value <= -9223372036854775808.0)
        return int64Min;
    return (juce::int64)std::trunc (value);
}

/** Well-formed UTF-8 only: no overlong forms, surrogates or values beyond
    U+10FFFF, which the framework's own check lets through. */
bool isStrictUtf8 (const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*> (text.data());
    const auto* end = p + text.size();
    while (p < end)
    {
        const unsigned c = *p++;
        if (c < 0x80)
            continue;
        int more = 0;
        unsigned value = 0, minimum = 0;
        if ((c & 0xe0) == 0xc0)
            more = 1, value = c & 0x1f, minimum = 0x80;
        else if ((c & 0xf0) == 0xe0)
            more = 2, value = c & 0x0f, minimum = 0x800;
        else if ((c & 0xf8) == 0xf0)
            more = 3, value = c & 0x07, minimum = 0x10000;
        else
            return false;
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i, ++p)
        {
            if ((*p & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (*p & 0x3fu);
        }
        if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
    }
    return true;
}

juce::var requestProperty (const juce::var& request, const char* name)
{
    if (auto* object = request.getDynamicObject())
        return object->getProperty (name);
    return {};
}

/** Whole lines only: every log line and every reply goes through one lock,
    so a reply can never land inside a log line. */
class ServeOutput
{
public:
    void write (const std::string& text)
    {
        const std::lock_guard<std::mutex> hold (lock);
        std::cout << text << "\n" << std::flush;
    }

    void write (const juce::String& text) { write (text.toStdString()); }

private:
    std::mutex lock;
};

/** Who may be cancelled. A cancel names a job id; it reaches the job that is
    running under that id at that moment and no other: each job gets a
    serial number of its own, and the cancel records that serial. A cancel
    that arrives late, or while nothing runs, matches nothing. */
class JobGate
{
public:
    juce::uint64 begin (juce::int64 jobId)
    {
        const std::lock_guard<std::mutex> hold (lock);
        running = true;
        runningId = jobId;
        return ++serial;
    }

    /** True when the job running under this id was told to stop. */
    bool cancel (juce::int64 jobId)
    {
        const std::lock_guard<std::mutex> hold (lock);
        if (! running || runningId != jobId)
            return false;
        cancelledSerial.store (serial);
        return true;
    }

    bool isCancelled (juce::uint64 jobSerial) const { return cancelledSerial.load() == jobSerial; }

    /** Closes the job to cancels; says whether one reached it. */
    bool finish (juce::uint64 jobSerial)
    {
        const std::lock_guard<std::mutex> hold (lock);
        running = false;
        return cancelledSerial.load() == jobSerial;
    }

private:
    std::mutex lock;
    bool running = false;
    juce::int64 runningId = 0;
    juce::uint64 serial = 0;
    std::atomic<juce::uint64> cancelledSerial{ 0 };
};

/** A job as it waits in the queue: only what the job uses is kept of its
    request line, so a long line costs no more than its paths. */
struct QueuedJob
{
    juce::var id;
    juce::String song, out;

    size_t getSizeInBytes() const { return song.getNumBytesAsUTF8() + out.getNumBytesAsUTF8() + 64; }
};

juce::String requestPath (const juce::var& request, const char* key)
{
    const auto value = requestProperty (request, key);
    return value.isVoid() ? juce::String() : jsonToText (value, {});
}

class RequestQueue
{
public:
    /** False, and nothing queued, when the job would take the queue past
        maxQueuedServeBytes. */
    bool push (QueuedJob job)
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            const auto size = job.getSizeInBytes();
            if (queuedBytes + size > maxQueuedServeBytes)
                return false;
            queuedBytes += size;
            requests.push_back (std::move (job));
        }
        changed.notify_one();
        return true;
    }

    void finishReading()
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            readerFinished = true;
        }
        changed.notify_one();
    }

    /** Waits for the next request; false once the reader has finished and
        nothing is left. */
    bool pop (QueuedJob& job)
    {
        std::unique_lock<std::mutex> hold (lock);
        changed.wait (hold, [this] { return ! requests.empty() || readerFinished; });
        if (requests.empty())
            return false;
        job = std::move (requests.front());
        requests.pop_front();
        queuedBytes -= job.getSizeInBytes();
        return true;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::deque<QueuedJob> requests;
    size_t queuedBytes = 0;
    bool readerFinished = false;
};

const std::string badJsonReply = R"({"ok":0,"err":"bad json"})";
const std::string busyReply = R"({"ok":0,"err":"busy"})";

void handleLine (const std::string& line, RequestQueue& queue, JobGate& gate, ServeOutput& output, bool& quit)
{
    auto parsed = classifyServeLine (line);
    switch (parsed.kind)
    {
        case ServeLine::Kind::ignore:
            break;
        case ServeLine::Kind::quit:
            quit = true;
            break;
        case ServeLine::Kind::job:
            if (! queue.push ({ requestProperty (parsed.request, "id"), requestPath (parsed.request, "song"),
                                requestPath (parsed.request, "out") }))
                output.write (busyReply);
            break;
        case ServeLine::Kind::cancel:
            // A cancel that stops the job is answered by the job's own reply.
            if (! gate.cancel (parsed.cancelId))
                output.write (serveNotActiveReply (parsed.cancelId));
            break;
        case ServeLine::Kind::badJson:
            output.write (badJsonReply);
            break;
    }
}

/** Reads standard input line by line until "quit", its end or a read
    error. A line longer than the limit is dropped up to its LF and counts
    as one bad line. */
void readRequests (RequestQueue& queue, JobGate& gate, ServeOutput& output)
{
    std::string pending;
    bool overlong = false, quit = false;
    char chunk[65536];

    while (! quit)
    {
        const auto got = ::read (STDIN_FILENO, chunk, sizeof (chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;

        size_t from = 0;
        for (size_t i = 0; i < (size_t)got && ! quit; ++i)
        {
            if (chunk[i] != '\n')
                continue;
            if (! overlong)
            {
                pending.append (chunk + from, i - from);
                handleLine (pending, queue, gate, output, quit);
            }
            else
            {
                output.write (badJsonReply);
            }
            pending.clear();
            overlong = false;
            from = i + 1;
        }
        if (quit)
            break;

        if (! overlong)
        {
            pending.append (chunk + from, (size_t)got - from);
            if (pending.size() > maxServeLineBytes)
            {
                overlong = true;
                pending.clear();
                pending.shrink_to_fit();
            }
        }
    }

    // A last line without its LF still counts.
    if (! quit)
    {
        if (overlong)
            output.write (badJsonReply);
        else if (! pending.empty())
            handleLine (pending, queue, gate, output, quit);
    }
    queue.finishReading();
}

/** A path of a job request; a missing or empty path gives the null file
    (not the working folder). */
juce::File requestFile (const juce::String& path)
{
    return path.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

int runJob (engine::Engine& engine, const juce::File& songFile, const juce::File& outputFile, juce::int64 jobId,
            JobGate& gate, ServeOutput& output, juce::String& digest)
{
    const auto serial = gate.begin (jobId);
    if (songFile == juce::File() || ! songFile.existsAsFile())
    {
        gate.finish (serial);
        return 3;
    }

    RenderJobHooks hooks;
    // A path may hold line breaks; written raw, they could start a line with "{"
    // that a client would take for a reply.
    hooks.out = [&output] (const juce::String& line)
    { output.write (line.replace ("\r", "\\r").replace ("\n", "\\n")); };
    hooks.cancelRequested = [&gate, serial] { return gate.isCancelled (serial); };
    hooks.finishAndCheckCancelled = [&gate, serial] { return gate.finish (serial); };
    hooks.description = "serve";
    hooks.digest = [&digest] (const juce::String& sha) { digest = sha; };
    const int code = renderEdit (engine, songFile, outputFile, hooks);
    gate.finish (serial);
    return code;
}
} // namespace

juce::int64 requestInteger (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return (juce::int64)value;
    if (value.isBool())
        return (bool)value ? 1 : 0;
    if (value.isDouble())
        return truncateToInt64 ((double)value);
    if (value.isString())
        return truncateToInt64 (parseLeadingDouble (value.toString()));
    return 0;
}

ServeLine classifyServeLine (const std::string& rawLine)
{
    ServeLine result;
    std::string line = rawLine;
    if (! line.empty() && line.back() == '\r')
        line.pop_back();

    if (line.empty())
        return result;
    if (line == "quit")
    {
        result.kind = ServeLine::Kind::quit;
        return result;
    }

    result.kind = ServeLine::Kind::badJson;
    if (line.size() > maxServeLineBytes || line.find ('\0') != std::string::npos || ! isStrictUtf8 (line))
        return result;

    juce::var parsed;
    if (parseJsonText (juce::String::fromUTF8 (line.data(), (int)line.size()), parsed).failed() ||
        ! (parsed.isObject() || parsed.isArray()))
        return result;

    const auto cancel = requestProperty (parsed, "cancel");
    if (! cancel.isVoid())
    {
        result.kind = ServeLine::Kind::cancel;
        result.cancelId = requestInteger (cancel);
        return result;
    }
    result.kind = ServeLine::Kind::job;
    result.request = parsed;
    return result;
}

std::string serveJobReply (int code, juce::int64 id, const juce::String& sha256Hex)
{
    return "{\"ok\":" + std::to_string (code == 0 ? 1 : 0) + ",\"id\":" + std::to_string (id) +
           ",\"cancelled\":" + std::to_string (code == renderCancelledCode ? 1 : 0) + ",\"sha\":\"" +
           (code == 0 ? sha256Hex.toStdString() : std::string()) + "\"}";
}

bool isNumericRequestValue (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return true;
    if (! value.isString())
        return false;
    auto text = value.toString().trimStart();
    if (text.startsWithChar ('+') || text.startsWithChar ('-'))
        text = text.substring (1);
    const auto isDigit = [&text] (int i) { return text[i] >= '0' && text[i] <= '9'; };
    return isDigit (0) || (text[0] == '.' && isDigit (1));
}

std::string serveBadIdReply (const juce::var& id)
{
    return "{\"ok\":0,\"id\":" + toJsonText (id, JsonLayout::singleLine).toStdString() +
           ",\"cancelled\":0,\"err\":\"id is not an integer\"}";
}

std::string serveNotActiveReply (juce::int64 id)
{
    return "{\"ok\":0,\"id\":" + std::to_string (id) + ",\"cancelled\":0,\"err\":\"not active\"}";
}

int serveLoop()
{
    juce::ScopedNoDenormals noDenormals;
    auto engine = createStandardEngine();

    RequestQueue queue;
    JobGate gate;
    ServeOutput output;
    juce::int64 automaticId = 0;

    output.write (std::string ("[k4] serve ready (cancellable)"));
    std::thread reader ([&] { readRequests (queue, gate, output); });

    QueuedJob job;
    while (queue.pop (job))
    {
        if (! job.id.isVoid() && ! isNumericRequestValue (job.id))
        {
            output.write (serveBadIdReply (job.id));
            job = {};
            continue;
        }
        const auto jobId = job.id.isVoid() ? ++automaticId : requestInteger (job.id);

        const auto outputFile = requestFile (job.out);
        juce::String sha; // taken by the render as it wrote the file
        const int code = runJob (*engine, requestFile (job.song), outputFile, jobId, gate, output, sha);

        if (code == 0 && sha.isEmpty() && outputFile.existsAsFile())
            sha = sha256OfFile (outputFile);
        output.write (serveJobReply (code, jobId, sha));
        job = {};
    }

    reader.join();
    engine.reset();
    return 0;
}
} // namespace vexadaw::console
