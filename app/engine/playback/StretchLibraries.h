#pragma once

#include <juce_core/juce_core.h>

#include <samplerate.h>

namespace vexadaw::engine
{

/** SoundTouch and libsamplerate, loaded the first time a clip needs them
    rather than when a program starts: most runs stretch and convert no clip,
    and mapping these libraries (SoundTouch brings the shared C++ runtime
    with it) was a good part of a short-lived program's start-up.

    Each library is loaded once and stays for the life of the process. Any
    thread may call; the first caller loads. */

/** One SoundTouch processor (the library's soundtouch::SoundTouch class),
    with the calls the clip stretcher makes. When the library cannot be
    loaded the stretcher is not valid and getError() says why; its other
    calls must not be made. */
class SoundTouchStretcher
{
public:
    SoundTouchStretcher();
    ~SoundTouchStretcher();

    SoundTouchStretcher (const SoundTouchStretcher&) = delete;
    SoundTouchStretcher& operator= (const SoundTouchStretcher&) = delete;

    bool isValid() const noexcept { return instance != nullptr; }
    const juce::String& getError() const noexcept { return error; }

    void setSampleRate (unsigned int rate);
    void setChannels (unsigned int channels);
    void setTempo (double tempo);
    bool setSetting (int settingId, int value);

    /** Interleaved frames in and out, as the library's own calls. */
    void putSamples (const float* interleaved, unsigned int frames);
    unsigned int receiveSamples (float* interleaved, unsigned int maxFrames);
    void flush();

private:
    void* instance = nullptr; // the library's object, in storage
    juce::HeapBlock<char> storage;
    juce::String error;
};

/** libsamplerate's src_simple on interleaved frames. False with error set
    to the reason when the library cannot be loaded or the conversion fails
    (the library's own text for its error). */
bool convertSampleRate (SRC_DATA& data, int converterType, int channels, juce::String& error);

} // namespace vexadaw::engine
