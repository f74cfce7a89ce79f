#include "VoiceActivity.h"

#include "core/OutsideFiles.h"

#include <cmath>
#include <vector>

namespace vexadaw
{

void VoiceActivity::freshTake (juce::uint32 nowMs) noexcept
{
    readPosition = largestSize = 0;
    utteranceStart = -1;
    lastGrowthTime = nowMs;
}

void VoiceActivity::start (juce::uint32 nowMs)
{
    state = 1;
    startTime = nowMs;
    freshTake (nowMs);
    displayLevel = peak = 0.0f;
    noiseFloor = 0.004f;
    loudTicks = quietTicks = ticksSincePartial = 0;
    silenceWarned = restartTried = false;
}

float VoiceActivity::readLevel (const juce::File& take, juce::int64& position, juce::int64 size, int* bytesRead)
{
    if (bytesRead != nullptr)
        *bytesRead = 0;
    if (size <= position)
        return 0.0f;

    const auto newBytes = size - position;
    position = size; // moved on whether or not the file opens
    const auto n = std::min<juce::int64> (newBytes, maxReadBytes);
    juce::MemoryBlock block;
    juce::int64 fileSize = 0;
    if (readRegularFileRange (take, size - n, n, block, fileSize).failed())
        return 0.0f;
    const auto got = (int)block.getSize();
    if (bytesRead != nullptr)
        *bytesRead = got;
    const auto samples = got / 2;
    if (samples == 0)
        return 0.0f;

    const auto* bytes = static_cast<const char*> (block.getData());
    double sum = 0.0;
    for (int i = 0; i < samples; ++i)
    {
        const auto lo = (juce::uint8)bytes[(size_t)(2 * i)];
        const auto hi = (juce::uint8)bytes[(size_t)(2 * i + 1)];
        const auto s = (double)(juce::int16) (juce::uint16) (lo | (hi << 8));
        sum += s * s;
    }
    return (float)(std::sqrt (sum / samples) / 32768.0);
}

void VoiceActivity::tick (juce::uint32 nowMs, juce::int64 size, float level, bool fakeRecorder, Actions& actions)
{
    if (state == 0)
        return;

    displayLevel += (juce::jlimit (0.0f, 1.0f, 9.0f * level) - displayLevel) * 0.45f;
    peak = std::max (peak, level);

    const auto threshold = std::max (3.5f * noiseFloor, 0.006f);
    const bool loud = level > threshold;
    // The floor follows the room while nobody speaks, and is frozen during speech.
    if (state == 1 && ! loud)
        noiseFloor = std::max (0.985f * noiseFloor + 0.015f * level, 0.002f);

    bool skipGrowthCheck = false;
    if (state == 1)
    {
        if (loud)
        {
            if (++loudTicks == 1)
                utteranceStart = std::max<juce::int64> (0, size - preRollBytes);
            if (loudTicks >= loudTicksToSpeak)
            {
                state = 2;
                quietTicks = ticksSincePartial = partialCount = 0;
                actions.stateChanged();
            }
        }
        else
        {
            loudTicks = 0;
            if (size > recycleBytes)
            {
                if (! actions.recycleRecorder())
                {
                    actions.endVoiceMode ("[voice] recorder died on recycle");
                    state = 0;
                    return;
                }
                freshTake (nowMs);
                skipGrowthCheck = true;
            }
        }
    }
    else if (state == 2)
    {
        quietTicks = loud ? 0 : quietTicks + 1;
        ++ticksSincePartial;
        const auto from = [this] { return std::max<juce::int64> (utteranceStart, 0); };

        const int partialDue = partialCount == 0 ? firstPartialTicks : nextPartialTicks;
        if (ticksSincePartial >= partialDue && quietTicks < quietTicksToEnd && actions.readyForSlice())
        {
            ticksSincePartial = 0;
            ++partialCount;
            actions.sendSlice (from(), size, false);
        }

        if (quietTicks < quietTicksToEnd)
        {
            const auto limit = quietTicks >= pauseQuietTicks ? pauseCutBytes : longCutBytes;
            if (size - from() > limit && actions.readyForSlice())
            {
                const auto cutFrom = from();
                utteranceStart = size;
                ticksSincePartial = partialCount = 0;
                actions.sendSlice (cutFrom, size, true);
            }
        }
        else
        {
            // The end of speech is always sent, ready or not.
            const auto cutFrom = from();
            state = 1;
            quietTicks = ticksSincePartial = loudTicks = 0;
            utteranceStart = -1;
            actions.stateChanged();
            actions.sendSlice (cutFrom, size, true);
        }
    }

    if (! silenceWarned && (juce::uint32) (nowMs - startTime) > silentMicMs && peak < 0.004f)
    {
        silenceWarned = true;
        actions.log ("[voice] the mic is silent - check the input device and its level (Settings > Audio & MIDI)");
    }

    if (skipGrowthCheck)
        return;
    if (size > largestSize)
    {
        largestSize = size;
        lastGrowthTime = nowMs;
        restartTried = false;
        return;
    }
    if ((juce::uint32) (nowMs - lastGrowthTime) <= stallMs || fakeRecorder)
        return;
    if (! restartTried)
    {
        restartTried = true;
        if (! actions.restartRecorder())
        {
            actions.endVoiceMode ("[voice] the recorder died and would not restart (device busy?)");
            state = 0;
            return;
        }
        freshTake (nowMs);
        actions.log ("[voice] the ear stalled - reconnected (" + actions.recorderName() + ")");
        return;
    }
    actions.endVoiceMode ("[voice] the recorder keeps dying - voice mode off (is another app holding the mic?)");
    state = 0;
}

} // namespace vexadaw
