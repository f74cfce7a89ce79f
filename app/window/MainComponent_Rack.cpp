// The tune lab as the main component drives it: its panel and its runs. The
// rack and the plug-in faces are the mixing controller's
// (controllers/MixingController.h).
#include "MainComponent.h"

#include "core/ProjectRoot.h"
#include "rack/TuneLab.h"
#include "rack/TunePanel.h"

namespace vexadaw
{

/** What the rack side of the main component owns beside the mixing
    controller: the tune lab's panel and runs. */
class RackDesk
{
public:
    TunePanel tunePanel;
    TuneLab lab;
};

// Must run once live exists, since attach is given what it points to, and before the getters below
// are used. The panel is added hidden; placeTuneLab shows it.
void MainComponent::setUpRack()
{
    // A shared_ptr keeps the deleter made here, so RackDesk can stay an incomplete type in other
    // sources.
    rackDesk = std::make_shared<RackDesk>();
    addChildComponent (rackDesk->tunePanel);
    mixing.attach (*live, panels.mixer, panels.rack);

    auto& t = rackDesk->tunePanel;
    t.onTune = [this] (const juce::String& style, float strength, bool wet, const juce::String& guide, bool region)
    { runTune (style, strength, wet, guide, region); };
    t.onLive = [this] (bool on, float amount, float ms) { setLiveRetune (on, amount, ms); };
    t.onAudition = [this] (double beat)
    {
        if (live->getEdit() == nullptr)
            return;
        // Starts one beat early, but not before the song: beat 9 seeks to 8, beat 0.5 to 0.
        transportCtl.seekToBeat (juce::jmax (beat - 1.0, 0.0));
        setStatus ("-> b" + juce::String (beat, 1) + " (one beat of runway)");
    };
    t.onClose = [this]
    {
        view.tuneLabOpen = hand.tuneVisible = false;
        resized();
        repaint();
    };
}

void MainComponent::placeTuneLab (juce::Rectangle<int> area)
{
    // Tolerates a layout that comes before setUpRack.
    if (rackDesk == nullptr)
        return;
    rackDesk->tunePanel.setBounds (area);
    rackDesk->tunePanel.setVisible (view.tuneLabOpen && ! area.isEmpty());
}

//==============================================================================
TunePanel& MainComponent::getTunePanel()
{
    return rackDesk->tunePanel;
}

TuneLab& MainComponent::getTuneLab()
{
    return rackDesk->lab;
}

namespace
{
// Forces a track number into the song's range. With three tracks, 7 gives 2 and -1 gives 0; an
// empty song gives -1, which callers must not use as an index.
int clampedTrack (const Song& song, int track)
{
    return song.tracks.empty() ? -1 : juce::jlimit (0, (int)song.tracks.size() - 1, track);
}
} // namespace

void MainComponent::openTuneLab()
{
    if (session.song().tracks.empty())
    {
        setStatus ("tune lab: no tracks");
        return;
    }
    // The flag goes up before the layout, because placeTuneLab keeps the panel hidden while it is
    // down.
    view.tuneLabOpen = hand.tuneVisible = true;
    refreshTune();
    resized();
    rackDesk->tunePanel.repaint();
    setStatus ("tune lab: style chips then TUNE - deterministic, zero tokens, undo reverts; LIVE = fx_retune "
               "chord-following insert");
}

// Rebuilds what the panel shows from the song, the primary track and the loop. Fields are cleared
// first, so a song without tracks leaves no old names behind.
void MainComponent::refreshTune()
{
    auto& p = rackDesk->tunePanel;
    const auto& song = session.song();
    const int index = clampedTrack (song, hand.primaryTrack);
    p.guideCandidates.clear();
    p.trackName.clear();
    p.hasAudioClip = p.liveOn = p.tunedClip = false;
    p.regionText = TunePanel::regionTextFor (transportCtl.getState().loopStart, transportCtl.getState().loopEnd);
    p.tuning = rackDesk->lab.isRunning();
    if (index >= 0)
    {
        const auto& t = song.tracks[(size_t)index];
        p.trackName = t.name;
        // Guides are the other tracks that hold notes; the tuned track itself is left out.
        for (size_t i = 0; i < song.tracks.size(); ++i)
            if ((int)i != index && ! song.tracks[i].notes.empty())
                p.guideCandidates.add (song.tracks[i].name);
        p.liveOn = std::any_of (t.fx.begin(), t.fx.end(), [] (const SongFx& f) { return f.id == "fx_retune"; });
        p.hasAudioClip = ! t.audioClips.empty();
        p.tunedClip = std::any_of (t.audioClips.begin(), t.audioClips.end(),
                                   [] (const SongAudioClip& c) { return ! c.tuning.isVoid(); });
    }
    // The list may have shrunk: row 2 of a list now holding two names becomes -1.
    if (p.guideRow >= p.guideCandidates.size())
        p.guideRow = -1;
    p.repaint();
}

void MainComponent::runTune (const juce::String& style, float strength, bool wetEars, const juce::String& guide,
                             bool useRegion)
{
    auto& lab = rackDesk->lab;
    const auto& song = session.song();
    // These cases end quietly. Past this check the song has tracks, so clampedTrack cannot return
    // -1.
    if (lab.isRunning() || session.songName().isEmpty() || song.tracks.empty())
        return;
    const int index = clampedTrack (song, hand.primaryTrack);
    if (song.tracks[(size_t)index].audioClips.empty())
    {
        setStatus ("tune lab: this track has no audio clip");
        return;
    }
    // lab.start is given the song file, so the current song is saved here and pending saves are
    // awaited below before the run starts.
    songs.save();

    TuneLab::Options o;
    o.style = style;
    o.strength = strength;
    o.wetEars = wetEars;
    o.guideTrack = guide;
    o.useRegion = useRegion;
    o.loopStart = transportCtl.getState().loopStart;
    o.loopEnd = transportCtl.getState().loopEnd;
    bool error = false;
    session.waitForSaves();
    // An empty return means the run has begun. Otherwise error picks between a reported error and
    // a plain status message.
    const auto problem = lab.start (song, index, session.songFile(), o, error);
    if (problem.isNotEmpty())
    {
        if (error)
            reportError (2, problem);
        else
            setStatus (problem);
        return;
    }
    rackDesk->tunePanel.tuning = true;
    rackDesk->tunePanel.repaint();
    juce::String status = "context-tune: " + song.tracks[(size_t)index].name + " - " + style;
    if (wetEars)
        status << " - wet ears (fcpe)";
    if (guide.isNotEmpty())
        status << " - guide " << guide;
    setStatus (status + " ...");
    // Polling is a chain of single delayed calls: pollTune books the next one while the run goes
    // on and stops at a result.
    later (500, [this] { pollTune(); });
}

void MainComponent::pollTune()
{
    auto result = rackDesk->lab.poll();
    if (! result.has_value())
    {
        if (rackDesk->lab.isRunning())
            later (500, [this] { pollTune(); });
        return;
    }
    auto& panel = rackDesk->tunePanel;
    panel.tuning = false;
    panel.repaint();

    if (! result->ok)
    {
        errorStack.push ("tune lab: FAILED - see activity");
        logToChat ("[error] tune lab: FAILED - see activity");
        logToChat ("[ui] tune failed: " + result->output.getLastCharacters (400));
        return;
    }
    // The result belongs to the track the run started on, and to no other.
    juce::String why;
    // Tried on a copy first, because the song may have changed during the run. A refusal thus
    // leaves neither a half-made change nor an undo step that does nothing.
    Song changed = session.song();
    if (! TuneLab::applyResult (changed, *result, why))
    {
        setStatus (why);
        logToChat ("[ui] " + why);
        return;
    }
    // The snapshot has to precede the change, or undo would bring back the tuned song. Saving, the
    // edit and the lanes follow from the changed song.
    session.snapshotUndo();
    TuneLab::applyResult (session.song(), *result, why);
    songs.save();
    live->rebuildEdit (shownSong());
    if (hooks.rebuildLanes)
        hooks.rebuildLanes();

    panel.report = result->report;
    panel.reportScroll = 0;
    panel.repaint();
    refreshTune();
    const auto stats = result->report.getProperty ("stats", {});
    // A stat missing from the report prints as 0.
    auto stat = [&] (const char* key)
    {
        const auto v = stats.getProperty (key, {});
        return v.isVoid() ? juce::String ("0") : v.toString();
    };
    setStatus ("tuned " + result->trackName + ": " + stat ("corrected") + "/" + stat ("events") + " notes - median " +
               stat ("median_abs_cents_off") + "c off - vocoder " + stat ("resynth_pct") + "% - undo reverts");
    logToChat ("[ui] context-tune " + result->style + " on " + result->trackName + " -> songs/" +
               result->wav.getFileName());
}

void MainComponent::setLiveRetune (bool on, float amount, float retuneMs)
{
    auto& song = session.song();
    if (song.tracks.empty())
        return;
    // Same order as in pollTune: snapshot, change, save, rebuild, then the panel. Turning the
    // insert off takes this path too and is an undo step as well.
    session.snapshotUndo();
    auto& track = song.tracks[(size_t)clampedTrack (song, hand.primaryTrack)];
    TuneLab::setLiveRetune (track, on, amount, retuneMs);
    songs.save();
    live->rebuildEdit (shownSong());
    if (hooks.rebuildLanes)
        hooks.rebuildLanes();
    refreshTune();
    setStatus (on ? "fx_retune LIVE on " + track.name + " - chord grid follows the arrangement (~140ms, PDC'd)"
                  : "fx_retune off " + track.name);
}

} // namespace vexadaw
