/*
 * Plays MIDI notes as single sine voices shaped by notes read from a JSON capture file. On the
 * edit's thread the capture text is split into file and key, checked against the project folder,
 * turned into an immutable note list through a cache shared by all instances, and published
 * through a lock-free handoff. On the audio thread each block first picks up a newly published
 * list, then alternates between rendering up to the next MIDI event and applying that event, and
 * at last removes finished voices. Voices hold raw pointers into the current list, so they must be
 * dropped whenever the list changes.
 */
#include "SpectralVoicePlugin.h"

#include "core/FileTimes.h"
#include "core/JsonText.h"
#include "core/ProjectRoot.h"
#include "core/SafePaths.h"
#include "engine/model/Edit.h"
#include "engine/model/TempoMap.h"
#include "engine/model/TempoSequence.h"

#include <cmath>
#include <map>
#include <mutex>

namespace vexadaw
{

namespace
{
const juce::Identifier captureId ("capture");

// After one pass through loadNotes() the notes pointer is non-null even if reading failed, so a
// failure is remembered like a success until the file's modification time changes.
struct CacheEntry
{
    juce::int64 modified = 0;
    SpectralVoicePlugin::CaptureNotes::Ptr notes;
    juce::String problem; // why the file gave no notes, when it could not be read or parsed
};

// A capture text: the file reference and the key after '#'.
void splitCapture (const juce::String& text, juce::String& reference, juce::String& key)
{
    // The first '#' splits the text: "a.json#lead" gives "a.json" and "lead", while "a.json" alone
    // gets the key "partials". "a.json#" gives an empty key, which loadNotes() looks up as
    // "partials" too.
    const int hash = text.indexOfChar ('#');
    reference = hash >= 0 ? text.substring (0, hash) : text;
    key = hash >= 0 ? text.substring (hash + 1) : juce::String ("partials");
}

// Guards the map and its entries. It is not recursive, so code holding it must not call
// loadNotes().
std::mutex cacheMutex;

std::map<juce::String, CacheEntry>& captureCache()
{
    static std::map<juce::String, CacheEntry> cache;
    return cache;
}

// The fallback covers absent values only; a value that is present goes through the var's own
// conversion to double.
double numberOr (const juce::var& v, double fallback)
{
    return v.isVoid() || v.isUndefined() ? fallback : (double)v;
}
} // namespace

SpectralVoicePlugin::SpectralVoicePlugin (const engine::PluginCreationInfo& info)
    : Plugin (info)
{
    capture.referTo (state, captureId, getUndoManager(), juce::String());
}

SpectralVoicePlugin::~SpectralVoicePlugin()
{
    notifyListenersOfDeletion();
}

void SpectralVoicePlugin::restorePluginStateFromValueTree (const juce::ValueTree& tree)
{
    if (tree.hasProperty (captureId))
        capture = tree.getProperty (captureId).toString();
    else
        capture.resetToDefault();
}

void SpectralVoicePlugin::statePropertyChanged (const juce::Identifier& property)
{
    // Comparing with the text loaded last avoids a second load when the property is written again
    // unchanged.
    if (property == captureId && state.getProperty (captureId).toString() != loadedCapture)
        loadCapture();
}

void SpectralVoicePlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;

    if (auto* owner = getEdit())
        tempoMap = owner->getTempoSequence().getTempoMap();

    // The initial loadedCapture is a marker starting with character 1, so even an empty capture
    // text differs from it and the first pass here publishes a list.
    if (state.getProperty (captureId).toString() != loadedCapture)
        loadCapture();

    numVoices = 0;
    wasPlaying = false;
}

void SpectralVoicePlugin::loadCapture()
{
    // Read from the tree: this may run from the property-change callback
    // before the cached value has heard of the change.
    const auto text = state.getProperty (captureId).toString();
    // Recorded before loading, so a text that is refused or fails counts as handled and does not
    // trigger another attempt by itself.
    loadedCapture = text;

    juce::String reference, key;
    splitCapture (text, reference, key);

    CaptureNotes::Ptr notes;

    if (reference.isNotEmpty())
    {
        // A capture named by a song is confined like a clip's audio file: an
        // absolute reference must also lie inside the project.
        const auto file = resolveAgainst (projectRoot(), reference);

        if (isInsideFolder (file, projectRoot()) && isRegularFile (file))
            notes = loadNotes (file, key);
    }

    // A refused or empty reference still publishes a list, an empty one, so that the previous
    // capture's notes stop being matched.
    if (notes == nullptr)
        notes = new CaptureNotes();

    latestNotes = notes;
    notesHandoff.publish (notes);
}

// Time and value are appended together, which keeps both vectors the same length. File order is
// kept without sorting, and curveAt() relies on ascending times.
void SpectralVoicePlugin::readCurve (const juce::var& array, std::vector<float>& times, std::vector<float>& values)
{
    if (auto* entries = array.getArray())
    {
        for (auto& entry : *entries)
        {
            auto* pair = entry.getArray();

            if (pair == nullptr || pair->size() < 2)
                continue;

            // Narrowing comes before the finite test, so a number too large for a float is dropped
            // with its whole entry.
            const auto time = (float)(double)(*pair)[0];
            const auto value = (float)(double)(*pair)[1];

            if (std::isfinite (time) && std::isfinite (value))
            {
                times.push_back (time);
                values.push_back (value);
            }
        }
    }
}

SpectralVoicePlugin::CaptureNotes::Ptr SpectralVoicePlugin::loadNotes (const juce::File& file, const juce::String& key)
{
    // Held through reading and parsing, so a second thread asking for the same file waits and then
    // finds the finished entry.
    const std::lock_guard<std::mutex> lock (cacheMutex);
    auto& entry = captureCache()[file.getFullPathName() + "#" + key];
    // Taken before the read: if the file is rewritten meanwhile, the stored time is the older one
    // and the next call reads again.
    const auto modified = fileModifiedMs (file);

    if (entry.notes != nullptr && entry.modified == modified)
        return entry.notes;

    CaptureNotes::Ptr notes = new CaptureNotes();
    juce::String text;
    juce::var parsed;
    entry.problem.clear();

    if (auto read = readRegularTextFile (file, maxCaptureFileBytes, text); read.failed())
        entry.problem = read.getErrorMessage();
    else if (auto json = parseJsonText (text, parsed); json.failed())
    {
        entry.problem = "cannot parse " + file.getFullPathName() + ": " + json.getErrorMessage();
        parsed = juce::var();
    }

    // A missing "tracks" or key yields no array, hence an empty list with no problem text.
    if (auto* list = parsed["tracks"][juce::Identifier (key.isEmpty() ? "partials" : key)].getArray())
    {
        for (auto& item : *list)
        {
            if (! item.isObject())
                continue;

            CapNote note;
            note.start = numberOr (item["start"], 0.0);
            note.len = numberOr (item["len"], 0.25);
            note.pitch = (int)numberOr (item["pitch"], 60.0);
            note.vel = (float)numberOr (item["vel"], 0.8);
            const auto sp = item["sp"];
            note.peak = (float)numberOr (sp["peak"], 0.1);
            readCurve (sp["bend"], note.bendTimes, note.bendValues);
            readCurve (sp["gain"], note.gainTimes, note.gainValues);

            // A length that is NaN or infinite would keep the end test in renderVoices() from ever
            // succeeding, leaving the voice in its slot until it is released.
            if (std::isfinite (note.start) && std::isfinite (note.len) && std::isfinite (note.vel) &&
                std::isfinite (note.peak))
                notes->notes.push_back (std::move (note));
        }
    }

    entry.modified = modified;
    entry.notes = notes;
    return notes;
}

juce::String SpectralVoicePlugin::captureProblem (const juce::String& captureText)
{
    juce::String reference, key;
    splitCapture (captureText, reference, key);

    if (reference.isEmpty())
        return {};

    const auto file = resolveAgainst (projectRoot(), reference);

    if (! isInsideFolder (file, projectRoot()))
        return "spectral capture outside the project: " + reference;

    if (! file.exists())
        return {}; // plays the blip, like a capture that is not there yet

    if (! isRegularFile (file))
        return "spectral capture is not a regular file: " + reference;

    // This must come before the lock below, because loadNotes() takes the same mutex. The key
    // built afterwards has to match the one used there, or a fresh, empty entry would be
    // consulted.
    loadNotes (file, key); // through the cache: the file is read once
    const std::lock_guard<std::mutex> lock (cacheMutex);
    const auto& problem = captureCache()[file.getFullPathName() + "#" + key].problem;
    return problem.isEmpty() ? juce::String() : "spectral capture " + reference + ": " + problem;
}

// Linear interpolation, held flat beyond both ends; an empty curve gives 0, so a captured note
// without gain points is silent. With times 0, 1, 2 and values 0, 100, 50, x = 1.5 moves the
// cursor to 1 and returns 100 + (50 - 100) * 0.5 = 75. Since a voice's age only grows, the cursor
// usually moves little or not at all.
float SpectralVoicePlugin::curveAt (const std::vector<float>& t, const std::vector<float>& w, double x,
                                    unsigned& k) noexcept
{
    const auto m = (unsigned)juce::jmin (t.size(), w.size());

    if (m == 0)
        return 0.0f;

    // Taking the single-point case here guarantees m >= 2 below, where the unsigned m - 2 would
    // otherwise wrap around.
    if (m == 1 || x <= t[0])
    {
        k = 0;
        return w[0];
    }

    if (x >= t[m - 1])
    {
        k = m - 2;
        return w[m - 1];
    }

    // The caller's cursor is capped first so that k + 1 stays a valid index.
    k = juce::jmin (k, m - 2);

    while (k + 2 < m && x >= t[k + 1])
        ++k;

    while (k > 0 && t[k] > x)
        --k;

    const double span = (double)t[k + 1] - t[k];
    const double f = span > 0.0 ? (x - t[k]) / span : 0.0;
    return (float)(w[k] + (w[k + 1] - w[k]) * f);
}

void SpectralVoicePlugin::handleMessage (const juce::MidiMessage& m, double beat)
{
    if (m.isNoteOn() && m.getVelocity() > 0)
    {
        if (numVoices >= maxVoices)
            return;

        const int pitch = m.getNoteNumber();
        const float velocity = m.getFloatVelocity();
        const CapNote* found = nullptr;
        // Doubles as the search limit: a distance of exactly 0.6 does not match, and on a tie the
        // earlier note in the list stays. For beat 4.0, starts at 3.7 and 4.2 lie 0.3 and 0.2
        // away, so 4.2 wins.
        double nearest = 0.6;

        if (audioNotes != nullptr)
        {
            for (auto& note : audioNotes->notes)
            {
                const double distance = std::abs (note.start - beat);

                if (note.pitch == pitch && distance < nearest)
                {
                    nearest = distance;
                    found = &note;
                }
            }
        }

        auto& v = voices[(size_t)numVoices++];
        // Slots are reused, so the age, phase, cursors and flags of an earlier voice must be
        // cleared.
        v = Voice();
        v.note = found;
        v.pitch = pitch;
        v.frequency = 440.0 * std::pow (2.0, (pitch - 69) / 12.0);
        // Captured velocity 0.8 played at 0.4 gives a gain of 0.5. A captured velocity of about
        // zero or below gives 1 instead of a huge or negative quotient.
        v.gain = found == nullptr ? velocity : (found->vel > 1.0e-6f ? velocity / found->vel : 1.0f);
        return;
    }

    auto releaseWhere = [this] (auto condition)
    {
        for (int i = 0; i < numVoices; ++i)
            if (condition (voices[(size_t)i]))
                voices[(size_t)i].released = true;
    };

    // The argument makes a note-on with velocity 0 count as a note-off. One note-off releases
    // every sounding voice of that pitch.
    if (m.isNoteOff (true))
    {
        const int pitch = m.getNoteNumber();
        releaseWhere ([pitch] (const Voice& v) { return v.pitch == pitch && ! v.released; });
    }
    else if (m.isController() &&
             (m.getControllerNumber() == 123 || m.getControllerNumber() == 120 || m.getControllerNumber() == 121))
    {
        releaseWhere ([] (const Voice&) { return true; });
    }
}

void SpectralVoicePlugin::renderVoices (juce::AudioBuffer<float>& dest, int start, int n, double e)
{
    if (numVoices == 0 || n <= 0)
        return;

    const double fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    const double twoPi = juce::MathConstants<double>::twoPi;
    // Level lost per sample: at 44100 Hz about 0.00567, so a full fade takes 177 samples.
    const double releaseStep = (1.0 / fs) / 0.004;
    auto* left = dest.getWritePointer (0, start);
    auto* right = dest.getNumChannels() > 1 ? dest.getWritePointer (1, start) : nullptr;

    for (int vi = 0; vi < numVoices; ++vi)
    {
        auto& v = voices[(size_t)vi];

        for (int i = 0; i < n && ! v.done; ++i)
        {
            // The age before the step is used, so a voice's first sample lies at beat 0 of its
            // curves.
            const double x = v.age;
            v.age += e;
            double cents = 0.0, amplitude;

            if (v.note != nullptr)
            {
                cents = curveAt (v.note->bendTimes, v.note->bendValues, x, v.bendCursor);
                amplitude = v.note->peak * curveAt (v.note->gainTimes, v.note->gainValues, x, v.gainCursor);
                v.done = x > v.note->len;
            }
            else
            {
                // Beats become seconds through e * fs, the beats per second: at 120 bpm that is 2,
                // so the 0.25-beat blip lasts 0.125 s. The lower bound prevents a division by
                // zero.
                const double t = x / juce::jmax (e * fs, 1.0e-9);
                amplitude = std::exp (-2.0 * t) * juce::jmin (t / 0.01, 1.0) * 0.2;
                v.done = x > 0.25;
            }

            if (v.released)
            {
                v.releaseLevel -= (float)releaseStep;

                if (v.releaseLevel <= 0.0f)
                {
                    v.done = true;
                    break;
                }
            }

            // A capture file is written outside the program: a wild bend or
            // level must not put inf or NaN on the track.
            v.phase += std::pow (2.0, juce::jlimit (-4800.0, 4800.0, cents) / 1200.0) * v.frequency * twoPi / fs;
            auto value = (float)(std::cos (v.phase) * v.gain * amplitude * v.releaseLevel);

            if (! std::isfinite (value))
                value = 0.0f;

            left[i] += value;

            if (right != nullptr)
                right[i] += value;
        }

        // Wrapping leaves the cosine unchanged and keeps the phase small, so precision does not
        // fade over a long note.
        v.phase = std::fmod (v.phase, twoPi);
    }
}

void SpectralVoicePlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr || rc.destBuffer->getNumChannels() < 1)
        return;

    // New notes drop the voices that point into the old ones, before those go.
    audioNotes = notesHandoff.acquire ([this] (CaptureNotes*, CaptureNotes*) noexcept { numVoices = 0; });

    const int n = rc.bufferNumSamples;
    const double fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    auto quarterBeat = [this] (double seconds)
    { return tempoMap != nullptr ? tempoMap->beatsToQuarterNotes (tempoMap->timeToBeats (seconds)) : seconds * 2.0; };

    const double b0 = quarterBeat (rc.editTime.getStart());
    // One average step serves the whole block, so a tempo change inside it is spread evenly. At
    // 120 quarter notes per minute and 48000 Hz, 512 samples span 0.02133 beats, about 0.0000417
    // each.
    double e = n >= 1 ? (quarterBeat (rc.editTime.getEnd()) - b0) / n : 0.0;

    // Time standing still (a stopped transport with live input) still lets
    // notes run their course, at the tempo in force.
    if (! (e > 0.0))
        e = (tempoMap != nullptr ? tempoMap->getBpmAt (tempoMap->timeToBeats (rc.editTime.getStart())) : 120.0) / 60.0 /
            fs;

    const bool playing = rc.isPlaying || rc.isRendering;

    // Only the change from playing to stopped releases voices; notes played live while already
    // stopped are left alone.
    if (wasPlaying && ! playing)
        for (int i = 0; i < numVoices; ++i)
            voices[(size_t)i].released = true;

    wasPlaying = playing;

    int position = 0;

    if (rc.bufferForMidiMessages != nullptr)
    {
        for (const auto metadata : *rc.bufferForMidiMessages)
        {
            // Events outside the block are pulled to its edges; one at or past the end starts a
            // voice that is first rendered in the next block.
            const int at = juce::jlimit (0, juce::jmax (0, n), metadata.samplePosition);

            // Sound up to the event is rendered with the old voice states first. Events at 100 and
            // 300 in a 512-sample block give the stretches 0-100, 100-300 and 300-512.
            if (at > position)
            {
                renderVoices (*rc.destBuffer, rc.bufferStartSample + position, at - position, e);
                position = at;
            }

            handleMessage (metadata.getMessage(), b0 + at * e);
        }
    }

    renderVoices (*rc.destBuffer, rc.bufferStartSample + position, n - position, e);

    // Survivors move down in place, in order; kept never passes i, so no unread voice is
    // overwritten. Voices that finish mid-block occupy their slots until here and count towards
    // maxVoices.
    int kept = 0;

    for (int i = 0; i < numVoices; ++i)
        if (! voices[(size_t)i].done)
            voices[(size_t)kept++] = voices[(size_t)i];

    numVoices = kept;
}

} // namespace vexadaw
