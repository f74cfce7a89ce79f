#pragma once

#include "arrange/Ruler.h"
#include "arrange/TrackLane.h"
#include "window/layout/LaneStack.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace vexadaw
{

/** What the lanes ask of their owner: one slot per operation the wiring
    reaches. Each is optional; an empty slot makes the gesture a no-op. Song
    lanes pass their track index, bus lanes their bus index. The song
    getters are asked at every call, so a callback that fires after the song
    changed looks its track up again. */
struct LaneActions
{
    std::function<const Song*()> currentSong, takeSong;
    std::function<const SongDiff*()> takeDiff;
    std::function<const SettleWave*()> settleWave;
    std::function<bool()> takePending, takeStreaming, auditionTake;

    std::function<void (const juce::String&)> guard; ///< the status line
    std::function<void (int track, double beat)> toggleDrumHit;
    std::function<void (int track, bool additive)> selectTrack;
    std::function<void (const juce::MouseEvent&, int phase)> marquee, blockDrag;
    std::function<void (int track, int note)> toggleNoteSelected;
    std::function<void (int track, int clip, int kind, double value)> applyClipEdit;
    std::function<void (int track, const std::vector<int>& clips, double beats, bool clone)> moveClipBlock;
    std::function<void (int track, int clip, bool additive)> selectClip;
    std::function<void (int track, double offset)> blockPreview;
    std::function<void (int track, const juce::MouseEvent&, int phase)> reorder;
    std::function<void (int track, TrackLane&, int autoLane, int point, double beat, double value, int kind)>
        editAutomationPoint;
    std::function<void (int track, const juce::String& colour)> setTrackColour;
    std::function<void (int track, const juce::String& category, const juce::String& item, double beat)> dropItem;
    std::function<void (double beat, double delta, bool zoom)> zoomArrange;
    std::function<void (int track, bool forced)> editTrackInRoll;
    std::function<void (int takeDiffRow)> showTakeTrackInRoll;
    std::function<void (int track, int slot)> openPluginFace;
    std::function<void (int kind, int index)> openRack;
    std::function<void (int track)> deleteTrack, duplicateTrack, selectTrackNotes, showHistory, duplicateRegion,
        clearRegion;
    std::function<void (int bus)> deleteBus;
    std::function<juce::PopupMenu (int track)> buildSoundMenu;
    std::function<juce::PopupMenu()> buildBlockMenu;
    std::function<void (int from, int to, bool commit)> moveTrack;
    std::function<void (int track, const juce::String& name)> renameTrack;
    /** Live mute and solo on an engine track index (buses: track count + bus). */
    std::function<void (int index, bool on)> setMute, setSolo;
    std::function<void (int track, double dB)> setVolume;
    std::function<void (int bus, double dB)> setBusVolume;
    std::function<void (int track, double pan)> setPan;
    std::function<void (TrackLane&, int px)> setLaneHeight;
    std::function<void()> saveLaneHeights;
};

/** What a rebuild reads besides the songs behind LaneActions. */
struct LaneRebuildState
{
    std::set<int> muted, soloed;  ///< engine track indexes (buses after the tracks)
    std::set<int> selectedTracks; ///< the track selection
    int primaryTrack = -1;
    int snapItemId = 5; ///< the snap box: 1 off, 2 bar, 3 1/4, 4 1/8, 5 1/16, 6 1/32
};

/** The grid step of a snap box item in beats (0: free placement). */
double snapStepForItem (int itemId);

/** The status texts with which read-only lanes answer an edit. */
namespace LaneGuards
{
inline const char* const auditionedTake = "this is the TAKE preview - KEEP to apply it, then edit";
inline const char* const pendingLayer = "this layer arrives with the take - KEEP to make it real";
inline const char* const streamingLayer = "the agent is still composing this layer - it lands with the proposal";
} // namespace LaneGuards

/** The arrangement's lanes: owns every TrackLane (song lanes in track
    order, then the ghost lanes of a take's extra tracks, then one lane per
    return bus), makes them from the song model in rebuild() and lays them
    out with the shared lane stack.

    Lanes are thrown away and made again on every rebuild. A rebuild may
    run inside a lane's own callback (a rename from its label, the release
    of a clip drag), so retired lanes lose their callbacks at once but are
    deleted from a posted message, never inside the call that retired them.

    Message thread only. */
class LanePanel : public juce::Component, private juce::AsyncUpdater, private juce::ChangeListener
{
public:
    /** What the lanes need of the window that holds them; every lane's
        wheel over its header, and the plain wheel over its body, reach it.
        Message thread. */
    class Host
    {
    public:
        virtual ~Host() = default;

        /** Scrolls the stack of lanes vertically by a wheel delta (a turn
            away from the user shows lanes further up). False when all lanes
            fit and nothing scrolls; the lane then scrolls the timeline. */
        virtual bool scrollLanes (double delta) = 0;

        /** One step of the lane-height zoom: larger (up) or smaller. */
        virtual void zoomLanes (bool up) = 0;
    };

    /** The host must outlive the panel. */
    explicit LanePanel (Host&);
    ~LanePanel() override;

    enum class Kind
    {
        song,
        ghost,
        bus
    };

    LaneActions actions;

    /** Throws every lane away and builds the stack again: song lanes from
        the shown song (the take while it is auditioned), ghost lanes while a
        take streams or waits with more tracks than the current song, bus
        lanes from the current song. */
    void rebuild (const LaneRebuildState&);

    int getNumLanes() const noexcept { return (int)lanes.size(); }
    TrackLane* getLane (int row) const { return row >= 0 && row < getNumLanes() ? lanes[(size_t)row].get() : nullptr; }
    Kind getKind (int row) const { return kinds[(size_t)row]; }
    const std::vector<std::unique_ptr<TrackLane>>& getLanes() const noexcept { return lanes; }

    /** The lane stack's input rows (names and take changes) in lane order;
        each lane first refreshes its bindings. */
    std::vector<LaneStackLane> stackRows() const;

    /** Places the lanes by a lane stack laid out in the coordinates of this
        panel's parent; `origin` is this panel's position there. */
    void applyStack (const LaneStackLayout&, juce::Point<int> origin);

    /** The view every lane shows: first visible beat and pixels per beat
        (0 fits). Lanes show their kept bodies stretched to it until a later
        tick settles them (TrackLane::setView). */
    void setView (double viewStartBeat, double zoom);

    /** Sets the playhead (setPlayhead) and ticks every lane, then settles
        bodies a view change left pending, for settleBudgetMs. */
    void tickLanes (double playheadBeat);

    /** Moves the playhead (-1 when stopped). Every lane keeps the beat for
        its gestures (a split at the playhead); the panel's overlay draws the
        playhead over all lanes in one paint and repaints only the strips
        (TrackLane::playheadStrip) it leaves and enters, none while it stays
        on the same pixel. */
    void setPlayhead (double beat);

    /** The component that draws the playhead over the lanes (tests). */
    juce::Component& getPlayheadOverlay() noexcept { return overlay; }

    /** Renders bodies that a view change left stretched, lanes on screen in
        order, until budgetMs have passed (at least one lane when any waits);
        returns how many it rendered. */
    int settleBodies (double budgetMs);

    /** The time a tick spends settling bodies: a zoom or scroll step shows
        the kept pictures stretched at once and sharp again within a few
        ticks, however many lanes there are. */
    static constexpr double settleBudgetMs = 6.0;

    /** Retired lanes that still wait for deletion (tests). */
    int getNumRetired() const noexcept { return (int)retired.size(); }

    std::vector<SongTrack> ghostLaneTracks, busLaneTracks;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** Draws the playhead over the lanes in one paint: each lane's part of
        it (the glow, the line and the notes lit behind it) in that lane's
        body. Above every lane; takes no mouse clicks. */
    class PlayheadOverlay final : public juce::Component
    {
    public:
        explicit PlayheadOverlay (LanePanel&);
        void paint (juce::Graphics&) override;

    private:
        LanePanel& panel;
    };

    void retireLanes();
    TrackLane& addLane (Kind);
    void wireSongLane (TrackLane&, int i, bool audition);
    void wireGhostLane (TrackLane&, int row, int position, bool pending);
    void wireBusLane (TrackLane&, int j, int busIndex);
    const Song* shownSong() const;
    void handleAsyncUpdate() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    Host& host;
    std::vector<std::unique_ptr<TrackLane>> lanes, retired;
    std::unordered_map<juce::uint64, juce::Image> bodyCache; // the last lanes' bodies, by key
    std::vector<Kind> kinds;
    double viewStart = 0.0, viewZoom = 0.0;
    double playhead = -1.0;
    PlayheadOverlay overlay{ *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LanePanel)
};

/** Hands the ruler a song's sections, tempo and metre points and chord
    runs, its tempo and the length in beats the canvases show; the metre
    conversions read the song through `shown` at each call. */
void fillRuler (Ruler&, const Song& song, double lengthBeats, std::function<const Song*()> shown);

} // namespace vexadaw
