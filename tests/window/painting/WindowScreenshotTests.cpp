// Paints the whole main window without a window: the layout's rectangles, the
// window's own painting and standard widgets in their places, at the widths
// where the layout changes and in the agent-first stage. Panels of other
// areas (lanes, chat, mixer) are not drawn here. The PNGs go to the gallery
// to be looked at; a few regions are checked.
#include "LookTestEnvironment.h"

#include "look/IconButton.h"
#include "look/Palette.h"
#include "window/layout/WindowLayout.h"
#include "window/painting/HelpCard.h"
#include "window/painting/ViewSwitch.h"
#include "window/painting/WindowPainting.h"

#include <gtest/gtest.h>

namespace
{
// Supplies only the titles the menu bar draws. The pop-up menus stay empty because a painted
// picture never opens one.
class Menus : public juce::MenuBarModel
{
public:
    juce::StringArray getMenuBarNames() override { return { "File", "Edit", "View", "Agent", "Help" }; }
    juce::PopupMenu getMenuForIndex (int, const juce::String&) override { return {}; }
    void menuItemSelected (int, int) override {}
};

// Draws a component into the picture at its layout rectangle without adding it to a parent. The
// component paints in its own coordinates from (0, 0), so the origin moves to the rectangle's
// corner first and the clip is then cut to the component's local bounds. The saved state puts both
// back on return, so each call starts from window coordinates.
void place (juce::Graphics& g, juce::Component& c, juce::Rectangle<int> bounds)
{
    // An empty rectangle means the control has no place in this layout, so callers can pass every
    // slot without checking it.
    if (bounds.isEmpty())
        return;
    c.setBounds (bounds);
    juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (bounds.getPosition());
    g.reduceClipRegion (c.getLocalBounds());
    c.paintEntireComponent (g, true);
}

// Paints a throwaway text button. The role travels as the component ID, and it and the toggle
// state have to be set before place() paints, as the button is gone afterwards.
void button (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> bounds, const juce::String& role = {},
             bool on = false)
{
    juce::TextButton b (text);
    b.setComponentID (role);
    b.setToggleState (on, juce::dontSendNotification);
    place (g, b, bounds);
}

/** Same size and the same colour at every pixel. */
bool samePicture (const juce::Image& a, const juce::Image& b)
{
    // An invalid image equals nothing, not even another invalid one, so a PNG that could not be
    // read back counts as a mismatch.
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (da.getPixelColour (x, y).getARGB() != db.getPixelColour (x, y).getARGB())
                return false;
    return true;
}

// Builds one still picture of the window in paint order: the window's own background and header,
// then the widgets in their slots, then the overlays. Every rectangle comes from a single
// layoutWindow() call, and levels and clock are fixed numbers, so they do not vary from run to
// run.
juce::Image renderWindow (const WindowLayoutState& state, bool takePending = false)
{
    const auto layout = layoutWindow (state);
    auto image = LookTest::filled (state.width, state.height, juce::Colours::black);
    juce::Graphics g (image);

    WindowPaintState paint;
    paint.width = state.width;
    paint.height = state.height;
    // The header height and logo width are taken from the layout, so the painted band matches the
    // rows the widgets are placed in.
    paint.headerBottom = layout.headerBottom;
    paint.logoWidth = layout.logoArea.getWidth();
    paint.swingArea = layout.swingArea;
    paint.swingSlider = layout.swingSlider;
    paint.tempoLabel = layout.tempoLabel;
    paint.outputMeterArea = layout.outputMeterArea;
    paint.loadChipArea = layout.loadChipArea;
    paint.statusLabel = layout.statusLabel;
    paint.agentDockArea = layout.agentDockArea;
    paint.emptyCanvasArea = layout.emptyCanvasArea;
    paint.agentOn = state.agentOn;
    paint.takePending = takePending;
    paint.breath = 0.6f;
    paint.masterLevelDb = paint.leftLevelDb = -9.0f;
    paint.rightLevelDb = -11.0f;
    paint.leftPeakDb = -4.0f;
    paint.rightPeakDb = -7.0f;
    // With the clock at 5000 and the display time ending at 10000, the XRUN notice still has 5000
    // ms to run and the load chip shows the count of 2.
    paint.xrunCount = 2;
    paint.xrunShowUntilMs = 10000;
    paint.nowMs = 5000;
    paintWindow (g, paint);

    Menus menus;
    // The bar keeps a pointer to the model, so the model is declared first and outlives it.
    juce::MenuBarComponent menuBar (&menus);
    place (g, menuBar, layout.menuBar);

    IconButton play (IconButton::play, "Play"), rec (IconButton::record, "Rec"), loop (IconButton::loop, "Loop");
    loop.setToggleState (true, juce::dontSendNotification);
    place (g, play, layout.play);
    place (g, rec, layout.record);
    place (g, loop, layout.loop);
    // The transport read-out is its own panel and is not drawn here.
    juce::Label tempo ("BPM", "128 BPM");
    tempo.setComponentID ("sevenseg");
    place (g, tempo, layout.tempoLabel);
    button (g, "TAP", layout.tap);
    button (g, "CLK", layout.clock);
    juce::Slider swing (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    // The range goes first because setValue clamps to the current one; 0.55 then puts the thumb
    // just right of the middle.
    swing.setRange (0.0, 1.0);
    swing.setValue (0.55);
    place (g, swing, layout.swingSlider);
    button (g, "History", layout.historyButton);
    button (g, "Agent", layout.agentButton, {}, state.agentOn);
    juce::Label status ("status", "ready - 8 tracks, 16 bars");
    place (g, status, layout.statusLabel);

    ViewSwitch views;
    // Segment 0 is lit only when the agent is on and the veil is more than half drawn; otherwise
    // it is segment 1, ARRANGE. With the agent on, a veil of 1.0 gives 0 and a veil of 0.0 gives
    // 1.
    views.currentView = [&] { return state.agentOn && state.veilAlpha > 0.5f ? 0 : 1; };
    place (g, views, layout.viewSwitch);
    button (g, "Files", layout.files);
    button (g, "Sounds", layout.sounds);
    IconButton undo (IconButton::undo, "Undo"), redo (IconButton::redo, "Redo");
    place (g, undo, layout.undo);
    place (g, redo, layout.redo);
    juce::ComboBox picker;
    picker.addItem ("demo_track", 1);
    // Item IDs start at 1 because a combo box uses 0 for "nothing selected".
    picker.setSelectedId (1);
    place (g, picker, layout.songPicker);
    button (g, "+ NEW", layout.newSong);
    button (g, "SAVED", layout.saveChip);
    button (g, "+ Track", layout.addTrack);
    button (g, "Export", layout.exportButton);
    button (g, "Connect", layout.connect);
    button (g, "Key", layout.keyButton);
    button (g, "Acct", layout.account);
    juce::ComboBox snap;
    snap.addItem ("1/16", 1);
    snap.setSelectedId (1);
    place (g, snap, layout.gridSnap);

    WindowOverlayState overlays;
    // Each pair names the two controls on either side of a group boundary in the tool row, left
    // one first.
    overlays.dividerPairs = { { layout.sounds, layout.undo },
                              { layout.redo, layout.songPicker },
                              { layout.newSong, layout.addTrack },
                              { layout.account, layout.gridSnap } };

    // The dock's controls are drawn only with the agent on, and only then is there a prompt to
    // serve as focus target.
    if (state.agentOn)
    {
        juce::TextEditor prompt;
        prompt.setText ("make the chorus lift");
        place (g, prompt, layout.promptEditor);
        button (g, "Send", layout.send, "primary");
        button (g, "+", layout.attach);
        juce::ComboBox genre;
        genre.addItem ("house", 1);
        genre.setSelectedId (1);
        place (g, genre, layout.genreBox);
        button (g, "MAKE", layout.make);
        button (g, "HUM", layout.hum);
        button (g, "+ SONG", layout.newSongFromDock);
        button (g, "FINISH", layout.finish, "confirm");
        button (g, "...", layout.more);
        overlays.focusTarget = layout.promptEditor;
    }
    // Has to come after the widgets, or they would paint over the overlays.
    paintWindowOverlays (g, overlays);
    return image;
}
} // namespace

TEST (WindowScreenshots, AtTheWidthsWhereTheLayoutChanges)
{
    // These widths fall on both sides of each step in the expected strip row: 988, 1100 and 1400.
    for (const auto width : { 640, 1024, 1399, 1400, 1600 })
    {
        WindowLayoutState state;
        state.width = width;
        state.height = 900;
        // The pending take is shown only at 1600, where the header has room for the title.
        const auto image = renderWindow (state, width == 1600);
        LookTest::writeGallery (image, "window-" + juce::String (width));

        const auto layout = layoutWindow (state);
        // The header band's accent strip, 26 px lower below 1400 px, and
        // lower still where the top bar or the tool row wrapped.
        const auto stripRow = layout.headerBottom - 2;
        // Below 1100 px a wrapped row adds 36, and below 988 px another adds 42. With the 26 px
        // menu strip, 640 gives 26 + 101 + 36 + 42 = 205, 1024 gives 163, 1399 gives 127 and 1400
        // gives 101.
        EXPECT_EQ (stripRow, headerTop (width) + (width < 1100 ? 101 + 36 + (width < 988 ? 42 : 0) : 101)) << width;
        const auto strip = image.getPixelAt (width / 2, stripRow);
        EXPECT_GT (strip.getBlue(), strip.getRed() + 20) << width;
        // The menu bar strip is painted across the top below 1400 px.
        if (width < 1400)
        {
            // Sampled near the right edge, away from the menu titles at the left.
            EXPECT_LE (LookTest::distance (image.getPixelAt (width - 5, 10), Palette::night.brighter (0.02f)), 6);
        }
        // The swing frame is darker than the header around it.
        const auto swing = layout.swingArea;
        // Compares a point 4 px inside the frame's lower left corner with one 6 px below the frame
        // in the same column.
        EXPECT_LT (image.getPixelAt (swing.getX() + 4, swing.getBottom() - 4).getBrightness(),
                   image.getPixelAt (swing.getX() + 4, swing.getBottom() + 6).getBrightness())
            << width;
    }
}

TEST (WindowScreenshots, AgentFirstStage)
{
    WindowLayoutState state;
    state.width = 1600;
    state.height = 1000;
    state.agentOn = true;
    state.veilAlpha = 1.0f;
    state.loopCardTextWidths = { 90, 120 };
    const auto image = renderWindow (state);
    const auto stageFile = LookTest::writeGallery (image, "window-1600-agent-stage");

    // Only the veil changes between the two renders, so any difference between the pictures comes
    // from it.
    state.veilAlpha = 0.0f;
    const auto docked = renderWindow (state);
    const auto dockedFile = LookTest::writeGallery (docked, "window-1600-agent-docked");

    // Each picture in the gallery is the one its name says (the veil makes
    // them differ).
    EXPECT_FALSE (samePicture (image, docked));
    // PNG is lossless, so the file read back must match pixel for pixel; a swapped or overwritten
    // gallery file fails here.
    EXPECT_TRUE (samePicture (juce::ImageFileFormat::loadFrom (stageFile), image)) << stageFile.getFullPathName();
    EXPECT_TRUE (samePicture (juce::ImageFileFormat::loadFrom (dockedFile), docked)) << dockedFile.getFullPathName();

    // The veil is 0 by now, so this is the layout the docked picture was made from.
    const auto layout = layoutWindow (state);
    // The dock card's glass body lies under the context tray.
    const auto card = layout.agentDockArea;
    // Close to the card's lower left corner. The two limits rule out both the bare black fill and
    // a bright control.
    const auto body = docked.getPixelAt (card.getX() + 4, card.getBottom() - 3);
    EXPECT_GT (body.getBrightness(), 0.05f);
    EXPECT_LT (body.getBrightness(), 0.25f);
}

TEST (WindowScreenshots, HelpCard)
{
    const std::vector<HelpKey> bindings = {
        { "TRANSPORT + VIEW", 0, "space", "play / stop", false },
        { "TRANSPORT + VIEW", 0, "R", "record", false },
        { "FILE", 0, "ctrl+S", "save the song", false },
        { "FILE", 0, "ctrl+Z", "undo", false },
        { "AGENT", 0, "ctrl+enter", "send to the producer", false },
    };
    // One roomy and one small window, to see the card at both sizes.
    for (const auto& [w, h] : { std::pair<int, int>{ 1600, 1000 }, { 1000, 700 } })
    {
        WindowPaintState s;
        s.width = w;
        s.height = h;
        auto image = LookTest::filled (w, h, juce::Colours::black);
        juce::Graphics g (image);
        // The window goes first, so the card and its dim lie over real content.
        paintWindow (g, s);
        paintHelpCard (g, w, h, bindings);
        LookTest::writeGallery (image, "help-card-" + juce::String (w) + "x" + juce::String (h));
        // The dim over the window outside the card.
        EXPECT_LT (image.getPixelAt (3, h - 3).getBrightness(), 0.06f);
    }
}
