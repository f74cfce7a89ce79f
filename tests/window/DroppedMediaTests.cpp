// Files dragged from the desktop onto the real main component, through the
// entry the window system's drop reaches (filesDropped): audio from outside
// the project plays from a copy in the media folder, a WAV header that
// claims more than the file holds sets no clip length, a MIDI file of a
// million events and a long FLAC file are read while the window keeps
// answering, and what a drop brings lands on the lane it was dropped on
// when tracks share a name. Runs under Xvfb.
#include "WindowTestSupport.h"
#include "engine/model/Edit.h"
#include "engine/render/Renderer.h"
#include "song/SongReader.h"
#include "window/MainComponent.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace
{

struct DropFixture : ::testing::Test, FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "s1" };
    juce::File desktop = base.getChildFile ("desktop"); // outside the project root
    std::unique_ptr<MainComponent> mc;

    void SetUp() override
    {
        // Two silent lanes: whatever sounds in a render came from a drop.
        song ("s1").replaceWithText (R"({"bpm": 120, "lengthBars": 4, "tracks": [
            {"name": "keys", "notes": []}, {"name": "bass", "notes": []}]})");
        desktop.createDirectory();
        mc = std::make_unique<MainComponent>();
        mc->setSize (1400, 900);
    }

    void TearDown() override { mc.reset(); }

    /** Drops the files on the middle of a lane, as the window system does. */
    void dropOnLane (const juce::StringArray& files, int lane)
    {
        auto* l = mc->getLanePanel().getLane (lane);
        ASSERT_NE (l, nullptr);
        const auto area = mc->getLocalArea (l, l->getLocalBounds());
        ASSERT_TRUE (mc->isInterestedInFileDrag (files));
        mc->fileDragEnter (files, area.getCentreX(), area.getCentreY());
        mc->filesDropped (files, area.getCentreX(), area.getCentreY());
    }

    /** Drops as dropOnLane() does, then lets the copies into the project end. */
    void dropOnLaneAndWait (const juce::StringArray& files, int lane)
    {
        dropOnLane (files, lane);
        ASSERT_TRUE (waitFor ([this] { return mc->getNumAudioCopies() == 0; }, 30000));
    }

    /** Drops as dropOnLane() does, then lets every background step of the
        drop end: the look and copy, a decode it needs, a MIDI read. */
    void dropOnLaneAndSettle (const juce::StringArray& files, int lane)
    {
        dropOnLane (files, lane);
        ASSERT_TRUE (waitFor (
            [this] { return mc->getNumAudioCopies() == 0 && mc->getNumDecodes() == 0 && mc->getNumMidiReads() == 0; },
            60000));
    }

    /** Opens the window again on another song s1. */
    void reopenWith (const juce::String& songJson)
    {
        mc.reset();
        song ("s1").replaceWithText (songJson);
        mc = std::make_unique<MainComponent>();
        mc->setSize (1400, 900);
    }

    const Song& current() const { return mc->getSession().song(); }

    bool chatHas (const juce::String& text) const
    {
        for (const auto& line : mc->getChatLog())
            if (line.contains (text))
                return true;
        return false;
    }
};

/** A 16-bit stereo 44.1 kHz WAV of a 440 Hz sine at half scale. */
juce::File writeSine (const juce::File& file, int frames)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (file.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
    if (writer == nullptr)
    {
        ADD_FAILURE() << "cannot write " << file.getFullPathName();
        return file;
    }
    juce::AudioBuffer<float> sine (2, frames);
    for (int i = 0; i < frames; ++i)
        sine.setSample (0, i, 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 44100.0));
    sine.copyFrom (1, 0, sine, 0, 0, frames);
    writer->writeFromAudioSampleBuffer (sine, 0, frames);
    return file;
}

/** A canonical 44-byte 16-bit stereo WAV header whose data chunk claims
    0xFFFFFFFF bytes, followed by `frames` frames of a full-scale square. */
juce::File writeLyingWav (const juce::File& file, int frames)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int)0xffffffff);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1); // PCM
    out.writeShort (2);
    out.writeInt (44100);
    out.writeInt (44100 * 4);
    out.writeShort (4);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int)0xffffffff);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            out.writeShort ((short)((i / 50) % 2 == 0 ? 20000 : -20000));
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

/** A 44.1 kHz stereo FLAC file of `seconds` of a 220 Hz sine with a little
    noise of its own on each channel (so its frames do not shrink to
    nothing). */
juce::File writeLongFlac (const juce::File& file, int seconds)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FlacAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (file.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
    if (writer == nullptr)
    {
        ADD_FAILURE() << "cannot write " << file.getFullPathName();
        return file;
    }
    juce::Random noise (7);
    juce::AudioBuffer<float> block (2, 44100);
    for (int second = 0; second < seconds; ++second)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 44100; ++i)
                block.setSample (c, i,
                                 0.4f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / 44100.0) +
                                     0.05f * (noise.nextFloat() - 0.5f));
        writer->writeFromAudioSampleBuffer (block, 0, 44100);
    }
    return file;
}

/** The longest waits between a 10 ms timer's callbacks while a drop is
    pending and after it: the longest the message loop was held then. */
struct GapTimer : juce::Timer
{
    std::function<bool()> pending;
    double last = juce::Time::getMillisecondCounterHiRes(), longest = 0.0, longestAfter = 0.0;
    int callbacks = 0;
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (pending())
        {
            longest = std::max (longest, now - last);
            ++callbacks;
        }
        else
            longestAfter = std::max (longestAfter, now - last);
        last = now;
    }
};

/** RMS of the edit's render over [start, end) seconds. */
float renderedRms (engine::Edit& edit, double start, double end)
{
    engine::Renderer::Parameters p (edit);
    p.time = { start, end };
    p.tracksToDo = engine::Renderer::allTracks (edit);
    juce::AudioBuffer<float> out;
    EXPECT_TRUE (engine::Renderer::renderToBuffer (p, out));
    return out.getNumSamples() > 0 ? out.getRMSLevel (0, 0, out.getNumSamples()) : 0.0f;
}

} // namespace

TEST_F (DropFixture, AudioFromOutsideTheProjectIsCopiedInAndSounds)
{
    const auto hook = writeSine (desktop.getChildFile ("Hook.wav"), 44100); // 1 s: 2 beats at 120
    const auto copy = root.getChildFile ("songs/media/Hook.wav");
    dropOnLane ({ hook.getFullPathName() }, 1);
    // The copy is made off the message thread: the clip comes once it is whole.
    EXPECT_EQ (current().tracks.size(), 2u);
    EXPECT_EQ (mc->getNumAudioCopies(), 1);
    EXPECT_TRUE (mc->getStatus().startsWith ("copying Hook.wav into the project")) << mc->getStatus();
    ASSERT_TRUE (waitFor ([this] { return mc->getNumAudioCopies() == 0; }, 30000));

    ASSERT_EQ (current().tracks.size(), 3u);
    const auto& track = current().tracks[2]; // right after the lane it landed on
    EXPECT_EQ (track.source.kind, "audio");
    ASSERT_EQ (track.audioClips.size(), 1u);
    const auto clip = track.audioClips[0];
    EXPECT_EQ (clip.file, "songs/media/Hook.wav");
    EXPECT_DOUBLE_EQ (clip.lengthBeats, 2.0);
    EXPECT_TRUE (copy.hasIdenticalContentTo (hook));
    EXPECT_TRUE (mc->getStatus().startsWith ("THE THRESHOLD: Hook.wav -> Hook at bar ")) << mc->getStatus();
    for (const auto& f : root.getChildFile ("songs/media").findChildFiles (juce::File::findFiles, false, "*"))
        EXPECT_EQ (f, copy) << "a temporary file was left: " << f.getFullPathName();

    // Play picks up the edit; the clip sounds in a render of it.
    mc->getTransport().togglePlay();
    mc->getTransport().togglePlay();
    auto* edit = mc->getLiveEdit()->getEdit();
    ASSERT_NE (edit, nullptr);
    const double start = clip.startBeat * 0.5; // 120 bpm
    EXPECT_GT (renderedRms (*edit, start + 0.1, start + 0.9), 0.05f);

    // The same file again reuses its copy; another file of that name gets a free one.
    dropOnLaneAndWait ({ hook.getFullPathName() }, 2);
    EXPECT_EQ (current().tracks[2].audioClips.size(), 2u);
    EXPECT_EQ (current().tracks[2].audioClips[1].file, "songs/media/Hook.wav");
    const auto other = writeSine (desktop.getChildFile ("more/Hook.wav"), 22050);
    dropOnLaneAndWait ({ other.getFullPathName() }, 2);
    ASSERT_EQ (current().tracks[2].audioClips.size(), 3u);
    EXPECT_EQ (current().tracks[2].audioClips[2].file, "songs/media/Hook_2.wav");
    EXPECT_TRUE (root.getChildFile ("songs/media/Hook_2.wav").hasIdenticalContentTo (other));
}

TEST_F (DropFixture, AudioThatCannotBeUsedIsRefusedWithItsReasonAndAddsNothing)
{
    const auto fifo = desktop.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto noise = desktop.getChildFile ("noise.wav");
    noise.replaceWithText ("RIFF but nothing after it");
    struct Case
    {
        juce::File file;
        const char* says;
    };
    const Case cases[] = {
        { writeLyingWav (desktop.getChildFile ("header.wav"), 0), "can't read header.wav: no audio in it" },
        { fifo, "can't read pipe.wav: not a regular file" },
        { noise, "can't read noise.wav (install ffmpeg for mp3/m4a)" },
    };
    mc->toolHooks.ffmpegCandidates = {}; // no decode to fall back to
    for (const auto& c : cases)
    {
        const auto before = current();
        dropOnLaneAndWait ({ c.file.getFullPathName() }, 1);
        EXPECT_TRUE (chatHas (c.says)) << c.says << "\n" << mc->getChatLog().joinIntoString ("\n");
        EXPECT_EQ (current().tracks.size(), before.tracks.size()) << c.says;
        EXPECT_EQ (current().lengthBars, before.lengthBars) << c.says;
        EXPECT_FALSE (mc->getStatus().startsWith ("THE THRESHOLD")) << c.says;
    }
    EXPECT_FALSE (root.getChildFile ("songs/media").getChildFile ("header.wav").exists());
}

TEST_F (DropFixture, ACopyThatFailsSaysWhyAndLeavesNoPartOfTheFile)
{
    // The media folder's place is taken by a file: nothing can be written
    // there (a full disk fails the same way, half-way through).
    const auto media = root.getChildFile ("songs/media");
    ASSERT_TRUE (media.replaceWithText ("not a folder"));
    const auto hook = writeSine (desktop.getChildFile ("Hook.wav"), 44100);

    dropOnLaneAndWait ({ hook.getFullPathName() }, 1);
    EXPECT_TRUE (chatHas ("can't copy Hook.wav: ")) << mc->getChatLog().joinIntoString ("\n");
    EXPECT_EQ (current().tracks.size(), 2u);
    EXPECT_FALSE (mc->getStatus().startsWith ("THE THRESHOLD")) << mc->getStatus();
    for (const auto& f : root.getChildFile ("songs").findChildFiles (juce::File::findFiles, true, "*Hook*"))
        ADD_FAILURE() << "left behind: " << f.getFullPathName();
}

TEST_F (DropFixture, AWavHeaderThatClaimsMoreThanTheFileHoldsSetsNoClipLength)
{
    // Half a second of audio under a header that claims 0xFFFFFFFF bytes
    // (over six hours): the clip is as long as the audio that is there.
    const auto lying = writeLyingWav (desktop.getChildFile ("long.wav"), 22050);
    dropOnLaneAndWait ({ lying.getFullPathName() }, 1);
    ASSERT_EQ (current().tracks.size(), 3u);
    ASSERT_EQ (current().tracks[2].audioClips.size(), 1u);
    const auto clip = current().tracks[2].audioClips[0];
    EXPECT_DOUBLE_EQ (clip.lengthBeats, 1.0); // 0.5 s at 120 bpm
    EXPECT_EQ (current().lengthBars, std::max (4.0, std::ceil ((clip.startBeat + 1.0) / 4.0)));

    mc->getTransport().togglePlay();
    mc->getTransport().togglePlay();
    auto* edit = mc->getLiveEdit()->getEdit();
    ASSERT_NE (edit, nullptr);
    EXPECT_GT (renderedRms (*edit, clip.startBeat * 0.5, clip.startBeat * 0.5 + 0.5), 0.05f);
}

TEST_F (DropFixture, AMillionEventMidiFileIsReadWhileTheWindowKeepsAnswering)
{
    // 450,000 notes with their note-offs and 100,000 note-ons of one key that
    // are never released (each ends at the next): 1,000,000 events.
    // Added in time order: a sequence inserts each event by searching back
    // from its end.
    juce::MidiMessageSequence events;
    for (int tick = 0; tick < 450000 * 20; tick += 10)
    {
        const int i = tick / 20;
        const int pitch = 36 + (i * 7) % 48;
        if (tick % 20 == 0)
            events.addEvent (juce::MidiMessage::noteOn (1, pitch, (juce::uint8)100), tick);
        else
            events.addEvent (juce::MidiMessage::noteOff (1, pitch), tick);
        if (tick % 90 == 0 && tick / 90 < 100000)
            events.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8)90), tick);
    }
    ASSERT_EQ (events.getNumEvents(), 1000000);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (events);
    const auto file = desktop.getChildFile ("huge.mid");
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (midi.writeTo (out));
    }

    // A timer of the test's own: the longest wait between its callbacks
    // while the file is read is the longest time the message loop was held.
    // Placing the notes afterwards saves a song of 550,000 notes: the song is
    // serialised and written off the message thread, so placing them holds
    // it far less than the seconds the save takes.
    GapTimer gaps;
    gaps.pending = [&] { return current().tracks[1].notes.empty(); };
    gaps.startTimer (10);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    dropOnLane ({ file.getFullPathName() }, 1);
    const auto dropTook = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_TRUE (mc->getStatus().startsWith ("reading huge.mid")) << mc->getStatus();
    ASSERT_TRUE (waitFor ([&] { return current().tracks[1].notes.size() == 550000u; }, 120000))
        << mc->getStatus() << "\n"
        << mc->getChatLog().joinIntoString ("\n");
    EXPECT_TRUE (waitFor ([&] { return ! mc->getSession().isSaving(); }, 120000));
    waitFor ([] { return false; }, 100); // the timer's callback after the placing
    gaps.stopTimer();

    EXPECT_LT (dropTook, 500.0) << "the drop itself held the message loop";
    EXPECT_LT (gaps.longest, 1000.0) << "the message loop was held while the file was read";
    EXPECT_LT (gaps.longestAfter, 2500.0) << "placing the notes held the message loop (saving the song on it?)";
    {
        Song saved;
        ASSERT_TRUE (parseSong (song ("s1"), saved));
        ASSERT_EQ (saved.tracks.size(), 2u);
        EXPECT_EQ (saved.tracks[1].notes.size(), 550000u) << "the background save wrote the song";
    }
    EXPECT_GT (gaps.callbacks, 0);
    EXPECT_TRUE (mc->getStatus().startsWith ("THE THRESHOLD: 550000 notes -> bass")) << mc->getStatus();
    // A key pressed again before its release ends there (90 ticks later);
    // only the last one lasts the quarter beat of a note never released.
    int held = 0, quarter = 0;
    for (const auto& n : current().tracks[1].notes)
        if (std::abs (n.vel - 90.0 / 127.0) < 1e-9)
        {
            ++held;
            quarter += std::abs (n.len - 0.25) < 1e-9 ? 1 : 0;
            if (std::abs (n.len - 0.25) >= 1e-9)
                EXPECT_NEAR (n.len, 90.0 / 480.0, 1e-9);
        }
    EXPECT_EQ (held, 100000);
    EXPECT_EQ (quarter, 1);

    // A window closed while a read runs stops it and is never called back.
    dropOnLane ({ file.getFullPathName() }, 0);
    ASSERT_EQ (mc->getNumMidiReads(), 1);
    mc.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
}

TEST_F (DropFixture, ALongFlacFileIsMeasuredWhileTheWindowKeepsAnswering)
{
    // Ten minutes of FLAC: its length is learnt by decoding all of it, a
    // pass that takes the better part of a second, off the message thread
    // for a file from outside the project (copied in) and one inside it.
    const auto outside = writeLongFlac (desktop.getChildFile ("Long Take.flac"), 600);
    const auto inside = root.getChildFile ("incoming/Long Take.flac");
    inside.getParentDirectory().createDirectory();
    ASSERT_TRUE (outside.copyFileTo (inside));
    struct Case
    {
        juce::File file;
        const char* status;
        const char* clipFile;
    };
    const Case cases[] = {
        { outside, "copying Long Take.flac into the project", "songs/media/Long Take.flac" },
        { inside, "reading Long Take.flac in the background", "incoming/Long Take.flac" },
    };
    for (const auto& c : cases)
    {
        const auto tracksBefore = current().tracks.size();
        GapTimer gaps;
        gaps.pending = [&] { return current().tracks.size() == tracksBefore; };
        gaps.startTimer (10);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        dropOnLane ({ c.file.getFullPathName() }, 1);
        const auto dropTook = juce::Time::getMillisecondCounterHiRes() - started;
        EXPECT_TRUE (mc->getStatus().startsWith (c.status)) << mc->getStatus();
        ASSERT_TRUE (waitFor ([&] { return current().tracks.size() > tracksBefore; }, 120000))
            << c.file.getFullPathName() << "\n"
            << mc->getChatLog().joinIntoString ("\n");
        waitFor ([] { return false; }, 100); // the timer's callback after the placing
        gaps.stopTimer();

        EXPECT_LT (dropTook, 150.0) << c.clipFile << ": the drop itself held the message loop";
        EXPECT_LT (gaps.longest, 400.0) << c.clipFile << ": the message loop was held while the file was measured";
        EXPECT_GT (gaps.callbacks, 0) << c.clipFile;
        // Dropped on the "bass" lane, which plays notes: a new audio track
        // right after it, the clip ten minutes long (1,200 beats at 120).
        ASSERT_EQ (current().tracks.size(), tracksBefore + 1);
        const auto& track = current().tracks[2];
        ASSERT_EQ (track.audioClips.size(), 1u) << c.clipFile;
        EXPECT_EQ (track.audioClips[0].file, c.clipFile);
        EXPECT_DOUBLE_EQ (track.audioClips[0].lengthBeats, 1200.0) << c.clipFile;
        EXPECT_GE (current().lengthBars, 300.0) << c.clipFile;
    }
}

TEST_F (DropFixture, WhatADropBringsLandsOnTheLaneItWasDroppedOnWhenTracksShareAName)
{
    // Two note lanes and two audio lanes of one name each: a drop on the
    // second of a pair changes that one, whatever its work ran through.
    reopenWith (R"({"bpm": 120, "lengthBars": 4, "tracks": [
        {"name": "keys", "notes": []},
        {"name": "twin", "notes": []}, {"name": "twin", "notes": []},
        {"name": "loop", "source": {"kind": "audio"}}, {"name": "loop", "source": {"kind": "audio"}}]})");

    const auto riff = desktop.getChildFile ("riff.mid");
    ASSERT_TRUE (vexadaw::test::writeTwoNoteMidi (riff));
    const auto hook = writeSine (desktop.getChildFile ("Hook.wav"), 22050);
    const auto pad = writeSine (root.getChildFile ("incoming/pad.wav"), 22050);
    // An MP3 goes to ffmpeg: a stand-in writes the sine WAV as its output.
    const auto mp3 = desktop.getChildFile ("hum.mp3");
    mp3.replaceWithText ("not audio the built-in formats read");
    const auto ffmpeg = root.getChildFile ("bin/ffmpeg");
    ffmpeg.getParentDirectory().createDirectory();
    ffmpeg.replaceWithText ("#!/bin/sh\nfor a; do OUT=\"$a\"; done\ncp '" + hook.getFullPathName() + "' \"$OUT\"\n",
                            false, false, "\n");
    ASSERT_TRUE (ffmpeg.setExecutePermission (true));
    mc->toolHooks.ffmpegCandidates = { ffmpeg.getFullPathName() };

    struct Case
    {
        juce::File file;
        int lane;
        const char* what;
    };
    const Case cases[] = {
        { riff, 2, "notes read in the background" },
        { hook, 4, "audio copied into the project" },
        { mp3, 4, "audio decoded by ffmpeg" },
        { pad, 4, "audio inside the project" },
    };
    const auto contents = [this]
    {
        std::vector<std::pair<size_t, size_t>> counts;
        for (const auto& t : current().tracks)
            counts.emplace_back (t.notes.size(), t.audioClips.size());
        return counts;
    };
    for (const auto& c : cases)
    {
        auto expected = contents();
        dropOnLaneAndSettle ({ c.file.getFullPathName() }, c.lane);
        ASSERT_EQ (expected.size(), 5u);
        if (c.lane == 2)
            expected[2].first += 2;
        else
            expected[(size_t)c.lane].second += 1;
        EXPECT_EQ (contents(), expected) << c.what << "\n" << mc->getChatLog().joinIntoString ("\n");
        EXPECT_TRUE (mc->getStatus().startsWith ("THE THRESHOLD: ")) << c.what << ": " << mc->getStatus();
    }
}
