// Attaching files to a song (names, equal and different contents, bad
// paths, no half-written copies) and the attachment tray (listing, dot
// files, overflow, thumbnails, clicks), in a temporary folder.
#include "CardsTestSupport.h"
#include "agent/cards/AttachTray.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
// Gives each test a fresh temporary folder, writes source files under in/ and has attachFiles copy
// them into the song's attachment folder, then compares the returned names and status with what is
// on disk. The tray tests fill that folder directly, call refresh to list it, and paint before
// they read chip rectangles or send clicks. SetUp only names the attachment folder and does not
// create it, so a test that writes there first has to create it.
struct AttachRig : ::testing::Test
{
    void SetUp() override
    {
        root = juce::File::createTempFile ("attach");
        root.createDirectory();
        folder = root.getChildFile ("songs/.attach/demo");
    }
    void TearDown() override { root.deleteRecursively(); }

    juce::File source (const juce::String& relative, const juce::String& text)
    {
        auto f = root.getChildFile ("in/" + relative);
        // replaceWithText does not create missing folders, so the parent has to exist first.
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    }

    juce::File root, folder;
};
} // namespace

TEST_F (AttachRig, EqualContentReusesTheNameDifferentContentTakesTheNextFreeOne)
{
    const auto a = source ("a/notes.txt", "first version");
    const auto b = source ("b/notes.txt", "other version"); // same size, other content
    const auto c = source ("c/notes.txt", "third, longer version");

    auto out = attachFiles (folder, "demo", { a.getFullPathName() });
    EXPECT_EQ (out.names, juce::StringArray ("notes.txt"));
    EXPECT_TRUE (out.status.startsWith ("! THE INBOX: attached notes.txt - the agent reads these"));
    EXPECT_TRUE (out.status.endsWith ("(files live in songs/.attach/demo)"));

    // Both texts are 13 characters long, so a comparison by size alone would answer notes.txt
    // here.
    out = attachFiles (folder, "demo", { b.getFullPathName() });
    EXPECT_EQ (out.names, juce::StringArray ("notes_2.txt"));
    EXPECT_EQ (folder.getChildFile ("notes.txt").loadFileAsString(), "first version");
    EXPECT_EQ (folder.getChildFile ("notes_2.txt").loadFileAsString(), "other version");

    // Attaching either again finds its own copy; a third content goes on to _3.
    out = attachFiles (folder, "demo", { a.getFullPathName(), b.getFullPathName(), c.getFullPathName() });
    // Names come back in the order of the paths; c differs from notes.txt and notes_2.txt, so it
    // takes the next number.
    EXPECT_EQ (out.names, juce::StringArray ({ "notes.txt", "notes_2.txt", "notes_3.txt" }));
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 3);

    // An attachment attached again from its own folder stays as it is.
    out = attachFiles (folder, "demo", { folder.getChildFile ("notes_2.txt").getFullPathName() });
    EXPECT_EQ (out.names, juce::StringArray ("notes_2.txt"));
}

TEST_F (AttachRig, NothingReadableIsReportedAndNothingIsCopied)
{
    const auto dir = root.getChildFile ("in/folder");
    dir.createDirectory();
    const auto out = attachFiles (
        folder, "demo",
        { root.getChildFile ("missing.wav").getFullPathName(), dir.getFullPathName(), "relative/path.txt" });
    EXPECT_TRUE (out.names.isEmpty());
    EXPECT_EQ (out.status, "attach failed - nothing readable");
    // The attachment folder must not appear either when there is nothing to put in it.
    EXPECT_FALSE (folder.exists());
}

TEST_F (AttachRig, ANameHeldByAFolderIsLeftAloneAndNoTemporaryFileRemains)
{
    folder.getChildFile ("blocked.txt").createDirectory();
    folder.getChildFile ("blocked.txt/inside.txt").replaceWithText ("kept");
    const auto blocked = source ("blocked.txt", "lands beside it");
    const auto out = attachFiles (folder, "demo", { blocked.getFullPathName() });
    EXPECT_EQ (out.names, juce::StringArray ("blocked_2.txt"));
    EXPECT_EQ (folder.getChildFile ("blocked.txt/inside.txt").loadFileAsString(), "kept");
    EXPECT_EQ (folder.getChildFile ("blocked_2.txt").loadFileAsString(), "lands beside it");
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0);
}

TEST_F (AttachRig, TrayListsTwelveSortedWithoutDotFilesAndCountsTheRest)
{
    folder.createDirectory();
    // Creates f14 first and f00 last, so the expected order cannot come from the order of
    // creation.
    for (int i = 15; --i >= 0;)
        folder.getChildFile ("f" + juce::String (i).paddedLeft ('0', 2) + ".txt").replaceWithText ("x");
    folder.getChildFile (".hidden").replaceWithText ("x");
    AttachTray tray;
    tray.setBounds (0, 0, 300, 70);
    tray.refresh (folder);
    ASSERT_EQ (tray.getEntries().size(), 12u);
    // 15 files less the 12 listed leaves 3; counting .hidden as well would give 4.
    EXPECT_EQ (tray.getOverflow(), 3);
    EXPECT_EQ (tray.getEntries()[0].file.getFileName(), "f00.txt");
    EXPECT_EQ (tray.getEntries()[11].file.getFileName(), "f11.txt");

    // Chips flow over two rows at most; the rest get no rectangle.
    CardsTest::paintToImage (tray);
    int drawn = 0;
    for (const auto& e : tray.getEntries())
        if (! e.chip.isEmpty())
        {
            ++drawn;
            // Rows are 34 px apart, so the two allowed tops are 2 and 2 + 34 = 36.
            EXPECT_TRUE (e.chip.getY() == 2.0f || e.chip.getY() == 36.0f);
            EXPECT_LE (e.chip.getRight(), 300.0f);
        }
    EXPECT_GT (drawn, 0);
    EXPECT_LT (drawn, 12);

    tray.refresh (root.getChildFile ("no such folder"));
    EXPECT_TRUE (tray.getEntries().empty());
}

TEST_F (AttachRig, ThumbnailsKeepTheirHeightAndClampTheirWidth)
{
    // The width is scaled to a height of 26 and kept within 12 to 64: 100 x 10 would be 260 wide
    // and becomes 64, 10 x 100 would be 2.6 and becomes 12.
    EXPECT_EQ (attachThumbnailSize (100, 10), juce::Rectangle<int> (0, 0, 64, 26));
    EXPECT_EQ (attachThumbnailSize (10, 100), juce::Rectangle<int> (0, 0, 12, 26));
    EXPECT_EQ (attachThumbnailSize (52, 26), juce::Rectangle<int> (0, 0, 52, 26));
    // A zero height gives no ratio to scale by; the widest size is expected then.
    EXPECT_EQ (attachThumbnailSize (5, 0), juce::Rectangle<int> (0, 0, 64, 26));

    folder.createDirectory();
    juce::Image wide (juce::Image::RGB, 100, 10, true);
    juce::FileOutputStream out (folder.getChildFile ("wide.PNG"));
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (wide, out));
    // The stream stays open until the test ends, so the buffered bytes must be flushed before
    // refresh reads the file.
    out.flush();
    folder.getChildFile ("broken.png").replaceWithText ("not a picture");
    AttachTray tray;
    tray.refresh (folder);
    ASSERT_EQ (tray.getEntries().size(), 2u);
    EXPECT_FALSE (tray.getEntries()[0].thumbnail.isValid()); // broken.png keeps its chip
    EXPECT_EQ (tray.getEntries()[1].thumbnail.getBounds(), juce::Rectangle<int> (0, 0, 64, 26));
}

TEST_F (AttachRig, ClicksOpenOrRemove)
{
    folder.createDirectory();
    folder.getChildFile ("a.txt").replaceWithText ("x");
    folder.getChildFile ("b.txt").replaceWithText ("x");
    AttachTray tray;
    tray.setBounds (0, 0, 500, 34);
    tray.refresh (folder);
    juce::StringArray opened, removed;
    tray.onOpen = [&] (const juce::File& f) { opened.add (f.getFileName()); };
    tray.onRemove = [&] (const juce::File& f) { removed.add (f.getFileName()); };
    CardsTest::paintToImage (tray);
    // Refers into the tray's own list, so the tray must not be refreshed while this is in use.
    const auto& second = tray.getEntries()[1];
    // 10 px in from the chip's corner is on the chip but off its cross.
    tray.mouseDown (CardsTest::mouseAt (tray, second.chip.getPosition() + juce::Point<float> (10.0f, 10.0f)));
    tray.mouseDown (CardsTest::mouseAt (tray, second.cross.getCentre()));
    tray.mouseDown (CardsTest::mouseAt (tray, { 490.0f, 30.0f }));
    // One entry in each list shows that the press on the cross did not open the file as well, and
    // that the press in the empty corner did nothing.
    EXPECT_EQ (opened, juce::StringArray ("b.txt"));
    EXPECT_EQ (removed, juce::StringArray ("b.txt"));
}
