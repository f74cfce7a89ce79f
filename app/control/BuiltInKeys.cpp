/*
 * Fills a KeyMap with the default key table and converts a snap box item into a nudge step.
 * registerBuiltInBindings combines the caller's conditions into a few shared predicates, then adds
 * the rows in a fixed order. Each row ties a key press or a typed character to a command id, which
 * its action hands to the run callback. Where one visible row describes several keys, its
 * companions are marked hidden.
 */
#include "BuiltInKeys.h"

#include <tuple>

namespace vexadaw
{
namespace
{
const juce::String transportSection ("TRANSPORT + VIEW"), agentSection ("AGENT"), arrangeSection ("ARRANGE");

// An empty condition counts as true; it must be tested before the call because calling an empty
// std::function throws.
bool holds (const std::function<bool()>& condition)
{
    return ! condition || condition();
}
} // namespace

void registerBuiltInBindings (KeyMap& map, const KeyConditions& when, std::function<void (const juce::String&)> run)
{
    using K = juce::KeyPress;
    using M = juce::ModifierKeys;
    // commandModifier is Cmd on macOS and Ctrl elsewhere.
    const int ctrl = M::commandModifier, shift = M::shiftModifier;

    auto always = std::function<bool()>();
    // Builds a predicate that is true when every listed condition holds, stopping at the first
    // that does not. The list is captured by value because the predicate outlives this call, and
    // the conditions are asked again on each use, so the answer follows the current state.
    auto all = [] (std::vector<std::function<bool()>> conditions) -> std::function<bool()>
    {
        return [conditions]
        {
            for (const auto& c : conditions)
                if (! holds (c))
                    return false;
            return true;
        };
    };
    // Going through all, even for one condition, gives a callable predicate when the caller left
    // promptFree empty.
    auto promptFree = all ({ when.promptFree });
    auto blockEdit = all ({ when.rollHidden, when.somethingSelected });
    auto blockClip = all ({ when.promptFree, when.rollHidden, when.somethingSelected });

    // A row sets either key or character and leaves the other empty or 0. Capturing by reference
    // is enough for this helper, which is used only during registration, but the stored action
    // runs later and so copies run and commandId.
    auto add = [&] (const char* id, const juce::String& description, const juce::String& section, const K& key,
                    int character, const juce::String& label, std::function<bool()> enabled, bool hidden = false)
    {
        const juce::String commandId (id);
        auto& b = addKeyBinding (map, commandId, description, section, section == arrangeSection ? 1 : 0, key,
                                 character, label, std::move (enabled), [run, commandId] { run (commandId); });
        b.hidden = hidden;
    };

    add ("transport.play", "play / stop", transportSection, K (K::spaceKey), 0, "space", always);
    // Rows bound to a plain character require promptFree, so that typing an l in the prompt editor
    // stays text.
    add ("transport.loop", "loop playback", transportSection, {}, 'l', "L", promptFree);
    add ("transport.loopSelection", "loop the selection", transportSection, K ('l', ctrl, 0), 0, "ctrl+L",
         all ({ when.notesSelected }));
    add ("transport.home", "jump to bar 1", transportSection, K (K::homeKey), 0, "home", always);
    add ("agent.fable", "fable: every ask rides Claude Fable 5 (flip the model selector)", agentSection, {}, 0, {},
         always);
    add ("agent.voice", "voice mode: talk, words land in the prompt live; Send is yours", agentSection, {}, 0, {},
         always);
    add ("view.zoomIn", "zoom timeline / roll", transportSection, {}, '+', "+  -", promptFree);
    add ("view.zoomIn2", {}, transportSection, {}, '=', {}, promptFree, true);
    add ("view.zoomOut", {}, transportSection, {}, '-', {}, promptFree, true);
    add ("view.uiScaleUp", "UI scale (whole program)", transportSection, K ('=', ctrl | shift, 0), 0,
         "ctrl+shift+=", always);
    add ("view.uiScaleDown", {}, transportSection, K ('-', ctrl | shift, 0), 0, {}, always, true);
    add ("view.uiScaleReset", {}, transportSection, K ('0', ctrl | shift, 0), 0, {}, always, true);
    // What a US keyboard really sends for those: Shift turns = - 0 into + _ ).
    for (const auto& [alias, command, key] :
         { std::tuple{ "view.uiScaleUp.shifted", "view.uiScaleUp", K ('+', ctrl | shift, 0) },
           std::tuple{ "view.uiScaleDown.shifted", "view.uiScaleDown", K ('_', ctrl | shift, 0) },
           std::tuple{ "view.uiScaleReset.shifted", "view.uiScaleReset", K (')', ctrl | shift, 0) } })
    {
        // The alias has its own id in the map, but its action runs the base command: a press that
        // arrives as + runs view.uiScaleUp, not view.uiScaleUp.shifted. That is why these rows do
        // not use add, which runs the id it registers.
        const juce::String runs (command);
        addKeyBinding (map, alias, {}, transportSection, 0, key, 0, {}, always, [run, runs] { run (runs); }).hidden =
            true;
    }
    add ("grid.flip", "flip GRID <-> SLIP", transportSection, {}, 'g', "G", promptFree);

    for (int n = 1; n <= 8; ++n)
    {
        // With n = 3 the id is live.scene3 and '0' + n is the character '3'. The sum is a digit
        // only while n stays below 10. Only the first row is shown, and its label covers all
        // eight.
        const auto id = "live.scene" + juce::String (n);
        auto& b = addKeyBinding (map, id, n == 1 ? "launch scene (LIVE view)" : "", transportSection, 0, {}, '0' + n,
                                 n == 1 ? "1-8" : "", all ({ when.promptFree, when.liveGridShowing }),
                                 [run, id] { run (id); });
        b.hidden = n > 1;
    }

    add ("view.arrange", "arrange / mix / live", transportSection, K (K::F5Key), 0, "F5 F6 F7", always);
    add ("view.mix", "mix view", transportSection, K (K::F6Key), 0, "F6", always, true);
    add ("view.live", "live view", transportSection, K (K::F7Key), 0, "F7", always, true);
    add ("view.score", "score (notation editor)", transportSection, K (K::F8Key), 0, "F8", always);
    add ("view.agentMode", "agent-first mode", transportSection, K (K::F4Key), 0, "F4", always);
    add ("ask.inline", "ask about the selection", agentSection, K (K::returnKey, ctrl, 0), 0, "cmd+enter", always);
    add ("view.flipLive", {}, transportSection, {}, 0, {}, always, true);
    add ("edit.undo", "undo / redo", transportSection, K ('z', ctrl, 0), 0, "ctrl+Z / +shift", always);
    add ("edit.redo", {}, transportSection, K ('z', ctrl | shift, 0), 0, {}, always, true);
    add ("edit.redo2", {}, transportSection, K ('y', ctrl, 0), 0, {}, always, true);
    add ("file.save", "save the song", transportSection, K ('s', ctrl, 0), 0, "ctrl+S", always);
    add ("block.delete", "delete selected notes", arrangeSection, K (K::deleteKey), 0, "del", blockEdit);
    add ("block.delete2", {}, arrangeSection, K (K::backspaceKey), 0, {}, blockEdit, true);
    add ("block.nudgeLeft", "nudge selection by grid", arrangeSection, K (K::leftKey), 0, "arrows", blockEdit);
    add ("block.nudgeRight", {}, arrangeSection, K (K::rightKey), 0, {}, blockEdit, true);
    add ("block.repeat", "repeat selection right (FL)", arrangeSection, K ('b', ctrl, 0), 0, "ctrl+B", blockEdit);
    add ("block.duplicate", "duplicate selection right", arrangeSection, K ('d', ctrl, 0), 0, "ctrl+D", blockEdit);
    // Copy and cut also need promptFree, which leaves these shortcuts to the prompt editor while
    // it has the focus.
    add ("block.copy", "copy / cut / paste selection", arrangeSection, K ('c', ctrl, 0), 0, "ctrl+C/X/V", blockClip);
    add ("block.cut", {}, arrangeSection, K ('x', ctrl, 0), 0, {}, blockClip, true);
    // Paste asks for notes to paste instead of a selection, so it works with nothing selected.
    add ("block.paste", {}, arrangeSection, K ('v', ctrl, 0), 0, {},
         all ({ when.promptFree, when.rollHidden, when.pasteAvailable }), true);
    add ("block.transposeUp", "transpose selection (shift = octave)", arrangeSection, K (K::upKey), 0, "up/down",
         blockEdit);
    add ("block.transposeDown", {}, arrangeSection, K (K::downKey), 0, {}, blockEdit, true);
    add ("block.transposeUpOct", {}, arrangeSection, K (K::upKey, shift, 0), 0, {}, blockEdit, true);
    add ("block.transposeDownOct", {}, arrangeSection, K (K::downKey, shift, 0), 0, {}, blockEdit, true);
    add ("track.selectNotes", "select this lane's notes", arrangeSection, K ('a', ctrl | shift, 0), 0, "ctrl+shift+A",
         all ({ when.promptFree, when.rollHidden }));
}

double nudgeStepBeats (int snapItemId)
{
    // Indexed by item id minus one: id 2 gives 4 beats and id 4 gives 0.5. Ids 1 and 6 read 0 and
    // 0.125, which the minimum raises to 0.25. Ids outside 1 to 6 are clamped to the nearer end,
    // so 0 and 9 give 0.25 too.
    static const double beats[] = { 0.0, 4.0, 1.0, 0.5, 0.25, 0.125 };
    return std::max (0.25, beats[juce::jlimit (0, 5, snapItemId - 1)]);
}

} // namespace vexadaw
