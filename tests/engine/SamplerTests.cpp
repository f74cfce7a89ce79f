/*
 * Plays notes through a SamplerPlugin in rendered edits and checks the audio sample by sample or
 * by RMS and pitch. SamplerFixture writes a few known WAV files to a temporary folder, and a test
 * then adds a sampler, gives it a sound, sets the key range and adds notes before it renders.
 * Sounds load in the background, so tests that inspect the live sampler's loaded count poll for it
 * first. Other tests cover what a sampler keeps in its state, by restoring it or by building a
 * second edit from a copy.
 */
#include "EngineTestSupport.h"
#include "../support/PollUntil.h"

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
constexpr double sr = 44100.0;

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    // A JUCE file stream opened on an existing file appends to it, so an old file has to go first.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    // At 32 bits JUCE writes floating-point samples, so values such as 0.5 and -0.25 come back
    // exactly.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int)audio.getNumChannels(), 32, {}, 0));

    if (writer == nullptr)
        return false;

    // The writer owns the stream only once it has been created. Until the check above has passed,
    // the unique_ptr must keep it so that a failure still frees it; after that, keeping it would
    // delete it twice.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** A generated kit: a 441 Hz sine (1 s, mono), a stereo click (left 0.5,
    right -0.25 for 10 samples, then silence for 1 s) and the sine at 22050 Hz. */
struct SamplerFixture : ::testing::Test
{
    // Declared before the edit, so it outlives it. Tests that loop over cases replace only the
    // edit and keep the engine.
    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
    juce::File folder = makeTempFolder ("sampler");
    juce::File sineFile = folder.getChildFile ("sine.wav"), clickFile = folder.getChildFile ("click.wav"),
               slowSineFile = folder.getChildFile ("sine22k.wav");

    void SetUp() override
    {
        auto makeSine = [] (double rate)
        {
            // One second of audio at the given rate. A period is 100 samples at 44100 Hz and 50 at
            // 22050 Hz, so both files sound at 441 Hz when their rate is respected.
            juce::AudioBuffer<float> b (1, (int)rate);

            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (0, i, 0.5f * (float)std::sin (juce::MathConstants<double>::twoPi * 441.0 * i / rate));

            return b;
        };

        juce::AudioBuffer<float> click (2, (int)sr);
        click.clear();

        for (int i = 0; i < 10; ++i)
        {
            click.setSample (0, i, 0.5f);
            click.setSample (1, i, -0.25f);
        }

        ASSERT_TRUE (writeWav (sineFile, makeSine (sr), sr));
        ASSERT_TRUE (writeWav (clickFile, click, sr));
        ASSERT_TRUE (writeWav (slowSineFile, makeSine (22050.0), 22050.0));
    }

    void TearDown() override { folder.deleteRecursively(); }

    AudioTrack& track()
    {
        edit->ensureNumberOfAudioTracks (1);
        return *edit->getAudioTracks()[0];
    }

    // Puts the sampler first in the track's plugin list, where a test can find it again at index 0
    // in a copied edit. The result is null if the created plugin is not a SamplerPlugin.
    juce::ReferenceCountedObjectPtr<SamplerPlugin> addSampler()
    {
        auto p = edit->createNewPlugin (SamplerPlugin::xmlTypeName);
        track().getPluginList().insertPlugin (p, 0);
        return dynamic_cast<SamplerPlugin*> (p.get());
    }

    /** A clip over the first 4 s (120 bpm: one beat is 22050 samples). */
    void addNotes (std::initializer_list<Note> notes)
    {
        auto clip = track().insertMIDIClip ("notes", 0.0, 4.0);

        for (auto& n : notes)
            clip->getSequence().addNote (n.pitch, n.beat, n.length, n.velocity);
    }

    juce::AudioBuffer<float> render (double seconds, int blockSize = 512)
    {
        return renderEdit (*edit, { 0.0, seconds }, blockSize);
    }
};
} // namespace

TEST_F (SamplerFixture, AddSoundChecksTheFileAndKeepsTheSoundsInItsState)
{
    auto sampler = addSampler();
    ASSERT_NE (sampler, nullptr);

    // addSound answers with an error message, or with an empty string when the sound was added.
    EXPECT_TRUE (
        sampler->addSound (folder.getChildFile ("missing.wav").getFullPathName(), "x", 0, 0, 0).contains ("not found"));
    auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("not audio");
    EXPECT_TRUE (sampler->addSound (text.getFullPathName(), "x", 0, 0, 0).contains ("not a readable audio file"));
    EXPECT_NE (sampler->addSound ({}, "x", 0, 0, 0), "");
    // The start is given in seconds. The file lasts exactly one second, so a start of 1.0 is
    // already past its last sample.
    EXPECT_TRUE (sampler->addSound (sineFile.getFullPathName(), "x", 1.0, 0, 0).contains ("beyond the end"));
    EXPECT_EQ (sampler->getNumSounds(), 0) << "a refused sound adds nothing";

    EXPECT_EQ (sampler->addSound (sineFile.getFullPathName(), "sine", 0, 0, -6), "");
    EXPECT_EQ (sampler->addSound (clickFile.getFullPathName(), "click", 0, 0, 0), "");
    ASSERT_EQ (sampler->getNumSounds(), 2);

    // Out-of-range values are clamped to 0..127 and a reversed range is put in order: key note 200
    // becomes 127, and the limits 90 and -5 become 0 and 90.
    sampler->setSoundParams (1, 200, 90, -5);
    EXPECT_EQ (sampler->getKeyNote (1), 127);
    EXPECT_EQ (sampler->getMinKey (1), 0);
    EXPECT_EQ (sampler->getMaxKey (1), 90);
    sampler->setSoundOpenEnded (1, true);
    sampler->setSoundParams (7, 1, 2, 3); // no such sound: ignored

    EXPECT_EQ (sampler->getSoundName (0), "sine");
    EXPECT_EQ (sampler->getSoundFile (0), sineFile);
    EXPECT_FLOAT_EQ (sampler->getSoundGainDb (0), -6.0f);
    EXPECT_TRUE (sampler->isSoundOpenEnded (1));

    // The audio arrives in the background; a caller can poll for it.
    EXPECT_TRUE (vexadaw::test::pollUntil ([&] { return sampler->getNumLoadedSounds() >= 2; }));
    EXPECT_EQ (sampler->getNumLoadedSounds(), 2);

    // A restore replaces the sounds with the source's.
    auto other = edit->createNewPlugin (SamplerPlugin::xmlTypeName);
    auto* target = dynamic_cast<SamplerPlugin*> (other.get());
    // The target starts with a sound of its own, so a restore that appended would leave three
    // sounds instead of two.
    ASSERT_EQ (target->addSound (clickFile.getFullPathName(), "old", 0, 0, 0), "");
    target->restorePluginStateFromValueTree (sampler->state);
    ASSERT_EQ (target->getNumSounds(), 2);
    EXPECT_EQ (target->getSoundName (0), "sine");
    EXPECT_EQ (target->getMaxKey (1), 90);

    // Undo takes the sound away again.
    edit->getUndoManager().undo();
    // The bound is loose because one undo may take back more than the last sound.
    EXPECT_LT (sampler->getNumSounds(), 2);
}

TEST_F (SamplerFixture, PlaysTheFileAtItsKeyNoteSampleForSampleWithVelocityScaling)
{
    auto sampler = addSampler();
    ASSERT_EQ (sampler->addSound (clickFile.getFullPathName(), "click", 0, 0, 0), "");
    sampler->setSoundParams (0, 36, 36, 36);
    // At 120 bpm the notes fall on samples 22050, 44100 and 66150. Velocity 127 plays at full gain
    // and 64 at 64 / 127, so the second click has a left level of about 0.252.
    addNotes ({ { 36, 1.0, 0.5, 127 }, { 36, 2.0, 0.5, 64 }, { 37, 3.0, 0.5, 127 } });

    auto out = render (4.0);
    EXPECT_EQ (onsetSample (out, 0), 22050);

    for (int i = 0; i < 10; ++i)
    {
        // Exact equality holds because the note is the sound's key note, the file has the render's
        // rate and the gain is 1, so the file's samples pass through unchanged.
        EXPECT_EQ (out.getSample (0, 22050 + i), 0.5f);
        EXPECT_EQ (out.getSample (1, 22050 + i), -0.25f) << "the right channel of the file";
        EXPECT_FLOAT_EQ (out.getSample (0, 44100 + i), 0.5f * 64.0f / 127.0f);
    }

    // Starts just after the second click's ten samples and runs up to the third note at 66150.
    EXPECT_EQ (rms (out, 0, 44110, 22040), 0.0);
    EXPECT_EQ (rms (out, 0, 66150), 0.0) << "note 37 is outside the sound's range";
}

TEST_F (SamplerFixture, OnsetsLandOnTheSameSampleWhateverTheBlockSize)
{
    auto sampler = addSampler();
    ASSERT_EQ (sampler->addSound (clickFile.getFullPathName(), "click", 0, 0, 0), "");
    sampler->setSoundParams (0, 60, 0, 127);

    // Beat 0.7 at 120 bpm is 15435 samples; beat 1.3 is 28665.
    addNotes ({ { 60, 0.7, 0.1 }, { 40, 1.3, 0.1 } });

    auto reference = render (1.0, 512);
    EXPECT_EQ (onsetSample (reference, 0), 15435);

    for (int blockSize : { 1, 37, 100, 4096 })
    {
        auto out = render (1.0, blockSize);

        // Stops at the first difference, so one fault does not print thousands of failures.
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (0, i), reference.getSample (0, i)) << "block " << blockSize << " sample " << i;
    }
}

TEST_F (SamplerFixture, PitchFollowsTheNoteAndTheFilesRate)
{
    struct Case
    {
        const juce::File* file;
        int note;
        double expectedHz;
    };

    // Twelve semitones up doubles the pitch, and seven down gives 441 * 0.6674, about 294.3 Hz.
    // The 22050 Hz file must be read at half speed; played sample for sample it would sound at 882
    // Hz.
    const Case cases[] = {
        { &sineFile, 60, 441.0 },
        { &sineFile, 72, 882.0 },
        { &sineFile, 53, 441.0 * std::pow (2.0, -7.0 / 12.0) },
        { &slowSineFile, 60, 441.0 },
    };

    for (auto& c : cases)
    {
        edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
        auto sampler = addSampler();
        ASSERT_EQ (sampler->addSound (c.file->getFullPathName(), "sine", 0, 0, 0), "");
        sampler->setSoundParams (0, 60, 0, 127);
        addNotes ({ { c.note, 0.0, 1.5 } });

        // The note is held for 0.75 s, longer than the render. An octave up, the one-second file
        // lasts 22050 samples, which still covers the measured window.
        auto out = render (0.5);
        EXPECT_NEAR (zeroCrossingHz (out, 0, 100, 20000, sr), c.expectedHz, c.expectedHz * 0.002)
            << c.file->getFileName() << " note " << c.note;
    }
}

TEST_F (SamplerFixture, GatedSoundsStopAtTheNoteOffOpenEndedOnesPlayToTheEnd)
{
    for (bool openEnded : { false, true })
    {
        edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
        auto sampler = addSampler();
        ASSERT_EQ (sampler->addSound (sineFile.getFullPathName(), "sine", 0, 0, 0), "");
        sampler->setSoundParams (0, 60, 60, 60);
        sampler->setSoundOpenEnded (0, openEnded);

        // A tenth of a beat: the note-off comes at sample 2205 of a 1 s file.
        addNotes ({ { 60, 0.0, 0.1 } });
        auto out = render (1.5);

        EXPECT_GT (rms (out, 0, 0, 2205), 0.3);
        // Allows a 5 ms release: 2205 + 220 + 1 = 2426, from which a gated sound must be exactly
        // silent.
        const int fadeEnd = 2205 + (int)(0.005 * sr) + 1;

        if (openEnded)
        {
            EXPECT_GT (rms (out, 0, fadeEnd, 40000), 0.3);
            EXPECT_EQ (rms (out, 0, 44100), 0.0) << "silence after the file ends";
        }
        else
        {
            EXPECT_EQ (rms (out, 0, fadeEnd), 0.0);
            // The fade leaves no step: the largest change stays within a sine's slope.
            float largestStep = 0.0f;

            for (int i = 2200; i < fadeEnd + 2; ++i)
                largestStep = juce::jmax (largestStep, std::abs (out.getSample (0, i) - out.getSample (0, i - 1)));

            // The sine changes by at most 0.5 * 2 * pi * 441 / 44100, about 0.031, per sample. A
            // hard cut at sample 2205, 22.05 periods in, would step by about 0.155 and fail.
            EXPECT_LT (largestStep, 0.05f);
        }
    }
}

TEST_F (SamplerFixture, ManyNotesAtOnceStayWithinTheVoiceLimit)
{
    auto sampler = addSampler();
    ASSERT_EQ (sampler->addSound (clickFile.getFullPathName(), "click", 0, 0, 0), "");
    sampler->setSoundParams (0, 60, 0, 127);
    auto clip = track().insertMIDIClip ("notes", 0.0, 4.0);

    // All the notes start together at different pitches, but transposition does not alter a file's
    // first sample, so each voice adds 0.5 to sample 0. With 32 voices the sum is 16.
    for (int n = 0; n < 100; ++n)
        clip->getSequence().addNote (n, 0.0, 1.0, 127);

    auto out = render (0.1);
    // Only the newest maxVoices notes sound: 32 clicks of 0.5 on top of each other.
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.5f * SamplerPlugin::maxVoices);
}

TEST_F (SamplerFixture, ACopyOfTheEditFromItsStatePlaysTheSameSounds)
{
    auto sampler = addSampler();
    // The sound starts 0.25 s into the file and lasts 0.5 s, so the state has to carry the excerpt
    // as well as the key range, gain and pan.
    ASSERT_EQ (sampler->addSound (sineFile.getFullPathName(), "sine", 0.25, 0.5, -6), "");
    sampler->setSoundParams (0, 60, 50, 70);
    sampler->setSoundGains (0, -6, 0.5f);
    addNotes ({ { 65, 0.0, 0.5, 100 } });

    auto original = render (1.0);
    // A ValueTree refers to shared data, so a deep copy is needed to keep the second edit from
    // sharing state with the first.
    auto copy = Edit::createEditFromState (*engine, edit->getState().createCopy(), Edit::EditRole::forRendering);
    auto copied = renderEdit (*copy, { 0.0, 1.0 });

    EXPECT_GT (rms (original, 0), 0.01);
    EXPECT_LT (rms (original, 0), rms (original, 1)) << "panned right";
    // Note 65 is five semitones above the key note, so the excerpt lasts at most 0.5 / 1.335,
    // about 0.375 s, and the second half of the render is silent.
    EXPECT_EQ (rms (original, 0, 22050), 0.0) << "the excerpt is half a second long";

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < original.getNumSamples(); ++i)
            ASSERT_EQ (original.getSample (ch, i), copied.getSample (ch, i)) << ch << ":" << i;
}

TEST_F (SamplerFixture, AFileThatDisappearsAfterAddingIsSilentAndReported)
{
    auto sampler = addSampler();
    auto doomed = folder.getChildFile ("doomed.wav");
    ASSERT_TRUE (sineFile.copyFileTo (doomed));
    // The edit is copied before the file goes: the copy loads it afresh.
    ASSERT_EQ (sampler->addSound (doomed.getFullPathName(), "doomed", 0, 0, 0), "");
    sampler->setSoundParams (0, 60, 0, 127);
    addNotes ({ { 60, 0.0, 1.0 } });
    auto state = edit->getState().createCopy();
    // The first sampler must have finished loading before the file is overwritten, or its
    // background load could meet the replaced contents.
    ASSERT_TRUE (vexadaw::test::pollUntil ([&] { return sampler->getNumLoadedSounds() >= 1; }));
    doomed.replaceWithText ("gone");

    auto copy = Edit::createEditFromState (*engine, state, Edit::EditRole::forRendering);
    auto out = renderEdit (*copy, { 0.0, 0.5 });
    EXPECT_EQ (rms (out, 0), 0.0);

    auto* copiedSampler = dynamic_cast<SamplerPlugin*> (copy->getAudioTracks()[0]->getPluginList()[0].get());
    ASSERT_NE (copiedSampler, nullptr);
    // The sound stays in the copied sampler's list; its failed load shows in the loaded count and
    // in an error that names the file.
    EXPECT_EQ (copiedSampler->getNumLoadedSounds(), 0);
    EXPECT_TRUE (copiedSampler->getSoundError (0).contains ("doomed.wav"));
}

TEST_F (SamplerFixture, ANoteBeyondTheLimitTakesAFadingVoiceBeforeASoundingOne)
{
    juce::AudioBuffer<float> level (1, (int)sr);
    // A constant signal sounds the same at whatever speed it is read, so each voice adds 0.01
    // whatever its note, and the output level counts the sounding voices.
    juce::FloatVectorOperations::fill (level.getWritePointer (0), 0.01f, level.getNumSamples());
    auto dcFile = folder.getChildFile ("dc.wav");
    ASSERT_TRUE (writeWav (dcFile, level, sr));

    auto sampler = addSampler();
    ASSERT_EQ (sampler->addSound (dcFile.getFullPathName(), "dc", 0, 0, 0), "");
    sampler->setSoundParams (0, 60, 0, 127);
    auto clip = track().insertMIDIClip ("notes", 0.0, 4.0);

    // Every voice busy; note 5 lets go at beat 0.25 (sample 5512) and a new
    // note comes 110 samples later, while note 5 still fades.
    for (int n = 0; n < SamplerPlugin::maxVoices; ++n)
        clip->getSequence().addNote (n, 0.0, n == 5 ? 0.25 : 1.5, 127);

    // Beat 0.255 is about sample 5622, inside the roughly 220-sample release of note 5.
    clip->getSequence().addNote (60, 0.255, 1.0, 127);
    auto out = render (0.5);

    EXPECT_NEAR (out.getSample (0, 5000), 0.01f * SamplerPlugin::maxVoices, 1.0e-5);
    // At sample 20000 the 31 held notes and the new one give 0.32. Had the new note taken a held
    // voice, the fading one would have ended as well, leaving 31 voices and 0.31.
    EXPECT_NEAR (out.getSample (0, 20000), 0.01f * SamplerPlugin::maxVoices, 1.0e-5)
        << "the new note took the fading voice; every held note still sounds";
}
