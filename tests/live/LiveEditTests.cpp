#include "LiveTestSupport.h"

#include "builder/SlotRecord.h"
#include "plugins/faust_plugins/FaustFxPlugin.h"
#include "song/SongTime.h"

// LiveEdit: rebuilds and deltas of the one live edit, the mute and solo sets
// that must keep pointing at the same tracks, what listeners hear, the plug-in
// behind a track's slot, MIDI bindings and engine time back to song beats.

using namespace vexadaw;
using namespace vexadaw::livetest;

namespace
{
struct RecordingListener : LiveEdit::Listener
{
    juce::StringArray calls;
    juce::ReferenceCountedArray<Plugin> removed;

    void editAboutToBeReplaced (Edit&) override { calls.add ("aboutToBeReplaced"); }
    void editReplaced (Edit&) override { calls.add ("replaced"); }
    void editRefreshed (Edit&) override { calls.add ("refreshed"); }
    void pluginsRemoved (const juce::ReferenceCountedArray<Plugin>& plugins) override
    {
        calls.add ("pluginsRemoved");
        removed.addArray (plugins);
    }
};

/** Four tracks (the second one muted in the song) and one bus. */
Song fourTracks()
{
    Song song;
    song.lengthBars = 1.0;

    for (auto* name : { "A", "B", "C", "D" })
    {
        auto t = faustTrack (name, "bass_warm");
        t.notes = { note (0, 1, 40) };
        t.fx = { SongFx{ "fx_delay", "faustfx", "", false, {} } };
        t.sends = { SongSend{ "verb", -6.0 } };
        song.tracks.push_back (t);
    }

    song.tracks[1].muted = true;
    song.buses = { SongBus{ "verb", 0.0, {} } };
    return song;
}

std::set<int> mutedTracks (Edit& edit)
{
    std::set<int> muted;
    const auto tracks = edit.getAudioTracks();

    for (int i = 0; i < tracks.size(); ++i)
        if (tracks[i]->isMuted())
            muted.insert (i);

    return muted;
}

struct LiveEditTest : ::testing::Test
{
    TempRoot root;
    std::unique_ptr<Engine> engine = makeEngine();
    LiveEdit live{ *engine };
    RecordingListener listener;

    void SetUp() override
    {
        registerStandIns (*engine);
        live.addListener (&listener);
    }

    void TearDown() override { live.removeListener (&listener); }
};
} // namespace

TEST_F (LiveEditTest, ARebuildTellsTheListenersInOrderAndTheMuteSetReplacesTheSongsFlags)
{
    Song song = fourTracks();
    EXPECT_FALSE (live.applyLiveDelta (song, true)); // no edit yet
    EXPECT_EQ (live.getEdit(), nullptr);

    live.rebuildEdit (song);
    ASSERT_NE (live.getEdit(), nullptr);
    EXPECT_EQ (listener.calls.joinIntoString (","), "replaced,refreshed");
    EXPECT_EQ (songToText (live.getLastBuiltSong()), songToText (song));

    // The muted song track plays: the (empty) mute set decides.
    EXPECT_TRUE (mutedTracks (*live.getEdit()).empty());

    live.setMuteSet ({ 0, 4 });
    live.setSoloSet ({ 2 });
    listener.calls.clear();
    live.rebuildEdit (song);
    EXPECT_EQ (listener.calls.joinIntoString (","), "aboutToBeReplaced,replaced,refreshed");
    EXPECT_EQ (mutedTracks (*live.getEdit()), (std::set<int>{ 0, 4 }));
    EXPECT_TRUE (live.getEdit()->getAudioTracks()[2]->isSolo());
    EXPECT_FALSE (live.getEdit()->getAudioTracks()[3]->isSolo());
}

TEST_F (LiveEditTest, MuteAndSoloSetsFollowTheirTracksWhenTracksGoOrCome)
{
    Song song = fourTracks();
    live.rebuildEdit (song);
    live.setMuteSet ({ 1, 3, 4 }); // B, D and the bus
    live.setSoloSet ({ 2 });       // C
    live.applyMuteSolo();

    Song fewer = song;
    fewer.tracks.erase (fewer.tracks.begin() + 1);
    ASSERT_TRUE (live.applyLiveDelta (fewer, true));
    EXPECT_EQ (live.getLastDeltaClass(), "trackremove");
    EXPECT_EQ (live.getMuteSet(), (std::set<int>{ 2, 3 })); // D and the bus
    EXPECT_EQ (live.getSoloSet(), (std::set<int>{ 1 }));    // C
    EXPECT_EQ (mutedTracks (*live.getEdit()), (std::set<int>{ 2, 3 }));
    EXPECT_TRUE (live.getEdit()->getAudioTracks()[1]->isSolo());

    Song more = fewer;
    more.tracks.push_back (faustTrack ("E", "acid303"));
    ASSERT_TRUE (live.applyLiveDelta (more, true));
    EXPECT_EQ (live.getMuteSet(), (std::set<int>{ 2, 4 })); // the bus moved behind E
    EXPECT_EQ (mutedTracks (*live.getEdit()), (std::set<int>{ 2, 4 }));
    EXPECT_EQ (live.getEdit()->getAudioTracks()[4]->getName(), "bus:verb");
    EXPECT_EQ (songToText (live.getLastBuiltSong()), songToText (more));
}

TEST_F (LiveEditTest, ListenersHearWhichPlugInsADeltaRemovedAndTheirParametersStayUsable)
{
    Song song = fourTracks();
    live.rebuildEdit (song);
    auto oldDelay = live.enginePluginFor (0, 0);
    ASSERT_NE (oldDelay, nullptr);
    auto parameter = oldDelay->getAutomatableParameterByID ("mix");
    ASSERT_NE (parameter, nullptr);
    listener.calls.clear();

    Song changed = song;
    changed.tracks[0].fx = { SongFx{ "fx_chorus", "faustfx", "", false, {} } };
    changed.tracks[0].gainDb = -3.0;
    ASSERT_TRUE (live.applyLiveDelta (changed, false));
    EXPECT_EQ (live.getLastDeltaClass(), "mix+fxshape");
    EXPECT_EQ (listener.calls.joinIntoString (","), "pluginsRemoved,refreshed");
    ASSERT_EQ (listener.removed.size(), 1);
    EXPECT_EQ (listener.removed[0].get(), oldDelay.get());
    EXPECT_EQ (oldDelay->getOwnerList(), nullptr);
    parameter->setParameter (0.5f, juce::sendNotification); // a knob still bound to it
    EXPECT_NE (live.enginePluginFor (0, 0).get(), oldDelay.get());

    // A delta that deletes nothing says nothing about plug-ins.
    listener.calls.clear();
    Song louder = changed;
    louder.tracks[0].gainDb = 0.0;
    ASSERT_TRUE (live.applyLiveDelta (louder, false));
    EXPECT_EQ (listener.calls.joinIntoString (","), "refreshed");

    // A refused delta changes nothing and tells nobody.
    listener.calls.clear();
    Song faster = louder;
    faster.bpm = 90.0;
    auto* edit = live.getEdit();
    EXPECT_FALSE (live.applyLiveDelta (faster, false));
    EXPECT_TRUE (listener.calls.isEmpty());
    EXPECT_EQ (live.getEdit(), edit);
    EXPECT_EQ (songToText (live.getLastBuiltSong()), songToText (louder));
}

TEST_F (LiveEditTest, RenewAndReloadTakeTheDeltaAndRebuildOnlyWhenItIsRefused)
{
    Song song = fourTracks();
    live.rebuildEdit (song);
    auto* edit = live.getEdit();

    Song coloured = song;
    coloured.tracks[0].color = "#00ff00";
    live.renewEdit (coloured);
    EXPECT_EQ (live.getEdit(), edit);
    EXPECT_EQ (live.getLastDeltaClass(), "noop");
    EXPECT_EQ (live.getLastBuiltSong().tracks[0].color, "#00ff00");

    // A reload sets the mute set from the song's flags and empties the solo set.
    live.setSoloSet ({ 0 });
    auto applied = live.adoptReloadedSong (coloured);
    EXPECT_EQ (live.getEdit(), edit);
    EXPECT_EQ (live.getMuteSet(), (std::set<int>{ 1 }));
    EXPECT_TRUE (live.getSoloSet().empty());
    EXPECT_EQ (mutedTracks (*edit), (std::set<int>{ 1 }));

    // An 8-bar song whose audio clip now ends at beat 34 grows to 9 bars,
    // which the delta cannot take: the edit is rebuilt.
    Song longer = coloured;
    longer.lengthBars = 8.0;
    SongAudioClip clip;
    clip.file = "take.wav";
    clip.startBeat = 30.0;
    clip.lengthBeats = 4.0;
    longer.tracks[3].audioClips = { clip };
    applied = live.adoptReloadedSong (longer);
    EXPECT_EQ (applied.lengthBars, 9.0);
    EXPECT_EQ (live.getLastBuiltSong().lengthBars, 9.0);

    {
        // With VEXADAW_NO_DELTA every change takes a rebuild.
        ::setenv ("VEXADAW_NO_DELTA", "1", 1);
        Song quieter = live.getLastBuiltSong();
        quieter.tracks[0].gainDb = -1.0;
        EXPECT_FALSE (live.applyLiveDelta (quieter, true));
        ::unsetenv ("VEXADAW_NO_DELTA");
        EXPECT_TRUE (live.applyLiveDelta (quieter, true));
    }
}

TEST_F (LiveEditTest, EnginePluginForFindsTheSourceAndTheEffectsInChainOrder)
{
    Song song = fourTracks();
    song.tracks[0].fx.push_back (SongFx{ "fx_comp", "faustfx", "", false, {} });
    live.rebuildEdit (song);

    EXPECT_EQ (live.enginePluginFor (0, -1)->getPluginType(), "faustInstrument");
    EXPECT_EQ (live.enginePluginFor (0, 0)->getPluginType(), "faustFx");
    EXPECT_EQ (live.enginePluginFor (0, 1)->getPluginType(), "faustFx");
    EXPECT_EQ (live.enginePluginFor (0, 2)->getPluginType(), "auxsend");
    EXPECT_EQ (live.enginePluginFor (0, 3), nullptr); // the fader and meter do not count
    EXPECT_EQ (live.enginePluginFor (-1, -1), nullptr);
    EXPECT_EQ (live.enginePluginFor (4, 0), nullptr); // the bus is no song track
}

TEST_F (LiveEditTest, ASlotThatMadeNoPlugInLeavesItsNeighboursTheirOwn)
{
    // A VST3 that no known plug-in matches makes nothing; the slots behind it
    // must still reach their own plug-ins, on a track, a bus and the master,
    // and after a delta made the chain anew.
    const SongFx missing{ "vst3:NoSuchPlugInAnywhere", "faustfx", "", false, {} };
    const SongFx delay{ "fx_delay", "faustfx", "", false, {} };
    const SongFx eq{ "eq", "eq", "", false, {} };
    Song song = fourTracks();
    song.tracks[0].fx = { missing, delay, eq };
    song.buses[0].fx = { missing, delay };
    song.master = { missing, delay };
    live.rebuildEdit (song);

    auto isDelay = [] (const Plugin::Ptr& p)
    {
        auto* faust = dynamic_cast<FaustFxPlugin*> (p.get());
        return faust != nullptr && faust->getDspId() == "fx_delay";
    };
    EXPECT_EQ (live.enginePluginFor (0, 0), nullptr);
    EXPECT_TRUE (isDelay (live.enginePluginFor (0, 1)));
    ASSERT_NE (live.enginePluginFor (0, 2), nullptr);
    EXPECT_EQ (live.enginePluginFor (0, 2)->getPluginType(), "4bandEq");
    EXPECT_EQ (live.enginePluginFor (0, 3)->getPluginType(), "auxsend") << "past the slots come the sends";

    auto& edit = *live.getEdit();
    EXPECT_EQ (pluginForEffectSlot (edit.getMasterPluginList(), 0), nullptr);
    EXPECT_TRUE (isDelay (pluginForEffectSlot (edit.getMasterPluginList(), 1)));
    auto* bus = edit.getAudioTracks()[4];
    EXPECT_EQ (pluginForEffectSlot (bus->getPluginList(), 0), nullptr);
    EXPECT_TRUE (isDelay (pluginForEffectSlot (bus->getPluginList(), 1)));

    Song changed = song;
    changed.tracks[1].fx = { eq, delay };
    live.renewEdit (changed);
    ASSERT_NE (live.enginePluginFor (1, 0), nullptr);
    EXPECT_EQ (live.enginePluginFor (1, 0)->getPluginType(), "4bandEq");
    EXPECT_TRUE (isDelay (live.enginePluginFor (1, 1)));
}

TEST_F (LiveEditTest, TheMidiMapBindsFoundParametersAndFollowsRenamedTracks)
{
    Song song = fourTracks();
    song.midiMap = { SongCcMap{ 20, "A", "mix" }, SongCcMap{ -1, "A", "mix" }, SongCcMap{ 21, "A", "nothing" },
                     SongCcMap{ 22, "Nobody", "mix" }, SongCcMap{ 7, "B", "Volume" } };
    live.rebuildEdit (song);

    const auto& bindings = live.getMidiBindings();
    ASSERT_EQ (bindings.size(), 2u);
    EXPECT_EQ (bindings[0].cc, 20);
    EXPECT_EQ (bindings[0].parameter, live.enginePluginFor (0, 0)->getAutomatableParameterByID ("mix"));
    EXPECT_EQ (bindings[1].cc, 7);

    // The map names tracks: after a rename its entry for "A" finds nothing.
    Song renamed = song;
    renamed.tracks[0].name = "A2";
    ASSERT_TRUE (live.applyLiveDelta (renamed, false));
    ASSERT_EQ (live.getMidiBindings().size(), 1u);
    EXPECT_EQ (live.getMidiBindings()[0].cc, 7);
    EXPECT_NE (live.findParameter ("master", "Volume"), nullptr);
    // Learned bindings and controller profiles name parameters in lower case.
    EXPECT_EQ (live.findParameter ("master", "volume"), live.findParameter ("master", "Volume"));
}

TEST_F (LiveEditTest, QuarterBeatAtInvertsTheMeterMapping)
{
    Song song = fourTracks();
    EXPECT_EQ (live.quarterBeatAt (1.0, song), 0.0); // no edit yet

    live.rebuildEdit (song);
    const auto& tempo = live.getEdit()->getTempoSequence();
    EXPECT_NEAR (live.quarterBeatAt (tempo.beatsToTime (3.0), song), 3.0, 1.0e-9);

    Song sixEight = song;
    sixEight.meterMap = { SongMeterPoint{ 0.0, 6, 8 } };
    EXPECT_NEAR (live.quarterBeatAt (tempo.beatsToTime (3.0), sixEight), 1.5, 1.0e-9);

    Song changing = song;
    changing.lengthBars = 12.0;
    changing.meterMap = { SongMeterPoint{ 0.0, 4, 4 }, SongMeterPoint{ 2.0, 7, 8 }, SongMeterPoint{ 5.0, 3, 2 },
                          SongMeterPoint{ 7.0, 5, 16 } };

    for (double q : { 0.0, 1.25, 8.0, 9.75, 18.5, 20.0, 26.0, 31.0 })
        EXPECT_NEAR (live.quarterBeatAt (tempo.beatsToTime (editBeatAt (changing, q)), changing), q, 1.0e-6)
            << "beat " << q;
}
