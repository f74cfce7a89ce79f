/*
 * Runs dictation from a recorder process to text callbacks. The timer feeds the growing take file
 * to the voice detector, and sendSlice turns a byte range of that take into a slice file, a
 * request and a worker thread that polls for the answer. The worker posts its result to the
 * message thread, where onSliceResult decides whether it still counts. Generation numbers put
 * slices in order and expose late partials, while the epoch invalidates everything asked before a
 * cancel. setRoot has to come first, because voice mode does not turn on without a root folder.
 */
#include "VoiceMicButton.h"

#include "agent/link/AgentFiles.h"
#include "core/JsonText.h"
#include "core/OutsideFiles.h"
#include "core/ProjectRoot.h"
#include "look/Painters.h"
#include "look/Palette.h"

#include <cstdlib>

namespace vexadaw
{

namespace
{
const char* const idleTooltip =
    "voice mode (/voice) - click, then just talk: your words land in the prompt as you speak; Send stays yours "
    "(local whisper, no cloud)";

// An unset variable and one set to nothing both come back empty here; envSet is the one that tells
// them apart.
juce::String env (const char* name)
{
    const char* v = std::getenv (name);
    return v != nullptr ? juce::String::fromUTF8 (v) : juce::String();
}

bool envSet (const char* name)
{
    return std::getenv (name) != nullptr;
}

/** The reply's "text" or "error" into the result (final slices only report errors). */
void readAnswer (const juce::var& answer, bool isFinal, VoiceMicButton::SliceResult& r)
{
    const auto error = answer.getProperty ("error", {}).toString();
    // A reply with a non-empty error leaves found false even when it also carries text, so a
    // failed partial simply vanishes while a failed final reaches the log.
    if (answer.hasProperty ("error") && error.isNotEmpty())
    {
        if (isFinal)
            r.error = "[voice] " + error;
        return;
    }
    r.text = answer.getProperty ("text", {}).toString().trim();
    r.found = true;
}

// Sleeps in steps of at most 20 ms so a quit is noticed quickly: 50 ms becomes 20, 20 and 10, with
// the flag read before each step and once more at the end. False means the caller should stop.
bool sleepUnlessQuit (const std::atomic<bool>& quit, int ms)
{
    for (int waited = 0; waited < ms; waited += 20)
    {
        if (quit.load())
            return false;
        juce::Thread::sleep (std::min (20, ms - waited));
    }
    return ! quit.load();
}
} // namespace

VoiceMicButton::VoiceMicButton()
    : juce::Button ("voice")
{
    setTooltip ("voice mode (/voice) - click, then just talk: a pause sends each ask; click again to exit (local "
                "whisper, no cloud)");
}

VoiceMicButton::~VoiceMicButton()
{
    // Detaches the owner's state callback first, so no later step of the teardown can call it.
    onStateChange = nullptr;
    ++epoch;
    active = false;
    voice.stop();
    inFlight = 0;
    stopRecorder();
    stopTimer();
    // Workers hold no pointer to us, but they must not outlive their owner:
    // each sees the quit flag within one poll step and kills its fallback tool.
    quitWorkers->store (true);
    // The quit flag has to be stored before these joins. Without it a join could last as long as a
    // final slice may wait, 30 s for the ear and then 20 s for the tool.
    for (auto& w : workers)
        if (w.thread.joinable())
            w.thread.join();
    workers.clear();
    ear.kill();
}

//==============================================================================
void VoiceMicButton::setRoot (const juce::File& root)
{
    rootFolder = root;
    const auto ipc = env ("VEXADAW_IPC");
    // A relative VEXADAW_IPC is resolved against the working directory, not the project root; an
    // absolute path is taken as it stands.
    ipcFolder = ipc.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (ipc)
                                 : root.getChildFile ("agent/ipc");
}

juce::String VoiceMicButton::voicePython (const juce::File& root)
{
    const auto venv = root.getChildFile (".venv/bin/python");
    return venv.existsAsFile() ? venv.getFullPathName() : venvPython();
}

bool VoiceMicButton::fakeRecorder()
{
    return envSet ("VEXADAW_VOICE_FAKEREC");
}

void VoiceMicButton::prewarmEar()
{
    if (rootFolder == juce::File() || active || envSet ("VEXADAW_SANDBOX"))
        return;
    const auto mode = env ("VEXADAW_STT_PREWARM");
    if (mode == "0")
        return;
    // Without an explicit "1", earlier use has to be proven by the marker that setVoiceMode leaves
    // in the config folder or by a take still lying in the IPC folder.
    if (mode != "1" && ! vexadawConfigDirectory().getChildFile ("voice_used").existsAsFile() &&
        ! ipcFolder.getChildFile ("voice_take.raw").existsAsFile())
        return;
    if (startEar())
        log ("[voice] warming the ear in the background - the mic will be instant");
}

bool VoiceMicButton::startEar()
{
    // False covers an ear that is already running as well as a missing root, so callers can use
    // the result to tell a cold start from a warm one.
    if (ear.isRunning() || rootFolder == juce::File())
        return false;
    ChildProcess::Options o;
    o.outputFile = ipcFolder.getChildFile ("voice_ear.log");
    o.appendToFile = true;
    const auto idle = env ("VEXADAW_STT_IDLE_S");
    o.environment.push_back ({ "VEXADAW_STT_IDLE_S", idle.isNotEmpty() ? idle : juce::String ("86400") });
    return ear.start ({ voicePython (rootFolder), rootFolder.getChildFile ("tools/voice_dictate.py").getFullPathName(),
                        "--serve", "--dir", ipcFolder.getFullPathName() },
                      o);
}

//==============================================================================
juce::String VoiceMicButton::pulseDefaultSource()
{
    const juce::File pactl ("/usr/bin/pactl");
    if (! pactl.existsAsFile())
        return {};
    auto run = [&] (const juce::StringArray& args)
    {
        ChildProcess p;
        if (! p.start (args))
            return juce::String();
        auto out = p.readAllOutput (500);
        p.kill();
        return out;
    };
    const auto def = run ({ pactl.getFullPathName(), "get-default-source" }).trim();
    // A PulseAudio source ending in .monitor carries what the speakers play, not a microphone.
    // When the default is one of those, the first other source in the list is used instead.
    if (def.isNotEmpty() && ! def.endsWith (".monitor"))
        return def;
    for (const auto& line :
         juce::StringArray::fromLines (run ({ pactl.getFullPathName(), "list", "sources", "short" })))
    {
        juce::StringArray tokens;
        tokens.addTokens (line, " \t", {});
        tokens.removeEmptyStrings();
        // The short listing has the index first and the name second, so a line needs at least two
        // tokens; blank lines drop out here.
        if (tokens.size() >= 2 && ! tokens[1].endsWith (".monitor"))
            return tokens[1];
    }
    return {};
}

bool VoiceMicButton::startRecorder()
{
    if (fakeRecorder())
    {
        // An existing take is kept, so bytes a test has already written survive a restart of the
        // recorder.
        if (! takeFile.existsAsFile())
            takeFile.create();
        recorderLabel = "test feed";
        return takeFile.existsAsFile();
    }

    // Every recorder writes the raw take to its standard output, which the
    // child-process class points at the take (emptied by each start).
    ChildProcess::Options o;
    o.outputFile = takeFile;
    o.captureStdErr = false;
    juce::StringArray args;
    // The override wins over the installed tools, which are then tried in a fixed order. The
    // parec, arecord and ffmpeg branches all ask for 16-bit little-endian mono at 16000 Hz, 32000
    // bytes per second, and must keep agreeing with the rate that sendSlice puts in its request.
    if (! recorderOverride.isEmpty())
    {
        args = recorderOverride;
        recorderLabel = juce::File (args[args.size() - 1]).getFileName();
    }
    else if (juce::File ("/usr/bin/parec").existsAsFile())
    {
        const auto source = pulseDefaultSource();
        // Without a usable source parec gets no --device argument and falls back to the server's
        // own default.
        recorderLabel = source.isNotEmpty() ? "parec <- " + source : juce::String ("parec");
        args = { "/usr/bin/parec", "--format=s16le", "--rate=16000", "--channels=1", "--latency-msec=40" };
        if (source.isNotEmpty())
            args.add ("--device=" + source);
    }
    else if (juce::File ("/usr/bin/arecord").existsAsFile())
    {
        recorderLabel = "arecord";
        args = { "/usr/bin/arecord", "-q", "-t", "raw", "-f", "S16_LE", "-r", "16000", "-c", "1" };
    }
    else
    {
        recorderLabel = "ffmpeg";
        // ffmpeg writes (and first empties) the take itself.
        args = { "ffmpeg", "-nostdin", "-loglevel", "quiet", "-f", "pulse", "-i", "default",
                 "-ac",    "1",        "-ar",       "16000", "-f", "s16le", "-y", takeFile.getFullPathName() };
        // Output capture is turned off because the take path is already in the argument list; two
        // writers on one file would spoil it.
        o.outputFile = juce::File();
        o.captureOutput = false;
    }
    return recorder.start (args, o);
}

void VoiceMicButton::stopRecorder()
{
    if (recorder.isRunning())
    {
        recorder.kill();
        // Gives the killed process up to 300 ms to go, so that it is not still writing when the
        // callers delete or reopen the take.
        recorder.waitForProcessToFinish (300);
    }
}

// Unlike restartRecorder, this deletes the take itself, so even the test feed begins again with an
// empty file.
bool VoiceMicButton::recycleRecorder()
{
    stopRecorder();
    takeFile.deleteFile();
    return startRecorder();
}

bool VoiceMicButton::restartRecorder()
{
    stopRecorder();
    return startRecorder();
}

//==============================================================================
void VoiceMicButton::setVoiceMode (bool on)
{
    if (on)
    {
        if (rootFolder == juce::File())
            return;
        const bool cold = startEar();
        // Generations count from zero in each button, so an answer left by an earlier run could
        // look newer than ours. A leftover gen 40 would make the worker for gen 1 give up at once.
        ipcFolder.getChildFile ("voice_req.json").deleteFile();
        ipcFolder.getChildFile ("voice_res.json").deleteFile();
        takeFile = ipcFolder.getChildFile ("voice_take.raw");
        ipcFolder.createDirectory();
        takeFile.deleteFile();
        // On failure active is still false and the timer has not been started, so returning here
        // leaves the mode off; an ear started above keeps running.
        if (! startRecorder())
        {
            log ("[voice] could not start the mic (parec/arecord/ffmpeg missing?)");
            return;
        }
        log ("[voice] ear: " + recorderLabel);
        vexadawConfigDirectory().createDirectory();
        vexadawConfigDirectory().getChildFile ("voice_used").create();

        voice.start (juce::Time::getMillisecondCounter());
        // Resets the slice bookkeeping for the new session. With no generation outstanding,
        // readyForSlice is true at once, and raising the newest generation to the current count,
        // say 7, drops any partial numbered 7 or lower that is still on its way.
        lastSentGeneration = -1;
        newestFinalGeneration = generation.load();
        active = true;
        setTooltip ("voice mode ON - your words land in the prompt as you speak; Send stays yours; click to exit");
        startTimerHz (24);
        log (cold ? "[voice] voice mode ON - warming the ear (~10s, first use) - talk away, your words will catch up"
                  : "[voice] voice mode ON - talk; words land in the prompt; press Send when ready");
    }
    else
    {
        // Switching off leaves the epoch alone, so slices already sent still deliver their words.
        // Only stopCapture throws them away.
        active = false;
        voice.stop();
        stopRecorder();
        if (inFlight == 0)
            stopTimer(); // a running timer keeps the spinner turning until the last result
        setTooltip (idleTooltip);
        log ("[voice] voice mode off");
    }
    stateChanged();
}

void VoiceMicButton::stopCapture (bool announce)
{
    // Advancing the epoch is what drops the outstanding results. Their workers run on, but
    // onSliceResult returns before touching the count, which is why inFlight can be zeroed here
    // without going wrong later.
    ++epoch;
    voice.stop();
    inFlight = 0;
    active = false;
    stopRecorder();
    stopTimer();
    if (announce)
        log ("[voice] cancelled");
    stateChanged();
}

void VoiceMicButton::endVoiceMode (const juce::String& line)
{
    stopCapture (false);
    log (line);
}

void VoiceMicButton::clicked()
{
    // The meaning of a click depends on the state: it turns a running mode off, starts one when
    // nothing is outstanding, and otherwise cancels the transcripts still on their way after the
    // mode was switched off.
    if (active)
        setVoiceMode (false);
    else if (inFlight == 0)
        setVoiceMode (true);
    else
        stopCapture (true);
}

void VoiceMicButton::log (const juce::String& line)
{
    if (onLog)
        onLog (line);
}

void VoiceMicButton::stateChanged()
{
    if (onStateChange)
        onStateChange();
    repaint();
}

bool VoiceMicButton::readyForSlice()
{
    // The unsigned subtraction stays right when the millisecond counter wraps: a send at
    // 4294967000 checked at 1704 gives 296 + 1704 = 2000 ms, which is not yet over 2500. The time
    // limit keeps one slow answer from blocking further slices.
    return lastSentGeneration < 0 || (juce::uint32) (juce::Time::getMillisecondCounter() - lastSendTime) > 2500;
}

//==============================================================================
void VoiceMicButton::timerCallback()
{
    // With the mode off the timer runs only to turn the spinner; the take is no longer read.
    if (! active)
    {
        repaint();
        return;
    }
    const auto now = juce::Time::getMillisecondCounter();
    // The size is taken once, so the level and the detector's tick judge the same end of a file
    // that keeps growing.
    const auto size = takeFile.getSize();
    const auto level = VoiceActivity::readLevel (takeFile, voice.readPosition, size);
    voice.tick (now, size, level, fakeRecorder(), *this);
    repaint();
}

juce::String VoiceMicButton::sliceTake (juce::int64 from, juce::int64 to, int gen)
{
    auto slice = ipcFolder.getChildFile ("voice_utt_" + juce::String (gen) + ".raw");
    // JUCE's FileOutputStream appends to an existing file, so an old slice with this number has to
    // go first.
    slice.deleteFile();
    if (from < 0 || to < from || ! isRegularFile (takeFile))
        return {};
    {
        juce::FileOutputStream out (slice, 16384);
        if (! out.openedOk())
            return {};
        // Copies in blocks of at most 65536 bytes and advances by what was really read: a range of
        // 100000 bytes takes 65536 and then 34464. If the take ends early, the slice is simply
        // shorter than asked.
        for (auto at = from; at < to;)
        {
            juce::MemoryBlock buffer;
            juce::int64 size = 0;
            if (readRegularFileRange (takeFile, at, std::min<juce::int64> (to - at, 65536), buffer, size).failed())
                return {};
            if (buffer.isEmpty())
                break;
            if (! out.write (buffer.getData(), buffer.getSize()))
                return {};
            at += (juce::int64)buffer.getSize();
        }
        out.flush();
        if (out.getStatus().failed())
            return {};
    }
    return slice.getFullPathName();
}

void VoiceMicButton::sendSlice (juce::int64 from, juce::int64 to, bool isFinal)
{
    // The number is used up even when slicing fails below, so generations may have gaps but never
    // repeat.
    const int gen = ++generation;
    if (isFinal)
    {
        // Raised before the slice is cut, so a partial sent earlier can no longer show its words
        // once this final is under way.
        newestFinalGeneration = std::max (newestFinalGeneration, gen);
        if (onFinalSent)
            onFinalSent (gen);
    }
    const auto path = sliceTake (from, to, gen);
    if (path.isEmpty())
    {
        if (isFinal)
            log ("[voice] could not slice the take (disk?)");
        return;
    }

    // One line, no line end; keys in this order. Written whole and renamed
    // over the request, so the ear never reads half of one.
    const auto request = "{\"raw\": " + jsonString (path) + ", \"rate\": 16000, \"gen\": " + juce::String (gen) +
                         ", \"beam\": " + juce::String (isFinal ? 5 : 1) + "}";
    const auto tmp = ipcFolder.getChildFile ("voice_req.json.tmp");
    if (tmp.replaceWithText (request, false, false, nullptr))
        tmp.moveFileTo (ipcFolder.getChildFile ("voice_req.json"));

    lastSentGeneration = gen;
    lastSendTime = juce::Time::getMillisecondCounter();
    ++inFlight;
    stateChanged();

    // Finished threads are collected on each send, which keeps the list from growing through a
    // long session.
    joinFinishedWorkers();
    auto done = std::make_shared<std::atomic<bool>> (false);
    auto quit = quitWorkers;
    juce::Component::SafePointer<VoiceMicButton> safe (this);
    const int sentEpoch = epoch.load();
    // The lambda reads rootFolder and ipcFolder through the captured this pointer, which stays
    // valid because the destructor joins every worker. The result goes back through the
    // SafePointer instead, since the posted call may run after the button is gone.
    workers.push_back ({ std::thread (
                             [=]
                             {
                                 auto result = awaitTranscript (gen, sentEpoch, isFinal, juce::File (path), rootFolder,
                                                                ipcFolder, *quit);
                                 if (! quit->load())
                                     juce::MessageManager::callAsync (
                                         [safe, result]
                                         {
                                             if (safe != nullptr)
                                                 safe->onSliceResult (result);
                                         });
                                 // Set as the very last step, so a join made after seeing it true
                                 // hardly waits.
                                 done->store (true);
                             }),
                         done });
}

void VoiceMicButton::joinFinishedWorkers()
{
    for (auto it = workers.begin(); it != workers.end();)
    {
        if (it->done->load())
        {
            it->thread.join();
            it = workers.erase (it);
        }
        else
            ++it;
    }
}

bool VoiceMicButton::waitForWorkers (int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    for (;;)
    {
        // Collecting comes before the deadline check, so even a timeout of zero makes one pass
        // over the workers.
        joinFinishedWorkers();
        if (workers.empty())
            return true;
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::Thread::sleep (10);
    }
}

//==============================================================================
VoiceMicButton::SliceResult VoiceMicButton::awaitTranscript (int gen, int sentEpoch, bool isFinal,
                                                             const juce::File& slice, const juce::File& root,
                                                             const juce::File& ipc, const std::atomic<bool>& quit,
                                                             Waits waits)
{
    // Works in two stages. It first polls the shared answer file until the wanted generation
    // appears, a newer one appears, time runs out or quit is set. Only a final slice then goes on
    // to the tool; an unanswered partial returns with found false.
    SliceResult r;
    r.generation = gen;
    r.epoch = sentEpoch;
    r.isFinal = isFinal;

    const int limitMs = isFinal ? waits.finalMs : waits.partialMs;
    const int pollMs = isFinal ? 100 : 60;
    const auto answerFile = ipc.getChildFile ("voice_res.json");
    bool matched = false;
    const auto start = juce::Time::getMillisecondCounter();
    while (! quit.load() && (juce::uint32) (juce::Time::getMillisecondCounter() - start) < (juce::uint32)limitMs)
    {
        if (answerFile.existsAsFile())
        {
            // A half-written answer does not parse yet; it is read again.
            juce::var answer;
            if (auto read = readJsonFile (answerFile, maxToolFileBytes, answer);
                read.failed() && (! isRegularFile (answerFile) || answerFile.getSize() > maxToolFileBytes))
                reportOnce ("[voice] " + read.getErrorMessage());
            if (answer.isObject())
            {
                // An answer without a number counts as -1 and, like an older generation, is left
                // in place while polling goes on.
                const int answered = (int)answer.getProperty ("gen", -1);
                if (answered == gen)
                {
                    // Removed once parsed, so this answer cannot be met again by another worker.
                    answerFile.deleteFile();
                    readAnswer (answer, isFinal, r);
                    matched = true;
                    break;
                }
                // For a final this leads to the tool run below, so its words are not lost to the
                // overtaking slice.
                if (answered > gen)
                    break; // a newer answer overtook this one
            }
        }
        if (! sleepUnlessQuit (quit, pollMs))
            break;
    }

    if (! matched && isFinal && ! quit.load())
    {
        // The ear did not answer: run the tool once by itself. Its output is
        // read under the same deadline as its exit (a hung tool must not
        // hold the worker), then it is killed.
        ChildProcess tool;
        if (! tool.start ({ voicePython (root), root.getChildFile ("tools/voice_dictate.py").getFullPathName(), "--raw",
                            slice.getFullPathName() }))
        {
            r.error = "[voice] could not run voice_dictate.py";
        }
        else
        {
            juce::MemoryOutputStream output;
            const auto toolStart = juce::Time::getMillisecondCounter();
            char buffer[4096];
            while (! quit.load() &&
                   (juce::uint32) (juce::Time::getMillisecondCounter() - toolStart) < (juce::uint32)waits.toolMs)
            {
                const int n = tool.readOutput (buffer, (int)sizeof (buffer));
                if (n < 0)
                    break; // the tool closed its output
                if (n > 0)
                    output.write (buffer, (size_t)n);
                else
                    tool.waitForOutput (50);
            }
            // The exit wait gets only what reading has left over: with 12500 of 20000 ms spent,
            // 7500 remain. The max turns an overrun into zero.
            const auto remaining = waits.toolMs - (int)(juce::Time::getMillisecondCounter() - toolStart);
            if (quit.load() || ! tool.waitForProcessToFinish (std::max (0, remaining)))
                tool.kill();

            // Keeps only the last line that begins with a brace, so progress text printed before
            // the answer does no harm.
            juce::String last;
            for (const auto& line :
                 juce::StringArray::fromLines (decodeUtf8Lossy ((const char*)output.getData(), output.getDataSize())))
                if (line.trimStart().startsWith ("{"))
                    last = line.trim();
            juce::var answer;
            parseJsonText (last, answer);
            if (answer.isObject())
                readAnswer (answer, true, r);
            else
                r.error = "[voice] transcriber said nothing parseable";
        }
    }

    // Reached on every path, answered or not, so slices do not pile up in the IPC folder.
    slice.deleteFile();
    slice.withFileExtension ("wav").deleteFile();
    return r;
}

void VoiceMicButton::onSliceResult (const SliceResult& r)
{
    if (r.epoch != epoch.load())
        return; // a cancel came in between
    inFlight = std::max (inFlight - 1, 0);
    // Only the answer to the latest request lets readyForSlice pass early; results of older slices
    // leave the wait as it is.
    if (r.generation == lastSentGeneration)
        lastSentGeneration = -1;
    if (r.error.isNotEmpty())
        log (r.error);
    if (r.isFinal)
    {
        // Called even when nothing was found, so the owner hears about each final that reaches
        // this point.
        if (onFinal)
            onFinal (r.generation, r.found ? r.text : juce::String());
    }
    else if (r.found && r.generation > newestFinalGeneration)
    {
        // A late partial never replaces a newer one, nor a final sent after it.
        newestFinalGeneration = r.generation;
        if (r.text.isNotEmpty() && onPartial)
            onPartial (r.text);
    }
    // Takes over the timer stop that setVoiceMode put off while slices were outstanding.
    if (! active && inFlight == 0)
        stopTimer();
    stateChanged();
}

//==============================================================================
void VoiceMicButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const int display = displayState();
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    const float level = voice.displayLevel;
    const auto clock = juce::Time::getMillisecondCounter();

    if (display == 2)
        drawSoftGlow (g, area, Palette::pink, level * 7.0f + 5.0f, level * 1.2f + 0.8f);
    else if (display == 1)
    {
        // Makes the listening glow breathe between 0 and 1 about every 3 s (2 pi / 0.0021 is
        // roughly 2992 ms). The modulo keeps the number small enough for float precision.
        const float p = 0.5f + 0.5f * std::sin ((float)(clock % 100000) * 0.0021f);
        drawSoftGlow (g, area, Palette::green, level * 4.0f + 4.5f + 2.5f * p, 0.5f + 0.5f * p);
    }
    else if (display == 3)
        drawSoftGlow (g, area, Palette::accent, 6.0f, 1.1f);
    else if (highlighted)
        drawSoftGlow (g, area, Palette::accent, 6.0f, 0.7f);

    g.setColour (Palette::ink.withAlpha (0.96f));
    g.fillRoundedRectangle (area, 8.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.07f), 0.0f, area.getY(),
                                             juce::Colours::white.withAlpha (0.0f), 0.0f, area.getCentreY(), false));
    g.fillRoundedRectangle (area, 8.0f);

    const juce::Colour stateColour = display == 2 ? Palette::pink : display == 1 ? Palette::green : Palette::accent;
    g.setColour (display != 0 ? stateColour.withAlpha (0.75f)
                              : Palette::accent.withAlpha (highlighted ? 0.45f : 0.18f));
    g.drawRoundedRectangle (area.reduced (0.5f), 8.0f, 1.0f);

    const juce::Colour glyph = display != 0 ? stateColour : highlighted ? Palette::text : Palette::textDim;
    g.setColour (glyph.withAlpha (display != 0 ? 1.0f : 0.85f));
    // The glyph scales with the shorter side: with d at 32 the capsule is 8.32 wide and 13.44
    // high.
    const float d = std::min (area.getWidth(), area.getHeight());
    const float w = 0.26f * d, h = 0.42f * d, cx = area.getCentreX(), cy = area.getCentreY();
    const juce::PathStrokeType stroke (0.055f * d, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path capsule;
    capsule.addRoundedRectangle (cx - w / 2, cy - 0.78f * h, w, h, w / 2);
    g.fillPath (capsule);
    juce::Path cradle;
    // JUCE measures arc angles clockwise from the top, so 0.62 pi to 1.38 pi is centred on the
    // bottom and gives a cup open upwards. The stem and foot follow below it.
    cradle.addCentredArc (cx, cy - 0.55f * h + 0.53f * h, 0.92f * w, 0.53f * h, 0.0f,
                          0.62f * juce::MathConstants<float>::pi, 1.38f * juce::MathConstants<float>::pi, true);
    cradle.startNewSubPath (cx, cy + h / 2);
    cradle.lineTo (cx, cy + 0.74f * h);
    cradle.startNewSubPath (cx - 0.55f * w, cy + 0.78f * h);
    cradle.lineTo (cx + 0.55f * w, cy + 0.78f * h);
    g.strokePath (cradle, stroke);

    if (display == 2)
    {
        for (int side = 0; side < 2; ++side)
        {
            // The floor of 0.12 keeps both waves visible in silence, and the right one follows at
            // 0.8 of the level. At level 0.5 the left wave has r 0.5, alpha 0.55 and a stroke of
            // 1.8.
            const float r = juce::jlimit (0.12f, 1.0f, side == 0 ? level : 0.8f * level);
            const float left = side == 0 ? cx - (0.5f * r + 1.1f) * w - 2.0f : cx + (0.5f * r + 1.1f) * w - 2.0f;
            const juce::Rectangle<float> box (left, cy - h / 2, 4.0f, 0.72f * h);
            juce::Path wave;
            const float pi = juce::MathConstants<float>::pi;
            wave.addArc (box.getX(), box.getY(), box.getWidth(), box.getHeight(), side == 0 ? 1.15f * pi : 0.15f * pi,
                         side == 0 ? 1.85f * pi : 0.85f * pi, true);
            g.setColour (Palette::pink.withAlpha (0.6f * r + 0.25f));
            g.strokePath (wave,
                          juce::PathStrokeType (r + 1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    if (inFlight > 0)
    {
        const auto spin = area.reduced (3.0f);
        // One turn takes 1100 ms, so a clock remainder of 275 starts the arc a quarter turn on. It
        // is drawn whenever slices are outstanding, whether the mode is on or off.
        const float start = (float)(clock % 1100) / 1100.0f * juce::MathConstants<float>::twoPi;
        juce::Path arc;
        arc.addArc (spin.getX(), spin.getY(), spin.getWidth(), spin.getHeight(), start,
                    start + 0.9f * juce::MathConstants<float>::pi, true);
        g.setColour (Palette::accent.withAlpha (0.85f));
        g.strokePath (arc, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

} // namespace vexadaw
