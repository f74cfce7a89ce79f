// Generated plug-in faces: the rules that dress a face (skin, hero, sections,
// knob law) as tables, and faces of small run-time Faust effects whose
// controls each test chooses.

#include "LookTestEnvironment.h"
#include "faces/FaceImage.h"
#include "faces/FaustFace.h"
#include "plugins/faust_plugins/FaustFxPlugin.h"
#include "plugins/faust_plugins/PluginRegistration.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace vexadaw;
using namespace vexadaw::engine;

namespace
{
/** A project root whose instruments/ holds the test effects. */
class FaceSources : public ::testing::Environment
{
public:
    // GoogleTest runs this once, after static registration and before the first test, so the three
    // .dsp files and the root variable exist by the time an effect is built.
    void SetUp() override
    {
        // The process id in the folder name keeps test processes that run at the same time out of
        // each other's files.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("vexadaw-face-tests-" + juce::String ((int)::getpid()));
        auto dir = root.getChildFile ("instruments");
        ASSERT_TRUE (dir.createDirectory().wasOk());
        // An ASSERT inside a lambda returns from the lambda only, so after a failed write SetUp
        // goes on to the next file with the failure recorded.
        auto write = [&] (const char* id, const juce::String& text)
        { ASSERT_TRUE (dir.getChildFile (juce::String (id) + ".dsp").replaceWithText (text)); };

        // A hero ("mix") and seven TONE controls.
        juce::String tone = "process = _ * (";
        for (auto* name : { "mix", "cutoff", "res", "bright", "tone", "color", "damp", "shelf" })
            tone << "hslider(\"" << name << "\", 0.5, 0, 1, 0.01) + ";
        // Each slider was appended with a trailing " + ", so the closing 0 completes the sum. The
        // left channel is multiplied by that sum and the right one passes through.
        write ("fx_facetone", tone + "0), _;\n");

        // Forty plain controls: a tall face.
        juce::String tall = "process = _ * (";
        // Padding gives p00 to p39, names that the section rules put under CHARACTER, so the forty
        // knobs fill eight rows of five.
        for (int i = 0; i < 40; ++i)
            tall << "hslider(\"p" << juce::String (i).paddedLeft ('0', 2) << "\", 0, 0, 1, 0.01) + ";
        write ("fx_facetall", tall + "0), _;\n");

        write ("fx_faceempty", "process = _, _;\n");
        ::setenv ("VEXADAW_ROOT", root.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        ::unsetenv ("VEXADAW_ROOT");
        root.deleteRecursively();
    }

private:
    juce::File root;
};

// The variable exists so that registration happens during static initialisation, ahead of the test
// run. GoogleTest takes ownership of the environment and deletes it.
const auto* const sources = ::testing::AddGlobalTestEnvironment (new FaceSources());

class Faces : public ::testing::Test
{
protected:
    // Must stay declared before edit: members initialise in order and edit dereferences this
    // pointer, and in reverse order the edit is destroyed before its engine. The lambda registers
    // the plug-ins before any edit can ask for one.
    std::unique_ptr<Engine> engine = []
    {
        auto e = std::make_unique<Engine> ("face-tests");
        registerBuiltinPlugins (*e);
        return e;
    }();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);

    // Builds the effect whose source is <id>.dsp in the test root. The plug-in is created without
    // an id, so the id is set first and the DSP rebuilt after it. Each call inserts at index 0 of
    // the master list, ahead of the effects from earlier calls.
    Plugin::Ptr effect (const juce::String& id)
    {
        auto plugin = edit->createNewPlugin (FaustFxPlugin::xmlTypeName, {});
        auto* faust = dynamic_cast<FaustFxPlugin*> (plugin.get());
        faust->dspId = id;
        faust->rebuildDsp();
        edit->getMasterPluginList().insertPlugin (plugin, 0);
        return plugin;
    }
};
} // namespace

TEST (FaceRules, SkinsHeroesSectionsAndKnobLaws)
{
    // Several rows guard against loose matching: "equip" begins with "eq" but is a voice, and
    // "808" alone decides nothing, since kick_808 is a drum and sub_808 a bass.
    struct SkinCase
    {
        const char *name, *label;
    } skins[] = {
        { "Equaliser", "eq" },        { "eq", "eq" },
        { "eq band", "eq" },          { "equip", "voice" },
        { "compressor", "dynamics" }, { "fx_limiter", "dynamics" },
        { "sampler", "sampler" },     { "Volume", "utility" },
        { "fx_trim", "utility" },     { "fx_pan", "utility" },
        { "fx_delay", "effect" },     { "kick_808", "drum" },
        { "perc_rim", "drum" },       { "reese_bass", "bass" },
        { "sub_808", "bass" },        { "warm_pad", "pad" },
        { "choir_vox", "pad" },       { "rhodes", "keys" },
        { "organ", "keys" },          { "acid303", "voice" },
    };
    for (auto c : skins)
        EXPECT_EQ (faces::skinFor (c.name).label, c.label) << c.name;
    const auto skin = faces::skinFor ("fx_delay");
    EXPECT_TRUE (skin.tint.isTransparent());
    EXPECT_NE (skin.accent, skin.shade);

    // The score depends on the skin label as well as the control name, and 0 marks a control with
    // no claim, such as "level" on a drum.
    struct HeroCase
    {
        const char *label, *name;
        int score;
    } heroes[] = {
        { "drum", "Punch", 110 },   { "drum", "decay time", 100 }, { "drum", "snap", 80 },
        { "drum", "level", 0 },     { "effect", "Dry/Wet", 100 },  { "eq", "Q", 90 },
        { "sampler", "cutoff", 0 }, { "voice", "bright", 80 },     { "dynamics", "Ratio", 100 },
    };
    for (auto c : heroes)
        EXPECT_EQ (faces::heroScore (c.label, c.name), c.score) << c.label << " " << c.name;

    // "Filter Env Amount" holds words for two sections, and the envelope has to win. A Q belongs
    // to TONE only with a band in its name; alone it falls to CHARACTER.
    struct SectionCase
    {
        const char *name, *section;
    } sections[] = {
        { "Filter Env Amount", "ENVELOPE" }, { "cutoff", "TONE" },   { "Mid Q 1", "TONE" }, { "lfo rate", "MOTION" },
        { "mix", "SPACE / DRIVE" },          { "p07", "CHARACTER" }, { "Q", "CHARACTER" },
    };
    for (auto c : sections)
        EXPECT_EQ (faces::sectionForKnob (c.name), c.section) << c.name;

    // Cutoff is logarithmic from 20 to 20000, so its centre is sqrt(20 * 20000) = 632.5. Gain runs
    // from -24 to 12 with 0 at the centre, where a straight line would give 0.667. Values out of
    // range stop at the ends (cutoff 5 gives 0, mix 1.7 gives 1), and NAN must give 0.
    struct LawCase
    {
        const char* name;
        float value, position;
    } laws[] = {
        { "cutoff", 20000.0f, 1.0f }, { "cutoff", 632.5f, 0.5f }, { "cutoff", 5.0f, 0.0f }, { "gain", -24.0f, 0.0f },
        { "gain", 12.0f, 1.0f },      { "Gain", 0.0f, 0.5f },     { "mix", 1.7f, 1.0f },    { "ceiling", -1.5f, 0.5f },
        { "pan", -1.0f, 0.0f },       { "drive", 2.0f, 0.5f },    { "time", 0.75f, 0.5f },  { "other", 1.0f, 0.75f },
        { "other", NAN, 0.0f },
    };
    for (auto c : laws)
        EXPECT_NEAR (faces::knobNormFor (c.name, c.value), c.position, 0.001f) << c.name << " " << c.value;
}

TEST_F (Faces, SizesFollowTheHeroAndTheSections)
{
    faces::FaustFace empty (effect ("fx_faceempty"), "fx_faceempty", "Bass", "FAUST DSP");
    EXPECT_EQ (empty.getWidth(), 394);
    EXPECT_EQ (empty.getHeight(), 138);
    EXPECT_EQ (empty.getHero(), nullptr);

    faces::FaustFace tone (effect ("fx_facetone"), "fx_facetone", "Bass", "FAUST DSP");
    ASSERT_NE (tone.getHero(), nullptr);
    EXPECT_EQ (tone.getHero()->getName(), "mix");
    EXPECT_EQ (tone.getSections().at ("TONE").size(), 7u);
    EXPECT_EQ (tone.getHeight(), 466);
    // Lays the face out directly, so the bounds below can be read without a window.
    tone.resized();
    EXPECT_EQ (tone.getHero()->getBounds(), juce::Rectangle<int> (14, 68, 112, 146));
    // Two rows of TONE: five knobs, then two, each 74 x 100.
    const auto& row = tone.getSections().at ("TONE");
    // The section's knobs start at y = 66 + 150 + 18 = 234. The sixth knob, row[5], returns to x =
    // 12 one row lower, at 334.
    EXPECT_EQ (row[0]->getBounds(), juce::Rectangle<int> (12, 66 + 150 + 18, 74, 100));
    EXPECT_EQ (row[5]->getBounds(), juce::Rectangle<int> (12, 66 + 150 + 18 + 100, 74, 100));

    auto* tall = new faces::FaustFace (effect ("fx_facetall"), "fx_facetall", "Bass", "FAUST DSP");
    // Forty knobs at five to a row make 8 rows, so the face is 916 high, more than the 760 the
    // chrome shows at once.
    EXPECT_EQ (tall->getHeight(), 78 + 8 * 100 + 38);
    faces::Chrome chrome (tall, true, tall->getSkin(), "fx_facetall", "faust fx  |  Bass");
    ASSERT_NE (chrome.getViewport(), nullptr);
    // 760 of visible face plus the 34 that the chrome adds, the same 34 as around the small face
    // below.
    EXPECT_EQ (chrome.getHeight(), 794);
    EXPECT_EQ (chrome.getWidth(), 404);
    EXPECT_EQ (chrome.getViewport()->getHeight(), 760);
    // A position far past the end is clamped to the last valid one, here 916 - 760 = 156.
    chrome.getViewport()->setViewPosition (0, 10000);
    EXPECT_EQ (chrome.getViewport()->getViewPositionY(), tall->getHeight() - 760) << "the last row is reachable";

    faces::Chrome small (new faces::FaustFace (effect ("fx_faceempty"), "fx_faceempty", "Bass", "FAUST DSP"), true,
                         faces::skinFor ("fx_faceempty"), "fx_faceempty", "faust fx  |  Bass");
    // A face that fits gets no viewport, and the chrome keeps its width of 394.
    EXPECT_EQ (small.getViewport(), nullptr);
    EXPECT_EQ (small.getBounds(), juce::Rectangle<int> (0, 0, 394, 138 + 34));

    LookTest::writeGallery (faces::paintToImage (tone), "face_fx_facetone");
    LookTest::writeGallery (faces::paintToImage (chrome), "face_fx_facetall_chrome");
    LookTest::writeGallery (faces::paintToImage (small), "face_fx_faceempty_chrome");
}

TEST_F (Faces, KnobsDriveTheParameterAndFollowItsChanges)
{
    auto plugin = effect ("fx_facetone");
    faces::FaustFace face (plugin, "fx_facetone", "Bass", "FAUST DSP");
    auto* hero = face.getHero();
    ASSERT_NE (hero, nullptr);
    auto& parameter = hero->getParameter();

    // The synchronous notification reaches the parameter before setValue returns, so the next line
    // can read it at once.
    hero->setValue (0.8, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameter.getCurrentValue(), 0.8f);

    // Automation or the agent moves it: the next 8 Hz tick (125 ms) shows it.
    parameter.setParameter (0.2f, juce::sendNotificationSync);
    // Calling the tick by hand replaces the timer, which would need a running message loop.
    face.timerCallback();
    EXPECT_NEAR (hero->getValue(), 0.2, 1e-6);

    // A delta takes the plug-in out of the edit: the face still holds it.
    plugin->deleteFromParent();
    // Drops the test's own reference as well, so the tick below depends on the one the face keeps.
    plugin = nullptr;
    face.timerCallback();
    EXPECT_NEAR (hero->getValue(), 0.2, 1e-6);
}
