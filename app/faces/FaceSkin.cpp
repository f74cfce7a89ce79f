/*
 * Derives a face's look and knob layout from plain text: a plug-in name becomes a category label
 * and two colours, and parameter names become hero scores, section titles and knob positions. The
 * label ties the parts together, since skinFor() stores it and heroScore() and paintCategoryPill()
 * compare it as an exact string. A label spelt differently in one place falls through to the final
 * case there, the one "voice" uses. Names are matched by the first rule that fits, so the order of
 * the tests decides the result. Nothing is kept between calls but the constant section list.
 */
#include "FaceSkin.h"

#include "builder/LibrarySections.h"
#include "look/Palette.h"

#include <cmath>

namespace faces
{

namespace
{
// The match is case-sensitive and also finds a word inside a longer one, so callers lower-case the
// text first and the words must be lower case.
bool containsAny (const juce::String& text, std::initializer_list<const char*> words)
{
    for (auto* w : words)
        if (text.contains (w))
            return true;
    return false;
}

juce::String labelFor (const juce::String& name)
{
    const auto n = name.toLowerCase();
    // A bare "eq" counts only as the whole name or its first word, so that "sequencer", which
    // contains those letters, ends up as "voice".
    if (n.contains ("equal") || n == "eq" || n.startsWith ("eq "))
        return "eq";
    if (containsAny (n, { "compress", "limit" }))
        return "dynamics";
    if (n.contains ("sampler"))
        return "sampler";
    if (containsAny (n, { "volume", "trim", "gain", "pan", "level" }))
        return "utility";
    // Tested after the level words and before the instruments: "fx_gain" is "utility", while
    // "fx_bass" is "effect".
    if (n.startsWith ("fx_"))
        return "effect";
    // Comes before the bass words, so "bass drum" is a drum.
    if (containsAny (n, { "kick", "snare", "hat", "clap", "perc", "drum" }))
        return "drum";
    if (containsAny (n, { "bass", "sub", "reese" }))
        return "bass";
    if (containsAny (n, { "pad", "string", "vox" }))
        return "pad";
    if (containsAny (n, { "key", "organ", "clav", "rhodes", "piano" }))
        return "keys";
    return "voice";
}

// The order of each list is its ranking, as heroScore() takes 10 points off per place.
juce::StringArray heroKeywords (const juce::String& label)
{
    if (label == "bass")
        return { "cutoff", "freq", "drive", "decay" };
    if (label == "drum")
        return { "punch", "decay", "tune", "snap" };
    if (label == "pad")
        return { "attack", "motion", "rate", "width" };
    if (label == "effect")
        return { "mix", "wet", "drive", "amount", "cutoff" };
    if (label == "keys")
        return { "tone", "bright", "drawbar", "bell" };
    if (label == "eq")
        return { "gain", "freq", "q" };
    if (label == "dynamics")
        return { "threshold", "ratio", "attack", "release" };
    if (label == "utility")
        return { "level", "gain", "pan" };
    // With no keywords, every parameter of a sampler scores 0.
    if (label == "sampler")
        return {};
    return { "cutoff", "tone", "decay", "bright" };
}
} // namespace

Skin skinFor (const juce::String& name)
{
    const auto c = vexadaw::librarySectionColour (name);
    // The hue turn is a fraction of the full circle: 0.09 is about 32 degrees.
    return { c.brighter (0.1f), c.withRotatedHue (0.09f).darker (0.15f), labelFor (name), juce::Colour() };
}

int heroScore (const juce::String& label, const juce::String& parameterName)
{
    const auto name = parameterName.toLowerCase();
    const auto words = heroKeywords (label);
    // For "bass", "Filter Freq" first matches at index 1 and scores 100. The longest list has five
    // words, so the lowest match is 70 and stays above the 0 of no match.
    for (int i = 0; i < words.size(); ++i)
        if (name.contains (words[i]))
            return 110 - 10 * i;
    return 0;
}

const juce::StringArray& sectionOrder()
{
    // Built once, on the first call, so the returned reference stays valid. The titles must equal
    // those sectionForKnob() returns.
    static const juce::StringArray order{ "ENVELOPE", "TONE", "MOTION", "SPACE / DRIVE", "CHARACTER" };
    return order;
}

juce::String sectionForKnob (const juce::String& parameterName)
{
    const auto n = parameterName.toLowerCase();
    // The envelope words win over all later ones: "Filter Decay" lands here and not in "TONE".
    if (containsAny (n, { "attack", "decay", "sustain", "release", "env", "hold", "punch", "tail", "drop" }))
        return "ENVELOPE";
    // The space in " q" makes it match "Band Q" but not the q inside "sequence".
    if (containsAny (n, { "cutoff", "res", "bright", "tone", "filter", "formant", "color", "colour", "harm", "timbre",
                          "damp", "sizzle", "snap", "shelf", "freq", " q" }))
        return "TONE";
    // Tested before the next list, so "Vibrato Depth" is "MOTION" although "depth" stands below.
    if (containsAny (n, { "lfo", "rate", "speed", "wow", "flutter", "vib", "trem", "motion", "detune", "spread",
                          "wobble", "glide" }))
        return "MOTION";
    if (containsAny (n, { "mix", "wet", "room", "size", "feedback", "time", "delay", "drive", "level", "sat", "width",
                          "depth", "ceiling", "amount" }))
        return "SPACE / DRIVE";
    return "CHARACTER";
}

float knobNormFor (const juce::String& name, float x)
{
    // Maps the value without a common clamp; the return below limits the result to 0..1 for all
    // cases. Names are compared exactly, so "Mix" takes the fallback curve and not the first case.
    auto position = [&]() -> float
    {
        if (name == "mix" || name == "amount" || name == "width" || name == "depth" || name == "feedback")
            return x;
        // Covers -3 to 0: -1.5 gives 0.5.
        if (name == "ceiling")
            return (x + 3.0f) / 3.0f;
        // Covers -24 to 6, so 0 sits at 24 / 30 = 0.8.
        if (name == "level" || name == "gain" || name == "makeup")
            return (juce::jlimit (-24.0f, 6.0f, x) + 24.0f) / 30.0f;
        // Logarithmic from 20 to 20000, with about 632 at the middle. The floor of 20 keeps zero
        // and negative values out of the logarithm.
        if (name == "cutoff" || name == "freq")
            return std::log (std::max (x, 20.0f) / 20.0f) / std::log (1000.0f);
        // Bipolar: -1, 0 and 1 give 0, 0.5 and 1.
        if (name == "knob" || name == "pan")
            return x * 0.5f + 0.5f;
        if (name == "drive" || name == "res" || name == "size")
            return x * 0.25f;
        if (name == "time")
            return x / 1.5f;
        // Squeezes an unbounded value into the range around 0.5: 1 gives 0.75, -1 gives 0.25 and 3
        // gives 0.875.
        return x / (std::abs (x) + 1.0f) * 0.5f + 0.5f;
    }();
    // A value that is not a number sits at the knob's start.
    return std::isfinite (position) ? juce::jlimit (0.0f, 1.0f, position) : 0.0f;
}

void paintCategoryPill (juce::Graphics& g, juce::Rectangle<float> b, const Skin& skin, int topInset)
{
    const auto band = b.withTrimmedTop ((float)topInset);
    // Also keeps the width above zero for the motifs, one of which divides by it.
    if (band.isEmpty())
        return;
    g.setGradientFill (juce::ColourGradient (Palette::panelHi.brighter (0.03f), 0.0f, band.getY(),
                                             Palette::panelHi.darker (0.1f), 0.0f, band.getBottom(), false));
    g.fillRect (band);

    // Motifs may reach past the band, as the drum squares do; the clip cuts them off and is undone
    // when this object goes out of scope.
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (band.toNearestInt());
    const auto a = skin.accent, s = skin.shade;
    const float x = band.getX(), y = band.getY(), w = band.getWidth(), h = band.getHeight(), bottom = band.getBottom();
    const auto& label = skin.label;

    if (label == "drum")
    {
        const juce::Point<float> c (x + w * 0.22f, bottom - 20.0f);
        // Squares of side 52 to 260 share one centre, fading from alpha 0.076 to 0.02 as they
        // grow.
        for (int i = 1; i <= 5; ++i)
        {
            const float side = 52.0f * (float)i;
            g.setColour (a.withAlpha (0.09f - 0.014f * (float)i));
            g.drawRoundedRectangle (juce::Rectangle<float> (side, side).withCentre (c), 10.0f, 1.4f);
        }
        // Seeded from the accent colour, so the dots keep their places from one repaint to the
        // next instead of flickering.
        juce::Random random ((juce::int64)a.getARGB());
        g.setColour (a.withAlpha (0.16f));
        for (int i = 0; i < 14; ++i)
            g.fillEllipse (x + random.nextFloat() * w, y + random.nextFloat() * h, 2.5f, 2.5f);
    }
    else if (label == "bass")
    {
        // Each wave further up is flatter and thinner: the first has amplitude 10 and stroke 3.4,
        // the third 5 and 1.8.
        for (int i = 0; i < 3; ++i)
        {
            juce::Path p;
            const float baseY = bottom - 24.0f - 26.0f * (float)i, amp = 10.0f - 2.5f * (float)i;
            for (float px = 0.0f; px <= w; px += 4.0f)
            {
                const float py = baseY + std::sin (px * 0.03f + (float)i) * amp;
                px == 0.0f ? p.startNewSubPath (x + px, py) : p.lineTo (x + px, py);
            }
            g.setColour (a.withAlpha (0.1f));
            g.strokePath (p, juce::PathStrokeType (3.4f - 0.8f * (float)i));
        }
    }
    else if (label == "pad")
    {
        for (int i = 0; i < 4; ++i)
        {
            juce::Path p;
            const float baseY = y + h * (0.35f + 0.16f * (float)i);
            // Starting and ending at the bottom corners closes the wave into a filled area. The
            // areas overlap, so the colour builds up towards the bottom.
            p.startNewSubPath (x, bottom);
            for (float px = 0.0f; px <= w; px += 4.0f)
                p.lineTo (x + px, baseY + std::sin (0.012f * px + 2.1f * (float)i) * 14.0f);
            p.lineTo (x + w, bottom);
            p.closeSubPath();
            g.setColour ((i % 2 == 0 ? a : s).withAlpha (0.05f));
            g.fillPath (p);
        }
    }
    else if (label == "keys")
    {
        // Three octaves of seven white keys each.
        const float keyW = w / 21.0f, keyTop = bottom - 60.0f;
        for (int i = 0; i < 21; ++i)
        {
            g.setColour (a.withAlpha (0.07f));
            g.drawRect (juce::Rectangle<float> (x + (float)i * keyW, keyTop, keyW, 60.0f), 1.0f);
            const int inOctave = i % 7;
            // The third and seventh white keys of an octave have no black key to their right. The
            // others get one, centred on the border with the next key (0.65 + 0.7 / 2 = 1).
            if (inOctave != 2 && inOctave != 6 && i < 20)
            {
                g.setColour (s.withAlpha (0.12f));
                g.fillRect (juce::Rectangle<float> (x + ((float)i + 0.65f) * keyW, keyTop, keyW * 0.7f, 36.0f));
            }
        }
    }
    else if (label == "effect")
    {
        const float lineY = bottom - 22.0f;
        g.setColour (a.withAlpha (0.1f));
        g.fillRect (juce::Rectangle<float> (x + 12.0f, lineY - 1.0f, w - 24.0f, 2.0f));
        for (float f : { 0.16f, 0.38f, 0.6f, 0.82f })
        {
            g.setColour (a.withAlpha (0.16f));
            g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre ({ x + w * f, lineY }));
        }
    }
    else if (label == "eq")
    {
        g.setColour (a.withAlpha (0.06f));
        for (int i = 1; i <= 5; ++i)
            g.drawHorizontalLine ((int)(y + h * (float)i / 6.0f), x, x + w);
        juce::Path p;
        const float mid = y + h * 0.6f;
        for (float px = 0.0f; px <= w; px += 3.0f)
        {
            const float u = px / w;
            // A bell 38 pixels high centred at 42% of the width; y grows downwards, so subtracting
            // raises the curve.
            float py = mid - 38.0f * std::exp (-std::pow ((u - 0.42f) / 0.09f, 2.0f));
            // A shelf that climbs 16 pixels between 78% and 84% of the width, then stays level.
            if (u > 0.78f)
                py -= 16.0f * juce::jmin (1.0f, (u - 0.78f) / 0.06f);
            px == 0.0f ? p.startNewSubPath (x + px, py) : p.lineTo (x + px, py);
        }
        g.setColour (a.withAlpha (0.2f));
        g.strokePath (p, juce::PathStrokeType (2.0f));
        // The two handles repeat the constants of the curve, its bell peak and the end of its
        // shelf ramp, and must change with them.
        g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre ({ x + w * 0.42f, mid - 38.0f }));
        g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre ({ x + w * 0.84f, mid - 16.0f }));
    }
    else if (label == "dynamics")
    {
        juce::Path p;
        const float left = x + 20.0f, base = bottom - 20.0f, size = juce::jmin (h - 40.0f, 120.0f);
        // A compressor's transfer curve: 45 degrees up to the knee at 55% of the size, then a
        // slope of about 0.29.
        p.startNewSubPath (left, base);
        p.lineTo (left + size * 0.55f, base - size * 0.55f);
        p.lineTo (left + size, base - size * 0.68f);
        g.setColour (a.withAlpha (0.2f));
        g.strokePath (p, juce::PathStrokeType (2.0f));
        g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre ({ left + size * 0.55f, base - size * 0.55f }));
        for (int i = 0; i < 6; ++i)
        {
            // The remainder scatters the heights without a random generator: 10, 24, 38, 17, 31
            // and 10.
            const float barH = 10.0f + 7.0f * (float)((i * 7) % 5);
            g.setColour (s.withAlpha (0.14f));
            g.fillRect (juce::Rectangle<float> (x + w - 120.0f + 16.0f * (float)i, base - barH, 10.0f, barH));
        }
    }
    else if (label == "sampler")
    {
        // The seed is fixed, so each sampler face shows the same waveform, in its own colours.
        juce::Random random (0x5A17CE);
        const float barW = w / 46.0f, mid = bottom - 40.0f;
        g.setColour (a.withAlpha (0.1f));
        for (int i = 0; i < 46; ++i)
        {
            const float barH = 4.0f + random.nextFloat() * 30.0f;
            g.fillRect (juce::Rectangle<float> (x + (float)i * barW, mid - barH / 2.0f, barW * 0.6f, barH));
        }
        for (int i = 1; i <= 5; ++i)
        {
            const float mx = x + w * (float)i / 6.0f;
            g.setColour (s.withAlpha (0.16f));
            g.drawVerticalLine ((int)mx, mid - 30.0f, mid + 30.0f);
            g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre ({ mx, mid - 30.0f }));
        }
    }
    else if (label == "utility")
    {
        for (int i = 0; i < 4; ++i)
        {
            const float fx = x + w * (0.2f + 0.2f * (float)i);
            g.setColour (a.withAlpha (0.08f));
            g.fillRect (juce::Rectangle<float> (fx - 1.5f, y + 20.0f, 3.0f, h - 40.0f));
            g.setColour (a.withAlpha (0.16f));
            // The handles step down from 30% to 75% of the track, 15% per fader.
            g.fillRoundedRectangle (juce::Rectangle<float> (18.0f, 8.0f)
                                        .withCentre ({ fx, y + 20.0f + (h - 40.0f) * (0.3f + 0.15f * (float)i) }),
                                    2.0f);
        }
    }
    else
    {
        g.setColour (a.withAlpha (0.035f));
        // Starts one band height left of the edge, because each stripe leans right by that height;
        // otherwise the upper left corner would stay bare.
        for (float d = -h; d < w; d += 26.0f)
            g.drawLine (x + d, bottom, x + d + h, y, 6.0f);
    }
}

} // namespace faces
