#pragma once

#include "engine/VexaEngine.h"
#include "song/Song.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vexadaw
{

/** The one live edit that plays the song, and the operations through which
    the program reaches it: rebuilding it from a song, bringing it up to date
    with a changed song through the delta engine (rebuilding only when the
    delta is refused), the user's mute and solo sets, the engine plug-in
    behind a track's source or effect slot, the MIDI controller bindings and
    the conversion of engine time back to song beats.

    What needs a device or a window (the transport's playback context, the
    Ableton Link object, level meters, the loop range, the click, plug-in
    faces, the effect rack) is reached through Listener, which the window or
    the device layer implements.

    The last built song always describes the live edit: it is replaced by a
    rebuild and by each applied delta, and by nothing else.

    A rebuild can run on a worker thread (rebuildEditInBackground): the old
    edit plays on while the new one is built and prepared for the device, and
    the message thread only hands over the finished edit. Requests made while
    a build is in flight coalesce: the last song asked for wins.

    Message thread only (k4: the main thread). The engine must outlive this
    object. */
class LiveEdit : private juce::AsyncUpdater
{
public:
    /** What the window and the device layer do around edit changes. */
    struct Listener
    {
        virtual ~Listener() = default;

        /** Before a rebuild replaces the edit: detach meters, close the face
            windows and drop everything else bound to its plug-ins. */
        virtual void editAboutToBeReplaced (engine::Edit&) {}

        /** After a rebuild, before the mute and solo sets are applied:
            allocate the transport's playback context, register the Link
            listener (enabled and start/stop sync from the Link switch),
            attach the level meters, apply the loop range. */
        virtual void editReplaced (engine::Edit&) {}

        /** After the mute and solo sets and the MIDI map are applied, after
            a rebuild or a delta: apply the click settings, refresh the effect
            rack. */
        virtual void editRefreshed (engine::Edit&) {}

        /** Plug-ins that an applied delta removed from the edit (a removed
            track, a replaced chain or source). They stay alive while someone
            holds them, but faces and knobs bound to them must let go. */
        virtual void pluginsRemoved (const juce::ReferenceCountedArray<engine::Plugin>&) {}
    };

    /** How an edit is made from a song: buildEdit for editing, without
        warnings, unless a caller (a test) gives another. A background
        rebuild calls it on the worker thread. */
    using BuildFunction = std::function<std::unique_ptr<engine::Edit> (engine::Engine&, const Song&)>;

    explicit LiveEdit (engine::Engine&, BuildFunction = {});

    /** Waits for a build in flight (its edit is dropped) and for the edits
        being destroyed on the worker before anything else goes. */
    ~LiveEdit() override;

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    engine::Engine& getEngine() const noexcept { return engine; }

    /** The live edit, or null before the first build. */
    engine::Edit* getEdit() const noexcept { return edit.get(); }

    /** The song the live edit was last built from or brought up to. */
    const Song& getLastBuiltSong() const noexcept { return *lastBuilt; }

    //==============================================================================
    enum class Rebuild
    {
        now,                     ///< rebuildEdit
        inBackground,            ///< rebuildEditInBackground
        inBackgroundWhilePlaying ///< in the background while the live edit plays, else now
    };

    /** Builds a new edit from the song (for editing, without warnings) in
        place of the live edit; the old edit is destroyed after the new one is
        in place (while a device crossfades from it to the new one, a little
        later: on a timer, at the next rebuild, or with this object), on the
        build worker (see collectRetiredEdit). Then the listeners, the mute and solo sets and the
       MIDI map. Each track keeps its record arm, what it records and its
       input monitoring, also when it moved (see matchTracks). With
       VEXADAW_PERF set prints "PERF buildEdit ms=%.1f tracks=%d". */
    void rebuildEdit (const Song&);

    /** Like rebuildEdit, but builds the new edit, and prepares its transport
        (plan, plug-ins, player) for the device the live edit plays on, on a
        worker thread and returns at once: the old edit plays on meanwhile. When the build is done the
        message loop hands the new edit over (handOverBuiltEdit), a short step
        that does the rest of rebuildEdit; until then getEdit() and
        getLastBuiltSong() still describe the old edit.

        A request while a build is in flight waits for it and coalesces with
        later ones: the finished edit is brought up to the last song asked for
        by a delta, or built once more from it when the delta is refused. A
        finished build that a later rebuildEdit or applied delta has overtaken
        is dropped. Without a live edit, or for a song that hosts outside
        plug-ins (a "vst3" source, a "vst3:", "clap:" or "nam:" effect, which
        must be created on the message thread), this is rebuildEdit. */
    void rebuildEditInBackground (const Song&);

    /** Like rebuildEditInBackground, also when there is no live edit yet:
        a song being opened is built on the worker while the window draws
        it from the song, and plays once the edit is handed over (until then
        getEdit() is null, or the edit of the song before it). The worker
        prepares the transport for the device a live edit plays on, or, for
        a first edit, for the device format given to setDeviceFormat, so
        that putting it on the device compiles nothing on the message
        thread. A song that hosts outside plug-ins is built at once
        (rebuildEdit). */
    void buildEditInBackground (const Song&);

    /** The same for a song that nobody changes any more, shared instead of
        copied (a big song copies for a tenth of a second). */
    void buildEditInBackground (std::shared_ptr<const Song>);

    /** The format of the device the edits will play on (0 Hz: none known),
        for a first edit built on the worker. */
    void setDeviceFormat (double sampleRate, int blockSize, int numInputs);

    /** The metronome settings of every edit: written into the live edit now
        and into each edit built from here on before its plan is compiled
        (on the worker for a background build), so that handing a built edit
        over compiles nothing again for them. */
    void setClickSettings (const engine::ClickSettings&);

    /** rebuildEdit or rebuildEditInBackground, as asked. */
    void rebuildEdit (const Song&, Rebuild);

    /** A background build is in flight or waits to be handed over. */
    bool isRebuilding() const noexcept { return building; }

    /** Hands a finished background build over now (the message loop calls
        it soon after the build ends; callers without a message loop poll
        it). False when no build has finished. */
    bool handOverBuiltEdit();

    /** Waits for the background builds until the live edit represents the
        last song asked for: for callers that need the new edit at once. */
    void finishRebuild();

    /** Lets go of the edit a rebuild replaced once the device has faded out
        of it (the message loop does it on a timer; callers without one call
        it): it is destroyed on the build worker, unless it holds what must
        die on this thread (a hosted plug-in, a sampler still loading). True
        when no replaced edit is left. */
    bool collectRetiredEdit();

    /** Brings the live edit up to the song with the delta engine. False
        (nothing changed) without a live edit, with VEXADAW_NO_DELTA set, or
        when the delta is refused; the caller then rebuilds. On success the
        song becomes the last built song, the mute and solo sets follow their
        tracks (a removed track leaves them, added tracks never shift the
        bus tracks' entries), the listeners hear of removed plug-ins, and the
        sets and the MIDI map are applied again. With VEXADAW_PERF set prints
        "PERF delta ms=%.2f class=%s tracks=%d". */
    bool applyLiveDelta (const Song&, bool allowTrackCountChange);

    /** The class text of the last applied delta ("noop", "mix+notes", ...). */
    const juce::String& getLastDeltaClass() const noexcept { return lastDeltaClass; }

    /** Delta first, rebuild otherwise (track count changes allowed). */
    void renewEdit (const Song& shownSong, Rebuild = Rebuild::now);

    /** A song re-read from its file after an outside change or an accepted
        take: raises lengthBars to cover the audio clips, sets the mute set
        from the tracks' muted flags and empties the solo set, then applies
        it (delta first, rebuild otherwise). Returns the song as applied. */
    Song adoptReloadedSong (Song);

    //==============================================================================
    /** Engine track indexes (song tracks first, then buses) the user muted
        or soloed. */
    const std::set<int>& getMuteSet() const noexcept { return muteSet; }
    const std::set<int>& getSoloSet() const noexcept { return soloSet; }
    void setMuteSet (std::set<int> s) { muteSet = std::move (s); }
    void setSoloSet (std::set<int> s) { soloSet = std::move (s); }

    /** Mutes and solos every engine track exactly by the sets (a song
        track's own muted flag is thereby replaced). Nothing without an edit. */
    void applyMuteSolo();
    void applyMuteSolo (engine::Edit&);

    /** The engine plug-in of a song track's source (slot below 0) or of its
        slot-th effect slot: the plug-in the builder recorded for that slot
        (none when the slot made none); slots past the effect slots count the
        sends. The first synth or Faust instrument is the source. None when
        the track or slot does not exist. */
    engine::Plugin::Ptr enginePluginFor (int track, int slot) const;

    /** A parameter whose name contains paramName (in any letter case, so
        "volume" finds the fader's "Volume") on the plug-ins of the
        first engine track named trackName ("master": the master chain and
        the master fader). */
    engine::AutomatableParameter::Ptr findParameter (const juce::String& trackName,
                                                     const juce::String& paramName) const;

    struct MidiBinding
    {
        int cc = -1;
        engine::AutomatableParameter::Ptr parameter;
    };

    /** Rebuilds the MIDI bindings from the last built song's midiMap:
        entries with cc below 0 and parameters that are not found bind
        nothing. */
    void rebindMidiMap();
    const std::vector<MidiBinding>& getMidiBindings() const noexcept { return midiBindings; }

    /** The song beat (quarter notes) of an edit time in seconds, through the
        live edit's tempo sequence and the meter map of meterSong (the take
        when it is shown or played live, else the current song). 0 without an
        edit. The inverse of editBeatAt. */
    double quarterBeatAt (double seconds, const Song& meterSong) const;

private:
    class BuildWorker;

    /** Puts a built edit in place of the live one (the second half of a
        rebuild); the song is what it represents. */
    void install (std::unique_ptr<engine::Edit>, std::shared_ptr<const Song>);
    /** Asks the worker for the wanted song: a new build, or (builtEdit set)
        the built edit of builtSong brought up to it. */
    void startBackgroundBuild (std::unique_ptr<engine::Edit> builtEdit = {},
                               std::shared_ptr<const Song> builtSong = {});
    void handleAsyncUpdate() override { handOverBuiltEdit(); }
    void ensureWorker();

    /** Frees the replaced edit once the device no longer plays it (it
        plays on under the handover's crossfade); with wait, at once. */
    void releaseRetiredEdit (bool wait);
    /** Destroys an edit of this thread on the worker (see collectRetiredEdit). */
    void freeEdit (std::unique_ptr<engine::Edit>);

    struct RetireTimer : juce::Timer
    {
        explicit RetireTimer (LiveEdit& o)
            : owner (o)
        {
        }
        void timerCallback() override { owner.releaseRetiredEdit (false); }
        LiveEdit& owner;
    };

    engine::Engine& engine;
    BuildFunction build;
    std::unique_ptr<engine::Edit> edit;
    std::unique_ptr<engine::Edit> retired; ///< the replaced edit while the device fades out of it
    RetireTimer retireTimer{ *this };
    // The songs the worker and this thread hold are shared, never changed:
    // a big song is copied once per request, not once per holder.
    std::shared_ptr<const Song> lastBuilt = std::make_shared<const Song>();
    /** The last built song when this thread made it by a delta and may write
        over it: while nothing else holds it, the next delta copies the song
        into its storage instead of a fresh copy of every note. */
    std::shared_ptr<Song> deltaBuilt;
    void keepDeltaBuilt (const Song&);
    juce::String lastDeltaClass;
    std::set<int> muteSet, soloSet;
    std::vector<MidiBinding> midiBindings;
    juce::ListenerList<Listener> listeners;

    // Every song asked for (a rebuild, a background request, an applied
    // delta) takes the next generation; the live edit represents one.
    juce::uint64 latestGeneration = 0, liveGeneration = 0;
    std::shared_ptr<const Song> wantedSong;             ///< the last song asked for in the background
    std::optional<engine::ClickSettings> clickSettings; ///< setClickSettings
    double deviceRate = 0.0;                            ///< setDeviceFormat
    int deviceBlock = 0, deviceInputs = 0;
    juce::uint64 wantedGeneration = 0;
    bool building = false;
    std::unique_ptr<BuildWorker> worker;

    JUCE_DECLARE_NON_COPYABLE (LiveEdit)
};

} // namespace vexadaw
