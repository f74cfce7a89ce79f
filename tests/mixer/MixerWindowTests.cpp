// The mixer, the patch field and the hearing strip inside the main component:
// the mix view, edits that reach the song, the engine and the file, live
// meters from a playing edit, and when the hearing strip renders. Runs under
// Xvfb and a JACK dummy server; the mix view's pictures land in the gallery.
#include "LookTestEnvironment.h"
#include "WindowTestSupport.h"

#include "engine/plugins/VolumeAndPanPlugin.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace
{
// Declare this before the main component: the variable and the file have to be in place when the
// window opens its song, and the folder has to outlive it. Three tracks and one bus give lanes 0
// to 2 for the tracks and lane 3 for the bus.
struct MixSong : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "mix" };
    juce::File file = song ("mix");

    MixSong()
    {
        // Lead has a long note at full velocity to drive a meter; Bass starts without sends, so a
        // send drawn on it is a new one.
        file.replaceWithText (R"({"bpm": 120, "lengthBars": 4, "buses": [{"id": "verb", "gainDb": -3}],
            "tracks": [
              {"name": "Lead", "source": {"kind": "faust", "id": "supersaw"},
               "notes": [{"start": 0, "len": 16, "pitch": 60, "vel": 1.0}],
               "sends": [{"bus": "verb", "gainDb": -12}]},
              {"name": "Bass", "notes": [{"start": 0, "len": 4, "pitch": 36}]},
              {"name": "Pad", "fx": [{"id": "fx_reverb"}], "notes": []}]})");
    }
};

// A single click without modifiers, with the point in the coordinates of `c`, which is both the
// event's component and its originator.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p)
{
    const auto when = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), {}, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &c, &c, when, p.toFloat(), when, 1, false);
}

// Runs the first item whose text matches exactly and that has an action, without showing the menu.
// The iterator also descends into submenus. False means nothing matched and nothing ran.
bool runItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text && it.getItem().action)
        {
            it.getItem().action();
            return true;
        }
    return false;
}
} // namespace

TEST (MixerWindow, TheMixViewShowsTheDeskOverTheSongAndItsLanes)
{
    MixSong fixture;
    MainComponent mc;
    mc.setSize (1680, 1020);
    mc.setEditorMode (1);
    auto& mixer = mc.getMixer();
    ASSERT_TRUE (mixer.isVisible());
    // Compares addresses: the desk must work on the session's own song, not on a copy.
    EXPECT_EQ (mixer.song, &mc.getSession().song());
    EXPECT_EQ (mixer.trackStripCount(), 3);
    EXPECT_EQ (mixer.busStripAt (0), mc.getLanePanel().getLane (3));
    // Both flags start as true, so the check below passes only if the call clears them. The patch
    // field must let clicks through to what lies under it.
    bool clicks = true, childClicks = true;
    mc.getPatchField().getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);

    const auto shot = mc.createComponentSnapshot (mc.getLocalBounds());
    LookTest::writeGallery (shot, "mixer_mix_view_1680");
    // The desk is painted into an image of its own, so the mixer's geometry can be used as pixel
    // positions without adding the panel's offset in the window.
    auto desk = juce::Image (juce::Image::ARGB, mixer.getWidth(), mixer.getHeight(), true);
    {
        juce::Graphics g (desk);
        mixer.paint (g);
    }
    LookTest::writeGallery (desk, "mixer_mixer_desk");
    // The master strip's head bar carries the master colour (accent towards text).
    const auto master = mixer.geometry().masterStrip();
    // Two pixels below the strip's top edge is inside the head bar.
    const auto bar = desk.getPixelAt (master.getCentreX(), master.getY() + 2);
    EXPECT_GT (bar.getBlue(), 200);
}

TEST (MixerWindow, FadersPansAndSendsReachSongEngineAndFile)
{
    MixSong fixture;
    MainComponent mc;
    mc.setSize (1680, 1020);
    mc.setEditorMode (1);
    auto& mixer = mc.getMixer();
    auto& song = mc.getSession().song();

    // Fader: the song and the engine track's volume follow; the save waits for the countdown.
    const auto rows = stripLayout (mixer.geometry().trackStrip (1, 0), false);
    const auto fader = rows[StripRows::fader];
    // The track fader spans 30 dB from -24 at its bottom, so a press on its top edge gives 30 - 24
    // = +6 dB.
    mixer.mouseDown (mouseAt (mixer, { fader.getCentreX(), fader.getY() }));
    mixer.mouseUp (mouseAt (mixer, { fader.getCentreX(), fader.getY() }));
    EXPECT_DOUBLE_EQ (song.tracks[1].gainDb, 6.0);
    auto* edit = mc.getLiveEdit()->getEdit();
    ASSERT_NE (edit, nullptr) << "the window builds its edit as it opens";
    ASSERT_GT (edit->getAudioTracks().size(), 1);
    auto volume = edit->getAudioTracks()[1]->getVolumePlugin();
    ASSERT_NE (volume, nullptr);
    // The engine keeps the volume in its own form and converts it back to dB, hence a tolerance
    // here and a stricter comparison for the song.
    EXPECT_NEAR (volume->getVolumeDb(), 6.0, 1e-3);
    // A running countdown means that the fader edit is still waiting to be saved.
    EXPECT_GT (mc.getSession().unsavedCountdown, 0);

    // A send on the new-to-this-track bus: one undo step, saved at the release.
    const auto sends = rows[StripRows::sends];
    mixer.mouseDown (mouseAt (mixer, sends.getCentre()));
    // 29 px above the row's bottom gives (14 + 29) x 1.4 - 60 = 0.2 dB, which is clamped to 0. The
    // press has already added the send at the row's centre, so the drag only changes its level.
    mixer.mouseDrag (mouseAt (mixer, { sends.getCentreX(), sends.getBottom() - 29 }));
    mixer.mouseUp (mouseAt (mixer, { sends.getCentreX(), sends.getBottom() - 29 }));
    ASSERT_EQ (song.tracks[1].sends.size(), 1u);
    EXPECT_DOUBLE_EQ (song.tracks[1].sends[0].gainDb, 0.0);
    EXPECT_EQ (mc.getStatus(), "send updated");
    EXPECT_TRUE (fixture.file.loadFileAsString().contains ("\"verb\""));
    // The file is parsed to check this track's own sends, because the bus list and the Lead's send
    // contain the same name.
    auto saved = juce::JSON::parse (fixture.file);
    EXPECT_EQ (saved["tracks"][1]["sends"].size(), 1);
    // One undo must take back the press and the drag together, leaving no send at the press level.
    mc.getSongs().undo();
    EXPECT_TRUE (mc.getSession().song().tracks[1].sends.empty());
}

TEST (MixerWindow, TheBusMenuAddsVerbThenVerb2)
{
    MixSong fixture;
    // Replaces the fixture's song before the window opens it, so that no bus exists and the first
    // one can take the plain name.
    fixture.file.replaceWithText (R"({"bpm": 120, "lengthBars": 2, "tracks": [{"name": "a", "notes": []}]})");
    MainComponent mc;
    mc.setSize (1680, 1020);
    mc.setEditorMode (1);
    auto& mixer = mc.getMixer();
    ASSERT_TRUE (runItem (mixer.buildBusAddMenu(), "verb (hall reverb)"));
    // The menu is built afresh for the second add, when "verb" is already taken, so the new bus
    // gets the next free name.
    ASSERT_TRUE (runItem (mixer.buildBusAddMenu(), "verb (hall reverb)"));
    const auto& buses = mc.getSession().song().buses;
    ASSERT_EQ (buses.size(), 2u);
    EXPECT_EQ (buses[0].id, "verb");
    EXPECT_EQ (buses[1].id, "verb2");
    EXPECT_EQ (mixer.busCount(), 2);
    EXPECT_NE (mixer.busStripAt (1), nullptr); // the lanes were rebuilt with the bus
}

TEST (MixerWindow, MetersFollowThePlayingEdit)
{
    MixSong fixture;
    MainComponent mc;
    mc.setSize (1680, 1020);
    mc.setEditorMode (1);
    ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
    // Without an open device the transport has nothing to play through and the wait below could
    // not succeed.
    VEXA_NEED_AUDIO_DEVICE (mc.getDeviceManager().getCurrentAudioDevice() != nullptr, "no audio device");
    auto& mixer = mc.getMixer();
    mc.getTransport().togglePlay();
    ASSERT_TRUE (waitFor (
        [&]
        {
            // The test calls the tick itself while it waits, as the lane's level is brought up to
            // date from there.
            mc.tick();
            return mc.getLanePanel().getLane (0)->meterLevel > -60.0f;
        },
        8000));
    // The holds take up the levels while the desk paints, so this paint has to come before
    // peakHold is read.
    juce::Image image (juce::Image::ARGB, mixer.getWidth(), mixer.getHeight(), true);
    {
        juce::Graphics g (image);
        mixer.paint (g);
    }
    EXPECT_GT (mixer.peakHold[0], -60.0f);
    // The desk counts -90 dB and below as silence; the level awaited above is well over that.
    EXPECT_TRUE (mixer.tickMeters()) << "a playing edit repaints every tick";
    LookTest::writeGallery (image, "mixer_mixer_playing");
    mc.getTransport().stop();
}

TEST (MixerWindow, HearingTheSongRendersOnlyRealSongsOutsideSnapshots)
{
    MixSong fixture;
    fixture.root.getChildFile ("tools").createDirectory();
    const auto log = fixture.root.getChildFile ("renders.txt");
    fixture.root.getChildFile ("tools/render_cache.py")
        .replaceWithText ("import sys\nopen(sys.argv[0].rsplit('/', 2)[0] + '/renders.txt', 'a').write(sys.argv[3] + "
                          "'\\n')\n");
    // Prints an empty JSON object, so the analysis has something to parse.
    fixture.root.getChildFile ("tools/hear.py").replaceWithText ("print('{}')\n");
    fixture.song ("_scratch").replaceWithText (R"({"bpm": 100, "lengthBars": 1, "tracks": [{"name": "x"}]})");

    // Hearing the song clears the strip (one request); a render is a second
    // one, asked for when its turn among the song's analyses comes (a tick,
    // with the strip shown).
    {
        // The variable is scoped to this block, so the components built in the next block do not
        // run as a snapshot.
        ScopedEnv snapshot ("VEXADAW_SNAPSHOT", "1");
        MainComponent mc;
        mc.setSize (1680, 1020);
        // Counts are compared with a starting value, so requests made while the window opens do
        // not matter.
        const auto before = mc.getHearStrip().getRequestCount();
        mc.hearCurrentSong();
        mc.tick();
        EXPECT_EQ (mc.getHearStrip().getChipText(), "mix");
        EXPECT_EQ (mc.getHearStrip().getRequestCount(), before + 1) << "no render in a snapshot run";
    }
    {
        MainComponent mc;
        mc.setSize (1680, 1020);
        ASSERT_TRUE (mc.getSongs().load (fixture.song ("_scratch")));
        mc.tick();
        // Read after the load and a tick, so that only requests caused by hearing the song are
        // counted.
        auto before = mc.getHearStrip().getRequestCount();
        mc.hearCurrentSong();
        mc.tick();
        EXPECT_EQ (mc.getHearStrip().getRequestCount(), before + 1) << "no render of a scratch song";

        ASSERT_TRUE (mc.getSongs().load (fixture.file));
        before = mc.getHearStrip().getRequestCount();
        mc.hearCurrentSong();
        // No tick has run since the song was heard, so only the request that clears the strip may
        // have been made.
        EXPECT_EQ (mc.getHearStrip().getRequestCount(), before + 1) << "the render waits for its turn";
        EXPECT_TRUE (waitFor (
            [&]
            {
                mc.tick();
                return log.existsAsFile();
            },
            20000))
            << "the real song is rendered";
        // Exactly two, the clearing and the render: the repeated ticks of the wait must not ask
        // for the render again.
        EXPECT_EQ (mc.getHearStrip().getRequestCount(), before + 2);
    }
}

TEST (MixerWindow, ThePatchFieldTakesItsCablesFromTheFeedEachTick)
{
    MixSong fixture;
    MainComponent mc;
    mc.setSize (1680, 1020);
    int asked = 0;
    float endX = 400.0f;
    // Stands in for the window's own feed and counts how often it is asked. endX is captured by
    // reference, so the test can move the cable's end between ticks while its key stays the same.
    mc.mixerHooks.patchLeads = [&]
    {
        ++asked;
        PatchField::LeadSpec lead;
        lead.start = { 100.0f, 100.0f };
        lead.end = { endX, 300.0f };
        lead.colour = juce::Colours::orange;
        lead.key = "L:Lead:5:0";
        return std::vector<PatchField::LeadSpec>{ lead };
    };
    auto& field = mc.getPatchField();

    // Hidden: the feed is not asked.
    field.setVisible (false);
    mc.tick();
    EXPECT_EQ (asked, 0);

    field.setVisible (true);
    mc.tick();
    ASSERT_EQ (field.getLeads().size(), 1u);
    // 8 x 0.94 = 7.52: the tick that adds the cable also applies the first decay.
    EXPECT_EQ (field.getLeads()[0].agitation, 8.0f * 0.94f); // new, then one tick of decay
    for (int i = 0; i < 10; ++i)
        mc.tick();
    // Taken after ten more ticks with the ends at rest, as the level the moved cable has to
    // exceed.
    const float calm = field.getLeads()[0].agitation;
    endX = 430.0f; // the lane moved: the cable swings again
    mc.tick();
    EXPECT_GT (field.getLeads()[0].agitation, calm);
    // One tick when shown, ten at rest and one after the move make 12; the hidden tick adds
    // nothing.
    EXPECT_EQ (asked, 12);

    // Learn armed on the main component shows on the desk.
    mc.requestMidiLearn (1, true);
    // The tick carries the armed strip and its pan flag over to the desk, so it has to run before
    // they are read.
    mc.tick();
    EXPECT_EQ (mc.getMixer().learnTarget, 1);
    EXPECT_TRUE (mc.getMixer().learnPan);
}
