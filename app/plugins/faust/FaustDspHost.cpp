#include "plugins/faust/FaustDspHost.h"

#include "engine/util/AsymmetricFence.h"

#include "plugins/faust/BuiltinDsp.h"
#include "plugins/faust/JitDsp.h"

#include <faust/dsp/dsp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vexadaw
{

namespace
{
// Run-time compiled sources may declare any channel count; the hosts feed
// and read at most two, and give the rest silent inputs and unread outputs.
constexpr int maxDspChannels = 64;
constexpr int minScratchFrames = 512;

// Failures already written, shared by every host: a render works on a copy of
// the edit, whose plug-ins are new hosts of the same ids.
struct ReportedFailures
{
    bool shouldReport (const juce::String& id)
    {
        const juce::ScopedLock sl (lock);

        if (ids.contains (id))
            return false;

        ids.add (id);
        return true;
    }

    void forget (const juce::String& id)
    {
        const juce::ScopedLock sl (lock);
        ids.removeString (id);
    }

    juce::CriticalSection lock;
    juce::StringArray ids;
};

ReportedFailures& reportedFailures()
{
    static ReportedFailures failures;
    return failures;
}

bool isNoteControl (const juce::String& label)
{
    return label == "freq" || label == "gain" || label == "gate";
}

/** Labels whose value can live in the plug-in's state as a property. */
bool canPersist (const juce::String& label, bool instrumentControls)
{
    return ! (instrumentControls && isNoteControl (label)) && label != "dsp" && label != "type" && label != "enabled" &&
           juce::XmlElement::isValidXmlName (label);
}

float* zoneOf (const FaustZoneUI& ui, const char* label)
{
    auto it = ui.zones.find (label);
    return it != ui.zones.end() ? it->second : nullptr;
}
} // namespace

FaustInstance::~FaustInstance() = default;

FaustInstance::Control* FaustInstance::findControl (const juce::String& label) const noexcept
{
    for (auto& c : getControls())
        if (c.label == label)
            return &c;

    return nullptr;
}

//==============================================================================
FaustDspHost::FaustDspHost (engine::Plugin& ownerPlugin, bool skipNoteControls)
    : owner (ownerPlugin)
    , instrumentControls (skipNoteControls)
{
}

FaustDspHost::~FaustDspHost()
{
    // The owner is being destroyed, so no block can be running it any more.
    published.store (nullptr);
    inUse.store (nullptr);
    retired.clear();
    latest = nullptr;
}

bool FaustDspHost::isDebugEnabled()
{
    return std::getenv ("VEXADAW_FX_DEBUG") != nullptr;
}

FaustInstance::Ptr FaustDspHost::build (const juce::String& id, double sampleRate, int blockSize)
{
    const std::string key = id.toStdString();
    auto instanceDsp = createBuiltinDsp (key);

    if (instanceDsp == nullptr)
    {
        std::string error;
        instanceDsp = createJitDsp (key, error);

        if (instanceDsp == nullptr)
        {
            // Once per plug-in and id: a failing id is not retried per block,
            // but initialise rebuilds on every play and render.
            if (isDebugEnabled() && id != lastReportedFailure && reportedFailures().shouldReport (id))
                std::fprintf (stderr, "[fxdbg] JIT failed for %s: %s\n", key.c_str(), error.c_str());

            lastReportedFailure = id;
            return {};
        }
    }

    const int numIns = instanceDsp->getNumInputs();
    const int numOuts = instanceDsp->getNumOutputs();

    if (numOuts < 1 || numOuts > maxDspChannels || numIns < 0 || numIns > maxDspChannels)
    {
        if (id != lastReportedFailure && reportedFailures().shouldReport (id))
            std::fprintf (stderr, "[fxdbg] %s: a dsp with %d inputs and %d outputs cannot be hosted\n", key.c_str(),
                          numIns, numOuts);

        lastReportedFailure = id;
        return {};
    }

    FaustInstance::Ptr inst = new FaustInstance();
    inst->id = id;
    inst->generation = ++builds;
    inst->dsp = std::move (instanceDsp);
    inst->builtRate = sampleRate > 0.0 ? (int)sampleRate : 44100;
    inst->dsp->init (inst->builtRate);

    inst->zoneUI.clear();
    inst->dsp->buildUserInterface (&inst->zoneUI);

    for (const auto& [name, value] : stored)
        inst->zoneUI.setByLabel (name.toRawUTF8(), value);

    for (const auto& [label, spec] : inst->zoneUI.specs)
    {
        const auto name = juce::String::fromUTF8 (label.c_str());

        if (canPersist (name, instrumentControls) && owner.state.hasProperty (name))
        {
            const float saved = (float)owner.state.getProperty (name);

            if (std::isfinite (saved))
                inst->zoneUI.setByLabel (label.c_str(), saved);
        }
    }

    inst->numControls = (int)inst->zoneUI.specs.size();
    inst->controls.reset (new FaustInstance::Control[inst->zoneUI.specs.size()]);
    auto* c = inst->controls.get();

    for (const auto& [label, spec] : inst->zoneUI.specs)
    {
        c->label = juce::String::fromUTF8 (label.c_str());
        c->zone = spec.zone;
        c->spec = spec;
        c->builtValue = spec.zone != nullptr ? *spec.zone : spec.init;
        ++c;
    }

    inst->gateZone = zoneOf (inst->zoneUI, "gate");
    inst->freqZone = zoneOf (inst->zoneUI, "freq");
    inst->gainZone = zoneOf (inst->zoneUI, "gain");
    inst->freqAtBuild = inst->freqZone != nullptr ? *inst->freqZone : 0.0f;
    inst->gainAtBuild = inst->gainZone != nullptr ? *inst->gainZone : 0.0f;

    inst->numInputs = numIns;
    inst->numOutputs = numOuts;
    inst->capacity = juce::jmax (blockSize, minScratchFrames);
    inst->inputScratch.setSize (juce::jmax (2, numIns), inst->capacity);
    inst->outputScratch.setSize (juce::jmax (2, numOuts), inst->capacity);
    inst->inputScratch.clear();
    inst->outputScratch.clear();

    for (int i = 0; i < numIns; ++i)
        inst->inputPointers.push_back (inst->inputScratch.getWritePointer (i));

    for (int i = 0; i < numOuts; ++i)
        inst->outputPointers.push_back (inst->outputScratch.getWritePointer (i));

    return inst;
}

bool FaustDspHost::rebuild (const juce::String& id, double sampleRate, int blockSize)
{
    // A knob turned through its parameter must survive the rebuild that every
    // play or render starts; another dsp starts from its own defaults.
    const bool sameId = built && id == loadedId;
    auto inst = build (id, sampleRate, blockSize);
    loadedId = id;
    built = true;

    if (inst != nullptr)
    {
        lastReportedFailure = {};
        reportedFailures().forget (id);
    }

    if (latest != nullptr)
        retired.push_back (latest);

    // Bound before publication, so the first block already drives the zones.
    latest = inst;
    bindParams (sameId);
    published.store (latest.get());
    collectRetired();
    return inst != nullptr;
}

bool FaustDspHost::prepare (const juce::String& id, double sampleRate, int blockSize)
{
    const int rate = sampleRate > 0.0 ? (int)sampleRate : 44100;

    if (! built || id != loadedId || latest == nullptr || latest->ran.load() || latest->builtRate != rate ||
        latest->capacity < blockSize)
        return rebuild (id, sampleRate, blockSize);

    bindParams (true);
    published.store (latest.get());
    collectRetired();
    return true;
}

void FaustDspHost::drop()
{
    if (latest != nullptr)
        retired.push_back (latest);

    latest = nullptr;
    published.store (nullptr);
    collectRetired();
}

void FaustDspHost::collectRetired()
{
    if (retired.empty())
        return;

    // Between the publication that replaced them and the look at what the
    // audio thread announces (see enterBlock).
    engine::AsymmetricFence::heavy();
    auto* busy = inUse.load();
    std::vector<FaustInstance::Ptr> keep;

    for (auto& r : retired)
        if (r.get() == busy)
            keep.push_back (r);

    retired.swap (keep);
}

//==============================================================================
void FaustDspHost::setZoneValue (const juce::String& name, float value, bool applyAllStored)
{
    // A NaN or infinity in a zone would poison the dsp's state for good (and
    // NaN marks an empty pending slot), so such values never get in.
    if (! std::isfinite (value))
        return;

    collectRetired();

    // The saved value is the only store of a control that can be saved: the
    // parameter when it exists, else the property it will be created from.
    if (canPersist (name, instrumentControls))
    {
        if (auto p = owner.getAutomatableParameterByID (name))
            p->setParameter (value, juce::dontSendNotification);
        else
            owner.state.setProperty (name, value, nullptr);
    }
    else
    {
        stored[name] = value;
    }

    auto* inst = latest.get();

    if (inst == nullptr)
        return;

    if (applyAllStored)
        applyParams();

    if (auto* c = inst->findControl (name))
    {
        c->pending.store (value);
        inst->pendingChanged.store (true, std::memory_order_release);

        if (auto* p = c->parameter.load())
            p->setParameter (value, juce::dontSendNotification);
    }
}

void FaustDspHost::applyParams()
{
    auto* inst = latest.get();

    if (inst == nullptr)
        return;

    for (const auto& [name, value] : stored)
        if (auto* c = inst->findControl (name))
            c->pending.store (value);

    inst->pendingChanged.store (true, std::memory_order_release);
}

int FaustDspHost::bindParams (bool keepExistingValues)
{
    auto* inst = latest.get();

    if (inst == nullptr)
        return 0;

    const bool debug = isDebugEnabled();
    int numBound = 0;

    for (auto& c : inst->getControls())
    {
        c.parameter.store (nullptr);

        if (instrumentControls && isNoteControl (c.label))
            continue;

        auto param = owner.getAutomatableParameterByID (c.label);
        bool restoredFromState = false;
        const bool existed = param != nullptr;

        if (param == nullptr)
        {
            const auto& s = c.spec;
            const auto range = s.min < s.max ? juce::NormalisableRange<float> (s.min, s.max)
                                             : juce::NormalisableRange<float> (0.0f, juce::jmax (s.init, 1.0f));

            // Values live in the state under the label, so only labels that can
            // be property names of a saved edit (and not the id's own) persist.
            const bool persistent = c.label != "dsp" && juce::XmlElement::isValidXmlName (c.label);
            param = owner.addParam (c.label, c.label, range, s.init, persistent);
            restoredFromState = param != nullptr && persistent && owner.state.hasProperty (c.label);
        }

        if (param == nullptr)
        {
            if (instrumentControls && debug)
                std::fprintf (stderr, "[fxdbg] inst %s: addParam FAILED for '%s'\n", loadedId.toRawUTF8(),
                              c.label.toRawUTF8());
            continue;
        }

        // The parameter (saved in the state) is the one source of a value;
        // only controls that cannot be saved fall back to the stored map. Its
        // base value is the one the user set: the current value may be
        // whatever an LFO or a curve made of it in the last block.
        auto it = stored.find (c.label);
        const float value = restoredFromState || (existed && keepExistingValues) ? param->getBaseValue()
                            : it != stored.end()                                 ? it->second
                                                                                 : c.builtValue;
        param->setParameter (value, juce::dontSendNotification);
        c.parameter.store (param.get());
        ++numBound;
    }

    owner.noteParameterValuesChanged();

    if (instrumentControls && debug)
        std::fprintf (stderr, "[fxdbg] inst '%s' @%p: %d zones -> %d bound params (list size %d)\n",
                      loadedId.toRawUTF8(), (void*)&owner, inst->numControls, numBound,
                      owner.getNumAutomatableParameters());

    return numBound;
}

//==============================================================================
FaustInstance* FaustDspHost::enterBlock (double editSeconds) noexcept
{
    FaustInstance* inst = nullptr;

    // Announce the instance before using it, then confirm it is still the
    // published one: the message thread frees nothing that is announced.
    // The fence's cheap half: collectRetired() takes the expensive one.
    for (;;)
    {
        inst = published.load (std::memory_order_acquire);
        inUse.store (inst, std::memory_order_relaxed);
        engine::AsymmetricFence::light();

        if (published.load (std::memory_order_relaxed) == inst)
            break;
    }

    if (inst == nullptr)
        return nullptr;

    if (! inst->ran.load (std::memory_order_relaxed))
        inst->ran.store (true, std::memory_order_relaxed);

    // The flag is cleared before the values are taken: a value stored after
    // that raises it again, so it is taken at the latest in the next block.
    bool wroteZones = false;

    if (inst->pendingChanged.load (std::memory_order_relaxed) &&
        inst->pendingChanged.exchange (false, std::memory_order_acquire))
        for (auto& c : inst->getControls())
        {
            const float v = c.pending.exchange (std::numeric_limits<float>::quiet_NaN());

            if (! std::isnan (v) && c.zone != nullptr)
            {
                *c.zone = v;
                wroteZones = true;
            }
        }

    // Without automation the parameters' values change only when the
    // owner's count moves: the zones hold them already.
    const bool automated = owner.hasActiveAutomation();
    const auto changes = owner.getParameterChangeCount();

    if (! automated && ! wroteZones && inst->zonesSynced && inst->syncedChanges == changes)
        return inst;

    inst->zonesSynced = ! automated;
    inst->syncedChanges = changes;

    for (auto& c : inst->getControls())
    {
        auto* p = c.parameter.load (std::memory_order_acquire);

        if (p == nullptr || c.zone == nullptr)
            continue;

        if (p->isAutomationActive())
            p->updateToFollowCurve (editSeconds);

        *c.zone = p->getCurrentValue();
    }

    return inst;
}

void FaustDspHost::leaveBlock() noexcept
{
    // Release is enough: the message thread that sees null also sees every
    // use of the instance before it.
    inUse.store (nullptr, std::memory_order_release);
}

} // namespace vexadaw
