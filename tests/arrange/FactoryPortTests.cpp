// The engine room painted into images and driven with synthetic mouse events
// (no display needed); the PNGs land in the build tree's gallery.
#include "LookTestEnvironment.h"

#include "arrange/FactoryPort.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
// The only field set is the id, which is what the tests read back from the effect chain:
// "fx_reverb" comes out as REVERB. Every other field keeps its default.
SongFx effect (const char* id)
{
    SongFx fx;
    fx.id = id;
    return fx;
}

// A return bus known only by its id. Sends name their target by this same string, so a send to an
// id that no bus carries leads nowhere.
SongBus bus (const char* id)
{
    SongBus b;
    b.id = id;
    return b;
}

// Eight bars of four beats, so 32 beats in all. Gains run 0, -3, -6, -9 dB and repeat, pitches
// stay within 48 to 71, and the sections start at bars 0 and 4. The wheel, ruler and fader tests
// compute their expected values from these numbers, so a change here moves them too.
Song songWith (int tracks, int notesPerTrack = 8, bool sections = true)
{
    Song s;
    s.lengthBars = 8;
    s.bpm = 124;
    s.key = "A minor";
    if (sections)
        s.sections = { { "intro", 0 }, { "drop", 4 } };
    for (int i = 0; i < tracks; ++i)
    {
        SongTrack t;
        t.name = "track " + juce::String (i);
        t.gainDb = -3.0 * (i % 4);
        // The divisor packs more notes into the same 32 beats. With 8 notes it is 1 and they start
        // at beats 0, 4 up to 28; with 600 it is 75 and the last one starts at 599 x 4 / 75, about
        // 31.95. Below 8 notes the integer division gives 0, which the max turns into 1.
        for (int n = 0; n < notesPerTrack; ++n)
            t.notes.push_back ({ (double)n * 4.0 / std::max (1, notesPerTrack / 8), 0.5, 48 + (n * 5) % 24, 0.8, 1.0 });
        s.tracks.push_back (t);
    }
    return s;
}

/** A port of a given size fed once with a song. */
struct PortRig
{
    // The callbacks below only record what the port asks for and never write to the song. A
    // gesture therefore leaves gain and playhead as they were, and the next gesture starts from
    // the same values until a test edits the song or the feed itself.
    FactoryPort port;
    Song song;
    SongDiff diff;
    // Holds a pointer to the song member above rather than a copy, so an edit to rig.song is part
    // of the next feed without any reassignment.
    FactoryPort::Feed feed;
    std::vector<double> seeks;
    std::vector<std::pair<int, bool>> selects;
    std::vector<int> mutes, solos;
    std::vector<std::pair<double, double>> loops;
    std::vector<std::pair<int, double>> gains;
    int plays = 0, stops = 0, dives = 0;

    // The song is taken by value and moved in, so each rig owns its own. The closing send() means
    // a test starts with a port that has been fed and rendered, with row, fader and section
    // rectangles to aim at.
    explicit PortRig (int width = 1200, int height = 190, Song s = songWith (4))
        : song (std::move (s))
    {
        port.setSize (width, height);
        port.onSeek = [this] (double b) { seeks.push_back (b); };
        port.onSelectTrack = [this] (int t, bool add) { selects.emplace_back (t, add); };
        port.onToggleMute = [this] (int t) { mutes.push_back (t); };
        port.onToggleSolo = [this] (int t) { solos.push_back (t); };
        port.onLoopRange = [this] (double a, double b) { loops.emplace_back (a, b); };
        port.onTrackGain = [this] (int t, double g) { gains.emplace_back (t, g); };
        port.onTogglePlay = [this] { ++plays; };
        port.onStop = [this] { ++stops; };
        port.onDive = [this] { ++dives; };
        feed.song = &song;
        feed.playheadBeat = 0.0;
        send();
    }

    // One feed is one tick for the level hold, which is why the meter test counts calls. Rendering
    // follows at once, so a test that wants to see the stale state has to call port.feed directly.
    void send()
    {
        port.feed (feed);
        port.renderIfStale();
    }

    // The image starts out fully transparent, so any pixel with alpha was put there by the port.
    juce::Image paint()
    {
        juce::Image image (juce::Image::ARGB, port.getWidth(), port.getHeight(), true);
        juce::Graphics g (image);
        port.paint (g);
        return image;
    }

    // The press position is passed separately from the current one, because JUCE measures the drag
    // distance between the two. Press time and event time are the same, and JUCE's own "was
    // dragged" flag stays false even for drags.
    juce::MouseEvent event (juce::Point<float> p, juce::Point<float> down, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        const auto when = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &port, &port, when, down, when, clicks, false);
    }

    void click (juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        port.mouseDown (event (at, at, mods));
        port.mouseUp (event (at, at, mods));
    }

    // One press, a single move straight to the end point, then the release. A drag callback that
    // fires per move is thus recorded once, which the size checks on seeks and gains count on.
    void drag (juce::Point<float> from, juce::Point<float> to,
               juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        port.mouseDown (event (from, from, mods));
        port.mouseDrag (event (to, from, mods));
        port.mouseUp (event (to, from, mods));
    }

    /** Turns the panel over: FLIP, then the timer's steps. */
    void flip()
    {
        // The layout is read before the click, while the front still shows. Twelve animation steps
        // run the turn to its end without a real timer, and the last render then caches the back.
        const auto l = port.layout();
        click (l.flip.getCentre());
        for (int k = 0; k < 12; ++k)
            port.animate();
        port.renderIfStale();
    }

    // Inverts the ruler's mapping: beats spread evenly over strip A. In the 32 beat song, beat 8
    // lies a quarter of the way along. The y, 12 px below the inner top, falls on the ruler rather
    // than on the section band or a row.
    juce::Point<float> rulerPoint (double beat) const
    {
        const auto l = port.layout();
        const double total = song.totalBeats();
        return { l.stripA.getX() + (float)(beat / total) * l.stripA.getWidth(), l.inner.getY() + 12.0f };
    }
};

// Pixels with an alpha of 200 or less are left out, so faint antialiased edges do not count. A
// brightness limit of -1 lets even black through and turns this into a count of all nearly opaque
// pixels.
int countBrightPixels (const juce::Image& image, juce::Rectangle<int> area, float brightness)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > brightness && image.getPixelAt (x, y).getAlpha() > 200)
                ++n;
    return n;
}

// The loops run over the first image only, so both must have the same size. The callers compare
// paintings of rigs that are all 1200 x 190.
bool imagesEqual (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

TEST (FactoryPort, GeometryFollowsThePanelSize)
{
    struct Case
    {
        int width, height;
        bool panelB, buttons;
    };
    // side = max(0.62 x half the inner height, 18): 36 px needs an inner panel
    // about 116 px high; B needs strip A wider than 640 px.
    for (const auto& c : { Case{ 1200, 190, true, true }, Case{ 1200, 120, true, false }, Case{ 760, 190, false, true },
                           Case{ 860, 150, true, true }, Case{ 300, 60, false, false } })
    {
        const auto l = FactoryPort::layoutFor ({ 0.0f, 0.0f, (float)c.width, (float)c.height });
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        EXPECT_EQ (l.hasPanelB, c.panelB);
        EXPECT_EQ (l.hasButtons, c.buttons);
        // Ties the flag to the size it is derived from: buttons exist exactly when their side
        // reaches 36 px, whatever the case's own expectation says.
        EXPECT_EQ (l.hasButtons, l.side >= 36.0f);
        if (l.hasPanelB)
        {
            EXPECT_FLOAT_EQ (l.panelB.getWidth(), 148.0f);
        }
    }
}

TEST (FactoryPort, PaintsNothingBelowSixteenPixelsAndTheTitleOnlyOnAWideInnerPanel)
{
    // One side below 16 px is enough, however large the other is. The limit of -1 makes even a
    // dark body fail the check.
    for (auto size : { juce::Point<int> (15, 190), juce::Point<int> (900, 15) })
    {
        PortRig rig (size.x, size.y);
        const auto image = rig.paint();
        EXPECT_EQ (countBrightPixels (image, image.getBounds(), -1.0f), 0);
    }

    // Inner width = width - 2 - 2 x pad: about 480 at 506 px.
    const auto titleInk = [] (int width)
    {
        PortRig rig (width, 190);
        rig.feed.playheadBeat = -1.0;
        rig.send();
        const auto l = rig.port.layout();
        const auto image = rig.paint();
        return countBrightPixels (
            image,
            juce::Rectangle<float> (l.stripA.getX() + 12.0f, l.inner.getY() + 11.0f, 120.0f, 12.0f).toNearestInt(),
            0.55f);
    };
    EXPECT_GT (titleInk (760), 20);
    EXPECT_EQ (titleInk (500), 0);
}

TEST (FactoryPort, TwentyTracksGiveTwelveRowsAndTenFaders)
{
    PortRig rig (1200, 190, songWith (20));
    EXPECT_EQ (rig.port.getRowRects().size(), 12u);
    EXPECT_EQ (rig.port.getRowTracks().back(), 11);
    EXPECT_EQ (rig.port.getFaderRects().size(), 10u);
    const auto last = rig.port.getRowRects().back();
    // One pixel below the twelfth row belongs to no track. A lookup that simply divided by the row
    // height would answer with track 12, which has no row.
    EXPECT_EQ (rig.port.rowAt ({ last.getCentreX(), last.getBottom() + 1.0f }), -1);

    // Without sections the rows start 7 px below the strip and no spans exist.
    PortRig bare (1200, 190, songWith (20, 8, false));
    EXPECT_TRUE (bare.port.getSectionSpans().empty());
    EXPECT_FLOAT_EQ (bare.port.getRowRects().front().getY(), bare.port.layout().stripA.getY() + 7.0f);
    EXPECT_EQ (rig.port.getSectionSpans().size(), 2u);

    LookTest::writeGallery (rig.paint(), "factory_port_front");
}

TEST (FactoryPort, TheContentHashFollowsEveryShownValue)
{
    const auto base = songWith (3);
    SongDiff diff;
    diff.tracks.resize (3);
    // The proposed note sits in the diff and not in the song, so the hash has to read both. The
    // "take note" case below removes the diff and expects a different hash.
    diff.tracks[1].added.push_back ({ 2.0, 0.5, 64, 0.9, 1.0 });
    FactoryPort::Feed feed;
    feed.takeDiff = &diff;
    // Works on a copy of the feed, so a change made for one case cannot leak into the next. The
    // hash function is static and needs no port.
    const auto hashOf = [&] (const Song& s, const std::function<void (FactoryPort::Feed&)>& change = {})
    {
        auto f = feed;
        f.song = &s;
        if (change)
            change (f);
        return FactoryPort::computeContentHash (f);
    };
    const auto reference = hashOf (base);

    using SongChange = std::function<void (Song&)>;
    const std::vector<std::pair<const char*, SongChange>> songChanges = {
        { "note start", [] (Song& s) { s.tracks[0].notes[2].start += 0.25; } },
        { "note pitch", [] (Song& s) { s.tracks[0].notes[2].pitch += 1; } },
        { "note velocity", [] (Song& s) { s.tracks[2].notes[0].vel = 0.3; } },
        { "note length", [] (Song& s) { s.tracks[1].notes[0].len = 2.0; } },
        { "gain", [] (Song& s) { s.tracks[1].gainDb = -7.5; } },
        { "mute", [] (Song& s) { s.tracks[2].muted = true; } },
        { "colour", [] (Song& s) { s.tracks[0].color = "#ff0000"; } },
        { "name", [] (Song& s) { s.tracks[0].name = "bass"; } },
        { "effect", [] (Song& s) { s.tracks[0].fx.push_back (effect ("fx_reverb")); } },
        { "send level",
          [] (Song& s) {
              s.tracks[0].sends.push_back ({ "verb", -12.0 });
          } },
        { "bus", [] (Song& s) { s.buses.push_back (bus ("verb")); } },
        { "section", [] (Song& s) { s.sections[1].name = "break"; } },
        { "length", [] (Song& s) { s.lengthBars = 16; } },
        { "clip",
          [] (Song& s)
          {
              SongAudioClip clip;
              clip.startBeat = 4.0;
              clip.lengthBeats = 2.0;
              s.tracks[0].audioClips.push_back (clip);
          } },
        { "automation",
          [] (Song& s) {
              s.tracks[0].automation.push_back ({ "gainDb", { { 0, -6 }, { 8, 0 } } });
          } },
        { "metre",
          [] (Song& s) {
              s.meterMap.push_back ({ 2, 3, 4 });
          } },
    };
    for (const auto& [what, change] : songChanges)
    {
        // Each case starts from a fresh copy of the base song. If the changes piled up, the first
        // one would keep all later hashes different and hide a value that the hash leaves out.
        auto changed = base;
        change (changed);
        EXPECT_NE (hashOf (changed), reference) << what;
    }
    using FeedChange = std::function<void (FactoryPort::Feed&)>;
    const std::vector<std::pair<const char*, FeedChange>> feedChanges = {
        { "mode", [] (FactoryPort::Feed& f) { f.mode = FactoryPort::hearing; } },
        { "tempo", [] (FactoryPort::Feed& f) { f.bpm = 90; } },
        { "key", [] (FactoryPort::Feed& f) { f.key = "C"; } },
        { "primary", [] (FactoryPort::Feed& f) { f.primaryTrack = 1; } },
        { "selection", [] (FactoryPort::Feed& f) { f.selected = { 2 }; } },
        { "solo", [] (FactoryPort::Feed& f) { f.soloed = { 0 }; } },
        { "take note", [&] (FactoryPort::Feed& f) { f.takeDiff = nullptr; } },
    };
    for (const auto& [what, change] : feedChanges)
        EXPECT_NE (hashOf (base, change), reference) << what;

    // What is not drawn does not count: the 601st note of a row, a 13th track.
    auto many = songWith (13, 600);
    const auto manyHash = hashOf (many);
    many.tracks[0].notes.push_back ({ 1.0, 0.5, 70, 0.8, 1.0 });
    many.tracks[12].notes[0].pitch = 20;
    EXPECT_EQ (hashOf (many), manyHash);

    // A feed whose hash changed marks the cache stale.
    PortRig rig;
    EXPECT_FALSE (rig.port.isDirty());
    rig.song.tracks[0].notes[0].pitch += 2;
    // Calls feed without rendering, since send() would render at once and clear the flag being
    // checked.
    rig.port.feed (rig.feed);
    EXPECT_TRUE (rig.port.isDirty());
}

TEST (FactoryPort, LevelHoldFallsAfterThirtySixTicksAndTheClipLampStaysUntilClicked)
{
    PortRig rig;
    rig.feed.levelDb = -6.0f;
    rig.send();
    rig.feed.levelDb = -40.0f;
    // Each send is one tick. The peak of -6 dB holds through 36 quieter ticks, and the 37th lowers
    // it by 0.45 dB to -6.45.
    for (int k = 0; k < 36; ++k)
        rig.send();
    EXPECT_FLOAT_EQ (rig.port.getPeakHoldDb(), -6.0f);
    rig.send();
    EXPECT_NEAR (rig.port.getPeakHoldDb(), -6.45f, 1e-4);

    // A level of -0.1 dB lights the lamp. The hundred quiet ticks that follow are far more than
    // the 36 of the peak hold, so the lamp cannot be running on that countdown.
    rig.feed.levelDb = -0.1f;
    rig.send();
    rig.feed.levelDb = -30.0f;
    for (int k = 0; k < 100; ++k)
        rig.send();
    EXPECT_TRUE (rig.port.isClipLatched());
    const auto lamp = FactoryPort::clipLampBox (rig.port.layout());
    EXPECT_EQ (rig.port.buttonAt (lamp.getCentre()), FactoryPort::clipLamp);
    rig.click (lamp.getCentre());
    EXPECT_FALSE (rig.port.isClipLatched());
    // Once it is out, the lamp is no longer a button, so the same point now hits nothing.
    EXPECT_EQ (rig.port.buttonAt (lamp.getCentre()), FactoryPort::noButton);
}

TEST (FactoryPort, BackSideShowsTheEffectChainAndDrawsOnlySendsIntoShownReturns)
{
    SongTrack t;
    for (auto id : { "fx_reverb", "fx_delay", "eq", "comp", "gate" })
        t.fx.push_back (effect (id));
    // The "fx_" prefix goes, names turn to capitals, and after the first three the rest become a
    // count: five effects give three names and +2. A long name is cut to nine letters, so
    // "longdelayline" ends as LONGDELAY.
    EXPECT_EQ (FactoryPort::effectChainText (t), "REVERB > DELAY > EQ +2");
    t.fx.resize (1);
    EXPECT_EQ (FactoryPort::effectChainText (t), "REVERB");
    t.fx[0].id = "fx_longdelayline";
    EXPECT_EQ (FactoryPort::effectChainText (t), "LONGDELAY");

    auto song = songWith (3);
    for (auto id : { "a", "b", "c", "d", "e" })
        song.buses.push_back (bus (id));
    // Builds a new rig per song and paints its back, with size and playhead the same each time.
    // Any difference between two results therefore comes from the songs.
    const auto backOf = [] (const Song& s)
    {
        PortRig rig (1200, 190, s);
        rig.flip();
        EXPECT_EQ (rig.port.getCachedSide(), 1);
        return rig.paint();
    };
    const auto plain = backOf (song);
    // Bus "e" exists but is the fifth and has no return on the panel, while "nowhere" is no bus at
    // all. Both must leave the picture unchanged to the pixel, so no cable may end in empty space.
    for (auto bus : { "e", "nowhere" })
    {
        auto withSend = song;
        withSend.tracks[1].sends.push_back ({ bus, -3.0 });
        EXPECT_TRUE (imagesEqual (backOf (withSend), plain)) << bus;
    }
    auto shown = song;
    shown.tracks[1].sends.push_back ({ "b", -3.0 });
    const auto withCable = backOf (shown);
    EXPECT_FALSE (imagesEqual (withCable, plain));
    LookTest::writeGallery (withCable, "factory_port_back");

    // No tracks: no back panel, plates or cables; the body stays.
    PortRig empty (1200, 190, Song{});
    empty.flip();
    EXPECT_TRUE (empty.port.getRowRects().empty());
    EXPECT_EQ (empty.port.getOutputSocket(), juce::Point<float>());
}

TEST (FactoryPort, SnapFlipStartsOnTheBack)
{
    // The variable has to be set before the rig exists, because its constructor builds, feeds and
    // renders the port. It is removed right afterwards so that rigs built later in this process
    // start on the front.
    setenv ("VEXADAW_SNAP_FLIP", "1", 1);
    PortRig rig;
    unsetenv ("VEXADAW_SNAP_FLIP");
    EXPECT_TRUE (rig.port.isFlipped());
    EXPECT_EQ (rig.port.getCachedSide(), 1);
    EXPECT_FLOAT_EQ (rig.port.getFlipProgress(), 1.0f);
}

TEST (FactoryPort, RulerGesturesSeekAndSetOrClearTheLoop)
{
    PortRig rig;
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    // A range of 0.4 beats is too short to be a loop and clears it, reported as the pair -1, -1.
    // The drag from 8 to 16 sets one.
    rig.drag (rig.rulerPoint (4.0), rig.rulerPoint (4.4), shift);
    rig.drag (rig.rulerPoint (8.0), rig.rulerPoint (16.0), shift);
    ASSERT_EQ (rig.loops.size(), 2u);
    EXPECT_EQ (rig.loops[0], std::make_pair (-1.0, -1.0));
    EXPECT_NEAR (rig.loops[1].first, 8.0, 0.1);
    EXPECT_NEAR (rig.loops[1].second, 16.0, 0.1);
    // The range under the mouse exists only during the drag; after the release its start is back
    // at -1.
    EXPECT_DOUBLE_EQ (rig.port.getRangeStart(), -1.0);

    // A press on the ruler seeks at once and keeps seeking on any move.
    const auto from = rig.rulerPoint (2.0);
    rig.port.mouseDown (rig.event (from, from, juce::ModifierKeys::leftButtonModifier));
    ASSERT_EQ (rig.seeks.size(), 1u);
    EXPECT_NEAR (rig.seeks[0], 2.0, 0.1);
    // Two pixels are enough here, unlike on a row, where a move of less than five still counts as
    // a click.
    rig.port.mouseDrag (rig.event (from.translated (2.0f, 0.0f), from, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (rig.seeks.size(), 2u);
    rig.port.mouseUp (rig.event (from.translated (2.0f, 0.0f), from, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (rig.selects.empty());
}

TEST (FactoryPort, FivePixelsDecideBetweenSelectAndScrub)
{
    PortRig rig;
    const auto row = rig.port.getRowRects()[2].getCentre();
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    // Four pixels stay a click: the release selects track 2, and ctrl makes it an addition to the
    // selection. At five pixels the same gesture becomes a scrub, which seeks and selects nothing.
    rig.drag (row, row.translated (4.0f, 0.0f), ctrl);
    ASSERT_EQ (rig.selects.size(), 1u);
    EXPECT_EQ (rig.selects[0], std::make_pair (2, true));
    EXPECT_TRUE (rig.seeks.empty());

    rig.drag (row, row.translated (5.0f, 0.0f));
    EXPECT_EQ (rig.selects.size(), 1u);
    EXPECT_EQ (rig.seeks.size(), 1u);

    // The section band seeks to the section's start instead of selecting.
    const auto span = rig.port.getSectionSpans()[1];
    rig.click ({ span.x0 + 4.0f, rig.port.layout().stripA.getY() + 2.0f });
    // The second section starts at bar 4, and 4 bars of 4 beats make beat 16. The seek goes there
    // and not to the beat under the mouse.
    EXPECT_DOUBLE_EQ (rig.seeks.back(), 16.0);
}

TEST (FactoryPort, ButtonsActOnlyWhenReleasedOverThePressedOne)
{
    PortRig rig;
    const auto l = rig.port.layout();
    // Pressed on play and let go over stop, neither acts, so sliding off a button cancels it.
    rig.drag (l.play.getCentre(), l.stop.getCentre());
    EXPECT_EQ (rig.plays, 0);
    EXPECT_EQ (rig.stops, 0);
    rig.click (l.play.getCentre());
    rig.click (l.stop.getCentre());
    rig.click (l.tab.getCentre());
    EXPECT_EQ (rig.plays, 1);
    EXPECT_EQ (rig.stops, 1);
    EXPECT_EQ (rig.dives, 1);
    // A double click on a button must not dive as well, so the count stays at the one from the
    // tab. On a row it does dive.
    rig.port.mouseDoubleClick (rig.event (l.play.getCentre(), l.play.getCentre(), {}, 2));
    EXPECT_EQ (rig.dives, 1);
    const auto row = rig.port.getRowRects()[0].getCentre();
    rig.port.mouseDoubleClick (rig.event (row, row, {}, 2));
    EXPECT_EQ (rig.dives, 2);
}

TEST (FactoryPort, FadersRideGainOnTheFrontOnlyWhileMuteAndSoloWorkOnBothSides)
{
    PortRig rig;
    const auto fader = rig.port.getFaderRects()[1].getCentre();
    // Up is louder, at 0.22 dB per pixel: 10 px add 2.2 dB, taking track 1 from -3 to -0.8.
    rig.drag (fader, fader.translated (0.0f, -10.0f));
    ASSERT_EQ (rig.gains.size(), 1u);
    EXPECT_EQ (rig.gains[0].first, 1);
    EXPECT_NEAR (rig.gains[0].second, rig.song.tracks[1].gainDb + 2.2, 1e-6);
    // 400 px would add 88 dB, so the result stops at the upper limit of +6. The drag starts from
    // -3 again because the rig never wrote the first gain into the song.
    rig.drag (fader, fader.translated (0.0f, -400.0f));
    EXPECT_DOUBLE_EQ (rig.gains.back().second, 6.0);

    rig.flip();
    const auto gainsBefore = rig.gains.size();
    rig.drag (fader, fader.translated (0.0f, -10.0f));
    EXPECT_EQ (rig.gains.size(), gainsBefore);
    const auto plate = rig.port.getRowRects()[3].getCentre();
    // On a row the right button asks for mute and the middle one for solo. The index handed over
    // is the track's, here 3.
    rig.click (plate, juce::ModifierKeys::rightButtonModifier);
    rig.click (plate, juce::ModifierKeys::middleButtonModifier);
    EXPECT_EQ (rig.mutes, std::vector<int> ({ 3 }));
    EXPECT_EQ (rig.solos, std::vector<int> ({ 3 }));
    rig.drag (rig.rulerPoint (1.0), rig.rulerPoint (3.0));
    EXPECT_FALSE (rig.seeks.empty());
}

TEST (FactoryPort, WheelStepsFourBeatsAndStopsAtTheSongEnds)
{
    PortRig rig;
    const auto at = rig.port.getRowRects()[0].getCentre();
    // Feeds the playhead first, since each step counts from the last fed position. Up goes back
    // and down goes forward. The last recorded seek is returned, so every call must cause one.
    const auto wheel = [&] (float dy, double playhead, juce::ModifierKeys mods = {})
    {
        rig.feed.playheadBeat = playhead;
        rig.send();
        juce::MouseWheelDetails d{};
        d.deltaY = dy;
        rig.port.mouseWheelMove (rig.event (at, at, mods), d);
        return rig.seeks.back();
    };
    // Two minus four would be -2 and stops at 0; the next call goes from 2 to 6. With shift the
    // step is 16 beats, so 2 becomes 18. From 30 the step would reach 34 but stops at the song's
    // 32 beats, and a playhead of -1 also ends at 0.
    EXPECT_DOUBLE_EQ (wheel (0.5f, 2.0), 0.0);
    EXPECT_DOUBLE_EQ (wheel (-0.5f, 2.0), 6.0);
    EXPECT_DOUBLE_EQ (wheel (-0.5f, 2.0, juce::ModifierKeys::shiftModifier), 18.0);
    EXPECT_DOUBLE_EQ (wheel (-0.5f, 30.0), 32.0);
    EXPECT_DOUBLE_EQ (wheel (0.5f, -1.0), 0.0);
}
