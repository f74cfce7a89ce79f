// What the engine plays after each thing a user does to a track in the real
// main component (JACK dummy server): the press goes to the control the user
// touches (a lane's M and S, the mixer strip's pan pill, fader, send row and
// insert chip, the rack's bypass dot, the Rec button, a bus fader), then the
// test reads the engine's track state and renders the live edit to hear each
// track: silent, on its side, louder or softer by about the dB the control
// now shows.
#include "WindowTestSupport.h"
#include "engine/plugins/AuxPlugins.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/render/Renderer.h"
#include "live/LiveEdit.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

#include <cmath>

// A namespace of its own: a unity batch may compile this file with other
// test sources whose helpers have the same names.
namespace vexadaw::enginePlaysTests
{
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace
{
/** Two organ tracks holding one note each from beat 16 (8 s at 120 bpm) to
    beat 20; A runs through a -12 dB trim and sends to the bus "verb" at
    -6 dB. The first 8 s are silent, so a note played on the keyboard is
    heard alone there. */
const char* playsSong = R"({"bpm": 120, "lengthBars": 6, "buses": [{"id": "verb"}], "tracks": [
    {"name": "A", "source": {"kind": "faust", "id": "organ_soul"},
     "notes": [{"start": 16, "len": 4, "pitch": 57, "vel": 0.8}],
     "fx": [{"id": "fx_trim", "params": {"level": -12}}], "sends": [{"bus": "verb", "gainDb": -6}]},
    {"name": "B", "source": {"kind": "faust", "id": "organ_soul"},
     "notes": [{"start": 16, "len": 4, "pitch": 64, "vel": 0.8}]}]})";

constexpr int trackA = 0, trackB = 1, busTrack = 2; // engine tracks: song tracks, then buses

struct Desk : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "plays" };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };
    Desk() { song ("plays").replaceWithText (playsSong); }
};

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {})
{
    const auto when = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), mods, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, when, p.toFloat(), when, 1, false);
}

/** A left press and release at a point of a component. */
void press (juce::Component& c, juce::Point<int> p)
{
    c.mouseDown (mouseAt (c, p, juce::ModifierKeys::leftButtonModifier));
    c.mouseUp (mouseAt (c, p));
}

engine::AudioTrack* engineTrack (MainComponent& mc, int index)
{
    auto* edit = mc.getLiveEdit()->getEdit();
    return edit != nullptr ? edit->getAudioTracks()[index] : nullptr;
}

/** The levels of a render's left and right channels. */
struct Heard
{
    float left = 0.0f, right = 0.0f;

    static float toDb (float rms) { return juce::Decibels::gainToDecibels (rms, -200.0f); }
    float db() const { return toDb (std::sqrt (0.5f * (left * left + right * right))); }
    bool silent() const { return db() < -90.0f; }
};

/** Renders the live edit's tracks over 8 .. 9.5 s (the held notes). */
juce::AudioBuffer<float> render (MainComponent& mc, std::initializer_list<int> tracks)
{
    juce::AudioBuffer<float> out;
    auto* edit = mc.getLiveEdit()->getEdit();
    if (edit == nullptr)
    {
        ADD_FAILURE() << "no edit";
        return out;
    }
    engine::Renderer::Parameters p (*edit);
    p.time = { 8.0, 9.5 };
    for (int t : tracks)
        p.tracksToDo.setBit (t);
    if (! engine::Renderer::renderToBuffer (p, out) || out.getNumSamples() < 44100)
        ADD_FAILURE() << "the render failed";
    return out;
}

/** The last second of a render (the notes sound steadily by then). */
Heard levels (const juce::AudioBuffer<float>& out)
{
    Heard h;
    if (out.getNumSamples() < 44100 || out.getNumChannels() < 2)
        return h;
    const int from = out.getNumSamples() - 44100;
    h.left = out.getRMSLevel (0, from, 44100);
    h.right = out.getRMSLevel (1, from, 44100);
    return h;
}

/** What one song track plays by itself. */
Heard hear (MainComponent& mc, int track)
{
    return levels (render (mc, { track }));
}

/** What the bus plays: A with the bus, less A alone (renders are the same
    sample for sample on every run, so the difference is the bus's return). */
Heard hearBus (MainComponent& mc)
{
    auto both = render (mc, { trackA, busTrack });
    const auto alone = render (mc, { trackA });
    if (both.getNumSamples() != alone.getNumSamples())
        return {};
    for (int c = 0; c < both.getNumChannels(); ++c)
        both.addFrom (c, 0, alone, c, 0, alone.getNumSamples(), -1.0f);
    return levels (both);
}

StripRows trackStrip (MixerPanel& mixer, int track)
{
    return stripLayout (mixer.geometry().trackStrip (track, mixer.scrollX), false);
}

StripRows busStrip (MixerPanel& mixer, int bus)
{
    return stripLayout (mixer.geometry().busStrip (bus), false);
}

/** The window on the song with the mixer shown. */
struct Window
{
    Desk desk;
    MainComponent mc;

    Window()
    {
        mc.setSize (1680, 1020);
        mc.setEditorMode (1);
    }
};

/** What each engine track plays. */
struct Mix
{
    Heard a, b, bus;
};

Mix hearAll (MainComponent& mc)
{
    return { hear (mc, trackA), hear (mc, trackB), hearBus (mc) };
}

engine::VolumeAndPanPlugin* faderOf (MainComponent& mc, int track)
{
    auto* t = engineTrack (mc, track);
    return t != nullptr ? t->getVolumePlugin().get() : nullptr;
}

/** The engine's send of track A to the bus (its slot follows the one effect). */
engine::AuxSendPlugin* sendOfA (MainComponent& mc)
{
    return dynamic_cast<engine::AuxSendPlugin*> (mc.getLiveEdit()->enginePluginFor (trackA, 1).get());
}

/** Clicks a lane button the way a mouse click does and waits for its state. */
void clickToggle (juce::Button& b)
{
    const bool was = b.getToggleState();
    b.triggerClick();
    EXPECT_TRUE (waitFor ([&] { return b.getToggleState() != was; })) << b.getButtonText() << " never toggled";
}

void expectSame (const Heard& before, const Heard& after, const char* which)
{
    EXPECT_NEAR (after.db(), before.db(), 0.5) << which << " should sound as before";
}

/** One thing a user does to a track, what the engine's tracks then hold,
    and what the render must then play. */
struct Action
{
    const char* what;
    std::function<void (MainComponent&)> act;
    std::function<bool (MainComponent&)> engineHolds;
    std::function<void (const Mix& before, const Mix& after, const Song&)> sounds;
};

const std::vector<Action>& actions()
{
    static const std::vector<Action> table{
        { "the lane's M mutes A",
          [] (MainComponent& mc) { clickToggle (mc.getLanePanel().getLane (trackA)->muteButton); },
          [] (MainComponent& mc)
          { return engineTrack (mc, trackA)->isMuted() && ! engineTrack (mc, trackB)->isMuted(); },
          [] (const Mix& before, const Mix& after, const Song&)
          {
              EXPECT_FALSE (before.a.silent());
              EXPECT_TRUE (after.a.silent()) << "A still sounds at " << after.a.db() << " dB";
              expectSame (before.b, after.b, "B");
          } },
        { "the lane's S solos B and silences A",
          [] (MainComponent& mc) { clickToggle (mc.getLanePanel().getLane (trackB)->soloButton); },
          [] (MainComponent& mc) { return engineTrack (mc, trackB)->isSolo() && ! engineTrack (mc, trackA)->isSolo(); },
          [] (const Mix& before, const Mix& after, const Song&)
          {
              EXPECT_TRUE (after.a.silent()) << "A still sounds at " << after.a.db() << " dB";
              expectSame (before.b, after.b, "B");
          } },
        { "the strip's M mutes B",
          [] (MainComponent& mc)
          {
              const auto row = trackStrip (mc.getMixer(), trackB)[StripRows::muteSolo];
              press (mc.getMixer(), { row.getX() + row.getWidth() / 4, row.getCentreY() });
          },
          [] (MainComponent& mc)
          { return engineTrack (mc, trackB)->isMuted() && ! engineTrack (mc, trackA)->isMuted(); },
          [] (const Mix& before, const Mix& after, const Song&)
          {
              EXPECT_TRUE (after.b.silent()) << "B still sounds at " << after.b.db() << " dB";
              expectSame (before.a, after.a, "A");
          } },
        { "the pan pill's left end puts A on the left",
          [] (MainComponent& mc)
          {
              const auto row = trackStrip (mc.getMixer(), trackA)[StripRows::pan];
              press (mc.getMixer(), { row.getX(), row.getCentreY() });
          },
          [] (MainComponent& mc) { return faderOf (mc, trackA)->getPan() < -0.95f; },
          [] (const Mix& before, const Mix& after, const Song&)
          {
              EXPECT_NEAR (Heard::toDb (before.a.left), Heard::toDb (before.a.right), 0.5) << "centred before";
              EXPECT_LT (Heard::toDb (after.a.right), Heard::toDb (after.a.left) - 20.0f) << "A sounds on the left";
              EXPECT_NEAR (Heard::toDb (after.b.left), Heard::toDb (after.b.right), 0.5) << "B stays centred";
          } },
        { "the pan pill's right end puts A on the right",
          [] (MainComponent& mc)
          {
              const auto row = trackStrip (mc.getMixer(), trackA)[StripRows::pan];
              press (mc.getMixer(), { row.getRight() - 1, row.getCentreY() });
          },
          [] (MainComponent& mc) { return faderOf (mc, trackA)->getPan() > 0.95f; },
          [] (const Mix&, const Mix& after, const Song&)
          { EXPECT_LT (Heard::toDb (after.a.left), Heard::toDb (after.a.right) - 20.0f) << "A sounds on the right"; } },
        { "the fader pressed low turns A down",
          [] (MainComponent& mc)
          {
              const auto row = trackStrip (mc.getMixer(), trackA)[StripRows::fader];
              press (mc.getMixer(), { row.getCentreX(), row.getBottom() - row.getHeight() * 4 / 10 });
          },
          [] (MainComponent& mc)
          {
              const double dB = mc.getSession().song().tracks[(size_t)trackA].gainDb;
              return dB < -6.0 && std::abs (faderOf (mc, trackA)->getVolumeDb() - dB) < 0.1;
          },
          [] (const Mix& before, const Mix& after, const Song& song)
          {
              EXPECT_NEAR (after.a.db() - before.a.db(), song.tracks[(size_t)trackA].gainDb, 1.0);
              expectSame (before.b, after.b, "B");
          } },
        { "the fader pressed high turns A up",
          [] (MainComponent& mc)
          {
              const auto row = trackStrip (mc.getMixer(), trackA)[StripRows::fader];
              press (mc.getMixer(), { row.getCentreX(), row.getBottom() - row.getHeight() * 19 / 20 });
          },
          [] (MainComponent& mc)
          {
              const double dB = mc.getSession().song().tracks[(size_t)trackA].gainDb;
              return dB > 3.0 && std::abs (faderOf (mc, trackA)->getVolumeDb() - dB) < 0.1;
          },
          [] (const Mix& before, const Mix& after, const Song& song)
          { EXPECT_NEAR (after.a.db() - before.a.db(), song.tracks[(size_t)trackA].gainDb, 1.0); } },
        { "the send row pressed low sends less of A to the bus",
          [] (MainComponent& mc)
          {
              const auto row = trackStrip (mc.getMixer(), trackA)[StripRows::sends];
              press (mc.getMixer(), { row.getX() + 2, row.getBottom() - 1 });
          },
          [] (MainComponent& mc)
          {
              const auto& sends = mc.getSession().song().tracks[(size_t)trackA].sends;
              auto* send = sendOfA (mc);
              return sends.size() == 1 && sends[0].gainDb < -12.0 && send != nullptr &&
                     std::abs (send->getGainDb() - sends[0].gainDb) < 0.1;
          },
          [] (const Mix& before, const Mix& after, const Song& song)
          {
              EXPECT_NEAR (after.bus.db() - before.bus.db(), song.tracks[(size_t)trackA].sends[0].gainDb + 6.0, 1.0);
              expectSame (before.a, after.a, "A itself");
          } },
        { "the bus fader pressed low turns the bus down",
          [] (MainComponent& mc)
          {
              const auto row = busStrip (mc.getMixer(), 0)[StripRows::fader];
              press (mc.getMixer(), { row.getCentreX(), row.getBottom() - row.getHeight() * 4 / 10 });
          },
          [] (MainComponent& mc)
          {
              const double dB = mc.getSession().song().buses[0].gainDb;
              return dB < -6.0 && std::abs (faderOf (mc, busTrack)->getVolumeDb() - dB) < 0.1;
          },
          [] (const Mix& before, const Mix& after, const Song& song)
          {
              EXPECT_NEAR (after.bus.db() - before.bus.db(), song.buses[0].gainDb, 1.0);
              expectSame (before.a, after.a, "A");
          } },
        { "the rack's bypass dot takes A's trim out",
          [] (MainComponent& mc)
          {
              // The insert chip opens the rack on the slot; its module's dot bypasses it.
              const auto row = trackStrip (mc.getMixer(), trackA)[StripRows::inserts];
              press (mc.getMixer(), { row.getX() + 8, row.getCentreY() });
              auto* module = mc.getRack().getModule (0);
              ASSERT_NE (module, nullptr) << "the rack shows A's trim";
              ASSERT_GT (module->getWidth(), 30);
              press (*module, { 13, 10 }); // the dot at the left of the module's header
          },
          [] (MainComponent& mc)
          {
              auto trim = mc.getLiveEdit()->enginePluginFor (trackA, 0);
              return trim != nullptr && ! trim->isEnabled();
          },
          [] (const Mix& before, const Mix& after, const Song&)
          {
              EXPECT_NEAR (after.a.db() - before.a.db(), 12.0, 1.0) << "the -12 dB trim no longer colours A";
              expectSame (before.b, after.b, "B");
          } },
    };
    return table;
}
} // namespace

TEST (EnginePlays, EachControlOnATrackReachesTheEngineAndTheSound)
{
    for (const auto& c : actions())
    {
        SCOPED_TRACE (c.what);
        Window w;
        auto& mc = w.mc;
        ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
        const auto before = hearAll (mc);
        ASSERT_FALSE (before.a.silent());
        ASSERT_FALSE (before.b.silent());
        ASSERT_FALSE (before.bus.silent()) << "A's send feeds the bus";

        c.act (mc);
        EXPECT_TRUE (waitFor ([&] { return c.engineHolds (mc); })) << "the engine's tracks do not show it";
        c.sounds (before, hearAll (mc), mc.getSession().song());
    }
}

// Rec arms the selected lane for MIDI, and an armed track monitors the
// keyboard: a key played sounds through that track's instrument alone,
// before any note of the song plays.
TEST (EnginePlays, RecArmsTheSelectedLaneAndTheKeyboardSoundsThroughIt)
{
    Window w;
    auto& mc = w.mc;
    mc.setEditorMode (0);
    auto& transport = mc.getLiveEdit()->getEdit()->getTransport();
    ASSERT_NE (mc.getDeviceManager().getCurrentAudioDevice(), nullptr) << "the window opened the JACK device";

    // A press on lane B's empty body selects it; Rec arms it.
    auto* laneB = mc.getLanePanel().getLane (trackB);
    press (*laneB, { TrackLane::headerWidth + 4, laneB->getHeight() / 2 });
    clickToggle (mc.getRecButton());
    ASSERT_TRUE (waitFor ([&] { return engine::TransportControl::isRecordArmed (*engineTrack (mc, trackB)); }))
        << mc.getStatus();
    EXPECT_FALSE (engine::TransportControl::isRecordArmed (*engineTrack (mc, trackA)));
    EXPECT_TRUE (transport.isRecording());

    // A key on the keyboard: B's meter rises while A's stays down.
    auto* context = transport.getCurrentPlaybackContext();
    ASSERT_NE (context, nullptr);
    ASSERT_TRUE (context->injectMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100)));
    auto* laneA = mc.getLanePanel().getLane (trackA);
    ASSERT_TRUE (waitFor ([&] { return laneB->meterLevel > -40.0f; })) << "the armed track plays the key";
    EXPECT_LT (laneA->meterLevel, -80.0f) << "the other track stays silent";
    EXPECT_LT (mc.getTransport().transportBeat(), 16.0) << "the song's own notes have not started";
    context->injectMidi (juce::MidiMessage::noteOff (1, 60));

    // Rec off disarms it.
    clickToggle (mc.getRecButton());
    EXPECT_TRUE (waitFor ([&] { return ! engine::TransportControl::isRecordArmed (*engineTrack (mc, trackB)); }));
    mc.getTransport().stop();
}

} // namespace vexadaw::enginePlaysTests
