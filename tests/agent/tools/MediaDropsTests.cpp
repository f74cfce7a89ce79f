/*
 * Exercises the path a dropped file takes into a song: the hint shown for its extension, its place
 * on the beat grid, the measuring and copying of audio, the reading of MIDI, the decode through
 * ffmpeg, and the naming of DSP voices. Helpers write real files into a temporary folder, some of
 * them deliberately damaged, and the tests hand these to the tools and compare results. Work that
 * runs in the background is started on a queue and then polled until its results have been taken.
 * Several tests also destroy a queue in mid-work to check that its destructor ends what runs. The
 * code needs a POSIX system, since it uses named pipes, signals, truncate and /bin/sh.
 */
#include "agent/tools/AudioCopies.h"
#include "agent/tools/BackgroundJobs.h"
#include "agent/tools/DecodeQueue.h"
#include "agent/tools/MediaDrops.h"
#include "agent/tools/MidiImports.h"
#include "agent/tools/ToolProcess.h"
#include "../../support/PollUntil.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace vexadaw::tools
{
namespace
{

// Owns a scratch directory for one test. Declare it before any queue that works on its files:
// locals are destroyed in reverse order, so the queue then stops before the directory is deleted
// under it.
struct TempFolder
{
    // createTempFile only picks an unused path and creates nothing, so the constructor has to make
    // the directory.
    juce::File dir = juce::File::createTempFile ("media-test");
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }
};

/** A stereo 44.1 kHz WAV of silence, `seconds` long. */
juce::File writeWav (const juce::File& file, double seconds)
{
    file.getParentDirectory().createDirectory();
    // A JUCE file output stream appends to an existing file, so an old file must go first or the
    // new header would land behind the old data.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    // The writer takes ownership of the raw stream pointer only if it is created, so the
    // unique_ptr keeps the stream until that is known.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
    EXPECT_NE (writer, nullptr);
    // The writer now deletes the stream. Without this release it would be deleted twice.
    stream.release();
    // Rounds to whole frames: 2.0 s gives 88200 and 0.05 s gives 2205.
    juce::AudioBuffer<float> silence (2, (int)std::lround (seconds * 44100.0));
    silence.clear();
    // The final sizes reach the header when the writer is destroyed on return, so the file is
    // complete once the caller has the path back.
    writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    return file;
}

/** An executable shell script. */
juce::File writeScript (const juce::File& file, const juce::String& body)
{
    file.getParentDirectory().createDirectory();
    // The arguments ask for no byte order mark and for plain "\n" endings. A mark before "#!" or a
    // carriage return after "/bin/sh" would keep the system from finding the interpreter.
    file.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
    file.setExecutePermission (true);
    return file;
}

// Signal 0 delivers nothing and only asks whether the process exists. Zero and negative ids are
// ruled out first because kill would take them as process groups. A child that has ended but was
// not yet waited for still counts as alive, so false means it was reaped too.
bool processAlive (int pid)
{
    return pid > 0 && ::kill (pid, 0) == 0;
}

TEST (DropHints, EachKindSaysWhatADropDoes)
{
    // One row per extension, given without its dot. The upper-case rows show that case does not
    // matter, and the empty string stands for a file without an extension.
    struct Case
    {
        const char* ext;
        bool accepted;
        const char* kind;
    };
    const Case cases[] = {
        { "MP3", true, "audio" },
        { "wav", true, "audio" },
        { "oga", true, "audio" },
        { "midi", true, "midi" },
        { "json", true, "json" },
        { "dsp", true, "dsp" },
        { "RPP", true, "rpp" },
        { "dawproject", true, "dawproject" },
        // A bare .xml is a score here; collections come through their chooser.
        { "xml", true, "musicxml" },
        { "mxl", true, "musicxml" },
        { "txt", false, "unknown" },
        { "", false, "unknown" },
    };
    for (const auto& c : cases)
    {
        const auto hint = dropHint (c.ext);
        EXPECT_EQ (hint.accepted, c.accepted) << c.ext;
        EXPECT_EQ (hint.kind, c.kind) << c.ext;
    }
    // The refusal quotes the extension in lower case whatever the case of the input, so "TXT" is
    // reported as ".txt".
    EXPECT_EQ (dropHint ("TXT").hint,
               "can't take .txt - I speak wav/mp3/flac/mid/musicxml/als/flp/rpp/dawproject/json/dsp");
    EXPECT_EQ (dropHint ("wav").hint, "audio onto a lane (drop ON the lane you want)");
    EXPECT_EQ (lowerExtension (juce::File ("/a/Song.MP3")), "mp3");
}

TEST (DropPlacement, DropsLandOnBarStartsAndClipsMeasureTheirAudio)
{
    // With no meter entry added the song counts four beats to the bar, so 5.7 falls back to 4.0. A
    // beat before the song is held at 0.0, and a beat already on a bar start stays where it is.
    Song song;
    EXPECT_DOUBLE_EQ (barStartBeat (song, 5.7), 4.0);
    EXPECT_DOUBLE_EQ (barStartBeat (song, -3.0), 0.0);
    EXPECT_DOUBLE_EQ (barStartBeat (song, 8.0), 8.0);
    // In 3/4 the bars start at 0, 3 and 6, so the same 5.7 now lands on 3.0.
    song.meterMap.push_back ({ 0.0, 3, 4 });
    EXPECT_DOUBLE_EQ (barStartBeat (song, 5.7), 3.0);

    TempFolder dir;
    const auto two = writeWav (dir.dir.getChildFile ("two.wav"), 2.0);
    const auto blip = writeWav (dir.dir.getChildFile ("blip.wav"), 0.05);
    // At 120 beats a minute a second is two beats, so 2.0 s measures 4.0. The blip would be 0.1
    // beat and is raised to the shortest clip length, 0.25.
    EXPECT_DOUBLE_EQ (clipLengthBeats (audioFileSeconds (two), 120.0), 4.0);
    EXPECT_DOUBLE_EQ (clipLengthBeats (audioFileSeconds (blip), 120.0), 0.25);

    // Unreadable and missing files both measure exactly 0.0 seconds, which callers such as the
    // decode tests' readable() use to mean "no audio".
    const auto notAudio = dir.dir.getChildFile ("fake.wav");
    notAudio.replaceWithText ("RIFF nonsense");
    EXPECT_EQ (audioFileSeconds (notAudio), 0.0);
    EXPECT_EQ (audioFileSeconds (dir.dir.getChildFile ("missing.wav")), 0.0);
}

/** A WAV or AIFF of `frames` stereo 16-bit frames of a square wave. */
juce::File writeAudio (juce::AudioFormat& format, const juce::File& file, int frames)
{
    // Unlike writeWav, this does not create the parent folder, so the caller must have it ready.
    // The format argument picks the container, and FLAC and Ogg Vorbis are passed as well.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
    EXPECT_NE (writer, nullptr);
    stream.release();
    // A request for zero frames still gets a buffer of one sample so that the steps below need no
    // special case. The write further down takes `frames`, so that spare sample never reaches the
    // file.
    juce::AudioBuffer<float> square (2, juce::jmax (frames, 1));
    // The sign flips every 50 frames, a period of 100 frames or 441 Hz. Only the left channel is
    // filled here, and the copy below gives the right one the same samples.
    for (int i = 0; i < frames; ++i)
        square.setSample (0, i, (i / 50) % 2 == 0 ? 0.5f : -0.5f);
    square.copyFrom (1, 0, square, 0, 0, square.getNumSamples());
    writer->writeFromAudioSampleBuffer (square, 0, frames);
    return file;
}

/** Cuts a file down to its first `bytes` bytes. */
void truncateTo (const juce::File& file, juce::int64 bytes)
{
    // truncate also lengthens a file when the size is beyond its end, filling with zeros, and the
    // oversized MIDI test relies on that. A failed ASSERT leaves only this helper, so the calling
    // test carries on.
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t)bytes), 0);
}

/** A canonical 44-byte WAV header (16-bit stereo, 44.1 kHz) whose RIFF and
    data sizes claim 0xFFFFFFFF bytes, and `frames` frames after it. */
juce::File writeLyingWav (const juce::File& file, int frames)
{
    // MemoryOutputStream writes its integers with the low byte first, which is the order RIFF
    // needs, so the fields can be written one after another without swapping.
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int)0xffffffff);
    out.write ("WAVEfmt ", 8);
    // The format chunk is 16 bytes long: PCM, two channels, the frame rate, 176400 bytes a second,
    // 4 bytes a frame and 16 bits a sample. Readers turn bytes into frames with these, so they
    // have to agree with the samples written below.
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (2);
    out.writeInt (44100);
    out.writeInt (44100 * 4);
    out.writeShort (4);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int)0xffffffff);
    // Two interleaved samples make a frame, hence frames * 2. For 1000 frames that is 4000 bytes
    // behind the 44-byte header, while the header claims about 4 GB.
    for (int i = 0; i < frames * 2; ++i)
        out.writeShort ((short)(i % 200 < 100 ? 8000 : -8000));
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

/** Sets the total-samples field of a FLAC file's stream info (the first
    metadata block) to 2^36 - 1, about 18 days at 44.1 kHz. */
void makeFlacClaimDays (const juce::File& file)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    // The marker (4), the block header (4) and the stream info (34) fill the first 42 bytes, so a
    // longer file is sure to hold the bytes changed below.
    ASSERT_GT (bytes.getSize(), 42u);
    ASSERT_EQ (std::memcmp (b, "fLaC", 4), 0);
    // "fLaC", a 4-byte block header, then 10 bytes of block and frame sizes
    // and 28 bits of rate, channels and bits: 36 bits of count follow.
    b[21] |= 0x0f;
    // Byte 21 is shared: its upper four bits belong to the bits-per-sample field and are kept,
    // while its lower four are the top of the count. Bytes 22 to 25 hold the other 32 bits.
    for (int i = 22; i < 26; ++i)
        b[i] = 0xff;
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

/** Sets the granule position of an Ogg file's last page (where readers take
    its length) to `granule`, with the page's checksum made right again. */
void makeOggClaim (const juce::File& file, juce::int64 granule)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    size_t last = 0;
    // Walks the whole file and keeps the last "OggS" it meets. The bound of 27 is the fixed part
    // of a page header, so the fields written below lie inside the buffer.
    for (size_t i = 0; i + 27 <= bytes.getSize(); ++i)
        if (std::memcmp (b + i, "OggS", 4) == 0)
            last = i;
    // Zero would mean that no page was found or that the first page is also the last. The first
    // carries the stream's identification and has no length to forge.
    ASSERT_GT (last, 0u);
    auto* page = b + last;
    // The position is a 64-bit value at offset 6 of the page, low byte first.
    for (int i = 0; i < 8; ++i)
        page[6 + i] = (juce::uint8) (granule >> (8 * i));
    // An Ogg checksum is computed with its own four bytes set to zero, so they must be cleared
    // before the loop below runs over the page.
    for (int i = 22; i < 26; ++i)
        page[i] = 0;
    // Ogg's CRC starts at zero, takes the high bit first and has no final inversion. The common
    // zip CRC-32 differs in these points and would give a page that readers reject. Running to the
    // end of the file is right because this is the last page.
    juce::uint32 crc = 0;
    for (size_t i = last; i < bytes.getSize(); ++i)
    {
        crc ^= (juce::uint32)b[i] << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i)
        page[22 + i] = (juce::uint8) (crc >> (8 * i));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

TEST (DroppedAudio, TheLengthIsTheAudioTheFileHoldsNotWhatItsHeaderClaims)
{
    // Each file here tells a different story from its header, and the expected frame count is what
    // can be read from its bytes. Some files are built ahead of the table because they must be
    // damaged after they are written.
    TempFolder dir;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    auto file = [&dir] (const char* name) { return dir.dir.getChildFile (name); };

    // Header sizes as the writers lay them out: a file of no frames.
    const auto wavHeader = writeAudio (wav, file ("empty.wav"), 0).getSize();
    const auto aiffHeader = writeAudio (aiff, file ("empty.aiff"), 0).getSize();
    const auto cutWav = writeAudio (wav, file ("cut.wav"), 88200);
    // Stereo 16-bit audio takes 4 bytes a frame, so the measured header plus 44100 * 4 bytes
    // leaves exactly half of the 88200 frames while the header still claims them all.
    truncateTo (cutWav, wavHeader + 44100 * 4);
    const auto cutAiff = writeAudio (aiff, file ("cut.aiff"), 22050);
    truncateTo (cutAiff, aiffHeader + 11025 * 4);
    const auto fifo = file ("pipe.wav");
    // Opening a pipe for reading blocks until something writes to it. The probe has to turn it
    // down by its file type, or this test would hang.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    file ("text.wav").replaceWithText ("RIFF and then words");
    juce::FlacAudioFormat flac;
    const auto lyingFlac = writeAudio (flac, file ("claims days.flac"), 44100);
    makeFlacClaimDays (lyingFlac);
    const auto cutFlac = writeAudio (flac, file ("cut.flac"), 88200);
    truncateTo (cutFlac, cutFlac.getSize() / 3);
    {
        // The first 42 bytes are the marker and stream info alone, so this file claims days of
        // audio and has none.
        juce::MemoryBlock head;
        ASSERT_TRUE (lyingFlac.loadFileAsData (head));
        ASSERT_TRUE (file ("header only.flac").replaceWithData (head.getData(), 42));
    }
    juce::OggVorbisAudioFormat ogg;

    struct Case
    {
        juce::File file;
        juce::int64 frames;
        const char* problem;
    };
    // The initialisers write the remaining files as the table is built. An empty problem marks a
    // file that is accepted, even when its claimed length was wrong.
    const Case cases[] = {
        { writeAudio (wav, file ("whole.wav"), 44100), 44100, "" },
        { writeAudio (aiff, file ("whole.aiff"), 22050), 22050, "" },
        { writeLyingWav (file ("header only.wav"), 0), 0, "no audio in it" },
        { writeLyingWav (file ("claims 4 GB.wav"), 1000), 1000, "" },
        { cutWav, 44100, "" },
        { cutAiff, 11025, "" },
        { fifo, 0, "not a regular file" },
        { file ("missing.wav"), 0, "no such file" },
        { file ("text.wav"), 0, "not audio this program reads" },
        { writeAudio (flac, file ("whole.flac"), 44100), 44100, "" },
        { lyingFlac, 44100, "" },
        { writeAudio (ogg, file ("whole.ogg"), 44100), 44100, "" },
    };
    for (const auto& c : cases)
    {
        // The checks tie the results together: holdsAudio() is true exactly when frames were
        // counted, and audioFileSeconds() is the same count over the rate, so 11025 frames give
        // 0.25 s.
        const auto probe = probeAudioFile (c.file);
        EXPECT_EQ (probe.frames, c.frames) << c.file.getFileName();
        EXPECT_EQ (probe.problem, c.problem) << c.file.getFileName();
        EXPECT_EQ (probe.holdsAudio(), c.frames > 0) << c.file.getFileName();
        EXPECT_DOUBLE_EQ (audioFileSeconds (c.file), c.frames / 44100.0) << c.file.getFileName();
    }

    // A cut FLAC file holds part of its frames; one of its header alone none.
    const auto cut = probeAudioFile (cutFlac);
    // Where a third of a compressed file ends in frames depends on the encoder, so only the bounds
    // are fixed.
    EXPECT_GT (cut.frames, 0);
    EXPECT_LT (cut.frames, 88200);
    EXPECT_FALSE (probeAudioFile (file ("header only.flac")).holdsAudio());

    // An Ogg file's length is its last page's position: one that claims
    // hours decodes to what its packets hold (the last block's padding is
    // no longer trimmed away).
    const auto lyingOgg = writeAudio (ogg, file ("claims hours.ogg"), 44100);
    makeOggClaim (lyingOgg, (juce::int64)44100 * 3600 * 12);
    {
        // Confirms first that the framework's own reader believes the forged length. If the page
        // had been rejected or ignored, the probe's answer below would prove nothing.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (lyingOgg));
        ASSERT_NE (reader, nullptr);
        ASSERT_GT (reader->lengthInSamples, (juce::int64)44100 * 3600) << "the crafted file claims hours";
    }
    const auto probe = probeAudioFile (lyingOgg);
    // The true 44100 frames are the floor. The slack of 8192 is the largest block Vorbis allows,
    // which covers the untrimmed end.
    EXPECT_GE (probe.frames, 44100);
    EXPECT_LT (probe.frames, 44100 + 8192);
}

TEST (DroppedAudio, ACopyIntoTheMediaFolderTakesAFreeNameAndLandsWholeOrNotAtAll)
{
    TempFolder dir;
    const auto media = dir.dir.getChildFile ("songs/media");
    // The sources share one name in separate folders, so they collide in the media folder. Plain
    // text will do, since copyIntoMediaFolder compares and copies bytes without asking whether
    // they are audio.
    auto source = [&dir] (const juce::String& folder, const juce::String& text)
    {
        auto f = dir.dir.getChildFile (folder).getChildFile ("Take 1.wav");
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    };
    // Counts files of any name, so a partly written copy left behind would show up here as well.
    auto mediaFiles = [&media] { return media.findChildFiles (juce::File::findFiles, false, "*").size(); };

    juce::File copy;
    const auto first = source ("a", "first take");
    ASSERT_TRUE (copyIntoMediaFolder (first, media, 1000, copy).wasOk());
    EXPECT_EQ (copy, media.getChildFile ("Take 1.wav"));
    EXPECT_TRUE (copy.hasIdenticalContentTo (first));

    // The same bytes again: the copy there is reused.
    ASSERT_TRUE (copyIntoMediaFolder (first, media, 1000, copy).wasOk());
    EXPECT_EQ (copy, media.getChildFile ("Take 1.wav"));
    EXPECT_EQ (mediaFiles(), 1);

    // Other bytes under the same name never replace the first copy.
    const auto second = source ("b", "second take");
    ASSERT_TRUE (copyIntoMediaFolder (second, media, 1000, copy).wasOk());
    EXPECT_EQ (copy, media.getChildFile ("Take 1_2.wav"));
    EXPECT_TRUE (copy.hasIdenticalContentTo (second));
    EXPECT_TRUE (media.getChildFile ("Take 1.wav").hasIdenticalContentTo (first));

    const auto fifo = dir.dir.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // A plain file stands where a folder is needed, so the media folder cannot be created beneath
    // it and the copy has to fail.
    const auto blocked = dir.dir.getChildFile ("blocked");
    blocked.replaceWithText ("a file where the media folder would be");
    struct Case
    {
        juce::File source, folder;
        juce::int64 maxBytes;
        const char* says;
    };
    const Case refused[] = {
        { source ("c", "a take longer than the limit"), media, 10, "can't copy Take 1.wav: larger than 10 bytes" },
        { fifo, media, 1000, "can't copy pipe.wav: not a regular file" },
        { dir.dir.getChildFile ("gone.wav"), media, 1000, "can't copy gone.wav: no such file" },
        { source ("d", "third take"), blocked.getChildFile ("media"), 1000, "can't copy Take 1.wav: " },
    };
    // The messages are compared by their start because the blocked folder's row gives only the
    // fixed part and leaves the reason open.
    for (const auto& c : refused)
    {
        const auto result = copyIntoMediaFolder (c.source, c.folder, c.maxBytes, copy);
        EXPECT_TRUE (result.failed()) << c.says;
        EXPECT_TRUE (result.getErrorMessage().startsWith (c.says)) << result.getErrorMessage();
        // `copy` still held "Take 1_2.wav" from the last success, so this shows that a refusal
        // clears the result and cannot leave a stale path.
        EXPECT_EQ (copy, juce::File());
    }
    EXPECT_EQ (mediaFiles(), 2) << "a refused copy leaves nothing behind";
}

TEST (DroppedAudio, EachDropIsMeasuredOnTheWorkerAndCopiedInWhenItComesFromOutside)
{
    TempFolder dir;
    const auto media = dir.dir.getChildFile ("project/songs/media");
    auto outside = [&dir] (const char* name) { return dir.dir.getChildFile ("desktop").getChildFile (name); };
    // This file already lies in the project, so it is started with copyIn false and the clip must
    // name the file itself, with no copy made.
    const auto inside = writeWav (dir.dir.getChildFile ("project/incoming/half.wav"), 0.5);
    juce::FlacAudioFormat flac;
    // The name "x" is used only to reach the desktop folder, which writeAudio needs to exist.
    outside ("x").getParentDirectory().createDirectory();
    const auto flacFile = writeAudio (flac, outside ("take.flac"), 66150);
    const auto unknown = outside ("song.mp3");
    unknown.replaceWithText ("not audio the built-in formats read");
    const auto converted = outside ("known.mp3");
    converted.replaceWithText ("decoded once before");
    // Puts a finished conversion at the name mediaFileFor gives, so the worker finds it and asks
    // for no decode. The source must be written first, since that name depends on the source's
    // modification time.
    writeWav (mediaFileFor (media, converted), 2.0);
    const auto big = writeWav (outside ("big.wav"), 1.0);

    struct Case
    {
        juce::File source;
        bool copyIn;
        juce::int64 maxBytes;
        juce::File placed; ///< the file the clip names; none when refused
        double seconds;
        bool needsDecode;
        juce::String error;
    };
    // Three outcomes are told apart. A placed file means success, an error means refusal, and
    // needsDecode with neither means the built-in formats cannot read the file and ffmpeg has to
    // try. One second of WAV is about 176 kB, which fits 1 << 20 bytes but not the limit of 1000.
    const Case cases[] = {
        { writeWav (outside ("one.wav"), 1.0), true, 1 << 20, media.getChildFile ("one.wav"), 1.0, false, {} },
        { flacFile, true, 1 << 20, media.getChildFile ("take.flac"), 1.5, false, {} },
        { inside, false, 1 << 20, inside, 0.5, false, {} },
        { writeLyingWav (outside ("header.wav"), 0),
          true,
          1 << 20,
          {},
          0.0,
          false,
          "can't read header.wav: no audio in it" },
        { unknown, true, 1 << 20, {}, 0.0, true, {} },
        { converted, true, 1 << 20, mediaFileFor (media, converted), 2.0, false, {} },
        { big, true, 1000, {}, 0.0, false, "can't copy big.wav: larger than 1000 bytes" },
    };

    AudioCopyQueue queue;
    // The index goes into the lane name, the beat and the lane number, so a result that was mixed
    // up with another job's would show in the checks below.
    for (size_t i = 0; i < std::size (cases); ++i)
        queue.start (cases[i].source, media, cases[i].maxBytes, "lane " + juce::String (i), (double)i, (int)i,
                     cases[i].copyIn);
    EXPECT_TRUE (queue.isCopying (big));
    EXPECT_FALSE (queue.isCopying (outside ("never dropped.wav")));
    std::vector<AudioCopyQueue::Finished> done;
    // Results come in over several polls, so each batch is moved into `done`. Taking comes before
    // the emptiness check, so the poll that ends the wait has also collected the last result.
    ASSERT_TRUE (vexadaw::test::pollUntil (
        [&]
        {
            for (auto& f : queue.takeFinished())
                done.push_back (std::move (f));
            return queue.isEmpty();
        }));
    ASSERT_EQ (done.size(), std::size (cases));
    for (size_t i = 0; i < done.size(); ++i)
    {
        const auto& c = cases[i];
        const auto& d = done[i];
        const auto name = c.source.getFileName();
        EXPECT_EQ (d.source, c.source) << "in start order";
        EXPECT_EQ (d.laneName, "lane " + juce::String (i)) << name;
        EXPECT_EQ (d.lane, (int)i) << name;
        EXPECT_EQ (d.beat, (double)i) << name;
        // A job that still needs a decode is not ok either, though it has no error.
        EXPECT_EQ (d.ok, c.placed != juce::File()) << name << ": " << d.error;
        EXPECT_EQ (d.copy, c.placed) << name;
        EXPECT_EQ (d.needsDecode, c.needsDecode) << name;
        EXPECT_EQ (d.error, c.error) << name;
        if (d.ok)
        {
            EXPECT_DOUBLE_EQ (d.probe.seconds(), c.seconds) << name;
            // The converted file is excused because its media file is a WAV made separately and
            // cannot match the bytes of the MP3 source.
            EXPECT_TRUE (d.copy.hasIdenticalContentTo (c.source) || c.source == converted) << name;
        }
    }
    // Copied: the two from outside that hold audio, beside the converted one.
    EXPECT_EQ (media.findChildFiles (juce::File::findFiles, false, "*").size(), 3);
}

TEST (BackgroundJobs, AQueueThatGoesStopsItsRunningJobAndDropsTheQueuedOnes)
{
    struct Count
    {
        int steps = 0;
    };
    // These live outside the block that holds the queue, so the worker can still write them while
    // the queue's destructor waits for it.
    std::atomic<int> started{ 0 };
    std::atomic<bool> stopSeen{ false };
    {
        BackgroundJobs<Count> jobs;
        // The first runs until it is told to stop; the second waits behind it.
        jobs.start (juce::File ("/drops/a.wav"), {},
                    [&] (Count& count, const BackgroundJobQueue::ShouldStop& stop)
                    {
                        ++started;
                        // The loop ends only when stop() turns true, so the test would hang if the
                        // destructor waited without raising the stop first.
                        while (! stop())
                        {
                            ++count.steps;
                            juce::Thread::sleep (1);
                        }
                        stopSeen = true;
                    });
        jobs.start (juce::File ("/drops/b.wav"), {},
                    [&] (Count&, const BackgroundJobQueue::ShouldStop&) { ++started; });
        EXPECT_TRUE (jobs.isBusyWith (juce::File ("/drops/a.wav")));
        EXPECT_TRUE (jobs.isBusyWith (juce::File ("/drops/b.wav")));
        EXPECT_FALSE (jobs.isBusyWith (juce::File ("/drops/c.wav")));
        EXPECT_EQ (jobs.size(), 2);
        // The first job must really be running before the queue goes. If it were dropped while
        // still waiting, stopSeen would stay false.
        ASSERT_TRUE (vexadaw::test::pollUntil ([&] { return started.load() == 1; }));
        // Gives the second job time to start if the queue would wrongly run two at once.
        juce::Thread::sleep (20);
        EXPECT_TRUE (jobs.takeFinished().empty()) << "nothing ends while the first job runs";
        EXPECT_EQ (jobs.size(), 2);
    }
    // Read without any wait: the flag is set on the job's last line, so it can be relied on only
    // if the destructor returned after the job had ended.
    EXPECT_TRUE (stopSeen.load()) << "the running job was asked to stop and ended";
    EXPECT_EQ (started.load(), 1) << "the queued job never ran";
}

// At the default of 480 ticks to the quarter note, an event at tick 960 lies on beat 2. The output
// stream is flushed as it goes out of scope, so the file is complete on return.
juce::File writeMidi (const juce::File& file, const juce::MidiMessageSequence& events, short timeFormat = 480)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (timeFormat);
    midi.addTrack (events);
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (midi.writeTo (out));
    return file;
}

TEST (MidiDrops, NotesKeepTheirTimesLengthsAndAudibleVelocities)
{
    TempFolder dir;
    // addEvent sorts by time, so the note at 480 comes before the release at 960 and the notes are
    // read back in order of their starts.
    juce::MidiMessageSequence events;
    events.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 0.0);
    events.addEvent (juce::MidiMessage::noteOff (1, 60), 960.0);
    events.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8)1), 480.0); // never released
    events.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8)127), 1440.0);
    events.addEvent (juce::MidiMessage::noteOff (1, 67), 1441.0); // released at once
    const auto file = writeMidi (dir.dir.getChildFile ("riff.mid"), events);

    std::vector<SongNote> notes;
    ASSERT_TRUE (readMidiNotes (file, 4.0, notes));
    ASSERT_EQ (notes.size(), 3u);
    // The offset of 4.0 is added to the start only: tick 0 becomes beat 4.0, and 960 ticks remain
    // a length of 2.0.
    EXPECT_DOUBLE_EQ (notes[0].start, 4.0);
    EXPECT_DOUBLE_EQ (notes[0].len, 2.0);
    EXPECT_NEAR (notes[0].vel, 100.0 / 127.0, 1e-9);
    EXPECT_EQ (notes[1].pitch, 64);
    EXPECT_DOUBLE_EQ (notes[1].start, 5.0);
    // A note that is never released gets a quarter of a beat. Its velocity of 1/127, about 0.008,
    // is raised to the floor of 0.05.
    EXPECT_DOUBLE_EQ (notes[1].len, 0.25);
    EXPECT_DOUBLE_EQ (notes[1].vel, 0.05);
    // One tick is 1/480, about 0.002 beat, and is raised to the shortest note length of 0.05.
    EXPECT_DOUBLE_EQ (notes[2].len, 0.05);
    EXPECT_DOUBLE_EQ (notes[2].vel, 1.0);

    const auto garbage = dir.dir.getChildFile ("garbage.mid");
    garbage.replaceWithText ("MThd but not really");
    notes.clear();
    juce::String error;
    EXPECT_FALSE (readMidiNotes (garbage, 0.0, notes, &error));
    EXPECT_EQ (error, "not a standard MIDI file");

    // SMPTE time (negative time format) has no beats to place notes on.
    juce::MidiFile smpte;
    smpte.setSmpteTimeFormat (25, 40);
    smpte.addTrack (events);
    const auto smpteFile = dir.dir.getChildFile ("smpte.mid");
    {
        // The inner block closes the stream, so the bytes are in the file before it is read.
        juce::FileOutputStream out (smpteFile);
        smpte.writeTo (out);
    }
    EXPECT_FALSE (readMidiNotes (smpteFile, 0.0, notes, &error));
    EXPECT_EQ (error, "SMPTE time has no beats");
}

/** The notes the framework's own pairing gives (its matched note-offs). */
std::vector<SongNote> framedNotes (const juce::File& file, double offsetBeats)
{
    // Serves as the reference for the test below. It applies the same offset, floors and default
    // length as readMidiNotes, but leaves the pairing to MidiMessageSequence, so a difference
    // points at the pairing.
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    EXPECT_TRUE (midi.readFrom (in));
    std::vector<SongNote> notes;
    const double perTick = 1.0 / midi.getTimeFormat();
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence track (*midi.getTrack (t));
        // JUCE ends a note at its release or, if the same key on the same channel is struck again
        // first, at the new strike. It works on a copy because the file hands out its tracks as
        // const.
        track.updateMatchedPairs();
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto* event = track.getEventPointer (i);
            // isNoteOn() is false for a velocity of 0, so such events count as releases and make
            // no notes.
            if (! event->message.isNoteOn())
                continue;
            SongNote note;
            note.start = event->message.getTimeStamp() * perTick + offsetBeats;
            const double end = event->noteOffObject != nullptr
                                   ? event->noteOffObject->message.getTimeStamp() * perTick + offsetBeats
                                   : note.start + 0.25;
            // A key struck twice on one tick gives the first note a length of 0, which becomes
            // 0.05 here.
            note.len = juce::jmax (end - note.start, 0.05);
            note.pitch = event->message.getNoteNumber();
            note.vel = juce::jlimit (0.05, 1.0, event->message.getVelocity() / 127.0);
            notes.push_back (note);
        }
    }
    return notes;
}

TEST (MidiDrops, NotesPairAsTheFrameworksOwnPairingDoesInOnePass)
{
    TempFolder dir;
    // Few keys on two channels, note-ons of velocity 0, notes struck again
    // before their release, releases without a note, two tracks.
    for (int seed = 1; seed <= 25; ++seed)
    {
        // The seed is fixed for each round, so a failure can be repeated from the seed in its
        // message.
        juce::Random random (seed);
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (96);
        for (int t = 0; t < 2; ++t)
        {
            juce::MidiMessageSequence events;
            double tick = 0.0;
            for (int i = 0; i < 400; ++i)
            {
                // Steps of 0, 24 or 48 ticks are 0, 1/4 or 1/2 beat at 96 ticks. Steps of 0 put
                // several events on one tick, where the order of events decides the pairing.
                tick += random.nextInt (3) * 24;
                const int channel = 1 + random.nextInt (2), key = 60 + random.nextInt (4);
                // On average half the events are strikes and half are releases of the two kinds.
                // With only eight pairs of channel and key, overlaps and stray releases are
                // frequent.
                switch (random.nextInt (4))
                {
                    case 0:
                        events.addEvent (juce::MidiMessage::noteOff (channel, key), tick);
                        break;
                    case 1:
                        events.addEvent (juce::MidiMessage::noteOn (channel, key, (juce::uint8)0), tick);
                        break;
                    default:
                        events.addEvent (
                            juce::MidiMessage::noteOn (channel, key, (juce::uint8) (1 + random.nextInt (127))), tick);
                }
            }
            midi.addTrack (events);
        }
        const auto file = dir.dir.getChildFile ("random" + juce::String (seed) + ".mid");
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (midi.writeTo (out));
        }
        const auto expected = framedNotes (file, 8.0);
        std::vector<SongNote> notes;
        ASSERT_TRUE (readMidiNotes (file, 8.0, notes));
        ASSERT_EQ (notes.size(), expected.size()) << "seed " << seed;
        // Notes are compared by index, so readMidiNotes must also give them in the reference's
        // order, track by track.
        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_DOUBLE_EQ (notes[i].start, expected[i].start) << "seed " << seed << " note " << i;
            EXPECT_DOUBLE_EQ (notes[i].len, expected[i].len) << "seed " << seed << " note " << i;
            EXPECT_EQ (notes[i].pitch, expected[i].pitch) << "seed " << seed << " note " << i;
            EXPECT_DOUBLE_EQ (notes[i].vel, expected[i].vel) << "seed " << seed << " note " << i;
        }
    }
}

TEST (MidiDrops, AFileThatCannotBeReadSaysWhyAndAReadCanBeStopped)
{
    TempFolder dir;
    const auto fifo = dir.dir.getChildFile ("pipe.mid");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto huge = dir.dir.getChildFile ("huge.mid");
    huge.create();
    // One byte over the limit is enough. The file holds only zeros and is no MIDI file either, so
    // an error about size shows that the size is checked before the content.
    truncateTo (huge, maxDroppedMidiBytes + 1); // sparse: no disk used

    std::vector<SongNote> notes;
    juce::String error;
    EXPECT_FALSE (readMidiNotes (fifo, 0.0, notes, &error));
    EXPECT_EQ (error, "not a regular file");
    EXPECT_FALSE (readMidiNotes (huge, 0.0, notes, &error));
    EXPECT_EQ (error, "larger than " + juce::String (maxDroppedMidiBytes) + " bytes");

    juce::MidiMessageSequence events;
    events.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 0.0);
    const auto one = writeMidi (dir.dir.getChildFile ("one.mid"), events);
    // A marker note. The final count of 1 shows that the stopped read kept it and added nothing,
    // and that the two failed reads before it left the list empty.
    notes.push_back ({});
    EXPECT_FALSE (readMidiNotes (one, 0.0, notes, &error, [] { return true; }));
    EXPECT_EQ (error, "stopped");
    EXPECT_EQ (notes.size(), 1u) << "the notes that were there before stay";
}

TEST (MidiDrops, TheQueueReadsInTheBackgroundAndStopsWithItsOwner)
{
    TempFolder dir;
    juce::MidiMessageSequence events;
    // Notes start 10 ticks apart and last 5, so none overlap. Their number makes one read long
    // enough to be measured and to be interrupted.
    for (int i = 0; i < 200000; ++i)
    {
        events.addEvent (juce::MidiMessage::noteOn (1, 40 + i % 40, (juce::uint8)100), i * 10.0);
        events.addEvent (juce::MidiMessage::noteOff (1, 40 + i % 40), i * 10.0 + 5.0);
    }
    const auto big = writeMidi (dir.dir.getChildFile ("big.mid"), events);
    const auto bad = dir.dir.getChildFile ("bad.mid");
    bad.replaceWithText ("not midi");

    double oneRead = 0.0;
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        MidiImportQueue queue;
        queue.start (big, "bass", 4.0);
        queue.start (bad, {}, 0.0);
        EXPECT_TRUE (queue.isReading (big));
        EXPECT_EQ (queue.size(), 2);
        std::vector<MidiImportQueue::Finished> done;
        // Polls for about 30 seconds at most, so a stuck queue fails the size check instead of
        // hanging the test.
        for (int i = 0; i < 3000 && done.size() < 2; ++i)
        {
            for (auto& f : queue.takeFinished())
                done.push_back (std::move (f));
            juce::Thread::sleep (10);
        }
        // Covers both reads and the polling pauses, so it is a generous measure of one big read on
        // this machine. It sets the time budget used below.
        oneRead = juce::Time::getMillisecondCounterHiRes() - started;
        ASSERT_EQ (done.size(), 2u);
        EXPECT_TRUE (queue.isEmpty());
        EXPECT_TRUE (done[0].ok);
        EXPECT_EQ (done[0].laneName, "bass");
        EXPECT_EQ (done[0].notes.size(), 200000u);
        EXPECT_DOUBLE_EQ (done[0].notes.front().start, 4.0);
        EXPECT_FALSE (done[1].ok);
        EXPECT_EQ (done[1].error, "not a standard MIDI file");
    }

    // An owner that goes while reads are queued or running stops them: it
    // waits for no more than the one that runs (twenty would take 20 reads).
    const auto before = juce::Time::getMillisecondCounterHiRes();
    {
        MidiImportQueue queue;
        for (int i = 0; i < 20; ++i)
            queue.start (big, {}, 0.0);
        // Lets the first read get under way, so the destructor meets one that runs and others that
        // wait.
        juce::Thread::sleep (20);
    }
    // The budget scales with the measured time, so slow machines pass too. Four reads plus 100 ms
    // is still far below the twenty that a queue finishing its backlog would need.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 4.0 * oneRead + 100.0);
}

TEST (MediaFiles, TheSameUnchangedSourceMapsToTheSameCleanName)
{
    // The text hash is the familiar 31-based one.
    EXPECT_EQ (textHash ("hello"), 99162322u);
    EXPECT_EQ (textHash (""), 0u);

    TempFolder dir;
    const auto source = dir.dir.getChildFile ("My Song (Live).MP3");
    source.replaceWithText ("x");
    const auto media = dir.dir.getChildFile ("media");
    // The clean name keeps the letters in lower case and drops the space and brackets, then adds
    // "_", a hexadecimal hash and ".wav", whatever the source's extension.
    const auto a = mediaFileFor (media, source);
    EXPECT_TRUE (a.getFileName().startsWith ("mysonglive_"));
    EXPECT_TRUE (a.getFileName().endsWith (".wav"));
    EXPECT_EQ (a, mediaFileFor (media, source));
    const auto hash = a.getFileNameWithoutExtension().fromLastOccurrenceOf ("_", false, false);
    EXPECT_TRUE (hash.containsOnly ("0123456789abcdef")) << hash;

    // The content stays the same and only the modification time moves, so the time must be part of
    // the hash.
    source.setLastModificationTime (juce::Time (1234567890000));
    EXPECT_NE (a, mediaFileFor (media, source)) << "a changed source converts again";

    // None of these letters survives the cleaning, so the fixed stem "audio" keeps the name from
    // starting with the underscore.
    const auto odd = dir.dir.getChildFile ("ÄÖ.flac");
    odd.replaceWithText ("x");
    EXPECT_TRUE (mediaFileFor (media, odd).getFileName().startsWith ("audio_"));
}

TEST (Ffmpeg, TheFirstCandidateThatExistsRunsTheDecode)
{
    TempFolder dir;
    const auto fake = writeScript (dir.dir.getChildFile ("bin/ffmpeg"), "exit 0");
    // Candidates are tried in order, and the missing one is passed over rather than ending the
    // search.
    EXPECT_EQ (findFfmpeg ({ dir.dir.getChildFile ("nope").getFullPathName(), fake.getFullPathName() }),
               fake.getFullPathName());
    // A bare name is not searched for on the PATH. With no existing file in the list the answer is
    // an empty string.
    EXPECT_EQ (findFfmpeg ({ "ffmpeg", dir.dir.getChildFile ("nope").getFullPathName() }), "");

    const juce::File in ("/a/in.mp3"), out ("/m/x.part.wav");
    EXPECT_EQ (ffmpegDecodeArgs ("/usr/bin/ffmpeg", in, out).joinIntoString ("|"),
               "/usr/bin/ffmpeg|-loglevel|error|-nostats|-y|-i|/a/in.mp3|-ar|44100|-ac|2|/m/x.part.wav");
    // When the program is env, the name "ffmpeg" must follow it, and env then does the PATH
    // lookup.
    EXPECT_EQ (ffmpegDecodeArgs ("/usr/bin/env", in, out)[1], "ffmpeg");
}

TEST (DspDrops, AVoiceNeverBorrowsTheNameOfAnotherInstrument)
{
    TempFolder dir;
    const auto instruments = dir.dir.getChildFile ("instruments");
    instruments.createDirectory();
    // Numbers a new folder for each source, so two voices can share a file name without one
    // overwriting the other.
    int drops = 0;
    auto source = [&] (const juce::String& name, const juce::String& body)
    {
        auto f = dir.dir.getChildFile ("drop" + juce::String (++drops)).getChildFile (name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (body);
        return f;
    };
    const auto builtin = [] (const juce::String& id) { return id == "piano"; };

    // A free name is taken as it is, and the copy lands whole.
    const auto fresh = source ("wobble.dsp", "process = _;");
    // Placing only decides the id and the target file; installDspVoice then does the copy. The
    // second call needs the placement from the first.
    auto p = placeDspVoice (fresh, instruments, builtin);
    EXPECT_EQ (p.id, "wobble");
    ASSERT_TRUE (installDspVoice (fresh, p));
    EXPECT_TRUE (instruments.getChildFile ("wobble.dsp").hasIdenticalContentTo (fresh));

    // The same voice dropped again reuses its file.
    p = placeDspVoice (fresh, instruments, builtin);
    EXPECT_EQ (p.id, "wobble");
    EXPECT_TRUE (p.alreadyThere);

    // Another voice of that name must not play the first one.
    const auto other = source ("wobble.dsp", "process = _ * 0.5;");
    p = placeDspVoice (other, instruments, builtin);
    // The id is taken by a file with other content, so "_2" is added. Dropping the same content,
    // as above, gives the old id back.
    EXPECT_EQ (p.id, "wobble_2");
    ASSERT_TRUE (installDspVoice (other, p));
    EXPECT_TRUE (instruments.getChildFile ("wobble.dsp").hasIdenticalContentTo (fresh));

    // A built-in id would play the built-in voice instead.
    EXPECT_EQ (placeDspVoice (source ("piano.dsp", "process = 0;"), instruments, builtin).id, "piano_2");
}

TEST (ToolProcess, AToolThatFloodsItsOutputStillFinishes)
{
    ToolProcess tool;
    // 5 MB, far more than a pipe holds: without draining, the tool would wait forever.
    ASSERT_TRUE (tool.start ({ "/bin/sh", "-c", "head -c 5000000 /dev/zero | tr '\\0' x; echo; echo DONE" }));
    for (int i = 0; i < 3000 && tool.isRunning(); ++i)
        juce::Thread::sleep (10);
    ASSERT_FALSE (tool.isRunning());
    // Starts at -1, so the 0 below proves that finish() reported an exit code.
    int code = -1;
    const auto output = tool.finish (&code);
    EXPECT_EQ (code, 0);
    // The six extra characters are the line break from the first echo and "DONE" with its own line
    // break, so nothing was lost on the way.
    EXPECT_EQ (output.length(), 5000000 + 6);
    EXPECT_TRUE (output.trim().endsWith ("DONE"));
}

TEST (ConnectorJobs, OneJobAtATime)
{
    ConnectorJob job;
    // Sleeps far longer than the test lasts, so the job is sure to be running when the second one
    // asks to start.
    ConnectorJob::Request slow{ { "/bin/sleep", "30" }, "slow", {}, {}, false, false };
    EXPECT_EQ (job.start (slow), ConnectorJob::Start::started);
    // A refused start must leave the running job's request alone, which the label check confirms.
    EXPECT_EQ (job.start ({ { "/bin/true" }, "second", {}, {}, false, false }), ConnectorJob::Start::busy);
    EXPECT_EQ (job.getRequest().label, "slow");
    EXPECT_FALSE (job.hasEnded());
    job.cancel();
    EXPECT_FALSE (job.isRunning());

    // The cancel freed the slot, so this start is really attempted and reports failed rather than
    // busy. It must not leave the job marked as running.
    EXPECT_EQ (job.start ({ { "/no/such/tool" }, "missing", {}, {}, false, false }), ConnectorJob::Start::failed);
    EXPECT_FALSE (job.isRunning());
    EXPECT_TRUE (job.getLastError().isNotEmpty());
}

struct DecodeFixture : ::testing::Test
{
    // Declared first because the members below are initialised from it in order. It is also
    // destroyed last.
    TempFolder dir;
    juce::File media = dir.dir.getChildFile ("songs/media");
    juce::File source = dir.dir.getChildFile ("in.mp3");
    juce::File target = media.getChildFile ("in_1.wav");
    juce::File good = writeWav (dir.dir.getChildFile ("good.wav"), 0.5);
    juce::String error;

    void SetUp() override { source.replaceWithText ("not audio the built-in formats read"); }

    /** A stand-in ffmpeg: the body sees the output path as $OUT. */
    std::function<juce::StringArray (const juce::File&, const juce::File&)> standIn (const juce::String& body)
    {
        // The shell loop runs over the arguments and leaves the last one in OUT, which is where
        // ffmpegDecodeArgs puts the output. Each call rewrites the same script file, so only the
        // newest body can be run.
        const auto exe = writeScript (dir.dir.getChildFile ("bin/ffmpeg"), "for a; do OUT=\"$a\"; done\n" + body);
        return [exe] (const juce::File& in, const juce::File& out)
        { return ffmpegDecodeArgs (exe.getFullPathName(), in, out); };
    }

    // Passed to poll() as the judge of a finished output: a file counts only if it measures longer
    // than 0 seconds.
    static bool readable (const juce::File& f) { return audioFileSeconds (f) > 0.0; }

    // `now` stays the same on each round, so the queue's clock stands still while real time passes
    // in the sleeps. A decode started at 1000 and polled with 2000 therefore looks one second old
    // however slow the machine is. Callers check the count, since the loop gives up after about 30
    // seconds.
    std::vector<DecodeQueue::Finished> pollUntilDone (DecodeQueue& q, juce::uint32 now)
    {
        std::vector<DecodeQueue::Finished> all;
        for (int i = 0; i < 3000 && ! q.isEmpty(); ++i)
        {
            auto some = q.poll (now, readable);
            all.insert (all.end(), some.begin(), some.end());
            juce::Thread::sleep (10);
        }
        return all;
    }
};

TEST_F (DecodeFixture, AGoodDecodeBecomesTheMediaFileAndABadOneLeavesNothing)
{
    DecodeQueue q;
    ASSERT_TRUE (
        q.start (source, target, "drums", 8.0, standIn ("cp '" + good.getFullPathName() + "' \"$OUT\""), 1000, error))
        << error;
    EXPECT_TRUE (q.isDecoding (target));
    auto done = pollUntilDone (q, 2000);
    ASSERT_EQ (done.size(), 1u);
    EXPECT_TRUE (done[0].ok);
    EXPECT_EQ (done[0].laneName, "drums");
    EXPECT_DOUBLE_EQ (done[0].beat, 8.0);
    EXPECT_GT (audioFileSeconds (target), 0.4);
    EXPECT_FALSE (DecodeQueue::partFileFor (target).exists());

    // Exit 1 after writing junk: no media file, no part file.
    target.deleteFile();
    // The exit code is 1 and the output is junk, so the file must not become the media file. The
    // target was deleted above, so its absence shows this run left nothing.
    ASSERT_TRUE (q.start (source, target, {}, 0.0, standIn ("echo junk > \"$OUT\"; exit 1"), 1000, error));
    done = pollUntilDone (q, 2000);
    ASSERT_EQ (done.size(), 1u);
    EXPECT_FALSE (done[0].ok);
    EXPECT_FALSE (done[0].timedOut);
    EXPECT_FALSE (target.exists());
    EXPECT_FALSE (DecodeQueue::partFileFor (target).exists());

    // A program that does not exist fails in start() itself, and the queue must not keep an entry
    // for it.
    EXPECT_FALSE (q.start (
        source, target, {}, 0.0,
        [] (const juce::File&, const juce::File&) { return juce::StringArray{ "/no/such/ffmpeg" }; }, 1000, error));
    EXPECT_TRUE (q.isEmpty());
}

TEST_F (DecodeFixture, AHungDecodeIsKilledAtTheTimeLimit)
{
    DecodeQueue q;
    // exec replaces the shell with sleep, so killing the started process ends the sleep itself and
    // leaves no child behind.
    ASSERT_TRUE (q.start (source, target, {}, 0.0, standIn ("echo partial > \"$OUT\"; exec sleep 60"), 5000, error));
    // Gives the script time to write its partial output, so there is something for the queue to
    // remove.
    juce::Thread::sleep (100);
    // Time is passed in, so no real waiting is needed. The limit is exclusive: after exactly
    // timeLimitMs the decode is left alone, and one millisecond more ends it.
    EXPECT_TRUE (q.poll (5000 + DecodeQueue::timeLimitMs, readable).empty()) << "at the limit it still runs";
    const auto done = q.poll (5001 + DecodeQueue::timeLimitMs, readable);
    ASSERT_EQ (done.size(), 1u);
    EXPECT_TRUE (done[0].timedOut);
    EXPECT_FALSE (done[0].ok);
    EXPECT_FALSE (DecodeQueue::partFileFor (target).exists());
    EXPECT_TRUE (q.isEmpty());
}

TEST_F (DecodeFixture, RunningDecodesDieWithTheQueueAndLeaveNoPartFiles)
{
    const auto pidFile = dir.dir.getChildFile ("pid");
    // Held by pointer so that the test can choose the moment the queue is destroyed and look at
    // the results afterwards.
    auto queue = std::make_unique<DecodeQueue>();
    ASSERT_TRUE (
        queue->start (source, target, {}, 0.0,
                      standIn ("echo $$ > '" + pidFile.getFullPathName() + "'; echo partial > \"$OUT\"; exec sleep 60"),
                      1000, error));
    const auto part = DecodeQueue::partFileFor (target);
    // The pid file exists, empty, before the number is in it, so the wait asks for its content and
    // not just its presence.
    ASSERT_TRUE (vexadaw::test::pollUntil (
        [&] { return part.existsAsFile() && pidFile.loadFileAsString().trim().isNotEmpty(); }));
    // $$ is the shell's process id and exec keeps it, so this is the id of the running sleep.
    const int pid = pidFile.loadFileAsString().getIntValue();
    ASSERT_TRUE (processAlive (pid));

    queue.reset();
    // Checked at once, so the destructor must have both killed the process and waited for it; an
    // unreaped child would still answer as alive.
    EXPECT_FALSE (processAlive (pid));
    EXPECT_FALSE (part.exists());
    EXPECT_FALSE (target.exists());
}

} // namespace
} // namespace vexadaw::tools
