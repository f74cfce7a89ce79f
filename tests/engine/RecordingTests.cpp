/*
 * Checks what recording through the transport leaves behind: clips on the armed tracks, WAV files
 * in the recordings folder and error messages, and also what an armed track plays live from its
 * input. A recording test arms a track, starts recording, feeds input through drive as an audio
 * buffer or as MIDI messages at sample offsets, then stops and reads the clips and errors. The
 * monitoring tests instead look at the output that drive returns, and dispatch the pending edit
 * change after arming or disarming so that the next drive works with it. The fixture supplies the
 * engine, a two-track edit and a temporary folder.
 */
#include "TransportTestSupport.h"

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
constexpr int beat = 22050; // 120 bpm at 44100 Hz

// The members are declared in the order in which they depend on each other, so destruction in
// reverse takes the edit down before the engine it was created from.
struct RecordingFixture : ::testing::Test
{
    void SetUp() override
    {
        auto b = std::make_unique<FolderBehaviour>();
        b->folder = folder.getChildFile ("recordings");
        // Taken before the move below empties b, because a test still changes the folder after the
        // engine has received the behaviour.
        behaviour = b.get();
        engine = makeEngine (std::move (b));
        edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
        edit->ensureNumberOfAudioTracks (2);
        track = edit->getAudioTracks()[0];
        // The colon matters: the audio tests expect files named "Keys left_Take_1.wav", with the
        // colon dropped and the space kept.
        track->setName ("Keys: left");
        edit->getTransport().prepareToPlay (44100.0, 512, 2);
    }

    // Runs before the members are destroyed, so the engine and the edit still exist while the
    // folder is deleted.
    void TearDown() override { folder.deleteRecursively(); }

    // A null clip or one that is not MIDI gives an empty list, so a wrong clip shows up as a
    // failed note count and not as a crash.
    static std::vector<MidiNote> notesOf (Clip* clip)
    {
        auto* midi = dynamic_cast<MidiClip*> (clip);
        return midi != nullptr ? midi->getSequence().getNotes() : std::vector<MidiNote>{};
    }

    juce::File folder = makeTempFolder ("recording");
    // Not owned: the object was moved into makeEngine, and this pointer is only for changing its
    // folder during a test.
    FolderBehaviour* behaviour = nullptr;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Edit> edit;
    // Not owned: this is the edit's first audio track and must not be used once the edit is gone.
    AudioTrack* track = nullptr;
};

using Midi = std::vector<std::pair<int, juce::MidiMessage>>;

// The cast selects JUCE's overload that takes a velocity from 0 to 127; the other one takes a
// float from 0 to 1. Velocity 0 is let through, and by MIDI convention such a note-on ends the
// note.
juce::MidiMessage on (int key, int velocity = 100)
{
    return juce::MidiMessage::noteOn (1, key, (juce::uint8)velocity);
}

juce::MidiMessage off (int key)
{
    return juce::MidiMessage::noteOff (1, key);
}
} // namespace

TEST_F (RecordingFixture, MidiRecordedWhileLoopingGivesOneClipPerPassWithNotesAtTheirBeats)
{
    auto& transport = edit->getTransport();
    TransportControl::setRecordArm (*track, true);
    ASSERT_TRUE (transport.setLoopRange ({ 1.0, 3.0 })); // beats 2 to 6
    transport.setLooping (true);
    transport.setPosition (1.0);
    // False means no count-in, so sample 0 of the following drive falls on the playhead, which
    // here is the loop start.
    transport.record (false);

    // The loop is 2 s long, which is 4 beats or 88200 samples, so message offsets below are a
    // multiple of this plus a place within the pass.
    const int pass = 4 * beat;
    // Pass 1: a note from beat 2.5 to 3.5. Pass 2: one held over the loop end.
    // Pass 3: a short one at the loop start and one ended by a zero-velocity
    // note-on. Pass 4 (cut short by stop): nothing.
    const Midi phrase{ { beat / 2, on (60, 90) },          { beat * 3 / 2, off (60) },
                       { pass + beat, on (62) },           { 2 * pass, on (64, 127) },
                       { 2 * pass + 1, off (64) },         { 2 * pass + 2 * beat, on (65, 1) },
                       { 2 * pass + 3 * beat, on (65, 0) } };
    // Ends at sample 286650, one beat into a fourth pass. That pass receives no notes and must not
    // add a fourth clip.
    drive (transport, 3 * pass + beat, 300, nullptr, phrase);
    transport.stop();

    const auto& clips = transport.getLastRecordedClips();
    ASSERT_EQ (clips.size(), 3);
    EXPECT_TRUE (transport.getRecordingErrors().isEmpty());

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (clips[i]->getTrack(), track);
        // Each clip spans the whole loop, also where its notes fill only a part of it, and the
        // property counts passes from 0.
        EXPECT_EQ (clips[i]->getEditTimeRange(), TimeRange (1.0, 3.0));
        EXPECT_EQ ((int)clips[i]->state.getProperty (TransportRecorder::recordedPassProperty), i);
    }

    // Start and length are in beats from the start of the clip, not from the start of the edit.
    struct Expected
    {
        int pitch;
        double start, length;
        int velocity;
    };

    // In pass 2 the note starts at beat 1 and is cut at the loop end, beat 4, so it lasts 3 beats.
    // In pass 3 the first note lasts one sample, which is 1/22050 of a beat.
    const std::vector<std::vector<Expected>> expected{ { { 60, 0.5, 1.0, 90 } },
                                                       { { 62, 1.0, 3.0, 100 } },
                                                       { { 64, 0.0, 1.0 / beat, 127 }, { 65, 2.0, 1.0, 1 } } };

    for (size_t c = 0; c < expected.size(); ++c)
    {
        auto notes = notesOf (clips[(int)c].get());
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same n.
        ASSERT_EQ (notes.size(), expected[c].size()) << "pass " << c;

        for (size_t n = 0; n < notes.size(); ++n)
        {
            EXPECT_EQ (notes[n].pitch, expected[c][n].pitch);
            EXPECT_NEAR (notes[n].startBeat, expected[c][n].start, 1.0e-9) << "pass " << c;
            EXPECT_NEAR (notes[n].lengthBeats, expected[c][n].length, 1.0e-9) << "pass " << c;
            EXPECT_EQ (notes[n].velocity, expected[c][n].velocity);
        }
    }

    EXPECT_EQ (edit->getAudioTracks()[1]->getClips().size(), 0) << "an unarmed track records nothing";
}

TEST_F (RecordingFixture, MidiRecordedWithoutLoopStartsAfterTheCountInAtThePlayhead)
{
    auto& transport = edit->getTransport();
    ClickSettings settings;
    settings.countInMode = ClickSettings::oneBar;
    transport.setClickSettings (settings);
    TransportControl::setRecordArm (*track, true);
    TransportControl::setRecordArm (*edit->getAudioTracks()[1], true);
    // From here on a beat lasts 44100 samples, twice the constant, so the offsets after 1 s
    // advance half an edit beat for each constant beat.
    edit->getTempoSequence().insertTempo (2.0, 60.0); // beat 2 at 1 s, then a beat a second
    transport.setPosition (0.5);
    transport.record (true);

    // One bar of four beats at the 120 bpm in force at the playhead: 88200 samples pass before the
    // first one that is recorded.
    const int countIn = 4 * beat;
    const Midi phrase{ { beat, on (50) },                  // during the count-in: not recorded
                       { countIn + beat, on (67) },        // 1 s: beat 2
                       { countIn + 3 * beat, off (67) } }; // 2 s: beat 3
    drive (transport, countIn + 4 * beat, 512, nullptr, phrase);
    transport.stop();

    const auto& clips = transport.getLastRecordedClips();
    ASSERT_EQ (clips.size(), 2) << "one clip on each armed track";
    // The drive goes on for 4 * 22050 samples after the count-in, which is 2 s, so the clip ends
    // at 0.5 + 2.0 = 2.5 s.
    EXPECT_EQ (clips[0]->getEditTimeRange(), TimeRange (0.5, 2.5));
    auto notes = notesOf (clips[0].get());
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].pitch, 67);
    EXPECT_NEAR (notes[0].startBeat, 1.0, 1.0e-9); // the clip starts at beat 1
    EXPECT_NEAR (notes[0].lengthBeats, 1.0, 1.0e-9);
    // The pass number is only set on clips recorded in a loop, so its absence marks a plain take.
    EXPECT_FALSE (clips[0]->state.hasProperty (TransportRecorder::recordedPassProperty));

    // Recording again while recording finishes the running take first.
    transport.record (false);
    // No note-off is sent, so the note is still held when the next call to record ends this take.
    drive (transport, beat, 512, nullptr, { { 10, on (60) } });
    transport.record (false);
    ASSERT_EQ (transport.getLastRecordedClips().size(), 2) << "the interrupted take is reported";
    EXPECT_EQ (notesOf (transport.getLastRecordedClips()[0].get()).size(), 1u) << "the held note ends with the take";
    // Ends the take that the second record call began, so the disarming below does not happen
    // during a recording.
    transport.stop();

    // Nothing armed: recording plays, and makes nothing.
    TransportControl::setRecordArm (*track, false);
    TransportControl::setRecordArm (*edit->getAudioTracks()[1], false);
    transport.record (false);
    drive (transport, beat, 512, nullptr, { { 10, on (60) }, { 100, off (60) } });
    // Without an armed track the transport still reports that it is recording; the empty clip list
    // after the stop is the only difference.
    EXPECT_TRUE (transport.isRecording());
    transport.stop();
    EXPECT_TRUE (transport.getLastRecordedClips().isEmpty());
}

TEST_F (RecordingFixture, AudioInputBecomesA24BitWaveClipWhoseSamplesAreTheInput)
{
    auto& transport = edit->getTransport();
    TransportControl::setRecordArm (*track, true, RecordSource::audio);

    // 66273 samples, which is 150 blocks of 441 and 123 more, so the take does not end on a whole
    // block and losing the remainder would show in the length.
    const int length = 3 * beat + 123;
    juce::AudioBuffer<float> input (2, length);
    juce::Random random (42);

    // The fixed seed makes the noise repeatable. Peaks of 0.9 and 0.1 stay below full scale, and
    // the unequal levels help to expose swapped or mixed channels.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            input.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * (ch == 0 ? 0.9f : 0.1f));

    transport.setPosition (2.0);
    transport.record (false);
    drive (transport, length, 441, &input);
    transport.stop();

    ASSERT_EQ (transport.getLastRecordedClips().size(), 1) << transport.getRecordingErrors().joinIntoString ("; ");
    auto* clip = dynamic_cast<WaveAudioClip*> (transport.getLastRecordedClips()[0].get());
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->getTrack(), track);
    EXPECT_NEAR (clip->getEditTimeRange().getStart(), 2.0, 1.0e-12);
    EXPECT_NEAR (clip->getEditTimeRange().getLength(), length / 44100.0, 1.0e-12);

    const auto file = clip->getSourceFile();
    EXPECT_EQ (file, behaviour->folder.getChildFile ("Keys left_Take_1.wav"));
    // The count covers the whole folder, so anything the recorder left beside the finished take
    // would make it more than 1.
    EXPECT_EQ (behaviour->folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file is left";

    juce::WavAudioFormat wav;
    // The reader takes over the released stream, and the last argument has the stream deleted if
    // it cannot be opened as a WAV.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    ASSERT_EQ (reader->lengthInSamples, length);
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavOriginator], "tracktion");
    // The time reference is the clip's start in samples: 2.0 s * 44100 = 88200.
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavTimeReference], "88200");

    juce::AudioBuffer<float> read (2, length);
    reader->read (&read, 0, length, 0, true, true);
    // One step of a 24-bit sample, 1 / 2^23, which allows for the rounding of float input and
    // nothing more.
    const float step = 1.0f / 8388608.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            ASSERT_NEAR (read.getSample (ch, i), input.getSample (ch, i), step) << ch << " " << i;

    // A second take of the track gets the next free name.
    transport.record (false);
    drive (transport, 1000, 441, &input);
    transport.stop();
    ASSERT_EQ (transport.getLastRecordedClips().size(), 1);
    EXPECT_EQ (dynamic_cast<WaveAudioClip*> (transport.getLastRecordedClips()[0].get())->getSourceFile().getFileName(),
               "Keys left_Take_2.wav");
}

TEST_F (RecordingFixture, AudioRecordedWhileLoopingGivesOneFileAndClipPerPass)
{
    auto& transport = edit->getTransport();
    TransportControl::setRecordArm (*track, true, RecordSource::audio);
    ASSERT_TRUE (transport.setLoopRange ({ 1.0, 3.0 }));
    transport.setLooping (true);
    transport.setPosition (0.5);
    transport.record (false);

    // From 0.5 s to the loop end, one whole pass, and 0.7 s of a third, in
    // blocks that do not meet the loop's ends.
    const int length = 110250 + 88200 + 30870;
    // The parts are 2.5 s, 2 s and 0.7 s at 44100 Hz, 229320 samples together.
    juce::AudioBuffer<float> input (2, length);
    juce::Random random (7);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            input.setSample (ch, i, random.nextFloat() * 1.6f - 0.8f);

    drive (transport, length, 441, &input);
    transport.stop();
    EXPECT_TRUE (transport.getRecordingErrors().isEmpty()) << transport.getRecordingErrors().joinIntoString ("; ");

    // firstInputSample is where the pass begins in the input buffer, and timeReference is the
    // start of the clip in edit samples.
    struct Expected
    {
        double start, end;
        int firstInputSample;
        const char* name;
        const char* timeReference;
    };

    // The input runs on while the timeline jumps back: pass 2 starts at input sample 110250 and
    // pass 3 at 110250 + 88200 = 198450, yet both carry the time reference of the loop start,
    // 44100.
    const Expected expected[] = { { 0.5, 3.0, 0, "Keys left_Take_1.wav", "22050" },
                                  { 1.0, 3.0, 110250, "Keys left_Take_2.wav", "44100" },
                                  { 1.0, 1.7, 198450, "Keys left_Take_3.wav", "44100" } };
    const auto& clips = transport.getLastRecordedClips();
    ASSERT_EQ (clips.size(), 3);
    EXPECT_EQ (behaviour->folder.getNumberOfChildFiles (juce::File::findFiles), 3) << "no temporary file is left";

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        auto* clip = dynamic_cast<WaveAudioClip*> (clips[i].get());
        ASSERT_NE (clip, nullptr);
        EXPECT_EQ (clip->getTrack(), track);
        EXPECT_NEAR (clip->getEditTimeRange().getStart(), expected[i].start, 1.0e-9);
        EXPECT_NEAR (clip->getEditTimeRange().getEnd(), expected[i].end, 1.0e-9);
        EXPECT_EQ ((int)clip->state.getProperty (TransportRecorder::recordedPassProperty), i);
        EXPECT_EQ (clip->getSourceFile().getFileName(), expected[i].name);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (clip->getSourceFile().createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        // Rounded and not truncated, because 1.7 - 1.0 is not exact in binary and could come out
        // just below 30870 frames.
        const auto frames = (int)std::llround ((expected[i].end - expected[i].start) * 44100.0);
        ASSERT_EQ (reader->lengthInSamples, frames);
        EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavTimeReference], expected[i].timeReference);

        juce::AudioBuffer<float> read (2, frames);
        reader->read (&read, 0, frames, 0, true, true);

        // Comparing at the pass's own offset proves that no input sample is lost or repeated where
        // one file ends and the next begins.
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < frames; ++k)
                ASSERT_NEAR (read.getSample (ch, k), input.getSample (ch, expected[i].firstInputSample + k),
                             1.0f / 8388608.0f)
                    << ch << " " << k;
    }
}

TEST_F (RecordingFixture, AudioWithoutARecordingsFolderIsRefusedWithAMessageAndNothingCapturedLeavesNoFile)
{
    auto& transport = edit->getTransport();
    TransportControl::setRecordArm (*track, true, RecordSource::audio);

    // Stopped during the count-in: nothing was captured.
    ClickSettings settings;
    settings.countInMode = ClickSettings::oneBeat;
    transport.setClickSettings (settings);
    transport.record (true);
    // One beat of count-in lasts 22050 samples, so stopping after 1000 is well before the
    // recording would begin.
    drive (transport, 1000, 500);
    transport.stop();
    EXPECT_TRUE (transport.getLastRecordedClips().isEmpty());
    EXPECT_EQ (behaviour->folder.getNumberOfChildFiles (juce::File::findFiles), 0);

    // Changes the behaviour the engine already holds, so the next recording finds no folder. The
    // check above needs a real folder and therefore comes first.
    behaviour->folder = juce::File();
    transport.record (false);
    drive (transport, 1000, 500);
    transport.stop();
    EXPECT_TRUE (transport.getLastRecordedClips().isEmpty());
    // The message is still there after stop, which is when a caller reads it along with the clips.
    EXPECT_EQ (transport.getRecordingErrors(), juce::StringArray ("cannot record audio: no folder for recordings"));
}

TEST_F (RecordingFixture, AnArmedTrackPlaysItsMidiInputAtTheSampleItCameWithTheTransportStoppedOrRunning)
{
    auto& transport = edit->getTransport();
    // The generator is added with no notes of its own, so whatever is heard on this track comes
    // from the live input.
    auto tone = addTone (*track, {}, 8.0, ToneGeneratorPlugin::sine, 0.5f);
    addTone (*edit->getAudioTracks()[1], {}, 8.0, ToneGeneratorPlugin::sine, 0.5f);
    TransportControl::setRecordArm (*track, true);
    edit->dispatchPendingEditChange();

    // Block size 512: the note-on lands inside a block, not at its start.
    const Midi phrase{ { 700, on (69, 127) }, { 3000, off (69) } };
    // 700 is 188 samples into the second block and 3000 is 440 samples into the sixth, so rounding
    // either to a block edge would fail the checks below.
    auto out = drive (transport, 4096, 512, nullptr, phrase);
    EXPECT_EQ (out.getMagnitude (0, 0, 700), 0.0f);
    // Looks at eight samples and not one, since a sine may start at zero. If the note waited for
    // the next block at 1024, this window would be silent.
    EXPECT_GT (out.getMagnitude (0, 700, 8), 0.0f) << "heard from the sample it came, not from the next block";
    EXPECT_EQ (out.getMagnitude (0, 3000, 1096), 0.0f) << "the note-off ends it where it came";

    // Sounding notes can be read back while a note is held.
    drive (transport, 512, 512, nullptr, { { 10, on (64) } });
    // The pairs hold channel and key, and the helper sends on channel 1.
    EXPECT_EQ (transport.getSoundingNotes (*track), (std::vector<std::pair<int, int>>{ { 1, 64 } }));
    EXPECT_TRUE (transport.getSoundingNotes (*edit->getAudioTracks()[1]).empty()) << "only the armed track plays";

    // Disarmed while the note is held: the note ends with the new plan.
    TransportControl::setRecordArm (*track, false);
    edit->dispatchPendingEditChange();
    // Gives the new plan a block in which to replace the old one and end the held note, so that
    // the output measured next must be fully silent.
    drive (transport, 512, 512);
    out = drive (transport, 1024, 512, nullptr, { { 100, on (72) } });
    EXPECT_EQ (out.getMagnitude (0, 0, 1024), 0.0f) << "no hanging note, and a disarmed track ignores the input";
    EXPECT_TRUE (transport.getSoundingNotes (*track).empty());

    // Armed again and playing: the input plays over the running timeline.
    TransportControl::setRecordArm (*track, true);
    edit->dispatchPendingEditChange();
    transport.play (false);
    out = drive (transport, 2048, 512, nullptr, { { 1100, on (69, 127) } });
    EXPECT_EQ (out.getMagnitude (0, 0, 1100), 0.0f);
    EXPECT_GT (out.getMagnitude (0, 1100, 8), 0.0f);
    transport.stop();
    EXPECT_TRUE (tone != nullptr);
}

TEST_F (RecordingFixture, AnArmedAudioTrackPlaysTheDeviceInputThroughItsChainSampleForSample)
{
    // inputs is the number of device channels, and heard says whether the track must pass them on
    // or stay silent.
    struct Case
    {
        const char* what;
        bool armed;
        RecordSource source;
        int inputs;
        bool heard;
    };

    const Case cases[] = {
        { "not armed", false, RecordSource::audio, 2, false },
        { "armed for MIDI", true, RecordSource::midi, 2, false },
        { "armed for audio, stereo device", true, RecordSource::audio, 2, true },
        { "armed for audio, mono device", true, RecordSource::audio, 1, true },
    };

    auto& transport = edit->getTransport();
    const int length = 4410;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TransportControl::setRecordArm (*track, c.armed, c.source);
        edit->dispatchPendingEditChange();
        drive (transport, 2048, 441); // the new plan arrives

        // Impulses inside blocks and on both sides of a block boundary (441).
        juce::AudioBuffer<float> input (c.inputs, length);
        input.clear();
        // 440 is the last sample of the first block and 441 the first of the second. The values
        // differ in size and sign, so an impulse in the wrong place cannot pass for another.
        input.setSample (0, 100, 0.5f);
        input.setSample (0, 440, -0.25f);
        input.setSample (0, 441, 0.125f);

        if (c.inputs > 1)
            input.setSample (1, 1000, 0.75f);

        const auto out = drive (transport, length, 441, &input); // stopped: monitoring needs no playback

        if (! c.heard)
        {
            EXPECT_EQ (out.getMagnitude (0, length), 0.0f);
            continue;
        }

        // Each side is its input times the fader and pan gain, at the same sample.
        for (int ch = 0; ch < 2; ++ch)
        {
            // With a mono device both output sides are compared with input channel 0.
            const auto* in = input.getReadPointer (juce::jmin (ch, c.inputs - 1));
            // The marker must be a sample where this side's input is not zero, as it is the
            // divisor below: the right side of a stereo input has its only impulse at 1000.
            const int marker = ch == 1 && c.inputs > 1 ? 1000 : 100;
            // The gain is measured from the output and not assumed, so the test does not depend on
            // the pan law.
            const float gain = out.getSample (ch, marker) / in[marker];
            // Without this a silent output would pass, with a measured gain of 0 that fits every
            // sample.
            EXPECT_GT (gain, 0.1f);

            // Covers the zero samples too, so a delayed copy or a leak from the other channel
            // fails as surely as a wrong impulse.
            for (int i = 0; i < length; ++i)
                ASSERT_NEAR (out.getSample (ch, i), in[i] * gain, 1.0e-6f) << "channel " << ch << ", sample " << i;
        }
    }
}
