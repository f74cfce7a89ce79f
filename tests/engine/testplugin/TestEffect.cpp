// A small VST3 effect that the engine tests host: stereo, three parameters,
// three programs, a fixed state layout and 64 samples of latency. Setting
// VEXA_TEST_FX_CRASH=1 in the environment makes it crash while it is being
// instantiated, as a faulty plug-in would.

#include <juce_audio_processors/juce_audio_processors.h>
#include <csignal>
#include <cstdlib>

namespace
{
constexpr int fixedLatency = 64;

struct Program
{
    const char* name;
    float gain, lowCut, mix;
};

// The second name carries spaces on both sides on purpose: hosts trim them.
const Program programs[] = {
    { "Init", 0.5f, 0.0f, 1.0f },
    { "  Warm Room  ", 0.4f, 0.2f, 0.6f },
    { "Bright", 0.8f, 0.6f, 1.0f },
};

class TestEffect : public juce::AudioProcessor
{
public:
    TestEffect()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        if (const char* crash = std::getenv ("VEXA_TEST_FX_CRASH"); crash != nullptr && crash[0] == '1')
            std::raise (SIGSEGV);

        // Continuous ranges: the shorter constructor would snap values to 0.01.
        const juce::NormalisableRange<float> unit (0.0f, 1.0f);
        addParameter (gain = new juce::AudioParameterFloat ({ "gain", 1 }, "Output Gain", unit, 0.5f));
        addParameter (lowCut = new juce::AudioParameterFloat ({ "lowcut", 1 }, "Low-Cut Freq", unit, 0.0f));
        addParameter (mix = new juce::AudioParameterFloat ({ "mix", 1 }, "Dry/Wet Mix", unit, 1.0f));
        setLatencySamples (fixedLatency);
    }

    const juce::String getName() const override { return "Vexa Test FX"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        return layout.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
               layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    int getNumPrograms() override { return (int)std::size (programs); }
    int getCurrentProgram() override { return currentProgram; }
    const juce::String getProgramName (int index) override
    {
        return juce::isPositiveAndBelow (index, getNumPrograms()) ? programs[index].name : "";
    }
    void changeProgramName (int, const juce::String&) override {}

    void setCurrentProgram (int index) override
    {
        if (! juce::isPositiveAndBelow (index, getNumPrograms()))
            return;

        currentProgram = index;
        gain->setValueNotifyingHost (programs[index].gain);
        lowCut->setValueNotifyingHost (programs[index].lowCut);
        mix->setValueNotifyingHost (programs[index].mix);
    }

    void prepareToPlay (double, int) override
    {
        delay.setSize (2, fixedLatency);
        delay.clear();
        position = 0;
        setLatencySamples (fixedLatency);
    }

    void releaseResources() override {}

    // Output: the input delayed by the latency, scaled by 2 * gain (so the
    // default 0.5 is unity). The other parameters do not change the sound.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const float g = 2.0f * gain->get();

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
            {
                const float in = buffer.getSample (ch, i);
                buffer.setSample (ch, i, g * delay.getSample (ch, position));
                delay.setSample (ch, position, in);
            }

            position = (position + 1) % fixedLatency;
        }
    }

    // State: "VXTF", a version byte, the program and the three values as
    // 32-bit floats: 21 bytes, identical for identical settings.
    void getStateInformation (juce::MemoryBlock& dest) override
    {
        juce::MemoryOutputStream out (dest, false);
        out.write ("VXTF", 4);
        out.writeByte (1);
        out.writeInt (currentProgram);
        out.writeFloat (gain->get());
        out.writeFloat (lowCut->get());
        out.writeFloat (mix->get());
    }

    void setStateInformation (const void* data, int size) override
    {
        juce::MemoryInputStream in (data, (size_t)size, false);
        char magic[4]{};

        if (size != 21 || in.read (magic, 4) != 4 || std::memcmp (magic, "VXTF", 4) != 0 || in.readByte() != 1)
            return;

        currentProgram = juce::jlimit (0, getNumPrograms() - 1, in.readInt());
        *gain = in.readFloat();
        *lowCut = in.readFloat();
        *mix = in.readFloat();
    }

private:
    juce::AudioParameterFloat* gain = nullptr;
    juce::AudioParameterFloat* lowCut = nullptr;
    juce::AudioParameterFloat* mix = nullptr;
    int currentProgram = 0;
    juce::AudioBuffer<float> delay;
    int position = 0;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TestEffect();
}
