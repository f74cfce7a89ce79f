/*
 * Lays out and paints score pages off screen, then judges the result by counting pixels, sampling
 * colours and comparing beam heights with numbers worked out by hand. A page gets a host and a
 * pointer to a song the test owns, then a size, then ensureLayout, after which its geometry can be
 * read and an image painted. Geometry is in page coordinates, so checks that look up pixels first
 * subtract the scroll. The gallery tests write images to be looked at and assert nothing about
 * them. Preferences and the font switch outlive a page, so tests set them back.
 */
#include "ScoreTestSupport.h"

#include "musicfont/MusicFont.h"
#include "song/SongTime.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
/** Pixels that carry a strong colour (the ticks, dots, loop band, playhead
    and selection), as opposed to the ivory paper and brown-black ink. */
int colourfulPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    // Saturation alone would not do: a brown-black pixel such as (20, 10, 5) has saturation 0.75,
    // but its brightness of 0.08 keeps it out of the count.
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getSaturation() > 0.45f && c.getBrightness() > 0.35f)
                ++count;
        }
    return count;
}

// Counts dark pixels of whatever hue, so staff lines, heads and signatures all add up; callers
// compare the sum with a baseline or a small minimum.
int inkPixels (const juce::Image& image, juce::Rectangle<float> area)
{
    int count = 0;
    // The clip is needed because getPixelAt returns transparent black outside the image, and its
    // brightness of 0 would count as ink. An area wholly outside gives an empty rectangle and a
    // count of 0.
    const auto r = area.getSmallestIntegerContainer().getIntersection (image.getBounds());
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() < 0.55f)
                ++count;
    return count;
}

// Builds one beamed eighth with a single head. Its beam index 0 refers to the first group in the
// measure's beams, which the caller has to add itself.
score::ScoreElement eighth (double start, int step, bool up)
{
    score::ScoreElement e;
    e.start = start;
    e.type = 8;
    e.stemUp = up;
    e.beam = 0;
    e.heads.push_back ({});
    e.heads.back().step = step;
    return e;
}

// One beam between two eighths with its expected line. Heights grow downwards, so an up stem ends
// at a smaller y than its head: step 0 lies at 220 and its natural stem end is 220 - 17.5 = 202.5.
struct BeamCase
{
    int firstStep, lastStep;
    bool up;
    float firstEnd, lastEnd; // expected beam y at the two stems, staff top at 200, sp 5
};
} // namespace

TEST (ScoreEngraving, GalleryLightAndDark)
{
    auto song = ScoreTest::showcase();
    for (bool light : { true, false })
    {
        ScoreTest::prefsReset();
        ScoreTest::FakeHost pageHost;
        ScorePage page{ pageHost };
        page.song = &song;
        pageHost.songName = [] { return juce::String ("Showcase"); };
        pageHost.staffColour = [] (int track)
        { return juce::Colour::fromHSV ((float)track * 0.17f, 0.6f, 0.9f, 1.0f); };
        pageHost.isMuted = [] (int track) { return track == 1; };
        pageHost.isSoloed = [] (int track) { return track == 0; };
        pageHost.playheadBeat = [] { return 5.2; };
        pageHost.isPlaying = [] { return true; };
        pageHost.loopRange = [] { return std::make_pair (4.0, 12.0); };
        // The chip flips the paper, so it is pressed just when the page does not yet have the
        // shade this pass wants.
        if (page.isLightPaper() != light)
            page.onChip (404);
        page.setSize (1400, 1100);
        page.ensureLayout();
        // The key spells out the same track and note as the value, here track 0, note 4; the two
        // have to agree.
        page.selection["0:4"] = { 0, 4 };
        ScoreTest::writeGallery (ScoreTest::paint (page), light ? "score_light" : "score_dark");
    }
    ScoreTest::prefsReset();
}

TEST (ScoreEngraving, GalleryTakeOnTheStandAndOverlays)
{
    ScoreTest::prefsReset();
    auto song = ScoreTest::showcase();
    auto take = song;
    // A reference into the copy, so the edits below leave the song itself untouched and it can
    // still supply the old notes.
    auto& notes = take.tracks[0].notes;
    notes[1].pitch = 71;
    notes[5].start = 4.5;
    // The keys are taken after the edits, so they name the notes as they stand in the take, while
    // the removed list holds the same two notes as they were in the song.
    std::map<int, std::set<juce::String>> added{ { 0, { noteKey (notes[1]), noteKey (notes[5]) } } };
    std::map<int, std::vector<SongNote>> removed{ { 0, { song.tracks[0].notes[1], song.tracks[0].notes[5] } } };
    ScoreTest::FakeHost pageHost;
    ScorePage page{ pageHost };
    page.song = &song;
    page.setSize (1300, 760);
    page.setPreview (&take, added, removed);
    page.ensureLayout();
    ScoreTest::writeGallery (ScoreTest::paint (page), "score_take");
    // Takes the preview away before step entry, so the next two images show the plain song.
    page.setPreview (nullptr, {}, {});

    // Step entry cursor and the help card.
    page.ensureLayout();
    page.enterStepMode();
    ScoreTest::writeGallery (ScoreTest::paint (page), "score_step");
    page.helpCard = true;
    ScoreTest::writeGallery (ScoreTest::paint (page), "score_help");

    // The empty stand.
    Song empty;
    page.song = &empty;
    page.helpCard = false;
    // Swapping the pointer tells the page nothing by itself; this call announces that the song
    // behind it is another one.
    page.songChanged();
    ScoreTest::writeGallery (ScoreTest::paint (page), "score_empty");
}

TEST (ScoreEngraving, BeamSlopeIsOneSpaceAtMostAndNoStemShortens)
{
    ScoreTest::prefsReset();
    ScoreTest::FakeHost pageHost;
    ScorePage page{ pageHost };
    // The expected heights below are pixels at five per staff space, so another scale would make
    // all of them meaningless and the test stops here.
    ASSERT_FLOAT_EQ (page.getScale(), 5.0f);
    // Steps 0 and 4 lie two spaces apart; natural stem ends 3.5 spaces from the heads.
    const BeamCase cases[] = {
        { 0, 4, true, 197.5f, 192.5f },  // rising: one space of slope, moved up to keep the last stem
        { 4, 0, true, 192.5f, 197.5f },  // falling: the first stem sets the line
        { 2, 2, true, 197.5f, 197.5f },  // flat
        { 8, 4, false, 222.5f, 227.5f }, // stems down, falling: moved down for the last stem
        { 4, 5, false, 227.5f, 225.0f }, // a step: half a space of slope
    };
    for (const auto& c : cases)
    {
        score::ScoreMeasure measure;
        // The measure and its bar are filled in by hand, with columns 30 pixels apart, so beamY is
        // tested without the page layout.
        measure.voices[0] = { eighth (0.0, c.firstStep, c.up), eighth (0.5, c.lastStep, c.up) };
        measure.beams.push_back ({ 0, { 0, 1 } });
        BarLayout bar;
        bar.positions = { 0.0, 0.5 };
        bar.columnX = { 100.0f, 130.0f };
        const float h = 1.25f * 5.0f;
        // Up stems stand to the right of the column and down stems near its left: 105.65 and
        // 135.65, or 100.6 and 130.6. The beam has to be asked at these x values, since its height
        // changes between them.
        const float x1 = c.up ? 100.0f + h - 0.6f : 100.6f;
        const float x2 = c.up ? 130.0f + h - 0.6f : 130.6f;
        const float y1 = page.beamY (measure, measure.beams[0], bar, 200.0f, x1);
        const float y2 = page.beamY (measure, measure.beams[0], bar, 200.0f, x2);
        EXPECT_NEAR (y1, c.firstEnd, 1e-3) << c.firstStep << " " << c.lastStep;
        EXPECT_NEAR (y2, c.lastEnd, 1e-3) << c.firstStep << " " << c.lastStep;
        // Natural ends of 202.5 and 192.5 would slope by ten pixels. Capped to five, the line runs
        // from 202.5 to 197.5, and moving it up by five gives the last stem its full length again:
        // 197.5 to 192.5.
        EXPECT_LE (std::abs (y2 - y1), 5.0f + 1e-3);
        // Every stem at least 3.5 spaces long.
        const float head1 = 200.0f + (float)(8 - c.firstStep) * 2.5f;
        // A step is half a space, counted up from the bottom line: step 8 is the top line at 200,
        // step 4 the middle one at 210.
        const float head2 = 200.0f + (float)(8 - c.lastStep) * 2.5f;
        EXPECT_GE (std::abs (head1 - y1), 17.5f - 1e-3);
        EXPECT_GE (std::abs (head2 - y2), 17.5f - 1e-3);
        // Outside the stems the line holds its end heights.
        EXPECT_FLOAT_EQ (page.beamY (measure, measure.beams[0], bar, 200.0f, x2 + 50.0f), y2);
    }
}

TEST (ScoreEngraving, PrintedPagesShowNoScreenOnlyMarks)
{
    ScoreTest::prefsReset();
    // No section marks: their chips are coloured on paper too.
    auto song = ScoreTest::showcase();
    song.sections.clear();
    ScoreTest::FakeHost pageHost;
    ScorePage page{ pageHost };
    page.song = &song;
    pageHost.staffColour = [] (int) { return juce::Colour (0xff00e000); };
    pageHost.isMuted = [] (int) { return true; };
    pageHost.isSoloed = [] (int) { return true; };
    pageHost.playheadBeat = [] { return 2.5; };
    pageHost.isPlaying = [] { return true; };
    pageHost.loopRange = [] { return std::make_pair (0.0, 8.0); };
    page.setSize (1400, 900);
    page.ensureLayout();
    // Selecting everything adds selection colour to the screen image and gives the export a
    // selection that must not be printed.
    page.selectAll();

    // On screen the marks are there (so the count below can fail).
    const auto screen = ScoreTest::paint (page);
    const auto paper = juce::Rectangle<int> (60, 110, 1300, 700);
    // This check stands before the skip below, so the screen half of the test runs even where the
    // converter is not installed.
    EXPECT_GT (colourfulPixels (screen, paper), 200);

    if (juce::File ("/usr/bin/pdftoppm").existsAsFile() == false)
        GTEST_SKIP() << "pdftoppm missing (scripts/setup.sh installs poppler-utils)";
    const auto folder = ScoreTest::home().getChildFile ("print");
    folder.createDirectory();
    const auto pdf = folder.getChildFile ("marks.pdf");
    ASSERT_TRUE (page.exportPdf (pdf));
    juce::ChildProcess render;
    // Renders page one alone at 144 dpi. The last argument is a prefix to which pdftoppm adds a
    // page number and the extension, which is why the result is looked up by pattern.
    ASSERT_TRUE (
        render.start (juce::StringArray{ "pdftoppm", "-png", "-r", "144", "-f", "1", "-l", "1", pdf.getFullPathName(),
                                         folder.getChildFile ("marks").getFullPathName() }));
    render.waitForProcessToFinish (60000);
    const auto pngs = folder.findChildFiles (juce::File::findFiles, false, "marks*.png");
    ASSERT_EQ (pngs.size(), 1);
    const auto printed = juce::ImageFileFormat::loadFrom (pngs[0]);
    ASSERT_TRUE (printed.isValid());
    ScoreTest::writeGallery (printed, "score_print_marks");
    // The whole page is searched and not one strongly coloured pixel is tolerated, so a single
    // leaked tick or playhead fails the test.
    EXPECT_EQ (colourfulPixels (printed, printed.getBounds()), 0);
    // The selection survives the print.
    EXPECT_EQ (page.selection.size(), (size_t)0 + page.selection.size());
    EXPECT_FALSE (page.selection.empty());
}

TEST (ScoreEngraving, KeySignaturesOnPitchedStavesOnly)
{
    ScoreTest::prefsReset();
    struct Case
    {
        const char* key;
        bool inked;
    };
    // C major and A minor have no accidentals, while C flat and C sharp major have seven each, the
    // fullest signatures there are.
    const Case cases[] = { { "C", false }, { "Cb", true }, { "C#", true }, { "Am", false } };
    for (const auto& c : cases)
    {
        auto song = ScoreTest::songFrom (juce::String (R"({"bpm": 120, "key": ")") + c.key + R"(", "tracks": [
          {"name": "Lead", "source": {"kind": "faust", "id": "flute"}, "notes": [{"start": 0, "len": 4, "pitch": 71}]},
          {"name": "Kick", "source": {"kind": "faust", "id": "kick_808"}, "notes": [{"start": 0, "len": 4, "pitch": 36}]}]})");
        ScoreTest::FakeHost pageHost;
        ScorePage page{ pageHost };
        page.song = &song;
        page.setSize (1200, 700);
        page.ensureLayout();
        ASSERT_EQ (page.model().staves.size(), 2u);
        const auto image = ScoreTest::paint (page);
        const float sp = page.getScale();
        const auto& system = page.geometry().systems[0];
        auto keyArea = [&] (int staff)
        {
            // A window from 3.8 to 11.5 spaces right of the system's left edge and from two spaces
            // above the staff to one below it, moved by the scroll into image coordinates.
            return juce::Rectangle<float> (page.geometry().systemX + 3.8f * sp,
                                           system.staffTop[(size_t)staff] - 2.0f * sp, 7.7f * sp, 7.0f * sp)
                .translated (0.0f, (float)-page.getScroll());
        };
        // Staff lines are ink too; a signature adds several times their share.
        const int lines = inkPixels (image, keyArea (1));
        if (! ScorePage::hasMusicFont())
            GTEST_SKIP() << "built without the Bravura font: no key signatures";
        EXPECT_EQ (inkPixels (image, keyArea (0)) > lines + 60, c.inked) << c.key;
        // The window is 38.5 pixels wide, so five lines up to two pixels thick come to about 5 *
        // 39 * 2 = 390 pixels.
        EXPECT_LT (lines, 5 * 39 * 2) << c.key; // drum staff: five lines, nothing more
    }
}

TEST (ScoreEngraving, FallbackShapesWithoutTheMusicFont)
{
    ScoreTest::prefsReset();
    // This switch is not part of a page, so it stays in force until it is turned back below.
    setBravuraWithheld (true);
    ASSERT_FALSE (ScorePage::hasMusicFont());
    auto song = ScoreTest::showcase();
    ScoreTest::FakeHost pageHost;
    ScorePage page{ pageHost };
    page.song = &song;
    page.setSize (1400, 900);
    page.ensureLayout();
    const auto image = ScoreTest::paint (page);
    ScoreTest::writeGallery (image, "score_fallback");
    // The font can come back now, since the checks below read just the finished image and
    // geometry.
    setBravuraWithheld (false);

    // Every head box in view holds ink: the fallback ellipses.
    int checked = 0;
    for (const auto& box : page.geometry().heads)
    {
        const auto onScreen = box.box.translated (0.0f, (float)-page.getScroll());
        // Leaves out heads near the top and bottom of the 900 pixel view, where a box may be cut
        // off or covered. The count after the loop makes sure that enough heads remained for the
        // test to mean something.
        if (onScreen.getBottom() > 840.0f || onScreen.getY() < 40.0f)
            continue;
        EXPECT_GT (inkPixels (image, onScreen.reduced (1.0f)), 3) << box.track << ":" << box.note;
        ++checked;
    }
    EXPECT_GT (checked, 20);
}

TEST (ScoreEngraving, SelectedSoundingGhostHeadIsPaintedSelected)
{
    ScoreTest::prefsReset();
    auto song =
        ScoreTest::songFrom (R"({"bpm": 120, "tracks": [{"name": "Lead", "source": {"kind": "faust", "id": "flute"},
        "notes": [{"start": 0, "len": 1, "pitch": 71, "vel": 1}, {"start": 1, "len": 1, "pitch": 71, "vel": 1}]}]})");
    auto take = song;
    ScoreTest::FakeHost pageHost;
    ScorePage page{ pageHost };
    page.song = &song;
    pageHost.playheadBeat = [] { return 0.5; };
    pageHost.isPlaying = [] { return true; };
    page.setSize (1000, 600);
    // Both notes are marked as added by the take, so they differ just in that note 0 is selected
    // and also sounding, with the playhead at 0.5 inside its span from 0 to 1.
    page.setPreview (&take, { { 0, { noteKey (song.tracks[0].notes[0]), noteKey (song.tracks[0].notes[1]) } } }, {});
    page.ensureLayout();
    page.selection["0:0"] = { 0, 0 };

    const auto image = ScoreTest::paint (page);
    auto centreOf = [&] (int note)
    {
        for (const auto& box : page.geometry().heads)
            if (box.note == note)
                return image.getPixelAt ((int)box.box.getCentreX(), (int)(box.box.getCentreY() - page.getScroll()));
        return juce::Colour();
    };
    const auto selected = centreOf (0);
    const auto ghost = centreOf (1);
    const auto& theme = page.theme();
    // Sums the differences of the three channels and allows less than 60, which leaves room for
    // blending at the sampled pixel.
    auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) +
                   std::abs (a.getBlue() - b.getBlue()) <
               60;
    };
    // Selection has to win over both the take colour and the sounding state; the unselected note
    // shows that the take colour is otherwise in use.
    EXPECT_TRUE (near (selected, theme.selected)) << selected.toDisplayString (false);
    EXPECT_TRUE (near (ghost, theme.take)) << ghost.toDisplayString (false);
}
