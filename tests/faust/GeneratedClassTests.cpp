// Every generated Faust class against the shared class frame, plus the
// factory and the control collector. The table-driven suite walks the
// generator's registry, so a newly generated class joins it without edits.

#include "plugins/faust/BuiltinDsp.h"
#include "plugins/faust/FaustZoneUI.h"
#include "FaustRegistry.h"
#include "support/DspProbe.h"

#include <faust/dsp/dsp.h>
#include <faust/gui/meta.h>
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstring>
#include <set>
#include <typeinfo>

using namespace vexadaw;
namespace pr = vexadaw::probe;

namespace
{
// Builds the class name the generator is expected to use: each underscore is dropped and the
// character after it, like the first one, goes to upper case, so "hat_metal" gives "HatMetal" and
// "kick_808" gives "Kick808" (a digit has no upper case). The cast to unsigned char is needed
// because toupper is undefined for negative char values.
std::string className (const std::string& id)
{
    std::string out;
    bool up = true;
    for (char c : id)
    {
        if (c == '_')
        {
            up = true;
            continue;
        }
        out += up ? (char)std::toupper ((unsigned char)c) : c;
        up = false;
    }
    return out;
}

// typeid on a reference to a polymorphic object yields the dynamic type, so this names the
// generated class and not ::dsp. __cxa_demangle returns a malloc'ed buffer, which is why it is
// copied into the string first and then released with free. If demangling fails, the mangled name
// is returned.
std::string demangledType (::dsp& d)
{
    int status = 0;
    char* name = abi::__cxa_demangle (typeid (d).name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name != nullptr ? name : typeid (d).name();
    std::free (name);
    return result;
}

// Records every UI call in order.
struct RecordingUI : public UI
{
    // For calls without a range, such as boxes and buttons, init, min and max stay 0.
    struct Call
    {
        std::string kind, label;
        float init = 0, min = 0, max = 0;
    };
    std::vector<Call> calls;

    void openTabBox (const char* l) override { calls.push_back ({ "tab", l }); }
    void openHorizontalBox (const char* l) override { calls.push_back ({ "hbox", l }); }
    void openVerticalBox (const char* l) override { calls.push_back ({ "vbox", l }); }
    void closeBox() override { calls.push_back ({ "close", "" }); }
    void addButton (const char* l, float*) override { calls.push_back ({ "button", l }); }
    void addCheckButton (const char* l, float*) override { calls.push_back ({ "check", l }); }
    void addVerticalSlider (const char* l, float*, float i, float a, float b, float) override
    {
        calls.push_back ({ "vslider", l, i, a, b });
    }
    void addHorizontalSlider (const char* l, float*, float i, float a, float b, float) override
    {
        calls.push_back ({ "hslider", l, i, a, b });
    }
    void addNumEntry (const char* l, float*, float i, float a, float b, float) override
    {
        calls.push_back ({ "entry", l, i, a, b });
    }
    void addHorizontalBargraph (const char* l, float*, float, float) override { calls.push_back ({ "bargraph", l }); }
    void addVerticalBargraph (const char* l, float*, float, float) override { calls.push_back ({ "bargraph", l }); }
    void addSoundfile (const char* l, const char*, Soundfile**) override { calls.push_back ({ "soundfile", l }); }
    // A declare counts as a call of its own, with its key as the label. The frame test accepts
    // only sliders, buttons and check buttons between the outer box calls, so a class that
    // declares control metadata there fails it.
    void declare (float*, const char* k, const char*) override { calls.push_back ({ "declare", k }); }
};

// Keeps the pairs in a vector rather than a map, so that the order of the keys and repeated keys
// stay visible to the test.
struct RecordingMeta : public Meta
{
    std::vector<std::pair<std::string, std::string>> pairs;
    void declare (const char* k, const char* v) override { pairs.push_back ({ k, v }); }
};

// Instruments that must not offer a "freq" control. An instrument outside this set must have one,
// so a new unpitched class has to be entered here.
const std::set<std::string> noFreqIds{ "clap_909",  "cowbell", "hat",   "hat_metal",
                                       "rev_crash", "shaker",  "snare", "test_sine" };

// Compares bits, not values: 0.0f and -0.0f count as different, while NaNs with the same bits
// count as equal. The sizes are checked first because memcmp reads a[c].size() floats from both
// sides.
bool sameBytes (const pr::Channels& a, const pr::Channels& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t c = 0; c < a.size(); ++c)
        if (a[c].size() != b[c].size() || std::memcmp (a[c].data(), b[c].data(), a[c].size() * sizeof (float)) != 0)
            return false;
    return true;
}

// The channels differ in pitch and phase, so a class that swaps or merges them gives other
// samples: at freq 220 the left channel carries 220 Hz and the right 330 Hz. sampleRate must not
// be 0, since the time of each frame is divided by it.
pr::Channels testInput (int frames, double sampleRate, double freq)
{
    pr::Channels in (2, pr::Buffer ((size_t)frames));
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / sampleRate;
        in[0][(size_t)i] = (float)(0.5 * std::sin (2.0 * M_PI * freq * t));
        in[1][(size_t)i] = (float)(0.5 * std::sin (2.0 * M_PI * freq * 1.5 * t + 0.3));
    }
    return in;
}

class GeneratedClass : public ::testing::TestWithParam<GeneratedFaustClass>
{
protected:
    // Every compute call of a test body runs with the flags the program's DSP
    // threads set, so that direct calls and probe renders agree to the bit.
    juce::ScopedNoDenormals noDenormals;

    std::string id() const { return GetParam().id; }
    bool isEffect() const { return isBuiltinEffectId (id()); }
    // The registry's create function hands over a raw pointer, which is owned from here on. Every
    // call gives a separate, uninitialised instance, so callers run init or a probe render before
    // using it.
    std::unique_ptr<::dsp> make() const { return std::unique_ptr<::dsp> (GetParam().create()); }

    // The common test signal: a 220 Hz note at gain 0.8 whose gate falls halfway through. Tests
    // that render by hand must drop the gate at the same frame, frames / 2, to match it.
    pr::RenderSpec noteSpec (int rate, int frames) const
    {
        auto spec = pr::note (rate, frames, 220.0f, 0.8f, frames / 2);
        if (isEffect())
        {
            // Effects have no gate control; they are driven by an input signal instead of a note.
            spec.gate.clear();
            // The clamp test passes rates of 0 and below. A rate of 1 stands in for them here,
            // which avoids the division by zero in testInput.
            spec.inputs = testInput (frames, rate > 0 ? rate : 1, 220.0);
        }
        return spec;
    }

    /** An instance at 48 kHz set up as noteSpec's render sets it up, computing
        by hand into `out`: advance (n) renders the next n frames. */
    struct HandRender
    {
        std::unique_ptr<::dsp> d;
        FaustZoneUI ui;
        pr::Channels out;
        // Cursors into spec.inputs and out, not owners. The spec must outlive this object, and
        // neither set of buffers may be resized while it renders.
        std::vector<float*> ins, outs;

        // Members are initialised in the order of their declaration, so out has its buffers before
        // outs takes their addresses. The spec comes by non-const reference because compute wants
        // float* inputs.
        HandRender (std::unique_ptr<::dsp> instance, pr::RenderSpec& spec)
            : d (std::move (instance))
            , out (2, pr::Buffer ((size_t)spec.frames, 0.0f))
            , outs{ out[0].data(), out[1].data() }
        {
            // init puts the controls back to their defaults, so freq and gain can only be set
            // after it. Labels a class lacks are ignored by setByLabel. The gate is left to the
            // caller, who decides at which frame it changes.
            d->init (48000);
            d->buildUserInterface (&ui);
            ui.setByLabel ("freq", spec.freq);
            ui.setByLabel ("gain", spec.gain);
            for (auto& ch : spec.inputs)
                ins.push_back (ch.data());
        }

        // The cursors move on with each block, so the next call continues behind the last one. The
        // lengths of all calls together must not exceed spec.frames, or compute runs past the
        // buffers.
        void advance (int n)
        {
            d->compute (n, ins.data(), outs.data());
            for (auto& p : ins)
                p += n;
            for (auto& p : outs)
                p += n;
        }
    };
};
} // namespace

TEST_P (GeneratedClass, FrameNamingPortsControlsAndMetadata)
{
    auto d = make();
    ASSERT_NE (d, nullptr);
    // For the id "kick_808" this expects "fg_kick_808::Kick808": the namespace keeps the id as it
    // is, the class name does not.
    EXPECT_EQ (demangledType (*d), "fg_" + id() + "::" + className (id()));
    EXPECT_EQ (d->getNumInputs(), isEffect() ? 2 : 0);
    EXPECT_EQ (d->getNumOutputs(), 2);

    d->init (48000);
    RecordingUI ui;
    d->buildUserInterface (&ui);
    // An assertion that ends the test, because front() and back() below are undefined on an empty
    // vector.
    ASSERT_GE (ui.calls.size(), 2u);
    EXPECT_EQ (ui.calls.front().kind, "vbox");
    EXPECT_EQ (ui.calls.front().label, id());
    EXPECT_EQ (ui.calls.back().kind, "close");

    std::map<std::string, RecordingUI::Call> controls;
    std::string previous;
    // Leaves out the first call, the enclosing box, and the last, its close. A nested box would
    // fail the kind check, so the controls have to lie flat in one group.
    for (size_t i = 1; i + 1 < ui.calls.size(); ++i)
    {
        const auto& c = ui.calls[i];
        SCOPED_TRACE (c.label);
        EXPECT_TRUE (c.kind == "hslider" || c.kind == "button" || c.kind == "check") << c.kind;
        // The first control has no predecessor to compare with. The comparison is strict, so a
        // label that occurs twice fails as well.
        if (i > 1)
        {
            EXPECT_LT (previous, c.label) << "controls must come in ascending byte order";
        }
        previous = c.label;
        if (c.kind == "button")
        {
            EXPECT_EQ (c.label, "gate");
        }
        if (c.kind == "check")
        {
            EXPECT_EQ (id(), "fx_polarity");
        }
        if (c.kind == "hslider")
        {
            EXPECT_LT (c.min, c.max);
            EXPECT_GE (c.init, c.min);
            EXPECT_LE (c.init, c.max);
        }
        controls[c.label] = c;
    }

    if (isEffect())
    {
        EXPECT_EQ (controls.count ("gate"), 0u);
    }
    else if (id() != "test_sine")
    {
        EXPECT_EQ (controls.count ("gate"), 1u);
        // Stops here if "gain" is absent, since controls["gain"] would otherwise insert an empty
        // entry and the range checks would test that.
        ASSERT_EQ (controls.count ("gain"), 1u);
        EXPECT_EQ (controls["gain"].min, 0.0f);
        EXPECT_EQ (controls["gain"].max, 1.0f);
        EXPECT_EQ (controls.count ("freq"), noFreqIds.count (id()) ? 0u : 1u);
    }
    else
    {
        EXPECT_TRUE (controls.empty());
    }

    RecordingMeta meta;
    d->metadata (&meta);
    std::map<std::string, std::string> keys;
    for (size_t i = 0; i < meta.pairs.size(); ++i)
    {
        if (i > 0)
        {
            // Strictly ascending keys also rule out a repeated key, which the map filled below
            // would hide.
            EXPECT_LT (meta.pairs[i - 1].first, meta.pairs[i].first);
        }
        keys[meta.pairs[i].first] = meta.pairs[i].second;
    }
    // A missing key makes operator[] return an empty string, so the comparison fails instead of
    // crashing.
    EXPECT_EQ (keys["name"], id());
    EXPECT_EQ (keys["filename"], id() + ".dsp");
    // The space after the name ends the match: without it, "-cn Hat" would also be found in "-cn
    // HatMetal".
    EXPECT_NE (keys["compile_options"].find ("-cn " + className (id()) + " "), std::string::npos);
    EXPECT_NE (keys["compile_options"].find ("-single"), std::string::npos);
}

TEST_P (GeneratedClass, ZoneUIResetsEveryZoneAndDatedComputeMatches)
{
    auto d = make();
    d->init (48000);
    FaustZoneUI ui;
    d->buildUserInterface (&ui);
    for (auto& [label, spec] : ui.specs)
        *spec.zone = spec.max + 12.0f;
    ui.clear();
    d->buildUserInterface (&ui);
    for (auto& [label, spec] : ui.specs)
    {
        // Each zone was pushed to max + 12 before, a value no default inside the range can have.
        // Equality therefore shows that building the interface wrote the default into the zone.
        EXPECT_EQ (*spec.zone, spec.init) << label;
        EXPECT_EQ (ui.zones[label], spec.zone);
    }

    // compute with a date renders exactly what compute without one renders.
    auto a = make();
    auto b = make();
    const int frames = 1024;
    auto spec = noteSpec (48000, frames);
    auto expected = pr::render (*a, spec);

    // Repeats by hand what the probe render does with the same spec: initialise, set the controls,
    // raise the gate, and drop it after 512 of the 1024 frames.
    b->init (48000);
    pr::ProbeUI zones;
    b->buildUserInterface (&zones);
    zones.set ("freq", spec.freq);
    zones.set ("gain", spec.gain);
    zones.set ("gate", 1.0f);
    pr::Channels out (2, pr::Buffer ((size_t)frames));
    std::vector<float*> ins, outs{ out[0].data(), out[1].data() };
    for (auto& ch : spec.inputs)
        ins.push_back (ch.data());
    // The two dates are arbitrary and even run backwards, so a class that let them influence the
    // samples would differ from the render without dates.
    b->compute (12345.0, frames / 2, ins.data(), outs.data());
    zones.set ("gate", 0.0f);
    for (auto& p : ins)
        p += frames / 2;
    for (auto& p : outs)
        p += frames / 2;
    b->compute (99.0, frames / 2, ins.data(), outs.data());
    EXPECT_TRUE (sameBytes (expected, out));
}

TEST_P (GeneratedClass, EmptyBlocksResetsAndClonesKeepTheStateContract)
{
    const int frames = 1024;
    auto spec = noteSpec (48000, frames);
    auto reference = make();
    const auto expected = pr::render (*reference, spec);

    // Blocks of 0 and of a negative count write nothing and change no state:
    // rendering with them in between gives the same samples.
    HandRender hand (make(), spec);
    // These are references into hand, not copies: ins and outs move on here too whenever advance
    // runs.
    auto& [d, ui, out, ins, outs] = hand;
    ui.setByLabel ("gate", 1.0f);
    // A marker that shows whether an empty block writes its first sample. The first real block
    // overwrites it.
    out[0][0] = out[1][0] = 77.0f;
    // The gate is already up when the empty blocks come, so a class that took note of its rising
    // edge in them would start the note differently afterwards.
    d->compute (0, ins.data(), outs.data());
    d->compute (-3, ins.data(), outs.data());
    EXPECT_EQ (out[0][0], 77.0f);
    EXPECT_EQ (out[1][0], 77.0f);
    hand.advance (frames / 2);
    ui.setByLabel ("gate", 0.0f);
    // The same check for the falling gate: the release must begin with the next real block.
    d->compute (0, ins.data(), outs.data());
    hand.advance (frames / 2);
    EXPECT_TRUE (sameBytes (expected, out));

    // instanceResetUserInterface writes back exactly the declared defaults.
    for (auto& [label, zone] : ui.specs)
        *zone.zone = zone.max + 3.0f;
    // The zones stand at max + 3, outside their range, so only a reset that really writes each of
    // them can pass.
    d->instanceResetUserInterface();
    for (auto& [label, zone] : ui.specs)
        EXPECT_EQ (*zone.zone, zone.init) << label;

    // A clone of the running instance takes neither its state nor its control
    // values: once initialised it renders what a fresh instance renders.
    if (! ui.specs.empty())
        *ui.specs.begin()->second.zone = ui.specs.begin()->second.max;
    // By now the original has rendered a whole note and its first control, if it has one, stands
    // at its maximum. Anything the clone carried over would show against the render of the fresh
    // instance. clone() returns a raw pointer, owned here.
    std::unique_ptr<::dsp> copy (d->clone());
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (demangledType (*copy), demangledType (*d));
    EXPECT_TRUE (sameBytes (expected, pr::render (*copy, spec)));
}

TEST_P (GeneratedClass, UnevenBlocksRenderTheBytesOfEvenOnes)
{
    // compute() keeps its state in locals while it runs and hands it back as
    // it returns: blocks of any length, one sample included, continue
    // exactly where the last one stopped.
    const int frames = 2048;
    auto spec = noteSpec (48000, frames);
    auto reference = make();
    const auto expected = pr::render (*reference, spec);

    HandRender hand (make(), spec);
    const int lengths[] = { 1, 3, 64, 7, 100, 1, 13 };
    size_t next = 0;
    auto advanceUnevenly = [&] (int frameCount)
    {
        for (int done = 0; done < frameCount;)
        {
            // The last block is cut so that the gate changes exactly at frame 1024. The list sums
            // to 189: five rounds make 945 frames, then 1, 3, 64 and 7 reach 1020, and the 100 is
            // cut to 4. As next is kept between the two calls, the second half begins with the 1
            // and 13 at the end of the list.
            const int n = std::min (lengths[next++ % std::size (lengths)], frameCount - done);
            hand.advance (n);
            done += n;
        }
    };
    hand.ui.setByLabel ("gate", 1.0f);
    advanceUnevenly (frames / 2);
    hand.ui.setByLabel ("gate", 0.0f);
    advanceUnevenly (frames / 2);
    EXPECT_TRUE (sameBytes (expected, hand.out));
}

TEST_P (GeneratedClass, SampleRateIsClampedForConstantsOnly)
{
    // Each given rate with the rate whose sound it must have: the constants are computed for a
    // rate held between 1 and 192000.
    const std::vector<std::pair<int, int>> pairs{ { 0, 1 }, { -5, 1 }, { 384000, 192000 } };
    for (auto [given, clamped] : pairs)
    {
        SCOPED_TRACE (given);
        auto a = make();
        auto b = make();
        auto specA = noteSpec (given, 512);
        auto specB = noteSpec (clamped, 512);
        // noteSpec derives an effect's input from the rate, so 384000 and 192000 would get
        // different signals. With the input shared, only the classes' own constants can make the
        // outputs differ.
        specA.inputs = specB.inputs;
        auto outA = pr::render (*a, specA);
        auto outB = pr::render (*b, specB);
        // The reported rate stays the one given, not the clamped one.
        EXPECT_EQ (a->getSampleRate(), given);
        EXPECT_TRUE (sameBytes (outA, outB));
    }
}

TEST_P (GeneratedClass, InstrumentIsSilentUntilTheGateRises)
{
    auto d = make();
    d->init (48000);
    FaustZoneUI ui;
    d->buildUserInterface (&ui);
    if (isEffect() || ! ui.hasZone ("gate"))
        return; // effects and test_sine have no gate
    // Pitch and gain are set to values that would sound, so silence can only come from the gate
    // being down.
    pr::RenderSpec spec;
    spec.frames = 4096;
    spec.freq = 440.0f;
    spec.gain = 1.0f;
    auto out = pr::render (*d, spec);
    // highgain_guitar's biased first clipper meets empty highpass histories:
    // its output starts with a transient that settles within about 21 ms.
    const int from = id() == "highgain_guitar" ? 48000 * 30 / 1000 : 0;
    // A limit of 0 demands samples of exactly zero. For highgain_guitar the first 30 ms, 1440
    // frames, are skipped and the rest may reach 1e-3, which is -60 dB.
    const double limit = id() == "highgain_guitar" ? 1.0e-3 : 0.0;
    for (auto& ch : out)
        EXPECT_LE (pr::peak (ch, from), limit);
}

TEST_P (GeneratedClass, StaysFiniteWithEveryControlAtItsLimits)
{
    // Serves only to read the controls and their ranges; the renders below use instances of their
    // own.
    auto probe = make();
    probe->init (48000);
    FaustZoneUI ui;
    probe->buildUserInterface (&ui);

    // All controls at their minimum, all at their maximum, then each control
    // alone at either end (the others at their defaults).
    std::vector<std::map<std::string, float>> settings (2);
    for (auto& [label, spec] : ui.specs)
    {
        // The note plays the gate and the pitch loop sets the frequency, so neither is varied
        // here.
        if (label == "gate" || label == "freq")
            continue;
        settings[0][label] = spec.min;
        settings[1][label] = spec.max;
        // Two more settings for each control: five controls give 2 + 10 = 12 settings, and with
        // three pitches 36 renders. A class without controls keeps just the two empty settings and
        // is rendered at its defaults.
        settings.push_back ({ { label, spec.min } });
        settings.push_back ({ { label, spec.max } });
    }

    for (float pitch : { 30.0f, 440.0f, 12500.0f })
        for (const auto& controls : settings)
        {
            // A new instance for each render, so that a NaN left in the state of one setting can't
            // spoil the next.
            auto d = make();
            auto spec = noteSpec (48000, 1024);
            // Replaces noteSpec's 220 Hz. Effects get their input at this pitch instead; at 12500
            // Hz the right channel carries 18750 Hz, still below half the sample rate.
            spec.freq = pitch;
            spec.controls = controls;
            if (isEffect())
                spec.inputs = testInput (1024, 48000, pitch);
            auto out = pr::render (*d, spec);
            ASSERT_TRUE (pr::allFinite (out))
                << "pitch " << pitch << ", " << controls.size() << " controls set, first "
                << (controls.empty() ? std::string()
                                     : controls.begin()->first + "=" + std::to_string (controls.begin()->second));
        }
}

// The id becomes the last part of the test name. GoogleTest accepts only letters, digits and
// underscores there and wants each name once, so ids must keep to that.
INSTANTIATE_TEST_SUITE_P (Registry, GeneratedClass, ::testing::ValuesIn (generatedFaustClasses()),
                          [] (const auto& p) { return std::string (p.param.id); });
// With an empty registry the suite has no tests, which GoogleTest reports as a failure unless it
// is allowed here.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (GeneratedClass);

TEST (BuiltinFactory, IdListHasAll130InListOrder)
{
    const auto& ids = faustIds();
    ASSERT_EQ (ids.size(), 130u);
    EXPECT_EQ (ids.front(), "accordion");
    EXPECT_EQ (ids.back(), "zurna");
    // The same address on a second call: the list is one shared object, not built anew for each
    // caller.
    EXPECT_EQ (&ids, &faustIds());
    EXPECT_EQ (std::set<std::string> (ids.begin(), ids.end()).size(), 130u);

    // List order: file names compared with underscores and the dot removed.
    auto key = [] (std::string s)
    {
        // The suffix takes part in the comparison: "hat" becomes "hatdsp" and "hat_metal" becomes
        // "hatmetaldsp", so "hat" comes first because d is before m. Without the suffix, an id
        // that begins another one would always come first.
        s += ".dsp";
        s.erase (std::remove_if (s.begin(), s.end(), [] (char c) { return c == '_' || c == '.'; }), s.end());
        return s;
    };
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_LT (key (ids[i - 1]), key (ids[i])) << ids[i - 1] << " / " << ids[i];

    int effects = 0;
    for (auto& id : ids)
        effects += isBuiltinEffectId (id) ? 1 : 0;
    EXPECT_EQ (effects, 28);
}

TEST (BuiltinFactory, ExactIdsOnlyAndIndependentInstances)
{
    // Near misses of a real id: other case, spaces around it, the file suffix, a mere prefix. The
    // lookup neither trims nor folds its argument and answers null.
    for (const char* bad : { "", "KICK_808", "kick_808 ", "kick_808.dsp", " kick_808", "kick", "not_a_voice" })
        EXPECT_EQ (createBuiltinDsp (bad), nullptr) << "'" << bad << "'";

    auto a = createBuiltinDsp ("kick_808");
    auto b = createBuiltinDsp ("kick_808");
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_NE (a.get(), b.get());
    EXPECT_EQ (a->getNumInputs(), 0);

    // Two instances keep their own state: rendering one leaves the other's
    // output unchanged.
    auto spec = pr::note (48000, 2048, 60.0f, 1.0f);
    // a renders first. If the two shared any state, b would start where a stopped and its samples
    // would differ.
    auto first = pr::render (*a, spec);
    auto fresh = pr::render (*b, spec);
    EXPECT_TRUE (sameBytes (first, fresh));

    if (auto fx = createBuiltinDsp ("fx_reverb"))
    {
        EXPECT_EQ (fx->getNumInputs(), 2);
    }
}

TEST (BuiltinFactory, ListsIdsWhoseClassIsNotGeneratedYet)
{
    std::vector<std::string> missing;
    for (const auto& id : faustIds())
    {
        auto d = createBuiltinDsp (id);
        // A missing class is only collected for the printed line and doesn't fail the test; one
        // that exists must have the type name its id calls for.
        if (d == nullptr)
            missing.push_back (id);
        else
            EXPECT_EQ (demangledType (*d), "fg_" + id + "::" + className (id));
    }
    std::string line;
    for (auto& id : missing)
        line += (line.empty() ? "" : ", ") + id;
    std::printf ("[faust] %zu of %zu built-in ids have a generated class; missing: %s\n",
                 faustIds().size() - missing.size(), faustIds().size(), line.empty() ? "none" : line.c_str());
}

TEST (FaustZoneUI, EntersSpecsReplacesLabelsAndIgnoresUnknownLabels)
{
    FaustZoneUI ui;
    // Each start value differs from the default its control is entered with, so the checks below
    // show that entering a control writes to its zone.
    float gate = 7.0f, cutoff = 3.0f, again = 9.0f, flip = 1.0f;
    ui.openVerticalBox ("x");
    ui.addButton ("gate", &gate);
    ui.addHorizontalSlider ("cutoff", &cutoff, 0.5f, 0.0f, 2.0f, 0.01f);
    ui.addCheckButton ("flip", &flip);
    ui.closeBox();

    EXPECT_EQ (gate, 0.0f);
    EXPECT_EQ (cutoff, 0.5f);
    EXPECT_EQ (flip, 0.0f);
    EXPECT_TRUE (ui.hasZone ("gate"));
    EXPECT_FALSE (ui.hasZone ("freq"));
    // A button brings no range of its own; the collector enters it as 0 to 1.
    EXPECT_EQ (ui.specs["gate"].max, 1.0f);
    EXPECT_EQ (ui.specs["cutoff"].min, 0.0f);
    EXPECT_EQ (ui.sizeOfFAUSTFLOAT(), 4);

    ui.setByLabel ("nothing", 5.0f);
    EXPECT_EQ (cutoff, 0.5f);
    ui.setByLabel ("cutoff", 1.5f);
    EXPECT_EQ (cutoff, 1.5f);

    // Entering a label again replaces both its zone and its spec, also from another kind of
    // control. The map therefore still holds three labels at the end: gate, cutoff and flip.
    ui.addNumEntry ("cutoff", &again, 0.25f, -1.0f, 1.0f, 0.1f);
    EXPECT_EQ (ui.zones["cutoff"], &again);
    EXPECT_EQ (ui.specs["cutoff"].init, 0.25f);
    EXPECT_EQ (again, 0.25f);
    EXPECT_EQ (ui.zones.size(), 3u);
}

TEST (FaustZoneUI, TestSineEntersNothing)
{
    auto d = createBuiltinDsp ("test_sine");
    ASSERT_NE (d, nullptr);
    d->init (48000);
    FaustZoneUI ui;
    d->buildUserInterface (&ui);
    EXPECT_TRUE (ui.zones.empty());
    EXPECT_FALSE (ui.hasZone ("gate"));
}
