#pragma once

#include "engine/plugins/Plugin.h"
#include "plugins/faust/FaustZoneUI.h"

#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <vector>

class dsp;

namespace vexadaw
{

/** One built Faust dsp with everything the audio thread touches while it runs
    it: the control zones, the bound parameters, the per-control pending values
    and the scratch audio.

    Built and freed on the message thread only. Once published to the audio
    thread, the message thread no longer writes the dsp or its zones; it hands
    values over through `pending` (one atomic float per control, NaN when empty,
    with `pendingChanged` raised after each store so that a block without new
    values reads one flag instead of every control) and through the bound
    parameters' atomics. */
class FaustInstance : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<FaustInstance>;

    struct Control
    {
        juce::String label;
        float* zone = nullptr;
        FaustZoneSpec spec;
        float builtValue = 0.0f; ///< the zone's value when the build finished
        std::atomic<float> pending{ std::numeric_limits<float>::quiet_NaN() };
        std::atomic<engine::AutomatableParameter*> parameter{ nullptr }; ///< owned by the plug-in
    };

    ~FaustInstance() override;

    /** The control with that label, or null. */
    Control* findControl (const juce::String& label) const noexcept;

    struct ControlRange
    {
        Control* first;
        Control* last;
        Control* begin() const noexcept { return first; }
        Control* end() const noexcept { return last; }
    };

    /** Every control, in label order. */
    ControlRange getControls() const noexcept { return { controls.get(), controls.get() + numControls }; }

    juce::String id;             ///< the Faust id it was built for
    juce::uint64 generation = 0; ///< distinct for every build of one host
    std::unique_ptr<::dsp> dsp;
    FaustZoneUI zoneUI;
    std::unique_ptr<Control[]> controls;       ///< in label order, like zoneUI.specs
    std::atomic<bool> pendingChanged{ false }; ///< set after a store to a control's pending
    std::atomic<bool> ran{ false };            ///< set by the first block that runs it
    bool zonesSynced = false;                  ///< audio thread: zones hold the parameters' values
    juce::uint32 syncedChanges = 0;            ///< audio thread: the owner's change count then
    int builtRate = 0;                         ///< the rate its dsp was initialised at
    int numControls = 0;
    float* gateZone = nullptr;
    float* freqZone = nullptr;
    float* gainZone = nullptr;
    float freqAtBuild = 0.0f, gainAtBuild = 0.0f; ///< what freqZone and gainZone held when built

    int numInputs = 0, numOutputs = 0;
    int capacity = 0; ///< frames the scratch buffers hold
    juce::AudioBuffer<float> inputScratch, outputScratch;
    std::vector<float*> inputPointers, outputPointers;
};

/** The part that FaustInstrumentPlugin and FaustFxPlugin share: building the
    dsp for an id, the stored values, parameter binding, and the hand-over of
    built instances to the audio thread.

    Threads
    - rebuild, drop, setZoneValue, applyParams, bindParams and the destructor:
      the thread that owns the edit (message thread, or k4's main thread).
      Building (including run-time compilation) therefore never happens on the
      audio thread.
    - enterBlock / leaveBlock: the audio thread, around one applyToBuffer.
      enterBlock takes the newest published instance with a hazard-pointer
      handshake: the message thread frees a replaced instance only once the
      audio thread no longer announces it as in use, so an instance is never
      freed (and never swapped) under a running block, and the audio thread
      never frees anything. Replaced instances wait in a list that every later
      message-thread call (and the destructor) empties. */
class FaustDspHost
{
public:
    /** instrumentControls: skip the note controls "freq", "gain" and "gate"
        when binding parameters. */
    FaustDspHost (engine::Plugin& owner, bool instrumentControls);
    ~FaustDspHost();

    /** Builds the dsp for the id (built-in class, else run-time compilation),
        initialises it at sampleRate (44100 when not above 0), collects its
        controls, writes the stored values into them, binds the parameters,
        sizes the scratch to max(blockSize, 512) frames, and publishes it.
        Without a dsp the plug-in is silent (instrument) or passes audio
        through (effect); under VEXADAW_FX_DEBUG the failure is written once
        per id until a build of it succeeds (render copies share this). Parameters that already exist keep their values
        when the id is the one of the previous build (a new initialise), and
        take the new dsp's defaults when it is another. Returns whether a dsp
        was built. */
    bool rebuild (const juce::String& id, double sampleRate, int blockSize);

    /** What an initialise does: rebuild (see above), except that an instance
        of the same id that no block has run yet, built at this rate with
        scratch for this block size, is kept: it is in exactly the state a
        rebuild would make, and a large dsp (a delay's seconds of buffer)
        costs its allocation and clearing again. Parameters keep their values
        as in a rebuild of the same id. */
    bool prepare (const juce::String& id, double sampleRate, int blockSize);

    /** Withdraws the instance; it is freed as soon as no block runs it. */
    void drop();

    /** The id of the last build, also when it failed. */
    const juce::String& getLoadedId() const noexcept { return loadedId; }
    bool hasBuilt() const noexcept { return built; }
    bool hasInstance() const noexcept { return latest != nullptr; }

    /** The newest instance; message thread (for reading its controls only). */
    FaustInstance* getLatestInstance() const noexcept { return latest.get(); }

    /** Sets a control's value. A control that can be saved (its label is a
        valid property name and not a note control of an instrument) has one
        store, the plug-in's state: the parameter of that id when it exists
        (set without notification), else the state property it will be
        created from at the next build. Other labels are kept in the stored
        map. When an instance exists the value also goes to the zone of that
        label (with applyAllStored, every stored value goes to its zone). A
        value that is not finite is ignored (nothing stored, nothing written). */
    void setZoneValue (const juce::String& name, float value, bool applyAllStored);

    /** Hands every stored value to the zone of the same label. */
    void applyParams();

    /** Binds each control of the newest instance (note controls skipped for an
        instrument) to the plug-in's parameter of the same id, creating one when
        missing (range min..max, or 0..max(init, 1) when min is not below max),
        and sets it without notification: a parameter created here from a
        saved state takes its saved value, an existing parameter keeps its
        base value (the one set, never what a modulator or curve made of it)
        when keepExistingValues is set, any other takes the stored value
        of its label when there is one, else the control's built value. The
        saved value thus wins over anything stored, so a knob turned after
        setZoneValue survives every play and render, and a reloaded edit
        renders the same. Returns the number of bound parameters. */
    int bindParams (bool keepExistingValues);

    const std::map<juce::String, float>& getStoredValues() const noexcept { return stored; }

    //==============================================================================
    /** Audio thread: the instance to run this block, or null (no dsp). Applies
        the pending values, then lets every bound parameter follow its
        automation at editSeconds and copies its value into the zone. Every call
        must be matched by leaveBlock. Writes nothing anywhere but the zones. */
    FaustInstance* enterBlock (double editSeconds) noexcept;
    void leaveBlock() noexcept;

    static bool isDebugEnabled();

private:
    void collectRetired();
    FaustInstance::Ptr build (const juce::String& id, double sampleRate, int blockSize);

    engine::Plugin& owner;
    const bool instrumentControls;

    std::map<juce::String, float> stored;
    juce::String loadedId, lastReportedFailure;
    bool built = false;
    juce::uint64 builds = 0;

    FaustInstance::Ptr latest;
    std::vector<FaustInstance::Ptr> retired;
    std::atomic<FaustInstance*> published{ nullptr };
    std::atomic<FaustInstance*> inUse{ nullptr };

    JUCE_DECLARE_NON_COPYABLE (FaustDspHost)
};

/** The restore shared by the own plug-ins whose state is one text property
    ("dsp" of the Faust plug-ins): copies it from the tree into the cached
    value, or resets the value to its default when the tree lacks it. */
inline void restoreSingleProperty (juce::CachedValue<juce::String>& value, const juce::ValueTree& tree,
                                   const juce::Identifier& property)
{
    if (tree.hasProperty (property))
        value = tree.getProperty (property).toString();
    else
        value.resetToDefault();
}

} // namespace vexadaw
