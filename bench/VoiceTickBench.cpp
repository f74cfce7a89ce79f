// Times one voice-mode tick's reading of the take (the level meter and the
// speech detector) on a short take and on a take at its recycling size, after
// a stall in which 10 s of audio piled up: a tick reads only the newest
// 64 KiB, so both cost the same. Prints the bytes read and the median time.

#include "MedianTiming.h"
#include "agent/prompt/VoiceActivity.h"

#include <cstdio>

using namespace vexadaw;

namespace
{
struct NoActions : VoiceActivity::Actions
{
    bool readyForSlice() override { return true; }
    void sendSlice (juce::int64, juce::int64, bool) override {}
    bool recycleRecorder() override { return true; }
    bool restartRecorder() override { return true; }
    void endVoiceMode (const juce::String&) override {}
    void log (const juce::String&) override {}
    void stateChanged() override {}
    juce::String recorderName() override { return "bench"; }
};
} // namespace

int main()
{
    const auto dir = juce::File::createTempFile ("voicetickbench");
    dir.createDirectory();
    const juce::int64 sizes[] = { 1 << 20, VoiceActivity::recycleBytes };
    for (auto size : sizes)
    {
        const auto take = dir.getChildFile ("take_" + juce::String (size) + ".raw");
        {
            juce::FileOutputStream out (take);
            juce::MemoryBlock chunk (1 << 20, true);
            for (juce::int64 written = 0; written < size; written += (juce::int64)chunk.getSize())
                out.write (chunk.getData(),
                           (size_t)std::min<juce::int64> ((juce::int64)chunk.getSize(), size - written));
        }
        VoiceActivity v;
        NoActions a;
        v.start (0);
        int bytesRead = 0;
        juce::uint32 now = 0;
        const auto label = juce::String ("tick on a ") + juce::String (size / (1 << 20)) + " MiB take (10 s new)";
        reportMedianTime (label.toRawUTF8(), 200,
                          [&]
                          {
                              v.readPosition = size - 320000; // 10 s of audio since the last tick
                              const auto level = VoiceActivity::readLevel (take, v.readPosition, size, &bytesRead);
                              v.tick (now += 41, size, level, true, a);
                          });
        std::printf ("  bytes read per tick: %d (at most %d)\n", bytesRead, VoiceActivity::maxReadBytes);
    }
    dir.deleteRecursively();
    return 0;
}
