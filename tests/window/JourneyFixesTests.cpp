// Journeys through the real main component for the rough edges a newcomer
// meets first: the keys after a header field, what the ruler, the mixer,
// the browser and the menus show, and where a written file went.
#include "WindowTestSupport.h"
#include "arrange/Ruler.h"
#include "browser/PresetBrowser.h"
#include "browser/RailSources.h"
#include "builder/LibrarySections.h"
#include "editors/score/ScorePage.h"
#include "song/SongReader.h"
#include "window/MainComponent.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

// A namespace of its own: the journey files share a build batch, and their
// helpers have the same names.
namespace vexadaw::fixesjourney
{

namespace
{
/** The song "f" in a private root, without a sidecar. */
struct Fixes : FixtureRoot
{
    // The environment is set before the constructor body runs and before a test builds its
    // MainComponent, so a Fixes has to be declared ahead of the window. Locals go in reverse
    // order, so the window is also gone before the fixture.
    ScopedEnv songVariable{ "VEXADAW_SONG", "f" };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };

    // The text goes to disk as it stands, not through the program's own song writer, so a test can
    // open a song whose parts disagree, such as a stale first tempo point.
    explicit Fixes (const juce::String& text) { song ("f").replaceWithText (text); }
};

// Lead is track 0 and Pad is track 1. The tempo adoption test searches this text for "bpm": 120
// with exactly this spacing, so reformatting it would turn that replacement into a no-op.
const char* twoTracks = R"({"bpm": 120, "lengthBars": 8, "tracks": [
    {"name": "Lead", "source": {"kind": "faust", "id": "supersaw"}, "notes": [{"start": 0, "len": 2, "pitch": 72}]},
    {"name": "Pad", "source": {"kind": "faust", "id": "pad_warm"}, "notes": [{"start": 0, "len": 2, "pitch": 60}]}]})";

// Dereferences the live edit without a check, so a caller must know that an edit is loaded.
engine::TransportControl& transportOf (MainComponent& mc)
{
    return mc.getLiveEdit()->getEdit()->getTransport();
}

// The order matters: the edit is tested for null before transportOf dereferences it. A device
// alone is not enough, as the playback context must exist too before Space can be expected to
// play.
bool hasDevice (MainComponent& mc)
{
    return mc.getDeviceManager().getCurrentAudioDevice() != nullptr && mc.getLiveEdit()->getEdit() != nullptr &&
           transportOf (mc).getCurrentPlaybackContext() != nullptr;
}

/** Puts the window on the (virtual) screen and waits until it holds the keyboard focus. */
bool showWithFocus (MainComponent& mc)
{
    // The window becomes a top-level one here, which gives it the peer that the key tests type
    // into.
    mc.addToDesktop (0);
    mc.setVisible (true);
    return mc.getPeer() != nullptr && waitFor (
                                          [&]
                                          {
                                              // The grab is repeated on each poll, because a
                                              // window system may ignore a request made before the
                                              // window is really up. Passing true below also
                                              // accepts focus on a child, so success does not mean
                                              // that the window itself holds the keys.
                                              mc.grabKeyboardFocus();
                                              return mc.hasKeyboardFocus (true);
                                          },
                                          10000);
}

void typeKeys (juce::ComponentPeer& peer, const juce::String& text)
{
    // Each character serves as both key code and text character, without modifiers. Going through
    // the peer sends the keys to whichever component has the focus, as real typing would, so the
    // caller must settle the focus first.
    for (auto c : text)
        peer.handleKeyPress (juce::KeyPress (c, {}, c));
}
} // namespace

//==============================================================================
TEST (JourneyFixesFocus, EnterOrEscapeInAHeaderFieldGivesSpaceBackToTheTransport)
{
    Fixes f (twoTracks);
    MainComponent mc;
    mc.setSize (1680, 1020);
    // Without a device the transport cannot be expected to run, so the Space checks would fail for
    // reasons that have nothing to do with focus.
    if (! hasDevice (mc))
        GTEST_SKIP() << "no audio device";
    ASSERT_TRUE (showWithFocus (mc)) << "the window takes the keyboard focus";
    auto& peer = *mc.getPeer();

    // One way of leaving a header field: which field is opened, what is typed and which key ends
    // the edit.
    struct Case
    {
        const char* field;
        int finishKey;
        const char* typed;
    };
    // The cases share one window and their order counts. The first sets the tempo to 130, the
    // second types 90 and cancels, and the check after the loop expects 130, which proves both at
    // once.
    const Case cases[] = {
        { "tempo", juce::KeyPress::returnKey, "130" },
        { "tempo", juce::KeyPress::escapeKey, "90" },
        { "position", juce::KeyPress::returnKey, "2.1.1" },
        { "position", juce::KeyPress::escapeKey, "3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.field) + (c.finishKey == juce::KeyPress::returnKey ? " + Enter" : " + Escape"));
        juce::TextEditor* editor = nullptr;
        // The two fields open their editors differently: the tempo field is asked directly, while
        // the position display opens its editor on a mouse press.
        if (juce::String (c.field) == "tempo")
        {
            mc.getTempoField().showEditor();
            editor = mc.getTempoField().getCurrentTextEditor();
        }
        else
        {
            auto& lcd = mc.getTransportLCD();
            lcd.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f,
                                             0.0f, 0.0f, 0.0f, &lcd, &lcd, juce::Time::getCurrentTime(), {},
                                             juce::Time::getCurrentTime(), 1, false));
            editor = lcd.getEditor();
        }
        ASSERT_NE (editor, nullptr);
        // Keys sent before the editor has the focus would go to another component, so the typing
        // waits for it. Passing false asks for the editor itself, not a child of it.
        ASSERT_TRUE (waitFor ([&] { return editor->hasKeyboardFocus (false); }, 5000));
        // With the old text selected the first typed character replaces it; otherwise 130 would be
        // inserted into the existing 120.
        editor->selectAll();
        typeKeys (peer, c.typed);
        peer.handleKeyPress (juce::KeyPress (c.finishKey));
        // Stricter than showWithFocus: false means that the window itself must hold the focus. A
        // child that kept it, such as the field just edited, fails here.
        EXPECT_TRUE (waitFor ([&] { return mc.hasKeyboardFocus (false); }, 3000))
            << "the window holds the keys, not "
            << (juce::Component::getCurrentlyFocusedComponent() != nullptr
                    ? juce::Component::getCurrentlyFocusedComponent()->getTitle()
                    : juce::String ("nothing"));

        // Space toggles, so the checks need a stopped transport to start from; if it were already
        // playing, the first Space would stop it.
        ASSERT_FALSE (transportOf (mc).isPlaying());
        peer.handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '));
        EXPECT_TRUE (waitFor ([&] { return transportOf (mc).isPlaying(); }, 3000)) << "Space plays";
        peer.handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '));
        EXPECT_TRUE (waitFor ([&] { return ! transportOf (mc).isPlaying(); }, 3000)) << "and stops again";
        // Leaves the transport stopped for the next case even when one of the Space expectations
        // above failed.
        mc.getTransport().stop();
    }
    EXPECT_EQ (mc.getSession().song().bpm, 130.0) << "Enter kept the typed tempo, Escape dropped its edit";
    mc.removeFromDesktop();
}

//==============================================================================
namespace
{
// Two tracks and one return bus, without notes: the meter levels are set by hand, so no sound is
// needed. Lead is index 0 and Pad index 1.
const char* mixSong = R"({"bpm": 120, "lengthBars": 4, "buses": [{"id": "verb"}], "tracks": [
    {"name": "Lead", "source": {"kind": "faust", "id": "supersaw"}, "notes": []},
    {"name": "Pad", "source": {"kind": "faust", "id": "pad_warm"}, "notes": []}]})";

// The point is local to the component and serves as both the current and the press position, so
// the event carries no drag distance. The modifiers must name a button where the receiver looks at
// which one is down.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto when = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), mods, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, when, p.toFloat(), when, clicks, false);
}

/** Pixels of a region that read as a lit meter: clearly green. */
int litPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int lit = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Green has to be bright and also lead red by more than 40. A pixel of red 60 and
            // green 200 counts, since 200 exceeds both 120 and 100; white does not, since 255 is
            // not above 295, so light text is not taken for a meter.
            lit += c.getGreen() > 120 && c.getGreen() > c.getRed() + 40 ? 1 : 0;
        }
    return lit;
}

// The result runs from 0 for black to 1 for white, averaged over the region.
float meanBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += image.getPixelAt (x, y).getPerceivedBrightness();
    // The lower bound of 1 keeps an empty region from dividing by zero; it yields 0 instead.
    return (float)(sum / juce::jmax (1, area.getWidth() * area.getHeight()));
}
} // namespace

// Takes one picture of the mixer before and one after soloing Lead, with the same levels fed in
// each time, so the solo is what makes the difference between them.
TEST (JourneyFixesMixer, StripsAnotherTracksSoloSilencesAreDimmedWithSilentMeters)
{
    Fixes f (mixSong);
    MainComponent mc;
    mc.setSize (1680, 1020);
    mc.setEditorMode (1);
    auto& mixer = mc.getMixer();
    auto& lanes = mc.getLanePanel();
    // Every track and the return measure a signal (the lanes meter what each would play).
    auto feed = [&]
    {
        for (auto& lane : lanes.getLanes())
            lane->meterLevel = -6.0f;
    };
    auto meterOf = [&] (juce::Rectangle<int> strip)
    {
        // The meter is looked for in the rightmost 12 pixels of the fader row, less the top 9. A
        // row from x 10 to x 70 gives a region from 58 to 70. If the strip's drawing moves the
        // meter, this has to move with it.
        const auto fader = stripLayout (strip, false)[StripRows::fader];
        return fader.withLeft (fader.getRight() - 12).withTrimmedTop (9);
    };
    // Track strips shift with the horizontal scroll and so need scrollX; the bus strip is asked
    // for by index alone.
    const auto lead = mixer.geometry().trackStrip (0, mixer.scrollX),
               pad = mixer.geometry().trackStrip (1, mixer.scrollX), verb = mixer.geometry().busStrip (0);
    feed();
    const auto before = mixer.createComponentSnapshot (mixer.getLocalBounds());
    for (auto strip : { lead, pad, verb })
        ASSERT_GT (litPixels (before, meterOf (strip)), 20) << "every meter moves with nothing soloed";

    // S on the Lead strip, pressed as the user does.
    const auto row = stripLayout (lead, false)[StripRows::muteSolo];
    // The press lands 11 pixels right of the row's centre, on the S of the mute and solo pair. The
    // toggle state asserted below confirms that the point hit S.
    mixer.mouseDown (
        mouseAt (mixer, { row.getCentreX() + 11, row.getCentreY() }, juce::ModifierKeys::leftButtonModifier));
    mixer.mouseUp (mouseAt (mixer, { row.getCentreX() + 11, row.getCentreY() }));
    // The press was made in the mixer, but the state is read from the lane's own button, so this
    // also proves that the two views share one solo state.
    ASSERT_TRUE (lanes.getLane (0)->soloButton.getToggleState());
    // The levels are set afresh right before the second picture, so a dark meter there comes from
    // the solo and not from a level that has since dropped.
    feed();
    const auto after = mixer.createComponentSnapshot (mixer.getLocalBounds());
    EXPECT_GT (litPixels (after, meterOf (lead)), 20) << "the soloed strip still meters";
    EXPECT_EQ (litPixels (after, meterOf (pad)), 0) << "the silenced track's meter is silent";
    EXPECT_EQ (litPixels (after, meterOf (verb)), 0) << "so is the silenced return's";
    const auto name = [] (juce::Rectangle<int> strip) { return stripLayout (strip, false)[StripRows::name]; };
    // Each name is compared with its own earlier brightness, so the test does not depend on the
    // theme's colours. A name at 0.30 before must fall below 0.21, while the soloed one may drift
    // by 0.02 at most.
    EXPECT_LT (meanBrightness (after, name (pad)), 0.7f * meanBrightness (before, name (pad))) << "dimmed";
    EXPECT_NEAR (meanBrightness (after, name (lead)), meanBrightness (before, name (lead)), 0.02f) << "not dimmed";
}

//==============================================================================
TEST (JourneyFixesRuler, TempoAndMetreChipsSitBesideTheSectionNamesOfTheirBar)
{
    // The changes are placed to collide: bar 0 has a section, a tempo and a metre, bar 4 a section
    // and a metre, and bar 8 a section and a tempo.
    Fixes f (R"({"bpm": 100, "lengthBars": 16,
        "tempoMap": [{"bar": 0, "bpm": 100}, {"bar": 8, "bpm": 104}],
        "meterMap": [{"bar": 0, "num": 4, "den": 4}, {"bar": 4, "num": 3, "den": 4}],
        "sections": [{"name": "Intro", "startBar": 0}, {"name": "Groove", "startBar": 4},
                     {"name": "Lead", "startBar": 8}],
        "tracks": [{"name": "keys", "source": {"kind": "faust", "id": "pad_warm"}, "notes": []}]})");
    MainComponent mc;
    mc.setSize (1680, 1020);
    auto& ruler = mc.getRuler();
    // The sizes are asserted first, because the loops below index these lists with fixed bounds.
    ASSERT_EQ (ruler.sections.size(), 3u);
    ASSERT_EQ (ruler.tempoPoints.size(), 2u);
    ASSERT_EQ (ruler.meterPoints.size(), 2u);

    // Seven labelled rectangles, three sections, two tempos and two metres, are collected so that
    // one loop can compare them all; the label tells which pair failed.
    std::vector<std::pair<juce::String, juce::Rectangle<float>>> chips;
    for (int i = 0; i < 3; ++i)
        chips.push_back ({ ruler.sections[(size_t)i].name, ruler.sectionChip (i) });
    for (int i = 0; i < 2; ++i)
        chips.push_back ({ "tempo " + juce::String (i), ruler.tempoChip (i) });
    for (int i = 0; i < 2; ++i)
        chips.push_back ({ "metre " + juce::String (i), ruler.meterChip (i) });
    // Starting b just past a visits each pair once and never compares a chip with itself: seven
    // chips make 21 pairs.
    for (size_t a = 0; a < chips.size(); ++a)
        for (size_t b = a + 1; b < chips.size(); ++b)
            EXPECT_FALSE (chips[a].second.intersects (chips[b].second))
                << chips[a].first << " and " << chips[b].first << " overlap";

    // A press lands on what is drawn there: each chip's centre finds its own chip.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (ruler.sectionAt (ruler.sectionChip (i).getCentre().toInt()), i);
    for (int i = 0; i < 2; ++i)
    {
        // The hit test takes whole pixels, so the centre is rounded to integers. The point must be
        // claimed by the tempo chip and refused by the sections, for which -1 means none.
        const auto centre = ruler.tempoChip (i).getCentre().toInt();
        EXPECT_EQ (ruler.tempoChipAt (centre), i);
        EXPECT_EQ (ruler.sectionAt (centre), -1) << "tempo " << i << " is not taken for a section";
    }

    // The picture: the "Intro" chip's text is not painted over by the tempo chip.
    const auto intro = ruler.sectionChip (0).toNearestInt();
    const auto shot = ruler.createComponentSnapshot (ruler.getLocalBounds());
    // Will hold the same ruler drawn without tempo and metre points, as the reference for the
    // pixel comparison.
    juce::Image alone (juce::Image::ARGB, ruler.getWidth(), ruler.getHeight(), true);
    {
        // These are copies, not references, so they outlive the clearing below and can be put back
        // once the reference picture is drawn.
        const auto points = ruler.tempoPoints;
        const auto meters = ruler.meterPoints;
        ruler.tempoPoints.clear();
        ruler.meterPoints.clear();
        alone = ruler.createComponentSnapshot (ruler.getLocalBounds());
        ruler.tempoPoints = points;
        ruler.meterPoints = meters;
    }
    int differing = 0;
    for (int y = intro.getY(); y < intro.getBottom(); ++y)
        for (int x = intro.getX(); x < intro.getRight(); ++x)
            differing += shot.getPixelAt (x, y) != alone.getPixelAt (x, y) ? 1 : 0;
    // The allowance is just under two pixel columns over the chip's height: a chip 14 pixels high
    // may differ in at most 27 pixels. A tempo line fits within that, a chip painted over the text
    // does not.
    EXPECT_LT (differing, intro.getHeight() * 2) << "only the tempo line may cross the section chip";
}

//==============================================================================
TEST (JourneyFixesTempo, ASongAdoptedFromAnotherWindowShowsItsTempoInTheField)
{
    Fixes f (twoTracks);
    MainComponent mc;
    mc.setSize (1680, 1020);
    // Fixes the starting value, so that the 96 seen later must have come from the adopted file.
    ASSERT_EQ (mc.getTempoField().getText(), "120 BPM");

    // Another window saves the song at 96 bpm; the watch adopts it.
    const auto text = juce::String (twoTracks).replace ("\"bpm\": 120", "\"bpm\": 96");
    f.song ("f").replaceWithText (text);
    // Moving the stamp ten seconds ahead makes it differ from the one seen at load, even when both
    // writes fall within the resolution of the file system's clock.
    f.song ("f").setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (10));
    ASSERT_TRUE (waitFor (
        [&]
        {
            // The tick is called by hand on each poll, so the file watch advances without waiting
            // for the window's own timer.
            mc.tick();
            return mc.getSession().song().bpm == 96.0;
        },
        10000));
    const auto& chat = mc.getChatLog();
    // Searches the whole log, since other lines may stand before or after the message.
    EXPECT_TRUE (std::any_of (chat.begin(), chat.end(),
                              [] (const juce::String& line)
                              { return line.startsWith ("[sync] adopted changes from another window"); }));
    EXPECT_EQ (mc.getTempoField().getText(), "96 BPM") << "one tempo, one truth";
}

// Runs the same stale song through three sources of tempo and compares the session, the ruler, the
// engine's tempo sequence and, where the tempo changed, the saved file.
TEST (JourneyFixesTempo, ClockLinkAndTheSongFileAgreeWithTheRulersFirstChip)
{
    // The file's bar-1 point says 90 while the song plays at 100: what plays is the song's tempo.
    const char* staleStart = R"({"bpm": 100, "lengthBars": 16,
        "tempoMap": [{"bar": 0, "bpm": 90}, {"bar": 8, "bpm": 104}],
        "tracks": [{"name": "keys", "source": {"kind": "faust", "id": "pad_warm"}, "notes": []}]})";
    // Set outside the loop so that it is in place before each of the windows is built.
    ScopedEnv follow{ "VEXADAW_CLOCK_FOLLOW", "1" };

    // A named action that changes the tempo of an open window, with the tempo expected afterwards.
    struct Case
    {
        const char* how;
        std::function<void (MainComponent&)> setTempo;
        double bpm;
    };
    // The first case changes nothing and expects 100, not the 90 of the file's first tempo point.
    const Case cases[] = {
        { "as opened", [] (MainComponent&) {}, 100.0 },
        { "MIDI clock in",
          [] (MainComponent& mc)
          {
              // MIDI clock sends 24 pulses per quarter note, so at 124 bpm they lie 60000 / (124 *
              // 24), about 20.16 ms, apart. The 73 pulses enclose 72 intervals, which is three
              // beats. The time stamps are made up, so the loop need not run in real time.
              for (int i = 0; i < 73; ++i)
                  mc.getMidiRouter().handle ("gear", juce::MidiMessage::midiClock(),
                                             1000.0 + i * 60000.0 / (124.0 * 24.0));
          },
          124.0 },
        { "a Link peer", [] (MainComponent& mc) { mc.getLinkBridge().linkRequestedTempoChange (131.0); }, 131.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        // Each case gets a new fixture and a new window, so a tempo set or saved by one cannot
        // reach the next.
        Fixes f (staleStart);
        MainComponent mc;
        mc.setSize (1680, 1020);
        c.setTempo (mc);
        // Reads the ruler at the moment of the call. With no points it gives an empty string, so a
        // missing chip fails the comparison instead of reading the front of an empty list.
        const auto chip = [&]
        {
            const auto& points = mc.getRuler().tempoPoints;
            return points.empty() ? juce::String() : Ruler::tempoLabel (points.front().bpm);
        };
        ASSERT_TRUE (waitFor ([&] { return mc.getSession().song().bpm == c.bpm; }, 5000)) << mc.getSession().song().bpm;
        EXPECT_EQ (chip(), Ruler::tempoLabel (c.bpm)) << "the ruler's bar-1 chip shows the tempo that plays";
        EXPECT_NEAR (mc.getLiveEdit()->getEdit()->getTempoSequence().getBpmAt (0.0), c.bpm, 1e-9);
        // Bar 8 begins after 32 beats, which is 19.2 s at 100 bpm and sooner at 124 or 131, so
        // position 33 lies past the change in each case.
        EXPECT_NEAR (mc.getLiveEdit()->getEdit()->getTempoSequence().getBpmAt (33.0), 104.0, 1e-9)
            << "the later point stays";
        // The save is checked just for the cases that changed the tempo; what a save does to the
        // untouched stale point is not covered here.
        if (c.bpm != 100.0)
        {
            ASSERT_TRUE (mc.getSongs().save());
            // The file is parsed back into a separate song, so the values below come from disk and
            // not from the session in memory.
            Song saved;
            ASSERT_TRUE (parseSong (f.song ("f"), saved));
            EXPECT_EQ (saved.bpm, c.bpm);
            ASSERT_EQ (saved.tempoMap.size(), 2u);
            EXPECT_EQ (saved.tempoMap[0].bpm, c.bpm) << "the saved bar-1 point is the same tempo";
            EXPECT_EQ (saved.tempoMap[1].bpm, 104.0);
        }
    }
}

//==============================================================================
namespace
{
struct MenuLine
{
    juce::String text;
    bool header;
};

// Flattens a menu in display order. The iterator does not go into submenus by default, so items
// placed in one would be left out of the list.
std::vector<MenuLine> linesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuLine> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        lines.push_back ({ it.getItem().text, it.getItem().isSectionHeader });
    return lines;
}
} // namespace

TEST (JourneyFixesRack, TheAddMenuNamesEachEffectUnderItsFamily)
{
    Fixes f (mixSong);
    MainComponent mc;
    mc.setSize (1680, 1020);
    mc.openRack (0, 0);
    auto& rack = mc.getRack();
    ASSERT_TRUE (rack.isVisible());

    // buildAddMenu fills this beside the menu, and the item ids refer to positions in it, so the
    // two have to be read together.
    std::vector<SongFx> items;
    const auto lines = linesOf (rack.buildAddMenu (items));
    juce::String header;
    std::map<juce::String, juce::String> familyOf; // display name -> the header above it
    for (const auto& line : lines)
    {
        // A header stays in force until the next one, so each item is filed under the nearest
        // header above it.
        if (line.header)
            header = line.text;
        else
        {
            EXPECT_FALSE (line.text.startsWith ("fx_")) << "a raw id in the menu: " << line.text;
            familyOf[line.text] = header;
        }
    }
    struct Expected
    {
        const char* name;
        const char* family;
        const char* id;
    };
    const Expected expected[] = {
        { "Dub Delay", "DELAY + REVERB", "fx_dubdelay" },
        { "Reverb", "DELAY + REVERB", "fx_reverb" },
        { "Compressor", "DYNAMICS", "fx_comp" },
        { "DJ Filter", "EQ + FILTER", "fx_djfilter" },
        { "Chorus", "MODULATION", "fx_chorus" },
        { "Saturator", "DRIVE + COLOUR", "fx_saturate" },
        { "Stereo Widener", "STEREO + UTILITY", "fx_widen" },
    };
    for (const auto& e : expected)
    {
        EXPECT_EQ (familyOf[e.name], juce::String (e.family)) << e.name;
        // The item still adds that effect.
        int index = 0;
        for (juce::PopupMenu::MenuItemIterator it (rack.buildAddMenu (items)); it.next();)
            if (it.getItem().text == e.name)
                index = it.getItem().itemID;
        ASSERT_GT (index, 0) << e.name;
        // Item ids start at 1, because a popup menu reports 0 when it closes without a choice. Id
        // 1 therefore means items[0], hence the subtraction.
        EXPECT_EQ (items[(size_t)index - 1].id, juce::String (e.id));
    }
    // Two effects with the same display name would share one key and leave the map smaller than
    // the list: 20 items with one repeated name give 19 keys.
    EXPECT_EQ (familyOf.size(), items.size()) << "every item under a name of its own";
}

// Opens the real menu with a press, dismisses it and checks that the track's effect count has not
// moved.
TEST (JourneyFixesRack, TheAddMenuClosedWithoutAChoiceAddsNothing)
{
    Fixes f (mixSong);
    MainComponent mc;
    mc.setSize (1680, 1020);
    mc.addToDesktop (0);
    mc.setVisible (true);
    mc.openRack (0, 0);
    auto& rack = mc.getRack();
    ASSERT_TRUE (rack.isVisible());
    const auto before = mc.getSession().song().tracks[0].fx.size();

    // The user presses "+ FX" and closes the menu without a choice (Escape, or a click elsewhere).
    rack.createComponentSnapshot (rack.getLocalBounds()); // the header places its chips as it paints
    // Points into the rack's own hit list, which painting fills, so it is used for the press below
    // and not kept past it.
    const FxRackPanel::Hit* add = nullptr;
    for (const auto& hit : rack.hits)
        if (hit.name == "add")
            add = &hit;
    ASSERT_NE (add, nullptr) << "the + FX chip";
    // An open popup menu counts as a modal component, so this count tells when the menu has come
    // up and when it is gone.
    auto& modal = *juce::ModalComponentManager::getInstance();
    rack.mouseDown (mouseAt (rack, add->area.getCentre().toInt()));
    ASSERT_TRUE (waitFor ([&] { return modal.getNumModalComponents() > 0; }, 5000)) << "the menu opens";
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    ASSERT_TRUE (waitFor ([&] { return modal.getNumModalComponents() == 0; }, 5000)) << "the menu closes";
    // The menu's result arrives as a later message. Without running the loop a little longer, the
    // count could be read before a wrongly added effect had shown up.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    EXPECT_EQ (mc.getSession().song().tracks[0].fx.size(), before) << "no effect added";
    mc.removeFromDesktop();
}

//==============================================================================
TEST (JourneyFixesMenus, APopupMenuHasNoLightCorners)
{
    Fixes f (mixSong);
    MainComponent mc;
    mc.setSize (1680, 1020);
    auto& look = mc.getLookAndFeel();
    // The window's menus are opaque windows (their background colour is), and
    // the menu clears such a window to white before the look paints it.
    ASSERT_TRUE (look.findColour (juce::PopupMenu::backgroundColourId).isOpaque());
    juce::Image shot (juce::Image::ARGB, 220, 160, true);
    {
        // The inner block ends the Graphics object, and with it the drawing, before any pixel is
        // read.
        juce::Graphics g (shot);
        g.fillAll (juce::Colours::white);
        look.drawPopupMenuBackgroundWithOptions (g, shot.getWidth(), shot.getHeight(), juce::PopupMenu::Options());
    }
    const int w = shot.getWidth(), h = shot.getHeight();
    // Besides the four outermost pixels, (2, 2) is tested: just inside a corner, a rounded edge
    // could still let some of the white through.
    for (auto corner : { juce::Point<int> (0, 0), { w - 1, 0 }, { 0, h - 1 }, { w - 1, h - 1 }, { 2, 2 } })
        EXPECT_LT (shot.getPixelAt (corner.x, corner.y).getPerceivedBrightness(), 0.2f)
            << "corner " << corner.x << "," << corner.y;
    EXPECT_LT (shot.getPixelAt (w / 2, h / 2).getPerceivedBrightness(), 0.3f) << "a dark menu";
}

//==============================================================================
TEST (JourneyFixesStartup, ASongVariableOutsideTheProjectOpensAnImportedCopy)
{
    // A bare root instead of Fixes, as this test needs a song variable of its own that holds a
    // path and not a name.
    FixtureRoot fx;
    fx.writeSong ("tune", 100.0); // a song of the same name is already in the project
    const auto outside = fx.base.getChildFile ("Downloads/tune.json");
    // The folder has to exist before the file can be written into it.
    outside.getParentDirectory().createDirectory();
    const juce::String original = R"({"bpm": 87, "lengthBars": 2, "tracks": [{"name": "keys", "notes": []}]})";
    outside.replaceWithText (original);
    // Dropping five characters removes ".json", so the variable holds a full path without its
    // extension.
    ScopedEnv song{ "VEXADAW_SONG", outside.getFullPathName().dropLastCharacters (5).toRawUTF8() };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };

    MainComponent mc;
    mc.setSize (1680, 1020);
    EXPECT_EQ (mc.getSession().songName(), "tune-2") << "a free name beside the project's own 'tune'";
    EXPECT_EQ (mc.getSession().song().bpm, 87.0);
    EXPECT_TRUE (fx.song ("tune-2").existsAsFile());
    EXPECT_TRUE (mc.getStatus().contains ("imported tune.json as songs/tune-2.json")) << mc.getStatus();

    // Edits and saves go to the copy; the original and the project's own song stay as they were.
    mc.getSession().song().bpm = 140.0;
    ASSERT_TRUE (mc.getSongs().save());
    // Compares the whole text, so even a rewrite with the same meaning but other formatting would
    // fail.
    EXPECT_EQ (outside.loadFileAsString(), original);
    EXPECT_TRUE (fx.song ("tune").loadFileAsString().contains ("100"));
    EXPECT_TRUE (fx.song ("tune-2").loadFileAsString().contains ("140"));
}

//==============================================================================
TEST (JourneyFixesPrint, TheScoresPdfSaysWhereItWentAndOpensItsFolder)
{
    Fixes f (twoTracks);
    MainComponent mc;
    mc.setSize (1680, 1020);
    // Records what would be opened on the desktop, so the test can check the folder without a file
    // manager appearing. It must be in place before the card is pressed.
    vexadaw::test::FakeDesktopOpener opener;
    ASSERT_TRUE (mc.keyPressed (juce::KeyPress (juce::KeyPress::F8Key)));
    auto& page = mc.getScorePage();
    ASSERT_TRUE (page.isVisible()) << "the score view hides the chat";

    const auto pdf = f.root.getChildFile ("songs/f_score.pdf");
    // triggerClick delivers the click later through the message loop, so the file is waited for
    // and not expected at once.
    page.pdfButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return pdf.existsAsFile(); })) << mc.getStatus();
    EXPECT_EQ (mc.getStatus(), "score printed: songs/f_score.pdf");

    auto& cards = mc.getErrorStack();
    ASSERT_EQ (cards.getEntries().size(), 1u) << "a card over the page says where the file went";
    // Refers into the stack's list, and the press below removes that entry, so the reference must
    // not be used after it; the later checks ask for the list again.
    const auto& card = cards.getEntries().front();
    EXPECT_EQ (card.title, "score printed: songs/f_score.pdf");
    EXPECT_EQ (card.actionLabel, "OPEN FOLDER");
    EXPECT_TRUE (card.notice) << "news, not an error";
    EXPECT_TRUE (cards.isVisible());
    EXPECT_TRUE (opener.opened().isEmpty()) << "nothing opens before the press";

    // The user presses the card's chip.
    const auto chip = juce::Point<float> ((float)cards.getWidth() - 60.0f, (float)ErrorStack::cardHeight / 2.0f);
    const auto now = juce::Time::getCurrentTime();
    cards.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), chip, {}, 1.0f, 0.0f, 0.0f,
                                       0.0f, 0.0f, &cards, &cards, now, chip, now, 1, false));
    ASSERT_TRUE (waitFor ([&] { return opener.opened().size() == 1; }));
    EXPECT_EQ (opener.opened()[0], pdf.getParentDirectory().getFullPathName()) << "the folder that holds the PDF";
    EXPECT_TRUE (cards.getEntries().empty()) << "the pressed card goes";
}

//==============================================================================
TEST (JourneyFixesFirstRun, ThePromptIsLoadedAndEnterSendsIt)
{
    FixtureRoot fx;
    fx.writeSong ("demo_track");
    ScopedEnv noSong{ "VEXADAW_SONG", nullptr };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };
    MainComponent mc;
    mc.setSize (1680, 1020);
    ASSERT_TRUE (mc.getStatus().startsWith ("WELCOME - press Enter")) << "a first run";
    EXPECT_EQ (mc.getPromptBox().getText(), "make a house track") << "the prompt is loaded";

    mc.addToDesktop (0);
    mc.setVisible (true);
    // Unlike showWithFocus, nothing here grabs the focus: the prompt has to take it by itself once
    // the window is up.
    ASSERT_TRUE (waitFor ([&] { return mc.getPromptBox().hasKeyboardFocus (false); }, 15000))
        << "the prompt takes the keys once the window has them";

    const auto request = fx.root.getChildFile ("agent/ipc/request.json");
    // Any earlier request is removed first, so the file's existence afterwards proves that this
    // Enter wrote it.
    request.deleteFile();
    // The key goes to whichever component is focused, so this works just because the wait above
    // saw the prompt holding the focus.
    mc.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (waitFor ([&] { return request.existsAsFile(); }, 5000)) << "Enter sends";
    EXPECT_TRUE (request.loadFileAsString().contains ("make a house track")) << request.loadFileAsString();
    mc.removeFromDesktop();
}

//==============================================================================
namespace
{
/** The library file the project ships, beside the sources of this test. */
juce::File shippedLibrary()
{
    // Climbs from this source file through tests/window and tests to the project root. juce::File
    // needs an absolute path, so the compiler must be given one for __FILE__ to work here.
    return juce::File (__FILE__).getParentDirectory().getParentDirectory().getParentDirectory().getChildFile (
        "library.json");
}
} // namespace

// The fixture root gets no library.json, so the browser has to explain an empty list instead of
// showing a blank one.
TEST (JourneyFixesSounds, WithoutALibraryTheRailSaysWhatToDo)
{
    Fixes f (twoTracks);
    MainComponent mc;
    mc.setSize (1680, 1020);
    mc.soundsButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return mc.getPresetBrowser().isVisible(); }, 3000));
    auto& presets = mc.getPresetBrowser();
    EXPECT_TRUE (presets.getEntries().empty());
    EXPECT_EQ (presets.statsText(), "0 sounds");
    EXPECT_EQ (presets.getSearchBox().getTextToShowWhenEmpty(), "search sounds...") << "no count it has not got";
    EXPECT_TRUE (presets.emptyListText().contains ("library.json is missing")) << presets.emptyListText();
    EXPECT_TRUE (presets.emptyListText().contains ("k4 library")) << presets.emptyListText();
}

TEST (JourneyFixesSounds, TheShippedLibraryListsEveryVoiceAndADoubleClickPlaysIt)
{
    Fixes f (twoTracks);
    ASSERT_TRUE (shippedLibrary().existsAsFile()) << shippedLibrary().getFullPathName();
    // The copy is made before the window is built, so the library is in the project root from the
    // start.
    ASSERT_TRUE (shippedLibrary().copyFileTo (f.root.getChildFile ("library.json")));
    MainComponent mc;
    mc.setSize (1680, 1020);
    mc.soundsButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return mc.getPresetBrowser().isVisible(); }, 3000));
    auto& presets = mc.getPresetBrowser();

    // Every voice the Files rail offers, once, in its library section.
    const auto voices = placeableVoiceIds();
    ASSERT_EQ ((int)presets.getEntries().size(), voices.size()) << "the file is written from the voice registry";
    for (const auto& e : presets.getEntries())
    {
        EXPECT_EQ (e.plugin, "__faust__");
        EXPECT_TRUE (voices.contains (e.name)) << e.name;
        EXPECT_EQ (e.category, juce::String (librarySectionOf (e.name))) << e.name;
    }
    // The stats line groups the digits of large numbers, while the search hint below is compared
    // with the plain number.
    EXPECT_EQ (presets.statsText(), withThousands (voices.size()) + " sounds");
    EXPECT_TRUE (presets.getSearchBox().getTextToShowWhenEmpty().startsWith ("search " + juce::String (voices.size()) +
                                                                             " sounds"));

    // Search "bass_warm", select the Pad track and double-click the row: the track plays that voice.
    presets.setSearchText ("bass_warm");
    // With a single row left, the double-click near the top of the list can hit nothing but
    // bass_warm.
    ASSERT_EQ (presets.getShown().size(), 1u);
    // Index 1 is Pad, which starts on pad_warm, so finding bass_warm there afterwards shows that
    // the double-click replaced the source.
    mc.selectTrack (1, false);
    auto& rows = presets.getContent();
    rows.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 40.0f, 15.0f }, {},
                                             1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &rows, &rows, juce::Time::getCurrentTime(),
                                             { 40.0f, 15.0f }, juce::Time::getCurrentTime(), 2, false));
    const auto& source = mc.getSession().song().tracks[1].source;
    EXPECT_EQ (source.kind, "faust");
    EXPECT_EQ (source.id, "bass_warm");
}

} // namespace vexadaw::fixesjourney
