// The ruler's mouse gestures, its menus and its two inline editors: a drag
// sets the loop region, a section chip is clicked (seek), dragged (moved),
// double-clicked (renamed) or right-clicked (its time operations), a
// double-click elsewhere adds a section, and a mostly vertical drag over the
// energy curve asks for a section harder or softer.
#include "arrange/Ruler.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{

namespace
{
// Halves round away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3. A negative value is
// flipped, rounded and flipped back, because floor alone would take -2.5 to -2.
double nearest (double v)
{
    return v < 0.0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5);
}

/** Hands an editor to the message loop for deletion: commits run from the
    editor's own key and focus callbacks, which must return into a live
    object. */
void retire (std::unique_ptr<juce::TextEditor> editor)
{
    // An empty pointer is accepted, so the begin methods can pass their member along without
    // checking whether an editor is open.
    if (editor == nullptr)
        return;
    // The callbacks go before the editor is hidden and removed. Either step can take keyboard
    // focus away, and a focus callback still in place would run a commit again.
    editor->onReturnKey = nullptr;
    editor->onEscapeKey = nullptr;
    editor->onFocusLost = nullptr;
    editor->setVisible (false);
    if (auto* parent = editor->getParentComponent())
        parent->removeChildComponent (editor.get());
    // The message callback has to be copyable, which a lambda holding a unique_ptr is not, so
    // ownership moves to a shared_ptr. The lambda body is empty on purpose: the editor dies when
    // the last copy of the capture is destroyed.
    std::shared_ptr<juce::TextEditor> doomed (editor.release());
    juce::MessageManager::callAsync ([doomed] {});
}
} // namespace

// Both the ruler menu and the metre menu build their entries from this list. It is constructed on
// the first call and lives on, so the returned reference stays valid.
const std::vector<std::pair<int, int>>& Ruler::metreChoices()
{
    static const std::vector<std::pair<int, int>> choices{ { 4, 4 }, { 3, 4 }, { 2, 4 },  { 5, 4 }, { 6, 8 },
                                                           { 7, 8 }, { 9, 8 }, { 12, 8 }, { 2, 2 } };
    return choices;
}

// Replacing leaves the order alone, while a new point is appended and the list sorted again by
// bar. onMeterChanged runs in both cases, even when the chosen metre equals the old one.
void Ruler::setMeterAt (double bar, int num, int den)
{
    // Bars are doubles, so they are matched with a tolerance instead of ==. Without it a tiny
    // rounding difference would put a second point on the same bar.
    auto at = std::find_if (meterPoints.begin(), meterPoints.end(),
                            [bar] (const MeterPoint& m) { return std::abs (m.bar - bar) < 1e-6; });
    if (at != meterPoints.end())
    {
        at->num = num;
        at->den = den;
    }
    else
    {
        meterPoints.push_back ({ bar, num, den });
        std::stable_sort (meterPoints.begin(), meterPoints.end(),
                          [] (const MeterPoint& a, const MeterPoint& b) { return a.bar < b.bar; });
    }
    if (onMeterChanged)
        onMeterChanged();
    repaint();
}

//==============================================================================
// Menus

void Ruler::showMenu (juce::PopupMenu menu)
{
    // This returns at once and the chosen item runs later, when the ruler may be gone or its lists
    // changed. That is why the menu actions hold a SafePointer and check stored indices again.
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition());
}

// The beat is worked out once here and captured by the add items, so scrolling or zooming while
// the menu is open does not move their target.
juce::PopupMenu Ruler::rulerMenu (int x)
{
    juce::Component::SafePointer<Ruler> safe (this);
    const double g = xToBeat (x);
    // Labels add 1 to the rounded position: a press at bar position 2.6 rounds to 3 and reads "bar
    // 4".
    const double bar = nearest (barAt (g));
    juce::PopupMenu menu;
    menu.addItem ("Add section at bar " + juce::String ((int)bar + 1) + " (2x-click)",
                  [safe, g]
                  {
                      if (safe != nullptr)
                          safe->addSectionAt (g);
                  });

    const double meterBar = juce::jmax (bar, 0.0);
    juce::PopupMenu metres;
    // The names from the structured binding are captured as num = num and den = den because C++
    // before C++20 does not allow capturing them directly.
    for (auto [num, den] : metreChoices())
        metres.addItem (juce::String (num) + "/" + juce::String (den),
                        [safe, meterBar, num = num, den = den]
                        {
                            if (safe != nullptr)
                                safe->setMeterAt (meterBar, num, den);
                        });
    menu.addSubMenu ("Time signature at bar " + juce::String ((int)meterBar + 1), metres);

    menu.addItem ("Add tempo point at bar " + juce::String ((int)bar + 1),
                  [safe, g]
                  {
                      if (safe != nullptr)
                          safe->addTempoPointAt (g);
                  });

    // The scan runs on past the first match, so the last section in list order that starts at or
    // before the press wins. This is the section under the press as long as the list runs in bar
    // order. If none matches, holder stays -1 and the loop item is left out.
    int holder = -1;
    for (int i = 0; i < (int)sections.size(); ++i)
        if (barStartBeat (sections[(size_t)i].bar) <= g)
            holder = i;
    if (holder >= 0)
        menu.addItem ("Loop '" + sections[(size_t)holder].name + "'",
                      [safe, holder]
                      {
                          if (safe == nullptr || holder >= (int)safe->sections.size())
                              return;
                          safe->loopStart = safe->barStartBeat (safe->sections[(size_t)holder].bar);
                          // The loop ends where the next section in the list starts, or at
                          // totalBeats for the last one. With sections starting at beats 0, 16 and
                          // 48, a press at beat 20 loops 16 to 48.
                          safe->loopEnd = holder + 1 < (int)safe->sections.size()
                                              ? safe->barStartBeat (safe->sections[(size_t)holder + 1].bar)
                                              : safe->totalBeats;
                          if (safe->onLoopChanged)
                              safe->onLoopChanged (safe->loopStart, safe->loopEnd);
                          safe->repaint();
                      });

    // A start and end of -1 stand for no loop. The item is still listed then, but disabled.
    const bool looping = loopEnd > loopStart && loopStart >= 0.0;
    menu.addItem ("Clear loop region", looping, false,
                  [safe]
                  {
                      if (safe == nullptr)
                          return;
                      safe->loopStart = safe->loopEnd = -1.0;
                      if (safe->onLoopChanged)
                          safe->onLoopChanged (-1.0, -1.0);
                      safe->repaint();
                  });
    return menu;
}

// An index out of range gives an empty menu. The point is copied, so the header and the ramp label
// describe it as it was when the menu was built.
juce::PopupMenu Ruler::tempoMenu (int e)
{
    juce::PopupMenu menu;
    if (e < 0 || e >= (int)tempoPoints.size())
        return menu;
    juce::Component::SafePointer<Ruler> safe (this);
    const auto point = tempoPoints[(size_t)e];
    // Shared by the three actions. The pointer is tested first, since reading the list through a
    // deleted ruler would crash.
    const auto valid = [safe, e] { return safe != nullptr && e < (int)safe->tempoPoints.size(); };
    menu.addSectionHeader ("~" + juce::String (point.bpm) + " BPM @ bar " + juce::String ((int)point.bar + 1));
    menu.addItem ("Set BPM... (click the chip)",
                  [safe, valid, e]
                  {
                      if (valid())
                          safe->beginTempoEdit (e);
                  });
    // A curve of 0 is a ramp and 1 is a hold; anything above 0.01 counts as a hold. A curve of 0.5
    // therefore shows the hold label, and choosing the item sets it to 0.
    const bool ramp = point.curve <= 0.01;
    menu.addItem (ramp ? "Ramp: linear (switch to hold)" : "Hold-then-step (switch to ramp)",
                  [safe, valid, e, ramp]
                  {
                      if (! valid())
                          return;
                      safe->tempoPoints[(size_t)e].curve = ramp ? 1.0 : 0.0;
                      if (safe->onTempoChanged)
                          safe->onTempoChanged();
                      safe->repaint();
                  });
    menu.addItem ("Remove tempo point",
                  [safe, valid, e]
                  {
                      if (! valid())
                          return;
                      safe->tempoPoints.erase (safe->tempoPoints.begin() + e);
                      if (safe->onTempoChanged)
                          safe->onTempoChanged();
                      safe->repaint();
                  });
    return menu;
}

juce::PopupMenu Ruler::meterMenu (int d)
{
    juce::PopupMenu menu;
    if (d < 0 || d >= (int)meterPoints.size())
        return menu;
    juce::Component::SafePointer<Ruler> safe (this);
    const auto point = meterPoints[(size_t)d];
    menu.addSectionHeader (juce::String (point.num) + "/" + juce::String (point.den) + " @ bar " +
                           juce::String ((int)point.bar + 1));
    // The current metre is ticked; one that is not among the choices leaves the menu without a
    // tick. The action passes the bar rather than the index, so setMeterAt finds the point again
    // even if its index has changed.
    for (auto [num, den] : metreChoices())
        menu.addItem (juce::String (num) + "/" + juce::String (den), true, num == point.num && den == point.den,
                      [safe, bar = point.bar, num = num, den = den]
                      {
                          if (safe != nullptr)
                              safe->setMeterAt (bar, num, den);
                      });
    menu.addSeparator();
    menu.addItem ("Remove time signature",
                  [safe, d]
                  {
                      if (safe == nullptr || d >= (int)safe->meterPoints.size())
                          return;
                      safe->meterPoints.erase (safe->meterPoints.begin() + d);
                      if (safe->onMeterChanged)
                          safe->onMeterChanged();
                      safe->repaint();
                  });
    return menu;
}

// The section index is not checked while building, only when an item is chosen. The items change
// nothing here: they hand an operation name and the index to onSectionOp, and the owner does the
// work.
juce::PopupMenu Ruler::sectionMenu (int section)
{
    juce::PopupMenu menu;
    juce::Component::SafePointer<Ruler> safe (this);
    // The helper captures by reference, which is fine because it is used only inside this method.
    // The inner action outlives the method, so it takes copies, including the operation name as a
    // String.
    auto item = [&] (const char* label, const char* op)
    {
        menu.addItem (label,
                      [safe, section, op = juce::String (op)]
                      {
                          if (safe != nullptr && safe->onSectionOp && section < (int)safe->sections.size())
                              safe->onSectionOp (op, section);
                      });
    };
    item ("Duplicate section (another chorus)", "duplicate");
    item ("Insert 4 bars before", "insert_before");
    item ("Delete section (remove its bars)", "delete_time");
    menu.addSeparator();
    item ("Remove marker only", "remove_marker");
    return menu;
}

//==============================================================================
// Mouse

void Ruler::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const bool right = e.mods.isPopupMenu();
    loopPress = false;
    dragSection = sectionAt (p);

    if (dragSection < 0 && right && p.x >= leftInset)
    {
        if (const int d = meterChipAt (p); d >= 0)
            showMenu (meterMenu (d));
        else if (const int t = tempoChipAt (p); t >= 0)
            showMenu (tempoMenu (t));
        else
            showMenu (rulerMenu (p.x));
        return;
    }
    if (dragSection >= 0 && right)
    {
        const int section = dragSection;
        // Released before the menu opens; otherwise mouseUp would take the right-click for a plain
        // click on the chip and seek to it.
        dragSection = -1;
        // Without an owner for the time operations there is nothing to offer in a menu, so the
        // right-click removes the marker straight away.
        if (onSectionOp)
            showMenu (sectionMenu (section));
        else
        {
            sections.erase (sections.begin() + section);
            if (onSectionsChanged)
                onSectionsChanged();
            repaint();
        }
        return;
    }
    if (const int t = tempoChipAt (p); t >= 0)
    {
        beginTempoEdit (t);
        return;
    }
    pressBeat = xToBeat (p.x);
    loopPress = dragSection < 0;
}

// Handles three cases: moving the held section, drawing the loop, or setting an energy amount.
// Callbacks wait for mouseUp, so the owner hears of the result once and not on each mouse move.
void Ruler::mouseDrag (const juce::MouseEvent& e)
{
    const double bx = xToBeat (e.x);
    if (dragSection >= 0)
    {
        if (dragSection < (int)sections.size())
        {
            auto& bar = sections[(size_t)dragSection].bar;
            const double moved = juce::jmax (nearest (barAt (bx)), 0.0);
            // While the pointer stays nearest to the section's own bar, sectionMoved remains false
            // and the release still counts as a click. Once set, the flag stays on for the press,
            // even if the chip is dragged back to where it began.
            if (moved != bar)
            {
                bar = moved;
                sectionMoved = true;
                repaint();
            }
        }
        return;
    }
    if (! loopPress)
        return;

    const int dx = e.getDistanceFromDragStartX(), dy = e.getDistanceFromDragStartY();
    if (! energyDrag)
    {
        // The drag must go more than 14 pixels up or down and more than twice as far as sideways.
        // 5 across and 20 down qualifies (10 < 20); 12 across and 20 down does not (24 > 20) and
        // draws a loop. Once switched, the drag stays an energy gesture until release.
        if (! energy.empty() && ! sections.empty() && std::abs (dy) > 14 && 2 * std::abs (dx) < std::abs (dy))
        {
            energyDrag = true;
            loopStart = loopEnd = -1.0;
            // The section is picked from where the press began, not from where the pointer is now.
            // A press ahead of the first section falls to section 0.
            energySection = 0;
            for (int i = 0; i < (int)sections.size(); ++i)
                if (barStartBeat (sections[(size_t)i].bar) <= pressBeat)
                    energySection = i;
        }
        else
        {
            // Taking the smaller and larger beat lets the loop be dragged in either direction from
            // the press.
            loopStart = juce::jmin (bx, pressBeat);
            loopEnd = juce::jmax (bx, pressBeat);
            repaint();
            return;
        }
    }
    // Screen y grows downwards, so the sign is flipped to make up mean harder. 60 pixels is the
    // full amount: 30 pixels up gives 0.5, and 90 down is held at -1.
    energyAmount = juce::jlimit (-1.0f, 1.0f, -(float)dy / 60.0f);
    repaint();
}

// Finishes the gesture chosen by mouseDown and mouseDrag. A moved section is reported as a list
// change, an unmoved one seeks to its start.
void Ruler::mouseUp (const juce::MouseEvent& e)
{
    if (dragSection >= 0)
    {
        if (sectionMoved)
        {
            if (onSectionsChanged)
                onSectionsChanged();
        }
        else if (dragSection < (int)sections.size() && onSeek)
            onSeek (barStartBeat (sections[(size_t)dragSection].bar));
        dragSection = -1;
        sectionMoved = false;
    }
    else if (energyDrag)
    {
        // An amount under 0.1, less than about 6 pixels from the press, is dropped, so dragging
        // back to the start cancels the gesture.
        if (energySection >= 0 && energySection < (int)sections.size() && std::abs (energyAmount) >= 0.1f &&
            onEnergyGesture)
            onEnergyGesture (sections[(size_t)energySection].name, energyAmount);
        energyDrag = false;
        energySection = -1;
        energyAmount = 0.0f;
    }
    else if (loopPress)
    {
        // Both beats are whole numbers, so a difference under 0.5 means the same beat. A click, or
        // a drag that returns to its start, therefore clears the loop and reports -1, -1.
        if (std::abs (xToBeat (e.x) - pressBeat) < 0.5)
            loopStart = loopEnd = -1.0;
        if (onLoopChanged)
            onLoopChanged (loopStart, loopEnd);
    }
    loopPress = false;
    repaint();
}

void Ruler::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (const int s = sectionAt (e.getPosition()); s >= 0)
    {
        beginRename (s);
        return;
    }
    if (e.x < leftInset)
        return;
    addSectionAt (xToBeat (e.x));
}

void Ruler::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! onWheel)
        return;
    // The vertical wheel is preferred. A purely horizontal movement is used with its sign
    // reversed.
    const double delta = wheel.deltaY != 0.0f ? wheel.deltaY : -wheel.deltaX;
    // The beat under the pointer, left unrounded, unlike xToBeat, so the owner gets the exact
    // anchor. With an inset of 214, 20 pixels per beat and a view starting at beat 8, x = 314
    // gives 100 / 20 + 8 = 13.
    const double anchor = (e.position.x - leftInset) / effectivePixelsPerBeat() + viewStart;
    onWheel (anchor, delta, e.mods.isCtrlDown());
}

// Snaps to the nearest bar, adds the section, tells the owner and then opens the rename editor on
// it. The default name counts the list, so the fourth section becomes "part 4".
void Ruler::addSectionAt (double beat)
{
    Section added{ "part " + juce::String ((int)sections.size() + 1), juce::jmax (nearest (barAt (beat)), 0.0) };
    sections.push_back (added);
    if (onSectionsChanged)
        onSectionsChanged();
    repaint();
    // The owner may sort or replace the list inside onSectionsChanged, so the new section is
    // looked up by bar and name from the local copy. If it is no longer there, no editor opens.
    for (int i = (int)sections.size() - 1; i >= 0; --i)
        if (sections[(size_t)i].bar == added.bar && sections[(size_t)i].name == added.name)
        {
            beginRename (i);
            break;
        }
}

void Ruler::addTempoPointAt (double beat)
{
    const double bar = juce::jmax (nearest (barAt (beat)), 0.0);
    // The new point takes the bpm of the last point at or before its bar, or the ruler's own bpm
    // if there is none. With 120 at bar 0 and 140 at bar 8, a point added at 10 starts at 140. The
    // loop relies on the list being in bar order.
    double tempo = bpm;
    for (const auto& t : tempoPoints)
        if (t.bar <= bar)
            tempo = t.bpm;
    tempoPoints.push_back ({ bar, tempo, 1.0 });
    std::stable_sort (tempoPoints.begin(), tempoPoints.end(),
                      [] (const TempoPoint& a, const TempoPoint& b) { return a.bar < b.bar; });
    if (onTempoChanged)
        onTempoChanged();
    // The index is searched for after the sort and the callback, since both can change where the
    // point sits.
    for (int i = 0; i < (int)tempoPoints.size(); ++i)
        if (std::abs (tempoPoints[(size_t)i].bar - bar) < 1e-6)
        {
            beginTempoEdit (i);
            break;
        }
}

//==============================================================================
// Inline editors

void Ruler::beginRename (int section)
{
    if (section < 0 || section >= (int)sections.size())
        return;
    // An editor still open is dropped without applying its text, because retire removes its
    // callbacks first.
    retire (std::move (renameEditor));
    renameSection = section;
    renameEditor = std::make_unique<juce::TextEditor>();
    auto& ed = *renameEditor;
    ed.setFont (juce::Font (10.0f));
    ed.setText (sections[(size_t)section].name, false);
    ed.setBounds ((int)beatToX (barStartBeat (sections[(size_t)section].bar)) + 1, getHeight() - 15, 92, 14);
    addAndMakeVisible (ed);
    ed.selectAll();
    ed.onReturnKey = [this] { commitRename (true); };
    // Clicking elsewhere keeps the typed name, just as Return does; Escape is the way to discard
    // it.
    ed.onFocusLost = [this] { commitRename (true); };
    ed.onEscapeKey = [this] { commitRename (false); };
    // JUCE expects a component to be on screen when it grabs the keyboard focus, so a hidden ruler
    // opens the editor without it.
    if (isShowing())
        ed.grabKeyboardFocus();
}

void Ruler::commitRename (bool apply)
{
    if (renameEditor == nullptr)
        return;
    // The member is emptied before anything else happens, so a second commit, such as a focus loss
    // following Return, finds no editor and returns at the check above.
    auto editor = std::move (renameEditor);
    const int section = renameSection;
    renameSection = -1;
    const auto text = editor->getText().trim();
    retire (std::move (editor));
    // A name that is blank after trimming keeps the old one. The index is checked again because
    // the list may have become shorter while the editor was open.
    if (apply && section >= 0 && section < (int)sections.size() && text.isNotEmpty())
    {
        sections[(size_t)section].name = text;
        if (onSectionsChanged)
            onSectionsChanged();
    }
    repaint();
}

void Ruler::beginTempoEdit (int tempoPoint)
{
    if (tempoPoint < 0 || tempoPoint >= (int)tempoPoints.size())
        return;
    retire (std::move (tempoEditor));
    editedTempo = tempoPoint;
    tempoEditor = std::make_unique<juce::TextEditor>();
    auto& ed = *tempoEditor;
    // Six characters hold a value such as "120.25", and with no minus sign allowed a negative
    // tempo cannot be typed.
    ed.setInputRestrictions (6, "0123456789.");
    ed.setFont (juce::Font (10.0f, juce::Font::bold));
    ed.setText (juce::String (tempoPoints[(size_t)tempoPoint].bpm, 1), false);
    ed.setBounds ((int)beatToX (barStartBeat (tempoPoints[(size_t)tempoPoint].bar)) + 1, 8, 62, 15);
    addAndMakeVisible (ed);
    ed.selectAll();
    ed.onReturnKey = [this] { commitTempoEdit (true); };
    ed.onFocusLost = [this] { commitTempoEdit (true); };
    ed.onEscapeKey = [this] { commitTempoEdit (false); };
    if (isShowing())
        ed.grabKeyboardFocus();
}

void Ruler::commitTempoEdit (bool apply)
{
    if (tempoEditor == nullptr)
        return;
    auto editor = std::move (tempoEditor);
    const int point = editedTempo;
    editedTempo = -1;
    // Text without a number, such as an empty field, reads as 0 and then fails the range test
    // below.
    const double value = editor->getText().getDoubleValue();
    retire (std::move (editor));
    // Values from 40 to 240 inclusive are accepted; others leave the point as it was, without a
    // message. A change of 0.01 or less is ignored, so closing the editor on an untouched 120.0
    // does not call onTempoChanged.
    if (apply && point >= 0 && point < (int)tempoPoints.size() && value >= 40.0 && value <= 240.0 &&
        std::abs (value - tempoPoints[(size_t)point].bpm) > 0.01)
    {
        tempoPoints[(size_t)point].bpm = value;
        if (onTempoChanged)
            onTempoChanged();
    }
    repaint();
}

} // namespace vexadaw
