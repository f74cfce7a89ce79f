/*
 * Builds small Song values into engine edits with buildEdit and compares the resulting tracks,
 * plug-in lists, tempo map, clips, automation curves and modifiers with hand-worked numbers. A
 * test fills a Song, passes it through the fixture's build helper, then reads the edit back
 * through the engine's own getters. Warning text is compared in full, so both the wording and the
 * order of the warnings are part of what is pinned down. Positions pass through three units on the
 * way: bars, quarter notes and engine beats, with seconds at the end for clips and curves.
 */
#include "BuilderTestSupport.h"

#include "builder/EffectSlots.h"
#include "song/SongTime.h"

using namespace vexadaw;
using namespace vexadaw::buildertest;

namespace
{
// Members are constructed from top to bottom, so the temporary folder exists before the engine and
// is removed after it. The edits are locals of the tests and so are destroyed before the engine
// they were built on; storing one in a member above engine would reverse that.
struct EditBuilderTest : ::testing::Test
{
    TempRoot root;
    std::unique_ptr<Engine> engine = makeEngine();

    // Passes 0 as the third argument of buildEdit, while the audio clip test calls buildEdit
    // itself with 1 to get an edit for rendering. EXPECT_NE only records a failure, so a null edit
    // is still returned and the caller would go on to dereference it.
    std::unique_ptr<Edit> build (const Song& song, juce::String* warnings = nullptr)
    {
        auto edit = buildEdit (*engine, song, 0, warnings);
        EXPECT_NE (edit, nullptr);
        return edit;
    }

    // Keeps only the text: the edit returned by build is destroyed at the end of that statement,
    // so this suits tests that need nothing from the edit itself.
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
    // Starts with text in the string to show that a build replaces what the caller passed in. If
    // warnings were appended, "stale" would still be there in the next check.
    juce::String warnings = "stale";
    auto edit = build (Song(), &warnings);
    EXPECT_EQ (warnings, "");
    EXPECT_EQ (edit->getNumAudioTracks(), 0);
    EXPECT_EQ (pluginTypes (edit->getMasterPluginList()), juce::StringArray ({ "level", "earsTap" }));

    registerStandIns (*engine);
    Song song;
    song.masterGainDb = -6.0;
    // Master slots come before the level meter and the tap. The bypassed compressor keeps its
    // place in the list and is merely disabled, so an index into the master slots still finds the
    // same plug-in.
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
    // Each point is bar, bpm, curve. The one at bar 0 goes because song.bpm sets the opening
    // tempo, 19.9 and 400.1 fall outside the tempo limits, and bar -1 lies before the song.
    // Exactly 20.0 is kept, so the lower limit is inclusive. That leaves the opening 100 plus bars
    // 2 and 3, which in 4/4 are beats 8 and 12, with curves 3 and -7 limited to 1 and -1.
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
    // An engine beat is one note of the meter's denominator, so a 6/8 bar has six of them but
    // spans only three quarter notes. Code that treats the two units as equal works in 4/4 and
    // goes wrong from bar 2 of this song.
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
    // The same position by the other route: barToBeat gives 9 quarters for bar 3, of which 6 lie
    // in 3/4 and count once, and 3 lie in 6/8 and count twice, so 6 + 6 = 12.
    EXPECT_EQ (editBeatAt (song, song.barToBeat (3.0)), 12.0);
}

TEST_F (EditBuilderTest, SongAndEngineAgreeOnEveryPositionThroughMeterChanges)
{
    // The song converts bars to quarter notes and quarter notes to engine
    // beats; the built edit's tempo map converts engine beats back to quarter
    // notes and names the time signature in force. All of them must tell the
    // same story at every bar, including on and just after each change.
    Song song;
    song.lengthBars = 12.0;
    // The change at 4.5 falls in the middle of a bar, so a conversion that adds up whole bars
    // fails here. In quarters the changes lie at 6, 13.5, 16.125 and 28.125; in engine beats they
    // lie at 6, 21, 31.5 and 37.5.
    song.meterMap = { { 0.0, 3, 4 }, { 2.0, 6, 8 }, { 4.5, 7, 16 }, { 6.0, 2, 2 }, { 9.0, 5, 4 } };
    auto edit = build (song);
    auto map = edit->getTempoSequence().getTempoMap();
    ASSERT_EQ (edit->getTempoSequence().getNumTimeSigs(), 5);

    // A step of 0.25 is exact in binary, so bar gathers no rounding error, lands precisely on each
    // meter change including 4.5, and reaches 12.0 as the last pass. A step such as 0.1 would miss
    // the changes and might skip the end.
    for (double bar = 0.0; bar <= 12.0; bar += 0.25)
    {
        SCOPED_TRACE (bar);
        const double quarters = song.barToBeat (bar);
        const double engineBeat = editBeatAt (song, quarters);
        EXPECT_DOUBLE_EQ (song.barAtBeat (quarters), bar);
        EXPECT_NEAR (map->beatsToQuarterNotes (engineBeat), quarters, 1.0e-12);

        const auto& sig = map->getTimeSigAt (engineBeat);
        // Length of one bar in quarter notes as the engine's signature gives it: 7/16 is 4 / 16 *
        // 7 = 1.75. On a change itself both sides must already report the new meter.
        EXPECT_DOUBLE_EQ (song.beatsPerBarAt (bar), 4.0 / sig.denominator * sig.numerator);
    }
}

// Tracks are made first and buses after them, each in song order, with "bus:" put before a bus id
// to form its track name. Buses are numbered from 1 by their place in song.buses, and a send and
// its return meet through that number.
TEST_F (EditBuilderTest, TracksThenBusesWithSendsAndInsertIndexes)
{
    Song song;
    auto drums = faustTrack ("drums", "kick_808");
    // The middle slot names a plug-in that is not known, so it yields nothing and, as the exact
    // warning text below shows, adds no warning in this build. The slots after it must close the
    // gap.
    drums.fx = { fx ("fx_comp"), fx ("vst3:No Such Plugin"), fx ("fx_gate") };
    // The unknown bus "c" stands between two good ones to show that only that send is dropped and
    // that the sends keep song order: "a" becomes bus 1 and "b" bus 2.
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
    EXPECT_EQ (warnings, "drums: unknown send bus 'c'\nkeys: unknown voice id: no_such_voice\n");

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
    // Fatal on purpose: the next lines dereference both pointers, and a list in another order
    // would leave them null.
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

    // The return takes index 0, where a track has its source. Slot 0 then sits at 1 and, since
    // slot 1 made nothing, slot 2 sits at 2, so the bypass set on b.fx[2] shows at bus[2] only
    // because these two shifts cancel out.
    auto& bus = tracks[3]->getPluginList();
    EXPECT_EQ (pluginTypes (bus), juce::StringArray ({ "auxreturn", "faustFx", "faustFx", "volume", "level" }));
    EXPECT_EQ (dynamic_cast<AuxReturnPlugin*> (bus[0].get())->getBusNumber(), 2);
    EXPECT_FALSE (bus[2]->isEnabled());
    EXPECT_NEAR (tracks[3]->getVolumePlugin()->getVolumeDb(), -2.0f, 1.0e-4);
    EXPECT_FALSE (tracks[2]->isMuted());
    EXPECT_FALSE (tracks[3]->isMuted());
}

// With two buses called "x", numbered 1 and 2, the send goes to 2: the later entry replaces the
// earlier one when the id is looked up. The send is at index 1 of the track because the instrument
// holds index 0.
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
    // One source and what it should lead to. firstType is the plug-in at the head of the track, so
    // "volume" there means that the source added none and the fader moved up to index 0. The
    // default for params lets most rows leave it out.
    struct Case
    {
        const char* kind;
        const char* id;
        const char* firstType;
        const char* warning;
        SongParams params = {};
    };

    // A source that is named wrongly may still leave its plug-in: an unknown Faust voice and a
    // missing kit keep "faustInstrument" and "sampler", while an unknown kind or a VST3 that
    // cannot be found leaves nothing. Kinds are case-sensitive, a name of blanks counts as no
    // name, and several unknown parameters share one warning.
    const Case cases[] = {
        { "faust", "snare", "faustInstrument", "" },
        { "faust", "snare_typo", "faustInstrument", "t: unknown voice id: snare_typo\n" },
        { "faust",
          "snare",
          "faustInstrument",
          "t: unknown parameter of snare: cutof, zz\n",
          { { "cutof", 0.5f }, { "zz", 1.0f } } },
        { "Faust", "snare", "volume", "t: unknown source kind: Faust\n" },
        { "audio", "", "volume", "" },
        { "spectral", "cap", "spectralVoice", "" },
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
        t.source.params = c.params;
        song.tracks = { t };
        juce::String warnings;
        auto edit = build (song, &warnings);
        EXPECT_EQ (warnings, c.warning) << c.kind << " " << c.id;
        EXPECT_EQ (edit->getAudioTracks()[0]->getPluginList()[0]->getPluginType(), c.firstType) << c.kind;
    }
}

// Builds the voice once to learn the id and range of its first parameter, then builds again with
// that parameter set. Asking the voice keeps the test free of hard-coded names and limits, and
// taking 0.3 of the range guarantees a legal value that clamping leaves alone.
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

// Follows notes from song positions to the sequence of one MIDI clip. The meter changes to 6/8 at
// bar 2, which is quarter 8, so notes before it keep their numbers and later ones are stretched to
// eighth-note beats.
TEST_F (EditBuilderTest, TimelineNotesGoToEngineBeatsWithSwingChanceAndVelocity)
{
    Song song;
    song.lengthBars = 4.0;
    song.swingAmount = 0.66;
    song.meterMap = { { 2.0, 6, 8 } };
    auto t = faustTrack ("t", "hat");
    // Fields are start, length, pitch, velocity and chance, with times in quarter notes. Swing
    // 0.66 places the second sixteenth of a pair at 0.66 of the eighth, so 0.25 becomes 0.66 * 0.5
    // = 0.33, while the note at 0.5 starts a new pair and stays. Chances of 1 and 0 make the
    // outcome certain whatever the random draw.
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
    // The clip reaches four engine beats beyond the song's end. The song is 2 * 4 + 2 * 3 = 14
    // quarters, or 8 + 12 = 20 engine beats, so the clip ends at engine beat 24.
    EXPECT_NEAR (clip->getEditTimeRange().getEnd(), tempo.beatsToTime (editBeatAt (song, song.totalBeats()) + 4.0),
                 1.0e-9);

    const auto& notes = clip->getSequence().getNotes();
    // Three notes remain from four, so the indexes below skip the one with no chance: notes[2] is
    // the fourth note of the song.
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_NEAR (notes[0].startBeat, 0.33, 1.0e-9);
    // Velocities are scaled by 127 and rounded: 0.5 gives 63.5, so 64, and 0.8 gives 101.6, so
    // 102. Zero is raised to 1 because MIDI reads a note-on with velocity 0 as a note-off.
    EXPECT_EQ (notes[0].velocity, 64);
    EXPECT_NEAR (notes[1].startBeat, 0.5, 1.0e-9);
    EXPECT_EQ (notes[1].velocity, 1);
    EXPECT_NEAR (notes[2].startBeat, 10.0, 1.0e-9);
    EXPECT_NEAR (notes[2].lengthBeats, 2.0, 1.0e-9);
    EXPECT_EQ (notes[2].velocity, 102);
}

// Compares the whole state as XML, so a random draw or a generated value that differs between two
// builds shows up here. The half-chance notes must fall the same way each time, and the unknown
// send makes sure that the first build really does write a warning while the second has nowhere to
// put it.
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

// Warnings come out in three groups: the track's own lanes, then the modulators, then the song's
// lanes, each in list order. Most lanes here hold no points, which shows that a target is looked
// up and reported even when there is nothing to write.
TEST_F (EditBuilderTest, AutomationModulatorAndSongLaneWarningsInOrder)
{
    registerStandIns (*engine);
    Song song;
    auto bass = faustTrack ("Bass", "kick_808");
    bass.fx = { fx ("fx_comp") };
    bass.automation = { { "fx[1].cutoff", {} },
                        { "fx[0].nothing", {} },
                        { "wobble", {} },
                        { "gainDb", { { 0.0, 0.0, 0.0 }, { 1.0, std::nan (""), 0.0 } } } };
    song.tracks = { bass };
    song.master = { fx ("master_limiter"), fx ("c", "comp") };
    // m3 has a track but an empty parameter name and is reported as an unknown track, although
    // "Bass" exists. m5 has a valid target and fails on its source, as no track is called "Kick".
    // m6 is correct and adds no line, which shows that the bad ones before it do not stop the
    // list.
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
    // There are two master slots, so 2 and -1 are both out of range. The last lane names a real
    // parameter and adds no warning; "tempo" is no target for a song lane.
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
                   "Bass: automation: 1 point(s) without a finite beat, value or curve skipped: gainDb",
                   "modulator: v1 targets are tracks.<name>.<param>: Bass.gainDb",
                   "modulator: unknown target track 'Lead'",
                   "modulator: unknown target track 'Bass'",
                   "modulator tracks.Bass.fx[3].x: fx index out of range: fx[3].x",
                   "modulator: follower needs source=<track name>, got 'Kick'",
                   "song automation: master index out of range: master[2].ceiling",
                   "song automation: param not found: master[1].nope",
                   "song automation: unknown target: tempo",
                   "song automation: master index out of range: master[-1].x",
               }));
}

TEST_F (EditBuilderTest, AutomationLanesLandOnTheCurvesAtTheirEditTimes)
{
    registerStandIns (*engine);
    Song song; // 120 bpm: a beat is half a second
    auto t = faustTrack ("t", "hat");
    t.fx = { fx ("c", "comp") };
    // A step at beat 2 (two points at one time), values in dB through the fader law.
    t.automation = { { "gainDb", { { 0.0, 0.0, 0.0 }, { 2.0, 6.0, 0.5 }, { 2.0, -120.0, 0.0 }, { 6.0, -3.0, -1.0 } } },
                     { "fx[0].ratio", { { 1.0, 4.0, 0.0 }, { 3.0, 1.5, 7.0 } } },
                     { "pan", { { 4.0, -0.5, 0.0 } } } };
    song.tracks = { t };
    song.master = { fx ("c", "comp") };
    song.automation = { { "masterGainDb", { { 8.0, -6.0, 0.0 } } }, { "master[0].ratio", { { 0.5, 2.0, 0.0 } } } };

    juce::String warnings;
    auto edit = build (song, &warnings);
    EXPECT_EQ (warnings, "");
    auto* track = edit->getAudioTracks()[0];

    struct Expected
    {
        double time;
        float value, curve;
    };

    // ASSERT_EQ returns from the enclosing function, which has to return void. Here it leaves only
    // the lambda, so the loop never reads past the end of expected and the checks of the other
    // parameters still run.
    auto check = [] (AutomatableParameter& parameter, std::vector<Expected> expected)
    {
        auto& curve = parameter.getCurve();
        ASSERT_EQ (curve.getNumPoints(), (int)expected.size()) << parameter.getParameterID();

        for (int i = 0; i < curve.getNumPoints(); ++i)
        {
            SCOPED_TRACE (parameter.getParameterID() + " point " + juce::String (i));
            EXPECT_NEAR (curve.getPoint (i).time, expected[(size_t)i].time, 1.0e-9);
            EXPECT_NEAR (curve.getPoint (i).value, expected[(size_t)i].value, 1.0e-6);
            EXPECT_FLOAT_EQ (curve.getPoint (i).curve, expected[(size_t)i].curve);
        }

        EXPECT_TRUE (parameter.isAutomationActive());
    };

    auto volume = track->getVolumePlugin();
    // Beats 0, 2, 2 and 6 fall at 0, 1, 1 and 3 seconds. The fader position follows exp ((dB - 6)
    // / 20): 6 dB is the top at 1, 0 dB gives exp (-0.3) and -3 dB gives exp (-0.45). At -120 dB
    // the position is exactly 0 instead of the small remainder that the formula would leave.
    check (*volume->volParam, { { 0.0, std::exp (-0.3f), 0.0f },
                                { 1.0, 1.0f, 0.5f },
                                { 1.0, 0.0f, 0.0f },
                                { 3.0, std::exp (-0.45f), -1.0f } });
    check (*volume->panParam, { { 2.0, -0.5f, 0.0f } });
    // Values are written as given (the parameter's range applies when played);
    // a curvature beyond 1 is limited.
    check (*track->getPluginList()[1]->getAutomatableParameterByID ("ratio"),
           { { 0.5, 4.0f, 0.0f }, { 1.5, 1.5f, 1.0f } });
    check (*edit->getMasterVolumePlugin()->volParam, { { 4.0, std::exp (-0.6f), 0.0f } });
    check (*edit->getMasterPluginList()[0]->getAutomatableParameterByID ("ratio"), { { 0.25, 2.0f, 0.0f } });

    // The step plays as written: full fader just before beat 2, silence just after.
    EXPECT_NEAR (volume->volParam->getAutomatedValueAt (0.999), 1.0f, 0.01f);
    EXPECT_LT (volume->volParam->getAutomatedValueAt (1.001), 0.001f);
}

// Takes each modulator from the song to a modifier on a track and an assignment on the target
// parameter. The four cases cover a synced LFO, a rate that is too high, a sync text that cannot
// be read, and a follower that listens to one track and moves another.
TEST_F (EditBuilderTest, ModulatorsJoinTheModifierListsOfTheirTracks)
{
    registerStandIns (*engine);
    Song song;
    song.bpm = 120.0;
    auto bass = faustTrack ("Bass", "sub_clean");
    bass.fx = { fx ("c", "comp") };
    auto kick = faustTrack ("Kick", "kick_808");
    song.tracks = { bass, kick };

    SongModulator synced, fast, unsynced, follower;
    // A valid sync wins over rateHz: an eighth at 120 bpm lasts 0.25 s, so the rate is 4 Hz and
    // the 3.0 set below goes unused.
    synced.target = "tracks.Bass.gainDb";
    synced.sync = "1/8";
    synced.rateHz = 3.0;
    synced.depth = 0.25;
    synced.shape = 4.0;
    synced.bipolar = false;
    synced.phase = 0.25;
    fast.target = "tracks.Bass.fx[0].ratio";
    fast.rateHz = 80.0;
    fast.depth = -0.5;
    unsynced.target = "tracks.Kick.pan";
    unsynced.sync = "fast";
    unsynced.rateHz = 0.001;
    follower.kind = "follower";
    follower.target = "tracks.Bass.gainDb";
    follower.source = "Kick";
    // These three values lie outside the follower's limits and are pulled to the nearest one:
    // attack 0 to 0.3 ms, release 0.5 to 1 ms and depth -3 to -1.
    follower.attackMs = 0.0;
    follower.releaseMs = 0.5;
    follower.depth = -3.0;
    song.modulators = { synced, fast, unsynced, follower };

    juce::String warnings;
    auto edit = build (song, &warnings);
    EXPECT_EQ (warnings, "");
    auto* bassTrack = edit->getAudioTracks()[0];
    auto* kickTrack = edit->getAudioTracks()[1];

    // LFOs sit on their target's track, the follower on its source's.
    auto& bassMods = bassTrack->getModifierList().getModifiers();
    auto& kickMods = kickTrack->getModifierList().getModifiers();
    ASSERT_EQ (bassMods.size(), 2);
    ASSERT_EQ (kickMods.size(), 2);

    struct LfoCase
    {
        Modifier* modifier;
        float rate;
        int wave;
        bool bipolar;
        float phase;
    };

    // Modifiers keep song order within their own track, so the list on Kick holds the LFO for its
    // pan first and then the follower that drives Bass.
    const LfoCase lfos[] = {
        { bassMods[0].get(), 4.0f, LFOModifier::square, false, 0.25f }, // 1/8 at 120 bpm
        { bassMods[1].get(), 50.0f, LFOModifier::sine, true, 0.0f },    // limited to 50 Hz
        { kickMods[0].get(), 0.01f, LFOModifier::sine, true, 0.0f },    // no number after "/": rateHz, limited
    };

    for (auto& c : lfos)
    {
        auto* lfo = dynamic_cast<LFOModifier*> (c.modifier);
        ASSERT_NE (lfo, nullptr);
        EXPECT_FLOAT_EQ (lfo->getRateHz(), c.rate);
        EXPECT_EQ (lfo->getWave(), c.wave);
        EXPECT_EQ (lfo->isBipolar(), c.bipolar);
        EXPECT_FLOAT_EQ (lfo->getPhase(), c.phase);
        EXPECT_FLOAT_EQ (lfo->getDepth(), 1.0f); // the song's depth is the assignment's amount
    }

    auto* envelope = dynamic_cast<EnvelopeFollowerModifier*> (kickMods[1].get());
    ASSERT_NE (envelope, nullptr);
    EXPECT_FLOAT_EQ (envelope->getAttackMs(), 0.3f);
    EXPECT_FLOAT_EQ (envelope->getReleaseMs(), 1.0f);
    // A follower carries the song's depth itself and its assignment stays at 1, the reverse of an
    // LFO. Putting the depth in both places would apply it twice.
    EXPECT_FLOAT_EQ (envelope->getDepth(), -1.0f);

    // One parameter takes modifiers from two tracks: the LFO from Bass and the follower from Kick.
    // The assignments come in the order of song.modulators.
    auto volume = bassTrack->getVolumePlugin()->volParam->getModifierAssignments();
    ASSERT_EQ (volume.size(), 2);
    EXPECT_EQ (volume[0].modifier.get(), bassMods[0].get());
    EXPECT_FLOAT_EQ (volume[0].amount, 0.25f);
    EXPECT_EQ (volume[1].modifier.get(), kickMods[1].get());
    EXPECT_FLOAT_EQ (volume[1].amount, 1.0f);

    for (auto& a : volume)
    {
        EXPECT_EQ (a.offset, 0.0f);
        EXPECT_EQ (a.curve, 0.5f);
    }

    auto ratio = bassTrack->getPluginList()[1]->getAutomatableParameterByID ("ratio")->getModifierAssignments();
    ASSERT_EQ (ratio.size(), 1);
    EXPECT_FLOAT_EQ (ratio[0].amount, -0.5f);
    EXPECT_EQ (kickTrack->getVolumePlugin()->panParam->getModifierAssignments().size(), 1);

    // Only a song with modulators fills the lists.
    song.modulators.clear();
    auto plain = build (song);
    EXPECT_EQ (plain->getAudioTracks()[0]->getModifierList().getModifiers().size(), 0);
}

// A song key reaches the retune slot as plug-in state: A is 9 semitones above C, and the "m" sets
// the minor flag. A property that is absent reads as 0 after the cast to int, so a key of C major
// would pass even if nothing had been written, whereas "Am" expects two values other than 0.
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

// A refused slot makes no plug-in, and the accepted one after it closes the gap, so the CLAP host
// follows the instrument directly. The master's warning comes first because its slots are handled
// before those of the tracks.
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

// A wrong parameter name costs only that value, and the correct name beside it raises no
// complaint. A wrong effect id still puts a "faustFx" in the chain, which is why two of them stand
// before the equaliser. Warnings run from the master through the tracks to the buses, and those of
// a bus carry the "bus:" prefix.
TEST_F (EditBuilderTest, MisspeltEffectIdsAndParameterNamesAreWarnedAndTheBuildGoesOn)
{
    Song song;
    auto t = faustTrack ("t", "hat");
    auto comp = fx ("fx_comp");
    comp.params = { { "ratio", 4.0f }, { "ratoi", 4.0f } };
    auto eq = fx ("eq", "eq");
    eq.params = { { "hiGain", -3.0f }, { "hiGian", -3.0f } };
    auto compressor = fx ("comp", "comp");
    compressor.params = { { "ratio", 4.0f }, { "treshold", -20.0f } };
    t.fx = { fx ("fx_revrb"), comp, eq, compressor };
    song.tracks = { t };
    SongBus bus;
    bus.id = "space";
    bus.fx = { fx ("fx_reverb"), fx ("reverb") };
    song.buses = { bus };
    auto limiter = fx ("master_limiter");
    limiter.params = { { "ceilng", -1.0f } };
    song.master = { limiter };
    juce::String warnings;
    auto edit = build (song, &warnings);
    EXPECT_EQ (
        warningLines (warnings),
        juce::StringArray ({ "master: unknown parameter of master_limiter: ceilng", "t: unknown effect id: fx_revrb",
                             "t: unknown parameter of fx_comp: ratoi", "t: unknown parameter of eq: hiGian",
                             "t: unknown parameter of comp: treshold", "bus:space: unknown effect id: reverb" }));
    EXPECT_EQ (
        pluginTypes (edit->getAudioTracks()[0]->getPluginList()),
        juce::StringArray ({ "faustInstrument", "faustFx", "faustFx", "4bandEq", "compressor", "volume", "level" }));
}

// Twelve clips go in and six come out; the other six each give one warning, in clip order. The
// file lasts two seconds, which the offset, the shortest length and the tempo match below all
// depend on.
TEST_F (EditBuilderTest, AudioClipsBecomeWaveClipsWithFadesCrossfadesAndTempoMatch)
{
    const auto two = writeWav (root.root.getChildFile ("loops/two.wav"), 88200, [] (int) { return 0.5f; });
    // Just the four letters of a WAV header, so the file exists and lies inside the project but no
    // reader can open it. That separates "unreadable" from "missing".
    root.file ("loops/text.wav", "RIFF");
    Song song; // 120 bpm: a beat is half a second

    auto clip = [] (const char* file, double start, double length)
    {
        SongAudioClip c;
        c.file = file;
        c.startBeat = start;
        c.lengthBeats = length;
        return c;
    };

    SongTrack t;
    t.name = "loop";
    t.source.kind = "audio";
    t.audioClips = { clip ("loops/two.wav", 0.0, 4.0),   clip ("loops/two.wav", 3.5, 4.0),
                     clip ("loops/two.wav", 8.0, 0.0),   clip ("loops/two.wav", 10.0, 2.0),
                     clip ("loops/two.wav", 12.0, 2.0),  clip ("loops/two.wav", 13.0, 2.0),
                     clip ("loops/none.wav", 20.0, 1.0), clip ("../outside.wav", 21.0, 1.0),
                     clip ("/etc/passwd", 22.0, 1.0),    clip ("loops/text.wav", 23.0, 1.0),
                     clip ("loops/two.wav", 24.0, 1.0),  clip ("loops/two.wav", 25.0, 1.0) };
    t.audioClips[0].gainDb = -3.0;
    t.audioClips[0].fadeInBeats = 0.5;
    t.audioClips[0].fadeCurve = "concave";
    t.audioClips[1].fadeOutBeats = 1.0;
    t.audioClips[1].fadeCurve = "s";
    t.audioClips[2].offsetSec = 1.95;    // no length: the rest of the file, at least 0.1 s
    t.audioClips[2].fadeOutBeats = 0.25; // from the start when there is no length
    t.audioClips[2].fadeCurve = "S";     // not a curve name: linear
    t.audioClips[3].sourceBpm = 90.0;
    t.audioClips[3].stretch = "fast";
    t.audioClips[4].sourceBpm = 100.0;
    t.audioClips[4].crossfade = false; // overlaps the next: no automatic fades
    t.audioClips[4].fadeInBeats = 0.25;
    t.audioClips[4].fadeCurve = "convex";
    t.audioClips[10].offsetSec = -1.0;
    t.audioClips[11].offsetSec = 1.0e9; // past the end of the file
    song.tracks = { t };

    juce::String warnings;
    // Calls buildEdit directly because the fixture's helper passes 0. With 1 the clips are set not
    // to use proxies, which the last check of the loop reads back.
    auto edit = buildEdit (*engine, song, 1, &warnings);
    EXPECT_EQ (warningLines (warnings),
               juce::StringArray (
                   { "loop: missing audio file loops/none.wav", "loop: audio file outside the project: ../outside.wav",
                     "loop: audio file outside the project: /etc/passwd", "loop: unreadable audio file loops/text.wav",
                     "loop: audio clip not placed (start, length or offset out of range): loops/two.wav",
                     "loop: audio clip offset past the end of the file: loops/two.wav" }));

    auto& clips = edit->getAudioTracks()[0]->getClips();
    ASSERT_EQ (clips.size(), 6);

    // What one placed clip should look like, with times in seconds. loopInfoBeats is how many
    // beats the source file holds at its own tempo, and stays 0 for a clip without sourceBpm.
    struct Expected
    {
        double start, end, offset, fadeIn, fadeOut;
        WaveAudioClip::FadeType inType, outType;
        float gainDb;
        bool autoTempo;
        double loopInfoBeats;
        WaveAudioClip::StretchMode mode;
    };

    using W = WaveAudioClip;
    // Clips 0 and 1 overlap from 1.75 to 2.0 s, which gives each a fade of 0.25 s. Clip 2 has only
    // 0.05 s of file left after its offset, so it gets the minimum of 0.1 s, while its fade of a
    // quarter beat is still 0.125 s. Clip 3 holds 2 s at 90 bpm, or 3 beats. Clips 4 and 5 overlap
    // for half a second without fades, because clip 4 turns crossfading off.
    const Expected expected[] = {
        // Concave fade-in as asked; the crossfade into the next clip is convex.
        { 0.0, 2.0, 0.0, 0.25, 0.25, W::concave, W::convex, -3.0f, false, 0.0, W::defaultMode },
        { 1.75, 3.75, 0.0, 0.25, 0.5, W::convex, W::sCurve, 0.0f, false, 0.0, W::defaultMode },
        { 4.0, 4.1, 1.95, 0.0, 0.125, W::linear, W::linear, 0.0f, false, 0.0, W::defaultMode },
        { 5.0, 6.0, 0.0, 0.0, 0.0, W::linear, W::linear, 0.0f, true, 3.0, W::soundtouchBetter },
        { 6.0, 7.0, 0.0, 0.125, 0.0, W::convex, W::linear, 0.0f, true, 2.0 * 100.0 / 60.0, W::defaultMode },
        { 6.5, 7.5, 0.0, 0.0, 0.0, W::linear, W::linear, 0.0f, false, 0.0, W::defaultMode },
    };

    for (int k = 0; k < clips.size(); ++k)
    {
        SCOPED_TRACE (k);
        auto* wave = dynamic_cast<WaveAudioClip*> (clips[k].get());
        ASSERT_NE (wave, nullptr);
        const auto& e = expected[k];
        EXPECT_EQ (wave->getName(), "two");
        EXPECT_EQ (wave->getSourceFile(), two);
        EXPECT_NEAR (wave->getEditTimeRange().getStart(), e.start, 1.0e-9);
        EXPECT_NEAR (wave->getEditTimeRange().getEnd(), e.end, 1.0e-9);
        EXPECT_NEAR (wave->getOffset(), e.offset, 1.0e-9);
        EXPECT_NEAR (wave->getFadeIn(), e.fadeIn, 1.0e-9);
        EXPECT_NEAR (wave->getFadeOut(), e.fadeOut, 1.0e-9);

        // The curve type is compared only where there is a fade, so the W::linear entries beside a
        // length of 0 are fillers that nothing checks.
        if (e.fadeIn > 0.0)
        {
            EXPECT_EQ (wave->getFadeInType(), e.inType);
        }

        if (e.fadeOut > 0.0)
        {
            EXPECT_EQ (wave->getFadeOutType(), e.outType);
        }

        EXPECT_FLOAT_EQ (wave->getGainDb(), e.gainDb);
        EXPECT_EQ (wave->getAutoTempo(), e.autoTempo);
        EXPECT_FALSE (wave->getAutoPitch());
        EXPECT_NEAR (wave->getLoopInfoBeats(), e.loopInfoBeats, 1.0e-9);
        EXPECT_EQ (wave->getTimeStretchMode(), e.mode);
        EXPECT_FALSE (wave->getUsesProxy()); // built for rendering
    }
}

// The path reads as one inside the project and the file behind it is a valid WAV, so only
// following the link to its target can lead to this refusal.
TEST_F (EditBuilderTest, ClipFileOutsideTheProjectThroughALinkIsRefused)
{
    const auto outside = writeWav (juce::File::createTempFile (".wav"), 4410, [] (int) { return 0.5f; });
    root.root.getChildFile ("loops").createDirectory();
    // createSymbolicLink is called on the target and takes the place of the new link. The
    // assertion is fatal because without the link the build would report a missing file instead.
    ASSERT_TRUE (outside.createSymbolicLink (root.root.getChildFile ("loops/link.wav"), true));
    Song song;
    SongTrack t;
    t.name = "loop";
    t.source.kind = "audio";
    SongAudioClip c;
    c.file = "loops/link.wav";
    t.audioClips = { c };
    song.tracks = { t };
    EXPECT_EQ (warningsOf (song), "loop: audio file outside the project: loops/link.wav\n");
    outside.deleteFile();
}

TEST_F (EditBuilderTest, LauncherSlotsBuildWithoutWarnings)
{
    Song song;
    song.scenes = { "A", "B" };
    SongTrack t;
    t.name = "loop";
    t.source.kind = "audio";
    // Five slots against two scenes, so three slots have no scene to belong to. Neither they nor
    // the filled slot may raise a warning or put a clip on the track's timeline.
    t.slots.resize (5);
    t.slots[0].filled = true;
    t.slots[0].follow = "next";
    song.tracks = { t };
    juce::String warnings;
    auto edit = build (song, &warnings);
    EXPECT_EQ (warningLines (warnings), juce::StringArray());
    EXPECT_EQ (edit->getAudioTracks()[0]->getClips().size(), 0);
}

// Insert positions have to follow from the plug-ins really made, not from slot numbers. In the
// second track the source and two slots yield nothing; counting them anyway would put the gate and
// the send three places too far along, behind the fader.
TEST_F (EditBuilderTest, EffectsAndSendsStayBeforeTheFaderWhenSourceOrSlotsAreMissing)
{
    Song song;
    SongTrack audio;
    audio.name = "audio";
    audio.source.kind = "audio";
    audio.fx = { fx ("fx_gate"), fx ("fx_pump") };
    audio.sends = { { "r", -6.0 } };
    // Copies the first track, so the send to "r" comes along; only the name, the source and the
    // effects are replaced.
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
