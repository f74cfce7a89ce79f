/*
 * Runs the offline pitch tool as a child process, puts its result back into the song, and keeps a
 * track's live retune slot. start picks the clip's source, clears the old outputs and launches the
 * process; poll, called repeatedly, turns the ended run into a Result; applyResult writes that
 * Result into the track's first clip. The only state carried between these calls is `run`, which
 * owns the process and the details needed to find the track again.
 */
#include "TuneLab.h"

#include "core/OutsideFiles.h"
#include "core/ProjectRoot.h"

#include <algorithm>

namespace vexadaw
{

// The order is shared with TunePanel, which uses the chip's index as the index here; its defaults,
// style 1 and strength 0.85, match the second entry. The id goes to the tool as --style, and
// liveMs is the time handed over by the LIVE pill.
const TuneLab::Style TuneLab::styles[4] = {
    { "TRANSPARENT", "transparent", 0.6f, 40.0f },
    { "NATURAL", "natural", 0.85f, 40.0f },
    { "HARD", "hard", 1.0f, 4.0f },
    { "ROBOT", "robot", 1.0f, 4.0f },
};

// Lower-casing must come before the filter, which knows only lower-case letters and would drop
// capitals.
juce::String TuneLab::stemFor (const juce::File& source)
{
    return source.getFileNameWithoutExtension().toLowerCase().retainCharacters (
        "abcdefghijklmnopqrstuvwxyz0123456789_");
}

// applyResult replaces clip.file with the tuned file but keeps the first source in the "tuning"
// value. Reading that first makes a second run start from the untuned take instead of tuning the
// result again.
juce::String TuneLab::sourceOf (const SongAudioClip& clip)
{
    const auto source = clip.tuning.getProperty ("source", {});
    return clip.tuning.isObject() && source.toString().isNotEmpty() ? source.toString() : clip.file;
}

// Each value is an entry of its own, so paths and track names with spaces need no quoting here.
// The first four entries are positional, the rest are options.
juce::StringArray TuneLab::commandLine (const juce::String& python, const juce::File& root, const juce::File& source,
                                        const juce::File& outWav, const juce::File& songFile,
                                        const juce::String& trackName, const juce::File& report, const Options& o)
{
    juce::StringArray args{ python,
                            root.getChildFile ("tools/retune.py").getFullPathName(),
                            source.getFullPathName(),
                            outWav.getFullPathName(),
                            "--song",
                            songFile.getFullPathName(),
                            "--track",
                            trackName,
                            "--style",
                            o.style,
                            "--strength",
                            juce::String (o.strength, 2),
                            "--report",
                            report.getFullPathName() };
    if (o.wetEars)
        args.addArray ({ "--f0", "fcpe" });
    if (o.guideTrack.isNotEmpty())
        args.addArray ({ "--guide-track", o.guideTrack });
    // An unset loop (-1, -1) or an empty one (8, 8) adds no --region even when useRegion is on.
    if (o.useRegion && o.loopStart >= 0.0 && o.loopStart < o.loopEnd)
        args.addArray ({ "--region", juce::String (o.loopStart, 3), juce::String (o.loopEnd, 3) });
    return args;
}

juce::String TuneLab::start (const Song& song, int track, const juce::File& songFile, const Options& options,
                             bool& error)
{
    error = false;
    if (run != nullptr || song.tracks.empty())
        return {};
    track = juce::jlimit (0, (int)song.tracks.size() - 1, track);
    const auto& t = song.tracks[(size_t)track];
    if (t.audioClips.empty())
        return "tune lab: this track has no audio clip";

    const auto root = projectRoot();
    const auto sourceText = sourceOf (t.audioClips.front());
    // Clips usually hold paths relative to the project root, such as "songs/x.wav"; absolute ones
    // are taken as they are.
    const auto source =
        juce::File::isAbsolutePath (sourceText) ? juce::File (sourceText) : root.getChildFile (sourceText);
    if (sourceText.isEmpty() || ! source.existsAsFile())
    {
        error = true;
        return "tune lab: clip source missing: " + sourceText;
    }

    const auto stem = "_tuned_" + stemFor (source) + "_" + options.style;
    auto next = std::make_unique<Run>();
    next->wav = root.getChildFile ("songs/" + stem + ".wav");
    next->report = root.getChildFile ("songs/" + stem + ".report.json");
    // An earlier run's files must never pass for this run's result.
    next->wav.deleteFile();
    next->report.deleteFile();
    next->track = track;
    next->trackName = t.name;
    next->style = options.style;
    next->source = sourceText;

    const auto args = commandLine (venvPython(), root, source, next->wav, songFile, t.name, next->report, options);
    // When the launch fails, `run` is still null, so isRunning stays false and `next` is simply
    // destroyed.
    if (! next->process.start (args))
        return "tune lab: could not start tools/retune.py";
    // The drain keeps reading the tool's output so that a full pipe can't block it. It holds a
    // pointer into the Run object; moving the unique_ptr below doesn't move that object, so the
    // pointer stays valid.
    next->drain.start (&next->process);
    run = std::move (next);
    return {};
}

std::optional<TuneLab::Result> TuneLab::poll()
{
    if (run == nullptr || run->process.isRunning())
        return std::nullopt;

    Result r;
    // What the drain has gathered comes first, then the rest still in the pipe, which keeps the
    // text in order.
    r.output = run->drain.takeOutput() + run->process.readAllOutput (200);
    const int exitCode = run->process.getExitCode();
    r.track = run->track;
    r.trackName = run->trackName;
    r.style = run->style;
    r.source = run->source;
    r.wav = run->wav;
    r.reportFile = run->report;
    // Everything needed was copied into r above, because this destroys the Run. From here
    // isRunning is false and a new run may start.
    run.reset();

    if (exitCode == 0 && r.wav.existsAsFile() && r.reportFile.existsAsFile())
    {
        // A report that can't be read leaves r.ok false, and the reason is added to the tool's
        // output.
        if (auto read = readJsonFile (r.reportFile, maxToolFileBytes, r.report); read.failed())
            r.output << "\n" << read.getErrorMessage();
        r.ok = r.report.getDynamicObject() != nullptr; // an object, not an array
    }
    return r;
}

// Doesn't look at r.ok, so the caller has to check it first. Both tests come before any change, so
// a refusal leaves the song as it was.
bool TuneLab::applyResult (Song& song, const Result& r, juce::String& why)
{
    // Index and name must both match: if "Vox" ran at index 2 and track 1 was deleted since, "Vox"
    // is now at index 1 and the result is refused.
    if (! juce::isPositiveAndBelow (r.track, (int)song.tracks.size()) ||
        song.tracks[(size_t)r.track].name != r.trackName)
    {
        why = "tune lab: '" + r.trackName + "' was deleted or moved during the run - result not applied";
        return false;
    }
    auto& track = song.tracks[(size_t)r.track];
    if (track.audioClips.empty())
    {
        why = "tune lab: '" + r.trackName + "' has no audio clip any more - result not applied";
        return false;
    }
    auto tuning = std::make_unique<juce::DynamicObject>();
    tuning->setProperty ("style", r.style);
    tuning->setProperty ("source", r.source);
    tuning->setProperty ("report", "songs/" + r.reportFile.getFileName());
    auto& clip = track.audioClips.front();
    // The var takes over the reference-counted object, hence the release().
    clip.tuning = juce::var (tuning.release());
    clip.file = "songs/" + r.wav.getFileName();
    return true;
}

void TuneLab::setLiveRetune (SongTrack& track, bool on, float amount, float retuneMs)
{
    auto& fx = track.fx;
    // Removing first leaves at most one slot, so calling this again with new values replaces the
    // old ones. The new slot goes to the end of the chain.
    fx.erase (std::remove_if (fx.begin(), fx.end(), [] (const SongFx& f) { return f.id == "fx_retune"; }), fx.end());
    if (on)
        fx.push_back (SongFx{ "fx_retune", "faustfx", {}, false, { { "amount", amount }, { "retuneMs", retuneMs } } });
}

} // namespace vexadaw
