#include "BuilderTestSupport.h"

#include "builder/EffectSlots.h"
#include "song/SongTime.h"

using namespace vexadaw;
using namespace vexadaw::buildertest;

namespace
{
struct EditBuilderTest : ::testing::Test
{
    TempRoot root;
    std::unique_ptr<Engine> engine = makeEngine();

    std::unique_ptr<Edit> build (const Song& song, juce::String* warnings = nullptr)
    {
        auto edit = buildEdit (*engine, song, 0, warnings);
        EXPECT_NE (edit, nullptr);
        return edit;
    }

    juce::String warningsOf (const Song& song)
    {
        juce::String warnings;
        build (song, &warnings);
        return warnings;
    }
};

SongFx fx (const juce::String& id, const juce::String& kind = "faustfx")
{
    SongFx f;
    f.id = id;
    f.kind = kind;
    return f;
}
} // namespace

TEST_F (EditBuilderTest, EmptySongEndsTheMasterChainWithMeterAndTap)
{
    juce::String warnings = "stale";
    auto edit = build (Song(), &warnings);
    EXPECT_EQ (warnings, "");
    EXPECT_EQ (edit->getNumAudioTracks(), 0);
    EXPECT_EQ (pluginTypes (edit->getMasterPluginList()), juce::StringArray ({ "level" })); // no listening tap yet

    registerStandIns (*engine);
    Song song;
    song.masterGainDb = -6.0;
    song.master = { fx ("master_limiter"), fx ("c", "comp") };
    song.master[1].bypass = true;
    edit = build (song, &warnings);
    EXPECT_EQ (warnings, "");
    EXPECT_EQ (pluginTypes (edit->getMasterPluginList()),
               juce::StringArray ({ "faustFx", "compressor", "level", "earsTap" }));
    EXPECT_TRUE (edit->getMasterPluginList()[0]->isEnabled());
    EXPECT_FALSE (edit->getMasterPluginList()[1]->isEnabled());
    EXPECT_NEAR (edit->getMasterVolumePlugin()->getVolumeDb(), -6.0f, 1.0e-4);
}

TEST_F (EditBuilderTest, TempoPointsOutsideTheRulesAreDroppedAndCurvesClamped)
{
    Song song;
    song.bpm = 100.0;
    song.lengthBars = 8.0;
    song.tempoMap = { { 0.0, 90.0, 0.0 },  { 1.0, 19.9, 0.0 },  { 1.0, 400.1, 0.0 },
                      { 2.0, 140.0, 3.0 }, { 3.0, 20.0, -7.0 }, { -1.0, 130.0, 0.0 } };
    auto edit = build (song);
    auto& tempo = edit->getTempoSequence();
    ASSERT_EQ (tempo.getNumTempos(), 3);
    EXPECT_EQ (tempo.getTempo (0)->getBpm(), 100.0);
    EXPECT_EQ (tempo.getTempo (1)->getStartBeat(), 8.0);
    EXPECT_EQ (tempo.getTempo (1)->getBpm(), 140.0);
    EXPECT_EQ (tempo.getTempo (1)->getCurve(), 1.0f);
    EXPECT_EQ (tempo.getTempo (2)->getStartBeat(), 12.0);
    EXPECT_EQ (tempo.getTempo (2)->getBpm(), 20.0);
    EXPECT_EQ (tempo.getTempo (2)->getCurve(), -1.0f);
}

TEST_F (EditBuilderTest, MeterPointsLandAtTheirEngineBeats)
{
    Song song;
    song.lengthBars = 6.0;
    song.meterMap = { { 0.0, 3, 4 }, { 2.0, 6, 8 } };
    song.tempoMap = { { 3.0, 90.0, 1.0 } }; // after the change: bar 3 is 6 + 3 quarters in
    auto edit = build (song);
    auto& tempo = edit->getTempoSequence();
    ASSERT_EQ (tempo.getNumTimeSigs(), 2);
    EXPECT_EQ (tempo.getTimeSig (0)->getNumerator(), 3);
    EXPECT_EQ (tempo.getTimeSig (0)->getDenominator(), 4);
    EXPECT_EQ (tempo.getTimeSig (1)->getStartBeat(), 6.0); // two bars of 3/4
    EXPECT_EQ (tempo.getTimeSig (1)->getNumerator(), 6);
    EXPECT_EQ (tempo.getTimeSig (1)->getDenominator(), 8);
    ASSERT_EQ (tempo.getNumTempos(), 2);
    EXPECT_EQ (tempo.getTempo (1)->getStartBeat(), 12.0); // one 6/8 bar is six engine beats
    EXPECT_EQ (editBeatAt (song, song.barToBeat (3.0)), 12.0);
}

TEST_F (EditBuilderTest, TracksThenBusesWithSendsAndInsertIndexes)
{
    Song song;
    auto drums = faustTrack ("drums", "kick_808");
    drums.fx = { fx ("fx_comp"), fx ("vst3:No Such Plugin"), fx ("fx_gate") };
    drums.sends = { { "a", -3.0 }, { "c", -6.0 }, { "b", -12.0 } };
    drums.gainDb = -4.0;
    drums.pan = 0.25;
    drums.muted = true;
    auto keys = faustTrack ("keys", "no_such_voice");
    song.tracks = { drums, keys };
    SongBus a, b, again;
    a.id = "a";
    b.id = "b";
    b.gainDb = -2.0;
    b.fx = { fx ("fx_pump"), fx ("vst3:Nope"), fx ("fx_deess") };
    b.fx[2].bypass = true;
    song.buses = { a, b };

    juce::String warnings;
    auto edit = build (song, &warnings);
    EXPECT_EQ (warnings, "drums: unknown send bus 'c'\n");

    auto tracks = edit->getAudioTracks();
    ASSERT_EQ (tracks.size(), 4);
    EXPECT_EQ (tracks[0]->getName(), "drums");
    EXPECT_EQ (tracks[1]->getName(), "keys");
    EXPECT_EQ (tracks[2]->getName(), "bus:a");
    EXPECT_EQ (tracks[3]->getName(), "bus:b");

    // Source 0, slots 1 and 3 (slot 2 made nothing), sends 4 and 5, then the mixer.
    auto& list = tracks[0]->getPluginList();
    EXPECT_EQ (pluginTypes (list), juce::StringArray ({ "faustInstrument", "faustFx", "faustFx", "auxsend", "auxsend",
                                                        "volume", "level" }));
    auto* send1 = dynamic_cast<AuxSendPlugin*> (list[3].get());
    auto* send2 = dynamic_cast<AuxSendPlugin*> (list[4].get());
    ASSERT_TRUE (send1 != nullptr && send2 != nullptr);
    EXPECT_EQ (send1->getBusNumber(), 1);
    EXPECT_NEAR (send1->getGainDb(), -3.0f, 1.0e-4);
    EXPECT_EQ (send2->getBusNumber(), 2);
    EXPECT_NEAR (tracks[0]->getVolumePlugin()->getVolumeDb(), -4.0f, 1.0e-4);
    EXPECT_NEAR (tracks[0]->getVolumePlugin()->getPan(), 0.25f, 1.0e-6);
    EXPECT_TRUE (tracks[0]->isMuted());
    EXPECT_FALSE (tracks[1]->isMuted());

    // A voice id without a class still gives the track its instrument.
    EXPECT_EQ (pluginTypes (tracks[1]->getPluginList()), juce::StringArray ({ "faustInstrument", "volume", "level" }));

    auto& bus = tracks[3]->getPluginList();
    EXPECT_EQ (pluginTypes (bus), juce::StringArray ({ "auxreturn", "faustFx", "faustFx", "volume", "level" }));
    EXPECT_EQ (dynamic_cast<AuxReturnPlugin*> (bus[0].get())->getBusNumber(), 2);
    EXPECT_FALSE (bus[2]->isEnabled());
    EXPECT_NEAR (tracks[3]->getVolumePlugin()->getVolumeDb(), -2.0f, 1.0e-4);
    EXPECT_FALSE (tracks[2]->isMuted());
    EXPECT_FALSE (tracks[3]->isMuted());
}

TEST_F (EditBuilderTest, ALaterBusWithTheSameIdTakesTheNumber)
{
    Song song;
    auto t = faustTrack ("t", "hat");
    t.sends = { { "x", 0.0 } };
    song.tracks = { t };
    SongBus x1, x2;
    x1.id = x2.id = "x";
    song.buses = { x1, x2 };
    auto edit = build (song);
    EXPECT_EQ (dynamic_cast<AuxSendPlugin*> (edit->getAudioTracks()[0]->getPluginList()[1].get())->getBusNumber(), 2);
}

TEST_F (EditBuilderTest, SourceKindsAndTheirWarnings)
{
    struct Case
    {
        const char* kind;
        const char* id;
        const char* firstType;
        const char* warning;
    };

    const Case cases[] = {
        { "faust", "snare", "faustInstrument", "" },
        { "Faust", "snare", "volume", "t: unknown source kind: Faust\n" },
        { "audio", "", "volume", "" },
        { "spectral", "cap", "volume", "" }, // no spectral voice yet: skipped silently
        { "sample", "808", "sampler", "t: kit not found or empty: 808\n" },
        { "sample", "../x", "sampler", "t: kit name outside the kits folder: ../x\n" },
        { "vst3", "", "volume", "t: vst3 source without a plug-in name\n" },
        { "vst3", "  ", "volume", "t: vst3 source without a plug-in name\n" },
        { "vst3", "Serum", "volume", "t: vst3 not found in scan cache: Serum (run: k4 scan-plugins)\n" },
    };

    for (auto& c : cases)
    {
        Song song;
        SongTrack t;
        t.name = "t";
        t.source.kind = c.kind;
        t.source.id = c.id;
        song.tracks = { t };
        juce::String warnings;
        auto edit = build (song, &warnings);
        EXPECT_EQ (warnings, c.warning) << c.kind;
        EXPECT_EQ (edit->getAudioTracks()[0]->getPluginList()[0]->getPluginType(), c.firstType) << c.kind;
    }
}

TEST_F (EditBuilderTest, SourceParamsReachTheVoice)
{
    Song song;
    auto t = faustTrack ("k", "kick_808");
    auto edit0 = build (song);
    song.tracks = { t };
    auto plain = build (song);
    auto* param0 = plain->getAudioTracks()[0]->getPluginList()[0]->getAutomatableParameter (0).get();
    ASSERT_NE (param0, nullptr);
    const auto id = param0->getParameterID();
    const auto range = param0->getValueRange();
    const float wanted = range.convertFrom0to1 (0.3f);
    song.tracks[0].source.params[id] = wanted;
    auto edit = build (song);
    EXPECT_NEAR (edit->getAudioTracks()[0]->getPluginList()[0]->getAutomatableParameterByID (id)->getCurrentValue(),
                 wanted, 1.0e-4);
}

TEST_F (EditBuilderTest, TimelineNotesGoToEngineBeatsWithSwingChanceAndVelocity)
{
    Song song;
    song.lengthBars = 4.0;
    song.swingAmount = 0.66;
    song.meterMap = { { 2.0, 6, 8 } };
    auto t = faustTrack ("t", "hat");
    t.notes = {
        { 0.25, 0.25, 42, 0.5, 1.0 }, // swung to 0.33
        { 0.5, 0.25, 42, 0.0, 1.0 },  // velocity 1
        { 1.0, 0.25, 42, 1.0, 0.0 },  // never
        { 9.0, 1.0, 42, 0.8, 1.0 },   // under 6/8: engine beat 8 + 2 * 1, length 2
    };
    song.tracks = { t };
    auto edit = build (song);
    auto& clips = edit->getAudioTracks()[0]->getClips();
    ASSERT_EQ (clips.size(), 1);
    auto* clip = dynamic_cast<MidiClip*> (clips[0].get());
    ASSERT_NE (clip, nullptr);

    auto& tempo = edit->getTempoSequence();
    EXPECT_NEAR (clip->getEditTimeRange().getStart(), 0.0, 1.0e-12);
    EXPECT_NEAR (clip->getEditTimeRange().getEnd(), tempo.beatsToTime (editBeatAt (song, song.totalBeats()) + 4.0),
                 1.0e-9);

    const auto& notes = clip->getSequence().getNotes();
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_NEAR (notes[0].startBeat, 0.33, 1.0e-9);
    EXPECT_EQ (notes[0].velocity, 64);
    EXPECT_NEAR (notes[1].startBeat, 0.5, 1.0e-9);
    EXPECT_EQ (notes[1].velocity, 1);
    EXPECT_NEAR (notes[2].startBeat, 10.0, 1.0e-9);
    EXPECT_NEAR (notes[2].lengthBeats, 2.0, 1.0e-9);
    EXPECT_EQ (notes[2].velocity, 102);
}

TEST_F (EditBuilderTest, SameSongSameEditWithOrWithoutWarnings)
{
    Song song;
    auto t = faustTrack ("t", "snare");
    t.notes = { { 0.0, 0.5, 38, 0.9, 0.5 }, { 1.0, 0.5, 38, 0.9, 0.5 }, { 2.0, 0.5, 38, 0.9, 0.5 } };
    t.sends = { { "nope", 0.0 } };
    song.tracks = { t };
    juce::String warnings;
    auto a = build (song, &warnings);
    auto b = build (song);
    EXPECT_FALSE (warnings.isEmpty());
    EXPECT_EQ (a->getState().toXmlString(), b->getState().toXmlString());
}

TEST_F (EditBuilderTest, AutomationModulatorAndSongLaneWarningsInOrder)
{
    registerStandIns (*engine);
    Song song;
    auto bass = faustTrack ("Bass", "kick_808");
    bass.fx = { fx ("fx_comp") };
    bass.automation = { { "fx[1].cutoff", {} }, { "fx[0].nothing", {} }, { "wobble", {} }, { "gainDb", {} } };
    song.tracks = { bass };
    song.master = { fx ("master_limiter"), fx ("c", "comp") };
    SongModulator m1, m2, m3, m4, m5, m6;
    m1.target = "Bass.gainDb";
    m2.target = "tracks.Lead.gainDb";
    m3.target = "tracks.Bass.";
    m4.target = "tracks.Bass.fx[3].x";
    m5.kind = "follower";
    m5.target = "tracks.Bass.pan";
    m5.source = "Kick";
    m6.target = "tracks.Bass.gainDb";
    song.modulators = { m1, m2, m3, m4, m5, m6 };
    song.automation = { { "master[2].ceiling", {} },
                        { "master[1].nope", {} },
                        { "tempo", {} },
                        { "master[-1].x", {} },
                        { "master[1].ratio", {} } };

    EXPECT_EQ (warningLines (warningsOf (song)),
               juce::StringArray ({
                   "Bass: automation: fx index out of range: fx[1].cutoff",
                   "Bass: automation: param not found: nothing on FaustFx",
                   "Bass: automation: unknown automation target: wobble",
                   "Bass: automation: curves are not available in this engine: gainDb",
                   "modulator: v1 targets are tracks.<name>.<param>: Bass.gainDb",
                   "modulator: unknown target track 'Lead'",
                   "modulator: unknown target track 'Bass'",
                   "modulator tracks.Bass.fx[3].x: fx index out of range: fx[3].x",
                   "modulator: follower needs source=<track name>, got 'Kick'",
                   "modulator: no modifier list on Bass",
                   "song automation: master index out of range: master[2].ceiling",
                   "song automation: param not found: master[1].nope",
                   "song automation: unknown target: tempo",
                   "song automation: master index out of range: master[-1].x",
                   "song automation: curves are not available in this engine: master[1].ratio",
               }));
}

TEST_F (EditBuilderTest, RetuneSlotsGetTheGridAndKey)
{
    registerStandIns (*engine);
    Song song;
    song.key = "Am";
    auto vox = faustTrack ("Vox", "lead");
    vox.fx = { fx ("fx_retune") };
    song.tracks = { vox };
    auto edit = build (song);
    auto retune = edit->getAudioTracks()[0]->getPluginList()[1];
    ASSERT_EQ (retune->getPluginType(), "vexaRetune");
    EXPECT_EQ ((int)retune->state["keyRoot"], 9);
    EXPECT_EQ ((int)retune->state["keyMinor"], 1);
    EXPECT_EQ (juce::StringArray::fromTokens (retune->state["grid"].toString(), ",", "").size(), 40);
}

TEST_F (EditBuilderTest, UnsafeSlotsAreRefusedWithAWarning)
{
    registerStandIns (*engine);
    Song song;
    auto t = faustTrack ("t", "hat");
    t.fx = { fx ("nam:../../etc/amp.nam"), fx ("vst3:"), fx ("clap:plugins/ok.clap") };
    song.tracks = { t };
    song.master = { fx ("clap:/tmp/evil.clap") };
    juce::String warnings;
    auto edit = build (song, &warnings);
    EXPECT_EQ (warningLines (warnings),
               juce::StringArray ({ "master: path outside the project and plug-in folders: /tmp/evil.clap",
                                    "t: path outside the project and plug-in folders: ../../etc/amp.nam",
                                    "t: vst3 slot without a plug-in name" }));
    EXPECT_EQ (pluginTypes (edit->getAudioTracks()[0]->getPluginList()),
               juce::StringArray ({ "faustInstrument", "clapHost", "volume", "level" }));
}

TEST_F (EditBuilderTest, AudioClipsAndLauncherSlotsAreSkippedWithAWarning)
{
    root.file ("loops/beat.wav", "RIFF");
    Song song;
    song.scenes = { "A", "B" };
    SongTrack t;
    t.name = "loop";
    t.source.kind = "audio";
    SongAudioClip there, missing;
    there.file = "loops/beat.wav";
    missing.file = "loops/none.wav";
    t.audioClips = { there, missing };
    t.slots.resize (5);
    t.slots[0].filled = true;
    t.slots[0].follow = "next";
    song.tracks = { t };
    juce::String warnings;
    auto edit = build (song, &warnings);
    EXPECT_EQ (warningLines (warnings),
               juce::StringArray ({ "loop: audio clips are not available in this engine: loops/beat.wav",
                                    "loop: missing audio file loops/none.wav" }));
    EXPECT_EQ (edit->getAudioTracks()[0]->getClips().size(), 0);
}

TEST_F (EditBuilderTest, EffectsAndSendsStayBeforeTheFaderWhenSourceOrSlotsAreMissing)
{
    Song song;
    SongTrack audio;
    audio.name = "audio";
    audio.source.kind = "audio";
    audio.fx = { fx ("fx_gate"), fx ("fx_pump") };
    audio.sends = { { "r", -6.0 } };
    SongTrack failed = audio;
    failed.name = "failed";
    failed.source.kind = "vst3";
    failed.source.id = "Missing";
    failed.fx = { fx ("vst3:Missing"), fx ("vst3:Missing"), fx ("fx_gate") };
    song.tracks = { audio, failed };
    SongBus r;
    r.id = "r";
    song.buses = { r };
    auto edit = build (song);
    const juce::StringArray expected[] = {
        { "faustFx", "faustFx", "auxsend", "volume", "level" },
        { "faustFx", "auxsend", "volume", "level" },
    };

    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (pluginTypes (edit->getAudioTracks()[i]->getPluginList()), expected[i]);
}
