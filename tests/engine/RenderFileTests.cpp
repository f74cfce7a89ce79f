/*
 * Checks the files that the renderer writes: WAV contents and header, MIDI files, refused and
 * cancelled renders, and the hooks that pass a file's bytes on while it is being written. The
 * fixture builds a small two-track edit, and the tests render it by name, through Parameters, or
 * step by step as a job whose runJob is called until it no longer asks to run again. Several tests
 * compare whole files, so identical settings must give identical bytes. The last part replays
 * captured writes of JUCE's WAV writer into FinishedWavBytes and changes some of them to see that
 * it notices.
 */
#include "EngineTestSupport.h"
#include "engine/render/FinishedWavBytes.h"

#include <cstdlib>
#include <ctime>

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
// The engine is declared before the edit that is created from it, so it is built first and
// destroyed last.
struct FileRenderFixture : ::testing::Test
{
    void SetUp() override
    {
        // The header test expects 1970-01-01 00:00:00, and a time zone other than UTC could shift
        // a date formatted as local time. The setting applies to the whole process, not only to
        // this fixture.
        setenv ("TZ", "UTC", 1);
        tzset();
        edit->ensureNumberOfAudioTracks (2);
        addTone (*edit->getAudioTracks()[0], { { 69, 0.0, 2.0 }, { 72, 2.0, 1.0 } }, 4.0, ToneGeneratorPlugin::sine,
                 0.5f);
        addTone (*edit->getAudioTracks()[1], { { 57, 1.0, 2.0 } }, 4.0, ToneGeneratorPlugin::triangle, 0.5f);
    }

    void TearDown() override { folder.deleteRecursively(); }

    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
    juce::File folder = makeTempFolder ("render");
};

// Gives null if the data is not a WAV. The released stream belongs to the reader, or is deleted by
// the call if opening fails.
std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& f)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (f.createInputStream().release(), true));
}
} // namespace

TEST_F (FileRenderFixture, WritesA24BitStereoWavWithAFixedBextDateAndRepeatsByteForByte)
{
    auto first = folder.getChildFile ("a.wav");
    auto second = folder.getChildFile ("b.wav");
    ASSERT_TRUE (Renderer::renderToFile ("render", first, *edit, { 0.5, 2.0 }, Renderer::allTracks (*edit)));
    ASSERT_TRUE (Renderer::renderToFile ("render", second, *edit, { 0.5, 2.0 }, Renderer::allTracks (*edit)));

    juce::MemoryBlock a, b;
    first.loadFileAsData (a);
    second.loadFileAsData (b);
    EXPECT_GT (a.getSize(), 1000u);
    EXPECT_TRUE (a == b) << "two renders of one edit are byte-identical";

    auto reader = openWav (first);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    // 1.5 s * 44100 = 66150 frames. The time reference further down is the start of the range, 0.5
    // s * 44100 = 22050.
    EXPECT_EQ (reader->lengthInSamples, 66150);
    EXPECT_EQ (reader->metadataValues["bwav origination date"], "1970-01-01");
    EXPECT_EQ (reader->metadataValues["bwav origination time"], "00:00:00");
    EXPECT_EQ (reader->metadataValues["bwav originator"], "tracktion");
    EXPECT_EQ (reader->metadataValues["bwav time reference"], "22050");
    // 1.5 s at 120 bpm are 3 beats.
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::acidBeats], "3");

    // The file holds the same audio as a render to memory, to 24-bit precision.
    juce::AudioBuffer<float> fromFile (2, (int)reader->lengthInSamples);
    reader->read (&fromFile, 0, fromFile.getNumSamples(), 0, true, true);
    auto direct = renderEdit (*edit, { 0.5, 2.0 });

    for (int ch = 0; ch < 2; ++ch)
    {
        // Subtracts the render in memory, so that only the difference is left to measure. If that
        // render were shorter, the rest of the file would stay unsubtracted and show up as well.
        fromFile.addFrom (ch, 0, direct, ch, 0, direct.getNumSamples(), -1.0f);
        EXPECT_LT (fromFile.getMagnitude (ch, 0, fromFile.getNumSamples()), 1.0e-6f);
    }
}

TEST_F (FileRenderFixture, UsesTheEngineSampleRateForRendersByName)
{
    ASSERT_TRUE (engine->getRenderSettings().set (48000.0, 256));
    // A rate or a block size of zero is refused, and the 48000 Hz found in the file below shows
    // that the refusals left the earlier settings in place.
    EXPECT_FALSE (engine->getRenderSettings().set (0.0, 256));
    EXPECT_FALSE (engine->getRenderSettings().set (48000.0, 0));

    // Neither folder exists yet, so the render has to create the path.
    auto file = folder.getChildFile ("sub/dir/r48.wav");
    ASSERT_TRUE (Renderer::renderToFile ("render", file, *edit, { 0.0, 1.0 }, Renderer::allTracks (*edit)));
    auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->lengthInSamples, 48000);
}

TEST_F (FileRenderFixture, FailedRendersLeaveNoFileAndKeepAnOldOne)
{
    // Comparisons with NaN are false, so a check such as end <= start would not catch it; it needs
    // a case of its own.
    const auto nan = std::nan ("");
    juce::BigInteger none, beyond, first;
    // The edit has tracks 0 and 1, so bit 5 selects something without naming a track that exists.
    beyond.setBit (5);
    first.setBit (0);

    struct Case
    {
        const char* name;
        TimeRange range;
        juce::BigInteger tracks;
    };
    // At 44100 Hz a range of 1.0e-7 s is about 0.004 of a frame, and 1.0e15 s would be 4.41e19
    // samples, above the 64-bit limit of about 9.22e18.
    const Case cases[] = {
        { "no track selected", { 0.0, 1.0 }, none },
        { "only a track that does not exist", { 0.0, 1.0 }, beyond },
        { "empty range", { 1.0, 1.0 }, first },
        { "reversed range", { 2.0, 1.0 }, first },
        { "negative start", { -1.0, 1.0 }, first },
        { "not a number", { nan, 1.0 }, first },
        { "shorter than a sample", { 1.0, 1.0 + 1.0e-7 }, first },
        { "ends beyond 64-bit sample positions", { 0.0, 1.0e15 }, first },
    };

    for (auto& c : cases)
    {
        auto file = folder.getChildFile ("bad.wav");
        EXPECT_FALSE (Renderer::renderToFile ("render", file, *edit, c.range, c.tracks)) << c.name;
        EXPECT_FALSE (file.exists()) << c.name;

        // The call by name has no flag for MIDI, so the .mid extension is what selects it. Both
        // kinds must refuse the same ranges and tracks.
        auto midi = folder.getChildFile ("bad.mid");
        EXPECT_FALSE (Renderer::renderToFile ("render", midi, *edit, c.range, c.tracks)) << c.name;
        EXPECT_FALSE (midi.exists()) << c.name;
    }

    Renderer::Parameters tooLong (*edit);
    // 60000 s * 44100 = 2646000000 samples, while a JUCE buffer is indexed by an int that ends at
    // 2147483647.
    tooLong.time = { 0.0, 60000.0 }; // more samples than a buffer can index
    tooLong.tracksToDo = first;
    juce::AudioBuffer<float> buffer;
    EXPECT_FALSE (Renderer::renderToBuffer (tooLong, buffer));

    auto old = folder.getChildFile ("old.wav");
    old.replaceWithText ("previous render");
    EXPECT_FALSE (Renderer::renderToFile ("render", old, *edit, { 0.0, 0.0 }, first));
    EXPECT_EQ (old.loadFileAsString(), "previous render");
    // Counts after all the failures above, so a temporary file left by any of them would show
    // here; only old.wav may remain.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file is left behind";
}

TEST_F (FileRenderFixture, ACancelledJobStopsWithinAStepAndLeavesNothing)
{
    Renderer::Parameters p (*edit);
    p.destFile = folder.getChildFile ("cancel.wav");
    p.time = { 0.0, 3.0 };
    p.tracksToDo = Renderer::allTracks (*edit);
    p.numThreads = 1; // steps of framesPerStep frames

    auto job = Renderer::createRenderJob (p);
    ASSERT_NE (job, nullptr);
    EXPECT_EQ (job->runJob(), juce::ThreadPoolJob::jobNeedsRunningAgain); // prepares
    EXPECT_EQ (job->runJob(), juce::ThreadPoolJob::jobNeedsRunningAgain); // renders some blocks
    EXPECT_GT (job->getProgress(), 0.0f);
    EXPECT_LT (job->getProgress(), 1.0f);

    // Only sets a flag: the job notices it in the next runJob, which finishes without success and
    // removes what was written.
    job->signalJobShouldExit();
    EXPECT_EQ (job->runJob(), juce::ThreadPoolJob::jobHasFinished);
    EXPECT_FALSE (job->wasSuccessful());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);

    // A job dropped half-way cleans up as well, and the plug-ins can render again.
    job = Renderer::createRenderJob (p);
    job->runJob();
    job->runJob();
    // Destroying the job after two steps is what has to clean up here, since it was neither
    // cancelled nor finished.
    job.reset();
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);

    job = Renderer::createRenderJob (p);
    int steps = 0;
    // The final call, which returns jobHasFinished, is not counted in steps.
    while (job->runJob() == juce::ThreadPoolJob::jobNeedsRunningAgain)
        ++steps;
    EXPECT_TRUE (job->wasSuccessful());
    EXPECT_FLOAT_EQ (job->getProgress(), 1.0f);
    // Steps of a fixed frame count at any block size: enough work per step
    // to spread over the threads, and still more than one step to cancel in.
    const int frames = 3 * 44100;
    // 3 s are 132300 frames. The division rounds down, and the allowance of 2 leaves room for the
    // step that prepares and for a last partial one.
    EXPECT_GE (steps, frames / RenderJob::framesPerStep);
    EXPECT_LE (steps, frames / RenderJob::framesPerStep + 2);
    EXPECT_TRUE (p.destFile.existsAsFile());

    // With more threads a step holds a share of frames for each (the
    // player's chunks start and end with every step), so twelve seconds on
    // two threads take about as many steps as three on one, and the file is
    // the same as one rendered on one thread.
    auto oneThread = folder.getChildFile ("one.wav");
    p.time = { 0.0, 12.0 };
    p.destFile = oneThread;
    // Still uses one thread, which makes this file the reference for the render on two.
    ASSERT_TRUE (Renderer::renderToFile (p));
    p.numThreads = 2;
    p.destFile = folder.getChildFile ("two.wav");
    job = Renderer::createRenderJob (p);
    steps = 0;
    while (job->runJob() == juce::ThreadPoolJob::jobNeedsRunningAgain)
        ++steps;
    ASSERT_TRUE (job->wasSuccessful());
    // Twelve seconds are 4 * 132300 = 529200 frames, and with two threads a step covers 2 *
    // framesPerStep of them.
    EXPECT_GE (steps, 4 * frames / (2 * RenderJob::framesPerStep));
    EXPECT_LE (steps, 4 * frames / (2 * RenderJob::framesPerStep) + 2);
    EXPECT_TRUE (p.destFile.hasIdenticalContentTo (oneThread));

    juce::String error;
    // With no bit set there is no job to create: the result is null, and the reason goes into the
    // optional string.
    p.tracksToDo.clear();
    EXPECT_EQ (Renderer::createRenderJob (p, &error), nullptr);
    EXPECT_EQ (error, "nothing to render: no track selected");
}

TEST_F (FileRenderFixture, MidiRenderWritesTheSelectedClipsWithTempoAndMetre)
{
    auto& seq = edit->getTempoSequence();
    auto sig = seq.insertTimeSig (8.0);
    sig->setNumerator (6);
    sig->setDenominator (8);
    addTone (*edit->getAudioTracks()[1], { { 64, 10.0, 1.0, 90 } }, 8.0); // a second clip on track 1
    edit->getAudioTracks()[1]->setName ("lead");

    // Selects the track with index 1 only, so the notes 69 and 72 of the first track must not
    // appear in the file.
    juce::BigInteger second;
    second.setBit (1);
    auto file = folder.getChildFile ("song.mid");
    ASSERT_TRUE (Renderer::renderToFile ("render", file, *edit, { 0.0, 8.0 }, second));

    juce::MidiFile midi;
    juce::FileInputStream in (file);
    ASSERT_TRUE (midi.readFrom (in));
    // A positive time format is ticks per quarter note, so all time stamps below are quarters *
    // 960.
    EXPECT_EQ (midi.getTimeFormat(), 960);
    ASSERT_EQ (midi.getNumTracks(), 2) << "conductor and the one selected track";

    std::vector<std::pair<double, int>> tempos, sigs;
    for (auto* e : *midi.getTrack (0))
    {
        if (e->message.isTempoMetaEvent())
            tempos.emplace_back (e->message.getTimeStamp(),
                                 juce::roundToInt (e->message.getTempoSecondsPerQuarterNote() * 1.0e6));
        if (e->message.isTimeSignatureMetaEvent())
        {
            int n, d;
            e->message.getTimeSignatureInfo (n, d);
            // Packs the metre into one number for comparison: 4/4 becomes 404 and 6/8 becomes 608.
            sigs.emplace_back (e->message.getTimeStamp(), n * 100 + d);
        }
    }

    // 120 engine beats per minute: a quarter lasts 0.5 s under 4/4, 1 s under 6/8.
    EXPECT_EQ (tempos, (std::vector<std::pair<double, int>>{ { 0.0, 500000 }, { 7680.0, 1000000 } }));
    EXPECT_EQ (sigs, (std::vector<std::pair<double, int>>{ { 0.0, 404 }, { 7680.0, 608 } }));

    std::vector<std::tuple<double, int, int>> notes;
    juce::String name;
    for (auto* e : *midi.getTrack (1))
    {
        // JUCE does not count a note-on with velocity 0 as a note-on, so note ends are left out
        // however they are written.
        if (e->message.isNoteOn())
            notes.emplace_back (e->message.getTimeStamp(), e->message.getNoteNumber(), e->message.getVelocity());
        if (e->message.isTrackNameEvent())
            name = e->message.getTextFromTextMetaEvent();
    }

    EXPECT_EQ (name, "lead");
    // Engine beat 1 is tick 960; beat 10 lies two eighths into the 6/8 section: 9 quarters.
    EXPECT_EQ (notes, (std::vector<std::tuple<double, int, int>>{ { 960.0, 57, 127 }, { 8640.0, 64, 90 } }));

    // Rendering again over the existing file must replace it with the same bytes.
    juce::MemoryBlock a, b;
    file.loadFileAsData (a);
    ASSERT_TRUE (Renderer::renderToFile ("render", file, *edit, { 0.0, 8.0 }, second));
    file.loadFileAsData (b);
    EXPECT_TRUE (a == b);
}

TEST_F (FileRenderFixture, MidiRenderFollowsMuteAndSoloAndKeepsSlowTemposStorable)
{
    auto& a = *edit->getAudioTracks()[0];
    auto& b = *edit->getAudioTracks()[1];
    a.setName ("a");
    b.setName ("b");
    auto file = folder.getChildFile ("mix.mid");

    // Returns nothing because ASSERT_TRUE can only leave a void function. A failed read ends the
    // lambda and not the test, and the caller's comparison then fails too.
    auto readBack = [&file] (juce::StringArray& names, int& firstTempo)
    {
        juce::MidiFile midi;
        juce::FileInputStream in (file);
        ASSERT_TRUE (midi.readFrom (in));
        names.clear();
        firstTempo = 0;

        for (int t = 0; t < midi.getNumTracks(); ++t)
        {
            for (auto* e : *midi.getTrack (t))
            {
                if (e->message.isTrackNameEvent())
                    names.add (e->message.getTextFromTextMetaEvent());

                // Zero stands for no tempo found yet, so only the first tempo event of the
                // conductor track is kept.
                if (t == 0 && e->message.isTempoMetaEvent() && firstTempo == 0)
                    firstTempo = juce::roundToInt (e->message.getTempoSecondsPerQuarterNote() * 1.0e6);
            }
        }
    };

    struct MixCase
    {
        bool muteA, soloB;
        juce::StringArray expected;
    };
    // A solo on b silences a just as muting a does, and a silenced track is left out of the file
    // altogether, name included.
    const MixCase mixes[] = {
        { false, false, { "a", "b" } },
        { true, false, { "b" } },
        { false, true, { "b" } },
    };

    for (auto& c : mixes)
    {
        // Both switches are set in each round, so nothing carries over from the case before.
        a.setMute (c.muteA);
        b.setSolo (c.soloB);
        ASSERT_TRUE (Renderer::renderToFile ("render", file, *edit, { 0.0, 4.0 }, Renderer::allTracks (*edit)));
        juce::StringArray names;
        int tempo = 0;
        readBack (names, tempo);
        EXPECT_EQ (names, c.expected) << "mute a " << c.muteA << ", solo b " << c.soloB;
    }

    a.setMute (false);
    b.setSolo (false);

    // The file stores microseconds per quarter in 24 bits: slower quarters are held at the slowest.
    struct TempoCase
    {
        double bpm;
        int microsecondsPerQuarter;
    };
    // The value is 60000000 / bpm: 4 bpm gives 15000000, which fits, while 2 bpm would give
    // 30000000 and is held at 0xffffff, or 16777215.
    const TempoCase tempos[] = { { 120.0, 500000 }, { 4.0, 15000000 }, { 2.0, 0xffffff }, { 1.0, 0xffffff } };

    for (auto& c : tempos)
    {
        ASSERT_TRUE (edit->getTempoSequence().getTempo (0)->setBpm (c.bpm));
        ASSERT_TRUE (Renderer::renderToFile ("render", file, *edit, { 0.0, 4.0 }, Renderer::allTracks (*edit)));
        juce::StringArray names;
        int tempo = 0;
        readBack (names, tempo);
        EXPECT_EQ (tempo, c.microsecondsPerQuarter) << c.bpm << " bpm";
    }
}

TEST_F (FileRenderFixture, AnEditMadeForTheRenderIsRenderedInPlaceWithTheBytesOfACopy)
{
    auto copied = folder.getChildFile ("copied.wav");
    ASSERT_TRUE (Renderer::renderToFile ("render", copied, *edit, { 0.0, 3.0 }, Renderer::allTracks (*edit)));
    juce::MemoryBlock expected;
    copied.loadFileAsData (expected);

    for (const auto role : { Edit::EditRole::forRendering, Edit::EditRole::forEditing })
    {
        SCOPED_TRACE ((int)role);
        auto own = Edit::createEditFromState (*engine, edit->getState(), role);
        // Taken before the edit is handed over. Moving the unique_ptr does not move the edit
        // itself, so this pointer and the reference in p hold for as long as the job keeps that
        // edit.
        auto* tone = own->getAudioTracks()[0]->getPluginList().getPlugins()[0].get();
        auto handed = folder.getChildFile ("handed.wav");
        Renderer::Parameters p (*own);
        p.destFile = handed;
        p.time = { 0.0, 3.0 };
        p.tracksToDo = Renderer::allTracks (*own);
        // The render by name writes acid metadata, as the beat count read back in the first test
        // shows, so it has to be asked for here to make the headers equal.
        p.addAcidMetadata = true;
        auto job = Renderer::createRenderJob (p, std::move (own));
        ASSERT_NE (job, nullptr);

        if (role == Edit::EditRole::forRendering)
        {
            // The first step prepares the render, so the plug-in of the very edit passed in must
            // be initialised after it. A render of a copy would leave this one untouched.
            ASSERT_EQ (job->runJob(), juce::ThreadPoolJob::jobNeedsRunningAgain);
            EXPECT_TRUE (tone->isInitialised()) << "the job renders the edit it was given";
        }

        while (job->runJob() == juce::ThreadPoolJob::jobNeedsRunningAgain)
        {
        }

        ASSERT_TRUE (job->wasSuccessful()) << job->getErrorMessage();
        // The error message above has to be read before the job goes; afterwards only the file is
        // needed.
        job.reset();
        juce::MemoryBlock bytes;
        handed.loadFileAsData (bytes);
        EXPECT_TRUE (bytes == expected);
    }
}

TEST_F (FileRenderFixture, AReaderWhileTheFileSyncsSeesItsFinalBytesBeforeTheyMoveIntoPlace)
{
    auto target = folder.getChildFile ("mix.wav");
    Renderer::Parameters p (*edit);
    p.destFile = target;
    p.time = { 0.0, 4.0 };
    p.tracksToDo = Renderer::allTracks (*edit);

    int calls = 0;
    juce::File seen;
    // Starts as true so that the check below fails if the callback never runs.
    bool targetThere = true;
    juce::MemoryBlock read;
    // Captures locals by reference, which works because renderToFile finishes before they go out
    // of scope.
    p.whileSyncing = [&] (const juce::File& written)
    {
        ++calls;
        seen = written;
        // Has to be asked inside the callback: once renderToFile returns, the target exists in any
        // case.
        targetThere = target.exists();
        written.loadFileAsData (read);
    };
    ASSERT_TRUE (Renderer::renderToFile (p));

    EXPECT_EQ (calls, 1);
    EXPECT_EQ (seen.getParentDirectory(), folder) << "the temporary file beside the target";
    EXPECT_NE (seen, target);
    EXPECT_FALSE (targetThere) << "called before the file moves into place";
    EXPECT_FALSE (seen.exists()) << "the temporary name is gone afterwards";

    juce::MemoryBlock final;
    target.loadFileAsData (final);
    EXPECT_GT (final.getSize(), 100000u);
    EXPECT_TRUE (read == final) << "the reader saw every byte, the completed header included";

    // A MIDI file has no such reader.
    calls = 0;
    // The callback is still set in p, so a count of 0 shows that a MIDI render does not call it.
    p.destFile = folder.getChildFile ("song.mid");
    p.createMidiFile = true;
    ASSERT_TRUE (Renderer::renderToFile (p));
    EXPECT_EQ (calls, 0);
}

TEST_F (FileRenderFixture, TheBytesHandedOnWhileTheRenderWritesAreTheFinishedFile)
{
    // Each bit depth writes a header of its own; a range off the start gives
    // a time reference in the header and a length that is no whole block.
    // The long render passes several of the syncs that run beside the
    // writes.
    struct Case
    {
        // The depth is part of the file name, so the long 24-bit case renders over the file of the
        // short one.
        int bits;
        double end;
    };
    for (const auto [bits, end] : { Case{ 16, 3.9 }, Case{ 24, 3.9 }, Case{ 32, 3.9 }, Case{ 24, 120.0 } })
    {
        SCOPED_TRACE (juce::String (bits) + " bits to " + juce::String (end) + " s");
        auto target = folder.getChildFile ("mix" + juce::String (bits) + ".wav");
        Renderer::Parameters p (*edit);
        p.destFile = target;
        // 0.37 s is sample 16317. Up to 3.9 s that makes 155673 frames, and up to 120 s it makes
        // 5275683, about 32 MB at 24 bits.
        p.time = { 0.37, end };
        p.tracksToDo = Renderer::allTracks (*edit);
        p.bitDepth = bits;

        juce::MemoryOutputStream handed;
        int readBack = 0;
        // Appends in the order of the calls and never seeks, so the result can only equal the file
        // if the header handed on first is already the final one.
        p.onFileBytes = [&] (const void* data, size_t size) { handed.write (data, size); };
        // Set together with onFileBytes to show that whoever received the bytes is not also sent
        // back to read the file.
        p.whileSyncing = [&] (const juce::File&) { ++readBack; };
        ASSERT_TRUE (Renderer::renderToFile (p));

        juce::MemoryBlock final;
        target.loadFileAsData (final);
        EXPECT_GT (final.getSize(), 100000u);
        EXPECT_TRUE (handed.getMemoryBlock() == final) << "every byte of the file, the completed header included";
        EXPECT_EQ (readBack, 0) << "nothing to read again";
    }
}

namespace
{
// A copy of the bytes of one write and the stream position where it began.
struct Write
{
    juce::int64 position;
    juce::MemoryBlock bytes;
};

// A WAV writer's stream that keeps every write, and where it went.
struct RecordingStream final : juce::OutputStream
{
    // Keeps references only, so the memory stream and the list must outlive this object, which the
    // WAV writer owns and deletes.
    RecordingStream (juce::MemoryOutputStream& m, std::vector<Write>& w)
        : memory (m)
        , writes (w)
    {
    }

    void flush() override {}
    // Seeking has to work, because the writer goes back to the start to write its header again.
    bool setPosition (juce::int64 p) override { return memory.setPosition (p); }
    juce::int64 getPosition() override { return memory.getPosition(); }

    bool write (const void* data, size_t n) override
    {
        // The position is read before the write below moves it on, so it is where these bytes
        // begin.
        writes.push_back ({ memory.getPosition(), juce::MemoryBlock (data, n) });
        return memory.write (data, n);
    }

    juce::MemoryOutputStream& memory;
    std::vector<Write>& writes;
};

/** The writes of the framework's WAV writer for `frames` stereo frames at
    `bits`, from the first header to the header written again at its end. */
std::vector<Write> wavWrites (int bits, int frames, const juce::StringPairArray& metadata, juce::MemoryBlock& file)
{
    std::vector<Write> writes;
    juce::MemoryOutputStream memory;
    {
        juce::WavAudioFormat wav;
        // The writer takes ownership of the stream. Its destruction at the end of this block
        // writes the final header, so memory must not be read before then.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new RecordingStream (memory, writes), 44100.0, 2, bits, metadata, 0));
        // At least one frame is allocated even for an empty file, where neither loop below runs
        // and only the header is written.
        juce::AudioBuffer<float> ramp (2, juce::jmax (1, frames));
        // Even frames go to the left channel and odd ones to the right, rising from -0.5 to just
        // under 0.5, so pieces of samples differ from each other.
        for (int i = 0; i < frames; ++i)
            ramp.setSample (i % 2, i, (float)i / (float)juce::jmax (1, frames) - 0.5f);
        // 4097 frames, for example, become four pieces of 1000 and one of 97.
        for (int done = 0; done < frames; done += 1000) // in pieces, as a render writes
            writer->writeFromAudioSampleBuffer (ramp, done, juce::jmin (1000, frames - done));
    }
    file = memory.getMemoryBlock();
    return writes;
}
} // namespace

TEST (FinishedWavBytes, ForeseesTheFinalHeaderOrSaysTheBytesAreNotTheFiles)
{
    juce::StringPairArray metadata;
    metadata.set (juce::WavAudioFormat::acidBeats, "8");
    metadata.set (juce::WavAudioFormat::acidTempo, "120");
    // The text would mislead a search for the samples that only looks for the letters and does not
    // step from chunk to chunk.
    metadata.set (juce::WavAudioFormat::bwavDescription, "data data data"); // "data" inside a chunk

    using Change = std::function<void (std::vector<Write>&)>;
    const Change asWritten = [] (std::vector<Write>&) {};
    // Tells samples from header parts by size: 1000 frames of 24-bit stereo are 6000 bytes. The
    // callers use the result without a check, so it suits only cases that have samples.
    const auto firstDataWrite = [] (std::vector<Write>& w)
    { return std::find_if (w.begin(), w.end(), [] (const Write& x) { return x.bytes.getSize() >= 1000; }); };

    struct Case
    {
        const char* what;
        int bits, frames;
        juce::int64 foretoldExtraFrames; // beyond the frames written
        // Alters the captured writes before they are replayed; the finished file they are compared
        // with stays as it was.
        Change change;
        bool matches;
    } const cases[] = {
        { "24-bit, as written", 24, 5000, 0, asWritten, true },
        { "16-bit, as written", 16, 4097, 0, asWritten, true },
        { "32-bit float, as written", 32, 2500, 0, asWritten, true },
        { "no samples at all", 24, 0, 0, asWritten, true },
        { "one frame fewer than foretold", 24, 5000, 1, asWritten, false },
        { "one frame more than foretold", 16, 5000, -1, asWritten, false },
        { "too large for a plain header", 24, 5000, (juce::int64)1 << 31, asWritten, false },
        { "the header never written again", 24, 5000, 0,
          [&] (std::vector<Write>& w)
          {
              // Copied out before anything is removed. The loop then drops writes from the end
              // while they lie before the samples, which takes away the second header and stops at
              // the samples.
              const auto samplesStart = firstDataWrite (w)->position;
              while (w.back().position < samplesStart)
                  w.pop_back();
          },
          false },
        { "a header written again differently", 24, 5000, 0, [] (std::vector<Write>& w) { w.back().bytes[0] ^= 1; },
          false },
        { "the header's size left out when written again, another part twice", 24, 5000, 0,
          [&] (std::vector<Write>& w)
          {
              const auto samplesStart = firstDataWrite (w)->position;
              // Searching from the back finds the last write beyond the first samples, so
              // everything from rbegin up to here belongs to the header written again.
              auto again =
                  std::find_if (w.rbegin(), w.rend(), [&] (const Write& x) { return x.position > samplesStart; });
              // In a RIFF file the size field is at byte 4 and the WAVE mark at byte 8, each 4
              // bytes long.
              auto size = std::find_if (w.rbegin(), again, [] (const Write& x) { return x.position == 4; });
              auto wave = std::find_if (w.rbegin(), again, [] (const Write& x) { return x.position == 8; });
              // Equal sizes matter: after the replacement the number of writes and of bytes is
              // unchanged, so a check that only counts them would not notice.
              ASSERT_TRUE (size != again && wave != again && size->bytes.getSize() == 4 && wave->bytes.getSize() == 4);
              *size = *wave;
          },
          false },
        { "two pieces of samples swapped", 24, 5000, 0,
          [&] (std::vector<Write>& w)
          {
              // The pieces keep their positions and arrive in the wrong order, so the file would
              // be right but the bytes handed on would not.
              auto first = firstDataWrite (w);
              std::iter_swap (first, first + 1);
          },
          false },
        { "not a RIFF file", 24, 5000, 0, [] (std::vector<Write>& w) { w.front().bytes[0] = 'X'; }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryBlock file;
        auto writes = wavWrites (c.bits, c.frames, metadata, file);
        c.change (writes);

        juce::MemoryOutputStream handed;
        // The foretold size of the samples in bytes: 5000 frames of 24-bit stereo are 30000, and
        // one frame more makes 30006. The case with 2^31 extra frames comes to about 12.9e9, more
        // than a 32-bit size field can hold.
        FinishedWavBytes tap ((c.frames + c.foretoldExtraFrames) * 2 * (c.bits / 8),
                              [&] (const void* d, size_t n) { handed.write (d, n); });

        // Replays the writes in their order with their positions, as the tap would see them during
        // a render.
        for (auto& w : writes)
            tap.wrote (w.position, w.bytes.getData(), w.bytes.getSize());

        EXPECT_EQ (tap.matchesFile(), c.matches);

        // The bytes are compared only in the matching cases; in the others the answer false is
        // itself the result, and what was handed on is not to be used as the file.
        if (c.matches)
            EXPECT_TRUE (handed.getMemoryBlock() == file) << "the bytes handed on are the finished file";
    }
}
