/*
 * Turns a song file into an edit ready to render and prints a one-line summary of it. loadSongEdit
 * drives the stages in order: readSongFile parses, buildEdit constructs, waitForSamplers runs the
 * message loop while sounds arrive, and songSummaryLine formats the result for the caller's writer
 * or standard output. A cancel check between the stages ends the load with a null edit and
 * loadCancelledCode. Errors and builder warnings go to standard error, apart from the summary.
 */
#include "console/SongLoading.h"

#include "builder/EditBuilder.h"
#include "plugins/faust_plugins/PluginRegistration.h"
#include "plugins/guard/PluginGuard.h"
#include "program/VexadawEngineBehaviour.h"
#include "song/SongReader.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>

namespace vexadaw::console
{
namespace
{
// Falls back to a plain sleep when no message manager exists, so the caller's time budget still
// passes in that case.
void runMessageLoopFor (int milliseconds)
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        mm->runDispatchLoopUntil (milliseconds);
    else
        juce::Thread::sleep (milliseconds);
}

// Delivers every message posted so far: a marker message goes to the back
// of the queue and the loop runs until it arrives (at most 250 ms).
void deliverPendingMessages()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return;

    // The flag is held by shared pointer because the marker may still be queued when the loop
    // below gives up; a reference to a local would then dangle.
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    if (! juce::MessageManager::callAsync ([delivered] { delivered->store (true); }))
        return;

    for (int waited = 0; waited < 250 && ! delivered->load(); ++waited)
        mm->runDispatchLoopUntil (1);
}

} // namespace

// Samplers read their files on a background thread and report back through
// the message loop, so the loop runs in short slices until each one has a
// sound or about 250 ms have passed. Without samplers nothing is loading:
// the messages the build posted are delivered and the render starts.
bool waitForSamplers (engine::Edit& edit, const std::function<bool()>& cancelled)
{
    // An empty cancel check counts as not cancelled; testing it first matters because calling an
    // empty std::function throws.
    const auto stop = [&cancelled] { return cancelled && cancelled(); };
    juce::Array<engine::SamplerPlugin*> samplers;
    for (auto* track : edit.getAudioTracks())
        for (auto* plugin : track->getPluginList().getPlugins())
            if (auto* sampler = dynamic_cast<engine::SamplerPlugin*> (plugin))
                samplers.add (sampler);

    if (samplers.isEmpty())
    {
        deliverPendingMessages();
        return ! stop();
    }
    // At most 25 slices of 10 ms, with the cancel check ahead of each one, so a cancel is noticed
    // after about one slice.
    for (int waited = 0; waited < 250; waited += 10)
    {
        if (stop())
            return false;
        runMessageLoopFor (10);
        bool allLoaded = true;
        for (auto* s : samplers)
            allLoaded = allLoaded && s->getNumLoadedSounds() > 0;
        if (allLoaded)
        {
            runMessageLoopFor (10);
            return ! stop();
        }
    }
    // Running out of time is not a failure: a sampler still without a sound leaves the result
    // true, and only a cancel makes it false.
    return ! stop();
}
std::unique_ptr<engine::Engine> createStandardEngine (const juce::String& applicationName)
{
    auto engine = std::make_unique<engine::Engine> (applicationName, std::make_unique<VexadawEngineBehaviour>());
    registerBuiltinPlugins (*engine);
    loadPluginCache (*engine);
    installCrashGuard (*engine);
    return engine;
}

juce::String shortNumber (double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%g", value);
    return text;
}

juce::String songSummaryLine (const Song& song, double editLengthSeconds)
{
    size_t notes = 0;
    for (const auto& t : song.tracks)
        notes += t.notes.size();
    return "[k4] song: bpm=" + shortNumber (song.bpm) + " bars=" + shortNumber (song.lengthBars) +
           " tracks=" + juce::String ((int)song.tracks.size()) + " notes=" + juce::String ((juce::int64)notes) +
           " swing=" + shortNumber (song.swingAmount) + " master_fx=" + juce::String ((int)song.master.size()) +
           " len=" + shortNumber (editLengthSeconds) + "s";
}

void writeStandardOutput (const juce::String& line)
{
    std::cout << line.toRawUTF8() << "\n" << std::flush;
}

bool readSongFile (const juce::File& songFile, Song& song)
{
    const auto path = songFile.getFullPathName();
    juce::String line;

    if (! songFile.existsAsFile())
        line = "no such file " + path;
    else
    {
        // The exact text of the parser's error picks the message below, so rewording it in
        // parseSong would move that case to the "cannot parse" line.
        juce::String error;
        if (parseSong (songFile, song, &error))
            return true;

        // A readable JSON object without tracks parses, but there is nothing to
        // build.
        line = error == "song has no tracks" ? "song has no tracks: " + path : "cannot parse " + path + ": " + error;
    }

    std::cerr << "[k4] ERROR: " << line.toRawUTF8() << "\n" << std::flush;
    return false;
}

std::unique_ptr<engine::Edit> loadSongEdit (engine::Engine& engine, const juce::File& songFile, Song& song,
                                            int& errorCode, const LineWriter& out,
                                            const std::function<bool()>& cancelled)
{
    errorCode = 0;
    // Besides answering, a true result sets errorCode, so callers of this lambda only have to
    // return null.
    const auto stop = [&]
    {
        if (! cancelled || ! cancelled())
            return false;
        errorCode = loadCancelledCode;
        return true;
    };

    if (stop())
        return nullptr;
    if (! readSongFile (songFile, song))
    {
        errorCode = 2;
        return nullptr;
    }
    if (stop())
        return nullptr;

    juce::String warnings;
    // Warnings are reported but do not stop the load.
    auto edit = buildEdit (engine, song, 1, &warnings);
    if (warnings.isNotEmpty())
        std::cerr << "[k4] BUILD WARNINGS:\n" << warnings.toRawUTF8() << std::flush;

    // A false from the wait can only mean a cancel, since a timeout returns true. The wait asks
    // the check itself and not through stop, so errorCode has to be set here.
    if (! waitForSamplers (*edit, cancelled) || stop())
    {
        errorCode = loadCancelledCode;
        return nullptr;
    }
    const auto summary = songSummaryLine (song, edit->getLength());
    if (out)
        out (summary);
    else
        writeStandardOutput (summary);
    return edit;
}
} // namespace vexadaw::console
