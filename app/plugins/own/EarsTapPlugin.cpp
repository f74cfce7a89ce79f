#include "EarsTapPlugin.h"
#include "DeviceStats.h"
#include "core/CheckedFileOutputStream.h"
#include "core/OutsideFiles.h"
#include "core/ProjectRoot.h"

#include "engine/model/Edit.h"
#include "engine/model/TempoMap.h"
#include "engine/model/TempoSequence.h"
#include "engine/util/StopThread.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexadaw
{

namespace
{
std::mutex statsMutex;
std::shared_ptr<const DeviceStats> statsProvider;

double toDb (double value)
{
    return 20.0 * std::log10 (value + 1.0e-12);
}

/** Holds an exclusive advisory lock on a file for its lifetime. */
struct FileLock
{
    explicit FileLock (const juce::File& lockFile)
    {
        fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);

        if (fd >= 0)
            while (::flock (fd, LOCK_EX) != 0 && errno == EINTR)
            {
            }
    }

    ~FileLock()
    {
        if (fd >= 0)
            ::close (fd); // releases the lock
    }

    int fd = -1;
};

juce::String lastError()
{
    return juce::String (std::strerror (errno));
}
} // namespace

void setDeviceStats (std::shared_ptr<const DeviceStats> provider)
{
    std::lock_guard<std::mutex> lock (statsMutex);
    statsProvider = std::move (provider);
}

std::shared_ptr<const DeviceStats> getDeviceStats()
{
    std::lock_guard<std::mutex> lock (statsMutex);
    return statsProvider;
}

juce::File earsRoot()
{
    return projectRoot();
}

//==============================================================================
double EarsAnalyser::Biquad::process (double x) noexcept
{
    const double y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
}

void EarsAnalyser::prepare (double fs)
{
    enum Kind
    {
        lowPass,
        bandPass,
        highPass
    };

    auto design = [fs] (Kind kind, double f, double q)
    {
        Biquad b;
        const double w0 = 2.0 * juce::MathConstants<double>::pi * f / fs;
        const double c = std::cos (w0), alpha = std::sin (w0) / q, n = 1.0 + alpha;
        b.a1 = -2.0 * c / n;
        b.a2 = (1.0 - alpha) / n;

        if (kind == lowPass)
        {
            b.b0 = b.b2 = (1.0 - c) / 2.0 / n;
            b.b1 = (1.0 - c) / n;
        }
        else if (kind == bandPass)
        {
            b.b0 = alpha / n;
            b.b1 = 0.0;
            b.b2 = -alpha / n;
        }
        else
        {
            b.b0 = b.b2 = (1.0 + c) / 2.0 / n;
            b.b1 = -(1.0 + c) / n;
        }

        return b;
    };

    bands = { design (lowPass, 250.0, 1.414), design (bandPass, 447.0, 1.62), design (bandPass, 1789.0, 1.12),
              design (highPass, 4000.0, 1.414) };
}

EarsFigures EarsAnalyser::analyse (const float* interleaved, int frames)
{
    // A stopped transport sends silence ten times a second: what the
    // filters would make of it is known while their states are zero.
    const auto zero = [] (double v) { return v == 0.0; };
    if (std::all_of (bands.begin(), bands.end(), [&] (const Biquad& b) { return zero (b.s1) && zero (b.s2); }) &&
        std::all_of (interleaved, interleaved + 2 * frames, [] (float v) { return v == 0.0f; }))
    {
        EarsFigures f;
        const double floorDb = toDb (0.0);
        std::fill (std::begin (f.rmsDb), std::end (f.rmsDb), floorDb);
        std::fill (std::begin (f.peakDb), std::end (f.peakDb), floorDb);
        std::fill (std::begin (f.bandsDb), std::end (f.bandsDb), floorDb);
        f.truePeakDb = floorDb;
        f.crestDb = 0.0;
        return f;
    }

    double sum[2] = {}, peak[2] = {}, bandSum[4] = {};
    double truePeak = 0.0, previous[2] = {};

    for (int i = 0; i < frames; ++i)
    {
        const double l = interleaved[2 * i], r = interleaved[2 * i + 1];
        sum[0] += l * l;
        sum[1] += r * r;
        peak[0] = std::max (peak[0], std::abs (l));
        peak[1] = std::max (peak[1], std::abs (r));
        truePeak = std::max ({ truePeak, std::abs (l), std::abs (r), std::abs ((l + previous[0]) / 2.0),
                               std::abs ((r + previous[1]) / 2.0) });
        previous[0] = l;
        previous[1] = r;

        const double mid = (l + r) / 2.0;

        for (size_t b = 0; b < bands.size(); ++b)
        {
            const double y = bands[b].process (mid);
            bandSum[b] += y * y;
        }
    }

    // A filter's tail decays into denormal numbers, which are slow to compute
    // with and can circle there for ever instead of reaching zero. A state
    // under 1e-20 adds under 1e-40 to a band's mean square, far below the
    // 1e-12 floor of every figure, so it is zeroed.
    for (auto& b : bands)
    {
        if (std::abs (b.s1) < 1.0e-20)
            b.s1 = 0.0;
        if (std::abs (b.s2) < 1.0e-20)
            b.s2 = 0.0;
    }

    EarsFigures f;

    for (int ch = 0; ch < 2; ++ch)
    {
        f.rmsDb[ch] = toDb (std::sqrt (sum[ch] / frames));
        f.peakDb[ch] = toDb (peak[ch]);
    }

    f.truePeakDb = toDb (truePeak);

    for (int b = 0; b < 4; ++b)
        f.bandsDb[b] = toDb (std::sqrt (bandSum[b] / frames));

    const double rmsMean = (f.rmsDb[0] + f.rmsDb[1]) / 2.0;
    f.crestDb = toDb (std::max (peak[0], peak[1])) - rmsMean;
    return f;
}

//==============================================================================
EarsTapPlugin::EarsTapPlugin (const engine::PluginCreationInfo& info)
    : Plugin (info)
    , juce::Thread ("vexadaw-ears")
    , ring ((size_t)ringFloats, 0.0f)
{
}

EarsTapPlugin::~EarsTapPlugin()
{
    notifyListenersOfDeletion();
    engine::stopThreadPromptly (*this, 2000);
}

juce::File EarsTapPlugin::getEarsFile() const
{
    const juce::ScopedLock sl (fileLock);
    return earsFile;
}

void EarsTapPlugin::setEarsFile (const juce::File& file)
{
    const juce::ScopedLock sl (fileLock);

    if (file != earsFile)
        lineCount = -1;

    earsFile = file;
}

void EarsTapPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    debug = std::getenv ("VEXADAW_EARS_DEBUG") != nullptr;

    if (auto* owner = getEdit())
        tempoMap = owner->getTempoSequence().getTempoMap();

    // The listening file describes the device: a render (k4's, or one the
    // window starts) has no device, and its lines would only make the window
    // count xruns and levels that never happened there.
    if (info.isRendering)
    {
        setEarsFile (juce::File());
        return;
    }

    const auto ipc = juce::SystemStats::getEnvironmentVariable ("VEXADAW_IPC", {});
    const auto folder = ipc.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (ipc)
                                         : earsRoot().getChildFile ("agent/ipc");
    folder.createDirectory();
    setEarsFile (folder.getChildFile ("ears.jsonl"));

    if (! isThreadRunning())
        startThread (juce::Thread::Priority::background);

    if (debug)
        std::fprintf (stderr, "[ears] tap up fs=%.0f ring=%d -> %s\n", info.sampleRate, ringFloats,
                      getEarsFile().getFullPathName().toRawUTF8());
}

void EarsTapPlugin::deinitialise()
{
    // The thread ends once the line it is writing is on disk. That line can wait on the file lock
    // while another process trims the shared file, so it is waited for rather than killed: a thread
    // killed by force mid-write leaves the lock, the file and this plug-in's members in any state.
    engine::stopThreadPromptly (*this, 30000);
}

void EarsTapPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0)
        return;

    const double start = rc.editTime.getStart();
    playing.store (rc.isPlaying || rc.isRendering);
    editTime.store (start);

    if (tempoMap != nullptr)
        beat.store (tempoMap->timeToBeats (start));

    auto& dest = *rc.destBuffer;
    const int channels = dest.getNumChannels();

    if (channels < 1)
        return;

    const int n = rc.bufferNumSamples;
    framesTapped.store (framesTapped.load (std::memory_order_relaxed) + n, std::memory_order_relaxed);
    int start1, size1, start2, size2;
    fifo.prepareToWrite (2 * n, start1, size1, start2, size2);
    const int frames = (size1 + size2) / 2;
    const bool silent = dest.hasBeenCleared();
    const float* left = dest.getReadPointer (0, rc.bufferStartSample);
    const float* right = dest.getReadPointer (juce::jmin (1, channels - 1), rc.bufferStartSample);

    // Frames are written as pairs; a pair may straddle the two regions.
    for (int i = 0; i < 2 * frames; ++i)
    {
        const int frame = i / 2;
        const float value = silent ? 0.0f : ((i & 1) == 0 ? left[frame] : right[frame]);
        const int slot = i < size1 ? start1 + i : start2 + (i - size1);
        ring[(size_t)slot] = value;
    }

    fifo.finishedWrite (2 * frames);
}

void EarsTapPlugin::run()
{
    EarsAnalyser analyser;
    std::vector<float> local;
    local.reserve ((size_t)ringFloats);
    double preparedRate = 0.0;
    juce::int64 lastEmptyLine = 0;
    int linesWritten = 0;

    while (! threadShouldExit())
    {
        wait (100);

        if (threadShouldExit())
            break;

        const double fs = sampleRate.load();

        if (fs != preparedRate && fs > 0.0)
        {
            analyser.prepare (fs);
            preparedRate = fs;
        }

        local.clear();
        const int ready = fifo.getNumReady() & ~1;
        int start1, size1, start2, size2;
        fifo.prepareToRead (ready, start1, size1, start2, size2);
        local.insert (local.end(), ring.begin() + start1, ring.begin() + start1 + size1);
        local.insert (local.end(), ring.begin() + start2, ring.begin() + start2 + size2);
        fifo.finishedRead (size1 + size2);

        const auto now = juce::Time::currentTimeMillis();
        const int frames = (int)local.size() / 2;

        if (frames < 2)
        {
            if (now - lastEmptyLine >= 1000)
            {
                writeEarsLine (now, beat.load(), editTime.load(), EarsFigures(), false);
                lastEmptyLine = now;
            }

            continue;
        }

        const auto figures = analyser.analyse (local.data(), frames);
        const bool isPlaying = playing.load();
        writeEarsLine (now, beat.load(), editTime.load(), figures, isPlaying);

        if (debug && ++linesWritten % 10 == 0)
            std::fprintf (stderr, "[ears] beat=%.1f rms=%.1f peak=%.1f bands=%.0f/%.0f/%.0f/%.0f playing=%d\n",
                          beat.load(), (figures.rmsDb[0] + figures.rmsDb[1]) / 2.0,
                          std::max (figures.peakDb[0], figures.peakDb[1]), figures.bandsDb[0], figures.bandsDb[1],
                          figures.bandsDb[2], figures.bandsDb[3], isPlaying ? 1 : 0);
    }
}

std::string EarsTapPlugin::formatEarsLine (juce::int64 timeMs, double beatValue, double seconds, const EarsFigures& f,
                                           bool isPlaying, int xruns, double cpu)
{
    char text[maxEarsLineBytes];
    std::snprintf (
        text, sizeof (text),
        "{\"t\":%.2f,\"beat\":%.2f,\"sec\":%.2f,\"playing\":%s,\"rms_db\":[%.1f,%.1f],\"peak_db\":[%.1f,%.1f],"
        "\"dbtp_q\":%.1f,\"bands_db\":[%.1f,%.1f,%.1f,%.1f],\"crest_db\":%.1f,\"xruns\":%d,\"cpu\":%.2f}\n",
        (double)timeMs / 1000.0, beatValue, seconds, isPlaying ? "true" : "false", f.rmsDb[0], f.rmsDb[1], f.peakDb[0],
        f.peakDb[1], f.truePeakDb, f.bandsDb[0], f.bandsDb[1], f.bandsDb[2], f.bandsDb[3], f.crestDb,
        juce::jmax (0, xruns), (double)(float)cpu);
    return text;
}

void EarsTapPlugin::writeEarsLine (juce::int64 timeMs, double beatValue, double seconds, const EarsFigures& f,
                                   bool isPlaying)
{
    int xruns = 0;
    double cpu = 0.0;

    if (auto stats = getDeviceStats())
    {
        xruns = stats->getXrunCount();
        cpu = stats->getCpuLoad();
    }

    const auto line = formatEarsLine (timeMs, beatValue, seconds, f, isPlaying, xruns, cpu);
    juce::String problem;
    bool ok = true;

    {
        const juce::ScopedLock sl (fileLock);
        if (earsFile == juce::File())
            return; // a tap that renders writes nowhere
        const FileLock lock (earsFile.getSiblingFile (earsFile.getFileName() + ".lock"));

        if (lineCount < 0)
        {
            lineCount = 0;

            if (earsFile.existsAsFile())
            {
                juce::MemoryBlock data;

                // A file too large (or not regular) to count is trimmed
                // below, or the trim says why it cannot be.
                if (readRegularFile (earsFile, maxToolFileBytes, data).wasOk())
                {
                    for (size_t i = 0; i < data.getSize(); ++i)
                        if (data[i] == '\n')
                            ++lineCount;
                }
                else
                    lineCount = maxLinesBeforeTrim + 1;
            }
        }

        // A failed trim still appends: the newest line matters more than the
        // length.
        if (lineCount > maxLinesBeforeTrim)
            ok = trimFile (problem);

        ok = appendLine (line, problem) && ok;
    }

    if (! ok)
    {
        ++writeFailures;

        if (! failureReported)
        {
            failureReported = true;
            std::fprintf (stderr, "[ears] cannot write %s: %s\n", getEarsFile().getFullPathName().toRawUTF8(),
                          problem.toRawUTF8());
        }
    }
}

bool EarsTapPlugin::appendLine (const std::string& line, juce::String& problem)
{
    // One write per line: readers never see a line of one tap cut into by another.
    if (auto appended = appendToRegularFile (earsFile, line.data(), line.size()); appended.failed())
    {
        problem = appended.getErrorMessage();
        return false;
    }

    ++lineCount;
    return true;
}

bool EarsTapPlugin::trimFile (juce::String& problem)
{
    // Everything happens on one descriptor, opened without following a link
    // and checked once open: a name swapped for a link or another file after
    // the check still leaves only this file read and rewritten. A link, a
    // file with another name or anything not regular is not trimmed (nothing
    // it leads to is read here), and the append then refuses it.
    const int fd = ::open (earsFile.getFullPathName().toRawUTF8(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    struct Closer
    {
        int fd;
        ~Closer() { ::close (fd); }
    } closer{ fd };

    struct stat info;
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_nlink != 1)
        return true;
    if (beforeTrimForTests)
        beforeTrimForTests();

    // Only the end of the file is read: the lines kept, at their longest.
    const auto keptBytes = (juce::int64)linesKeptByTrim * (juce::int64)maxEarsLineBytes;
    const auto from = juce::jmax ((juce::int64)0, (juce::int64)info.st_size - keptBytes);
    juce::MemoryBlock tail ((size_t)juce::jmin (keptBytes, (juce::int64)info.st_size));
    size_t done = 0;
    while (done < tail.getSize())
    {
        const auto n = ::pread (fd, static_cast<char*> (tail.getData()) + done, tail.getSize() - done,
                                (off_t)(from + (juce::int64)done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            problem = lastError();
            return false;
        }
        if (n == 0)
            break;
        done += (size_t)n;
    }

    auto* start = static_cast<const char*> (tail.getData());
    auto* end = start + done;

    if (from > 0) // the first line read may have been cut
        while (start < end && *start++ != '\n')
            ;

    juce::StringArray lines;
    lines.addLines (juce::String::fromUTF8 (start, (int)(end - start)));

    while (lines.size() > 0 && lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);

    if (lines.size() > linesKeptByTrim)
        lines.removeRange (0, lines.size() - linesKeptByTrim);

    juce::String text;

    for (auto& l : lines)
        text << l << "\n";

    // The kept lines go to the file's start and the rest is cut off. Every
    // tap waits on the lock meanwhile; a reader that looks in between skips
    // the one line it may find cut.
    const auto* bytes = text.toRawUTF8();
    const auto length = text.getNumBytesAsUTF8();
    for (size_t written = 0; written < length;)
    {
        const auto n = ::pwrite (fd, bytes + written, length - written, (off_t)written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            problem = lastError();
            return false;
        }
        written += (size_t)n;
    }
    if (::ftruncate (fd, (off_t)length) != 0)
    {
        problem = lastError();
        return false;
    }

    lineCount = lines.size();
    return true;
}

} // namespace vexadaw
