// Asking the producer inside the main component: the prompt box with its
// history chip, the voice ledger fed through the mic's callbacks, the inline
// question and the key dialog. Pictures land in the gallery's prompt folder.
#include "WindowTestSupport.h"
#include "agent/prompt/PromptPlaceholder.h"
#include "editors/roll/NotesClipboard.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace
{
/** A fixture root with the one-track song "s1", and the window on it at
    1400 x 900. */
struct SongWindow
{
    FixtureRoot fx;
    ScopedEnv song{ "VEXADAW_SONG", "s1" };
    juce::File songFile = fx.writeSong ("s1"); // before the window opens it
    MainComponent mc;

    SongWindow() { mc.setSize (1400, 900); }
};

void pump (int ms = 60)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

juce::File promptGallery()
{
    juce::File folder (VEXADAW_PROMPT_GALLERY);
    folder.createDirectory();
    return folder;
}

void writePng (const juce::Image& image, const juce::String& name)
{
    auto file = promptGallery().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

TEST (MainComponentPrompt, HistoryBrowsingShowsItsPositionOverTheBox)
{
    SongWindow w;
    auto& mc = w.mc;
    auto& box = mc.getPromptBox();
    ASSERT_TRUE (box.isVisible());
    EXPECT_TRUE (mc.getVoiceButton().isVisible());
    EXPECT_EQ (box.getTextToShowWhenEmpty(), promptPlaceholder (0, false, box.getWidth()));

    mc.pushPromptHistory ("add strings on the chorus");
    mc.pushPromptHistory ("make the kick punchier");
    mc.pushPromptHistory ("/voice");
    box.setText ("half a thought", juce::dontSendNotification);
    box.setCaretPosition (0);
    const juce::KeyPress up (juce::KeyPress::upKey), escape (juce::KeyPress::escapeKey);

    // Keys as the box receives them: the history sees them before the editor.
    EXPECT_TRUE (box.keyPressed (up));
    EXPECT_TRUE (box.keyPressed (up));
    EXPECT_EQ (box.getText(), "add strings on the chorus");
    auto& chip = mc.getPromptHistoryChip();
    EXPECT_TRUE (chip.isVisible());
    EXPECT_EQ (chip.getText(), "1/2");
    EXPECT_EQ (chip.getBounds(), juce::Rectangle<int> (box.getRight() - 50, box.getY() + 3, 44, 14));
    pump(); // the box's change notice must not end the browse the history wrote
    EXPECT_TRUE (chip.isVisible());

    const auto area = box.getBounds().expanded (8).getUnion (chip.getBounds());
    writePng (mc.createComponentSnapshot (area, true, 3.0f), "history_chip");

    EXPECT_TRUE (box.keyPressed (escape));
    EXPECT_EQ (box.getText(), "half a thought");
    EXPECT_FALSE (chip.isVisible());

    // Typing while browsing keeps the typed text and ends the browse.
    box.setCaretPosition (0);
    box.keyPressed (up);
    box.insertTextAtCaret ("!");
    pump();
    EXPECT_FALSE (chip.isVisible());
    EXPECT_EQ (box.getText(), "make the kick punchier!");
    EXPECT_FALSE (mc.recallPromptHistory (juce::KeyPress (juce::KeyPress::downKey)));
}

TEST (MainComponentPrompt, SpokenWordsLandInThePromptThroughTheLedger)
{
    FixtureRoot fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    auto& box = mc.getPromptBox();
    auto& mic = mc.getVoiceButton();

    box.setText ("make it", false);
    mic.onPartial ("darker");
    EXPECT_EQ (box.getText(), "make it darker");
    mic.onFinalSent (4);
    mic.onPartial ("and slower");
    EXPECT_EQ (box.getText(), "make it darker and slower");
    mic.onFinal (4, "darker,");
    EXPECT_EQ (box.getText(), "make it darker, and slower");
    EXPECT_EQ (mc.getChatLog()[mc.getChatLog().size() - 1], "[voice] \"darker,\"");
    mic.onFinal (5, juce::String::repeatedString ("la ", 40));
    EXPECT_TRUE (mc.getChatLog()[mc.getChatLog().size() - 1].endsWith ("...\"")) << "long texts are cut at 90";

    mic.onLog ("[voice] voice mode off");
    EXPECT_EQ (mc.getStatus(), "voice mode off");

    // The user's own edit between transcripts becomes the new prefix.
    box.setText ("something else", false);
    mic.onPartial ("entirely");
    EXPECT_EQ (box.getText(), "something else entirely");
    mc.resetVoiceLedger();
    EXPECT_EQ (mc.getVoiceLedger().pending.size(), 0u);
}

TEST (MainComponentPrompt, TheInlineQuestionGoesToTheSelectedNotesAndSends)
{
    SongWindow w;
    auto& mc = w.mc;

    mc.askAboutSelectedNotes();
    EXPECT_EQ (mc.getStatus(), "select notes first - then Cmd+Enter asks about them");
    EXPECT_FALSE (mc.getInlineAsk().isVisible());
    EXPECT_EQ (mc.inlineAskBounds(), juce::Rectangle<int> (1400 / 2 - 200, 118, 400, 30));

    mc.promptHooks.laneNoteSelection = [] { return std::map<int, std::vector<double>>{ { 0, { 4.0, 2.0 } } }; };
    juce::String sent;
    mc.promptHooks.send = [&] { sent = mc.getPromptBox().getText(); };
    mc.askAboutSelectedNotes();
    EXPECT_EQ (mc.getStatus(), "ask about 2 notes - enter sends, esc cancels");
    auto& ask = mc.getInlineAsk();
    ASSERT_TRUE (ask.isVisible());
    EXPECT_EQ (ask.getBounds(), mc.inlineAskBounds());
    EXPECT_GE (ask.getX(), 56);
    ask.setText ("  why this rhythm?  ");
    ask.onReturnKey();
    EXPECT_FALSE (ask.isVisible());
    EXPECT_EQ (sent, "why this rhythm?");
}

TEST (MainComponentPrompt, TheKeyDialogStoresTheKeyWithoutShowingItAndRestartsTheAgent)
{
    FixtureRoot fx;
    // The stand-in agent notes each start and whether it found a key.
    fx.root.getChildFile ("agent/sidecar.py")
        .replaceWithText ("import os\n"
                          "here = os.path.dirname(os.path.abspath(__file__))\n"
                          "with open(os.path.join(here, 'starts.txt'), 'a') as f:\n"
                          "    f.write('key\\n' if os.path.exists(os.path.join(here, '.byok')) else 'none\\n')\n");
    const auto starts = fx.root.getChildFile ("agent/starts.txt");
    const auto startCount = [&starts]
    {
        juce::StringArray lines;
        lines.addLines (starts.loadFileAsString().trim());
        lines.removeEmptyStrings();
        return lines;
    };
    MainComponent mc;
    const juce::String key = "sk-ant-test-0123456789";

    // The dialog itself is a desktop window: it is opened and typed into in the
    // journey tests. Here, what its Save does with the key, pasted with blanks.
    mc.agentKeyChosen ("  " + key + "\n");
    const auto file = fx.root.getChildFile ("agent/.byok");
    EXPECT_EQ (file.loadFileAsString(), key);
    struct stat st
    {
    };
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0600u);
    EXPECT_EQ (mc.getChatLog()[mc.getChatLog().size() - 1], "[ui] BYOK key saved - restarting agent");
    ASSERT_TRUE (waitFor ([&] { return startCount().size() == 1; }, 20000)) << "the agent was not restarted";
    EXPECT_EQ (startCount()[0], "key") << "the restarted agent finds the key";
    EXPECT_FALSE (mc.getChatLog().joinIntoString ("\n").contains ("0123456789"));
    EXPECT_FALSE (mc.getStatus().contains ("0123456789"));

    mc.agentKeyChosen ({});
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (mc.getChatLog()[mc.getChatLog().size() - 1], "[ui] BYOK key removed");
    ASSERT_TRUE (waitFor ([&] { return startCount().size() == 2; }, 20000)) << "removing the key restarts too";
    EXPECT_EQ (startCount()[1], "none");
}

namespace
{
juce::Array<juce::File> pastedAttachments (const FixtureRoot& fx, const juce::String& song)
{
    return fx.root.getChildFile ("songs/.attach/" + song).findChildFiles (juce::File::findFiles, false, "pasted *.txt");
}

/** Another program holding the clipboard: xclip serving a file's text
    until the test ends. */
struct OtherProgramsClipboard
{
    juce::ChildProcess xclip;
    bool holding = false;

    explicit OtherProgramsClipboard (const juce::File& text, const juce::String& start = "line 0 ")
    {
        juce::StringArray command ("xclip", "-selection", "clipboard", "-i", "-quiet");
        command.add (text.getFullPathName());
        if (! xclip.start (command, 0))
            return;
        // Taken once the framework's read of it is no longer empty.
        holding = waitFor ([&] { return juce::SystemClipboard::getTextFromClipboard().startsWith (start); }, 5000);
    }
    ~OtherProgramsClipboard() { xclip.kill(); }
};
} // namespace

// The box's layout costs the square of a word's length in the framework's
// editor, so a paste longer than the box holds goes in whole as an
// attachment, and the prompt and the window stay as they were.
TEST (MainComponentPrompt, ALongPasteBecomesAnAttachmentAndTheMessageThreadStaysFree)
{
    SongWindow w;
    auto& mc = w.mc;
    mc.addToDesktop (0);
    mc.setVisible (true);
    auto& box = mc.getPromptBox();
    box.setText ("make it ", juce::dontSendNotification);
    box.moveCaretToEnd();
    box.grabKeyboardFocus();
    pump();
    const juce::KeyPress ctrlV ('v', juce::ModifierKeys::commandModifier, 0);

    const auto word = juce::String::repeatedString ("x", 100000);
    juce::SystemClipboard::copyTextToClipboard (word);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (box.keyPressed (ctrlV));
    mc.createComponentSnapshot (mc.getLocalBounds()); // a paint of the whole window
    pump();
    // A generous bound: the old layout took minutes.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
    EXPECT_EQ (box.getText(), "make it ");
    auto attached = pastedAttachments (w.fx, "s1");
    ASSERT_EQ (attached.size(), 1);
    EXPECT_EQ (attached[0].loadFileAsString(), word);
    bool said = false;
    for (const auto& line : mc.getChatLog())
        said = said || line.startsWith ("[ui] the pasted text (100000 characters) is too long for the prompt");
    EXPECT_TRUE (said) << mc.getChatLog().joinIntoString ("\n");

    // What fits goes in as typed; a key that would take the box past its
    // limit is refused with a message.
    juce::SystemClipboard::copyTextToClipboard ("darker");
    ASSERT_TRUE (box.keyPressed (ctrlV));
    EXPECT_EQ (box.getText(), "make it darker");
    box.setText (juce::String::repeatedString ("y", GrowPromptBox::maxChars), juce::dontSendNotification);
    box.moveCaretToEnd();
    box.insertTextAtCaret ("z");
    EXPECT_EQ (box.getTotalNumChars(), GrowPromptBox::maxChars);
    EXPECT_TRUE (mc.getStatus().startsWith ("! the prompt holds at most")) << mc.getStatus();
    // Select-all and Backspace on a full box is quick.
    const auto clearStart = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (box.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0)));
    ASSERT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    mc.createComponentSnapshot (mc.getLocalBounds());
    EXPECT_TRUE (box.isEmpty());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - clearStart, 2000.0);
}

// Another program's clipboard over the framework's 400,000-byte read: the
// prompt gets all of it (as an attachment), the lanes' paste all its notes.
TEST (MainComponentPrompt, APasteOfAnotherProgramsTextOver400KBIsWholeNeverCut)
{
    SongWindow w;
    auto& mc = w.mc;
    auto& box = mc.getPromptBox();
    std::string lines;
    for (int i = 0; lines.size() < 600000; ++i)
        lines += "line " + std::to_string (i) + " of a long pasted text\n";
    const auto text = juce::String::fromUTF8 (lines.data(), (int)lines.size());
    const juce::TemporaryFile source;
    ASSERT_TRUE (source.getFile().replaceWithText (text, false, false, nullptr));
    OtherProgramsClipboard other (source.getFile());
    if (! other.holding)
        GTEST_SKIP() << "xclip cannot hold the clipboard here";
    ASSERT_LE (juce::SystemClipboard::getTextFromClipboard().getNumBytesAsUTF8(), 400000u)
        << "the framework's own read stops at 400,000 bytes";

    ASSERT_TRUE (box.keyPressed (juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0)));
    auto attached = pastedAttachments (w.fx, "s1");
    ASSERT_EQ (attached.size(), 1);
    EXPECT_EQ (attached[0].loadFileAsString(), text);
    EXPECT_TRUE (box.isEmpty());

    // The lanes: copied notes of another window, over 400,000 bytes.
    std::vector<SongNote> notes;
    for (int i = 0; i < 12000; ++i)
    {
        SongNote note;
        note.start = i * 0.0005; // all within the song's two bars
        note.len = 0.1;
        note.pitch = 40 + i % 40;
        notes.push_back (note);
    }
    const auto copied = roll::notesToJson (notes);
    ASSERT_GT (copied.getNumBytesAsUTF8(), 400000u);
    ASSERT_TRUE (source.getFile().replaceWithText (copied, false, false, nullptr));
    other.xclip.kill();
    OtherProgramsClipboard lanesSource (source.getFile(), "{\"vexadaw_notes\"");
    ASSERT_TRUE (lanesSource.holding);
    mc.pasteBlock();
    EXPECT_FALSE (mc.getStatus().contains ("Expected")) << mc.getStatus();
    EXPECT_EQ (mc.getSession().song().tracks[0].notes.size(), notes.size()) << mc.getStatus();
}
