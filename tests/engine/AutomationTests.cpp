#include "EngineTestSupport.h"

#include <set>

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
struct AutomationFixture : ::testing::Test
{
    void SetUp() override
    {
        edit->ensureNumberOfAudioTracks (2);
        volume = edit->getAudioTracks()[0]->getVolumePlugin();
        edit->getUndoManager().beginNewTransaction();
    }

    // Starts a new undo step, as a user's separate gestures would.
    void nextStep() { edit->getUndoManager().beginNewTransaction(); }

    // The start of the automation step holding a time: where the audio
    // thread takes the value of every sample of that step.
    static double stepStartOf (double seconds)
    {
        return sampleToTime (AutomatableParameter::automationStepStart (timeToSample (seconds, 44100.0)), 44100.0);
    }

    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    VolumeAndPanPlugin::Ptr volume;
};
} // namespace

TEST (AutomationCurve, SegmentShapesFollowTheirCurvature)
{
    // (curvature, fraction of the segment's time, fraction of the way covered)
    struct Case
    {
        float curvature, x, expected;
    };
    const Case cases[] = {
        { 0.0f, 0.25f, 0.25f },   { 0.0f, 0.5f, 0.5f },     { 1.0f, 0.5f, 0.1192f },  { 0.5f, 0.5f, 0.2689f },
        { -1.0f, 0.5f, 0.8808f }, { -0.5f, 0.5f, 0.7311f }, { 1.0f, 0.0f, 0.0f },     { 1.0f, 1.0f, 1.0f },
        { -1.0f, 1.0f, 1.0f },    { 5.0f, 0.5f, 0.1192f },  { -5.0f, 0.5f, 0.8808f }, { NAN, 0.3f, 0.3f },
        { 1.0e-6f, 0.3f, 0.3f },  { 0.0f, -1.0f, 0.0f },    { 0.0f, 2.0f, 1.0f },
    };

    for (auto& c : cases)
        EXPECT_NEAR (shapeSegment (c.x, c.curvature), c.expected, 1.0e-4f) << c.curvature << " at " << c.x;

    // Opposite curvatures mirror each other, and every shape rises monotonically.
    for (float c : { 0.2f, 0.7f, 1.0f })
    {
        float last = -1.0f;

        for (int i = 0; i <= 20; ++i)
        {
            const float x = (float)i / 20.0f;
            EXPECT_NEAR (shapeSegment (x, -c), 1.0f - shapeSegment (1.0f - x, c), 1.0e-5f);
            EXPECT_GE (shapeSegment (x, c), last);
            last = shapeSegment (x, c);
        }
    }
}

TEST_F (AutomationFixture, CurveHoldsItsEndsStepsAndInterpolatesBetweenPoints)
{
    auto& curve = volume->volParam->getCurve();
    EXPECT_EQ (curve.getNumPoints(), 0);
    EXPECT_FALSE (volume->volParam->isAutomationActive());

    // Added out of order: kept in time order, a second point at 3 s makes a step.
    EXPECT_EQ (curve.addPoint (3.0, 0.2f, 0.0f), 0);
    EXPECT_EQ (curve.addPoint (1.0, 0.8f, 0.0f), 0);
    EXPECT_EQ (curve.addPoint (3.0, 0.6f, 1.0f), 2);
    EXPECT_EQ (curve.addPoint (5.0, 1.0f, 0.0f), 3);
    ASSERT_EQ (curve.getNumPoints(), 4);
    EXPECT_EQ (curve.getPoint (0).time, 1.0);
    EXPECT_EQ (curve.getPoint (2).value, 0.6f);
    EXPECT_TRUE (volume->volParam->isAutomationActive());

    struct Case
    {
        double time;
        float expected;
    };
    const Case cases[] = {
        { -1.0, 0.8f }, { 0.0, 0.8f },    { 1.0, 0.8f }, { 2.0, 0.5f },  { 2.999, 0.2003f },
        { 3.0, 0.6f },  { 4.0, 0.6477f }, { 5.0, 1.0f }, { 60.0, 1.0f },
    };

    for (auto& c : cases)
    {
        EXPECT_NEAR (curve.getValueAt (c.time), c.expected, 1.0e-4f) << c.time;
        EXPECT_NEAR (volume->volParam->getAutomatedValueAt (c.time), c.expected, 1.0e-4f) << c.time;
    }

    // The audio thread's view agrees, and the base value stays as it was set.
    volume->volParam->updateToFollowCurve (2.0);
    EXPECT_NEAR (volume->volParam->getCurrentValue(), volume->volParam->getAutomatedValueAt (stepStartOf (2.0)),
                 1.0e-6f);
    EXPECT_NEAR (volume->volParam->getCurrentValue(), 0.5f, 1.0e-4f);
    EXPECT_NEAR (volume->volParam->getBaseValue(), std::exp (-0.3f), 1.0e-6f);

    // Values outside the range are stored as given but evaluated within it.
    EXPECT_GE (curve.addPoint (8.0, 4.0f, 0.0f), 0);
    EXPECT_EQ (volume->volParam->getAutomatedValueAt (9.0), 1.0f);
    EXPECT_EQ (curve.getValueAt (9.0), 4.0f);
}

TEST_F (AutomationFixture, ALaneWrittenPointByPointPlaysWhatTheTreeHolds)
{
    // Points written in time order take the quick path that extends the played
    // copy; a step, an earlier point and an undo force full recompiles.
    auto& param = *volume->panParam;
    auto& curve = param.getCurve();
    juce::Random random (7);

    const auto expectPlaysTheTree = [&]
    {
        for (double t = -0.5; t < 7.0; t += 0.0011)
        {
            param.updateToFollowCurve (t);
            ASSERT_FLOAT_EQ (param.getCurrentValue(), juce::jlimit (-1.0f, 1.0f, curve.getValueAt (stepStartOf (t))))
                << t;
        }
    };

    for (int i = 0; i < 300; ++i)
        curve.addPoint (i * 0.01 + (i == 150 ? -0.025 : 0.0), random.nextFloat() * 2.0f - 1.0f,
                        random.nextFloat() - 0.5f);

    // A point appended to the tree from elsewhere, earlier than the last one.
    juce::ValueTree late (AutomationCurve::pointType);
    late.setProperty (AutomationCurve::timeProperty, 1.0, nullptr);
    late.setProperty (AutomationCurve::valueProperty, 0.5, nullptr);
    curve.getState (false).appendChild (late, &edit->getUndoManager());
    expectPlaysTheTree();

    nextStep();
    curve.addPoint (1.234, 0.9f, 0.0f);
    curve.addPoint (5.0, -0.5f, 0.3f);
    curve.addPoint (6.0, 0.25f, 0.0f);
    edit->getUndoManager().undo();
    curve.addPoint (4.0, 0.1f, 0.0f);
    expectPlaysTheTree();
}

TEST_F (AutomationFixture, BadPointsAreRefusedAndDamagedOnesSkipped)
{
    auto& curve = volume->volParam->getCurve();
    EXPECT_EQ (curve.addPoint (NAN, 0.5f, 0.0f), -1);
    EXPECT_EQ (curve.addPoint (1.0, INFINITY, 0.0f), -1);
    EXPECT_EQ (curve.addPoint (1.0, 0.5f, NAN), -1);
    EXPECT_EQ (curve.getNumPoints(), 0);
    EXPECT_FALSE (curve.removePoint (0));
    EXPECT_FALSE (curve.removePoint (-1));

    EXPECT_EQ (curve.addPoint (1.0, 0.5f, 7.0f), 0);
    EXPECT_EQ (curve.getPoint (0).curve, 1.0f) << "curvature limited to -1..1";

    // A tree damaged from elsewhere (a loaded file) must not poison the value.
    auto damaged = juce::ValueTree (AutomationCurve::pointType);
    damaged.setProperty (AutomationCurve::timeProperty, "nonsense", nullptr);
    damaged.setProperty (AutomationCurve::valueProperty, std::numeric_limits<double>::quiet_NaN(), nullptr);
    curve.getState (false).addChild (damaged, -1, nullptr);

    for (double t : { 0.0, 1.0, 2.0 })
        EXPECT_FLOAT_EQ (volume->volParam->getAutomatedValueAt (t), 0.5f);

    // A parameter whose plug-in is gone fails quietly.
    auto orphan = volume->panParam;
    edit->getAudioTracks()[0]->getPluginList().removePlugin (volume.get());
    volume = nullptr;
    edit.reset();
    EXPECT_EQ (orphan->getCurve().addPoint (1.0, 0.0f, 0.0f), -1);
    EXPECT_EQ (orphan->getCurve().getNumPoints(), 0);
}

TEST_F (AutomationFixture, UndoAndRedoChangeTheCurveThatPlays)
{
    auto& param = *volume->volParam;
    param.getCurve().addPoint (0.0, 0.2f, 0.0f);
    param.getCurve().addPoint (2.0, 0.6f, 0.0f);
    nextStep();
    param.getCurve().removePoint (0);
    nextStep();

    EXPECT_NEAR (param.getAutomatedValueAt (1.0), 0.6f, 1.0e-6f);
    edit->getUndoManager().undo();
    EXPECT_NEAR (param.getAutomatedValueAt (1.0), 0.4f, 1.0e-6f);
    param.updateToFollowCurve (stepStartOf (1.0));
    EXPECT_NEAR (param.getCurrentValue(), param.getAutomatedValueAt (stepStartOf (1.0)), 1.0e-6f);
    EXPECT_NEAR (param.getCurrentValue(), 0.4f, 1.0e-4f);

    edit->getUndoManager().undo();
    EXPECT_FALSE (param.isAutomationActive());
    param.updateToFollowCurve (1.0);
    EXPECT_NEAR (param.getCurrentValue(), std::exp (-0.3f), 1.0e-6f) << "back to the base value";

    edit->getUndoManager().redo();
    EXPECT_TRUE (param.isAutomationActive());
    param.updateToFollowCurve (stepStartOf (1.0));
    EXPECT_NEAR (param.getCurrentValue(), param.getAutomatedValueAt (stepStartOf (1.0)), 1.0e-6f);
    EXPECT_NEAR (param.getCurrentValue(), 0.4f, 1.0e-4f);

    // An inactive curve keeps its points but leaves the value to the user.
    param.getCurve().setActive (false);
    EXPECT_FALSE (param.isAutomationActive());
    EXPECT_EQ (param.getCurve().getNumPoints(), 2);
    param.setParameter (0.3f, juce::dontSendNotification);
    param.updateToFollowCurve (1.0);
    EXPECT_NEAR (param.getCurrentValue(), 0.3f, 1.0e-6f);
    param.getCurve().setActive (true);
    param.updateToFollowCurve (stepStartOf (1.0));
    EXPECT_NEAR (param.getCurrentValue(), param.getAutomatedValueAt (stepStartOf (1.0)), 1.0e-6f);
    EXPECT_NEAR (param.getCurrentValue(), 0.4f, 1.0e-4f);
    param.getCurve().clear();
    EXPECT_FALSE (param.isAutomationActive());
}

TEST (LFOModifier, WavesStartAtTheirDocumentedPoints)
{
    struct Case
    {
        int wave;
        double cycles;
        float expected;
    };
    const Case cases[] = {
        { LFOModifier::sine, 0.0, 0.0f },       { LFOModifier::sine, 0.25, 1.0f },
        { LFOModifier::sine, 0.75, -1.0f },     { LFOModifier::triangle, 0.0, 0.0f },
        { LFOModifier::triangle, 0.25, 1.0f },  { LFOModifier::triangle, 0.5, 0.0f },
        { LFOModifier::triangle, 0.75, -1.0f }, { LFOModifier::sawUp, 0.0, -1.0f },
        { LFOModifier::sawUp, 0.5, 0.0f },      { LFOModifier::sawDown, 0.0, 1.0f },
        { LFOModifier::sawDown, 0.75, -0.5f },  { LFOModifier::square, 0.25, 1.0f },
        { LFOModifier::square, 0.75, -1.0f },   { LFOModifier::sine, 7.25, 1.0f },
        { LFOModifier::sine, -0.75, 1.0f },
    };

    for (auto& c : cases)
        EXPECT_NEAR (LFOModifier::waveAt (c.wave, c.cycles), c.expected, 1.0e-6f) << c.wave << " " << c.cycles;

    // Random steps hold for a cycle, stay in range, repeat exactly and vary.
    std::set<float> seen;

    for (int cycle = -5; cycle < 50; ++cycle)
    {
        const float v = LFOModifier::waveAt (LFOModifier::random, cycle + 0.1);
        EXPECT_EQ (v, LFOModifier::waveAt (LFOModifier::random, cycle + 0.9));
        EXPECT_GE (v, -1.0f);
        EXPECT_LE (v, 1.0f);
        seen.insert (v);
    }

    EXPECT_GT (seen.size(), 50u);
}

TEST_F (AutomationFixture, ModifiersKeepTheirSettingsInTheTreeWithinLimits)
{
    auto& list = edit->getAudioTracks()[1]->getModifierList();
    auto lfo = list.insertLFO();
    auto follower = list.insertEnvelopeFollower();
    ASSERT_NE (lfo, nullptr);
    ASSERT_NE (follower, nullptr);
    EXPECT_NE (lfo->getModifierID(), follower->getModifierID());
    EXPECT_EQ (findModifierInEdit (*edit, follower->getModifierID()).get(), (Modifier*)follower.get());

    lfo->setWave (3.4f);
    lfo->setRateHz (500.0f);
    lfo->setDepth (-2.0f);
    lfo->setPhase (1.25f);
    lfo->setBipolar (false);
    lfo->setRateHz (NAN);
    EXPECT_EQ (lfo->getWave(), LFOModifier::sawDown);
    EXPECT_EQ (lfo->getRateHz(), 100.0f);
    EXPECT_EQ (lfo->getDepth(), 0.0f);
    EXPECT_EQ (lfo->getPhase(), 0.25f);
    EXPECT_FALSE (lfo->isBipolar());

    follower->setAttackMs (0.0f);
    follower->setReleaseMs (1.0e9f);
    follower->setDepth (-3.0f);
    EXPECT_EQ (follower->getAttackMs(), 0.01f);
    EXPECT_EQ (follower->getReleaseMs(), 60000.0f);
    EXPECT_EQ (follower->getDepth(), -1.0f);

    // A damaged node reads as defaults or limits, never as NaN.
    lfo->state.setProperty ("rate", "x", nullptr);
    lfo->state.setProperty ("wave", 99, nullptr);
    EXPECT_EQ (lfo->getRateHz(), 0.0f);
    EXPECT_EQ (lfo->getWave(), LFOModifier::random);

    // Undo takes back a setting and then the insertion itself.
    nextStep();
    follower->setDepth (0.5f);
    nextStep();
    edit->getUndoManager().undo();
    EXPECT_EQ (follower->getDepth(), -1.0f);
    edit->getUndoManager().undo();
    EXPECT_EQ (list.getModifiers().size(), 0);
    edit->getUndoManager().redo();
    EXPECT_EQ (list.getModifiers().size(), 2);
    EXPECT_EQ (list.getModifiers()[1]->getModifierID(), follower->getModifierID());
}

TEST_F (AutomationFixture, AssignmentsAddModulationInNormalisedUnits)
{
    auto& list = edit->getAudioTracks()[0]->getModifierList();
    auto lfo = list.insertLFO();
    lfo->setWave (LFOModifier::square);
    lfo->setRateHz (1.0f);

    auto& pan = *volume->panParam;
    ASSERT_TRUE (pan.addModifier (*lfo, 0.25f, 0.0f, 0.5f));
    EXPECT_TRUE (pan.isAutomationActive());
    ASSERT_EQ (pan.getModifierAssignments().size(), 1);
    EXPECT_EQ (pan.getModifierAssignments()[0].amount, 0.25f);

    // Pan -1..1: a quarter of the range is 0.5 either way.
    EXPECT_NEAR (pan.getAutomatedValueAt (0.25), 0.5f, 1.0e-6f);
    EXPECT_NEAR (pan.getAutomatedValueAt (0.75), -0.5f, 1.0e-6f);

    // Offset shifts, a unipolar LFO only adds, the sum stays in the range.
    ASSERT_TRUE (pan.addModifier (*lfo, 0.25f, 0.1f, 0.5f)); // replaces the first
    EXPECT_EQ (pan.getModifierAssignments().size(), 1);
    EXPECT_NEAR (pan.getAutomatedValueAt (0.25), 0.7f, 1.0e-6f);
    lfo->setBipolar (false);
    EXPECT_NEAR (pan.getAutomatedValueAt (0.75), 0.2f, 1.0e-6f);
    ASSERT_TRUE (pan.addModifier (*lfo, 10.0f, 0.0f, 0.5f));
    EXPECT_EQ (pan.getAutomatedValueAt (0.25), 1.0f);

    // The assignment curve bends the modifier's output: curve 0.25 at half depth gives 0.25.
    lfo->setDepth (0.5f);
    ASSERT_TRUE (pan.addModifier (*lfo, 1.0f, 0.0f, 0.25f));
    EXPECT_NEAR (pan.getAutomatedValueAt (0.25), 0.5f, 1.0e-5f) << "0.25 of the range from the centre";

    EXPECT_FALSE (pan.addModifier (*lfo, NAN, 0.0f, 0.5f));

    // A modifier of another edit (whose id may well exist here) is refused.
    auto other = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    other->ensureNumberOfAudioTracks (1);
    auto foreign = other->getAudioTracks()[0]->getModifierList().insertLFO();
    EXPECT_EQ (foreign->getModifierID(), lfo->getModifierID());
    EXPECT_FALSE (pan.addModifier (*foreign, 1.0f, 0.0f, 0.5f));
    EXPECT_EQ (pan.getModifierAssignments()[0].amount, 1.0f);

    // A modifier that outlives its edit takes settings without effect, and no crash.
    other.reset();
    foreign->setRateHz (3.0f);
    EXPECT_EQ (foreign->getRateHz(), 1.0f);

    // Removing the modifier removes its assignment (with undo).
    nextStep();
    EXPECT_TRUE (list.removeModifier (lfo.get()));
    EXPECT_FALSE (pan.isAutomationActive());
    EXPECT_EQ (pan.getModifierAssignments().size(), 0);
    EXPECT_FALSE (list.removeModifier (lfo.get()));
    edit->getUndoManager().undo();
    EXPECT_TRUE (pan.isAutomationActive());
    ASSERT_EQ (pan.getModifierAssignments().size(), 1);
    EXPECT_TRUE (pan.removeModifier (*pan.getModifierAssignments()[0].modifier));
    EXPECT_FALSE (pan.isAutomationActive());
}

TEST_F (AutomationFixture, AnEditRestoredFromItsStateKeepsCurvesAndModifierLinks)
{
    // The follower sits on a later track than the parameter it drives, so it
    // does not exist yet when the loaded parameter first compiles.
    auto follower = edit->getAudioTracks()[1]->getModifierList().insertEnvelopeFollower();
    ASSERT_TRUE (volume->volParam->addModifier (*follower, 1.0f, 0.0f, 0.5f));
    volume->panParam->getCurve().addPoint (0.0, -1.0f, 0.0f);
    volume->panParam->getCurve().addPoint (1.0, 1.0f, 0.0f);

    auto copy = Edit::createEditFromState (*engine, edit->getState(), Edit::EditRole::forRendering);
    ASSERT_NE (copy, nullptr);
    auto copiedVolume = copy->getAudioTracks()[0]->getVolumePlugin();
    EXPECT_TRUE (copiedVolume->panParam->isAutomationActive());
    EXPECT_NEAR (copiedVolume->panParam->getAutomatedValueAt (0.5), 0.0f, 1.0e-6f);

    auto plan = PlaybackPlan::compile (*copy, {});
    plan->initialisePlugins (true);
    ASSERT_EQ (copiedVolume->volParam->getModifierAssignments().size(), 1);
    EXPECT_TRUE (copiedVolume->volParam->isAutomationActive());
    EXPECT_EQ (copiedVolume->volParam->getModifierAssignments()[0].modifier.get(),
               copy->getAudioTracks()[1]->getModifierList().getModifiers()[0].get());

    // The follower's track runs first although it comes later in the edit.
    ASSERT_EQ (plan->tracks.size(), 2u);
    EXPECT_EQ (plan->tracks[0].trackIndex, 1);
    EXPECT_EQ (plan->tracks[0].followers.size(), 1);
    plan->deinitialisePlugins();
}
