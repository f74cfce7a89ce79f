/*
 * Plays audio files from MIDI notes, with the sounds described by child nodes of the plug-in's
 * state. A change to those nodes makes the watcher queue missing files for decoding on a worker
 * thread and publish a new set of playable entries. Finished decodings are collected on the owner
 * thread, which then publishes again with the new audio included. The audio thread takes the
 * current set once per block, starts voices from it and mixes them between MIDI events. Voices and
 * entries hold raw pointers into the decoded audio, so that audio is dropped only in deinitialise,
 * after the voices are cleared.
 */
#include "SamplerPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <utility>

namespace vexadaw::engine
{

const juce::Identifier SamplerPlugin::soundNodeType ("SOUND");

namespace ids
{
static const juce::Identifier source ("source"), name ("name"), startTime ("startTime"), length ("length"),
    keyNote ("keyNote"), minNote ("minNote"), maxNote ("maxNote"), gainDb ("gainDb"), pan ("pan"),
    openEnded ("openEnded");
}

namespace
{
juce::File resolveSource (const juce::String& path)
{
    if (path.isEmpty())
        return {};

    return juce::File::isAbsolutePath (path) ? juce::File (path)
                                             : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// State can come from a file or an undo step, so NaN and infinity become 0 and negative times are
// raised to 0.
double finiteNonNegative (const juce::var& v)
{
    const double d = (double)v;
    return std::isfinite (d) ? juce::jmax (0.0, d) : 0.0;
}

/** Opens a reader for the file, or fills the error. */
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "sampler: file not found: " + file.getFullPathName();
        return {};
    }

    // The manager is local to the call because openReader runs both on the owner thread (addSound)
    // and on the loader thread, which thus share no format objects.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->numChannels == 0)
    {
        error = "sampler: not a readable audio file: " + file.getFullPathName();
        return {};
    }

    // The limit applies to the whole file, even when a sound uses a short range of it. It also
    // bounds the sample count that LoadJob later casts to int.
    if ((double)reader->lengthInSamples > SamplerPlugin::maxSoundSeconds * reader->sampleRate)
    {
        error = "sampler: sound longer than 10 minutes: " + file.getFullPathName();
        return {};
    }

    return reader;
}

// Four-point cubic (Catmull-Rom) interpolation between d[i] and d[i + 1]. With neighbours 0, 1, 1,
// 0 and frac 0.5 the coefficients are c1 = 0.5, c2 = -0.5 and c3 = 0, which gives 1.125: the curve
// may overshoot the samples.
float cubic (const float* d, juce::int64 length, juce::int64 i, float frac) noexcept
{
    float xm1, x0, x1, x2;

    if (i >= 1 && i + 2 < length)
    {
        xm1 = d[i - 1];
        x0 = d[i];
        x1 = d[i + 1];
        x2 = d[i + 2];
    }
    else
    {
        // Near either end the missing neighbours count as silence, so nothing is read outside the
        // buffer.
        auto at = [d, length] (juce::int64 n) { return n >= 0 && n < length ? d[n] : 0.0f; };
        xm1 = at (i - 1);
        x0 = at (i);
        x1 = at (i + 1);
        x2 = at (i + 2);
    }

    const float c1 = 0.5f * (x1 - xm1);
    const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
    return ((c3 * frac + c2) * frac + c1) * frac + x0;
}
} // namespace

//==============================================================================
struct SamplerPlugin::SoundData : juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<SoundData>;
    juce::AudioBuffer<float> audio;
    double sampleRate = 44100.0;
};

/** What the audio thread plays: immutable once published. The audio it points
    to stays alive in `loaded` until deinitialise. */
struct SamplerPlugin::SoundSet : juce::ReferenceCountedObject
{
    struct Entry
    {
        // Not owning: the reference in `loaded` keeps the data alive.
        const SoundData* data = nullptr;
        int keyNote = 60, minNote = 60, maxNote = 60;
        float gainLeft = 1.0f, gainRight = 1.0f;
        bool openEnded = false;
    };

    std::vector<Entry> entries;
};

// One sounding note of one entry. The position counts in samples of the source audio, not of the
// output, and left and right are the same pointer for mono audio. A default-constructed Voice is
// the idle state, which is why resetting is done by assigning {}.
struct SamplerPlugin::Voice
{
    bool active = false, releasing = false;
    int note = 0, channel = 1, releaseLeft = 0;
    juce::uint32 age = 0;
    const float* left = nullptr;
    const float* right = nullptr;
    juce::int64 length = 0;
    double position = 0.0, increment = 1.0;
    float gainLeft = 1.0f, gainRight = 1.0f;
    bool openEnded = false;
};

// Decodes one range of a file on the loader thread. It gets copies of the path and times instead
// of the state node, and touches the owner only through the result lists, under resultLock, and
// the async trigger.
class SamplerPlugin::LoadJob : public juce::ThreadPoolJob
{
public:
    LoadJob (SamplerPlugin& o, const juce::String& k, const juce::File& f, double start, double len)
        : juce::ThreadPoolJob ("sampler load")
        , owner (o)
        , key (k)
        , file (f)
        , startTime (start)
        , length (len)
    {
    }

    JobStatus runJob() override
    {
        juce::String error;
        SoundData::Ptr data;

        if (auto reader = openReader (file, error))
        {
            const auto total = reader->lengthInSamples;
            // With a 30000-sample file at 44100 Hz, a start of 0.5 s gives first = 22050 and
            // leaves 7950 samples. A length of 0.25 s asks for 11025 and is cut to 7950; a length
            // of 0 means up to the end of the file.
            const auto first = juce::jlimit ((juce::int64)0, total, (juce::int64) (startTime * reader->sampleRate));
            auto count = total - first;

            if (length > 0.0)
                count = juce::jmin (count, (juce::int64)std::ceil (length * reader->sampleRate));

            if (count <= 0)
            {
                error = "sampler: no audio in the chosen range of " + file.getFullPathName();
            }
            else
            {
                data = new SoundData();
                data->sampleRate = reader->sampleRate;
                // Channels beyond the second are not loaded.
                const int channels = juce::jmin (2, (int)reader->numChannels);
                data->audio.setSize (channels, (int)count);

                if (! reader->read (&data->audio, 0, (int)count, first, true, channels > 1))
                {
                    error = "sampler: cannot read " + file.getFullPathName();
                    data = nullptr;
                }
            }
        }

        const juce::ScopedLock sl (owner.resultLock);

        // Each run that reaches this point files one result, a decoding or an error, under its
        // key. collectLoads needs that to take the key out of inFlight, and the trigger follows
        // the store so that the update finds the result.
        if (data != nullptr)
            owner.finished.emplace_back (key, data);
        else
            owner.finishedErrors.emplace_back (key, error);

        owner.triggerAsyncUpdate();
        return jobHasFinished;
    }

private:
    SamplerPlugin& owner;
    juce::String key;
    juce::File file;
    double startTime, length;
};

/** Follows changes to the sounds (undo, restores, the setters). */
struct SamplerPlugin::StateWatcher : juce::ValueTree::Listener
{
    explicit StateWatcher (SamplerPlugin& o)
        : owner (o)
    {
        owner.state.addListener (this);
    }
    ~StateWatcher() override { owner.state.removeListener (this); }

    // Child callbacks pass the parent, so a sound being added or removed arrives here as the
    // plug-in's own node. Loads are requested first; sounds still decoding are absent from the set
    // built next and join it when collectLoads rebuilds.
    void changed (const juce::ValueTree& tree)
    {
        if (tree.hasType (soundNodeType) || tree == owner.state)
        {
            owner.requestLoads();
            owner.rebuildSoundSet();
        }
    }

    // Properties of the plug-in node itself do not affect the sounds, so they cause no rebuild.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&) override
    {
        if (tree.hasType (soundNodeType))
            changed (tree);
    }
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override { changed (parent); }
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override { changed (parent); }
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override { changed (parent); }

    SamplerPlugin& owner;
};

//==============================================================================
SamplerPlugin::SamplerPlugin (const PluginCreationInfo& info)
    : Plugin (info)
    , voices (std::make_unique<std::array<Voice, maxVoices>>())
{
    watcher = std::make_unique<StateWatcher> (*this);
    // A plug-in made from saved state starts decoding at once. The set published next has no
    // entries yet, as no result has been collected.
    requestLoads();
    rebuildSoundSet();
}

SamplerPlugin::~SamplerPlugin()
{
    notifyListenersOfDeletion();
    // The order matters. Without the watcher no state change can queue another load; the pool then
    // waits without a time limit for the running job, which uses this object; only after that can
    // no new trigger follow the cancel.
    watcher.reset();

    if (loader != nullptr)
        loader->removeAllJobs (true, -1);

    loader.reset();
    cancelPendingUpdate();
}

// Identifies a decoding by file and range, so sounds that differ only in keys, gain or pan share
// one. Times count to six decimals: starts of 0.5 and 0.5000001 give the same key.
juce::String SamplerPlugin::dataKey (const juce::ValueTree& sound)
{
    return resolveSource (sound[ids::source].toString()).getFullPathName() + "|" +
           juce::String (finiteNonNegative (sound[ids::startTime]), 6) + "|" +
           juce::String (finiteNonNegative (sound[ids::length]), 6);
}

juce::ValueTree SamplerPlugin::getSoundNode (int index) const
{
    int n = 0;

    // The index counts sound nodes alone, because n++ runs only after the type test. Other
    // children of the state do not shift it, and an index out of range yields an invalid node,
    // from which the getters read their defaults.
    for (auto child : state)
        if (child.hasType (soundNodeType) && n++ == index)
            return child;

    return {};
}

int SamplerPlugin::getNumSounds() const
{
    int n = 0;

    for (auto child : state)
        if (child.hasType (soundNodeType))
            ++n;

    return n;
}

// Returns an empty string on success, otherwise the error text. The file is opened here as well as
// in the load job so that a bad one is reported before the state changes.
juce::String SamplerPlugin::addSound (const juce::String& sourcePath, const juce::String& name, double startTime,
                                      double length, float gainDb)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);

    const auto file = resolveSource (sourcePath);

    if (file == juce::File())
        return "sampler: no sound file given";

    juce::String error;
    auto reader = openReader (file, error);

    if (reader == nullptr)
        return error;

    // At 44100 Hz a start of 2 s is sample 88200, so a file of 80000 samples is refused. A start
    // that is not finite skips this test and is stored as 0 below.
    if (std::isfinite (startTime) && startTime * reader->sampleRate >= (double)reader->lengthInSamples)
        return "sampler: the start lies beyond the end of " + file.getFullPathName();

    // The node is filled without the undo manager while it is still detached. Appending it is then
    // the one undoable change, and the watcher sees a complete sound.
    juce::ValueTree sound (soundNodeType);
    sound.setProperty (ids::source, file.getFullPathName(), nullptr);
    sound.setProperty (ids::name, name, nullptr);
    sound.setProperty (ids::startTime, std::isfinite (startTime) ? juce::jmax (0.0, startTime) : 0.0, nullptr);
    sound.setProperty (ids::length, std::isfinite (length) ? juce::jmax (0.0, length) : 0.0, nullptr);
    sound.setProperty (ids::keyNote, 60, nullptr);
    sound.setProperty (ids::minNote, 60, nullptr);
    sound.setProperty (ids::maxNote, 60, nullptr);
    sound.setProperty (ids::gainDb, std::isfinite (gainDb) ? juce::jlimit (-48.0f, 48.0f, gainDb) : 0.0f, nullptr);
    sound.setProperty (ids::pan, 0.0f, nullptr);
    sound.setProperty (ids::openEnded, false, nullptr);
    state.appendChild (sound, getUndoManager());
    return {};
}

void SamplerPlugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);
    Plugin::restorePluginStateFromValueTree (source);

    // Counts down because each removal shifts the later children.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).hasType (soundNodeType))
            state.removeChild (i, getUndoManager());

    // Copies are appended because a ValueTree node can have only one parent.
    for (auto child : source)
        if (child.hasType (soundNodeType))
            state.appendChild (child.createCopy(), getUndoManager());
}

void SamplerPlugin::setSoundParams (int index, int keyNote, int minNote, int maxNote)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);
    auto node = getSoundNode (index);

    if (! node.isValid())
        return;

    // Bounds given in reverse are swapped: 72 and 48 are stored as minimum 48 and maximum 72.
    minNote = juce::jlimit (0, 127, minNote);
    maxNote = juce::jlimit (0, 127, maxNote);
    node.setProperty (ids::keyNote, juce::jlimit (0, 127, keyNote), getUndoManager());
    node.setProperty (ids::minNote, juce::jmin (minNote, maxNote), getUndoManager());
    node.setProperty (ids::maxNote, juce::jmax (minNote, maxNote), getUndoManager());
}

void SamplerPlugin::setSoundGains (int index, float gainDb, float pan)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);
    auto node = getSoundNode (index);

    if (! node.isValid())
        return;

    node.setProperty (ids::gainDb, std::isfinite (gainDb) ? juce::jlimit (-48.0f, 48.0f, gainDb) : 0.0f,
                      getUndoManager());
    node.setProperty (ids::pan, std::isfinite (pan) ? juce::jlimit (-1.0f, 1.0f, pan) : 0.0f, getUndoManager());
}

void SamplerPlugin::setSoundOpenEnded (int index, bool openEnded)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);

    if (auto node = getSoundNode (index); node.isValid())
        node.setProperty (ids::openEnded, openEnded, getUndoManager());
}

juce::String SamplerPlugin::getSoundName (int i) const
{
    return getSoundNode (i)[ids::name].toString();
}
juce::File SamplerPlugin::getSoundFile (int i) const
{
    return resolveSource (getSoundNode (i)[ids::source]);
}
int SamplerPlugin::getKeyNote (int i) const
{
    return getSoundNode (i).getProperty (ids::keyNote, 60);
}
int SamplerPlugin::getMinKey (int i) const
{
    return getSoundNode (i).getProperty (ids::minNote, 60);
}
int SamplerPlugin::getMaxKey (int i) const
{
    return getSoundNode (i).getProperty (ids::maxNote, 60);
}
float SamplerPlugin::getSoundGainDb (int i) const
{
    return getSoundNode (i).getProperty (ids::gainDb, 0.0f);
}
bool SamplerPlugin::isSoundOpenEnded (int i) const
{
    return getSoundNode (i).getProperty (ids::openEnded, false);
}

// Collects finished loads first so that the answer is current. An empty string means no known
// error, which is also the answer while the sound is still decoding.
juce::String SamplerPlugin::getSoundError (int index)
{
    collectLoads();
    auto node = getSoundNode (index);

    if (! node.isValid())
        return {};

    auto it = failed.find (dataKey (node));
    return it != failed.end() ? it->second : juce::String();
}

// Counts nodes, not decodings: two sounds sharing one key count as two.
int SamplerPlugin::getNumLoadedSounds()
{
    collectLoads();
    int n = 0;

    for (auto child : state)
        if (child.hasType (soundNodeType) && loaded.count (dataKey (child)) > 0)
            ++n;

    return n;
}

//==============================================================================
void SamplerPlugin::requestLoads()
{
    for (auto child : state)
    {
        if (! child.hasType (soundNodeType))
            continue;

        const auto key = dataKey (child);

        // Runs on each change to the sounds, so a key already decoded, failed or queued is passed
        // over. Changing a gain therefore never decodes the file again.
        if (loaded.count (key) > 0 || failed.count (key) > 0 || inFlight.contains (key))
            continue;

        // The pool is created on first need and has a single thread, so files are decoded one
        // after another. The true passed to addJob makes the pool delete the job.
        if (loader == nullptr)
            loader = std::make_unique<juce::ThreadPool> (1);

        inFlight.add (key);
        loader->addJob (new LoadJob (*this, key, resolveSource (child[ids::source]),
                                     finiteNonNegative (child[ids::startTime]), finiteNonNegative (child[ids::length])),
                        true);
    }
}

void SamplerPlugin::collectLoads()
{
    decltype (finished) done;
    decltype (finishedErrors) errors;

    {
        // Swapping keeps the lock short: the loader thread never waits for the map updates or the
        // rebuild below.
        const juce::ScopedLock sl (resultLock);
        done.swap (finished);
        errors.swap (finishedErrors);
    }

    if (done.empty() && errors.empty())
        return;

    for (auto& [key, data] : done)
    {
        loaded[key] = data;
        inFlight.removeString (key);
    }

    for (auto& [key, error] : errors)
    {
        failed[key] = error;
        inFlight.removeString (key);
        DBG (error);
    }

    rebuildSoundSet();
}

void SamplerPlugin::handleAsyncUpdate()
{
    // Built on a worker and not yet handed over: the loads wait for the
    // adopting thread (ownerThreadAdopted).
    if (ownerThread.isCurrentThread())
        collectLoads();
}

void SamplerPlugin::ownerThreadAdopted()
{
    // Loads that finished before were skipped; later ones signal again.
    collectLoads();
}

bool SamplerPlugin::releaseOwnerThreadTies()
{
    // A load still running signals this thread when it ends.
    if (! inFlight.isEmpty())
        return false;

    // An empty inFlight means that all results have been collected, so cancelling a pending update
    // loses none.
    cancelPendingUpdate();
    return Plugin::releaseOwnerThreadTies();
}

// Builds a complete new set and publishes it whole instead of editing the one the audio thread may
// be reading. Sounds without decoded audio are left out and stay silent until a later rebuild.
void SamplerPlugin::rebuildSoundSet()
{
    juce::ReferenceCountedObjectPtr<SoundSet> set (new SoundSet());

    for (auto child : state)
    {
        if (! child.hasType (soundNodeType))
            continue;

        auto it = loaded.find (dataKey (child));

        if (it == loaded.end())
            continue;

        SoundSet::Entry e;
        e.data = it->second.get();
        e.keyNote = juce::jlimit (0, 127, (int)child.getProperty (ids::keyNote, 60));
        // The bounds are sorted again because setSoundParams stores them one at a time and the
        // watcher rebuilds in between. Moving 60..60 to 72..84 passes through minimum 72 with
        // maximum 60.
        const int lo = juce::jlimit (0, 127, (int)child.getProperty (ids::minNote, 60));
        const int hi = juce::jlimit (0, 127, (int)child.getProperty (ids::maxNote, 60));
        e.minNote = juce::jmin (lo, hi);
        e.maxNote = juce::jmax (lo, hi);
        float gainDb = child.getProperty (ids::gainDb, 0.0f);
        float pan = child.getProperty (ids::pan, 0.0f);
        gainDb = std::isfinite (gainDb) ? juce::jlimit (-48.0f, 48.0f, gainDb) : 0.0f;
        pan = std::isfinite (pan) ? juce::jlimit (-1.0f, 1.0f, pan) : 0.0f;
        const float gain = juce::Decibels::decibelsToGain (gainDb, -1000.0f);
        // Pan lowers the far side and never raises the near one. With a gain of 2 and pan 0.5 the
        // left gets 1 and the right 2; at -1 the right is silent.
        e.gainLeft = gain * juce::jmin (1.0f, 1.0f - pan);
        e.gainRight = gain * juce::jmin (1.0f, 1.0f + pan);
        e.openEnded = child.getProperty (ids::openEnded, false);
        set->entries.push_back (e);
    }

    soundSet.publish (set);
}

//==============================================================================
void SamplerPlugin::clearAudioState() noexcept
{
    for (auto& v : *voices)
        v = {};

    nextAge = 0;
}

void SamplerPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    // The release fade lasts 5 ms, 240 samples at 48 kHz. The minimum of 1 keeps the division in
    // renderVoices valid.
    releaseSamples = juce::jmax (1, juce::roundToInt (0.005 * sampleRate));

    // A render must hear every sound: finish the loads now, off the audio thread.
    requestLoads();

    // Blocks until the loader is idle. The results are then collected directly, since the async
    // update cannot run on this thread while it waits.
    if (loader != nullptr)
        while (loader->getNumJobs() > 0)
            juce::Thread::sleep (1);

    collectLoads();
    rebuildSoundSet();
    soundSet.acquire();
    soundSet.collectGarbage();

    for (auto& v : *voices)
        v = {};

    // Restarting the ages along with the voices makes voice stealing repeat exactly from one
    // render to the next.
    nextAge = 0;
}

void SamplerPlugin::deinitialise()
{
    // Must come before the erase below, since voices point into the audio it may free.
    for (auto& v : *voices)
        v = {};

    // Nothing plays now: audio of sounds that are gone can be freed.
    juce::StringArray keys;

    for (auto child : state)
        if (child.hasType (soundNodeType))
            keys.add (dataKey (child));

    // Until this point the audio of a removed sound stays in `loaded`, so undoing the removal
    // during playback needs no new decoding.
    for (auto it = loaded.begin(); it != loaded.end();)
        it = keys.contains (it->first) ? std::next (it) : loaded.erase (it);

    soundSet.collectGarbage();
}

void SamplerPlugin::startNote (const SoundSet& set, int note, int channel, int velocity) noexcept
{
    // Each entry whose key range holds the note gets a voice of its own, so overlapping ranges
    // play as layers.
    for (auto& e : set.entries)
    {
        if (note < e.minNote || note > e.maxNote || e.data == nullptr)
            continue;

        Voice* target = nullptr;

        for (auto& v : *voices)
        {
            if (! v.active)
            {
                target = &v;
                break;
            }
        }

        if (target == nullptr)
        {
            // A voice already fading out goes first, then the oldest.
            target = &(*voices)[0];

            // False sorts before true, so a fading voice of age 9 is taken before a held one of
            // age 3; among equals the lowest age, the oldest, goes.
            for (auto& v : *voices)
                if (std::make_pair (! v.releasing, v.age) < std::make_pair (! target->releasing, target->age))
                    target = &v;
        }

        const auto& audio = e.data->audio;
        const float level = velocity / 127.0f;
        auto& v = *target;
        v = {};
        v.active = true;
        v.note = note;
        v.channel = channel;
        v.age = nextAge++;
        v.left = audio.getReadPointer (0);
        // Mono audio uses one pointer for both sides; renderVoices compares them to interpolate
        // only once.
        v.right = audio.getReadPointer (audio.getNumChannels() > 1 ? 1 : 0);
        v.length = audio.getNumSamples();
        // Source samples per output sample. A 44100 Hz sound with key note 60, played at note 72
        // on a 48000 Hz device, gets 0.91875 * 2 = 1.8375.
        v.increment = e.data->sampleRate / sampleRate * std::pow (2.0, (note - e.keyNote) / 12.0);
        v.gainLeft = e.gainLeft * level;
        v.gainRight = e.gainRight * level;
        v.openEnded = e.openEnded;
    }
}

// A negative note matches all voices on all channels. Open-ended voices ignore an ordinary
// release, even all-notes-off, and stop early only through an immediate one or by being stolen.
void SamplerPlugin::releaseNotes (int note, int channel, bool immediately) noexcept
{
    for (auto& v : *voices)
    {
        if (! v.active || (note >= 0 && (v.note != note || v.channel != channel)))
            continue;

        if (immediately)
            v.active = false;
        else if (! v.openEnded && ! v.releasing)
        {
            // Only voices not yet releasing get here; restarting a running fade would jump back to
            // full level.
            v.releasing = true;
            v.releaseLeft = releaseSamples;
        }
    }
}

// Adds the voices to what the buffer holds. Progress lives in the voices, so consecutive calls
// continue where the last one stopped.
void SamplerPlugin::renderVoices (juce::AudioBuffer<float>& dest, int start, int num) noexcept
{
    if (num <= 0)
        return;

    const int numChannels = dest.getNumChannels();
    float* outL = numChannels > 0 ? dest.getWritePointer (0, start) : nullptr;
    float* outR = numChannels > 1 ? dest.getWritePointer (1, start) : nullptr;

    if (outL == nullptr)
        return;

    for (auto& v : *voices)
    {
        if (! v.active)
            continue;

        for (int i = 0; i < num; ++i)
        {
            const auto index = (juce::int64)v.position;

            // Tested before reading, so the index stays below the length.
            if (index >= v.length || (v.releasing && v.releaseLeft <= 0))
            {
                v.active = false;
                break;
            }

            const float frac = (float)(v.position - (double)index);
            float l, r;

            // At a whole position the stored sample is used as it is, so a sound at its key note
            // and own sample rate plays without interpolation.
            if (frac == 0.0f)
            {
                l = v.left[index];
                r = v.right[index];
            }
            else
            {
                l = cubic (v.left, v.length, index, frac);
                r = v.right == v.left ? l : cubic (v.right, v.length, index, frac);
            }

            float fade = 1.0f;

            if (v.releasing)
                fade = (float)v.releaseLeft-- / (float)releaseSamples;

            if (outR != nullptr)
            {
                outL[i] += l * v.gainLeft * fade;
                outR[i] += r * v.gainRight * fade;
            }
            else
            {
                // A mono destination gets the average of both sides.
                outL[i] += 0.5f * (l * v.gainLeft + r * v.gainRight) * fade;
            }

            v.position += v.increment;
        }
    }
}

void SamplerPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    // Taken once, so all notes of the block start from the same set.
    auto* set = soundSet.acquire();

    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0)
        return;

    int position = 0;

    if (rc.bufferForMidiMessages != nullptr)
    {
        for (const auto metadata : *rc.bufferForMidiMessages)
        {
            // Each event first renders the audio up to its position. Events at 100 and 300 in a
            // block of 512 give the pieces 0..100, 100..300 and 300..512, so notes start on their
            // exact sample.
            const int at = juce::jlimit (0, rc.bufferNumSamples, metadata.samplePosition);
            renderVoices (*rc.destBuffer, rc.bufferStartSample + position, at - position);
            // Never moves back: an event placed before the current position renders nothing and
            // acts at once, so no stretch is mixed twice.
            position = juce::jmax (position, at);

            const auto msg = metadata.getMessage();

            // JUCE reports a note-on with velocity 0 as a note-off, so it takes the release
            // branch.
            if (msg.isNoteOn() && set != nullptr)
                startNote (*set, msg.getNoteNumber(), msg.getChannel(), msg.getVelocity());
            else if (msg.isNoteOff())
                releaseNotes (msg.getNoteNumber(), msg.getChannel(), false);
            else if (msg.isAllSoundOff())
                releaseNotes (-1, 0, true);
            else if (msg.isAllNotesOff())
                releaseNotes (-1, 0, false);
        }
    }

    // Renders the rest after the last event, or the whole block when there was no MIDI.
    renderVoices (*rc.destBuffer, rc.bufferStartSample + position, rc.bufferNumSamples - position);
}

} // namespace vexadaw::engine
