// The hands and keyboard self-tests, run by the real vexadaw --snapshot as
// a child process under the test's own Xvfb, on a copy of fixture_root with
// a temporary HOME. The fixture is made here: a 120 BPM song with a key, a
// short WAV, a MIDI file, an mp3 when ffmpeg is installed, the user's key
// map binding grid.flip to "x" and the program's own dialect files. The
// PASS/FAIL lines are the product's output; every one must pass, and the
// user's song file, key map and journal must be as they were.
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdlib>

namespace
{
// juce::File expects an absolute path, so each macro must expand to one.
const juce::File program (VEXADAW_PROGRAM);
const juce::File fixture (VEXADAW_SNAP_FIXTURE);
const juce::File keymaps (VEXADAW_KEYMAPS);

// run() clears these before it sets its own, because the child inherits this process's
// environment: a variable exported in the shell, or left from the previous run, would otherwise
// reach it.
const char* const runVariables[] = { "VEXADAW_SNAPSHOT",  "VEXADAW_ROOT",    "VEXADAW_SONG",
                                     "VEXADAW_HANDSTEST", "VEXADAW_KEYTEST", "VEXADAW_SNAP_SIZE" };

// The tests read the song file back and compare it with this exact text, line breaks included, so
// even a rewrite of the same song in another layout counts as a change.
const char* const userSong = R"({"version": 3, "bpm": 120, "key": "C major", "lengthBars": 4,
 "sections": [{"name": "A", "startBar": 0}],
 "tracks": [
  {"name": "keys", "source": {"kind": "faust", "id": "rhodes"},
   "notes": [{"start": 0, "len": 1, "pitch": 60, "vel": 0.8}, {"start": 1, "len": 1, "pitch": 64, "vel": 0.8},
             {"start": 2, "len": 1, "pitch": 67, "vel": 0.8}, {"start": 3, "len": 1, "pitch": 72, "vel": 0.8}]},
  {"name": "bass", "source": {"kind": "faust", "id": "bass_warm"},
   "notes": [{"start": 0, "len": 2, "pitch": 36, "vel": 0.8}]}
 ]}
)";

// Tries two fixed places and not the PATH. An empty result makes the rig go without hands.mp3, and
// the hands test then expects one check fewer.
juce::String ffmpegPath()
{
    for (auto* p : { "/usr/bin/ffmpeg", "/usr/local/bin/ffmpeg" })
        if (juce::File (p).existsAsFile())
            return p;
    return {};
}

// Writes a mono 16-bit 220 Hz sine. The ASSERT inside returns from this function only, so the
// rig's constructor carries on after a failure.
void writeWav (const juce::File& file, double seconds)
{
    const double rate = 44100.0;
    // 44100 * 2.0 gives 88200 frames; the cast cuts off a part frame.
    const int frames = (int)(rate * seconds);
    juce::AudioBuffer<float> buffer (1, frames);
    for (int i = 0; i < frames; ++i)
        buffer.setSample (0, i, 0.3f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate));
    // juce::FileOutputStream appends to a file that exists, so an older one has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer takes over the stream. Its destructor, at the end of this function, completes the
    // header and closes the file, so the WAV can be read once the function has returned.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

void writeMidi (const juce::File& file)
{
    juce::MidiMessageSequence seq;
    for (int i = 0; i < 3; ++i)
    {
        // Times are in ticks, 480 to the quarter note as set below. The notes 48, 50 and 52 start
        // at 0, 480 and 960 and last 400 ticks, which leaves a gap of 80 before the next.
        seq.addEvent (juce::MidiMessage::noteOn (1, 48 + 2 * i, (juce::uint8)100), i * 480.0);
        seq.addEvent (juce::MidiMessage::noteOff (1, 48 + 2 * i), i * 480.0 + 400.0);
    }
    // Ties the note-ons to their note-offs, which addEvent does not do by itself.
    seq.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (seq);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    midi.writeTo (out);
}

struct Outcome
{
    juce::StringArray lines;
    // Stays false when the program could not be started as well as when it had to be killed, so
    // the tests assert it before they look at the lines.
    bool finished = false;

    // The space after PASS or FAIL belongs to the match: it limits the result to check lines and
    // keeps out the closing line such as "[hands] 65/65 passed".
    juce::StringArray tagged (const juce::String& tag) const
    {
        juce::StringArray found;
        for (const auto& l : lines)
            if (l.startsWith (tag + " PASS ") || l.startsWith (tag + " FAIL "))
                found.add (l);
        return found;
    }
    // The tests join this list and compare it with an empty string, so a failed run prints the
    // very lines that failed.
    juce::StringArray failures (const juce::String& tag) const
    {
        juce::StringArray found;
        for (const auto& l : tagged (tag))
            if (l.startsWith (tag + " FAIL "))
                found.add (l);
        return found;
    }
    // Matches a whole line with its case, not a part of one.
    bool has (const juce::String& line) const { return lines.contains (line); }
};

/** A copied fixture root with the self-tests' inputs, a home with the
    user's key map and a working folder. */
struct SelfTestRig
{
    // createTempFile picks an unused path and creates nothing. The paths below are built from it,
    // so base has to stay the first member.
    juce::File base = juce::File::createTempFile ("selftest-run");
    juce::File root = base.getChildFile ("root");
    juce::File home = base.getChildFile ("home");
    juce::File work = base.getChildFile ("work");
    juce::File inputs = base.getChildFile ("hands");
    juce::File keymap = home.getChildFile (".config/vexadaw/keymap.json");

    // The fixture is copied first, then the key maps and the song are laid over the copy; the
    // other way round the fixture could replace them.
    explicit SelfTestRig (bool withMp3)
    {
        fixture.copyDirectoryTo (root);
        keymaps.copyDirectoryTo (root.getChildFile ("app/keymaps"));
        song().replaceWithText (userSong);
        // Writing a file does not create its parent folder.
        keymap.getParentDirectory().createDirectory();
        keymap.replaceWithText ("{\"grid.flip\": \"x\"}\n");
        work.createDirectory();
        inputs.createDirectory();
        writeWav (inputs.getChildFile ("hands.wav"), 2.0);
        writeMidi (inputs.getChildFile ("hands.mid"));
        // The result of ffmpeg is not examined here; the test decides by whether hands.mp3 exists.
        if (withMp3 && ffmpegPath().isNotEmpty())
        {
            juce::ChildProcess ffmpeg;
            ffmpeg.start (juce::StringArray{ ffmpegPath(), "-y", "-loglevel", "error", "-i",
                                             inputs.getChildFile ("hands.wav").getFullPathName(),
                                             inputs.getChildFile ("hands.mp3").getFullPathName() });
            ffmpeg.waitForProcessToFinish (60000);
        }
    }
    ~SelfTestRig() { base.deleteRecursively(); }

    // The file name has to match the VEXADAW_SONG value that run() sets.
    juce::File song() const { return root.getChildFile ("songs/handsong.json"); }

    // Looks in the journal folder itself, not below it, for files such as "handsong-1.json". A
    // journal folder that does not exist also gives an empty list.
    juce::StringArray journalLeftovers (const juce::String& name) const
    {
        juce::StringArray found;
        for (const auto& f :
             root.getChildFile ("songs/.journal").findChildFiles (juce::File::findFiles, false, name + "-*.json"))
            found.add (f.getFileName());
        return found;
    }

    // The variable's name selects the self-test and its value is the folder where the tests then
    // find verdict.json. The settings go through this process's own environment, which the child
    // inherits at start.
    Outcome run (const char* variable, const juce::File& folder)
    {
        for (auto* v : runVariables)
            ::unsetenv (v);
        ::setenv ("VEXADAW_SNAPSHOT", "1", 1);
        ::setenv ("VEXADAW_ROOT", root.getFullPathName().toRawUTF8(), 1);
        ::setenv ("VEXADAW_SONG", "handsong", 1);
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv (variable, folder.getFullPathName().toRawUTF8(), 1);

        // The child also inherits the working folder, so a file it writes by relative path lands
        // under base and goes with the rig. The old folder is restored below because the rig
        // deletes this one.
        const auto previous = juce::File::getCurrentWorkingDirectory();
        work.setAsCurrentWorkingDirectory();
        Outcome outcome;
        juce::ChildProcess process;
        if (process.start (juce::StringArray{ program.getFullPathName(), "--snapshot" },
                           juce::ChildProcess::wantStdOut))
        {
            // Reading comes before waiting: it empties the pipe until the child closes it, while a
            // child facing a full pipe would stall. The 150 seconds count from the end of the
            // output.
            const auto output = process.readAllProcessOutput();
            outcome.finished = process.waitForProcessToFinish (150000);
            if (! outcome.finished)
                process.kill();
            outcome.lines.addLines (output);
        }
        previous.setAsCurrentWorkingDirectory();
        ::unsetenv (variable);
        return outcome;
    }
};
} // namespace

TEST (SelfTestProgram, HandsPassEveryCheckAndLeaveTheUsersFilesAsTheyWere)
{
    SelfTestRig rig (true);
    // Asked of the file and not of ffmpeg, so a conversion that gave nothing leads to 65 expected
    // checks, not 66.
    const bool withMp3 = rig.inputs.getChildFile ("hands.mp3").existsAsFile();
    const auto songBefore = rig.song().loadFileAsString();
    const auto keymapBefore = rig.keymap.loadFileAsString();

    const auto out = rig.run ("VEXADAW_HANDSTEST", rig.inputs);
    ASSERT_TRUE (out.finished);
    const int expected = withMp3 ? 66 : 65;
    EXPECT_EQ (out.failures ("[hands]").joinIntoString ("\n"), "");
    // An empty failure list would also fit a run that printed nothing; the count shows that the
    // checks really ran.
    EXPECT_EQ (out.tagged ("[hands]").size(), expected);
    EXPECT_TRUE (out.has ("[hands] " + juce::String (expected) + "/" + juce::String (expected) + " passed"));
    if (withMp3)
        EXPECT_TRUE (out.has ("[hands] PASS mp3 -> transcoded to a readable WAV clip on a new track"));

    // The whole content is compared, for example {"pass": 65, "fail": 0}, so an extra line break
    // at the end would fail too.
    juce::MemoryBlock verdict;
    rig.inputs.getChildFile ("verdict.json").loadFileAsData (verdict);
    EXPECT_EQ (verdict.toString(), "{\"pass\": " + juce::String (expected) + ", \"fail\": 0}");

    EXPECT_EQ (rig.song().loadFileAsString(), songBefore);
    EXPECT_EQ (rig.keymap.loadFileAsString(), keymapBefore);
    EXPECT_TRUE (rig.journalLeftovers ("_handstest_scratch").isEmpty());
    EXPECT_TRUE (rig.journalLeftovers ("handsong").isEmpty());
}

TEST (SelfTestProgram, HandsWithoutTheMp3SkipItsCheckWithoutALine)
{
    SelfTestRig rig (false);
    const auto out = rig.run ("VEXADAW_HANDSTEST", rig.inputs);
    ASSERT_TRUE (out.finished);
    // The same 65 as in the test above without an mp3: a skipped check is neither a PASS nor a
    // FAIL.
    EXPECT_EQ (out.tagged ("[hands]").size(), 65);
    for (const auto& l : out.lines)
        EXPECT_FALSE (l.contains ("mp3 ->")) << l;
}

// The folder exists but holds no inputs. One check that needs the WAV and one that needs an audio
// track must fail by name, and the run must still reach its verdict.
TEST (SelfTestProgram, HandsWithoutInputsFailTheirChecksAndStillFinish)
{
    SelfTestRig rig (false);
    auto empty = rig.base.getChildFile ("empty");
    empty.createDirectory();
    const auto songBefore = rig.song().loadFileAsString();
    const auto out = rig.run ("VEXADAW_HANDSTEST", empty);
    ASSERT_TRUE (out.finished);
    EXPECT_TRUE (out.has ("[hands] FAIL wav -> empty rail = new audio track, clip AT bar 3"));
    EXPECT_TRUE (out.has ("[hands] FAIL clip: audio track present for clip verbs"));
    const auto verdict = empty.getChildFile ("verdict.json").loadFileAsString();
    // Only the frame of the verdict is checked, since the counts are not fixed for this case.
    EXPECT_TRUE (verdict.startsWith ("{\"pass\": ") && verdict.endsWith ("}")) << verdict;
    EXPECT_EQ (rig.song().loadFileAsString(), songBefore);
}

TEST (SelfTestProgram, KeysPassEveryCheckOnAScratchSongAndLeaveNoScratchBehind)
{
    SelfTestRig rig (false);
    const auto songBefore = rig.song().loadFileAsString();
    // The keyboard test gets an empty folder: it needs no input files, just a place for
    // verdict.json.
    auto folder = rig.base.getChildFile ("keys");
    folder.createDirectory();

    const auto out = rig.run ("VEXADAW_KEYTEST", folder);
    ASSERT_TRUE (out.finished);
    EXPECT_EQ (out.failures ("[keys]").joinIntoString ("\n"), "");
    EXPECT_EQ (out.tagged ("[keys]").size(), 60);
    EXPECT_TRUE (out.has ("[keys] 60/60 passed"));

    juce::MemoryBlock verdict;
    folder.getChildFile ("verdict.json").loadFileAsData (verdict);
    EXPECT_EQ (verdict.toString(), "{\"pass\": 60, \"fail\": 0}");

    EXPECT_EQ (rig.song().loadFileAsString(), songBefore);
    EXPECT_TRUE (rig.journalLeftovers ("_keytest_scratch").isEmpty());
    EXPECT_TRUE (rig.journalLeftovers ("handsong").isEmpty());
}
