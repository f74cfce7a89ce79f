// MIDI input: the clock follower fed with timestamps, controller profiles,
// the router's sorting of messages, hot-plug detection over a fake device
// list, and the clock sent to a fake output.
#include "control/ClockFollower.h"
#include "control/ClockOutChoices.h"
#include "control/ControllerProfiles.h"
#include "control/MidiHotplug.h"
#include "control/MidiInputRouter.h"
#include "engine/devices/MidiOutputDevices.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
/** Feeds a steady clock and returns the tick numbers (1-based, counted over
    every call) at which a tempo came out, with that tempo. */
struct ClockFeed
{
    ClockFollower follower;
    double now = 1000.0;
    int ticks = 0;
    std::vector<std::pair<int, double>> applied;

    void run (double bpm, int count)
    {
        // MIDI clock sends 24 ticks per quarter note, so at 120 BPM they are 60000 / 2880 = 20.833
        // ms apart.
        const double interval = 60000.0 / (bpm * 24.0);
        for (int i = 0; i < count; ++i)
        {
            // Only the very first tick comes without an interval before it. A later run starts one
            // interval after the last tick, already at its own tempo.
            if (ticks > 0)
                now += interval;
            ++ticks;
            if (auto t = follower.tick (now))
                applied.emplace_back (ticks, *t);
        }
    }
    // Moves the time on without a tick. The next run adds its interval on top.
    void pause (double ms) { now += ms; }
};
} // namespace

TEST (ClockFollower, AppliesASteadyTempoOnThe73rdTickOnly)
{
    ClockFeed feed;
    // Tick 1 opens the first group of 24, and ticks 25, 49 and 73 each close one. The first group
    // gives a tempo and the next two confirm it. The remaining 327 ticks bring nothing new, so
    // nothing more is applied.
    feed.run (120.0, 400);
    ASSERT_EQ (feed.applied.size(), 1u);
    EXPECT_EQ (feed.applied[0].first, 73);
    EXPECT_NEAR (feed.applied[0].second, 120.0, 1.0e-6);
}

TEST (ClockFollower, SmallDriftIsIgnoredAndAJumpLandsTwoGroupsLater)
{
    ClockFeed feed;
    feed.run (120.0, 73);
    ASSERT_EQ (feed.applied.size(), 1u);
    // 120.4 is 0.4 away from the applied 120, and six full groups give the follower ample chance
    // to react.
    feed.run (120.4, 24 * 6);
    EXPECT_EQ (feed.applied.size(), 1u) << "a change of 0.5 BPM or less applies nothing";

    // Tick 73 closed a group and 144 more ticks make six whole ones, so the run at 125 starts on a
    // group boundary. With 217 ticks before it, the new tempo lands on tick 217 + 72 = 289.
    const int before = feed.ticks;
    feed.run (125.0, 24 * 4);
    ASSERT_EQ (feed.applied.size(), 2u);
    EXPECT_NEAR (feed.applied[1].second, 125.0, 1.0e-6);
    // The first group at 125 differs by more than 1 and resets the agreement;
    // the third agrees twice.
    EXPECT_EQ (feed.applied[1].first, before + 3 * 24);
}

TEST (ClockFollower, TemposOutsideTheRangeNeverApply)
{
    // One tempo above the range and one below it, each steady for ten groups, so the value is the
    // only thing that can keep it from being applied.
    for (double bpm : { 250.0, 30.0 })
    {
        ClockFeed feed;
        feed.run (bpm, 24 * 10);
        EXPECT_TRUE (feed.applied.empty()) << bpm;
    }
}

TEST (ClockFollower, APauseRestartsTheGroupAndTheAgreement)
{
    ClockFeed feed;
    feed.run (120.0, 50); // two groups measured: agreement 1
    feed.pause (200.0);   // the next tick comes 200 ms + one interval later
    // Tick 51 comes 220.8 ms after tick 50 and opens a new group. The next groups close at ticks
    // 75 and 99, and this run ends at 97, just short of the second.
    feed.run (120.0, 47);
    EXPECT_TRUE (feed.applied.empty()) << "without the pause the 73rd tick would have applied";
    feed.run (120.0, 2);
    // The measured tempo survives the pause: two groups that agree with it
    // after the first tick past the gap are enough.
    ASSERT_EQ (feed.applied.size(), 1u);
    EXPECT_EQ (feed.applied[0].first, 50 + 1 + 48);
}

//==============================================================================
namespace
{
struct ProfileFile
{
    // Picks an unused name ending in .json; the constructor writes the file and the destructor
    // removes it. Profiles must be loaded while this object is alive.
    juce::File file = juce::File::createTempFile (".json");
    explicit ProfileFile (const juce::String& text) { file.replaceWithText (text); }
    ~ProfileFile() { file.deleteFile(); }
};

// The unclosed "([" cannot compile as a pattern. The last two profiles both match "studio", which
// shows that order decides between them. A control covers one number, or the range from num to
// num_hi with both ends included.
const char* studioProfiles = R"({"profiles": [
    {"id": "broken", "match": "([", "controls": [{"num": 1, "action": "fader.master"}]},
    {"id": "studio", "match": "studio", "controls": [
        {"type": "cc", "num": 0, "num_hi": 7, "action": "fader.master"},
        {"type": "cc", "num": 8, "action": ""},
        {"type": "note", "num": 36, "action": "transport.play"},
        {"type": "note", "ch": 10, "num": 40, "num_hi": 41, "action": "scene.next"}]},
    {"id": "late", "match": "studio", "controls": [{"type": "cc", "num": 20, "action": "transport.stop"}]}
]})";
} // namespace

TEST (ControllerProfiles, LookupByDeviceKindChannelAndRange)
{
    ProfileFile f (studioProfiles);
    auto profiles = loadControllerProfiles (f.file);
    ASSERT_EQ (profiles.size(), 2u) << "the profile whose match does not compile is left out";

    // Three kinds of answer: a named action, "consumed" when a profile claims the device but has
    // no entry for the message, and an empty text when the message is left for learning. The
    // device name only has to contain the pattern, in upper or lower case.
    struct Case
    {
        const char* device;
        bool note;
        int channel, number;
        const char* action;
    } cases[] = {
        { "My STUDIO Keys", false, 1, 3, "fader.master" },
        { "My STUDIO Keys", false, 1, 20, "consumed" }, // the first matching profile decides
        { "studio", false, 1, 8, "" },                  // mapped to nothing: goes on to learn
        { "studio", true, 1, 36, "transport.play" },
        { "studio", true, 1, 37, "consumed" },
        { "studio", false, 1, 36, "consumed" }, // a controller 36 is not note 36
        { "studio", true, 10, 41, "scene.next" },
        { "studio", true, 9, 41, "consumed" },
        { "Other Box", false, 1, 3, "" },
        { "", true, 1, 36, "" },
    };
    for (auto& c : cases)
        EXPECT_EQ (lookupControllerAction (profiles, c.device, c.note, c.channel, c.number), c.action)
            << c.device << " " << c.number;
}

TEST (ControllerProfiles, MissingOrBrokenFilesGiveNoProfiles)
{
    EXPECT_TRUE (loadControllerProfiles (juce::File ("/no/such/profiles.json")).empty());
    // One text that is not JSON, one whose top level is an array instead of an object, and one
    // whose profiles value is not a list.
    for (auto text : { "not json", "[]", R"({"profiles": 3})" })
    {
        ProfileFile f (text);
        EXPECT_TRUE (loadControllerProfiles (f.file).empty()) << text;
    }
    // A profile without a match is still loaded, so the count is 1, but it takes no device.
    ProfileFile noMatch (R"({"profiles": [{"id": "x", "controls": [{"num": 1, "action": "fader.master"}]}]})");
    auto profiles = loadControllerProfiles (noMatch.file);
    ASSERT_EQ (profiles.size(), 1u);
    EXPECT_EQ (lookupControllerAction (profiles, "anything", false, 1, 1), "") << "the default match claims nothing";
}

TEST (ControllerProfiles, SceneStepsButtonsAndFaders)
{
    // Steps stop at both ends instead of wrapping: next from scene 3 of 4 stays at 3. A last scene
    // of -1 counts as 0, so next goes to 1 and previous stays at 0.
    struct Step
    {
        bool next;
        int last, scenes, target;
    } steps[] = { { true, 3, 4, 3 },  { true, -1, 4, 1 }, { false, -1, 4, 0 },
                  { false, 2, 4, 1 }, { false, 0, 4, 0 }, { true, 1, 4, 2 } };
    for (auto s : steps)
        EXPECT_EQ (sceneStepTarget (s.next, s.last, s.scenes), s.target) << s.next << " from " << s.last;

    EXPECT_TRUE (isButtonAction ("transport.loop"));
    EXPECT_TRUE (isButtonAction ("jam.vibe.next"));
    EXPECT_FALSE (isButtonAction ("fader.master"));
    EXPECT_EQ (faderTrackNumber ("fader.track.3"), 3);
    // 0 means that the action names no track, whether the number is unreadable or the fader is the
    // master.
    EXPECT_EQ (faderTrackNumber ("fader.track.x"), 0);
    EXPECT_EQ (faderTrackNumber ("fader.master"), 0);

    // The start is given in beats since the reference time: 3000 - 1000 = 2000 ms at 500 ms per
    // beat is 4.000. The velocity is 100 / 127, written as 0.79.
    EXPECT_EQ (jamCaptureLine (3000.0, 1000.0, 120.0, 36, 100.0 / 127.0),
               "{\"start\": 4.000, \"len\": 0.25, \"pitch\": 36, \"vel\": 0.79}\n");
}

//==============================================================================
namespace
{
/** A router whose posted work queues until run() (the message thread). */
struct Router
{
    juce::StringArray calls;
    std::vector<std::function<void()>> queue;
    std::unique_ptr<MidiInputRouter> router;

    Router (const juce::String& profileJson, bool follow)
    {
        // This file is gone when the constructor ends, so the profiles are read from it before
        // that, in the call that creates the router.
        ProfileFile f (profileJson);
        MidiInputRouter::Targets t;
        // Each target writes one line of text with fixed decimals, so a test can compare the order
        // and the values of all calls in one list.
        t.controlAction = [this] (const juce::String& a, double v)
        { calls.add ("action " + a + " " + juce::String (v, 3)); };
        t.controllerValue = [this] (int cc, double v)
        { calls.add ("cc " + juce::String (cc) + " " + juce::String (v, 3)); };
        t.padNote = [this] (int n, double v) { calls.add ("pad " + juce::String (n) + " " + juce::String (v, 3)); };
        t.followedTempo = [this] (double bpm) { calls.add ("tempo " + juce::String (bpm, 1)); };
        t.clockStartStop = [this] (bool start) { calls.add (start ? "start" : "stop"); };
        router = std::make_unique<MidiInputRouter> (
            loadControllerProfiles (f.file), t, [this] (std::function<void()> w) { queue.push_back (std::move (w)); },
            follow);
    }

    // Runs the waiting work and returns only the calls that came from it; earlier calls are
    // cleared first. The work itself must not post more, because the loop walks the queue it would
    // be adding to.
    juce::StringArray run()
    {
        calls.clear();
        for (auto& w : queue)
            w();
        queue.clear();
        return calls;
    }
};
} // namespace

TEST (MidiInputRouter, SortsMessagesIntoActionsLearnPadsAndClock)
{
    Router r (studioProfiles, true);
    using M = juce::MidiMessage;
    r.router->handle ("studio one", M::controllerEvent (1, 3, 127), 0.0);
    // The profile claims this device but has no entry for controller 20, so "consumed" goes out as
    // the action with 64 / 127 = 0.504, and learning never sees the controller.
    r.router->handle ("studio one", M::controllerEvent (1, 20, 64), 0.0);
    // The mapped note arrives as a full 1.000, not as its velocity of 90 / 127.
    r.router->handle ("studio one", M::noteOn (1, 36, (juce::uint8)90), 0.0);
    r.router->handle ("studio one", M::controllerEvent (1, 8, 127), 0.0); // mapped to nothing
    // No profile matches "keys", so its controllers go to learning and its notes to the pads.
    r.router->handle ("keys", M::controllerEvent (2, 74, 127), 0.0);
    r.router->handle ("keys", M::noteOn (1, 36, (juce::uint8)127), 0.0);
    r.router->handle ("keys", M::noteOn (1, 36, (juce::uint8)0), 0.0); // a note-off in disguise
    r.router->handle ("keys", M::noteOff (1, 36), 0.0);
    r.router->handle ("keys", M::pitchWheel (1, 100), 0.0);
    // Start followed by Continue yields a single "start", so a transport already told to run is
    // not started a second time.
    r.router->handle ("keys", M::midiStart(), 0.0);
    r.router->handle ("keys", M::midiContinue(), 0.0);
    r.router->handle ("keys", M::midiStop(), 0.0);
    EXPECT_EQ (r.run(),
               juce::StringArray ({ "action fader.master 1.000", "action consumed 0.504", "action transport.play 1.000",
                                    "cc 8 1.000", "cc 74 1.000", "pad 36 1.000", "start", "stop" }));

    // Timestamps are in milliseconds. 73 ticks are the fewest that bring out a tempo, so exactly
    // one call is expected.
    for (int i = 0; i < 73; ++i)
        r.router->handle ("keys", M::midiClock(), 1000.0 + i * 60000.0 / (120.0 * 24.0));
    EXPECT_EQ (r.run(), juce::StringArray ({ "tempo 120.0" }));
}

TEST (MidiInputRouter, WithoutClockFollowingClockStartAndStopAreIgnored)
{
    Router r ("{}", false);
    // 20.833 ms is the spacing of 120 BPM, and 100 ticks are more than the 73 a follower needs, so
    // only the switched-off following keeps the tempo back.
    for (int i = 0; i < 100; ++i)
        r.router->handle ("keys", juce::MidiMessage::midiClock(), i * 20.833);
    r.router->handle ("keys", juce::MidiMessage::midiStart(), 0.0);
    r.router->handle ("keys", juce::MidiMessage::midiStop(), 0.0);
    EXPECT_TRUE (r.run().isEmpty());
}

//==============================================================================
TEST (MidiHotplug, FirstLookRecordsThenReportsChangesOnce)
{
    juce::Array<juce::MidiDeviceInfo> devices{ juce::MidiDeviceInfo ("Keys", "id-keys") };
    MidiHotplug hotplug;
    // The list is captured by reference, so changing devices below plugs and unplugs hardware as
    // far as the next check can tell.
    hotplug.enumerate = [&] { return devices; };

    EXPECT_TRUE (hotplug.check().isEmpty()) << "a device present at start is never reported";
    EXPECT_TRUE (hotplug.check().isEmpty());

    devices.add (juce::MidiDeviceInfo ("Pad", "id-pad"));
    // A new device is reported with its full info, so its name can be shown. One that has gone is
    // reported by its identifier only, as the last check here expects.
    auto change = hotplug.check();
    ASSERT_EQ (change.added.size(), 1);
    EXPECT_EQ (change.added[0].name, "Pad");
    EXPECT_TRUE (change.removed.isEmpty());
    EXPECT_TRUE (hotplug.check().isEmpty()) << "reported once";

    // Takes out "Keys", the device that was there from the start and was never reported as added.
    // It is still reported as removed, because the first look recorded it.
    devices.remove (0);
    change = hotplug.check();
    EXPECT_TRUE (change.added.isEmpty());
    EXPECT_EQ (change.removed, juce::StringArray ({ "id-keys" }));
}

//==============================================================================
namespace
{
struct CapturedOutput : engine::MidiOutputPort
{
    // Shared with the test, because the port itself belongs to the device list that opened it. The
    // log stays readable whatever happens to the port.
    std::shared_ptr<std::vector<juce::MidiMessage>> sent = std::make_shared<std::vector<juce::MidiMessage>>();
    void send (const juce::MidiMessage& m) override { sent->push_back (m); }
};

struct FakeOutputs
{
    // Declared before devices so that it exists whenever a port is opened and outlives the device
    // list. Opening an output again puts a new log in its place, so take a reference to a log only
    // after the last change of state.
    std::map<juce::String, std::shared_ptr<std::vector<juce::MidiMessage>>> captured;
    // The first function lists the outputs and the second opens one. These stand in for the
    // hardware.
    engine::MidiOutputDevices devices{
        []
        {
            return juce::Array<juce::MidiDeviceInfo>{ juce::MidiDeviceInfo ("Synth", "id-synth"),
                                                      juce::MidiDeviceInfo ("Drum", "id-drum") };
        },
        [this] (const juce::MidiDeviceInfo& info)
        {
            auto port = std::make_unique<CapturedOutput>();
            captured[info.identifier] = port->sent;
            return port;
        }
    };
    // With the thread stopped, only the test's own pump calls send anything, so the number of
    // ticks does not depend on timing.
    FakeOutputs() { devices.setClockThreadRunning (false); }

    /** One second of transport at a tempo in 1 ms steps, from position 0. */
    void playOneSecond (double bpm)
    {
        // Positions are in quarter notes: at 120 BPM, 500 ms is 0.5 * 120 / 60 = 1.0.
        for (int ms = 0; ms < 1000; ++ms)
            devices.pump (ms / 1000.0 * bpm / 60.0, true);
        // The closing call reports a stopped transport, which is what makes the Stop message go
        // out.
        devices.pump (bpm / 60.0, false);
    }

    // Compares the whole first byte, which is enough for clock, start and stop, since these
    // messages carry no channel.
    static int count (const std::vector<juce::MidiMessage>& messages, int status)
    {
        return (int)std::count_if (messages.begin(), messages.end(),
                                   [status] (const juce::MidiMessage& m) { return m.getRawData()[0] == status; });
    }
};
} // namespace

TEST (MidiClockOut, SendsTwentyFourTicksPerQuarterNoteToClockDevicesOnly)
{
    FakeOutputs outs;
    // The first flag switches the output on and the second lets it receive the clock. Both calls
    // must succeed, because opening a port is what fills its entry in captured.
    ASSERT_TRUE (outs.devices.setDeviceState ("id-synth", true, true));
    ASSERT_TRUE (outs.devices.setDeviceState ("id-drum", true, false));
    outs.playOneSecond (120.0);

    const auto& synth = *outs.captured["id-synth"];
    ASSERT_FALSE (synth.empty());
    EXPECT_EQ (synth.front().getRawData()[0], 0xfa) << "Start at position 0";
    // One tick every 1/24 quarter note from 0 for a second: 2 quarter notes.
    EXPECT_EQ (FakeOutputs::count (synth, 0xf8), 48);
    EXPECT_EQ (synth.back().getRawData()[0], 0xfc);
    EXPECT_TRUE (outs.captured["id-drum"]->empty()) << "enabled without clock sends nothing";
}

TEST (MidiClockOut, AnOutputSwitchedOffSendsNothingAndJumpsSendAPosition)
{
    FakeOutputs outs;
    ASSERT_TRUE (outs.devices.setDeviceState ("id-synth", true, true));
    // The output is first opened and then switched off, so its log exists and its emptiness shows
    // that a closed output gets nothing.
    ASSERT_TRUE (outs.devices.setDeviceState ("id-synth", false, false));
    outs.playOneSecond (120.0);
    EXPECT_TRUE (outs.captured["id-synth"]->empty());
    EXPECT_FALSE (outs.devices.setDeviceState ("no-such-id", true, true));

    ASSERT_TRUE (outs.devices.setDeviceState ("id-synth", true, true));
    // Taken after the output is switched on again, so it refers to the log of the port now in use.
    auto& sent = *outs.captured["id-synth"];
    outs.devices.pump (4.0, true); // starts mid-song: position 16 sixteenths, continue
    // The position comes first, then Continue, then at least one more message. The receiver has to
    // know where it is before it is told to run.
    ASSERT_GE (sent.size(), 3u);
    EXPECT_TRUE (sent[0].isSongPositionPointer());
    EXPECT_EQ (sent[0].getSongPositionPointerMidiBeat(), 16);
    EXPECT_EQ (sent[1].getRawData()[0], 0xfb);
    // Leaves only what the jump sends. Beat 1.0 is 4 sixteenths, the unit of the song position
    // pointer.
    sent.clear();
    outs.devices.pump (1.0, true); // a loop wrap
    ASSERT_FALSE (sent.empty());
    EXPECT_TRUE (sent[0].isSongPositionPointer());
    EXPECT_EQ (sent[0].getSongPositionPointerMidiBeat(), 4);
}

TEST (MidiClockOut, ChoicesAreKeptByNameAndAnAbsentDeviceIsNotForgotten)
{
    FakeOutputs outs;
    ASSERT_TRUE (outs.devices.setDeviceState ("id-synth", true, true));
    ASSERT_TRUE (outs.devices.setDeviceState ("id-drum", true, false)); // enabled, no clock

    // The text holds one device name per line. Devices sending clock now come first, then the
    // earlier names that are not connected. Blank lines and repeats are dropped.
    struct Case
    {
        const char* previous;
        const char* expected;
    };
    const Case cases[] = {
        { "", "Synth" },
        { "Drum", "Synth" },              // present and off now: dropped
        { "Away\nSynth", "Synth\nAway" }, // unplugged today: kept
        { "  \n\nAway\nAway", "Synth\nAway" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ClockOutChoices::textFor (outs.devices.getDevices(), c.previous), c.expected) << c.previous;

    // The next start: the chosen device sends clock again; one that cannot
    // be opened is named.
    FakeOutputs next;
    // "Away" is not in the device list, and that alone is not reported as a failure, so the result
    // is empty.
    EXPECT_TRUE (ClockOutChoices::restore (next.devices, "Synth\nAway").isEmpty());
    // Restoring sets both flags for the chosen device and leaves the other one without clock,
    // although it is present too.
    for (const auto& d : next.devices.getDevices())
        EXPECT_EQ (d.enabled && d.sendingClock, d.info.name == "Synth") << d.info.name;
    next.playOneSecond (120.0);
    EXPECT_EQ (FakeOutputs::count (*next.captured["id-synth"], 0xf8), 48);

    // Here the device is listed but opening it gives no port. That is the case in which restore
    // hands back the name.
    engine::MidiOutputDevices broken (
        [] { return juce::Array<juce::MidiDeviceInfo>{ juce::MidiDeviceInfo ("Synth", "id-synth") }; },
        [] (const juce::MidiDeviceInfo&) { return nullptr; });
    broken.setClockThreadRunning (false);
    EXPECT_EQ (ClockOutChoices::restore (broken, "Synth"), juce::StringArray ("Synth"));
}
