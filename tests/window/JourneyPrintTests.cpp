// The score page's PDF button in the real main component on a score three
// pages long: every page is in the file and each has notation on it, as
// poppler's pdfinfo and pdftoppm read it back. Runs in window_hand_tests
// (Xvfb, JACK dummy).
#include "WindowTestSupport.h"
#include "editors/score/ScorePage.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

// A namespace of its own: a unity batch may compile this file with other
// test sources whose helpers have the same names.
namespace vexadaw::printTests
{
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace
{
/** The song "long": a melody and a bass line on every beat of `bars` bars. */
juce::String longSong (int bars)
{
    juce::StringArray melody, bass;
    for (int beat = 0; beat < bars * 4; ++beat)
    {
        melody.add ("{\"start\": " + juce::String (beat) +
                    ", \"len\": 1, \"pitch\": " + juce::String (60 + (beat * 5) % 12) + "}");
        bass.add ("{\"start\": " + juce::String (beat) + ", \"len\": 1, \"pitch\": " + juce::String (36 + beat % 7) +
                  "}");
    }
    return "{\"bpm\": 120, \"lengthBars\": " + juce::String (bars) +
           ", \"tracks\": [{\"name\": \"melody\", \"source\": {\"kind\": \"faust\", \"id\": \"pad_warm\"}, \"notes\": "
           "[" +
           melody.joinIntoString (", ") +
           "]}, {\"name\": \"bass\", \"source\": {\"kind\": \"faust\", \"id\": \"pad_warm\"}, \"notes\": [" +
           bass.joinIntoString (", ") + "]}]}";
}

/** Runs a program to its end and returns its standard output. */
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess child;
    if (! child.start (command))
        return {};
    auto text = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    return text;
}

/** Rows of the page's staff area (below the top margin, above the footer
    line) that hold ink: staff lines, heads, stems. */
int inkRows (const juce::Image& page)
{
    const int top = page.getHeight() * 6 / 100, bottom = page.getHeight() * 95 / 100;
    int rows = 0;
    for (int y = top; y < bottom; ++y)
    {
        bool ink = false;
        for (int x = 0; x < page.getWidth() && ! ink; ++x)
            ink = page.getPixelAt (x, y).getPerceivedBrightness() < 0.7f;
        rows += ink ? 1 : 0;
    }
    return rows;
}
} // namespace

TEST (JourneyPrint, ThePdfButtonPrintsEveryPageOfALongScore)
{
    FixtureRoot fx;
    ScopedEnv songVariable{ "VEXADAW_SONG", "long" };
    fx.song ("long").replaceWithText (longSong (112));
    MainComponent mc;
    mc.setSize (1500, 950);
    ASSERT_TRUE (mc.keyPressed (juce::KeyPress (juce::KeyPress::F8Key)));
    auto& page = mc.getScorePage();
    ASSERT_TRUE (page.isVisible());

    const auto pdf = fx.root.getChildFile ("songs/long_score.pdf");
    page.pdfButton.triggerClick();
    ASSERT_TRUE (
        waitFor ([&] { return pdf.existsAsFile() && mc.getStatus() == "score printed: songs/long_score.pdf"; }))
        << mc.getStatus();

    const auto info = run ({ "pdfinfo", pdf.getFullPathName() });
    EXPECT_TRUE (info.contains ("Pages:           3")) << info;

    const auto pictures = fx.base.getChildFile ("pages");
    pictures.createDirectory();
    run ({ "pdftoppm", "-r", "24", "-png", pdf.getFullPathName(), pictures.getChildFile ("page").getFullPathName() });
    const auto files = pictures.findChildFiles (juce::File::findFiles, false, "page-*.png");
    ASSERT_EQ (files.size(), 3) << "pdftoppm drew every page";
    for (const auto& file : files)
    {
        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid()) << file.getFileName();
        EXPECT_GE (inkRows (image), 10) << file.getFileName() << " has no notation on it";
    }
}

} // namespace vexadaw::printTests
