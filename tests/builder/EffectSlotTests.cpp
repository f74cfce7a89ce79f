/*
 * Turns single effect slots into plug-ins with makeFxPlugin and makeFx and checks the type, the
 * parameter values and the refusal text. The tests work one level below a whole song: the fixture
 * supplies an empty edit, a slot goes in, and the plug-in comes back without having been inserted
 * anywhere. Between them they pin down how a slot's id and kind select a plug-in, how song values
 * are converted or limited, and which file paths are accepted.
 */
#include "BuilderTestSupport.h"

#include "builder/EffectSlots.h"
#include "builder/SafePaths.h"
#include "plugins/faust_plugins/FaustFxPlugin.h"

using namespace vexadaw;
using namespace vexadaw::buildertest;

namespace
{
SongFx slot (const juce::String& id, const juce::String& kind = "faustfx", SongParams params = {})
{
    SongFx fx;
    fx.id = id;
    fx.kind = kind;
    fx.params = std::move (params);
    return fx;
}

// The edit is declared after the engine, so it is destroyed first, while the engine it refers to
// still exists. SetUp registers the plug-in types before it creates the edit, so they are known by
// the time a test asks for a plug-in.
struct EffectSlotTest : ::testing::Test
{
    TempRoot root;
    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit;

    void SetUp() override
    {
        registerStandIns (*engine);
        edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    }

    // Dereferences the lookup without a check, so the id must be one that the plug-in really has;
    // a misspelt id crashes the test instead of failing it.
    float param (Plugin& p, const juce::String& id) { return p.getAutomatableParameterByID (id)->getCurrentValue(); }
};
} // namespace

TEST_F (EffectSlotTest, SlotFormsAreTestedInOrder)
{
    struct Case
    {
        const char* id;
        const char* kind;
        const char* type; // empty: no plug-in
    };

    // The id is looked at before the kind: "fx_retune" and the prefixes win even when the kind
    // says "comp" or "eq". Only then does the kind choose the equaliser or the compressor,
    // whatever the id is. Everything left over becomes a Faust effect, even with an unknown id or
    // an empty kind.
    const Case cases[] = {
        { "fx_retune", "comp", "vexaRetune" },
        { "vst3:Nothing", "eq", "" }, // a VST3 slot whatever its kind; no such plug-in is known
        { "nam:models/amp.nam", "comp", "namCapture" },
        { "clap:plugins/x.clap", "eq", "clapHost" },
        { "anything", "eq", "4bandEq" },
        { "anything", "comp", "compressor" },
        { "fx_comp", "faustfx", "faustFx" },
        { "no_such_effect", "", "faustFx" },
        { "FX_RETUNE", "Comp", "faustFx" }, // comparisons are case-sensitive
    };

    for (auto& c : cases)
    {
        auto plugin = makeFxPlugin (*edit, slot (c.id, c.kind));
        SCOPED_TRACE (c.id);

        if (juce::String (c.type).isEmpty())
        {
            EXPECT_EQ (plugin, nullptr);
        }
        else
        {
            ASSERT_NE (plugin, nullptr);
        }

        if (plugin != nullptr)
        {
            EXPECT_EQ (plugin->getPluginType(), c.type);
            EXPECT_EQ (plugin->getOwnerList(), nullptr); // made, not inserted
        }
    }
}

TEST_F (EffectSlotTest, EqualiserValuesAreClampedToTheirRows)
{
    // Song key, value given, engine parameter, value expected. The limits are 0.1 to 4 for Q, 20
    // to 20000 for frequencies and -20 to 20 for gains. The rows within those limits show that
    // other values pass through unchanged.
    const std::tuple<const char*, float, const char*, float> cases[] = {
        { "midQ", 10.0f, "Mid Q 1", 4.0f },
        { "midQ2", 0.01f, "Mid Q 2", 0.1f },
        { "loFreq", 5.0f, "Low-pass freq", 20.0f },
        { "hiFreq", 30000.0f, "High-pass freq", 20000.0f },
        { "hiGain", -30.0f, "High-pass gain", -20.0f },
        { "loGain", 3.5f, "Low-pass gain", 3.5f },
        { "midFreq", 1000.0f, "Mid freq 1", 1000.0f },
        { "midGain", 25.0f, "Mid gain 1", 20.0f },
        { "midFreq2", 10.0f, "Mid freq 2", 20.0f },
        { "midGain2", -2.0f, "Mid gain 2", -2.0f },
    };

    for (auto& [key, value, id, expected] : cases)
    {
        // "loQ" rides along in each case as a key the equaliser does not accept. It must not reach
        // the low band's Q, so both outer Q values are compared with their defaults.
        auto plugin = makeFxPlugin (*edit, slot ("eq1", "eq", { { key, value }, { "loQ", 9.0f } }));
        ASSERT_NE (plugin, nullptr);
        EXPECT_FLOAT_EQ (param (*plugin, id), expected) << key;
        for (auto* q : { "Low-pass Q", "High-pass Q" }) // never set
            EXPECT_EQ (param (*plugin, q), plugin->getAutomatableParameterByID (q)->getDefaultValue());
    }
}

TEST_F (EffectSlotTest, CompressorValuesAreConverted)
{
    // The threshold goes from dB to linear gain: -20 gives 10^(-20 / 20) = 0.1, and -100 counts as
    // silence, so 0. The ratio is stored as its inverse, so 4 becomes 0.25; 0 has no inverse and
    // 0.01 would give 100, and both end at 1. Attack, release and output gain are taken as they
    // are, and the unknown "knee" does not disturb them.
    const std::tuple<const char*, float, const char*, float> cases[] = {
        { "threshold", -100.0f, "threshold", 0.0f },
        { "threshold", -20.0f, "threshold", 0.1f },
        { "threshold", 0.0f, "threshold", 1.0f },
        { "ratio", 4.0f, "ratio", 0.25f },
        { "ratio", 0.0f, "ratio", 1.0f },
        { "ratio", 0.01f, "ratio", 1.0f },
        { "attack", 12.0f, "attack", 12.0f },
        { "release", 250.0f, "release", 250.0f },
        { "outputDb", 3.0f, "output gain", 3.0f },
    };

    for (auto& [key, value, id, expected] : cases)
    {
        auto plugin = makeFxPlugin (*edit, slot ("c", "comp", { { key, value }, { "knee", 5.0f } }));
        ASSERT_NE (plugin, nullptr);
        EXPECT_NEAR (param (*plugin, id), expected, 1.0e-6) << key << " " << value;
    }
}

TEST_F (EffectSlotTest, OwnTypesTakeTheirParamsAndFiles)
{
    auto retune = makeFxPlugin (*edit, slot ("fx_retune", "faustfx", { { "amount", 0.7f }, { "bogus", 1.0f } }));
    ASSERT_NE (retune, nullptr);
    EXPECT_FLOAT_EQ (param (*retune, "amount"), 0.7f);

    // The blanks around the path are trimmed before it is resolved against the project folder;
    // otherwise the stored file would have a name that starts with a space.
    auto nam = makeFxPlugin (*edit, slot ("nam: models/amp.nam ", "faustfx", { { "input_db", -3.0f } }));
    ASSERT_NE (nam, nullptr);
    EXPECT_EQ (juce::File (nam->state["file"].toString()), root.root.getChildFile ("models/amp.nam"));
    EXPECT_FLOAT_EQ (param (*nam, "input_db"), -3.0f);

    // An absolute path is accepted when it leads into the project folder, so being absolute is not
    // in itself a reason for refusal.
    auto clap = makeFxPlugin (
        *edit, slot ("clap:" + root.root.getChildFile ("p/x.clap").getFullPathName(), "", { { "mix", 0.5f } }));
    ASSERT_NE (clap, nullptr);
    EXPECT_EQ (juce::File (clap->state["file"].toString()), root.root.getChildFile ("p/x.clap"));
    EXPECT_FLOAT_EQ (param (*clap, "mix"), 0.5f);
}

TEST_F (EffectSlotTest, FilePathsOutsideTheProjectAndPluginFoldersAreRefused)
{
    // These cover a step up at the start, an absolute path elsewhere, a climb hidden behind a
    // folder name, and a path that is empty or blank. The refusal repeats the text exactly as
    // written, so the blank path comes back with its three spaces.
    const char* refusedPaths[] = { "../outside.nam", "/etc/passwd", "models/../../x.nam", "", "   " };

    for (auto* path : refusedPaths)
    {
        for (auto* prefix : { "nam:", "clap:" })
        {
            // Declared inside the loop so that each case starts empty; a refusal left over from
            // the previous path could otherwise hide one that was never written.
            juce::String refusal;
            EXPECT_EQ (makeFxPlugin (*edit, slot (juce::String (prefix) + path), &refusal), nullptr) << path;
            EXPECT_EQ (refusal, "path outside the project and plug-in folders: " + juce::String (path));
        }
    }

    // A link inside the project that points out of it is refused as well.
    auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vexadaw-builder-outside");
    outside.createDirectory();
    ASSERT_TRUE (outside.createSymbolicLink (root.root.getChildFile ("link"), true));
    juce::String refusal;
    // The text of the path stays within the project, so a check on the name alone would accept it.
    // The link has to be resolved before the folders are compared.
    EXPECT_EQ (makeFxPlugin (*edit, slot ("nam:link/amp.nam"), &refusal), nullptr);
    EXPECT_TRUE (refusal.startsWith ("path outside"));
    outside.deleteRecursively();

    // The user's CLAP folder is allowed.
    juce::String none;
    auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_NE (makeFxPlugin (*edit, slot ("clap:" + home.getChildFile (".clap/synth.clap").getFullPathName()), &none),
               nullptr);
    EXPECT_TRUE (none.isEmpty());
    EXPECT_TRUE (isInsideFolder (root.root.getChildFile ("a/b/../c"), root.root));
    // The sibling folder has the project's full path plus an "x", so a plain comparison of leading
    // text would call it inside. The test has to stop at a folder boundary.
    EXPECT_FALSE (isInsideFolder (root.root.getSiblingFile (root.root.getFileName() + "x"), root.root));
}

TEST_F (EffectSlotTest, Vst3SlotsPickTheFirstContainingNameAndRefuseAnEmptyOne)
{
    auto& known = engine->getKnownPluginList();
    // Each description gets its own file path, because the list treats entries with the same file
    // and id as one plug-in and would replace the first with the second.
    auto add = [&] (const char* name)
    {
        juce::PluginDescription d;
        d.name = name;
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = juce::String ("/plugins/") + name + ".vst3";
        known.addType (d);
    };

    // The list belongs to the engine, so it is emptied before use to make the order certain, and
    // emptied again at the end.
    known.clear();
    // The list keeps the newest description first.
    add ("Verb One");
    add ("Big Reverb");
    ASSERT_EQ (known.getTypes()[0].name, "Big Reverb");

    // Both names contain "verb" when case is ignored, so the answer depends on list order and the
    // newer "Big Reverb" wins. "VERB o" includes the blank and the next letter, which only "Verb
    // One" matches.
    ASSERT_NE (findKnownPlugin (*engine, "verb"), nullptr);
    EXPECT_EQ (findKnownPlugin (*engine, "verb")->name, "Big Reverb");
    EXPECT_EQ (findKnownPlugin (*engine, "VERB o")->name, "Verb One");
    EXPECT_EQ (findKnownPlugin (*engine, "chorus"), nullptr);

    juce::String refusal;
    EXPECT_EQ (makeFxPlugin (*edit, slot ("vst3:"), &refusal), nullptr);
    EXPECT_EQ (refusal, "vst3 slot without a plug-in name");
    known.clear();
}

// makeFxPlugin leaves the bypass flag alone, and makeFx is what applies it. Code that calls
// makeFxPlugin directly therefore gets an enabled plug-in even for a bypassed slot.
TEST_F (EffectSlotTest, BypassDisablesOnlyThroughMakeFx)
{
    auto fx = slot ("fx_comp");
    fx.bypass = true;
    auto made = makeFx (*edit, fx);
    auto plain = makeFxPlugin (*edit, fx);
    ASSERT_NE (made, nullptr);
    ASSERT_NE (plain, nullptr);
    EXPECT_FALSE (made->isEnabled());
    EXPECT_TRUE (plain->isEnabled());
}

TEST_F (EffectSlotTest, FaustEffectsLoadTheirDspAndParams)
{
    auto plugin = makeFxPlugin (*edit, slot ("fx_comp", "faustfx", { { "ratio", 6.0f } }));
    auto* faust = dynamic_cast<FaustFxPlugin*> (plugin.get());
    ASSERT_NE (faust, nullptr);
    EXPECT_TRUE (faust->hasDsp());
    EXPECT_EQ (faust->getDspId(), "fx_comp");
    EXPECT_FLOAT_EQ (param (*plugin, "ratio"), 6.0f);

    // The owning pointer is kept in a variable of its own because the cast yields only a raw
    // pointer; casting a temporary would leave that pointer dangling. An unknown id still gives a
    // plug-in, and hasDsp is how a caller can tell that nothing was loaded into it.
    auto unknownPlugin = makeFxPlugin (*edit, slot ("no_such_fx"));
    auto* unknown = dynamic_cast<FaustFxPlugin*> (unknownPlugin.get());
    ASSERT_NE (unknown, nullptr);
    EXPECT_FALSE (unknown->hasDsp());
}
