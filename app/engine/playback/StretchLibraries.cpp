/*
 * Loads two audio libraries at run time and forwards calls to them through function pointers. Each
 * library is opened on first use into a function-local static, which also keeps any load error, so
 * a failed load is not retried and later callers get the same text. The stretcher's constructor
 * and convertSampleRate check that error before calling through a pointer. The stretcher's other
 * methods call straight through, so they need a constructor that did not set error.
 */
#include "StretchLibraries.h"

#include <SoundTouch.h>

#include <cstddef>
#include <dlfcn.h>

namespace vexadaw::engine
{
namespace
{
juce::String loadFailure (const char* library)
{
    // Reading the message also clears it, so a second dlerror call would return null; hence the
    // local copy.
    const char* why = ::dlerror();
    return juce::String ("cannot load ") + library + ": " + (why != nullptr ? why : "unknown error");
}

/** libSoundTouch has no C interface of its own (the separate DLL flavour
    takes the tempo as float, which would change the output), so its class's
    members are looked up by their mangled names and called with the object
    as the first argument, which is how the platform's C++ ABI passes `this`
    to a non-virtual call. The object's storage is sized from the library's
    own header. */
struct SoundTouchLibrary
{
    static constexpr const char* fileName = "libSoundTouch.so.1";

    void (*construct) (void*) = nullptr;
    void (*destroy) (void*) = nullptr;
    void (*setSampleRate) (void*, unsigned int) = nullptr;
    void (*setChannels) (void*, unsigned int) = nullptr;
    void (*setTempo) (void*, double) = nullptr;
    bool (*setSetting) (void*, int, int) = nullptr;
    void (*putSamples) (void*, const float*, unsigned int) = nullptr;
    unsigned int (*receiveSamples) (void*, float*, unsigned int) = nullptr;
    void (*flush) (void*) = nullptr;
    juce::String loadError;
};

// The pointer type comes from the field and is not checked against the symbol, so the two must be
// kept matching by hand: a name ending in EPKfj takes const float* and unsigned int. A missing
// symbol leaves the field null.
template <typename Function>
bool bind (void* handle, Function& function, const char* symbol)
{
    function = reinterpret_cast<Function> (::dlsym (handle, symbol));
    return function != nullptr;
}

const SoundTouchLibrary& soundTouchLibrary()
{
    static const SoundTouchLibrary library = []
    {
        SoundTouchLibrary l;
        // RTLD_NOW makes an unresolvable function fail here instead of at its first call;
        // RTLD_LOCAL keeps the library's symbols out of later lookups. The handle is never closed,
        // as the pointers stay in use.
        void* handle = ::dlopen (SoundTouchLibrary::fileName, RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
        {
            l.loadError = loadFailure (SoundTouchLibrary::fileName);
            return l;
        }

        // The chain stops at the first missing symbol and leaves the later pointers null, so one
        // gap makes the whole table unusable.
        const bool complete = bind (handle, l.construct, "_ZN10soundtouch10SoundTouchC1Ev") &&
                              bind (handle, l.destroy, "_ZN10soundtouch10SoundTouchD1Ev") &&
                              bind (handle, l.setSampleRate, "_ZN10soundtouch10SoundTouch13setSampleRateEj") &&
                              bind (handle, l.setChannels, "_ZN10soundtouch10SoundTouch11setChannelsEj") &&
                              bind (handle, l.setTempo, "_ZN10soundtouch10SoundTouch8setTempoEd") &&
                              bind (handle, l.setSetting, "_ZN10soundtouch10SoundTouch10setSettingEii") &&
                              bind (handle, l.putSamples, "_ZN10soundtouch10SoundTouch10putSamplesEPKfj") &&
                              bind (handle, l.receiveSamples, "_ZN10soundtouch10SoundTouch14receiveSamplesEPfj") &&
                              bind (handle, l.flush, "_ZN10soundtouch10SoundTouch5flushEv");

        if (! complete)
            l.loadError = juce::String (SoundTouchLibrary::fileName) + " lacks the stretcher's entry points";

        return l;
    }();
    return library;
}

struct SampleRateLibrary
{
    static constexpr const char* fileName = "libsamplerate.so.0";

    int (*simple) (SRC_DATA*, int, int) = nullptr;
    const char* (*errorText) (int) = nullptr;
    juce::String loadError;
};

const SampleRateLibrary& sampleRateLibrary()
{
    static const SampleRateLibrary library = []
    {
        SampleRateLibrary l;
        void* handle = ::dlopen (SampleRateLibrary::fileName, RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            l.loadError = loadFailure (SampleRateLibrary::fileName);
        else if (! bind (handle, l.simple, "src_simple") || ! bind (handle, l.errorText, "src_strerror"))
            l.loadError = juce::String (SampleRateLibrary::fileName) + " lacks src_simple";

        return l;
    }();
    return library;
}
} // namespace

//==============================================================================
SoundTouchStretcher::SoundTouchStretcher()
{
    // Plain malloc aligns only to max_align_t; a class needing more would be built at a bad
    // address.
    static_assert (alignof (soundtouch::SoundTouch) <= alignof (std::max_align_t));
    const auto& library = soundTouchLibrary();

    if (library.loadError.isNotEmpty())
    {
        error = library.loadError;
        return;
    }

    storage.malloc (sizeof (soundtouch::SoundTouch));
    library.construct (storage.get());
    // Set only after construction, so a non-null instance tells the destructor there is an object
    // to destroy.
    instance = storage.get();
}

SoundTouchStretcher::~SoundTouchStretcher()
{
    // Runs the destructor only; the memory still belongs to storage.
    if (instance != nullptr)
        soundTouchLibrary().destroy (instance);
}

void SoundTouchStretcher::setSampleRate (unsigned int rate)
{
    soundTouchLibrary().setSampleRate (instance, rate);
}

void SoundTouchStretcher::setChannels (unsigned int channels)
{
    soundTouchLibrary().setChannels (instance, channels);
}

void SoundTouchStretcher::setTempo (double tempo)
{
    soundTouchLibrary().setTempo (instance, tempo);
}

bool SoundTouchStretcher::setSetting (int settingId, int value)
{
    return soundTouchLibrary().setSetting (instance, settingId, value);
}

void SoundTouchStretcher::putSamples (const float* interleaved, unsigned int frames)
{
    soundTouchLibrary().putSamples (instance, interleaved, frames);
}

// Counts are frames, not floats: 512 stereo frames need room for 1024 floats. The result may be
// below maxFrames, and is 0 when nothing is ready.
unsigned int SoundTouchStretcher::receiveSamples (float* interleaved, unsigned int maxFrames)
{
    return soundTouchLibrary().receiveSamples (instance, interleaved, maxFrames);
}

// Call after the last putSamples, then receive again to collect the tail.
void SoundTouchStretcher::flush()
{
    soundTouchLibrary().flush (instance);
}

//==============================================================================
bool convertSampleRate (SRC_DATA& data, int converterType, int channels, juce::String& error)
{
    const auto& library = sampleRateLibrary();

    if (library.loadError.isNotEmpty())
    {
        error = library.loadError;
        return false;
    }

    // Zero means success and leaves error untouched; other codes become the library's own text.
    if (const int result = library.simple (&data, converterType, channels); result != 0)
    {
        error = library.errorText (result);
        return false;
    }

    return true;
}

} // namespace vexadaw::engine
