/*
 * Gives the score page tests an isolated process to run in and the steps they share. Before the
 * first test, a registered environment points HOME at a temporary folder and starts the GUI
 * runtime; after the last one it closes the runtime and then removes the folder. In between, a
 * test can parse a song, paint an already sized page into an image, store that image as a PNG, or
 * build a mouse event for the page.
 */
#include "ScoreTestSupport.h"

#include "../../look/LookRuntime.h"
#include "song/SongReader.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Stays empty until SetUp names it; home() then hands out copies, and TearDown deletes the folder.
juce::File testHome;

/** The GUI runtime with the program's look and feel, and a temporary HOME so
    that the score preferences never touch the user's files. */
class ScoreEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // createTempFile only picks an unused name, so the folder itself has to be created in a
        // second step.
        testHome = juce::File::createTempFile ("score-home");
        testHome.createDirectory();
        // HOME changes before the runtime starts, so that lookups made from there on find the
        // temporary folder. The final 1 overwrites the inherited value; with 0 the user's own HOME
        // would stay in force.
        setenv ("HOME", testHome.getFullPathName().toRawUTF8(), 1);
        runtime = std::make_unique<LookRuntime>();
    }

    void TearDown() override
    {
        // The runtime closes while its HOME still exists; in the other order, its shutdown would
        // run without that folder.
        runtime.reset();
        testHome.deleteRecursively();
    }

private:
    // Filled in SetUp rather than in a constructor, because the environment object is created
    // before main and before HOME is replaced.
    std::unique_ptr<LookRuntime> runtime;
};

// Initialising this constant registers the environment before main begins. GoogleTest takes
// ownership of the object and deletes it, so no code here may do so.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new ScoreEnvironment());
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}

namespace ScoreTest
{
vexadaw::Song songFrom (const juce::String& json)
{
    vexadaw::Song song;
    juce::String error;
    // EXPECT is used because ASSERT returns without a value and cannot compile in a function that
    // returns a song. After a failed parse the test goes on with whatever the song then holds, and
    // the report shows the error text.
    EXPECT_TRUE (vexadaw::parseSongText (json, song, &error)) << error;
    return song;
}

vexadaw::Song showcase()
{
    // Positions count beats: the last vocal and bass notes end at 24 + 8 and 16 + 16, both 32,
    // which is eight bars of four. Several engraving cases hang on exact numbers. The vocal note
    // at 2 lasts 3 beats and crosses the barline at 4, the three notes from 8 take a third of a
    // beat each, and pitch 65 is an F natural against the F sharp of G major. Changing a start or
    // length can remove such a case.
    return songFrom (R"({
  "bpm": 96, "key": "G", "lengthBars": 8,
  "tempoMap": [{"bar": 4, "bpm": 84, "curve": 0}],
  "sections": [{"name": "Verse", "startBar": 0}, {"name": "Chorus", "startBar": 4}],
  "chords": [{"bar": 1, "chord": "G"}, {"bar": 2, "chord": "Em7"}, {"bar": 3, "chord": "Cmaj7"}, {"bar": 5, "chord": "D"}],
  "lyrics": [{"beat": 0, "text": "sing"}, {"beat": 1, "text": "a"}, {"beat": 2, "text": "song"}, {"beat": 4, "text": "of"},
             {"beat": 6, "text": "light"}],
  "tracks": [
    {"name": "Vocal", "source": {"kind": "faust", "id": "flute"},
     "notes": [
       {"start": 0, "len": 1, "pitch": 67, "vel": 0.3}, {"start": 1, "len": 0.5, "pitch": 69, "vel": 0.4},
       {"start": 1.5, "len": 0.25, "pitch": 71, "vel": 0.5}, {"start": 1.75, "len": 0.25, "pitch": 72, "vel": 0.55},
       {"start": 2, "len": 3, "pitch": 74, "vel": 0.6},
       {"start": 5, "len": 0.5, "pitch": 66, "vel": 0.7}, {"start": 5.5, "len": 0.25, "pitch": 65, "vel": 0.7},
       {"start": 5.75, "len": 0.5, "pitch": 64, "vel": 0.7},
       {"start": 6.25, "len": 0.25, "pitch": 62, "vel": 0.8}, {"start": 6.5, "len": 0.5, "pitch": 70, "vel": 0.8},
       {"start": 7, "len": 1, "pitch": 93, "vel": 0.9},
       {"start": 8, "len": 0.3333333333, "pitch": 76, "vel": 0.9}, {"start": 8.3333333333, "len": 0.3333333333, "pitch": 74, "vel": 0.9},
       {"start": 8.6666666667, "len": 0.3333333333, "pitch": 72, "vel": 0.9},
       {"start": 9, "len": 1.5, "pitch": 71, "vel": 0.95}, {"start": 10.5, "len": 0.5, "pitch": 69, "vel": 0.95},
       {"start": 11, "len": 1, "pitch": 67, "vel": 0.95},
       {"start": 12, "len": 2, "pitch": 67, "vel": 0.6}, {"start": 12, "len": 2, "pitch": 71, "vel": 0.6},
       {"start": 12, "len": 2, "pitch": 74, "vel": 0.6},
       {"start": 14, "len": 4, "pitch": 79, "vel": 0.5},
       {"start": 18, "len": 0.5, "pitch": 78, "vel": 0.45}, {"start": 18.5, "len": 0.5, "pitch": 76, "vel": 0.4},
       {"start": 19, "len": 1, "pitch": 74, "vel": 0.3},
       {"start": 24, "len": 8, "pitch": 67, "vel": 0.7}
     ]},
    {"name": "Bass", "source": {"kind": "faust", "id": "bass_warm"},
     "notes": [
       {"start": 0, "len": 2, "pitch": 43}, {"start": 2, "len": 2, "pitch": 40}, {"start": 4, "len": 4, "pitch": 36},
       {"start": 8, "len": 1.5, "pitch": 38}, {"start": 9.5, "len": 0.5, "pitch": 42}, {"start": 10, "len": 2, "pitch": 26},
       {"start": 12, "len": 4, "pitch": 31}, {"start": 16, "len": 16, "pitch": 31}
     ]},
    {"name": "Kick", "source": {"kind": "faust", "id": "kick_808"},
     "notes": [{"start": 0, "len": 0.5, "pitch": 36}, {"start": 2, "len": 0.5, "pitch": 36}, {"start": 4, "len": 0.5, "pitch": 36},
               {"start": 6, "len": 0.5, "pitch": 36}, {"start": 8, "len": 0.5, "pitch": 36}, {"start": 10, "len": 0.5, "pitch": 36}]},
    {"name": "Snare", "source": {"kind": "faust", "id": "snare_tight"},
     "notes": [{"start": 1, "len": 0.5, "pitch": 38}, {"start": 3, "len": 0.5, "pitch": 38}, {"start": 5, "len": 0.5, "pitch": 38},
               {"start": 7, "len": 0.5, "pitch": 38}]},
    {"name": "Hats", "source": {"kind": "faust", "id": "hat_closed"},
     "notes": [{"start": 0, "len": 0.5, "pitch": 42}, {"start": 0.5, "len": 0.5, "pitch": 42}, {"start": 1, "len": 0.5, "pitch": 42},
               {"start": 1.5, "len": 0.5, "pitch": 42}, {"start": 2, "len": 0.5, "pitch": 42}, {"start": 2.5, "len": 0.5, "pitch": 42},
               {"start": 3, "len": 0.5, "pitch": 42}, {"start": 3.5, "len": 0.5, "pitch": 42}]}
  ]
})");
}

juce::Image paint (vexadaw::ScorePage& page)
{
    // A page without a size still gets a one-pixel image, since an image needs positive
    // dimensions. The last argument clears the pixels, so areas the page leaves unpainted stay
    // transparent.
    juce::Image image (juce::Image::ARGB, std::max (1, page.getWidth()), std::max (1, page.getHeight()), true);
    juce::Graphics g (image);
    // Paints the child components too; true ignores the page's own alpha level.
    page.paintEntireComponent (g, true);
    return image;
}

juce::File writeGallery (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (VEXADAW_GALLERY_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    // A FileOutputStream opened on an existing file appends to it, so without this step the new
    // picture would land behind the old one.
    file.deleteFile();
    // The stream flushes and closes as the function returns, so the caller receives the file after
    // writing has ended.
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

juce::File home()
{
    return testHome;
}

juce::MouseEvent mouse (vexadaw::ScorePage& page, juce::Point<float> at, juce::ModifierKeys mods, int clicks)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // The press position equals the current one and the dragged flag is false, so the event reads
    // as a click in place, with no drag distance. The page is both the receiver and the
    // originator, so the point is in its own coordinates.
    return juce::MouseEvent (source, at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &page, &page, juce::Time::getCurrentTime(),
                             at, juce::Time::getCurrentTime(), clicks, false);
}
} // namespace ScoreTest

namespace ScoreTest
{
void prefsReset()
{
    // Deleting a file that does not exist does no harm, so this also works before any preferences
    // were saved.
    vexadaw::ScorePage::prefsFile().deleteFile();
}
} // namespace ScoreTest
