/*
 * Runs the notation page component: it builds a score model from the song, lays it out and paints
 * it between a toolbar and a status line. Changes of song, preview, size or scale mark the layout
 * dirty; the next paint calls ensureLayout, which builds the model, applies the staff focus and
 * has layout compute the coordinates. Page coordinates are unscrolled, so painting subtracts the
 * scroll position. Exports, compose requests and the playhead go through the host, while paper and
 * scale are kept in a small preferences file.
 */
#include "editors/score/ScorePage.h"

#include "core/OutsideFiles.h"

#include "look/Fonts.h"
#include "look/Palette.h"
#include "musicfont/MusicFont.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{
// Built once on the first call and shared afterwards, so the returned reference stays valid while
// the program runs.
const ScoreTheme& ScoreTheme::light()
{
    static const ScoreTheme theme = []
    {
        ScoreTheme t;
        t.paper = juce::Colour (0xfff6f1e6);
        t.edge = juce::Colour (0xffe3dac2);
        t.ink = juce::Colour (0xff26211a);
        t.inkSoft = t.ink.withAlpha (0.8f);
        t.inkFaint = t.ink.withAlpha (0.42f);
        t.label = juce::Colour (0xff8a7f6a);
        t.accent = Palette::accent;
        t.take = Palette::magenta;
        t.removed = Palette::pink;
        t.hot = juce::Colour (0xffb8860b);
        t.selected = Palette::accent;
        return t;
    }();
    return theme;
}

const ScoreTheme& ScoreTheme::dark()
{
    static const ScoreTheme theme = []
    {
        ScoreTheme t;
        t.paper = juce::Colour (0xff181a22);
        t.edge = juce::Colour (0xff2b2e3c);
        t.ink = juce::Colour (0xffe9e6da);
        t.inkSoft = t.ink.withAlpha (0.82f);
        t.inkFaint = t.ink.withAlpha (0.4f);
        t.label = juce::Colour (0xff8b8fa3);
        t.accent = Palette::accent;
        t.take = Palette::magenta;
        t.removed = Palette::pink;
        t.hot = juce::Colour (0xffe0b34d);
        t.selected = Palette::accent;
        return t;
    }();
    return theme;
}

ScorePage::ScorePage (Host& owner)
    : host (owner)
{
    // Copies of this pointer may outlive the page; the destructor nulls what they point at, so a
    // late callback can tell that the page is gone.
    alive = std::make_shared<ScorePage*> (this);
    clock = [] { return (juce::int64)juce::Time::currentTimeMillis(); };

    setWantsKeyboardFocus (true);
    setOpaque (true);

    scrollBar.setAutoHide (false);
    scrollBar.addListener (this);
    addAndMakeVisible (scrollBar);

    auto setUpEditor = [this] (juce::TextEditor& editor, const juce::String& title, const juce::String& placeholder)
    {
        editor.setTitle (title);
        editor.setMultiLine (false);
        editor.setFont (VexaFonts::sans (12.0f));
        editor.setTextToShowWhenEmpty (placeholder, Palette::textFaint);
        editor.setSelectAllWhenFocused (true);
        addAndMakeVisible (editor);
    };
    setUpEditor (vibeEditor, "Vibe", "vibe: cinematic bloom...");
    setUpEditor (instrumentsEditor, "Instruments", "instruments: banjo lead...");

    auto setUpButton = [this] (juce::TextButton& button, const juce::String& text, const juce::String& tip,
                               std::function<void()> click)
    {
        button.setButtonText (text);
        button.setTooltip (tip);
        button.onClick = std::move (click);
        addAndMakeVisible (button);
    };
    composeButton.setComponentID ("primary");
    setUpButton (composeButton, "COMPOSE",
                 "produce the song FROM these notes: the agent keeps them as written and builds around them",
                 [this] { scoreComposePrompt(); });
    setUpButton (midiButton, "MIDI", "download the score as a Standard MIDI File",
                 [this] { host.exportScore ("midi"); });
    setUpButton (xmlButton, "XML", "download the score as MusicXML (opens in any notation app)",
                 [this] { host.exportScore ("xml"); });
    setUpButton (pdfButton, "PDF", "print the engraved score to a PDF (A4 pages)",
                 [this] { host.exportScore ("pdf"); });

    loadPrefs();
    // Twenty ticks a second; started last, so the first tick finds the page set up.
    startTimerHz (20);
}

ScorePage::~ScorePage()
{
    // The timer stops first so that no tick runs on a half-destroyed page.
    stopTimer();
    *alive = nullptr;
    scrollBar.removeListener (this);
}

juce::int64 ScorePage::now() const
{
    return clock ? clock() : (juce::int64)juce::Time::currentTimeMillis();
}

const ScoreTheme& ScorePage::theme() const noexcept
{
    // Printing takes the light theme whatever paper was chosen on screen.
    return (lightPaper || printing) ? ScoreTheme::light() : ScoreTheme::dark();
}

//==============================================================================
void ScorePage::resized()
{
    auto row = getLocalBounds();
    const int h = std::min (34, row.getHeight());
    row = row.removeFromTop (h);
    row.removeFromLeft (8);
    // The right-hand cluster takes what the width leaves over 660 px, between 210 and 600, but
    // never more than the row has: 1000 px of width gives 340.
    const int c = std::max (0, std::min (std::clamp (getWidth() - 660, 210, 600), row.getWidth()));
    auto cluster = row.removeFromRight (c);
    titleArea = row;

    // Buttons first from the right; the two editors share what is left.
    auto take = [&cluster] (int width) { return cluster.removeFromRight (std::min (width, cluster.getWidth())); };
    pdfButton.setBounds (take (42).reduced (2, 5));
    xmlButton.setBounds (take (44).reduced (2, 5));
    midiButton.setBounds (take (48).reduced (2, 5));
    composeButton.setBounds (take (92).reduced (2, 4));
    // 226 is the sum of the four button widths above (42 + 44 + 48 + 92) and must change with
    // them.
    const int rest = std::max (0, c - 226);
    // The instruments field takes half of the rest but at least 90: from 340 - 226 = 114 it gets
    // 90 and the vibe field 24.
    const int t = std::min (rest, std::max (90, rest / 2));
    auto editors = cluster.withWidth (std::min (rest, cluster.getWidth()));
    auto instruments = editors.removeFromRight (std::min (t, editors.getWidth()));
    auto inset = [] (juce::Rectangle<int> r)
    {
        r = r.withTrimmedLeft (3).withTrimmedRight (3).withTrimmedTop (6).withTrimmedBottom (6);
        return r.withWidth (std::max (0, r.getWidth())).withHeight (std::max (0, r.getHeight()));
    };
    instrumentsEditor.setBounds (inset (instruments));
    vibeEditor.setBounds (inset (editors));

    // 56 is the 34 px toolbar plus the 22 px status line, the same strips that paint clips off.
    scrollBar.setBounds (getWidth() - 10, 34, 10, std::max (0, getHeight() - 56));
    dirty = true;
}

void ScorePage::visibilityChanged()
{
    if (isShowing())
    {
        dirty = true;
        grabKeyboardFocus();
    }
}

void ScorePage::parentSizeChanged()
{
    dirty = true;
}

void ScorePage::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    scroll = newRangeStart;
    // setScroll and updateScrollBar move the bar without notification, so they do not come through
    // here and do not start this hold of 1.8 seconds.
    scrollHoldUntil = now() + 1800;
    repaint();
}

double ScorePage::maxScroll() const
{
    // Content shows from 34 px down, below the toolbar, so at the end scroll + 34 + view height
    // equals the content height: 2000 px of content in a 756 px component gives 2000 - 34 - 700 =
    // 1266.
    return std::max (0.0, page.contentHeight - 34.0 - std::max (40.0, (double)getHeight() - 56.0));
}

void ScorePage::setScroll (double newScroll)
{
    scroll = std::clamp (newScroll, 0.0, maxScroll());
    scrollBar.setCurrentRangeStart (scroll, juce::dontSendNotification);
    repaint();
}

void ScorePage::updateScrollBar()
{
    // A new layout can be shorter than the old one, so the position is clamped again before the
    // bar gets it.
    scroll = std::clamp (scroll, 0.0, maxScroll());
    scrollBar.setRangeLimits (0.0, std::max (1.0, page.contentHeight), juce::dontSendNotification);
    scrollBar.setCurrentRange (scroll, std::max (40.0, (double)getHeight() - 56.0), juce::dontSendNotification);
}

//==============================================================================
void ScorePage::songChanged()
{
    // A gesture holds note indexes into the old lists: it ends here, so a
    // drag never moves a note other than the one it grabbed.
    drag = {};
    hover = {};
    hoverTip.clear();
    if (! previewOn)
    {
        selection.clear();
        publishSelection();
    }
    dirty = true;
    repaint();
}

// The take is kept as a plain pointer, not copied: the caller must keep it alive until another
// call replaces it, and null ends the preview. Moving from one take straight to another leaves the
// selection and step mode as they are.
void ScorePage::setPreview (const Song* take, std::map<int, std::set<juce::String>> addedKeys,
                            std::map<int, std::vector<SongNote>> removedNotes)
{
    const bool was = previewOn;
    takeSong = take;
    previewOn = take != nullptr;
    takeAdded = std::move (addedKeys);
    takeRemoved = std::move (removedNotes);
    if (previewOn && ! was)
    {
        selection.clear();
        publishSelection();
        stepMode = false;
    }
    dirty = true;
    repaint();
}

// Does the pending rebuild once, however many changes came before it. Without a song the flag
// stays set, so the layout is made on the first call that finds one.
void ScorePage::ensureLayout()
{
    if (! dirty || song == nullptr)
        return;
    dirty = false;

    score::ScoreOptions options;
    options.grid = grid;
    options.mergeDrums = mergeDrums;
    if (previewOn && takeSong != nullptr)
    {
        options.take = takeSong;
        options.addedKeys = takeAdded;
        options.removedNotes = takeRemoved;
    }
    layoutModel = score::buildScore (*song, options);

    // -2 shows every staff, -1 only drum staves whose track is -1, and 0 or more the staves of
    // that track.
    if (focusTrack != -2)
    {
        std::vector<score::ScoreStaff> kept;
        for (const auto& staff : layoutModel.staves)
            if ((focusTrack == -1 && staff.drums && staff.track == -1) ||
                (focusTrack >= 0 && staff.track == focusTrack))
                kept.push_back (staff);
        // The focused track may have no staff any more; falling back to all staves avoids a blank
        // page.
        if (kept.empty())
            focusTrack = -2;
        else
        {
            layoutModel.staves = std::move (kept);
            // lyricStaff is an index into staves, so filtering can make the old one wrong.
            layoutModel.lyricStaff = score::findLyricStaff (layoutModel.staves);
        }
    }
    layout();
}

void ScorePage::layout()
{
    PageLayoutInput input;
    input.width = widthOverride >= 1 ? widthOverride : getWidth();
    input.sp = sp;
    input.printing = printing;
    input.preview = previewOn;
    layoutPage (layoutModel, input, page);
    if (! layoutModel.staves.empty())
        updateScrollBar();
}

//==============================================================================
void ScorePage::setScale (float newScale)
{
    sp = std::clamp (newScale, 3.2f, 10.0f);
    dirty = true;
    savePrefs();
    repaint();
}

juce::File ScorePage::prefsFile()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".config/vexadaw/score_prefs.json");
}

// A missing or unreadable file, or a missing key, leaves the members at their present values, so a
// failure here does not stop the page from opening.
void ScorePage::loadPrefs()
{
    const auto file = prefsFile();
    if (! file.existsAsFile())
        return;
    juce::var parsed;
    if (auto read = readJsonFile (file, maxSettingsFileBytes, parsed); read.failed())
        reportOnce ("[ui] " + read.getErrorMessage() + " (preferences ignored)");
    if (auto* object = parsed.getDynamicObject())
    {
        if (object->hasProperty ("paper"))
            lightPaper = (bool)object->getProperty ("paper");
        if (object->hasProperty ("scale"))
        {
            const double scale = (double)object->getProperty ("scale");
            // NaN would pass through clamp, since its comparisons are all false, so it is rejected
            // first.
            if (std::isfinite (scale))
                sp = (float)std::clamp (scale, 3.2, 10.0);
        }
    }
}

void ScorePage::savePrefs() const
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("paper", lightPaper);
    object->setProperty ("scale", (double)sp);
    const juce::var value (object.release());
    const auto text = juce::JSON::toString (value, true, 15) + "\r\n";
    const auto file = prefsFile();
    if (! file.getParentDirectory().createDirectory())
        return;
    // Write beside and move into place: a failed write keeps the old file.
    juce::TemporaryFile temp (file);
    if (temp.getFile().replaceWithText (text, false, false, nullptr))
        temp.overwriteTargetFileWithTemporary();
}

//==============================================================================
void ScorePage::scoreComposePrompt()
{
    if (song == nullptr)
        return;
    juce::String text = "Compose the full production FROM the score exactly as written: keep every existing note "
                        "(pitches, rhythms, lengths) as the arrangement's melodic/rhythmic truth and build the sound "
                        "design, groove detail, dynamics and mix around them.";
    // A composePart outside the track list leaves the request open to the whole song.
    if (composePart >= 0 && composePart < (int)song->tracks.size())
    {
        const auto& track = song->tracks[(size_t)composePart];
        text << " Scope: rework ONLY the track '" << track.name
             << "' around the written notes; leave every other track's notes untouched.";
        // Hands the host every note index of the track as the selection before the request goes
        // out. The page's own selection is not touched.
        std::map<int, std::set<juce::uint64>> chosen;
        auto& notes = chosen[composePart];
        for (size_t i = 0; i < track.notes.size(); ++i)
            notes.insert ((juce::uint64)i);
        host.scoreSelectionChanged (chosen);
    }
    const auto vibe = vibeEditor.getText().trim();
    if (vibe.isNotEmpty())
        text << " Vibe: " << vibe << ".";
    const auto instruments = instrumentsEditor.getText().trim();
    if (instruments.isNotEmpty())
        text << " Instrumentation: " << instruments << ".";
    host.composeFromScore (text);
}

//==============================================================================
bool ScorePage::hasMusicFont()
{
    return bravuraTypeface() != nullptr;
}

juce::Font ScorePage::musicFont (float size) const
{
    // A cache of one size; a negative size means nothing is cached yet. Painting that alternates
    // between two sizes rebuilds the font at each switch.
    if (cachedMusicSize < 0.0f || std::abs (cachedMusicSize - size) > 0.001f)
    {
        cachedMusicFont = musicFontForSpace (size);
        cachedMusicSize = size;
    }
    return cachedMusicFont;
}

// x and y are the left end of the baseline, not the top-left corner of the glyph.
void ScorePage::drawGlyph (juce::Graphics& g, juce::juce_wchar glyph, float x, float y, float size) const
{
    g.setFont (musicFont (size));
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (musicFont (size), juce::String::charToString (glyph), x, y);
    glyphs.draw (g);
}

//==============================================================================
void ScorePage::paint (juce::Graphics& g)
{
    // Has to precede all drawing that reads the page or the model, as both may be rebuilt here.
    ensureLayout();
    playhead = host.transportBeat();
    playing = host.transportPlaying();

    const float w = (float)getWidth(), h = (float)getHeight();
    g.setGradientFill (juce::ColourGradient (Palette::night, 0.0f, 0.0f, Palette::voidBg, 0.0f, 0.7f * h, false));
    g.fillAll();

    paintToolbar (g);

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (0, 34, getWidth(), std::max (0, getHeight() - 34 - 22));
        // From here to the end of the block drawing uses page coordinates; the saved state then
        // restores the clip and transform for the fixed parts.
        g.addTransform (juce::AffineTransform::translation (0.0f, (float)-scroll));
        if (song != nullptr && ! layoutModel.staves.empty())
        {
            paintPaper (g);
            paintTitle (g, 64.0f);
            for (size_t i = 0; i < page.systems.size(); ++i)
            {
                const auto& system = page.systems[i];
                // Skips systems more than 60 px outside the component, so a long score costs only
                // the rows near the view. The margin leaves room for marks that overhang a
                // system's own box.
                if (system.top - (float)scroll > h + 60.0f || system.top + system.height - (float)scroll < -60.0f)
                    continue;
                paintSystem (g, (int)i);
            }
            paintHoverGhost (g);
            paintStepCursor (g);
        }
        else
            paintEmptyStand (g);
    }

    paintStatusLine (g);
    if (drag.band)
    {
        // The band's corners are in page coordinates, but the transform is gone here, so the
        // scroll is subtracted by hand.
        const auto band = juce::Rectangle<float> (drag.start, drag.corner).translated (0.0f, (float)-scroll);
        g.setColour (Palette::accent.withAlpha (0.1f));
        g.fillRect (band);
        g.setColour (Palette::accent.withAlpha (0.6f));
        g.drawRect (band, 1.0f);
    }
    paintActionChips (g);
    paintHoverTip (g);
    paintHelpCard (g);
    juce::ignoreUnused (w);
}
} // namespace vexadaw
