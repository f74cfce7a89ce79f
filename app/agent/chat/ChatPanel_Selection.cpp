// Clicks on the recorded hit boxes, hover, text selection across messages,
// copying and the context menu of the transcript.
#include "ChatPanel.h"

#include "ChatTextLayout.h"
#include "look/Palette.h"

#include <algorithm>
#include <string>

namespace vexadaw
{

using namespace chat;

// Turns mouse and keyboard input on the transcript into button clicks, hover, a text selection and
// clipboard copies. A point becomes a message and character through the positions stored with each
// message and its laid-out lines. The selection is an anchor and a caret, each a message index
// with a character index into that message's plainText; the caret may lie before the anchor, so
// copying and painting sort the two first. A press on a hit box starts no selection, and its
// action waits for the release.
ChatPanel::Content::Content (ChatPanel& owner)
    : panel (owner)
{
    setWantsKeyboardFocus (true);
}

// The top edge belongs to the message and the bottom edge does not, so two touching messages never
// both match. A point in a gap between messages gives -1.
int ChatPanel::Content::messageAt (float y) const
{
    const auto& msgs = panel.messages;
    for (int i = 0; i < (int)msgs.size(); ++i)
        if (! msgs[(size_t)i].folded && y >= msgs[(size_t)i].paintedY &&
            y < msgs[(size_t)i].paintedY + msgs[(size_t)i].height)
            return i;
    return -1;
}

// Where boxes overlap, the one recorded first wins; -1 means no box.
int ChatPanel::Content::hitIdAt (juce::Point<float> p) const
{
    for (auto& h : hitBoxes)
        if (h.contains (p))
            return h.id;
    return -1;
}

// Snaps to the nearest text instead of missing, so a drag can leave the text: a point in the gap
// above a message gives its start, one below them all gives the end of the last message with
// lines. This relies on messages being stored from top to bottom. With nothing laid out it returns
// a default CharPos.
ChatPanel::Content::CharPos ChatPanel::Content::hitTestChar (juce::Point<float> p) const
{
    const auto& msgs = panel.messages;
    int last = -1;
    for (int i = 0; i < (int)msgs.size(); ++i)
    {
        const auto& m = msgs[(size_t)i];
        if (m.lines.empty() || m.folded)
            continue;
        last = i;
        if (p.y < m.paintedY)
            return { i, 0 };
        if (p.y < m.paintedY + m.height)
        {
            // Line positions count from the text origin, not from the painted box, so the padding
            // above the first line resolves to that line's start and the padding below the last
            // line to the text's end.
            const float y = p.y - m.originY;
            for (auto& line : m.lines)
            {
                if (y < line.y)
                    return { i, line.charStart };
                if (y < line.y + line.height)
                    return { i, line.charStart + line.charIndexAt (p.x - m.originX) };
            }
            const auto& end = m.lines.back();
            return { i, end.charStart + end.length() };
        }
    }
    if (last < 0)
        return {};
    return { last, msgs[(size_t)last].plainLength };
}

// Unlike hitTestChar, this wants the character that covers the point, not the nearest boundary,
// and gives -1 in padding, in gaps and beside the text.
int ChatPanel::Content::charUnder (juce::Point<float> p) const
{
    const int index = messageAt (p.y);
    if (index < 0)
        return -1;
    const auto& m = panel.messages[(size_t)index];
    const float y = p.y - m.originY;
    for (auto& line : m.lines)
        if (y >= line.y && y < line.y + line.height)
        {
            const float x = p.x - m.originX;
            const int boundary = line.charIndexAt (x);
            // charIndexAt rounds to the nearer boundary, so the right half of character 3 gives 4.
            // As x is still left of boundary 4, one step back gives 3; the left half gives 3 at
            // once. Left of the line this comes to -1, past its end to length(), and both are
            // rejected below.
            const int inLine = x < line.xOfChar (boundary) ? boundary - 1 : boundary;
            return inLine >= 0 && inLine < line.length() ? line.charStart + inLine : -1;
        }
    return -1;
}

//==============================================================================
void ChatPanel::Content::clearSelection()
{
    if (! hasSelection())
        return;
    anchorMessage = caretMessage = -1;
    anchorChar = caretChar = 0;
    repaint();
}

void ChatPanel::Content::select (CharPos anchor, CharPos caret)
{
    anchorMessage = anchor.message;
    anchorChar = anchor.character;
    caretMessage = caret.message;
    caretChar = caret.character;
    repaint();
}

// Messages without lines are passed over at both ends, so the anchor and caret land on messages
// that have text. plainLength is the position just past the last character.
void ChatPanel::Content::selectAll()
{
    const auto& msgs = panel.messages;
    int first = -1, last = -1;
    for (int i = 0; i < (int)msgs.size(); ++i)
        if (! msgs[(size_t)i].lines.empty())
        {
            if (first < 0)
                first = i;
            last = i;
        }
    if (first < 0)
        return;
    select ({ first, 0 }, { last, msgs[(size_t)last].plainLength });
}

void ChatPanel::Content::selectMessage (int index)
{
    const auto& msgs = panel.messages;
    // The index can come from a context menu answered some time after it opened, so it is checked
    // again here.
    if (index < 0 || index >= (int)msgs.size() || msgs[(size_t)index].lines.empty())
        return;
    select ({ index, 0 }, { index, msgs[(size_t)index].plainLength });
}

// Takes the tail of the first message, the whole of those between and the head of the last. From
// message 2, character 5, to message 4, character 3, that is message 2 from 5 on, all of message 3
// and three characters of message 4, with a blank line between the pieces.
juce::String ChatPanel::Content::selectedText() const
{
    if (! hasNonEmptySelection())
        return {};
    CharPos a{ anchorMessage, anchorChar }, b{ caretMessage, caretChar };
    if (b.message < a.message || (b.message == a.message && b.character < a.character))
        std::swap (a, b);
    const auto& msgs = panel.messages;
    juce::StringArray pieces;
    for (int i = a.message; i <= b.message && i < (int)msgs.size(); ++i)
    {
        const auto& m = msgs[(size_t)i];
        if (m.lines.empty())
            continue;
        const int len = m.plainLength;
        // The stored positions are clamped to the present length, because a message can be laid
        // out again with a shorter text while it is selected.
        const int from = i == a.message ? juce::jlimit (0, len, a.character) : 0;
        const int to = i == b.message ? juce::jlimit (0, len, b.character) : len;
        pieces.add (m.plainText.substring (from, to));
    }
    return pieces.joinIntoString ("\n\n");
}

// Returns false and leaves the clipboard alone when nothing is selected, which lets keyPressed
// pass the key on.
bool ChatPanel::Content::copySelection()
{
    const auto text = selectedText();
    if (text.isEmpty())
        return false;
    juce::SystemClipboard::copyTextToClipboard (text);
    // -2 stands for a copy that belongs to no single message; copyMessage stores the message's
    // index instead.
    copiedIndex = -2;
    copiedText = "copied";
    copiedAt = panel.now();
    repaint();
    panel.animate();
    return true;
}

void ChatPanel::Content::copyMessage (int index)
{
    const auto& msgs = panel.messages;
    if (index < 0 || index >= (int)msgs.size())
        return;
    const auto& m = msgs[(size_t)index];
    // The laid-out text is preferred, as it lacks the markdown marks. Folded messages and kinds
    // measured without text, such as Action, have an empty plainText and fall back to their source
    // text.
    const auto text = m.plainText.isNotEmpty() ? m.plainText : m.text;
    if (text.isEmpty())
        return;
    juce::SystemClipboard::copyTextToClipboard (text);
    copiedIndex = index;
    copiedText = "copied";
    copiedAt = panel.now();
    repaint();
    panel.animate();
}

void ChatPanel::Content::copyWholeConversation()
{
    juce::SystemClipboard::copyTextToClipboard (panel.wholeConversationText());
    copiedIndex = -2;
    copiedText = "conversation copied";
    copiedAt = panel.now();
    repaint();
    panel.animate();
}

// Works from the source text of each message, not from plainText, so folded messages are included.
// Kinds without a case of their own, such as Agent and Status, get the "producer: " prefix.
juce::String ChatPanel::wholeConversationText() const
{
    // Appended as bytes: each += on a String walks the whole text so far.
    std::string out;
    auto append = [&out] (const juce::String& s) { out.append (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    for (auto& m : messages)
    {
        const char* prefix = "producer: ";
        switch (m.kind)
        {
            case Embedded:
            case TurnHeader:
                // Continues the loop over the messages, not the switch, so these kinds add no line
                // at all.
                continue;
            case User:
                prefix = "you: ";
                break;
            case ToolWord:
                prefix = "  tool: ";
                break;
            case Action:
                prefix = "  act: ";
                break;
            case Error:
                prefix = "ERROR: ";
                break;
            case Take:
                prefix = "TAKE: ";
                break;
            default:
                break;
        }
        out += prefix;
        append (m.text);
        out += '\n';
    }
    return juce::String::fromUTF8 (out.data(), (int)out.size());
}

// The numbers must match the item ids given in showContextMenu. The index is the message that was
// under the pointer when the menu opened, or -1.
void ChatPanel::Content::menuChoice (int choice, int index)
{
    switch (choice)
    {
        case 1:
            copySelection();
            break;
        case 2:
            copyMessage (index);
            break;
        case 3:
            selectMessage (index);
            break;
        case 4:
            selectAll();
            break;
        case 5:
            copyWholeConversation();
            break;
        default:
            break;
    }
}

void ChatPanel::Content::showContextMenu (const juce::MouseEvent& e)
{
    const int index = messageAt (e.position.y);
    // Used just while the menu is built. The callback keeps the index instead, since a pointer
    // into the vector could dangle once messages are added.
    const Message* m = index >= 0 ? &panel.messages[(size_t)index] : nullptr;
    juce::PopupMenu menu;
    menu.addItem (1, "Copy selection", hasNonEmptySelection());
    menu.addItem (2, "Copy message", m != nullptr && (m->plainText.isNotEmpty() || m->text.isNotEmpty()));
    menu.addItem (3, "Select message", m != nullptr && ! m->lines.empty());
    menu.addItem (4, "Select all");
    menu.addSeparator();
    menu.addItem (5, "Copy whole conversation");
    // The menu is asynchronous, so this component may be deleted before an answer comes; the
    // pointer is then null. A result of 0 means the menu was dismissed.
    juce::Component::SafePointer<Content> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ e.getScreenX(), e.getScreenY(), 1, 1 }),
                        [safe, index] (int result)
                        {
                            if (result != 0 && safe != nullptr)
                                safe->menuChoice (result, index);
                        });
}

//==============================================================================
void ChatPanel::Content::mouseDown (const juce::MouseEvent& e)
{
    // Without the focus, the copy, select-all and Escape keys would not reach keyPressed.
    grabKeyboardFocus();
    if (e.mods.isPopupMenu())
    {
        // Leaves before the selection is touched, so "Copy selection" still has something to act
        // on.
        showContextMenu (e);
        return;
    }
    selecting = dragged = false;
    if (hitIdAt (e.position) >= 0)
        return; // handled on release

    const auto p = hitTestChar (e.position);
    const int clicks = e.getNumberOfClicks();
    if (clicks >= 3)
    {
        if (p.message >= 0)
            selectMessage (p.message);
    }
    else if (clicks == 2)
    {
        // The word under the pointer; a blank under it selects nothing.
        const int under = charUnder (e.position);
        if (p.message < 0 || under < 0)
            return;
        const auto& m = panel.messages[(size_t)p.message];
        auto isBreak = [] (juce::juce_wchar c) { return c == ' ' || c == '\t' || c == '\n'; };
        if (under >= m.plainLength)
            return;
        // Walked by pointer from the character under the pointer: indexing a
        // UTF-8 string walks it from its start every time.
        auto at = m.plainText.getCharPointer() + under;
        if (isBreak (*at))
            return;
        int start = under, end = under;
        // Looks at the character before start and moves only if it belongs to the word; testing
        // start > 0 first keeps the pointer from stepping before the text. In "tighten the mix"
        // with character 9 under the pointer, start stops at 8 and end at 11, which selects "the".
        for (auto back = at; start > 0 && ! isBreak (*--back);)
            --start;
        for (auto ahead = at; ! ahead.isEmpty() && ! isBreak (*ahead); ++ahead)
            ++end;
        select ({ p.message, start }, { p.message, end });
    }
    else
    {
        clearSelection();
        if (p.message >= 0)
        {
            // Both ends start at the same place, so the selection stays empty until a drag moves
            // the caret.
            anchorMessage = caretMessage = p.message;
            anchorChar = caretChar = p.character;
            selecting = true;
        }
    }
}

void ChatPanel::Content::mouseDrag (const juce::MouseEvent& e)
{
    if (! selecting)
        return;
    dragged = true;
    const auto p = hitTestChar (e.position);
    caretMessage = p.message;
    caretChar = p.character;
    panel.viewport.pinned = true;
    // autoScroll expects viewport coordinates, while the event is relative to this scrolled
    // component. Scrolling starts within 24 px of an edge, at 12 px a call at most.
    panel.viewport.autoScroll (e.getEventRelativeTo (&panel.viewport).x, e.getEventRelativeTo (&panel.viewport).y, 24,
                               12);
    panel.viewport.pinned = false;
    repaint();
}

void ChatPanel::Content::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    // A drag that selected text ends here, so letting go over a button does not press it.
    if (selecting && dragged && hasNonEmptySelection())
    {
        selecting = dragged = false;
        repaint();
        return;
    }
    selecting = dragged = false;
    const auto at = e.position.toInt().toFloat();
    const int id = hitIdAt (at);
    if (id >= 0)
        clickHit (id);
}

// Single ids are handled first. The rest are a range's start plus an offset, which carries a take,
// a turn or a message index.
void ChatPanel::Content::clickHit (int id)
{
    auto& msgs = panel.messages;
    auto& host = panel.host;
    switch (id)
    {
        case ChatHitId::audition:
            host.auditionTake();
            return;
        case ChatHitId::keep:
            host.keepTake();
            return;
        case ChatHitId::pass:
            host.passTake();
            return;
        case ChatHitId::playTake:
            host.playRenderedTake();
            return;
        case ChatHitId::retry:
            host.retryPrompt();
            return;
        case ChatHitId::suggestion:
        case ChatHitId::suggestion + 1:
            host.useSuggestion (id == ChatHitId::suggestion ? "hum a topline over the lead"
                                                            : "tighten the mix - kick and bass are fighting");
            return;
        case ChatHitId::starter:
        case ChatHitId::starter + 1:
        case ChatHitId::starter + 2:
            host.starterChosen (id - ChatHitId::starter);
            return;
        default:
            break;
    }

    // Integer division rounds the id down to the start of its range, so the range starts must be
    // multiples of rangeSize.
    const int base = id / ChatHitId::rangeSize * ChatHitId::rangeSize;
    if (id >= ChatHitId::playVariant && id < ChatHitId::lengthPill)
    {
        const bool pick = id >= ChatHitId::pickVariant;
        const int take = id - (pick ? ChatHitId::pickVariant : ChatHitId::playVariant);
        // Searched from the end, so the buttons act on the newest blind round alone.
        for (auto it = msgs.rbegin(); it != msgs.rend(); ++it)
        {
            if (it->kind != BlindRound)
                continue;
            if (it->text.isNotEmpty())
                return; // already decided: stale buttons do nothing
            // Each take owns four chips in a row: take 2 starts at chip 8 and needs chips up to
            // 11. Picking passes on the first of the four, auditioning the second.
            const int d = 4 * take;
            if (d + 3 >= it->chips.size())
                return;
            if (pick)
                host.pickVariant (it->chips[d]);
            else
                host.auditionVariant (it->chips[d + 1]);
            return;
        }
        return;
    }
    if (base == ChatHitId::turnHeader)
    {
        panel.toggleTurnFold (id - ChatHitId::turnHeader);
        return;
    }
    if (base == ChatHitId::lengthPill)
    {
        const int index = id - ChatHitId::lengthPill;
        if (index < 0 || index >= (int)msgs.size())
            return;
        auto& m = msgs[(size_t)index];
        m.expanded = ! m.expanded;
        // The height of a long message depends on expanded, so it is measured again before the
        // content size is updated.
        panel.remeasure (m);
        panel.updateContentSize();
    }
}

void ChatPanel::Content::mouseMove (const juce::MouseEvent& e)
{
    const int id = hitIdAt (e.position);
    if (id != hoverId)
    {
        hoverId = id;
        repaint();
    }
    if (id >= 0)
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        return;
    }
    auto cursor = juce::MouseCursor::NormalCursor;
    const int index = messageAt (e.position.y);
    if (index >= 0)
    {
        const auto& m = panel.messages[(size_t)index];
        const float y = e.position.y - m.originY;
        for (auto& line : m.lines)
            if (y >= line.y && y < line.y + line.height && ! line.runs.empty())
            {
                // The I-beam shows just over the line's text, with 4 px to spare on the left and 6
                // px on the right, not across the whole row.
                const float left = m.originX + line.runs.front().x - 4.0f;
                const float right = m.originX + line.runs.back().x + line.runs.back().width + 6.0f;
                if (e.position.x >= left && e.position.x <= right)
                    cursor = juce::MouseCursor::IBeamCursor;
                break;
            }
    }
    setMouseCursor (cursor);
}

void ChatPanel::Content::mouseExit (const juce::MouseEvent&)
{
    if (hoverId != -1)
    {
        hoverId = -1;
        repaint();
    }
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

// Returning false lets the key travel on to the parent components, so Escape is consumed only when
// there is a selection to clear.
bool ChatPanel::Content::keyPressed (const juce::KeyPress& key)
{
    const bool command = key.getModifiers().isCommandDown() || key.getModifiers().isCtrlDown();
    if (command && (key.getKeyCode() == 'C' || key.getKeyCode() == 'c'))
        return copySelection();
    if (command && (key.getKeyCode() == 'A' || key.getKeyCode() == 'a'))
    {
        selectAll();
        return true;
    }
    if (key == juce::KeyPress::escapeKey && hasNonEmptySelection())
    {
        clearSelection();
        return true;
    }
    return false;
}

//==============================================================================
void ChatPanel::Content::paintSelection (juce::Graphics& g, const Message& m, int index)
{
    if (! hasNonEmptySelection() || m.lines.empty())
        return;
    CharPos a{ anchorMessage, anchorChar }, b{ caretMessage, caretChar };
    if (b.message < a.message || (b.message == a.message && b.character < a.character))
        std::swap (a, b);
    if (index < a.message || index > b.message)
        return;
    const int start = index == a.message ? a.character : 0;
    // One more than the length when the selection runs on into a later message, so that the last
    // line also counts as passed: with 20 characters, end is 21 and exceeds the line end of 20.
    const int end = index == b.message ? b.character : m.plainLength + 1;
    g.setColour (Palette::accent.withAlpha (0.3f));
    // Only the lines inside the clip: a long message has many thousands.
    const auto clip = g.getClipBounds().toFloat();
    // The binary search needs the lines sorted by y, as the layout leaves them. It finds the first
    // line that is not wholly above the clip.
    const auto first = std::partition_point (
        m.lines.begin(), m.lines.end(), [&] (const TextLine& l) { return m.originY + l.y + l.height < clip.getY(); });
    for (auto i = (size_t)(first - m.lines.begin()); i < m.lines.size(); ++i)
    {
        const auto& line = m.lines[i];
        if (m.originY + line.y > clip.getBottom())
            break;
        const int ls = line.charStart, le = line.charStart + line.length();
        const int from = std::max (start, ls), to = std::min (end, le);
        // An empty line has from equal to to and would be skipped; this keeps it when the
        // selection runs across it.
        const bool covers = start <= ls && end > le;
        if (from >= to && ! covers)
            continue;
        const float x0 = line.xOfChar (from - ls);
        float x1 = line.xOfChar (std::min (to, le) - ls);
        // The extra 5 px show that the selection continues past the end of this line.
        if (end > le && i + 1 < m.lines.size())
            x1 += 5.0f;
        // An empty last line has no width, so it gets a 2 px sliver to stay visible.
        const float w = x1 - x0 < 0.5f ? 2.0f : x1 - x0;
        g.fillRoundedRectangle (m.originX + x0 - 1.0f, m.originY + line.y, w + 2.0f, line.height, 2.0f);
    }
}

} // namespace vexadaw
