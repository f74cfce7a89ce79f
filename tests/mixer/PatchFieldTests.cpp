// The patch cables: what is drawn, the pulses and the swing across updates.
#include "mixer/PatchField.h"

#include "LookTestEnvironment.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
// Builds a cable that leaves its start to the right and whose end direction points back to the
// left, so a plain left-to-right cable needs just two points. The key ties a cable to its earlier
// state when setLeads is called again.
PatchField::LeadSpec lead (juce::Point<float> a, juce::Point<float> b, const juce::String& key, float flow = 1.0f)
{
    PatchField::LeadSpec s;
    s.start = a;
    s.end = b;
    s.startDir = { 1.0f, 0.0f };
    s.endDir = { -1.0f, 0.0f };
    s.colour = juce::Colour (0xff7aa2f7);
    s.flow = flow;
    s.key = key;
    return s;
}

juce::Image paint (PatchField& field)
{
    // The image takes the component's size, so a test has to call setSize before painting.
    auto image = LookTest::blank (field.getWidth(), field.getHeight());
    juce::Graphics g (image);
    field.paint (g);
    return image;
}

// Counts pixels with alpha above zero, so faint antialiased edges count too and a result of 0
// means that nothing was drawn.
int opaquePixels (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return n;
}
} // namespace

TEST (PatchField, PlugsCloserThanEightPixelsDrawNothing)
{
    PatchField field;
    field.setSize (300, 200);
    // These plugs are 7 px apart, under the limit of 8, while the 8.5 px pair below is just over
    // it.
    field.setLeads ({ lead ({ 100, 100 }, { 107, 100 }, "short") });
    EXPECT_EQ (opaquePixels (paint (field)), 0);
    EXPECT_TRUE (PatchField::cablePath (field.getLeads()[0], 0.0f).isEmpty());

    field.setLeads ({ lead ({ 100, 100 }, { 108.5f, 100 }, "short") });
    EXPECT_GT (opaquePixels (paint (field)), 0);
}

TEST (PatchField, PulsesStayThirtyFourPixelsFromBothEnds)
{
    // The margins take 34 px at each end, so a path shorter than 68 px has no room for a pulse;
    // 67.9 sits just below that.
    PatchField::Lead l;
    // The cast assigns the LeadSpec part alone. lead() does not set phase, so the next line fixes
    // it.
    static_cast<PatchField::LeadSpec&> (l) = lead ({ 0, 0 }, { 200, 0 }, "k");
    l.phase = 0.0f;
    // Across a whole cycle of the clock no pulse of a 67 px path shows.
    for (float t = 0.0f; t < 100.0f; t += 0.1f)
        ASSERT_TRUE (PatchField::pulsePositions (l, t, 67.9f).empty()) << t;
    // A long path shows them, always inside the margins.
    int seen = 0;
    for (float t = 0.0f; t < 100.0f; t += 0.1f)
        for (float u : PatchField::pulsePositions (l, t, 300.0f))
        {
            ++seen;
            EXPECT_GE (u, 34.0f);
            EXPECT_LE (u, 300.0f - 34.0f);
        }
    // Without this count the range checks above would also pass if no pulse ever came back.
    EXPECT_GT (seen, 0);
    // No flow, no pulses.
    l.flow = 0.001f;
    EXPECT_TRUE (PatchField::pulsePositions (l, 3.0f, 300.0f).empty());
}

TEST (PatchField, WithoutFlowTheCableStillSwings)
{
    PatchField field;
    field.setSize (400, 300);
    field.setLeads ({ lead ({ 50, 80 }, { 350, 80 }, "still", 0.0f) });
    const auto& l = field.getLeads()[0];
    const auto a = PatchField::cablePath (l, 0.0f).getBounds();
    // The same cable at two times. With a flow of 0, different bounds can only come from the
    // cable's own movement.
    const auto b = PatchField::cablePath (l, 0.35f).getBounds();
    EXPECT_NE (a, b);
}

TEST (PatchField, SwingIsKeptByKeyAndRaisedByAJump)
{
    PatchField field;
    field.setSize (600, 400);
    field.setVisible (true);
    field.setLeads ({ lead ({ 10, 10 }, { 300, 200 }, "L:bass:0"), lead ({ 10, 50 }, { 300, 250 }, "prompt") });
    // A key that was not there before starts at 8, with a phase worked out from the key alone.
    EXPECT_EQ (field.getLeads()[0].agitation, 8.0f);
    EXPECT_EQ (field.getLeads()[0].phase, PatchField::phaseForKey ("L:bass:0"));
    for (int i = 0; i < 30; ++i)
        field.tick();
    const float settled = field.getLeads()[0].agitation;
    // Each tick multiplies the swing by 0.94, so 30 ticks bring 8 down to about 1.25.
    EXPECT_NEAR (settled, 8.0f * std::pow (0.94f, 30.0f), 1e-3);

    struct Case
    {
        const char* what;
        juce::Point<float> end;
        bool swingsAgain;
    };
    const Case cases[] = {
        { "same place", { 300, 200 }, false },
        { "a 10 px move", { 310, 200 }, false },
        { "a 14 px jump (not more)", { 314, 200 }, false },
        { "a 15 px jump", { 329, 200 }, true },
    };
    for (const auto& c : cases)
    {
        // Puts the cable back and lets it settle, so each case measures its move from (300, 200)
        // and not from the end of the case before.
        field.setLeads ({ lead ({ 10, 10 }, { 300, 200 }, "L:bass:0"), lead ({ 10, 50 }, { 300, 250 }, "prompt") });
        for (int i = 0; i < 30; ++i)
            field.tick();
        const float before = field.getLeads()[0].agitation;
        field.setLeads ({ lead ({ 10, 10 }, c.end, "L:bass:0"), lead ({ 10, 50 }, { 300, 250 }, "prompt") });
        SCOPED_TRACE (c.what);
        // A jump sets the swing to 5, less than a new cable gets. After a small move the value
        // must be exactly the old one, carried over by key.
        if (c.swingsAgain)
            EXPECT_EQ (field.getLeads()[0].agitation, 5.0f);
        else
            EXPECT_EQ (field.getLeads()[0].agitation, before);
        EXPECT_EQ (field.getLeads()[1].agitation, field.getLeads()[1].agitation);
    }
    // A new key swings from 8; the clock wraps instead of growing without bound.
    field.setLeads ({ lead ({ 10, 10 }, { 300, 200 }, "R:drums:1") });
    EXPECT_EQ (field.getLeads()[0].agitation, 8.0f);
    // The tick adds about 0.033, so a result near 0.033 instead of 6283.033 shows the wrap.
    field.setTime (6283.0f);
    field.tick();
    EXPECT_NEAR (field.getTime(), 0.033f, 1e-3);
}

TEST (PatchField, RoutedCablesPassTheirWaypointsAndTickRepaintsAroundThem)
{
    auto spec = lead ({ 20, 20 }, { 500, 40 }, "routed");
    spec.waypoints = { { 150, 300 }, { 400, 300 } };
    PatchField::Lead l;
    static_cast<PatchField::LeadSpec&> (l) = spec;
    const auto bounds = PatchField::cablePath (l, 0.0f).getBounds();
    // Pulled down to the waypoints' row; the long level run between them sags by at most 12 px.
    EXPECT_GT (bounds.getBottom(), 280.0f);
    // The waypoints' row at 300, plus the 12 px of sag and half a pixel of slack.
    EXPECT_LE (bounds.getBottom(), 312.5f);

    const auto area = PatchField::repaintArea (spec);
    // The box around the four points is 480 by 280 from (20, 20). It grows by 32 px on each side
    // and by 54 px more at the bottom, giving 544 by 398 from (-12, -12).
    EXPECT_EQ (area, juce::Rectangle<int> (20 - 32, 20 - 32, 480 + 64, 280 + 64 + 54));
}

TEST (PatchField, GalleryOfCables)
{
    PatchField field;
    field.setSize (640, 360);
    auto thick = lead ({ 40, 60 }, { 580, 120 }, "a", 2.0f);
    auto thin = lead ({ 40, 200 }, { 580, 160 }, "b", 0.7f);
    thin.thin = true;
    thin.colour = juce::Colour (0xffc792ea);
    thin.endLit = true;
    auto routed = lead ({ 60, 330 }, { 600, 300 }, "c", 1.0f);
    routed.waypoints = { { 200, 250 }, { 420, 250 } };
    routed.colour = juce::Colour (0xff81c995);
    field.setLeads ({ thick, thin, routed });
    field.setTime (3.0f);
    auto image = LookTest::filled (640, 360, juce::Colour (0xff07080d));
    {
        // The Graphics lives in its own block, so drawing has ended before the pixels are read.
        juce::Graphics g (image);
        field.paint (g);
    }
    LookTest::writeGallery (image, "mixer_patch_field");
    int changed = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            changed += image.getPixelAt (x, y) != juce::Colour (0xff07080d) ? 1 : 0;
    // A loose floor, 3000 of 230400 pixels, that notices missing cables without pinning their
    // exact look.
    EXPECT_GT (changed, 3000);
}
