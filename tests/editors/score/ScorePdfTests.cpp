/*
 * Checks the PDF writer from its bytes up to a whole exported score, and then how ScorePage loads
 * and saves its preferences. buildScorePdf turns page images into a file in memory, writeScorePdf
 * puts such a file on disk, and exportPdf renders a page's song and must leave the view as it was.
 * The structural tests treat the file as text in which one character is one byte, so text
 * positions can be compared with the offsets stored in the file. Preferences are shared on disk,
 * so tests that depend on them reset them before a page is built.
 */
#include "ScoreTestSupport.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
// The default size is an A4 page of 595.28 by 841.89 points at two pixels a point.
juce::Image page (juce::Colour colour, int w = 1190, int h = 1684)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}

/** The file's bytes one character each; bytes outside printable ASCII
    (the JPEG streams) become '~', so only the file's structure is read. */
juce::String bytesAsText (const juce::MemoryBlock& block)
{
    std::string text (static_cast<const char*> (block.getData()), block.getSize());
    // Zero bytes have to go because the conversion from c_str would stop at the first one.
    // Replacing the bytes above 127 keeps one character per byte, so an index into the text is
    // also an offset into the file.
    for (auto& c : text)
        if ((unsigned char)c == 0 || (unsigned char)c > 127)
            c = '~';
    return juce::String (text.c_str());
}

/** Runs a program with arguments; its exit code, or -1 when it cannot start. */
int run (const juce::StringArray& args, juce::String* output = nullptr)
{
    juce::ChildProcess process;
    if (! process.start (args))
        return -1;
    // The output is read before the wait, so a program that writes a lot cannot block on a full
    // pipe while nobody reads it.
    const auto text = process.readAllProcessOutput();
    if (output != nullptr)
        *output = text;
    process.waitForProcessToFinish (60000);
    return (int)process.getExitCode();
}

bool have (const char* program)
{
    return run ({ "which", program }) == 0;
}

juce::File scratch (const juce::String& name)
{
    auto folder = ScoreTest::home().getChildFile ("pdf");
    folder.createDirectory();
    return folder.getChildFile (name);
}

const char* oneBar = R"({"bpm": 100, "key": "F", "lengthBars": 1, "tracks": [
  {"name": "Flute", "source": {"kind": "faust", "id": "flute"},
   "notes": [{"start": 0, "len": 1, "pitch": 65}, {"start": 1, "len": 1, "pitch": 70}, {"start": 2, "len": 2, "pitch": 72}]}]})";
} // namespace

TEST (ScorePdf, OnePageFileHasFiveObjectsAndAnExactCrossReference)
{
    const auto bytes = buildScorePdf ({ page (juce::Colours::white) });
    const auto text = bytesAsText (bytes);
    ASSERT_TRUE (text.startsWith ("%PDF-1.4\n%"));
    // The first line and the second percent sign take bytes 0 to 9. Byte 10 is then the first of
    // the high bytes by which PDF tools recognise a binary file.
    EXPECT_EQ ((unsigned char)static_cast<const char*> (bytes.getData())[10], 0xE2);
    EXPECT_TRUE (text.contains ("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"));
    EXPECT_TRUE (text.contains ("2 0 obj\n<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"));
    // The stream from q to Q is exactly 36 bytes, not counting the line break before endstream.
    // Its matrix stretches the image, which PDF draws as a unit square, over the whole page.
    EXPECT_TRUE (text.contains ("4 0 obj\n<< /Length 36 >>\nstream\nq 595.28 0 0 841.89 0 0 cm /Im0 Do Q\nendstream"));
    EXPECT_TRUE (
        text.contains ("/Width 1190 /Height 1684 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode"));
    EXPECT_FALSE (text.contains ("6 0 obj"));
    // Size counts the free object 0 as well: catalog, page tree, page, content and image make
    // five, plus one.
    EXPECT_TRUE (text.contains ("trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n"));
    ASSERT_TRUE (text.endsWith ("%%EOF\n"));

    // startxref points at the table; each entry points at its object's line.
    const auto startxref =
        text.fromLastOccurrenceOf ("startxref\n", false, false).upToFirstOccurrenceOf ("\n", false, false);
    const int xref = startxref.getIntValue();
    ASSERT_TRUE (text.substring (xref).startsWith ("xref\n0 6\n0000000000 65535 f \n"));
    auto lines = juce::StringArray::fromLines (text.substring (xref));
    for (int object = 1; object <= 5; ++object)
    {
        const auto entry = lines[2 + object];
        ASSERT_EQ (entry.length(), 19) << entry; // with the end of line: the 20 bytes PDF readers expect
        EXPECT_TRUE (entry.endsWith (" 00000 n "));
        const int offset = entry.substring (0, 10).getIntValue();
        EXPECT_TRUE (text.substring (offset).startsWith (juce::String (object) + " 0 obj\n")) << object;
    }
}

TEST (ScorePdf, PagesAreNumberedThreeObjectsApart)
{
    const auto text = bytesAsText (buildScorePdf ({ page (juce::Colours::white), page (juce::Colours::grey) }));
    // Every page takes three numbers in a row: the page, its content and its image. The second
    // page is 6, 7 and 8, and the size is 2 + 2 * 3 + 1 = 9.
    EXPECT_TRUE (text.contains ("<< /Type /Pages /Kids [ 3 0 R 6 0 R ] /Count 2 >>"));
    EXPECT_TRUE (text.contains (
        "6 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << /XObject << /Im0 8 0 R "
        ">> >> /Contents 7 0 R >>"));
    EXPECT_TRUE (text.contains ("/Size 9 /Root 1 0 R"));
    EXPECT_TRUE (text.contains ("xref\n0 9\n"));
}

TEST (ScorePdf, BadInputWritesNothingAndKeepsTheOldFile)
{
    const auto file = scratch ("old.pdf");
    ASSERT_TRUE (file.replaceWithText ("old contents"));
    // An empty page list and a null image are refused before the target is touched, so an earlier
    // export survives.
    EXPECT_FALSE (writeScorePdf ({}, file));
    EXPECT_FALSE (writeScorePdf ({ juce::Image() }, file));
    EXPECT_EQ (file.loadFileAsString(), "old contents");

    // A folder in the way, a file in place of the folder, a folder that does not exist.
    const auto folder = scratch ("in-the-way.pdf");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("keep.txt").replaceWithText ("kept"));
    // Here the old PDF stands where a folder would be needed; the write has to fail without
    // replacing it.
    EXPECT_FALSE (writeScorePdf ({ page (juce::Colours::white) }, file.getChildFile ("score.pdf")));
    EXPECT_EQ (file.loadFileAsString(), "old contents");
    EXPECT_FALSE (writeScorePdf ({ page (juce::Colours::white) }, folder));
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_FALSE (writeScorePdf ({ page (juce::Colours::white) }, scratch ("missing/score.pdf")));
    EXPECT_FALSE (scratch ("missing").exists());
    // No temporary files are left beside the target.
    EXPECT_EQ (scratch ("").findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0);
}

TEST (ScorePdf, ExportedScorePassesQpdfAndRendersWithPoppler)
{
    // The external tools are optional, so their absence skips the test instead of failing it.
    if (! have ("qpdf") || ! have ("pdftoppm"))
        GTEST_SKIP() << "qpdf or pdftoppm missing (scripts/setup.sh installs them)";
    ScoreTest::prefsReset();
    auto song = ScoreTest::showcase();
    ScoreTest::FakeHost scoreHost;
    ScorePage score{ scoreHost };
    score.song = &song;
    scoreHost.songName = [] { return juce::String ("Showcase"); };
    score.setSize (1000, 700);
    const auto file = scratch ("showcase.pdf");
    ASSERT_TRUE (score.exportPdf (file));
    juce::String output;
    EXPECT_EQ (run ({ "qpdf", "--check", file.getFullPathName() }, &output), 0) << output;
    EXPECT_TRUE (output.contains ("No syntax or stream encoding errors")) << output;

    const auto prefix = scratch ("showcase-page");
    ASSERT_EQ (run ({ "pdftoppm", "-png", "-r", "144", "-f", "1", "-l", "1", file.getFullPathName(),
                      prefix.getFullPathName() }),
               0);
    // The page number that pdftoppm appends can be padded depending on the page count, hence the
    // wildcard.
    const auto pngs = scratch ("").findChildFiles (juce::File::findFiles, false, "showcase-page*.png");
    ASSERT_EQ (pngs.size(), 1);
    const auto image = juce::ImageFileFormat::loadFrom (pngs[0]);
    ASSERT_TRUE (image.isValid());
    EXPECT_NEAR (image.getWidth(), 1190, 2); // 595.28 pt at 144 dpi
    ScoreTest::writeGallery (image, "score_pdf_page1");
    // Ink on the page: the first system's staff lines cross the page centre.
    int dark = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (image.getWidth() / 2, y).getBrightness() < 0.6f)
            ++dark;
    EXPECT_GT (dark, 10);
}

TEST (ScorePdf, ExportRestoresScaleAndScrollAndRefusesAnEmptyStand)
{
    ScoreTest::prefsReset();
    auto song = ScoreTest::songFrom (oneBar);
    ScoreTest::FakeHost scoreHost;
    ScorePage score{ scoreHost };
    score.setSize (1000, 700);
    EXPECT_FALSE (score.exportPdf (scratch ("nothing.pdf"))); // no song bound
    score.song = &song;
    score.setScale (8.0f);
    score.ensureLayout();
    score.setScroll (40.0);
    // The scroll is read back instead of assuming 40, because a single bar may leave less room to
    // scroll than was asked for.
    const double scroll = score.getScroll();
    const auto file = scratch ("one.pdf");
    ASSERT_TRUE (score.exportPdf (file));
    // Printing uses a scale with limits of its own: 8.0 on screen prints at 5.2, and 3.2 further
    // down prints at 3.4. The screen scale has to come back unchanged.
    EXPECT_FLOAT_EQ (score.lastPrintScale(), 5.2f);
    EXPECT_FLOAT_EQ (score.getScale(), 8.0f);
    EXPECT_DOUBLE_EQ (score.getScroll(), scroll);
    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    EXPECT_TRUE (bytesAsText (written).contains ("/Count 1 >>"));

    score.setScale (3.2f);
    ASSERT_TRUE (score.exportPdf (file));
    EXPECT_FLOAT_EQ (score.lastPrintScale(), 3.4f);

    // Tracks without notes or staves: nothing is written.
    Song empty;
    score.song = &empty;
    // Only the pointer was swapped, so the page must be told, or it could go on with the layout of
    // the previous song.
    score.songChanged();
    const auto none = scratch ("none.pdf");
    EXPECT_FALSE (score.exportPdf (none));
    EXPECT_FALSE (none.exists());
}

TEST (ScorePrefs, ReadAndClamped)
{
    struct Case
    {
        const char* text;
        bool paper;
        float scale;
    };
    // Scales are held between 3.2 and 10, so 20 becomes 10 and 1 becomes 3.2. A missing property
    // takes its default, light paper or 5.0, and unknown ones are ignored. Text that is not a JSON
    // object gives both defaults.
    const Case cases[] = { { R"({"paper": false, "scale": 4})", false, 4.0f },
                           { R"({"scale": 20})", true, 10.0f },
                           { R"({"scale": 1, "other": 3})", true, 3.2f },
                           { "not json at all", true, 5.0f },
                           { "[1, 2]", true, 5.0f },
                           { R"({"paper": false})", false, 5.0f },
                           { "", true, 5.0f } };
    for (const auto& c : cases)
    {
        ScoreTest::prefsReset();
        ScorePage::prefsFile().getParentDirectory().createDirectory();
        // Written before the page exists, since the constructor is what reads it.
        ScorePage::prefsFile().replaceWithText (c.text);
        ScoreTest::FakeHost scoreHost;
        ScorePage score{ scoreHost };
        EXPECT_EQ (score.isLightPaper(), c.paper) << c.text;
        EXPECT_FLOAT_EQ (score.getScale(), c.scale) << c.text;
    }
    ScoreTest::prefsReset();
}

TEST (ScorePrefs, SavedAsOneCrlfLineAndReadBack)
{
    ScoreTest::prefsReset();
    ScorePage::prefsFile().getParentDirectory().deleteRecursively(); // the folder is made when missing
    {
        ScoreTest::FakeHost scoreHost;
        ScorePage score{ scoreHost };
        score.onChip (404); // dark paper, saved
        score.setScale (6.25f);
    }
    const auto text = ScorePage::prefsFile().loadFileAsString();
    EXPECT_TRUE (text.endsWith ("\r\n"));
    // The final line break is trimmed first, so the count covers the content alone.
    EXPECT_EQ (juce::StringArray::fromLines (text.trimEnd()).size(), 1);
    ScoreTest::FakeHost againHost;
    ScorePage again{ againHost };
    EXPECT_FALSE (again.isLightPaper());
    EXPECT_FLOAT_EQ (again.getScale(), 6.25f);
    ScoreTest::prefsReset();
}
