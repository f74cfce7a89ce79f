// The mixing controller without a window: a real session, a live edit built
// from a small song, the real mixer and rack panels, and a window that only
// counts what it was asked. Each edit must reach the song and the live edit
// through the controller's one path, with the undo step and the save the
// user expects.

#include "builder/BuilderTestSupport.h"
#include "live/LiveEdit.h"
#include "plugins/faust_plugins/FaustFxPlugin.h"
#include "rack/FxRackPanel.h"
#include "session/SongSession.h"
#include "song/SongWriter.h"
#include "window/controllers/MixingController.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
SongFx effect (const char* id)
{
    return SongFx{ id, "faustfx", {}, false, {} };
}

/** The rest of the window, as far as the mixing side reaches it. */
struct CountingWindow final : MixingController::Window
{
    explicit CountingWindow (SongSession& s)
        : session (s)
    {
    }
    void markEdited() override { ++edits; }
    bool saveSong() override
    {
        ++saves;
        return true;
    }
    void engineUpdate() override { ++engineUpdates; }
    const Song& playedSong() const override { return session.song(); }
    void rebuildLanes() override { ++laneRebuilds; }
    void refreshContextTray() override { ++trayRefreshes; }
    void rackShown (bool open) override { rackOpen = open; }
    void setStatus (const juce::String& text) override { status = text; }
    void logToChat (const juce::String& line) override { chat.add (line); }
    void selectChannel (int channel, RackTarget) override { selectedChannel = channel; }
    void setMasterInContext (bool) override {}
    float masterLevelDb() const override { return -100.0f; }
    void renameChannel (int) override {}
    void runMasterCheck() override {}
    void runAutoMaster() override {}
    void askAgent (const juce::String&) override {}
    engine::Engine* getEngine() override { return nullptr; }
    juce::Point<int> faceOrigin() const override { return {}; }
    bool mayShowFaceWindows() const override { return false; }

    SongSession& session;
    int edits = 0, saves = 0, engineUpdates = 0, laneRebuilds = 0, trayRefreshes = 0, selectedChannel = -99;
    bool rackOpen = false;
    juce::String status;
    juce::StringArray chat;
};

class Mixing : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    buildertest::TempRoot root;
    std::unique_ptr<engine::Engine> engine = buildertest::makeEngine();
    LiveEdit live{ *engine };
    SongSession session{ root.root };
    CountingWindow window{ session };
    MixState state;
    MixingController mixing{ window, session, state };
    MixerPanel mixer{ mixing };
    FxRackPanel rack;

    void SetUp() override
    {
        Song song;
        song.bpm = 120.0;
        auto lead = buildertest::faustTrack ("lead", "bass_warm");
        lead.fx = { effect ("fx_delay"), effect ("fx_chorus") };
        song.tracks = { lead, buildertest::faustTrack ("bass", "bass_warm") };
        const auto file = root.file ("songs/mix.json", songToText (song));
        ASSERT_TRUE (session.loadSong (file));
        live.rebuildEdit (session.song());
        ASSERT_NE (live.getEdit(), nullptr);
        mixing.attach (live, mixer, rack);
    }

    void TearDown() override { mixing.detach(); }

    /** The Faust effects on the edit's first track, in order. */
    juce::StringArray liveEffects() const
    {
        juce::StringArray ids;
        for (auto* plugin : live.getEdit()->getAudioTracks()[0]->getPluginList().getPlugins())
            if (auto* fx = dynamic_cast<FaustFxPlugin*> (plugin))
                ids.add (fx->getDspId());
        return ids;
    }
};
} // namespace

TEST_F (Mixing, FadersReachTheSongAndTheLiveEditAndStartTheAutosave)
{
    // The master fader through the desk's own control, a track's through the
    // controller; both set the engine's volume at once, take no undo step
    // (the gesture's snapshot is the lanes') and start the autosave.
    mixer.onMasterGain (-6.0);
    mixing.setTrackGain (1, -3.5);

    EXPECT_DOUBLE_EQ (session.song().masterGainDb, -6.0);
    EXPECT_DOUBLE_EQ (session.song().tracks[1].gainDb, -3.5);
    EXPECT_NEAR (live.getEdit()->getMasterVolumePlugin()->getVolumeDb(), -6.0f, 1.0e-3f);
    EXPECT_NEAR (live.getEdit()->getAudioTracks()[1]->getVolumePlugin()->getVolumeDb(), -3.5f, 1.0e-3f);
    EXPECT_EQ (window.edits, 2);

    // Nothing reaches the song for a track that is not there or a level that is not a number.
    mixing.setTrackGain (7, -1.0);
    mixing.setTrackGain (0, std::nan (""));
    mixer.onMasterGain (std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ (session.song().tracks[0].gainDb, 0.0);
    EXPECT_DOUBLE_EQ (session.song().masterGainDb, -6.0);
    EXPECT_EQ (window.edits, 2);
}

TEST_F (Mixing, TheRacksRemoveButtonIsOneUndoStepThatRebuildsTheEditAndMovesTheSelection)
{
    mixer.onSelectStrip (0); // a click on the lead's strip header opens its rack
    EXPECT_TRUE (state.rackVisible);
    EXPECT_TRUE (window.rackOpen);
    EXPECT_EQ (window.selectedChannel, 0);
    rack.selectedSlot = 1; // the chorus
    rack.onSelectionChanged();
    ASSERT_EQ (liveEffects(), juce::StringArray ({ "fx_delay", "fx_chorus" }));

    rack.onRemoveSlot (0); // the delay's X

    ASSERT_EQ (session.song().tracks[0].fx.size(), 1u);
    EXPECT_EQ (session.song().tracks[0].fx[0].id, "fx_chorus");
    EXPECT_EQ (session.undoStack().size(), 1) << "one removal, one undo step";
    EXPECT_EQ (window.saves, 1);
    EXPECT_EQ (liveEffects(), juce::StringArray ({ "fx_chorus" })) << "the playing edit follows the song";
    EXPECT_EQ (state.rackSelectedSlot, 0) << "the selection moves up with the chorus";
    EXPECT_EQ (rack.selectedSlot, 0);
    EXPECT_TRUE (window.chat.contains ("[ui] track 0 chain -> 1 fx"));

    // Undo brings the delay back; a slot past the chain's end removes nothing.
    session.undo();
    EXPECT_EQ (session.song().tracks[0].fx.size(), 2u);
    rack.onRemoveSlot (5);
    EXPECT_EQ (session.song().tracks[0].fx.size(), 2u);
    EXPECT_EQ (window.saves, 1);
}

TEST_F (Mixing, AFaceClosesWhenTheEditItShowsIsReplaced)
{
    mixing.openPluginFace (0, 1);
    EXPECT_EQ (mixing.getNumFaceWindows(), 1);
    mixing.openPluginFace (0, 9);
    EXPECT_EQ (window.status, "no plugin there to open");
    EXPECT_EQ (mixing.getNumFaceWindows(), 1);

    mixing.openRackForChannel (0);
    rack.onRemoveSlot (1); // the face's own plug-in goes with the rebuilt edit
    EXPECT_EQ (mixing.getNumFaceWindows(), 0);
}

TEST_F (Mixing, ANewReturnBusIsOneUndoStepBroughtToTheEditByTheWindow)
{
    mixer.onAddBus ("reverb");
    ASSERT_EQ (session.song().buses.size(), 1u);
    EXPECT_EQ (session.undoStack().size(), 1);
    EXPECT_EQ (window.saves, 1);
    EXPECT_EQ (window.engineUpdates, 1);
    EXPECT_EQ (window.laneRebuilds, 1);

    // A send edit: the desk takes the undo step before it, then commits.
    mixer.onBeforeSendEdit();
    mixer.onSendsChanged();
    EXPECT_EQ (session.undoStack().size(), 2);
    EXPECT_EQ (window.saves, 2);
    EXPECT_EQ (window.engineUpdates, 2);
}
