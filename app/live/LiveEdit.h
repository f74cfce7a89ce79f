#pragma once

#include "engine/VexaEngine.h"
#include "song/Song.h"

#include <memory>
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

    Message thread only (k4: the main thread). The engine must outlive this
    object. */
class LiveEdit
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

    explicit LiveEdit (engine::Engine&);
    ~LiveEdit();

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    engine::Engine& getEngine() const noexcept { return engine; }

    /** The live edit, or null before the first build. */
    engine::Edit* getEdit() const noexcept { return edit.get(); }

    /** The song the live edit was last built from or brought up to. */
    const Song& getLastBuiltSong() const noexcept { return lastBuilt; }

    //==============================================================================
    /** Builds a new edit from the song (for editing, without warnings) in
        place of the live edit; the old edit is destroyed after the new one is
        in place (while a device crossfades from it to the new one, a little
        later: on a timer, at the next rebuild, or with this object). Then the listeners, the mute and solo sets and the
       MIDI map. Each track keeps its record arm, what it records and its
       input monitoring, also when it moved (see matchTracks). With
       VEXADAW_PERF set prints "PERF buildEdit ms=%.1f tracks=%d". */
    void rebuildEdit (const Song&);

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
    void renewEdit (const Song& shownSong);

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
    /** Frees the replaced edit once the device no longer plays it (it
        plays on under the handover's crossfade); with wait, at once. */
    void releaseRetiredEdit (bool wait);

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
    std::unique_ptr<engine::Edit> edit;
    std::unique_ptr<engine::Edit> retired; ///< the replaced edit while the device fades out of it
    RetireTimer retireTimer{ *this };
    Song lastBuilt;
    juce::String lastDeltaClass;
    std::set<int> muteSet, soloSet;
    std::vector<MidiBinding> midiBindings;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (LiveEdit)
};

} // namespace vexadaw
