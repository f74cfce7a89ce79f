/*
 * Turns settings stored in value trees into modulation values for parameters. A setter writes the
 * node, the tree listener calls readState, and readState copies limited values into atomics that
 * getValueAt loads on the audio thread. The LFO works its value out from edit time alone, while
 * the follower's processTrackOutput fills a ring of envelope levels that getValueAt looks up by
 * step number. ModifierList keeps one object for each child node of a known type, and the free
 * functions at the end search those lists by id or by assignment.
 */
#include "Modifiers.h"
#include "AutomatableParameter.h"
#include "Plugin.h"
#include "../model/AudioTrack.h"
#include "../model/Edit.h"
#include "../util/EngineTime.h"

#include <cmath>

namespace vexadaw::engine
{

namespace ids
{
static const juce::Identifier wave ("wave"), rate ("rate"), depth ("depth"), bipolar ("bipolar"), phase ("phase");
static const juce::Identifier attack ("attack"), release ("release");
} // namespace ids

const juce::Identifier Modifier::idProperty ("id");
const juce::Identifier LFOModifier::modifierType ("LFO");
const juce::Identifier EnvelopeFollowerModifier::modifierType ("ENVELOPEFOLLOWER");
const juce::Identifier ModifierList::listType ("MODIFIERS");

namespace
{
constexpr float maxRateHz = 100.0f;
constexpr float minTimeMs = 0.01f, maxTimeMs = 60000.0f;

// Floor division, so negative edit samples land in the right step.
juce::int64 stepOf (juce::int64 sample) noexcept
{
    const auto step = (juce::int64)AutomatableParameter::automationStepSamples;
    // With a step of 64, for example, sample -1 gives -((1 + 63) / 64) = -1 and sample -65 gives
    // -2, where plain integer division would give 0 and -1.
    return sample >= 0 ? sample / step : -((-sample + step - 1) / step);
}

float finiteOr (const juce::var& v, float fallback)
{
    // The fallback covers only NaN and infinity. A missing property arrives as a void var and
    // converts to 0, so callers whose default is not 0 also pass that default to getProperty.
    const auto f = (double)v;
    return std::isfinite (f) ? (float)f : fallback;
}
} // namespace

//==============================================================================
Modifier::Modifier (Edit& e, const juce::ValueTree& v)
    : state (v)
    , edit (&e)
{
    // readState is pure virtual at this point and cannot be called here, so each derived
    // constructor calls it once its own atomics exist.
    state.addListener (this);
}

Modifier::~Modifier()
{
    state.removeListener (this);
}

bool Modifier::initialise (double newSampleRate, bool forceReset)
{
    // Written as a negated test so that NaN fails it too. A refused rate leaves the previous one
    // in force.
    if (! (newSampleRate > 0.0 && std::isfinite (newSampleRate)))
        return false;

    if (! forceReset && newSampleRate == initialisedRate)
        return false;

    initialisedRate = newSampleRate;
    // The rate is stored before reset, so the block that picks up a follower's reset already
    // computes its coefficients from the new rate.
    sampleRate.store (newSampleRate);
    reset();
    return true;
}

void Modifier::setProperty (const juce::Identifier& name, const juce::var& value)
{
    // Once the edit is gone the setter does nothing. Otherwise the atomics are not written here:
    // the property change comes back through valueTreePropertyChanged, the same path that undo
    // takes.
    if (auto* e = edit.get())
        state.setProperty (name, value, &e->getUndoManager());
}

void Modifier::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (tree == state)
        readState();
}

//==============================================================================
LFOModifier::LFOModifier (Edit& e, const juce::ValueTree& v)
    : Modifier (e, v)
{
    readState();
}

void LFOModifier::readState()
{
    // The limits are applied here as well as in the setters, because undo or a loaded state can
    // change the node without a setter. A stored wave of 7.4 rounds to 7 and is limited to 5.
    wave.store (juce::jlimit (0, (int)random, juce::roundToInt (finiteOr (state[ids::wave], 0.0f))));
    rate.store (juce::jlimit (0.0f, maxRateHz, finiteOr (state.getProperty (ids::rate, 1.0), 1.0f)));
    depth.store (juce::jlimit (0.0f, 1.0f, finiteOr (state.getProperty (ids::depth, 1.0), 1.0f)));
    bipolar.store ((bool)state.getProperty (ids::bipolar, true));
    // Phase is not wrapped on reading, since waveAt splits off whole cycles itself.
    phase.store (finiteOr (state[ids::phase], 0.0f));
}

void LFOModifier::setWave (float shapeNumber)
{
    if (std::isfinite (shapeNumber))
        setProperty (ids::wave, juce::jlimit (0, (int)random, juce::roundToInt (shapeNumber)));
}

void LFOModifier::setRateHz (float hz)
{
    if (std::isfinite (hz))
        setProperty (ids::rate, juce::jlimit (0.0f, maxRateHz, hz));
}

void LFOModifier::setDepth (float d)
{
    if (std::isfinite (d))
        setProperty (ids::depth, juce::jlimit (0.0f, 1.0f, d));
}

void LFOModifier::setBipolar (bool b)
{
    setProperty (ids::bipolar, b);
}

void LFOModifier::setPhase (float cycles)
{
    // Wraps into one cycle: 1.25 is stored as 0.25, and -0.25 becomes -0.25 - (-1) = 0.75.
    if (std::isfinite (cycles))
        setProperty (ids::phase, cycles - std::floor (cycles));
}

float LFOModifier::waveAt (int shape, double cycles) noexcept
{
    // floor rather than truncation keeps x from going negative before edit time 0: -0.25 cycles
    // gives whole = -1 and x = 0.75, so the wave runs on unbroken through zero.
    const double whole = std::floor (cycles);
    const double x = cycles - whole;

    switch (shape)
    {
        case triangle:
            // Three straight pieces that meet at the corners: x = 0.25 gives 2 - 1 = 1, x = 0.5
            // gives 0, and x = 0.75 gives 3 - 4 = -1.
            return (float)(x < 0.25 ? 4.0 * x : (x < 0.75 ? 2.0 - 4.0 * x : 4.0 * x - 4.0));
        case sawUp:
            return (float)(2.0 * x - 1.0);
        case sawDown:
            return (float)(1.0 - 2.0 * x);
        case square:
            return x < 0.5 ? 1.0f : -1.0f;
        case random:
        {
            // A fixed integer hash of the cycle number: the same steps on every run.
            auto h = (juce::uint64) (juce::int64)whole * 0x9E3779B97F4A7C15ull;
            h ^= h >> 31;
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 29;
            // Only the top 53 bits are kept, as many as a double holds exactly. Dividing by 2^53
            // gives 0 up to but not including 1, which is then stretched to -1..1; a value of 2^52
            // becomes 0.5 and then 0.
            return (float)((double)(h >> 11) / (double)(1ull << 53) * 2.0 - 1.0);
        }
        case sine:
        default:
            return (float)std::sin (juce::MathConstants<double>::twoPi * x);
    }
}

float LFOModifier::getValueAt (double editSeconds) const noexcept
{
    if (! std::isfinite (editSeconds))
        return 0.0f;

    // The position is computed in double because a float would lose the fraction late in an edit:
    // at 100 Hz after an hour it is 360000 cycles, where neighbouring floats are about 0.03 cycles
    // apart.
    const double cycles =
        (double)rate.load (std::memory_order_relaxed) * editSeconds + phase.load (std::memory_order_relaxed);
    const float w = waveAt (wave.load (std::memory_order_relaxed), cycles);
    const float d = depth.load (std::memory_order_relaxed);
    // The unipolar form shifts the wave up before scaling: with depth 0.5, w = -1 gives 0, w = 0
    // gives 0.25 and w = 1 gives 0.5.
    return bipolar.load (std::memory_order_relaxed) ? d * w : d * 0.5f * (w + 1.0f);
}

//==============================================================================
EnvelopeFollowerModifier::EnvelopeFollowerModifier (Edit& e, const juce::ValueTree& v)
    : Modifier (e, v)
{
    // The arrays have no initialisers in the class, so every slot is filled here. -1 marks a slot
    // as unrecorded, a number that no step from edit sample 0 onwards has.
    for (auto& s : recordedStep)
        s.store (-1);

    for (auto& l : recordedLevel)
        l.store (0.0f);

    readState();
}

void EnvelopeFollowerModifier::readState()
{
    // The lower limit keeps both times above zero, which matters because processTrackOutput
    // divides by them.
    attackMs.store (juce::jlimit (minTimeMs, maxTimeMs, finiteOr (state.getProperty (ids::attack, 10.0), 10.0f)));
    releaseMs.store (juce::jlimit (minTimeMs, maxTimeMs, finiteOr (state.getProperty (ids::release, 150.0), 150.0f)));
    depth.store (juce::jlimit (-1.0f, 1.0f, finiteOr (state.getProperty (ids::depth, 1.0), 1.0f)));
}

void EnvelopeFollowerModifier::setAttackMs (float ms)
{
    if (std::isfinite (ms))
        setProperty (ids::attack, juce::jlimit (minTimeMs, maxTimeMs, ms));
}

void EnvelopeFollowerModifier::setReleaseMs (float ms)
{
    if (std::isfinite (ms))
        setProperty (ids::release, juce::jlimit (minTimeMs, maxTimeMs, ms));
}

void EnvelopeFollowerModifier::setDepth (float d)
{
    if (std::isfinite (d))
        setProperty (ids::depth, juce::jlimit (-1.0f, 1.0f, d));
}

void EnvelopeFollowerModifier::reset()
{
    // The audio thread owns the envelope; it clears it at its next block.
    resetPending.store (true, std::memory_order_release);
}

float EnvelopeFollowerModifier::getValueAt (double editSeconds) const noexcept
{
    // Far beyond any edit, and out of reach of 64-bit sample positions.
    if (! (std::abs (editSeconds) < 1.0e9))
        return 0.0f;

    // Initialised but not yet fed: the envelope starts from silence.
    if (resetPending.load (std::memory_order_acquire))
        return 0.0f;

    const auto step = stepOf (timeToSample (editSeconds, sampleRate.load (std::memory_order_relaxed)));
    // The second remainder brings negative steps into range: step -1 gives (-1 + 512) % 512 = 511.
    // Steps 512 apart share a slot, so the stored step number must be compared before the level is
    // used.
    const auto slot = (size_t)(((step % recordLength) + recordLength) % recordLength);
    float level;

    // This acquire pairs with the release store in processTrackOutput: a reader that sees the step
    // number also sees the level written before it.
    if (recordedStep[slot].load (std::memory_order_acquire) == step)
    {
        level = recordedLevel[slot].load (std::memory_order_relaxed);
    }
    else
    {
        const auto latest = latestStep.load (std::memory_order_acquire);
        // With the latest step at 100, a request for step 300 is 200 steps away and gets the
        // latest level, while step 700 is 600 away and gets 0. The distance counts in both
        // directions, so a jump back in time is treated alike.
        level = (latest >= 0 && std::abs (step - latest) <= recordLength) ? latestLevel.load (std::memory_order_relaxed)
                                                                          : 0.0f;
    }

    // The envelope can exceed 1 on a loud track. It is limited only when read, so the recorded
    // levels and the release keep following the true peak.
    return depth.load (std::memory_order_relaxed) * juce::jlimit (0.0f, 1.0f, level);
}

void EnvelopeFollowerModifier::processTrackOutput (const juce::AudioBuffer<float>& buffer, int numSamples,
                                                   juce::int64 editStartSample) noexcept
{
    // Test and clear are one atomic step, so a reset requested after it stays pending for the next
    // block. This comes before the early returns, so even an empty block carries out a pending
    // reset.
    if (resetPending.exchange (false, std::memory_order_acq_rel))
    {
        envelope = 0.0f;

        for (auto& s : recordedStep)
            s.store (-1, std::memory_order_relaxed);

        latestStep.store (-1, std::memory_order_relaxed);
        latestLevel.store (0.0f, std::memory_order_relaxed);
    }

    numSamples = juce::jmin (numSamples, buffer.getNumSamples());

    if (numSamples <= 0)
        return;

    const double rate = sampleRate.load (std::memory_order_relaxed);
    // The share of the remaining distance covered per sample. For 10 ms at 44100 Hz it is 1 -
    // exp(-1/441), about 0.00227, so after 441 samples a step has covered 1 - 1/e, or 63 %.
    const float attackCoeff = (float)(1.0 - std::exp (-1000.0 / (attackMs.load() * rate)));
    const float releaseCoeff = (float)(1.0 - std::exp (-1000.0 / (releaseMs.load() * rate)));

    const float* left = buffer.getNumChannels() > 0 ? buffer.getReadPointer (0) : nullptr;
    // A mono buffer uses its one channel for both sides, so the larger of the two is simply that
    // channel.
    const float* right = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : left;

    if (left == nullptr)
        return;

    // A cleared buffer still goes through the loop, because the envelope has to fall and the steps
    // have to be recorded during silence.
    const bool silent = buffer.hasBeenCleared();
    const auto stepSamples = (juce::int64)AutomatableParameter::automationStepSamples;
    float env = envelope;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto position = editStartSample + i;

        // The level at a step covers the samples before it, so a parameter
        // evaluated there never hears the future.
        if (position % stepSamples == 0)
        {
            const auto step = stepOf (position);
            const auto slot = (size_t)(((step % recordLength) + recordLength) % recordLength);
            // The level must be stored before its step number. In the other order, a reader could
            // match the step and pick up the level of an older one from the same slot.
            recordedLevel[slot].store (env, std::memory_order_relaxed);
            recordedStep[slot].store (step, std::memory_order_release);
            latestLevel.store (env, std::memory_order_relaxed);
            latestStep.store (step, std::memory_order_release);
        }

        const float in = silent ? 0.0f : juce::jmax (std::abs (left[i]), std::abs (right[i]));

        // A NaN or infinite sample is skipped. Once in env it would stay there, since each later
        // value is computed from the previous one.
        if (std::isfinite (in))
            env += (in - env) * (in > env ? attackCoeff : releaseCoeff);
    }

    // Keep denormals out of a long release tail.
    envelope = env < 1.0e-12f ? 0.0f : env;
}

//==============================================================================
ModifierList::ModifierList (Edit& e, const juce::ValueTree& v)
    : state (v)
    , edit (e)
{
    // Children already in the node get their objects first; the listener then handles later
    // changes only.
    rebuild();
    state.addListener (this);
}

ModifierList::~ModifierList()
{
    state.removeListener (this);
}

Modifier::Ptr ModifierList::createModifier (const juce::ValueTree& v)
{
    if (v.hasType (LFOModifier::modifierType))
        return new LFOModifier (edit, v);

    if (v.hasType (EnvelopeFollowerModifier::modifierType))
        return new EnvelopeFollowerModifier (edit, v);

    // A node of unknown type stays in the tree but gets no object, so an index into modifiers need
    // not equal the child index in state.
    return {};
}

void ModifierList::rebuild()
{
    juce::ReferenceCountedArray<Modifier> next;

    // Keep the objects (and their running state) of nodes that stay.
    for (auto child : state)
    {
        Modifier::Ptr m;

        for (auto* existing : modifiers)
            if (existing->state == child)
                m = existing;

        if (m == nullptr)
            m = createModifier (child);

        if (m != nullptr)
            next.add (m);
    }

    // The old array now sits in next and is released on return. A dropped modifier lives on if
    // something else still holds a reference.
    modifiers.swapWith (next);
}

void ModifierList::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    if (parent == state)
        rebuild();
}

void ModifierList::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    if (parent == state)
        rebuild();
}

void ModifierList::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent == state)
        rebuild();
}

void ModifierList::insertNode (juce::ValueTree node, int index)
{
    // Ids are numbers unique in the edit, so a copy of the edit keeps its links.
    juce::int64 highest = 0;

    for (auto* track : edit.getAudioTracks())
        for (auto child : track->getModifierList().state)
            highest = juce::jmax (highest, (juce::int64)child[Modifier::idProperty]);

    // With ids 2 and 7 in use the next is 8. The highest number can be handed out again after its
    // modifier is removed, so assignments must go along with their modifier, as removeModifier
    // sees to.
    for (auto child : state)
        highest = juce::jmax (highest, (juce::int64)child[Modifier::idProperty]);

    // The id is set before the node joins the tree and without undo, so undoing the insert takes
    // out the whole node in one action and rebuild finds the id already there.
    node.setProperty (Modifier::idProperty, juce::String (highest + 1), nullptr);
    state.addChild (node, index, &edit.getUndoManager());
}

LFOModifier::Ptr ModifierList::insertLFO (int index)
{
    juce::ValueTree node (LFOModifier::modifierType);
    insertNode (node, index);
    // addChild calls valueTreeChildAdded synchronously, so rebuild has already created the object
    // by the time it is looked up.
    return dynamic_cast<LFOModifier*> (findModifierByID (node[Modifier::idProperty].toString()).get());
}

EnvelopeFollowerModifier::Ptr ModifierList::insertEnvelopeFollower (int index)
{
    juce::ValueTree node (EnvelopeFollowerModifier::modifierType);
    insertNode (node, index);
    return dynamic_cast<EnvelopeFollowerModifier*> (findModifierByID (node[Modifier::idProperty].toString()).get());
}

bool ModifierList::removeModifier (Modifier* m)
{
    if (m == nullptr || ! modifiers.contains (m))
        return false;

    // Removing the node makes rebuild drop the list's reference, so this one keeps m and its state
    // alive until the function ends.
    Modifier::Ptr keep (m);
    const auto id = m->getModifierID();
    auto& um = edit.getUndoManager();

    // Assignments can sit on plug-ins of other tracks, so the whole edit is searched. Counting
    // down keeps the remaining indices valid as children are removed.
    for (auto* plugin : edit.getAllPlugins())
        for (int i = plugin->state.getNumChildren(); --i >= 0;)
        {
            auto child = plugin->state.getChild (i);

            if (child.hasType (AutomatableParameter::assignmentType) &&
                child[AutomatableParameter::sourceProperty].toString() == id)
                plugin->state.removeChild (i, &um);
        }

    // The modifier goes after its assignments. Undo runs in reverse, so the modifier is back
    // before the assignments that refer to it.
    state.removeChild (m->state, &um);
    return true;
}

Modifier::Ptr ModifierList::findModifierByID (const juce::String& id) const
{
    for (auto* m : modifiers)
        if (m->getModifierID() == id)
            return m;

    return {};
}

//==============================================================================
Modifier::Ptr findModifierInEdit (const Edit& edit, const juce::String& id)
{
    // A modifier whose node lacks an id reports an empty string, which an empty search would
    // otherwise match.
    if (id.isEmpty())
        return {};

    for (auto* track : edit.getAudioTracks())
        if (auto m = track->getModifierList().findModifierByID (id))
            return m;

    return {};
}

bool feedsModulationOf (AudioTrack& source, AudioTrack& target)
{
    juce::StringArray followers;

    // LFOs are left out because their value depends on edit time alone and puts no demand on the
    // order of tracks.
    for (auto* m : source.getModifierList().getModifiers())
        if (m->listensToTrackAudio())
            followers.add (m->getModifierID());

    if (followers.isEmpty())
        return false;

    for (auto* plugin : target.getPluginList().getPlugins())
        for (auto child : plugin->state)
            if (child.hasType (AutomatableParameter::assignmentType) &&
                followers.contains (child[AutomatableParameter::sourceProperty].toString()))
                return true;

    return false;
}

} // namespace vexadaw::engine
