// The producer's controls, the library and live commands and the drops of
// the main component, driven as the user drives them: every request read
// back byte for byte from request.json as the agent would take it (no
// sidecar runs; the test plays the agent's part), crate files and songs in a
// fixture root, a fake desktop opener on PATH. Runs under Xvfb and a JACK
// dummy server of its own.
#include "WindowTestSupport.h"
#include "agent/cards/ContextTray.h"
#include "agent/chat/ChatMessage.h"
#include "song/SongReader.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;

namespace
{
/** The song "s": "vox" with an audio clip and two launcher slots (the
    second empty) and "keys" with notes only; two scenes. */
struct Fixture : FixtureRoot
{
    // Both variables have to be set before a MainComponent is built, which is why each test
    // declares its Fixture first. C++ destroys locals in reverse order, so the window is gone
    // before the fixture is taken down.
    ScopedEnv songVariable{ "VEXADAW_SONG", "s" };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };
    // The lambda runs while the fixture is being constructed, so the song file is already on disk
    // when the test body starts. The null in the slots array is the empty second slot.
    juce::File file = [this]
    {
        auto f = song ("s");
        f.replaceWithText (
            R"({"bpm": 120, "lengthBars": 4, "scenes": ["Intro", "Drop"], "tracks": [)"
            R"({"name": "vox", "audioClips": [{"file": "songs/media/vox.wav", "startBeat": 0}], "notes": [],)"
            R"( "slots": [{"name": "A", "lengthBeats": 4, "notes": [{"start": 0, "len": 1, "pitch": 60, "vel": 0.8}]}, null]},)"
            R"({"name": "keys", "notes": [{"start": 0, "len": 1, "pitch": 64, "vel": 0.8}]}]})");
        return f;
    }();

    // The tests use the existence of this file as the sign that a request is waiting, and its
    // absence as proof that nothing was sent.
    juce::File request() const { return root.getChildFile ("agent/ipc/request.json"); }

    /** The request line written since the last call (the agent takes it). */
    juce::String takeRequest() const
    {
        // Read as raw bytes because loadFileAsString looks for byte order marks while decoding,
        // and a byte-for-byte comparison should not have anything skipped.
        juce::MemoryBlock bytes;
        // With no request waiting the result is an empty string, so a comparison with an expected
        // line fails instead of passing by accident.
        if (! request().loadFileAsData (bytes))
            return {};
        // Deleting the file plays the agent taking the request. A file left in place would still
        // count as waiting when the next request is made.
        request().deleteFile();
        return bytes.toString();
    }

    // Builds the exact text a request should have. The fields must bring their own trailing comma,
    // because the song key follows directly: id 3, type verb and fields "verb": "doctor", "args":
    // {}, give {"id": 3, "type": "verb", "conv": "main", "verb": "doctor", "args": {}, "song":
    // "s"}. The conversation and the song are fixed, so it only fits requests from this fixture.
    static juce::String line (int id, const juce::String& type, const juce::String& fields)
    {
        return "{\"id\": " + juce::String (id) + ", \"type\": \"" + type + "\", \"conv\": \"main\", " + fields +
               " \"song\": \"s\"}";
    }
};

// Runs the message loop for a while so that posted work, such as the click that triggerClick
// queues, is carried out before the test looks at the result.
void pump (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Counts whole lines that match exactly, case included. Tests compare a count before and after an
// action, because the same line can already stand in the log from an earlier step.
int count (const juce::StringArray& lines, const juce::String& line)
{
    int n = 0;
    for (const auto& l : lines)
        n += l == line ? 1 : 0;
    return n;
}

// Walks the messages from the newest to the oldest, so the first hit is the latest of its kind.
// The result is null when there is none, hence the ASSERT at the callers, which read the message
// at once, before another one can be added.
const chat::Message* lastOfKind (MainComponent& mc, int kind)
{
    const auto& messages = mc.getChatPanel().getMessages();
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (it->kind == kind)
            return &*it;
    return nullptr;
}

// The lookup tells upper and lower case apart: "Finish" and "FINISH" are two buttons. A missing
// button fails the test with its text in the message, and the blank button is there only because a
// reference has to be returned.
juce::TextButton& button (MainComponent& mc, const juce::String& text)
{
    auto* b = mc.findProducerButton (text);
    EXPECT_NE (b, nullptr) << text;
    static juce::TextButton none;
    return b != nullptr ? *b : none;
}
} // namespace

// Runs a table of gestures through one loop. For each the test frees the agent, performs the
// gesture, then compares the request, the status, the composing flag and the chat line. The end
// covers the kept jam take, which must be cleared once its merge is sent but must survive a merge
// that is refused.
TEST (ProducerControls, HandRequestsReachTheAgentByteForByte)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    ASSERT_EQ (mc.getSession().songName(), "s");
    // The restyle case reads its target from this box at the moment it runs, so the text set here
    // turns up in both its request and its status.
    mc.getGenreBox().setText ("deep house", juce::dontSendNotification);
    // Track 0 is "vox", the only one with audio. The MAKE cases name no track themselves and take
    // the selected one.
    mc.selectTrack (0, false);
    // Set by hand in place of a recorded jam; the keep_jam case below uses it up.
    mc.getLiveState().keptTake = "jam_03";

    struct Case
    {
        // The action looks its button up only when it runs, not when the table is built.
        std::function<void()> act;
        // An empty userLine means that the gesture must add no line to the chat log at all, which
        // the loop checks by the log's size.
        juce::String type, fields, status, userLine;
    };
    // Points where the bytes are easy to get wrong: the energy amount has two decimals in the
    // request (0.60) but one in the status (0.6), and the quotes in the section name are escaped
    // in the JSON. Lane 1 must come out as the track name "keys". The lossless MAKE has a CR LF
    // and two spaces between its fields, and they belong to the expected text.
    const Case cases[] = {
        { [&] { button (mc, "Doctor").onClick(); }, "verb", R"("verb": "doctor", "args": {},)",
          "Doctor (zero tokens)...", "you: Doctor" },
        { [&] { button (mc, "Feel").onClick(); }, "verb", R"("verb": "humanize", "args": {},)", "Feel (zero tokens)...",
          "you: Feel" },
        { [&] { button (mc, "Warm+").onClick(); }, "verb",
          R"("verb": "color", "args": {"word": "warmer", "amount": 0.4},)", "Warm+ (zero tokens)...", "you: Warm+" },
        { [&] { mc.restyleClicked(); }, "verb", R"("verb": "restyle", "args": {"genre": "deep house"},)",
          "restyling to deep house (notes kept, sound swapped)...", "you: RESTYLE to deep house" },
        { [&] { mc.energyGesture ("Chorus \"B\"", 0.6f); }, "verb",
          R"("verb": "intensify", "args": {"section": "Chorus \"B\"", "amount": 0.60},)",
          "Chorus \"B\" harder (0.6) - zero tokens...", "you: ENERGY: Chorus \"B\" harder" },
        { [&] { mc.keepJamToSong(); },
          "verb",
          R"("verb": "keep_jam", "args": {"take": "jam_03"},)",
          "merging jam_03 into s...",
          {} },
        { [&] { mc.dropOnLane (1, "GROOVES", "mpc 58%", 0.0); },
          "verb",
          R"("verb": "groove", "args": {"track": "keys", "groove": "mpc 58%"},)",
          "applying groove 'mpc 58%' to keys (zero tokens)...",
          {} },
        { [&] { mc.makeClicked (false); }, "audio_to_midi", R"("track": "vox",)",
          "MAKE: transcribing 'vox' to editable MIDI (zero tokens)...", "you: MAKE MIDI from 'vox'" },
        { [&] { mc.makeClicked (true); }, "audio_to_midi", "\"track\": \"vox\",\r\n  \"mode\": \"lossless\",",
          "MAKE: SPECTRAL CAPTURE of 'vox' (byte-exact reconstruction MIDI)...", "you: SPECTRAL MAKE from 'vox'" },
        { [&] { mc.humClicked(); }, "hum_topline", " ", "humming a topline over the lead (zero tokens)...",
          "you: HUM a wordless topline" },
        { [&] { mc.pickVariant ("B"); },
          "pick_variant",
          R"("label": "B",)",
          "picked take B - crowning it as THE proposal",
          {} },
    };
    for (const auto& c : cases)
    {
        // Every case leaves the panel composing, so the flag has to be lowered before the next
        // gesture.
        mc.getAgentLink().setBusy (false); // the agent's "done" of the case before
        // Stops the test if the flag is still up; otherwise the check after the gesture would pass
        // without the gesture having raised it.
        ASSERT_FALSE (mc.getChatPanel().composing);
        const auto linesBefore = mc.getChatLog().size();
        c.act();
        // Read after the gesture, so the expected line carries the id this request was really
        // given and the cases can be reordered without renumbering.
        const int id = mc.getAgentLink().requests.getLastId();
        // The hum request has no fields of its own, which leaves two spaces between the comma
        // after the conversation and the song key. Its fields entry in the table is therefore not
        // used.
        const auto expected = c.type == "hum_topline" ? "{\"id\": " + juce::String (id) +
                                                            ", \"type\": \"hum_topline\", \"conv\": \"main\",  "
                                                            "\"song\": \"s\"}"
                                                      : Fixture::line (id, c.type, c.fields);
        // Taking the request also removes the file, so the next case cannot be compared with this
        // one's text.
        EXPECT_EQ (fx.takeRequest(), expected) << c.status;
        EXPECT_EQ (mc.getStatus(), c.status);
        EXPECT_TRUE (mc.getChatPanel().composing) << c.status;
        if (c.userLine.isNotEmpty())
            EXPECT_EQ (mc.getChatLog()[mc.getChatLog().size() - 1], c.userLine);
        else
            EXPECT_EQ (mc.getChatLog().size(), linesBefore) << c.status;
    }
    // The kept jam take is used once.
    EXPECT_TRUE (mc.getLiveState().keptTake.isEmpty());
    mc.keepJamToSong();
    EXPECT_FALSE (fx.request().exists());

    // Behind a verdict the agent has not taken yet the merge is refused:
    // the take is kept for another press.
    fx.request().replaceWithText ("{\"id\": 99}");
    // The hand-written id 99 plays a request still waiting in the file. The accept has to wait
    // behind it, and that waiting verdict is what makes the merge below refuse.
    mc.getAgentLink().requests.writeRequest ("accept", {});
    mc.getLiveState().keptTake = "jam_04";
    mc.keepJamToSong();
    EXPECT_EQ (mc.getLiveState().keptTake, "jam_04");
    // The waiting text is unchanged, so neither the accept nor the merge has overwritten it.
    EXPECT_EQ (fx.request().loadFileAsString(), "{\"id\": 99}");
}

// Each refused gesture must add exactly one guard line and leave no request file. The Doctor runs
// last under the same pending take and must get through.
TEST (ProducerControls, APendingTakeLetsOnlyTheDoctorThrough)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    // With a genre in the box, the pending take is the only reason left for Restyle to refuse.
    mc.getGenreBox().setText ("techno", juce::dontSendNotification);
    // Only the flag is set; no take exists behind it. The gestures are expected to go by the flag
    // alone.
    mc.take.takePending = true;
    const juce::String guard = "[ui] resolve the pending take first (KEEP/PASS)";

    const std::pair<const char*, std::function<void()>> refused[] = {
        { "Fix", [&] { button (mc, "Fix").onClick(); } },
        { "Mix", [&] { button (mc, "Mix").onClick(); } },
        { "Feel", [&] { button (mc, "Feel").onClick(); } },
        { "Finish", [&] { button (mc, "Finish").onClick(); } },
        { "Warm+", [&] { button (mc, "Warm+").onClick(); } },
        { "Bright+", [&] { button (mc, "Bright+").onClick(); } },
        { "Wide+", [&] { button (mc, "Wide+").onClick(); } },
        { "Restyle", [&] { mc.restyleClicked(); } },
        { "energy", [&] { mc.energyGesture ("Drop", 0.5f); } },
    };
    for (const auto& [name, act] : refused)
    {
        // Counted anew for each gesture, because the guard lines of the earlier ones stay in the
        // log.
        const auto before = count (mc.getChatLog(), guard);
        act();
        EXPECT_EQ (count (mc.getChatLog(), guard), before + 1) << name;
        EXPECT_FALSE (fx.request().exists()) << name;
    }
    // FINISH clicks the Finish verb (a programmatic click runs later).
    const auto before = count (mc.getChatLog(), guard);
    button (mc, "FINISH").onClick();
    // Polls the log because the guard line appears only once the queued click on Finish has been
    // delivered.
    EXPECT_TRUE (vexadaw::test::waitFor ([&] { return count (mc.getChatLog(), guard) == before + 1; }, 30000));
    EXPECT_FALSE (fx.request().exists());

    // The take is still pending at this point, so a request in the file shows that the Doctor is
    // exempt from the guard.
    button (mc, "Doctor").onClick();
    EXPECT_TRUE (fx.takeRequest().contains (R"("verb": "doctor")"));
}

// Covers gestures that lack something they need. Each must explain itself in the status, MAKE also
// with one error message in the chat, and no request may be written by any of them.
TEST (ProducerControls, RefusalsSayWhyAndSendNothing)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);

    // Restyle without a genre.
    mc.getGenreBox().setSelectedId (1, juce::dontSendNotification);
    // The entry with id 1 does not count as a genre, so Restyle has to treat the box as empty.
    mc.restyleClicked();
    EXPECT_EQ (mc.getStatus(), "RESTYLE needs a target - pick a genre in the box first");

    // MAKE without a track, and on a track without audio.
    for (const int track : { -1, 1 })
    {
        // The -1 round selects nothing and leaves the window as it was built. The second round
        // selects "keys", which has notes but no audio; both have to end in the same refusal.
        if (track >= 0)
            mc.selectTrack (track, false);
        // Taken before the press, so the check at the end of the round proves that exactly one
        // error was added and not merely that one exists.
        const auto errors =
            std::count_if (mc.getChatPanel().getMessages().begin(), mc.getChatPanel().getMessages().end(),
                           [] (const chat::Message& m) { return m.kind == chat::Error; });
        mc.makeClicked (false);
        EXPECT_EQ (mc.getStatus(), "MAKE needs an audio track selected");
        const auto* error = lastOfKind (mc, chat::Error);
        ASSERT_NE (error, nullptr);
        EXPECT_TRUE (error->text.startsWith ("MAKE turns AUDIO into MIDI - select a track with audio on it first"));
        EXPECT_EQ (std::count_if (mc.getChatPanel().getMessages().begin(), mc.getChatPanel().getMessages().end(),
                                  [] (const chat::Message& m) { return m.kind == chat::Error; }),
                   errors + 1);
    }
    EXPECT_FALSE (fx.request().exists());
}

// Four separate parts share one window: context pins, the lab's toggle chips, the Return key in
// the prompt box, and retrying the last prompt. The third part swaps the send hook for a counter,
// and the fourth puts a real sender in its place.
TEST (ProducerControls, PinsLabChipsReturnAndRetry)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);

    // A pin twice: one pin, one line.
    mc.pinContext ("track", "vox");
    // Pins are stored as kind|name and compared with case, so this repeat is dropped without a
    // second chat line while "Vox" below becomes a pin of its own.
    mc.pinContext ("track", "vox");
    mc.pinContext ("track", "Vox");
    EXPECT_EQ (mc.getContextPins(), juce::StringArray ({ "track|vox", "track|Vox" }));
    EXPECT_EQ (count (mc.getChatLog(), "[ui] pinned to context: vox"), 1);

    // The lab's pairs exclude each other; "same key" excludes nothing.
    auto& denser = button (mc, "denser");
    auto& sparser = button (mc, "sparser");
    auto& sameKey = button (mc, "same key");
    sameKey.setToggleState (true, juce::dontSendNotification);
    sparser.setToggleState (true, juce::dontSendNotification);
    // A real click flips the toggle first and runs the handler afterwards. The test does the same
    // by hand: it sets the state silently, then calls onClick, which is expected to switch off the
    // opposite chip.
    denser.setToggleState (true, juce::dontSendNotification);
    denser.onClick();
    EXPECT_FALSE (sparser.getToggleState());
    EXPECT_TRUE (sameKey.getToggleState());
    // The same pair from the other side, since the exclusion has to work in both directions.
    sparser.setToggleState (true, juce::dontSendNotification);
    sparser.onClick();
    EXPECT_FALSE (denser.getToggleState());
    button (mc, "drums only").setToggleState (true, juce::dontSendNotification);
    button (mc, "melody only").setToggleState (true, juce::dontSendNotification);
    button (mc, "melody only").onClick();
    EXPECT_FALSE (button (mc, "drums only").getToggleState());

    // Return in the prompt box.
    int sent = 0;
    // Only counts, so the table below can check whether Return sends without a request being
    // written or the agent becoming busy.
    mc.promptHooks.send = [&] { ++sent; };
    struct Case
    {
        const char* text;
        bool sends;
        // Null means no fixed text is expected; for an entry that does not send, the loop then
        // only rules out the unknown-command message.
        const char* status;
    };
    // "/fable" goes out as a prompt, also with spaces around it. "/loop" is a known command, so it
    // neither sends nor complains, while "/zzz" is unknown and must be answered with the list of
    // commands.
    const Case cases[] = {
        { "/fable", true, nullptr },
        { "  /fable write it in 7/8 ", true, nullptr },
        { "/zzz", false, "no command matches '/zzz' - try /fable, /loop, /grid, /arrange" },
        { "make it darker", true, nullptr },
        { "/loop", false, nullptr },
    };
    for (const auto& c : cases)
    {
        // Cleared for each entry, so the complaint about "/zzz" cannot be mistaken for an answer
        // to "/loop" later on.
        mc.setStatus ({});
        const int before = sent;
        mc.getPromptBox().setText (c.text, juce::dontSendNotification);
        mc.getPromptBox().onReturnKey();
        EXPECT_EQ (sent, before + (c.sends ? 1 : 0)) << c.text;
        if (c.status != nullptr)
        {
            EXPECT_EQ (mc.getStatus(), c.status) << c.text;
        }
        else if (! c.sends)
        {
            EXPECT_FALSE (mc.getStatus().startsWith ("no command matches")) << c.text;
        }
    }

    // Retry: nothing without a prompt; a long one is quoted to 80 characters.
    mc.promptHooks.send = [&] { mc.getProducer().sendPrompt (mc.getPromptBox().getText()); };
    // The counting hook never handed its texts to the producer, so there is no last prompt yet and
    // the retry must leave the messages as they are.
    const auto messages = mc.getChatPanel().getMessages().size();
    mc.getProducer().retryLastPrompt();
    EXPECT_EQ (mc.getChatPanel().getMessages().size(), messages);
    // Twenty times five letters make 100 characters, enough to be cut at 80 in the chat line
    // below.
    const auto longPrompt = juce::String::repeatedString ("abcde", 20);
    mc.getPromptBox().setText (longPrompt, juce::dontSendNotification);
    button (mc, "Send").onClick();
    // The agent gets all 100 characters; only the quoted line in the chat is shortened.
    EXPECT_TRUE (fx.takeRequest().contains ("\"text\": \"" + longPrompt + "\""));
    EXPECT_EQ (button (mc, "Stop").getButtonText(), "Stop"); // Send turns into Stop while the agent works
    mc.getProducer().retryLastPrompt();
    EXPECT_EQ (mc.getStatus(), "producer mid-take - retry when it goes idle");
    // The first request was taken above, so a file here could only come from the refused retry.
    EXPECT_FALSE (fx.request().exists());
    // Plays the agent finishing, which brings the Send button back and lets the retry through.
    mc.getAgentLink().setBusy (false);
    EXPECT_NE (mc.findProducerButton ("Send"), nullptr);
    mc.getProducer().retryLastPrompt();
    const auto* status = lastOfKind (mc, chat::Status);
    ASSERT_NE (status, nullptr);
    EXPECT_EQ (status->text, "retrying: " + longPrompt.substring (0, 80) + "...");
    EXPECT_TRUE (fx.takeRequest().contains ("\"text\": \"" + longPrompt + "\""));
}

// Puts a recording script named xdg-open in front of the real one and reads back what it was
// given. An executable attachment must lead to its folder being opened and a document to the
// document itself, each as a single argument. The second half checks which paths a blind take may
// be played from.
TEST (ProducerControls, AttachmentsOpenInTheViewerAndBlindTakesStayInTheProject)
{
    Fixture fx;
    // A desktop opener that records its arguments, one per line.
    auto bin = fx.base.getChildFile ("bin");
    bin.createDirectory();
    auto record = fx.base.getChildFile ("opened.txt");
    auto opener = bin.getChildFile ("xdg-open");
    // The script writes the number of its arguments and then each one on its own line, so a path
    // that was split at a space would show as a count above 1. The line ending is given because
    // JUCE writes CR LF by default, and the system would then look for an interpreter whose name
    // ends in a carriage return.
    opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record.getFullPathName() + "'\n", false,
                            false, "\n");
    ::chmod (opener.getFullPathName().toRawUTF8(), 0755);
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    // The folder goes in front of the old PATH, so the script is found first while the ordinary
    // tools stay available.
    ScopedEnv pathVariable{ "PATH", (bin.getFullPathName() + ":" + path).toRawUTF8() };

    MainComponent mc;
    mc.setSize (1400, 900);

    // An executable attachment with a shell-looking name: shown, never run.
    auto attachDir = fx.root.getChildFile ("songs/.attach/s");
    attachDir.createDirectory();
    // This file appears only if the attachment itself is executed.
    auto ran = fx.base.getChildFile ("ran.txt");
    auto script = attachDir.getChildFile ("setup; touch x.sh");
    // Written with plain newlines like the opener, so that it really could run. Otherwise the
    // missing ran.txt would prove nothing.
    script.replaceWithText ("#!/bin/sh\ntouch '" + ran.getFullPathName() + "'\n", false, false, "\n");
    ::chmod (script.getFullPathName().toRawUTF8(), 0755);
    mc.openAttachment (script);
    EXPECT_EQ (mc.getStatus(), "opened setup; touch x.sh (system viewer)");
    // The size is checked too, because the shell creates the output file before printf has written
    // anything into it.
    ASSERT_TRUE (vexadaw::test::waitFor ([&] { return record.existsAsFile() && record.getSize() > 0; }, 30000));
    // The trailing newline is cut off first, so it cannot add an empty entry to the arguments.
    const auto args = juce::StringArray::fromLines (record.loadFileAsString().trimEnd());
    ASSERT_EQ (args.size(), 2) << record.loadFileAsString();
    EXPECT_EQ (args[0], "1");
    // The folder is passed on, not the script, although the status names the file.
    EXPECT_EQ (args[1], attachDir.getFullPathName());
    EXPECT_EQ (mc.getStatus(), "opened setup; touch x.sh (system viewer)");
    // Gives a wrongly started script time to leave its trace before the test checks that there is
    // none.
    pump (200);
    EXPECT_FALSE (ran.exists());

    // A document goes to the viewer as itself, as one argument.
    record.deleteFile();
    // A shell would split this name at the space and replace the part in $(); it has to arrive
    // unchanged as one argument.
    auto doc = attachDir.getChildFile ("notes $(whoami).txt");
    doc.replaceWithText ("lyrics");
    mc.openAttachment (doc);
    ASSERT_TRUE (vexadaw::test::waitFor ([&] { return record.existsAsFile() && record.getSize() > 0; }, 30000));
    const auto docArgs = juce::StringArray::fromLines (record.loadFileAsString().trimEnd());
    ASSERT_EQ (docArgs.size(), 2);
    EXPECT_EQ (docArgs[0], "1");
    EXPECT_EQ (docArgs[1], doc.getFullPathName());

    // Blind takes: only audio inside the project plays.
    const juce::String gone = "that take's audio is gone (round already decided?)";
    // The file exists, so the absolute path below is refused for where it lies and not because
    // nothing is there. The other entries are a path that climbs out, a file that is missing
    // inside the project, and an empty path.
    auto outside = fx.base.getChildFile ("outside.wav");
    outside.replaceWithText ("RIFF");
    for (const auto& p : { outside.getFullPathName(), juce::String ("../outside.wav"), juce::String ("songs/none.wav"),
                           juce::String() })
    {
        // Cleared so that each path has to produce the message itself.
        mc.setStatus ({});
        mc.auditionVariant (p);
        EXPECT_EQ (mc.getStatus(), gone) << p;
    }
    {
        juce::WavAudioFormat wav;
        auto file = fx.root.getChildFile ("songs/blind_a.wav");
        // The writer takes over the stream, and its destructor at the end of this block completes
        // the WAV header and closes the file. The take is played only after that.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // 4410 samples at 44100 Hz are a tenth of a second.
        juce::AudioBuffer<float> silence (1, 4410);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }
    // The path is relative to the project root, the form in which a take inside the project is
    // accepted.
    mc.auditionVariant ("songs/blind_a.wav");
    EXPECT_EQ (mc.getStatus(), "playing a blind take - identities hidden until you pick");
}

// Two controls that mirror state kept in files: the model box writes its choice to one, and the
// account button reads whether a marker exists.
TEST (ProducerControls, ModelBoxAndAccountButtonFollowTheirState)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    const auto& models = mc.getAgentLink().models.getModels();
    // An ASSERT, because the second model is read by index below.
    ASSERT_GE (models.size(), 2u);
    auto& box = mc.getModelBox();
    EXPECT_EQ (box.getNumItems(), (int)models.size());
    // Combo box ids start at 1, since JUCE keeps 0 for no selection, so id 2 is models[1]. The
    // synchronous notification runs the handler inside this call, and the checks need no message
    // loop.
    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (mc.getAgentLink().models.getCurrentId(), models[1].id);
    EXPECT_EQ (modelChoiceFile().loadFileAsString().trim(), models[1].id);

    // The reference is fetched once, as the button's text changes to "DAW*" further down.
    auto& account = button (mc, "Acct");
    auto marker = dawAccountHome().getChildFile ("armed.marker");
    marker.create();
    // The button does not watch the marker, so the test asks for a refresh after creating it and
    // again after deleting it.
    mc.refreshAcctButton();
    EXPECT_EQ (account.getButtonText(), "DAW*");
    EXPECT_TRUE (account.getTooltip().startsWith ("DAW Anthropic account ARMED"));
    marker.deleteFile();
    mc.refreshAcctButton();
    EXPECT_EQ (account.getButtonText(), "Acct");
}

// Drops crate loops on launcher slots and follows the result through memory, the chat log and the
// saved file. The refused drops come first, while the song is still untouched, then one good drop
// with its undo, and last an edit made through the grid's own pair of calls.
TEST (LibraryCommands, CrateLoopsFillLauncherSlotsAndUndoRestoresThem)
{
    Fixture fx;
    auto crate = fx.root.getChildFile ("songs/crate");
    crate.createDirectory();
    // Bars in the meter map count from 0: bar 0 keeps the default four beats and bar 1 has three.
    // The three notes are spread over two tracks.
    crate.getChildFile ("bounce loop 128 bpm.json")
        .replaceWithText (R"({"bpm": 128, "lengthBars": 2, "meterMap": [{"bar": 1, "num": 3, "den": 4}], "tracks": [)"
                          R"({"name": "a", "notes": [{"start": 0, "len": 1, "pitch": 36, "vel": 1}]},)"
                          R"({"name": "b", "notes": [{"start": 1, "len": 1, "pitch": 40, "vel": 1}, )"
                          R"({"start": 2, "len": 1, "pitch": 43, "vel": 1}]}]})");
    crate.getChildFile ("broken.json").replaceWithText ("{\"tracks\": [");
    crate.getChildFile ("empty.json").replaceWithText (R"({"bpm": 120, "lengthBars": 1, "tracks": []})");
    MainComponent mc;
    mc.setSize (1400, 900);
    // The saved text is compared as a whole later, which catches a rewrite of the file even when
    // the song in memory looks right.
    const auto original = fx.file.loadFileAsString();

    // Nothing changes for a loop that does not parse, has no track, is not a
    // plain name, or a track outside the song.
    const auto linesBefore = mc.getChatLog().size();
    mc.getLauncher().dropOnGridSlot (0, 5, "CRATE", "broken");
    mc.getLauncher().dropOnGridSlot (0, 5, "CRATE", "empty");
    // This path leads back to a loop that exists, so the refusal can only be due to the name being
    // a path.
    mc.getLauncher().dropOnGridSlot (0, 5, "CRATE", "../crate/bounce loop 128 bpm");
    mc.getLauncher().dropOnGridSlot (7, 5, "CRATE", "bounce loop 128 bpm");
    mc.getLauncher().dropOnGridSlot (-1, 0, "KITS", "kit_808");
    EXPECT_EQ (mc.getChatLog().size(), linesBefore);
    EXPECT_EQ (mc.getSession().song().tracks[0].slots.size(), 2u);
    EXPECT_EQ (fx.file.loadFileAsString(), original);

    // Scene 6 of a track with two slots.
    mc.getLauncher().dropOnGridSlot (0, 5, "CRATE", "bounce loop 128 bpm");
    // Scene index 5 is shown as "Scene 6". The track had two slots, so indexes 2 to 4 must be
    // filled up with empty ones and the scene names extended to match.
    const auto& song = mc.getSession().song();
    const auto& slots = song.tracks[0].slots;
    ASSERT_EQ (slots.size(), 6u);
    EXPECT_TRUE (slots[5].filled);
    EXPECT_FALSE (slots[3].filled);
    // The slot name is cut to 14 characters: "bounce loop 128 bpm" becomes "bounce loop 12".
    EXPECT_EQ (slots[5].name, "bounce loop 12");
    EXPECT_DOUBLE_EQ (slots[5].lengthBeats, 4.0 + 3.0); // a bar of 4, then a bar of 3
    // A slot holds one list of notes, so the note of track "a" and the two of track "b" end up
    // together, with "a" first.
    ASSERT_EQ (slots[5].notes.size(), 3u);
    EXPECT_EQ (slots[5].notes[0].pitch, 36);
    EXPECT_EQ (slots[5].notes[2].pitch, 43);
    EXPECT_EQ (song.scenes, juce::StringArray ({ "Intro", "Drop", "Scene 3", "Scene 4", "Scene 5", "Scene 6" }));
    EXPECT_EQ (mc.getChatLog()[mc.getChatLog().size() - 1], "[ui] crate loop -> slot [vox x Scene 6]");
    // Parsed again from disk to show that the drop was saved and not just applied in memory.
    Song saved;
    ASSERT_TRUE (parseSong (fx.file, saved));
    EXPECT_EQ (saved.tracks[0].slots.size(), 6u);

    // One undo brings the grid back as it was.
    mc.getSongs().undo();
    // The session's song is fetched again after the undo. The padding slots and the added scene
    // names must go in the same step as the loop.
    EXPECT_EQ (mc.getSession().song().tracks[0].slots.size(), 2u);
    EXPECT_EQ (mc.getSession().song().scenes, juce::StringArray ({ "Intro", "Drop" }));

    // A grid edit: the snapshot is taken before the change.
    mc.getLauncher().gridWillEdit();
    // Stands in for the grid's own edit. If gridWillEdit came after it, the snapshot would already
    // hold "changed" and the undo could not bring "A" back.
    mc.getSession().song().tracks[0].slots[0].name = "changed";
    mc.getLauncher().gridEdited();
    mc.getSongs().undo();
    EXPECT_EQ (mc.getSession().song().tracks[0].slots[0].name, "A");
}

// The panel can be shown or hidden from several places, and the toggle must agree with it after
// each one, not only after its own click.
TEST (LibraryCommands, TheHistoryToggleFollowsThePanelWhoeverShowsOrHidesIt)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    auto& toggle = mc.historyButton;
    EXPECT_TRUE (toggle.isVisible() && ! toggle.getBounds().isEmpty());
    EXPECT_TRUE (toggle.getTooltip().startsWith ("THE TIME MACHINE"));

    // Each way of showing or hiding the panel, and the toggle after it.
    struct Case
    {
        const char* how;
        std::function<void()> act;
        bool shown;
    };
    // The cases build on one another: each starts from the state the one before it left, and shown
    // and hidden alternate. The menu command is used once from each state because it toggles,
    // while the lane menu asks for a fixed state.
    const Case cases[] = {
        { "click", [&] { toggle.triggerClick(); }, true },
        { "panel close", [&] { mc.getHistoryPanel().onClose(); }, false },
        { "menu", [&] { mc.runCommand ("view.history"); }, true },
        { "click again", [&] { toggle.triggerClick(); }, false },
        { "lane menu", [&] { mc.setHistoryShown (true); }, true },
        { "menu again", [&] { mc.runCommand ("view.history"); }, false },
    };
    for (const auto& c : cases)
    {
        c.act();
        // triggerClick only queues the click, so the loop has to run before the state is read.
        pump();
        EXPECT_EQ (mc.isHistoryShown(), c.shown) << c.how;
        EXPECT_EQ (toggle.getToggleState(), c.shown) << c.how;
        EXPECT_EQ (mc.getHistoryPanel().isVisible(), c.shown) << c.how;
    }
}

// Here the loop is sent from the browser rail and not dropped on a slot, so it gets a scene and a
// track of its own instead of filling a track that exists.
TEST (LibraryCommands, ACrateLoopGoesToANewLauncherSceneAndUndoTakesItBack)
{
    Fixture fx;
    auto crate = fx.root.getChildFile ("songs/crate");
    crate.createDirectory();
    crate.getChildFile ("bounce.json")
        .replaceWithText (R"({"bpm": 128, "lengthBars": 1, "tracks": [)"
                          R"({"name": "kick", "notes": [{"start": 0, "len": 1, "pitch": 36, "vel": 1}]}]})");
    MainComponent mc;
    mc.setSize (1400, 900);
    auto& rail = mc.getBrowserRail();
    // The window has to connect this hook; calling an empty std::function would throw.
    ASSERT_TRUE (rail.onToLauncher != nullptr);

    // A name that is not a crate loop: nothing changes.
    rail.onToLauncher ("../s");
    EXPECT_EQ (mc.getStatus(), "that crate loop is gone");
    EXPECT_EQ (mc.getSession().song().scenes.size(), 2);

    rail.onToLauncher ("bounce");
    // The scene takes the loop's name and the new track takes the loop track's name with "_loop"
    // added. The scene is the third, so the new track needs three slots, with the notes in the
    // last.
    const auto& song = mc.getSession().song();
    EXPECT_EQ (song.scenes, juce::StringArray ({ "Intro", "Drop", "bounce" }));
    ASSERT_EQ (song.tracks.size(), 3u);
    EXPECT_EQ (song.tracks[2].name, "kick_loop");
    ASSERT_EQ (song.tracks[2].slots.size(), 3u);
    EXPECT_TRUE (song.tracks[2].slots[2].filled);
    EXPECT_EQ (song.tracks[2].slots[2].notes.size(), 1u);
    EXPECT_EQ (mc.getChatLog()[mc.getChatLog().size() - 1], "[ui] loop -> launcher scene 'bounce' - jam it in Live");

    // The scene and the track were added together and must disappear with a single undo.
    mc.getSongs().undo();
    EXPECT_EQ (mc.getSession().song().scenes.size(), 2);
    EXPECT_EQ (mc.getSession().song().tracks.size(), 2u);
}

// A slot the user points at has to show up in two places: as an item in the context tray and as an
// entry in the context of the next request.
TEST (LibraryCommands, ThePointedLauncherSlotIsInTheTrayAndThePromptsContext)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    auto& grid = mc.getLiveGrid();

    // A pointer at a track that is not in the song counts as none.
    grid.pointedTrack = 5;
    grid.pointedScene = 0;
    mc.refreshContextTray();
    for (const auto& item : mc.getContextTray().getItems())
        EXPECT_FALSE (item.startsWith ("slot#")) << item;

    grid.togglePointed (0, 0);
    mc.refreshContextTray();
    // The tray counts scenes from 1 for the reader, while the request below sends the same scene
    // as index 0.
    EXPECT_TRUE (mc.getContextTray().getItems().contains ("slot#0|vox : scene 1"));

    mc.getPromptBox().setText ("make this slot busier", juce::dontSendNotification);
    mc.getProducer().sendPrompt (mc.getPromptBox().getText());
    EXPECT_TRUE (fx.takeRequest().contains (R"({"type": "slot", "track": "vox", "scene": 0, "name": "A"})"));
}

// A playhead below 0 means that none is shown. While playing it is a fraction of the strip from 0
// to 1, and stopping must take it back below 0.
TEST (LibraryCommands, TheHearingStripsPlayheadFollowsTheTransport)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
    auto& strip = mc.getHearStrip();
    EXPECT_LT (strip.getPlayhead(), 0.0);

    mc.getTransport().togglePlay();
    // Strictly above 0, so the transport must really have moved on and not merely have shown a
    // playhead at the start.
    ASSERT_TRUE (vexadaw::test::waitFor ([&] { return strip.getPlayhead() > 0.0; }));
    EXPECT_LE (strip.getPlayhead(), 1.0);
    mc.getTransport().togglePlay();
    EXPECT_TRUE (vexadaw::test::waitFor ([&] { return strip.getPlayhead() < 0.0; }));
}

// The exclusion is checked from one side: turning Sounds on turns Files off, but turning Sounds
// off must not touch Files. The rest checks that the dock's extra rows stay open for a later
// window.
TEST (LibraryCommands, SoundsTurnsFilesOffAndMoreIsRemembered)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    mc.filesButton.setToggleState (true, juce::dontSendNotification);
    mc.filesButton.onClick();
    EXPECT_TRUE (mc.view.filesOn);
    mc.soundsButton.setToggleState (true, juce::dontSendNotification);
    mc.soundsButton.onClick();
    EXPECT_TRUE (mc.view.soundsOn);
    EXPECT_FALSE (mc.view.filesOn);
    EXPECT_FALSE (mc.filesButton.getToggleState());
    // Off again leaves Files as it is.
    mc.filesButton.setToggleState (true, juce::dontSendNotification);
    mc.soundsButton.setToggleState (false, juce::dontSendNotification);
    mc.soundsButton.onClick();
    EXPECT_FALSE (mc.view.soundsOn);
    EXPECT_TRUE (mc.filesButton.getToggleState());

    mc.moreButton.setToggleState (true, juce::dontSendNotification);
    mc.moreButton.onClick();
    EXPECT_TRUE (mc.view.dockMore);
    // The dock's extra rows now hold the verbs.
    EXPECT_TRUE (mc.findProducerButton ("Doctor")->isVisible());
    // Built while the first window still exists, so the setting must have been stored by the click
    // and not when the window closes.
    MainComponent again;
    EXPECT_TRUE (again.view.dockMore);
}

// Goes from what the window accepts at all, over drops that are refused for their place or their
// content, to drops that change the song. The track count is the measure throughout, since each
// accepted item here adds one track.
TEST (WindowDrops, InternalDropsLandOnTheCanvasOnly)
{
    Fixture fx;
    auto crate = fx.root.getChildFile ("songs/crate");
    crate.createDirectory();
    crate.getChildFile ("groove.json")
        .replaceWithText (R"({"bpm": 120, "lengthBars": 1, "tracks": [{"name": "loop drums", "notes": []}]})");
    MainComponent mc;
    mc.setSize (1400, 900);
    const auto& layout = mc.getLayout();
    ASSERT_TRUE (layout.arrangeShown);
    // Thirty pixels below the ruler, which is inside the canvas and away from the places that are
    // refused.
    const juce::Point<int> canvas (layout.ruler.getCentreX(), layout.ruler.getBottom() + 30);

    // What the window takes at all.
    using SD = juce::DragAndDropTarget::SourceDetails;
    // The dragged text is the kind, a newline and the name. "KITS" alone lacks the name, and
    // "CTXX" shows that the context kind is matched as a whole word and not by its first letters.
    auto details = [&] (const juce::String& text) { return SD (juce::var (text), nullptr, canvas); };
    EXPECT_FALSE (mc.isInterestedInDragSource (details ("KITS")));
    EXPECT_FALSE (mc.isInterestedInDragSource (details ("CTX\ntrack\nvox")));
    EXPECT_TRUE (mc.isInterestedInDragSource (details ("KITS\nkit_808")));
    EXPECT_TRUE (mc.isInterestedInDragSource (details ("CTXX\nsomething")));

    const auto tracks = [&] { return (int)mc.getSession().song().tracks.size(); };
    const int before = tracks();

    // A drop on the ruler itself, or on the hearing strip, is not a canvas drop.
    const juce::Point<int> onRuler (layout.ruler.getCentreX(), layout.ruler.getCentreY());
    for (auto at : { onRuler, layout.hearingStrip.getCentre() })
    {
        mc.setStatus ({});
        mc.dropInternalItem ("KITS\nkit_808", at);
        EXPECT_EQ (mc.getStatus(), "drop sounds on the canvas or a lane (loops too)");
    }
    mc.dropInternalItem ("GROOVES\nmpc", canvas);
    EXPECT_EQ (mc.getStatus(), "a groove needs a target - drop it ON a lane to apply the feel");
    // The first of these has no name and the second is a path out of the crate folder, so the
    // track count has to stay the same.
    mc.dropInternalItem ("KITS", canvas);
    mc.dropInternalItem ("CRATE\n../../agent/sidecar", canvas);
    EXPECT_EQ (tracks(), before);

    // A crate loop comes in as new tracks; a rail item as a new track.
    mc.dropInternalItem ("CRATE\ngroove", canvas);
    EXPECT_EQ (tracks(), before + 1);
    EXPECT_EQ (mc.getSession().song().tracks.back().name, "loop drums_loop");
    mc.dropInternalItem ("INSTRUMENTS\npad_warm", canvas);
    EXPECT_EQ (tracks(), before + 2);
    EXPECT_EQ (mc.getSession().song().tracks.back().source.id, "pad_warm");

    // A preset needs no pending take.
    mc.take.takePending = true;
    mc.dropInternalItem ("PRESETS\nSurge XT|Warm Pad", canvas);
    EXPECT_EQ (tracks(), before + 2);
    EXPECT_EQ (mc.getStatus(), "resolve the pending take first (KEEP/PASS)");
    mc.take.takePending = false;

    // Dragged out of the window, a crate loop is its file; a name that is a
    // path is not offered.
    juce::StringArray out;
    // Starts as true, so the false checked below must have been set by the call.
    bool canMove = true;
    EXPECT_TRUE (mc.shouldDropFilesWhenDraggedExternally (details ("CRATE\ngroove"), out, canMove));
    EXPECT_EQ (out, juce::StringArray (crate.getChildFile ("groove.json").getFullPathName()));
    EXPECT_FALSE (canMove);
    out.clear();
    EXPECT_FALSE (mc.shouldDropFilesWhenDraggedExternally (details ("CRATE\n../crate/groove"), out, canMove));

    // The mixer view takes no drops at all.
    mc.setEditorMode (1);
    EXPECT_FALSE (mc.isInterestedInDragSource (details ("KITS\nkit_808")));
}

// The refusal must come from the loop placement itself, and it must leave the notes, the undo
// state and the file as they were.
TEST (WindowDrops, ALoopFileOnALaneReachesTheLoopPlacementWhichRefusesAFileThatIsNoSong)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    const auto original = fx.file.loadFileAsString();
    // Compared afterwards, because a snapshot taken for a refused loop would give the user an undo
    // step that does nothing.
    const bool couldUndo = mc.getSession().canUndo();
    const auto loop = fx.root.getChildFile ("incoming/hook.json");
    loop.getParentDirectory().createDirectory();
    // A JSON with "tracks" opens as a song; anything else is a loop for the
    // lane under the drop.
    loop.replaceWithText (R"({"bpm": 120, "lengthBars": 1, "notes": [{"start": 0, "len": 1, "pitch": 67}]})");

    mc.setStatus ({});
    mc.dropFile (loop, 1, 4.0);
    EXPECT_EQ (mc.getChatLog()[mc.getChatLog().size() - 1], "[ui] bad loop file");
    EXPECT_FALSE (mc.getStatus().contains ("not available yet"));
    EXPECT_EQ (mc.getSession().song().tracks[1].notes.size(), 1u);
    EXPECT_EQ (mc.getSession().canUndo(), couldUndo);
    EXPECT_EQ (fx.file.loadFileAsString(), original);
}

// Follows one drag from entering over a lane, across to the chat and back to the lane, to the
// drop. The veil and the lane highlight must keep up at each stage and be cleared at the end.
TEST (WindowDrops, FileDragsShowTheVeilAndLightTheLaneUnderTheHand)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    const auto& layout = mc.getLayout();
    juce::StringArray files;
    for (int i = 0; i < 8; ++i)
        files.add (fx.base.getChildFile ("stem " + juce::String (i) + ".wav").getFullPathName());
    EXPECT_FALSE (mc.isInterestedInFileDrag ({}));
    ASSERT_TRUE (mc.isInterestedInFileDrag (files));

    auto* lane = mc.getLanePanel().getLane (1);
    ASSERT_NE (lane, nullptr);
    // The drag callbacks take positions in the main component's coordinates, so the lane's own
    // bounds are converted first.
    const auto laneArea = mc.getLocalArea (lane, lane->getLocalBounds());
    mc.fileDragEnter (files, laneArea.getCentreX(), laneArea.getCentreY());
    auto& veil = mc.getDropVeil();
    EXPECT_TRUE (veil.isVisible());
    // The veil lists five files and counts the rest: 8 - 5 = 3.
    EXPECT_EQ (veil.getEntries().size(), 5u);
    EXPECT_EQ (veil.getExtraCount(), 3);
    EXPECT_TRUE (mc.isDragHovering());
    EXPECT_TRUE (lane->highlight);
    EXPECT_FALSE (mc.getLanePanel().getLane (0)->highlight);
    EXPECT_FALSE (veil.isOverChat());

    const auto chat = layout.chatDropZone.getCentre();
    mc.fileDragMove (files, chat.x, chat.y);
    EXPECT_TRUE (veil.isOverChat());
    EXPECT_FALSE (lane->highlight);

#ifdef VEXADAW_GALLERY
    {
        auto image = mc.createComponentSnapshot (mc.getLocalBounds(), true, 1.0f);
        const juce::File folder (VEXADAW_GALLERY);
        folder.createDirectory();
        auto file = folder.getChildFile ("window_drop_veil_over_chat.png");
        // JUCE's FileOutputStream appends to a file that exists, so an older picture has to go
        // first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
#endif

    juce::StringArray dropped;
    // Records the files in place of importing them; the stems are only names and were never
    // written to disk.
    mc.dropHooks.handleFileDrop = [&] (const juce::StringArray& f, int, int) { dropped = f; };
    // Back over the lane first, so that there is a highlight for the drop to clear.
    mc.fileDragMove (files, laneArea.getCentreX(), laneArea.getCentreY());
    mc.filesDropped (files, laneArea.getCentreX(), laneArea.getCentreY());
    EXPECT_EQ (dropped, files);
    EXPECT_FALSE (veil.isVisible());
    EXPECT_FALSE (mc.isDragHovering());
    EXPECT_FALSE (lane->highlight);
}

// The tests need a running JUCE message manager, so it is created before the first test and lives
// until the last has finished. Tests register themselves before main starts, which is why one
// defined below it runs as well.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}

// Drops a loop through the lane panel's own action and checks the undo history on both sides: a
// failed drop adds no step, and a good one adds exactly one, however many notes it brings.
TEST (LibraryCommands, ACrateLoopDroppedOnALaneIsOneUndoStep)
{
    Fixture fx;
    auto crate = fx.root.getChildFile ("songs/crate");
    crate.createDirectory();
    crate.getChildFile ("keys loop.json")
        .replaceWithText (R"({"bpm": 120, "lengthBars": 1, "tracks": [)"
                          R"({"name": "keys", "notes": [{"start": 0, "len": 1, "pitch": 67, "vel": 1}, )"
                          R"({"start": 2, "len": 1, "pitch": 71, "vel": 1}]}]})");
    crate.getChildFile ("broken.json").replaceWithText ("{\"tracks\": [");
    MainComponent mc;
    mc.setSize (1400, 900);
    auto& drop = mc.getLanePanel().actions.dropItem;
    ASSERT_TRUE (drop);
    const auto notesBefore = mc.getSession().song().tracks[1].notes.size();

    // A loop that cannot be placed leaves nothing to undo.
    drop (1, "CRATE", "broken", 0.0);
    // The window has just been opened, so any step found here would come from the failed drop.
    EXPECT_FALSE (mc.getSession().canUndo());

    drop (1, "CRATE", "keys loop", 4.0);
    EXPECT_GT (mc.getSession().song().tracks[1].notes.size(), notesBefore);
    mc.getSongs().undo();
    EXPECT_EQ (mc.getSession().song().tracks[1].notes.size(), notesBefore) << "one undo takes the loop away";
    // The history is empty again after one undo, so the two notes were not recorded as separate
    // steps.
    EXPECT_FALSE (mc.getSession().canUndo());
}
