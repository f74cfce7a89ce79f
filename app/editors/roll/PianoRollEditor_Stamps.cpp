/*
 * Adds chord notes around a drawn pitch, pulls pitches onto the current chord or scale, and
 * handles two in-place edits: typing a property value and scaling selected velocities by wheel.
 * Stamping goes through one insertion helper that rejects out-of-range and duplicate notes and
 * selects what it adds. The typed edit and the wheel gesture both keep state between calls, in
 * propField and wheel, so later callbacks know what they belong to.
 */
#include "editors/roll/PianoRollEditor.h"

#include "editors/roll/RollMusic.h"

#include <cmath>

namespace vexadaw
{

void PianoRollEditor::addStampNote (double start, double length, int pitch)
{
    auto* t = track();
    if (t == nullptr || pitch < 0 || pitch > 127)
        return;
    // Two stamped intervals can snap to the same pitch, so a note with equal pitch and a start
    // within 0.0001 beats counts as already present and is neither added nor selected.
    for (const auto& n : t->notes)
        if (n.pitch == pitch && std::abs (n.start - start) <= 0.0001)
            return;
    t->notes.push_back ({ start, length, pitch, 0.8, 1.0 });
    selection.insert ((int)t->notes.size() - 1);
}

void PianoRollEditor::stampChord (double start, double length, int drawnPitch)
{
    if (song == nullptr || stampMode <= 0)
        return;

    if (stampMode != 9)
    {
        // The limit comes after snapping because snapPitch can return an out-of-range pitch
        // unchanged.
        for (const auto interval : roll::stampIntervals (stampMode))
            addStampNote (start, length, juce::jlimit (0, 127, snapPitch (drawnPitch + interval, start)));
    }
    else
    {
        const auto* chord = roll::chordAt (*song, start);
        if (chord == nullptr || (chord->mask & 0xfff) == 0)
            return;
        // The double modulo keeps a negative root in 0-11: -1 becomes 11.
        const auto root = ((chord->root % 12) + 12) % 12;
        const auto inChord = [chord] (int p) { return ((chord->mask >> (p % 12)) & 1) != 0; };

        // The bass is the nearest root at least 7 semitones below the drawn pitch. With root 0 and
        // drawn pitch 72, the search starts at 65 and stops at 60.
        int bass = -1;
        for (int p = drawnPitch - 7; p >= 0; --p)
            if (p % 12 == root)
            {
                bass = p;
                break;
            }
        if (bass >= 0)
            addStampNote (start, length, bass);

        // Upper voices must stay above the bass. Without a bass, the floor is negative and the
        // walk may run down to pitch 0.
        const auto floor = bass >= 0 ? bass : (drawnPitch - 7 < 0 ? drawnPitch - 7 : -1);
        std::set<int> taken;
        // Walks down from just below the drawn pitch, taking up to three different non-root chord
        // tones. With bass 60, drawn pitch 72 and chord classes 0, 4 and 7, it adds 67 and then
        // 64.
        for (int p = drawnPitch - 1; p > floor && p >= 0 && (int)taken.size() < 3; --p)
        {
            const auto pc = p % 12;
            if (p <= 127 && inChord (p) && pc != root && taken.count (pc) == 0)
            {
                taken.insert (pc);
                addStampNote (start, length, p);
            }
        }
    }
    rebuildRows();
}

int PianoRollEditor::snapPitch (int pitch, double beat) const
{
    if (song == nullptr)
        return pitch;
    // The chord takes priority over the scale, and a negative beat skips it. Distance grows from 0
    // and the lower candidate is tried first, so 62 against classes 0, 4 and 7 gives 60, not 64.
    if (chordLock && beat >= 0.0)
        if (const auto* chord = roll::chordAt (*song, beat); chord != nullptr && (chord->mask & 0xfff) != 0)
            for (int d = 0; d <= 6; ++d)
                for (const auto candidate : { pitch - d, pitch + d })
                    if (candidate >= 0 && candidate <= 127 && ((chord->mask >> (candidate % 12)) & 1) != 0)
                        return candidate;

    // Chord lock also falls back to the scale when no usable chord exists at this beat.
    if ((scaleLock || chordLock) && keyKnown)
    {
        if (pitch >= 0 && pitch <= 127 && inScale[(size_t)(pitch % 12)])
            return pitch;
        for (int d = 1; d <= 6; ++d)
            for (const auto candidate : { pitch - d, pitch + d })
                if (candidate >= 0 && candidate <= 127 && inScale[(size_t)(candidate % 12)])
                    return candidate;
    }
    return pitch;
}

//==============================================================================
void PianoRollEditor::openPropEditor (int field, const juce::String& text)
{
    if (field < 0 || field > 3)
        return;
    // The callbacks are created once and reused, so they read the field being edited from here; -1
    // means no edit is open.
    propField = field;
    if (propEditor == nullptr)
    {
        propEditor = std::make_unique<juce::TextEditor>();
        propEditor->setFont (juce::Font (11.0f));
        propEditor->setJustification (juce::Justification::centred);
        addChildComponent (*propEditor);

        propEditor->onReturnKey = [this]
        {
            if (propField >= 0)
            {
                const auto editedField = propField;
                const auto typed = propEditor->getText();
                // Cleared before hiding, so a focus-loss callback finds no open edit; the field
                // and text were copied first for the apply call.
                propField = -1;
                propEditor->setVisible (false);
                applyPropertyText (editedField, typed);
            }
            propField = -1;
            propEditor->setVisible (false);
            grabKeyboardFocus();
        };
        propEditor->onEscapeKey = [this]
        {
            propField = -1;
            propEditor->setVisible (false);
            grabKeyboardFocus();
        };
        // Losing focus discards the typed text; only Return applies it.
        propEditor->onFocusLost = [this]
        {
            propField = -1;
            propEditor->setVisible (false);
        };
    }
    const auto cell = propChips[(size_t)field].expanded (6.0f, 2.0f).getSmallestIntegerContainer();
    propEditor->setBounds (cell);
    propEditor->setText (text, false);
    propEditor->setVisible (true);
    propEditor->grabKeyboardFocus();
    propEditor->selectAll();
}

bool PianoRollEditor::isPropEditorShowing() const
{
    return propEditor != nullptr && propEditor->isVisible();
}

//==============================================================================
void PianoRollEditor::velWheelNotch (int direction, bool fine, juce::Point<int> at)
{
    auto* t = track();
    if (t == nullptr)
        return;
    dropStaleIndexes();

    const auto now = clock();
    // A pause of more than 400 ms starts a new gesture: the host is notified once and the starting
    // velocities are captured.
    if (wheel.velocities.empty() || now - wheel.lastNotchMs > 400)
    {
        host.rollWillEdit();
        wheel.velocities.clear();
        for (const auto i : selection)
            wheel.velocities[i] = t->notes[(size_t)i].vel;
        wheel.factor = 1.0;
    }
    wheel.lastNotchMs = now;
    const auto step = fine ? 1.01 : 1.05;
    wheel.factor = juce::jlimit (0.05, 20.0, direction > 0 ? wheel.factor * step : wheel.factor * (1.0 / step));

    int lowest = 128, highest = -1;
    for (const auto& [index, before] : wheel.velocities)
    {
        auto& n = t->notes[(size_t)index];
        // Scaling from the captured value, not the current one, preserves the balance between
        // notes after clamping. A 0.8 note pushed to 1.0 returns to 0.8 when the factor comes back
        // to 1.
        n.vel = juce::jlimit (0.05, 1.0, wheel.factor * before);
        const auto midi = (int)std::lround (n.vel * 127.0);
        lowest = std::min (lowest, midi);
        highest = std::max (highest, midi);
    }
    // Nothing was selected, so there is no range to show and no edit to report.
    if (highest < 0)
        return;

    wheel.bubble =
        "vel x" + juce::String (wheel.factor, 2) + "   " + juce::String (lowest) + "-" + juce::String (highest);
    wheel.anchor = at;
    host.rollEdited();

    juce::Component::SafePointer<PianoRollEditor> safe (this);
    // The 460 ms delay outlasts the 400 ms window, and a newer notch makes the elapsed check fail,
    // so earlier timers leave the bubble alone. The safe pointer covers the editor being deleted
    // meanwhile.
    juce::Timer::callAfterDelay (460,
                                 [safe]
                                 {
                                     if (safe != nullptr && safe->clock() - safe->wheel.lastNotchMs >= 400)
                                     {
                                         safe->wheel.bubble.clear();
                                         safe->repaint();
                                     }
                                 });
    repaint();
}

} // namespace vexadaw
