// What the user reads and where menus open, in the real main component: the
// rack's + FX and the roll's OPS menus open at the pointer, the score's tempo
// mark (its face, and dotted quarters in 6/8) and its dynamics clear of the
// noteheads, the Time Machine's pinned NOW row, the ruler's chips at three
// window widths, the mixer's fader scale and send knobs, and the status
// line's texts at the smallest window. Text is checked as painted: a
// recording renderer notes each glyph's face, size and place. Runs in
// window_hand_tests (Xvfb, JACK dummy).
#include "GlyphRecorder.h"
#include "WindowTestSupport.h"
#include "arrange/HistoryPanel.h"
#include "control/MenuBuilders.h"
#include "editors/roll/PianoRollEditor.h"
#include "editors/score/ScorePage.h"
#include "look/Fonts.h"
#include "mixer/MixerGeometry.h"
#include "mixer/MixerPanel.h"
#include "musicfont/MusicFont.h"
#include "rack/FxRackPanel.h"
#include "window/MainComponent.h"
#include "window/painting/StatusLine.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::GlyphRecorder;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace legibility
{
struct LegibleSong : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "legible" };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };
    explicit LegibleSong (const char* text) { song ("legible").replaceWithText (text); }
};

const char* legibleKeys = R"({"bpm": 120, "lengthBars": 4, "buses": [{"id": "verb"}], "tracks": [
    {"name": "keys", "source": {"kind": "faust", "id": "pad_warm"}, "sends": [{"bus": "verb", "gainDb": -12}],
     "notes": [{"start": 0, "len": 1, "pitch": 60}, {"start": 2, "len": 1, "pitch": 64}]}]})";

/** Leaves a picture in the gallery for a reviewer to open. */
void keepPicture (const juce::Image& image, const juce::String& name)
{
    const juce::File gallery (VEXADAW_GALLERY);
    gallery.createDirectory();
    juce::FileOutputStream out (gallery.getChildFile (name));
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** Glyphs of the music font that spell one character. */
bool isMusicGlyph (const GlyphRecorder::Glyph& glyph, juce::juce_wchar character)
{
    if (bravuraTypeface() == nullptr ||
        glyph.font.getTypefaceName() != juce::Font (bravuraTypeface()).getTypefaceName())
        return false;
    const auto numbers = GlyphRecorder::numbersOf (glyph.font, juce::String::charToString (character));
    return numbers.size() == 1 && numbers[0] == glyph.number;
}

/** The open popup menu's bounds on the screen (empty when none opens). */
juce::Rectangle<int> openMenuBounds()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    if (! waitFor ([&] { return modal.getNumModalComponents() > 0; }, 5000))
        return {};
    auto* menu = modal.getModalComponent (0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    return menu != nullptr ? menu->getScreenBounds() : juce::Rectangle<int>();
}

void closeMenus()
{
    juce::PopupMenu::dismissAllActiveMenus();
    auto& modal = *juce::ModalComponentManager::getInstance();
    waitFor ([&] { return modal.getNumModalComponents() == 0; }, 5000);
}

/** True when a menu opened at a point: a side of it at the point's x and
    the point within its height (a menu taller than the room below the
    point is moved up, not away). */
bool opensAt (juce::Rectangle<int> menu, juce::Point<int> p)
{
    const bool side = std::abs (menu.getX() - p.x) <= 12 || std::abs (menu.getRight() - p.x) <= 12;
    return side && p.y >= menu.getY() - 12 && p.y <= menu.getBottom() + 12;
}
} // namespace legibility

using namespace legibility;

// The pointer rests where the user clicked; the menu opens with a corner at
// it, not beside the rack or the roll as a whole.
TEST (JourneyLegibility, PlusFxAndOpsMenusOpenAtThePointer)
{
    LegibleSong fx (legibleKeys);
    MainComponent mc;
    mc.setBounds (0, 0, 1220, 720);
    mc.addToDesktop (0);
    mc.setVisible (true);
    ASSERT_TRUE (waitFor ([&] { return mc.getPeer() != nullptr && mc.isShowing(); }, 5000));
    juce::int64 clock = juce::Time::currentTimeMillis();
    auto clickAt = [&] (juce::Component& target, juce::Point<int> local, juce::ModifierKeys button,
                        juce::ModifierKeys keyboard = {})
    {
        const auto screen = target.localPointToGlobal (local);
        juce::Desktop::setMousePosition (screen);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        // The keys held on the keyboard, set after the pointer's move has been
        // read (the window's own X events bring the server's modifiers).
        juce::ModifierKeys::currentModifiers = keyboard;
        const auto inPeer = mc.getLocalPoint (&target, local).toFloat();
        for (auto mods : { button, juce::ModifierKeys() })
            mc.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                                            juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation, clock += 300);
        return screen;
    };

    // "+ FX" on the rack of the keys track.
    mc.openRack (0, 0);
    auto& rack = mc.getRack();
    ASSERT_TRUE (rack.isShowing());
    rack.createComponentSnapshot (rack.getLocalBounds()); // the header places its chips as it paints
    // The "+ FX" control farthest from the rack's edges (its header chip, or
    // the empty chain's first tile), where a menu beside the rack is far off.
    juce::Rectangle<float> add;
    const auto farFromEdges = [&] (juce::Rectangle<float> r)
    { return juce::jmin (r.getCentreX(), (float)rack.getWidth() - r.getCentreX()); };
    for (const auto& hit : rack.hits)
        if (hit.name == "add" && (add.isEmpty() || farFromEdges (hit.area) > farFromEdges (add)))
            add = hit.area;
    ASSERT_FALSE (add.isEmpty()) << "the + FX chip";
    ASSERT_GT (farFromEdges (add), 100.0f);
    const auto fxPointer = clickAt (rack, add.getCentre().toInt(), juce::ModifierKeys::leftButtonModifier);
    const auto fxMenu = openMenuBounds();
    ASSERT_FALSE (fxMenu.isEmpty()) << "+ FX opens its menu";
    EXPECT_TRUE (opensAt (fxMenu, fxPointer))
        << "+ FX: menu " << fxMenu.toString() << ", pointer " << fxPointer.toString();
    closeMenus();

    // Ctrl + right click on a note of the roll: its OPS menu.
    mc.editTrackInRoll (0, false);
    auto& roll = mc.getPianoRoll();
    ASSERT_TRUE (roll.isShowing());
    roll.createComponentSnapshot (roll.getLocalBounds()); // the first paint fits the rows
    const auto note = roll.noteRect (mc.getSession().song().tracks[0].notes[1]).getCentre().toInt();
    ASSERT_EQ (mc.getComponentAt (mc.getLocalPoint (&roll, note)), &roll);
    // Ctrl is held on the keyboard (the window reads it from there), the right button pressed.
    const auto opsPointer = clickAt (
        roll, note, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::ctrlModifier),
        juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    const auto opsMenu = openMenuBounds();
    ASSERT_FALSE (opsMenu.isEmpty()) << "OPS opens its menu";
    EXPECT_TRUE (opensAt (opsMenu, opsPointer))
        << "OPS: menu " << opsMenu.toString() << ", pointer " << opsPointer.toString();
    closeMenus();
    mc.removeFromDesktop();
}

namespace legibility
{
ScorePage& legibleScore (MainComponent& mc)
{
    mc.setSize (1500, 950);
    EXPECT_TRUE (mc.keyPressed (juce::KeyPress (juce::KeyPress::F8Key)));
    auto& page = mc.getScorePage();
    EXPECT_TRUE (page.isVisible());
    page.ensureLayout();
    return page;
}
} // namespace legibility

// The tempo mark reads in the program's text face at 10 px or more (the
// monospaced face's dotted zero made 120 read 128). The engine's tempo
// counts the metre's own beats (eighths in 6/8 and 7/8, halves in 2/2), so the
// mark names that note, and a compound metre is beaten in dotted quarters:
// 6/8 at 160 plays 160 eighths a minute, "dotted quarter = 53.3".
TEST (JourneyLegibility, TheScoresTempoMarkReadsInATextFaceAndNamesTheBeatThatPlays)
{
    struct Case
    {
        const char* song;
        const char* mark;
        bool dotted;
        juce::juce_wchar note;
        const char* picture;
    };
    const Case cases[] = {
        { R"({"bpm": 120, "lengthBars": 2, "tracks": [{"name": "keys", "notes": [
            {"start": 0, "len": 1, "pitch": 72}, {"start": 4, "len": 1, "pitch": 74}]}]})",
          "=120", false, 0xECA5, "4-4" },
        { R"({"bpm": 160, "lengthBars": 2, "meterMap": [{"bar": 0, "num": 6, "den": 8}], "tracks": [
            {"name": "keys", "notes": [{"start": 0, "len": 1.5, "pitch": 72}, {"start": 3, "len": 1.5, "pitch": 74}]}]})",
          "=53.3", true, 0xECA5, "6-8" },
        { R"({"bpm": 160, "lengthBars": 2, "meterMap": [{"bar": 0, "num": 7, "den": 8}], "tracks": [
            {"name": "keys", "notes": [{"start": 0, "len": 1, "pitch": 72}, {"start": 3.5, "len": 1, "pitch": 74}]}]})",
          "=160", false, 0xECA7, "7-8" },
        { R"({"bpm": 90, "lengthBars": 2, "meterMap": [{"bar": 0, "num": 2, "den": 2}], "tracks": [
            {"name": "keys", "notes": [{"start": 0, "len": 2, "pitch": 72}, {"start": 4, "len": 2, "pitch": 74}]}]})",
          "=90", false, 0xECA3, "2-2" },
    };
    const auto sansFace = VexaFonts::sans (12.0f, true).getTypefaceName();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mark);
        LegibleSong fx (c.song);
        MainComponent mc;
        auto& page = legibleScore (mc);
        keepPicture (page.createComponentSnapshot ({ 0, 0, 700, 260 }, true, 1.0f),
                     juce::String ("score_tempo_mark_") + c.picture + ".png");
        const auto glyphs = GlyphRecorder::of (page);
        const auto marks = GlyphRecorder::find (glyphs, c.mark);
        ASSERT_EQ (marks.size(), 1u) << "the mark reads " << c.mark;
        const auto& font = marks[0].front().font;
        EXPECT_EQ (font.getTypefaceName(), sansFace) << "not the monospaced face";
        EXPECT_GE (font.getHeight(), 10.0f);
        if (bravuraTypeface() == nullptr)
            continue;
        // The beat's note before "=", and the augmentation dot between them in 6/8.
        const auto markBox = GlyphRecorder::boundsOf (marks[0]);
        int notes = 0, dots = 0;
        for (const auto& g : glyphs)
            if (g.visible && g.bounds.getRight() <= markBox.getX() + 1.0f &&
                g.bounds.getCentreY() > markBox.getY() - 20.0f && g.bounds.getCentreY() < markBox.getBottom() + 10.0f &&
                g.bounds.getRight() > markBox.getX() - 40.0f)
            {
                notes += isMusicGlyph (g, c.note) ? 1 : 0;
                dots += isMusicGlyph (g, 0xECB7) ? 1 : 0;
            }
        EXPECT_EQ (notes, 1) << "the metre's beat note";
        EXPECT_EQ (dots, c.dotted ? 1 : 0) << "its augmentation dot";
    }
}

// Dynamics hang under the staff's lowest notehead, never on one: a phrase
// that starts on notes two ledger lines under the treble staff.
TEST (JourneyLegibility, TheScoresDynamicsNeverSitOnANotehead)
{
    if (bravuraTypeface() == nullptr)
        GTEST_SKIP() << "no music font: dynamics are not drawn";
    LegibleSong fx (R"({"bpm": 120, "lengthBars": 4, "tracks": [{"name": "keys", "notes": [
        {"start": 0, "len": 1, "pitch": 52, "vel": 0.35}, {"start": 1, "len": 1, "pitch": 79, "vel": 0.35},
        {"start": 2, "len": 1, "pitch": 55, "vel": 0.35}, {"start": 3, "len": 1, "pitch": 81, "vel": 0.35},
        {"start": 8, "len": 1, "pitch": 50, "vel": 1.0}, {"start": 9, "len": 1, "pitch": 79, "vel": 1.0},
        {"start": 10, "len": 1, "pitch": 53, "vel": 1.0}, {"start": 11, "len": 1, "pitch": 84, "vel": 1.0}]}]})");
    MainComponent mc;
    auto& page = legibleScore (mc);
    keepPicture (page.createComponentSnapshot ({ 0, 0, 700, 320 }, true, 1.0f), "score_dynamics_under_the_notes.png");
    const auto glyphs = GlyphRecorder::of (page);
    std::vector<juce::Rectangle<float>> marks;
    for (const auto& g : glyphs)
        for (juce::juce_wchar level : { 0xE52B, 0xE520, 0xE52C, 0xE52D, 0xE522, 0xE52F })
            if (g.visible && isMusicGlyph (g, level))
                marks.push_back (g.bounds);
    ASSERT_GE (marks.size(), 2u) << "a soft and a loud phrase";
    const auto scroll = (float)page.getScroll();
    ASSERT_FALSE (page.geometry().heads.empty());
    for (const auto& mark : marks)
        for (const auto& head : page.geometry().heads)
        {
            const auto box = head.box.translated (0.0f, -scroll);
            EXPECT_FALSE (mark.intersects (box))
                << "dynamic " << mark.toString() << " on the head of note " << head.note << " " << box.toString();
        }
}

// Entries scrolled up under the pinned NOW row do not show through it: the
// row looks the same whatever lies under it.
TEST (JourneyLegibility, TheTimeMachinesPinnedNowRowHidesWhatIsScrolledUnderIt)
{
    LegibleSong fx (legibleKeys);
    MainComponent mc;
    mc.setSize (1220, 720);
    mc.runCommand ("view.history");
    ASSERT_TRUE (mc.isHistoryShown());
    auto& panel = mc.getHistoryPanel();
    panel.nowSeconds = [] { return (juce::int64)1'700'000'000; };
    std::vector<HistoryRev> revs;
    for (int i = 0; i < 30; ++i)
    {
        HistoryRev rev;
        rev.sha = "journal:" + juce::String (1'700'000'000'000LL - i * 60'000LL);
        rev.subject = i % 2 == 0 ? "KEEP: a longer line of words " + juce::String (i) : "saved";
        rev.kind = i % 3;
        rev.epoch = 1'700'000'000 - i * 60;
        revs.push_back (rev);
    }
    panel.setHistory (revs, "legible", false, {}, { "keys" });
    ASSERT_GT (panel.getContentHeight(), panel.listHeight() + 200) << "a list that scrolls";
    const int header = panel.headerHeight();
    // The NOW row less the scroll bar's thumb at the right edge, which moves with the list.
    const juce::Rectangle<int> nowRow (8, header, panel.getWidth() - 28, 30);
    auto rowAt = [&] (float scroll)
    {
        panel.setScroll (scroll);
        return panel.createComponentSnapshot (nowRow, true, 1.0f);
    };
    const auto first = rowAt (60.0f);
    int differing = 0, rowsCompared = 0;
    for (float scroll : { 75.0f, 93.0f, 131.0f, 170.0f })
    {
        const auto other = rowAt (scroll);
        ++rowsCompared;
        for (int y = 0; y < first.getHeight(); ++y)
            for (int x = 0; x < first.getWidth(); ++x)
                differing += first.getPixelAt (x, y) != other.getPixelAt (x, y) ? 1 : 0;
    }
    EXPECT_EQ (differing, 0) << "pixels of the NOW row that change with what is scrolled under it (" << rowsCompared
                             << " scrolls)";
    EXPECT_EQ (panel.rowAt ({ nowRow.getCentreX(), nowRow.getCentreY() }), 0) << "a click there is the NOW row's";
}

// The ruler's section, tempo and metre chips never overlap, at a narrow, the
// default and a wide window: a chip without room before the next bar's chips
// is narrowed or left out.
TEST (JourneyLegibility, TheRulersChipsNeverOverlapAtAnyWidth)
{
    LegibleSong fx (R"({"bpm": 100, "lengthBars": 32,
        "tempoMap": [{"bar": 0, "bpm": 100}, {"bar": 4, "bpm": 104}, {"bar": 5, "bpm": 108.5}, {"bar": 16, "bpm": 96}],
        "meterMap": [{"bar": 0, "num": 4, "den": 4}, {"bar": 4, "num": 7, "den": 8}, {"bar": 6, "num": 4, "den": 4},
                     {"bar": 16, "num": 12, "den": 8}],
        "sections": [{"name": "Intro", "startBar": 0}, {"name": "Groove", "startBar": 4},
                     {"name": "Breakdown", "startBar": 6}, {"name": "Lead", "startBar": 8},
                     {"name": "Outro", "startBar": 16}],
        "tracks": [{"name": "keys", "source": {"kind": "faust", "id": "pad_warm"}, "notes": []}]})");
    MainComponent mc;
    for (auto size : { juce::Point<int> (900, 600), juce::Point<int> (1220, 720), juce::Point<int> (1920, 1080) })
    {
        SCOPED_TRACE (size.toString());
        mc.setSize (size.x, size.y);
        auto& ruler = mc.getRuler();
        ASSERT_EQ (ruler.sections.size(), 5u);
        std::vector<std::pair<juce::String, juce::Rectangle<float>>> chips;
        for (int i = 0; i < (int)ruler.sections.size(); ++i)
            chips.push_back ({ ruler.sections[(size_t)i].name, ruler.sectionChip (i) });
        for (int i = 0; i < (int)ruler.tempoPoints.size(); ++i)
            chips.push_back ({ Ruler::tempoLabel (ruler.tempoPoints[(size_t)i].bpm), ruler.tempoChip (i) });
        for (int i = 0; i < (int)ruler.meterPoints.size(); ++i)
            chips.push_back ({ juce::String (ruler.meterPoints[(size_t)i].num) + "/" +
                                   juce::String (ruler.meterPoints[(size_t)i].den),
                               ruler.meterChip (i) });
        int shown = 0;
        for (size_t a = 0; a < chips.size(); ++a)
        {
            shown += chips[a].second.isEmpty() ? 0 : 1;
            for (size_t b = a + 1; b < chips.size(); ++b)
                EXPECT_FALSE (chips[a].second.intersects (chips[b].second))
                    << chips[a].first << " " << chips[a].second.toString() << " and " << chips[b].first << " "
                    << chips[b].second.toString() << " overlap";
        }
        EXPECT_GE (shown, 5) << "the sections at least";
        keepPicture (ruler.createComponentSnapshot (ruler.getLocalBounds(), true, 1.0f),
                     "ruler_chips_" + juce::String (size.x) + ".png");
        // As painted: each tempo and metre chip shown is drawn whole.
        const auto glyphs = GlyphRecorder::of (ruler);
        for (size_t i = ruler.sections.size(); i < chips.size(); ++i)
            if (! chips[i].second.isEmpty()) // a section's name may be elided, a tempo or metre never
                EXPECT_FALSE (GlyphRecorder::find (glyphs, chips[i].first).empty())
                    << chips[i].first << " is drawn whole";
        // A chip left out is neither drawn nor hit.
        for (int i = 0; i < (int)ruler.meterPoints.size(); ++i)
            if (ruler.meterChip (i).isEmpty())
                EXPECT_EQ (ruler.meterChipAt (ruler.meterChip (i).getCentre().toInt()), -1);
    }
}

// The fader scale's numbers read (8 px or more, whole, clear of the track)
// and a send's knob is as tall as its row with its level beside it.
TEST (JourneyLegibility, TheMixersScaleReadsAndASendKnobShowsItsLevel)
{
    LegibleSong fx (legibleKeys);
    MainComponent mc;
    mc.setSize (1220, 720);
    mc.setEditorMode (1);
    auto& mixer = mc.getMixer();
    ASSERT_TRUE (mixer.isVisible());
    const auto strip = mixer.geometry().trackStrip (0, mixer.scrollX);
    const auto rows = stripLayout (strip, false);
    const auto image = mixer.createComponentSnapshot (mixer.getLocalBounds(), true, 1.0f);
    keepPicture (image.getClippedImage (strip.expanded (4)), "mixer_scale_and_sends.png");
    const auto track = faderTrackOf (rows[StripRows::fader]);
    const auto marks = faderScaleMarks (rows[StripRows::fader], false);
    ASSERT_EQ (marks.size(), 4u);
    for (size_t i = 0; i < marks.size(); ++i)
    {
        const auto& mark = marks[i];
        SCOPED_TRACE (mark.text);
        EXPECT_GE (mark.font.getHeight(), 8.0f);
        EXPECT_LE (mark.font.getStringWidthFloat (mark.text), mark.box.getWidth()) << "the number is drawn whole";
        EXPECT_GE (mark.box.getX(), (float)strip.getX() + 2.0f) << "inside the strip";
        EXPECT_LE (mark.box.getRight(), track.getX()) << "left of the track";
        if (i > 0)
            EXPECT_FALSE (mark.box.intersects (marks[i - 1].box));
        // Painted: light pixels in its box, where the number is.
        int light = 0;
        const auto box = mark.box.getSmallestIntegerContainer().getIntersection (image.getBounds());
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                light += image.getPixelAt (x, y).getPerceivedBrightness() > 0.35f ? 1 : 0;
        EXPECT_GT (light, 8);
    }

    // The send to "verb" at -12 dB: its knob fills its row, its level beside it.
    const auto sends = rows[StripRows::sends];
    bool level = false;
    for (const auto& run : GlyphRecorder::find (GlyphRecorder::of (mixer), "-12"))
        level = level || sends.toFloat().contains (GlyphRecorder::boundsOf (run));
    EXPECT_TRUE (level) << "the send's level in dB";
    const auto knob = mixer.createComponentSnapshot (sends, true, 1.0f);
    int left = knob.getWidth(), right = -1, top = knob.getHeight(), bottom = -1;
    for (int y = 0; y < knob.getHeight(); ++y)
        for (int x = 0; x < knob.getWidth(); ++x)
        {
            const auto c = knob.getPixelAt (x, y);
            if (c.getRed() > 150 && c.getRed() > c.getBlue() + 60 && c.getGreen() > 60)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }
        }
    EXPECT_GE (bottom - top + 1, 14) << "the knob's arc";
    EXPECT_GE (sends.getHeight(), 18);
}

// Every status text at the smallest window (640 x 400): the line keeps clear
// of the top bar's controls and shows the text whole or the words that fit
// and "...", never a word cut, inside its box.
TEST (JourneyLegibility, EveryStatusTextFitsItsBoxAtTheSmallestWindow)
{
    LegibleSong fx (legibleKeys);
    MainComponent mc;
    mc.setSize (640, 400);
    StatusLine* line = nullptr;
    for (auto* c : static_cast<juce::Component&> (mc).getChildren())
        if (auto* s = dynamic_cast<StatusLine*> (c))
            line = s;
    ASSERT_NE (line, nullptr);
    const auto box = line->getBounds();
    ASSERT_GE (box.getWidth(), 120) << "room for a few words";
    for (auto* c : static_cast<juce::Component&> (mc).getChildren())
        if (c != line && c->isVisible() && dynamic_cast<juce::Button*> (c) != nullptr)
            EXPECT_FALSE (c->getBounds().intersects (box)) << c->getName() << " under the status line";

    const char* texts[] = {
        "WELCOME - press Enter to hear your first track in ~15s (or type any genre: trap, dnb, house)",
        "take merged into demo_track",
        "take pending on demo_track - 3 tracks changed",
        "looping bars 9-16 (8 bars)",
        "loop off",
        "send updated",
        "track added: Marimba  |  9 tracks",
        "track deleted  |  8 tracks",
        "master check: rendering + measuring vs house...",
        "auto-master: converging vs house (renders + measures)...",
        "tuned vox: 41/52 notes - median 12 cents off, now 2",
        "REC on 'vox'  |  1/2 inputs armed - the count-in starts on play",
        "auditioning crate: amen_break_170 - stop brings the song back",
        "THE THRESHOLD: vocal_take_final.wav -> vocal_take_final at bar 9",
        "rack: keys - knobs edit live AND persist",
        "CLOCK IN -> 121.4 (external gear is the conductor)",
        "! export failed: tools/export_master.py exited with 3 (disk full)",
        "TIME MACHINE: saved 14:02:11 on canvas - KEEP restores it, PASS goes back",
    };
    for (const char* text : texts)
    {
        SCOPED_TRACE (text);
        mc.setStatus (text);
        ASSERT_EQ (mc.getStatus(), text);
        line->setScrollStart (juce::Time::getMillisecondCounter()); // at rest: the first pause
        const auto shown =
            StatusLine::elideAtWord (StatusLine::oneLine (text), line->getFont(),
                                     (float)line->getBorderSize().subtractedFrom (line->getLocalBounds()).getWidth());
        // Whole, or whole words and "...".
        if (shown != juce::String (text))
        {
            ASSERT_TRUE (shown.endsWith ("...")) << shown;
            const auto words = shown.dropLastCharacters (3);
            EXPECT_TRUE (juce::String (text).startsWith (words)) << shown;
            EXPECT_TRUE (words.isEmpty() || juce::String (text)[words.length()] == ' ' || words.endsWithChar (' '))
                << "a word cut: " << shown;
            EXPECT_GE (words.trim().length(), 8) << "a few words show";
        }
        // Painted inside its box.
        juce::Image image (juce::Image::ARGB, line->getWidth(), line->getHeight(), true);
        GlyphRecorder recorder (image);
        {
            juce::Graphics g (recorder);
            line->paintEntireComponent (g, true);
        }
        int visible = 0;
        for (const auto& glyph : recorder.glyphs)
            if (glyph.visible)
            {
                ++visible;
                EXPECT_TRUE (line->getLocalBounds().toFloat().expanded (0.5f).contains (glyph.bounds))
                    << glyph.bounds.toString();
            }
        EXPECT_EQ (visible, shown.removeCharacters (" ").length()) << "every glyph of \"" << shown << "\" shows";
        EXPECT_EQ (line->getTooltip(), juce::String (text)) << "the whole text on hover";
    }
}

// The Connectors menu greys what this build cannot run (the project's own
// tools say so and why) and keeps the rest: the user learns it from the
// menu, not from a failed run.
TEST (JourneyLegibility, TheConnectorsMenuGreysWhatThisBuildCannotRunAndSaysWhy)
{
    LegibleSong fx (legibleKeys);
    const juce::File source (VEXADAW_SOURCE_ROOT);
    ASSERT_TRUE (fx.root.getChildFile ("tools").createDirectory());
    for (auto* tool : { "als_import.py", "flp_import.py", "rekordbox_import.py", "stems_import.py", "als_export.py",
                        "dawproject_import.py", "reaper_bridge.py" })
        if (source.getChildFile ("tools").getChildFile (tool).existsAsFile())
            ASSERT_TRUE (source.getChildFile ("tools").getChildFile (tool).copyFileTo (
                fx.root.getChildFile ("tools").getChildFile (tool)));
    MainComponent mc;
    const auto entries = listMenu (mc.getMenuForIndex (4, "Connectors"));
    auto entry = [&] (const juce::String& start) -> const MenuEntry*
    {
        for (const auto& e : entries)
            if (e.path.startsWith (start))
                return &e;
        return nullptr;
    };
    struct Case
    {
        const char* item;
        bool runs;
        const char* why;
    };
    const Case cases[] = {
        { "Ableton Live (.als)", false, "not in this build: the format has no published reference to read it by" },
        { "FL Studio (.flp)", false, "not in this build: the format has no published reference to read it by" },
        { "Song Audio -> Stems Session", false, "it needs a trained separation model" },
        { "Rekordbox Collection", false, "no reference or sample collection" },
        { "DAWproject - Bitwig", true, "" },
        { "REAPER (.rpp)", true, "" },
        { "Standard MIDI File (.mid)", true, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item);
        const auto* e = entry (c.item);
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (e->enabled, c.runs) << e->path;
        EXPECT_TRUE (e->path.contains (c.why)) << e->path;
    }
    // The export of a Live set too (the second "Ableton Live" item).
    int liveItems = 0;
    for (const auto& e : entries)
        if (e.path.startsWith ("Ableton Live (.als)"))
        {
            ++liveItems;
            EXPECT_FALSE (e.enabled) << e.path;
            EXPECT_TRUE (e.path.contains ("to write it by") || e.path.contains ("to read it by")) << e.path;
        }
    EXPECT_EQ (liveItems, 2);
}
