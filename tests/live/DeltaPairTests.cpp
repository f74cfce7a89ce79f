/*
 * Checks applyEditDelta against full rebuilds: it turns an edit built from one song into that of
 * another, then compares the reported class text, the rendered bits and the track names with a
 * second edit made by buildEdit. A shared base song feeds the tests, and a table of small edits to
 * it drives the first one. Each table row first adjusts both songs if it needs to, then changes
 * the copy, and states either the expected classes or a refusal. Two further tests look inside the
 * edit, at track order, plugin order, send binding and the instrument's id, which a matching
 * render alone would not pin down.
 */
#include "LiveTestSupport.h"

// Song pairs (A, B) and the delta that turns an edit built from A into one of
// B: the classes it reports, or a refusal. An applied delta must render
// exactly as an edit built from B; a refused one must leave the edit as it
// was, bit for bit.

using namespace vexadaw;
using namespace vexadaw::livetest;

namespace
{
/** Five tracks (a Faust kick with a compressor, a bass with a send and a
    source parameter, a lead with a delay, an equaliser and a level lane, a
    pad without notes, a kit with velocity layers), an audio track, one
    reverb bus and the master limiter. */
Song baseSong()
{
    Song song;
    song.bpm = 150.0;
    song.lengthBars = 1.0;

    // Kick has to stay first: rows reach it as tracks[0], and track() falls back to the front of
    // the list.
    auto kick = faustTrack ("Kick", "kick_808");
    kick.fx = { SongFx{ "fx_comp", "faustfx", "", false, { { "ratio", 4.0f } } } };
    kick.notes = { note (0, 0.5, 36), note (1, 0.5, 36), note (2, 0.5, 36, 0.6), note (3, 0.5, 36) };

    auto bass = faustTrack ("Bass", "bass_warm");
    // Bass starts with one source parameter, so the table can change it, add a second one or
    // remove it, and each case has its own expected class.
    bass.source.params = { { "cutoff", 900.0f } };
    bass.gainDb = -3.0;
    bass.sends = { SongSend{ "verb", -9.0 } };
    bass.notes = { note (0, 1.5, 36), note (2, 0.75, 43, 0.9), note (3, 0.5, 41, 0.7, 0.5) };

    auto lead = faustTrack ("Lead", "supersaw");
    lead.pan = -0.3;
    // The order of the slots matters to the rows: fx[0] is the Faust delay and fx[1] the
    // equaliser, whose parameter change is expected as fxshape and not fxparam.
    lead.fx = { SongFx{ "fx_delay", "faustfx", "", false, { { "mix", 0.3f } } },
                SongFx{ "", "eq", "", false, { { "loGain", 2.0f } } } };
    lead.automation = { SongAuto{ "gainDb", { { 0.0, -12.0, 0.0 }, { 3.0, -2.0, 0.0 } } } };
    lead.notes = { note (0.5, 1, 67), note (1.5, 1, 71), note (2.5, 1.25, 74) };

    // Without notes, Pad has nothing to play until a row gives it some, which makes it the case
    // for creating a clip rather than editing one.
    auto pad = faustTrack ("Pad", "pad_evolve");
    pad.gainDb = -6.0;

    SongTrack kit;
    kit.name = "Kit";
    kit.source.kind = "sample";
    kit.source.id = "layers";
    // Pitch 36 is struck at velocities 0.3, 0.4 and 1.0, so a render depends on the velocity of
    // each hit and not just on its timing.
    kit.notes = { note (0, 0.25, 36, 0.4), note (1, 0.25, 36, 1.0), note (1.5, 0.25, 38), note (2, 0.25, 36, 1.0),
                  note (3, 0.25, 36, 0.3) };

    // Vox has neither clips nor notes, so it adds no sound of its own; the row that gives it
    // effects is marked as not audible for that reason.
    SongTrack audio;
    audio.name = "Vox";
    audio.source.kind = "audio";

    // Rows and tests depend on these positions: Kick 0, Bass 1, Lead 2, and six tracks in all. In
    // the built edit the bus track follows them, at index 6.
    song.tracks = { kick, bass, lead, pad, kit, audio };
    song.buses = { SongBus{ "verb", -2.0, { SongFx{ "fx_reverb", "faustfx", "", false, { { "size", 0.5f } } } } } };
    song.master = { SongFx{ "master_limiter", "faustfx", "", false, { { "ceiling", -1.0f } } } };
    return song;
}

// Sets the target and leaves the rest at its defaults; the follower row builds its modulator by
// hand because it needs another kind and a source.
SongModulator lfo (const juce::String& target)
{
    SongModulator m;
    m.target = target;
    return m;
}

using Change = std::function<void (Song&)>;

// Rows fill this by position, so a new field belongs at the end with a default, as audible has, or
// every row must be edited.
struct Pair
{
    const char* label;
    Change prepare; // applied to A and B alike (may be empty)
    Change change;  // applied to B only
    // Passed straight to applyEditDelta. Two rows remove the same track and differ only here: with
    // true the delta reports trackremove, with false it refuses.
    bool allowTrackCountChange;
    const char* classes; // expected class text; "" for a refusal
    // When false, the test drops only the demand that the render differs from A's; the bit
    // comparison with the rebuild still runs.
    bool audible = true; // whether B sounds different from A
};

// Returns a reference into the song, so don't hold it across an insertion or removal in tracks. A
// name that matches nothing yields the first track instead of an error, so a misspelt name in a
// row would edit Kick.
SongTrack& track (Song& s, const char* name)
{
    for (auto& t : s.tracks)
        if (t.name == name)
            return t;

    return s.tracks.front();
}

// Gives the new track notes, an effect, a gain and a pan, so that each of these has to come across
// for the render to match a rebuild. An empty bus name means no send.
SongTrack addedTrack (const juce::String& name, const juce::String& bus)
{
    auto t = faustTrack (name, "acid303");
    t.notes = { note (0, 0.5, 48), note (2, 1, 51, 0.5) };
    t.fx = { SongFx{ "fx_delay", "faustfx", "", false, { { "mix", 0.5f } } } };
    t.gainDb = -4.0;
    t.pan = 0.4;

    if (bus.isNotEmpty())
        t.sends = { SongSend{ bus, -6.0 } };

    return t;
}

const std::vector<Pair>& pairs()
{
    // Built once, on the first call, and shared afterwards; the lambdas capture nothing and work
    // only on the song they are handed. Class names are joined with "+" in a fixed order.
    // Neighbouring rows often mark a boundary: changing or adding a source parameter gives
    // srcparam, while removing one gives srcswap.
    static const std::vector<Pair> table = {
        { "identical songs", {}, [] (Song&) {}, false, "noop" },
        { "only keys that never reach the engine",
          {},
          [] (Song& s)
          {
              // The songs do differ here, yet the expected answer is noop, which is an accepted
              // delta and not a refusal, so the result is also compared with a rebuild.
              s.sections = { SongSection{ "intro", 0.0 } };
              s.provenance = juce::var ("agent");
              s.tracks[0].color = "#ff0000";
              s.tracks[1].locked = true;
              s.tracks[2].grooveName = "mpc";
              s.tracks[2].grooveAmount = 0.6;
          },
          false,
          "noop" },
        { "tempo", {}, [] (Song& s) { s.bpm = 151.0; }, false, "" },
        { "length", {}, [] (Song& s) { s.lengthBars = 2.0; }, false, "" },
        { "key", {}, [] (Song& s) { s.key = "A minor"; }, false, "" },
        { "meter map",
          {},
          [] (Song& s) {
              s.meterMap = { SongMeterPoint{ 0.0, 6, 8 } };
          },
          false,
          "" },
        { "scene list", {}, [] (Song& s) { s.scenes = { "A" }; }, false, "" },
        { "audio clip",
          {},
          [] (Song& s)
          {
              // Vox has no clips in the base song, so the list must grow before element 0 can be
              // written.
              track (s, "Vox").audioClips.resize (1);
              track (s, "Vox").audioClips[0].file = "vox.wav";
          },
          false,
          "" },
        { "bus count",
          {},
          [] (Song& s) {
              // The row grants the track count permission, so the refusal comes from the extra bus
              // and not from a withheld flag.
              s.buses.push_back (SongBus{ "echo", 0.0, {} });
          },
          true,
          "" },
        { "name and gain, in class order",
          {},
          [] (Song& s)
          {
              // The gain is set before the rename because track() looks up by name. The expected
              // text still puts name first, as the order of edits in a row has no bearing on it.
              track (s, "Kick").gainDb = -2.5;
              track (s, "Kick").name = "Kick 2";
          },
          false,
          "name+mix" },
        { "pan, mute, master and bus level",
          {},
          [] (Song& s)
          {
              // Four changes on two tracks, the master and a bus collapse into a single mix: a
              // class is named once however many values fall under it.
              track (s, "Lead").pan = 0.7;
              track (s, "Bass").muted = true;
              s.masterGainDb = -1.5;
              s.buses[0].gainDb = -8.0;
          },
          false,
          "mix" },
        { "a note moved on a Faust track",
          {},
          [] (Song& s) { track (s, "Bass").notes[1].start = 2.25; },
          false,
          "notes" },
        { "a note added to an audio track",
          {},
          [] (Song& s) { track (s, "Vox").notes = { note (0, 1, 60) }; },
          false,
          "" },
        { "notes on a track that had none (a new clip)",
          {},
          [] (Song& s) {
              track (s, "Pad").notes = { note (0, 3, 60), note (0, 3, 64) };
          },
          false,
          "notes" },
        { "every note of a track removed (clip deleted)",
          {},
          [] (Song& s) { track (s, "Kick").notes.clear(); },
          false,
          "notes" },
        { "kit notes through the velocity layers",
          {},
          [] (Song& s)
          {
              auto& kit = track (s, "Kit");
              // Raises the first hit from 0.4 to 0.9 and adds a hit at 0.95, so one row covers
              // both an altered and a new kit note.
              kit.notes[0].vel = 0.9;
              kit.notes.push_back (note (3.5, 0.25, 36, 0.95));
          },
          false,
          "notes" },
        { "a Faust source parameter changed",
          {},
          [] (Song& s) { track (s, "Bass").source.params["cutoff"] = 400.0f; },
          false,
          "srcparam" },
        { "a Faust source parameter added",
          {},
          [] (Song& s) { track (s, "Bass").source.params["res"] = 0.7f; },
          false,
          "srcparam" },
        { "a Faust source parameter removed",
          {},
          [] (Song& s) { track (s, "Bass").source.params.clear(); },
          false,
          "srcswap" },
        { "the Faust id changed", {}, [] (Song& s) { track (s, "Lead").source.id = "acid303"; }, false, "srcswap" },
        { "the Faust id changed beside a source lane",
          {},
          [] (Song& s)
          {
              // The id change alone is accepted as srcswap in the row above; adding a lane on a
              // source parameter turns the same swap into a refusal.
              track (s, "Lead").source.id = "acid303";
              track (s, "Lead").automation.push_back (SongAuto{ "source.cutoff", { { 0.0, 500.0, 0.0 } } });
          },
          false,
          "" },
        { "a source of another kind",
          {},
          [] (Song& s)
          {
              // A swap is accepted between two Faust ids, but going from a Faust source to a
              // sample source is refused.
              track (s, "Pad").source.kind = "sample";
              track (s, "Pad").source.id = "layers";
          },
          false,
          "" },
        { "a plain Faust effect parameter",
          {},
          [] (Song& s) { track (s, "Kick").fx[0].params["ratio"] = 10.0f; },
          false,
          "fxparam" },
        { "an equaliser parameter (the chain is replaced)",
          {},
          [] (Song& s) { track (s, "Lead").fx[1].params["loGain"] = -6.0f; },
          false,
          "fxshape" },
        { "a vst3 effect parameter",
          [] (Song& s) {
              // Put into both songs, so the only difference left is the parameter. The same kind
              // of change on Kick's Faust effect is accepted as fxparam.
              track (s, "Pad").fx = { SongFx{ "vst3:Nothing Installed", "faustfx", "", false, {} } };
          },
          [] (Song& s) { track (s, "Pad").fx[0].params["mix"] = 0.5f; }, false, "" },
        { "an effect added",
          {},
          [] (Song& s) {
              track (s, "Bass").fx.push_back (SongFx{ "fx_chorus", "faustfx", "", false, {} });
          },
          false,
          "fxshape" },
        { "an effect added to a track without a source",
          {},
          [] (Song& s)
          {
              track (s, "Vox").fx = { SongFx{ "fx_comp", "faustfx", "", false, {} },
                                      SongFx{ "fx_delay", "faustfx", "", true, {} } };
          },
          false,
          "fxshape",
          false },
        { "an effect added beside an fx lane",
          [] (Song& s) {
              // The lane is in both songs and addresses the effect by index. The new effect goes
              // after slot 0, so the lane's index would still fit, but a refusal is expected all
              // the same.
              track (s, "Kick").automation = { SongAuto{ "fx[0].ratio", { { 0.0, 2.0, 0.0 } } } };
          },
          [] (Song& s) {
              track (s, "Kick").fx.push_back (SongFx{ "fx_delay", "faustfx", "", false, {} });
          },
          false, "" },
        { "a slot that cannot be made among new slots",
          {},
          [] (Song& s)
          {
              // Replaces Kick's compressor with two slots, the first of which can't be made. The
              // delta is still accepted, and must then sound like a rebuild that meets the same
              // slot.
              track (s, "Kick").fx = { SongFx{ "nam:/nowhere/outside.nam", "faustfx", "", false, {} },
                                       SongFx{ "fx_delay", "faustfx", "", false, { { "mix", 0.6f } } } };
          },
          false,
          "fxshape" },
        { "a send level", {}, [] (Song& s) { track (s, "Bass").sends[0].gainDb = -2.0; }, false, "send" },
        { "a send to another bus",
          [] (Song& s) {
              // Both songs get the second bus, so the bus count is equal and only the send's
              // destination differs.
              s.buses.push_back (SongBus{ "echo", 0.0, {} });
          },
          [] (Song& s) { track (s, "Bass").sends[0].bus = "echo"; }, false, "" },
        { "a bus effect parameter", {}, [] (Song& s) { s.buses[0].fx[0].params["size"] = 0.9f; }, false, "fxparam" },
        { "a bus effect added",
          {},
          [] (Song& s) {
              s.buses[0].fx.push_back (SongFx{ "fx_chorus", "faustfx", "", false, {} });
          },
          false,
          "fxshape" },
        { "the limiter's ceiling", {}, [] (Song& s) { s.master[0].params["ceiling"] = -18.0f; }, false, "fxparam" },
        { "a master equaliser parameter",
          [] (Song& s) {
              // Inserted in front, which makes the equaliser master[0] and moves the limiter to
              // master[1]. The change is refused here, while the same kind of change on Lead is
              // accepted as fxshape.
              s.master.insert (s.master.begin(), SongFx{ "", "eq", "", false, { { "loGain", 1.0f } } });
          },
          [] (Song& s) { s.master[0].params["loGain"] = 3.0f; }, false, "" },
        { "a level lane rewritten",
          {},
          [] (Song& s) { track (s, "Lead").automation[0].points[1].v = -20.0; },
          false,
          "autocurve",
          false },
        { "a level lane removed",
          {},
          [] (Song& s) { track (s, "Lead").automation.clear(); },
          false,
          "autocurve",
          false },
        { "an fx lane removed",
          [] (Song& s) {
              // Removing a lane on an effect parameter is refused, in contrast to the level lane
              // above, whose removal is an autocurve change.
              track (s, "Kick").automation = { SongAuto{ "fx[0].ratio", { { 0.0, 2.0, 0.0 } } } };
          },
          [] (Song& s) { track (s, "Kick").automation.clear(); }, false, "" },
        { "a master lane added",
          {},
          [] (Song& s) {
              s.automation = { SongAuto{ "master[0].ceiling", { { 0.0, -6.0, 0.0 }, { 4.0, -1.0, 0.0 } } } };
          },
          false,
          "autocurve",
          false },
        { "a master lane rewritten",
          [] (Song& s) {
              s.automation = { SongAuto{ "masterGainDb", { { 0.0, -6.0, 0.0 }, { 4.0, 0.0, 0.0 } } } };
          },
          [] (Song& s) { s.automation[0].points[0].v = -12.0; }, false, "autocurve", false },
        { "a track removed from the middle",
          {},
          [] (Song& s) { s.tracks.erase (s.tracks.begin() + 1); },
          true,
          "trackremove" },
        { "a track removed without permission",
          {},
          [] (Song& s) { s.tracks.erase (s.tracks.begin() + 1); },
          false,
          "" },
        { "a track removed while another is renamed",
          {},
          [] (Song& s)
          {
              // Erases Bass, so tracks[0] is still Kick when it is renamed. Either change alone is
              // accepted; together they are refused even with the permission given.
              s.tracks.erase (s.tracks.begin() + 1);
              s.tracks[0].name = "Other";
          },
          true,
          "" },
        { "two tracks added, one with a send",
          {},
          [] (Song& s)
          {
              s.tracks.push_back (addedTrack ("Acid", "verb"));
              s.tracks.push_back (addedTrack ("Acid 2", ""));
              // Mutes only the second new track, so the first one still makes the change audible.
              s.tracks.back().muted = true;
          },
          true,
          "trackadd" },
        { "a kit track added",
          {},
          [] (Song& s)
          {
              SongTrack kit;
              kit.name = "Kit 2";
              kit.source.kind = "sample";
              kit.source.id = "layers";
              kit.notes = { note (0, 0.25, 36, 1.0), note (2, 0.25, 36, 1.0) };
              s.tracks.push_back (kit);
          },
          true,
          "trackadd" },
        { "a track added while the song has scenes", [] (Song& s) { s.scenes = { "A" }; },
          [] (Song& s) { s.tracks.push_back (addedTrack ("Acid", "")); }, true, "" },
        { "a track added while a track has launcher slots", [] (Song& s) { s.tracks[0].slots = { SongSlot{} }; },
          [] (Song& s) { s.tracks.push_back (addedTrack ("Acid", "")); }, true, "" },
        { "a track added with a send to no bus",
          {},
          [] (Song& s) { s.tracks.push_back (addedTrack ("Acid", "nowhere")); },
          true,
          "" },
        { "a retune slot anywhere",
          [] (Song& s) {
              // The slot sits on the bus in both songs and isn't what changes. Kick's gain would
              // otherwise be a plain mix change, so the slot's presence is enough for a refusal.
              s.buses[0].fx.push_back (SongFx{ "fx_retune", "faustfx", "", false, {} });
          },
          [] (Song& s) { track (s, "Kick").gainDb = -1.0; }, false, "" },
        { "a renamed track that a modulator names", [] (Song& s) { setModulators (s, { lfo ("tracks.Bass.gainDb") }); },
          [] (Song& s) { track (s, "Bass").name = "Bass 2"; }, false, "" },
        { "a renamed track that no modulator names",
          [] (Song& s) { setModulators (s, { lfo ("tracks.Bass.gainDb") }); },
          [] (Song& s) { track (s, "Kick").name = "Kick 2"; }, false, "name" },
        { "a new name that a modulator names", [] (Song& s) { setModulators (s, { lfo ("tracks.Acid.gainDb") }); },
          [] (Song& s) { track (s, "Kick").name = "Acid"; }, false, "" },
        { "an added track that a follower listens to",
          [] (Song& s)
          {
              // The new track's name appears as the follower's source and not in its target, which
              // names the existing Pad, so names have to be looked for in both places.
              SongModulator follower;
              follower.kind = "follower";
              follower.target = "tracks.Pad.gainDb";
              follower.source = "Acid";
              setModulators (s, { follower });
          },
          [] (Song& s) { s.tracks.push_back (addedTrack ("Acid", "")); }, true, "" },
        { "a swapped source on a modulated track", [] (Song& s) { setModulators (s, { lfo ("tracks.Lead.pan") }); },
          [] (Song& s) { track (s, "Lead").source.id = "acid303"; }, false, "" },
        { "a removed track that a modulator names", [] (Song& s) { setModulators (s, { lfo ("tracks.Bass.pan") }); },
          [] (Song& s) { s.tracks.erase (s.tracks.begin() + 1); }, true, "" },
        { "several classes in their order",
          {},
          [] (Song& s)
          {
              // One edit per class, starting with the lane and ending with the name, whereas the
              // expected text starts with name and ends with autocurve.
              track (s, "Lead").automation[0].points[0].v = -3.0;
              track (s, "Bass").sends[0].gainDb = -1.0;
              track (s, "Kick").fx[0].params["ratio"] = 2.0f;
              track (s, "Bass").source.params["cutoff"] = 2000.0f;
              track (s, "Bass").notes[0].pitch = 38;
              track (s, "Kick").gainDb = -5.0;
              track (s, "Kick").name = "Kick 2";
          },
          false,
          "name+mix+fxparam+notes+srcparam+send+autocurve",
          true },
    };

    return table;
}

// Members are constructed in order and destroyed in reverse, so the root exists before the engine
// and outlives it. GoogleTest makes a new fixture for each test, but all table rows share one
// engine.
struct DeltaPairTest : ::testing::Test
{
    TempRoot root;
    std::unique_ptr<Engine> engine = makeEngine();

    void SetUp() override
    {
        registerStandIns (*engine);
        writeLayeredKit (root);
    }
};
} // namespace

// Builds A, records its render and state, applies the delta, then takes one of two paths: a
// refusal must match the recorded values, an accepted delta must match a fresh build of B. An
// EXPECT failure lets the remaining rows run, but an ASSERT failure ends the whole test.
TEST_F (DeltaPairTest, EachPairGivesItsClassesAndRendersAsARebuildOrLeavesTheEditAsItWas)
{
    int accepted = 0;

    for (const auto& pair : pairs())
    {
        SCOPED_TRACE (pair.label);
        Song a = baseSong();

        if (pair.prepare)
            pair.prepare (a);

        // Copied after prepare has run, so whatever prepare did is common to both songs and change
        // is the only difference.
        Song b = a;
        pair.change (b);

        auto edit = buildEdit (*engine, a, 0);
        const auto before = renderMix (*edit);
        // Taken after the first render, so anything rendering itself writes to the state is
        // already included and can't pass for an effect of the delta.
        const auto stateBefore = stateText (*edit);
        // Two silent renders would match bit for bit and prove nothing, so the base must be heard.
        ASSERT_GT (peakOf (before), 0.01f);

        // The marker shows whether the text was written to: after a refusal it must still read
        // "untouched".
        juce::String why = "untouched";
        const bool applied = applyEditDelta (*edit, a, b, &why, pair.allowTrackCountChange);
        const juce::String expected = pair.classes;

        if (expected.isEmpty())
        {
            EXPECT_FALSE (applied);
            EXPECT_EQ (why, "untouched");
            EXPECT_EQ (stateText (*edit), stateBefore);
            EXPECT_TRUE (sameBits (renderMix (*edit), before));
            continue;
        }

        ASSERT_TRUE (applied);
        EXPECT_EQ (why, expected);
        ++accepted;

        auto rebuilt = buildEdit (*engine, b, 1);
        const auto delta = renderMix (*edit);
        EXPECT_TRUE (sameBits (delta, renderMix (*rebuilt)));
        EXPECT_EQ (edit->getNumAudioTracks(), rebuilt->getNumAudioTracks());

        // The count check above doesn't stop the test, so the smaller count keeps the index within
        // both edits when they differ.
        for (int t = 0; t < juce::jmin (edit->getNumAudioTracks(), rebuilt->getNumAudioTracks()); ++t)
            EXPECT_EQ (edit->getAudioTracks()[t]->getName(), rebuilt->getAudioTracks()[t]->getName());

        // Guards against a delta that reports a class but does nothing audible. The whole text is
        // compared, so "name+mix" is still checked while a lone "name" is not.
        if (pair.audible && expected != "noop" && expected != "name")
        {
            EXPECT_FALSE (sameBits (delta, before)) << "the change is not audible";
        }
    }

    // Keeps the table from drifting towards refusals. It holds 30 rows with a class text, so five
    // could go before this fails.
    EXPECT_GE (accepted, 25);
}

// Six song tracks take indices 0 to 5, so the two new ones must land at 6 and 7 and push the bus
// track from 6 to 8.
TEST_F (DeltaPairTest, NewTracksGoBetweenTheSongTracksAndTheBusesWithTheirSendsBound)
{
    Song a = baseSong();
    Song b = a;
    b.tracks.push_back (addedTrack ("Acid", "verb"));
    b.tracks.push_back (addedTrack ("Acid 2", "verb"));

    auto edit = buildEdit (*engine, a, 0);
    ASSERT_TRUE (applyEditDelta (*edit, a, b, nullptr, true));

    const auto tracks = edit->getAudioTracks();
    // An ASSERT, because the lines below index up to 8.
    ASSERT_EQ (tracks.size(), 9);
    EXPECT_EQ (tracks[6]->getName(), "Acid");
    EXPECT_EQ (tracks[7]->getName(), "Acid 2");
    EXPECT_EQ (tracks[8]->getName(), "bus:verb");

    for (int t : { 6, 7 })
    {
        auto types = buildertest::pluginTypes (tracks[t]->getPluginList());
        // The send is expected at index 2, behind the instrument and the single effect from
        // addedTrack; the cast below relies on that position.
        EXPECT_EQ (types.joinIntoString (","), "faustInstrument,faustFx,auxsend,volume,level");
        auto* send = dynamic_cast<AuxSendPlugin*> (tracks[t]->getPluginList()[2].get());
        ASSERT_NE (send, nullptr);
        // The verb bus is the song's only one and is expected under number 1, which ties each new
        // send to it.
        EXPECT_EQ (send->getBusNumber(), 1);
    }
}

// Bass has a send but no effects in A, so its chain grows from nothing to two slots while the
// source changes in the same delta.
TEST_F (DeltaPairTest, ASourceSwapKeepsTheEffectsAndAReplacedChainStaysAheadOfTheSends)
{
    Song a = baseSong();
    Song b = a;
    track (b, "Bass").source.id = "acid303";
    track (b, "Bass").source.params = { { "cutoff", 500.0f } };
    track (b, "Bass").fx = { SongFx{ "fx_chorus", "faustfx", "", false, {} }, SongFx{ "", "comp", "", false, {} } };

    auto edit = buildEdit (*engine, a, 0);
    juce::String why;
    ASSERT_TRUE (applyEditDelta (*edit, a, b, &why, false));
    // The cutoff also goes from 900 to 500, yet srcparam is absent: with a new id, the parameter
    // change is covered by srcswap.
    EXPECT_EQ (why, "srcswap+fxshape");

    auto& list = edit->getAudioTracks()[1]->getPluginList();
    EXPECT_EQ (buildertest::pluginTypes (list).joinIntoString (","),
               "faustInstrument,faustFx,compressor,auxsend,volume,level");
    // The type list reads the same for both Faust ids, so only the id itself shows that the source
    // was swapped.
    auto* instrument = dynamic_cast<FaustInstrumentPlugin*> (list[0].get());
    ASSERT_NE (instrument, nullptr);
    EXPECT_EQ (instrument->getDspId(), "acid303");
}
