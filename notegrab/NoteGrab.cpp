/*
 * Turns eight command-line arguments into one rendered note in a WAV file. The note is played
 * through the NoteSynth interface block by block until it has died away or reached its maximum
 * length, then its near-silent tail is trimmed. Each failure ends the run with an exit code and a
 * one-line message.
 */
#include "NoteGrab.h"

#include "WavWriter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace notegrab
{
int parseInteger (const std::string& text)
{
    // Text without a leading number gives 0 and trailing text is ignored ("12x" gives 12).
    // Clamping before the cast keeps 3000000000 at INT_MAX instead of wrapping.
    const long long value = std::strtoll (text.c_str(), nullptr, 10);
    return (int)std::clamp<long long> (value, INT_MIN, INT_MAX);
}

double parseSeconds (const std::string& text)
{
    // strtod also accepts "nan" and "inf"; infinity passes here and is capped in secondsToFrames.
    const double value = std::strtod (text.c_str(), nullptr);
    return std::isnan (value) ? 0.0 : value;
}

int64_t secondsToFrames (double seconds)
{
    // Written as a negation so that NaN, like zero and negative values, ends up here.
    if (! (seconds > 0.0))
        return 0;
    // The limit applies before the multiplication, so even infinity becomes a frame count that
    // fits.
    return (int64_t)std::floor (sampleRate * std::min (seconds, lengthLimitSeconds));
}

bool parseArguments (const std::vector<std::string>& args, NoteRequest& request)
{
    // With too few arguments the request stays untouched; any beyond the eighth are ignored.
    if (args.size() < 8)
        return false;

    request.soundFontPath = args[0];
    request.bank = parseInteger (args[1]);
    request.preset = parseInteger (args[2]);
    request.key = parseInteger (args[3]);
    request.velocity = parseInteger (args[4]);
    request.holdFrames = secondsToFrames (parseSeconds (args[5]));
    request.maxFrames = secondsToFrames (parseSeconds (args[6]));
    request.outputPath = args[7];
    return true;
}

double blockRms (const int16_t* interleaved, int frames)
{
    if (frames <= 0)
        return 0.0;

    double sum = 0.0;
    for (int i = 0; i < 2 * frames; ++i)
    {
        const double s = interleaved[i] / 32768.0;
        sum += s * s;
    }
    // The mean runs over both channels, hence 2 * frames: a block whose samples are all 16384
    // gives 0.5.
    return std::sqrt (sum / (2.0 * frames));
}

RenderedNote renderNote (NoteSynth& synth, int key, int velocity, int64_t holdFrames, int64_t maxFrames)
{
    RenderedNote note;
    std::vector<int16_t> block (2 * blockFrames);
    bool released = false;
    int quietBlocks = 0;

    synth.noteOn (key, velocity);

    while (note.frames < maxFrames)
    {
        // The last block is shortened so the total never exceeds maxFrames.
        const int n = (int)std::min<int64_t> (blockFrames, maxFrames - note.frames);
        synth.render (block.data(), n);
        note.samples.insert (note.samples.end(), block.begin(), block.begin() + 2 * n);
        note.frames += n;

        if (! released)
        {
            // Release falls on a block boundary: with 100-frame blocks and a hold of 250, it comes
            // at frame 300. If maxFrames is reached first, noteOff is never sent.
            if (note.frames < holdFrames)
                continue;

            // The block that crossed the hold point was rendered with the note
            // still down; it is nevertheless the first block that counts
            // towards the silence test.
            synth.noteOff (key);
            released = true;
            note.releaseFrame = note.frames;
        }

        if (blockRms (block.data(), n) < quietBlockRms)
        {
            if (++quietBlocks >= quietBlocksToStop)
                break;
        }
        else
        {
            // Only consecutive quiet blocks count, so a brief dip in a decaying note does not end
            // it.
            quietBlocks = 0;
        }
    }

    return note;
}

int64_t trimmedLength (const std::vector<int16_t>& interleaved, int64_t frames)
{
    const auto isNearSilent = [&] (int64_t frame)
    {
        return std::abs ((int)interleaved[(size_t)(2 * frame)]) <= tailSampleLimit &&
               std::abs ((int)interleaved[(size_t)(2 * frame + 1)]) <= tailSampleLimit;
    };

    int64_t trimmed = frames;
    // Stops at one frame, and does not run at all for an empty note, which returns 0. For 44100
    // frames the threshold below is 882: a trim to 20000 stands, a trim to 500 returns 44100.
    while (trimmed > 1 && isNearSilent (trimmed - 1))
        --trimmed;

    // A note that is (almost) silent throughout is kept whole rather than cut
    // to a click-sized stub.
    return trimmed >= frames / 50 ? trimmed : frames;
}

Outcome runNoteGrab (const std::vector<std::string>& args, NoteSynth& synth)
{
    NoteRequest request;
    if (! parseArguments (args, request))
        return { 2, "args\n" };

    // Refused before anything is rendered: writing through a device name
    // would replace the node, and writing over the font destroys the input.
    if (! isWritableOutput (request.outputPath, request.soundFontPath))
        return { 1, "cannot write " + request.outputPath + "\n" };

    if (! synth.loadSoundFont (request.soundFontPath))
        return { 1, "cannot load " + request.soundFontPath + "\n" };

    if (! synth.selectPreset (request.bank, request.preset))
        return { 1, "no preset bank=" + std::to_string (request.bank) + " preset=" + std::to_string (request.preset) +
                        "\n" };

    const RenderedNote note = renderNote (synth, request.key, request.velocity, request.holdFrames, request.maxFrames);
    // The file and the reported duration both use the trimmed length, not the rendered one.
    const int64_t written = trimmedLength (note.samples, note.frames);

    if (! writeWavFile (request.outputPath, note.samples.data(), written))
        return { 1, "cannot write " + request.outputPath + "\n" };

    char seconds[64];
    std::snprintf (seconds, sizeof (seconds), "%.2fs", (double)written / sampleRate);
    return { 0, request.outputPath + " key=" + std::to_string (request.key) + " " + seconds + "\n" };
}
} // namespace notegrab
