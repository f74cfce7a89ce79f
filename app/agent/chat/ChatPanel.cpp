/*
 * Maintains a scrolling chat transcript together with its measured layout. Whole entries come in
 * through logLine and addMessage, growing replies through appendStream; both try to merge into an
 * existing row before pushMessage adds a new one and trims the oldest. totalHeight is a running
 * sum of the row heights, so a row whose text changes is remeasured to keep it right, and
 * updateContentSize then applies the sum to the scrolled content. stickToBottom decides whether
 * that also scrolls to the newest row.
 */
#include "ChatPanel.h"

#include "ChatRouting.h"
#include "ChatTextLayout.h"
#include "musicfont/MusicFont.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vexadaw
{

using namespace chat;

ChatPanel::ChatPanel (Host& owner)
    : host (owner)
    , content (*this)
{
    createdMs = now();
    setMusicTypeface (bravuraTypeface(), bravuraHeightPerEm());
    jumpPill.setName ("latest");
    addAndMakeVisible (viewport);
    // The false keeps ownership here: the viewport must not delete content, which is a member.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addChildComponent (jumpPill);
    viewport.onVisibleAreaChanged = [this] { onViewScrolled(); };
    jumpPill.onClick = [this]
    {
        stickToBottom = true;
        jumpPill.setVisible (false);
        scrollToBottom();
    };
}

ChatPanel::~ChatPanel()
{
    stopTimer();
    viewport.setViewedComponent (nullptr, false);
}

//==============================================================================
void ChatPanel::PinViewport::visibleAreaChanged (const juce::Rectangle<int>&)
{
    // The panel raises pinned around its own layout and scrolling, so those moves are not mistaken
    // for the user leaving the bottom.
    if (! pinned && onVisibleAreaChanged)
        onVisibleAreaChanged();
}

void ChatPanel::onViewScrolled()
{
    // Pixels hidden below the view. With 1000 pixels of content and a 400 pixel view, position 520
    // leaves 80 and keeps following new rows, while position 450 leaves 150, stops following and
    // shows the pill. The distance is a whole number, so exactly one of the two tests holds.
    const float d = (float)(content.getHeight() - viewport.getViewPositionY() - viewport.getHeight());
    stickToBottom = d < 101.0f;
    jumpPill.setVisible (d > 100.0f);
}

void ChatPanel::scrollToBottom()
{
    viewport.pinned = true;
    viewport.setViewPosition (0, std::max (0, content.getHeight() - viewport.getHeight()));
    viewport.pinned = false;
}

bool ChatPanel::isJumpPillVisible() const
{
    return jumpPill.isVisible();
}

//==============================================================================
float ChatPanel::contentWidth() const
{
    // The floor of 60 keeps the text layout from getting a zero or negative width while the panel
    // is tiny.
    return (float)std::max (viewport.getWidth() - 12, 60);
}

void ChatPanel::measureMessage (Message& m)
{
    ++measureCount;
    measureChatMessage (m, contentWidth());
}

// Only for rows already counted in totalHeight, as it adds just the difference. A new row is
// measured and added in full by pushMessage.
void ChatPanel::remeasure (Message& m)
{
    const float before = m.height;
    measureMessage (m);
    totalHeight += m.height - before;
}

void ChatPanel::resized()
{
    auto b = getLocalBounds();
    // setBounds can report a changed visible area; unpinned, that could clear stickToBottom before
    // the relayout uses it to scroll.
    viewport.pinned = true;
    const int top = compact ? 4 : 32;
    viewport.setBounds (b.getX(), b.getY() + top, b.getWidth(), std::max (b.getHeight() - top, 0));
    jumpPill.setBounds (getWidth() - 106, getHeight() - 32, 92, 22);
    relayoutAll();
    viewport.pinned = false;
}

void ChatPanel::relayoutAll()
{
    totalHeight = 6.0f;
    for (auto& m : messages)
    {
        measureMessage (m);
        totalHeight += m.height;
    }
    updateContentSize();
}

void ChatPanel::updateContentSize()
{
    viewport.pinned = true;
    const int vh = std::max (viewport.getMaximumVisibleHeight(), 0);
    // A short transcript is pushed down to the bottom of the view: with 400 visible pixels and a
    // totalHeight of 186 the gap is 400 - 200 = 200.
    content.topGap = std::max ((float)vh - (totalHeight + 14.0f), 0.0f);
    const int width = (int)contentWidth();
    content.setSize (width, std::max ((int)std::ceil (totalHeight + 14.0f), vh));

    // Embedded components are real children, so they have to be moved whenever the rows above them
    // change height. Those in folded rows are hidden.
    float y = content.topGap + 8.0f;
    for (auto& m : messages)
    {
        if (m.component != nullptr)
        {
            m.component->setBounds ((int)24, (int)(y + 4.0f), std::max (width - 34, 40),
                                    (int)std::max (m.height - 12.0f, 32.0f));
            m.component->setVisible (! m.folded);
        }
        y += m.height;
    }
    content.repaint();
    // Must follow setSize, because the bottom position depends on the new content height.
    if (stickToBottom)
        viewport.setViewPosition (0, std::max (0, content.getHeight() - viewport.getHeight()));
    viewport.pinned = false;
    jumpPill.setVisible (! stickToBottom);
}

//==============================================================================
void ChatPanel::addMessage (int kind, const juce::String& text, const juce::StringArray& chips)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (composing)
        lastActivityAt = now();
    animate();
    appendMessage (kind, text, chips);
    // Fills only an empty time, so a row that merely absorbed this text keeps its first one.
    if (! messages.empty() && messages.back().time == 0)
        messages.back().time = wallClock();
    if (kind == User)
    {
        // A new prompt starts a turn, which may fold older ones. That changes many rows at once,
        // so everything is laid out again.
        updateTurnHeaders();
        relayoutAll();
    }
}

void ChatPanel::logLine (const juce::String& line)
{
    const auto routed = routeChatLine (line);
    if (routed.action == RoutedLine::Action::add)
        addMessage (routed.kind, routed.text);
    else if (routed.action == RoutedLine::Action::doneLine)
        addDoneLine (routed.text);
}

namespace
{
/** The text before "  x" and the repeat count after it (1 without one). */
std::pair<juce::String, int> splitRepeat (const juce::String& text)
{
    // "read  x3" gives "read" and 3, the form in which appendMessage writes its repeat counts.
    const int at = text.indexOf ("  x");
    if (at < 0)
        return { text, 1 };
    const auto n = text.substring (at + 3);
    return { text.substring (0, at), n.containsOnly ("0123456789") && n.isNotEmpty() ? n.getIntValue() : 1 };
}

bool isProgressStatus (const juce::String& text)
{
    return text.containsIgnoreCase ("still streaming") || text.containsIgnoreCase ("composing") ||
           text.containsIgnoreCase ("working");
}
} // namespace

void ChatPanel::appendMessage (int kind, const juce::String& rawText, const juce::StringArray& chips)
{
    const auto text = normaliseChatText (rawText);
    // A blind round may come without text, since its content is in the chips.
    if (text.isEmpty() && kind != BlindRound)
        return;

    if (kind == Agent)
    {
        // A final reply absorbs the streamed line it completes; a shorter
        // final text keeps the longer streamed one.
        const int n = (int)messages.size();
        for (int i = n - 1; i >= std::max (0, n - 8); --i)
        {
            auto& m = messages[(size_t)i];
            if (m.kind != Agent || ! m.streaming)
                continue;
            if (m.text == text || text.startsWith (m.text) || m.text.startsWith (text))
            {
                if (text.length() >= m.text.length())
                    m.text = text;
                m.streaming = m.thinking = false;
                streamOpen = false;
                // Done before dropThinkingLines, whose erasing can shift the rows and leave m
                // referring to a different one.
                remeasure (m);
                dropThinkingLines();
                updateContentSize();
                return;
            }
        }
        dropThinkingLines();
    }

    // A status line leaves the open stream alone; any other kind closes it.
    if (kind != Status)
        streamOpen = false;

    if (! messages.empty())
    {
        auto& last = messages.back();
        // Repeats in a row collapse into a count: "read" twice becomes "read  x2", then "read
        // x3". Actions must also have equal chips.
        if ((kind == ToolWord && last.kind == ToolWord) ||
            (kind == Action && last.kind == Action && last.chips == chips))
        {
            auto [word, count] = splitRepeat (last.text);
            if (word == text)
            {
                last.text = word + "  x" + juce::String (count + 1);
                remeasure (last);
                updateContentSize();
                return;
            }
        }
        // Successive progress lines overwrite each other instead of filling the transcript.
        if (kind == Status && last.kind == Status && isProgressStatus (last.text) && isProgressStatus (text))
        {
            last.text = text;
            remeasure (last);
            content.repaint();
            return;
        }
    }

    Message m;
    m.kind = kind;
    m.text = text;
    m.chips = chips;
    pushMessage (std::move (m));
}

juce::Component* ChatPanel::addComponentMessage (std::unique_ptr<juce::Component> component, int height)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (component == nullptr)
        return nullptr;
    // The message takes ownership; the returned pointer is valid until the row is cleared or
    // trimmed, which the host learns through componentReleased.
    auto* raw = component.get();
    Message m;
    m.kind = Embedded;
    m.requestedHeight = std::max (height, 40);
    m.component = std::move (component);
    // Has to be a child of content before pushMessage, whose layout pass positions it.
    content.addAndMakeVisible (*raw);
    streamOpen = false;
    m.time = wallClock();
    pushMessage (std::move (m));
    return raw;
}

namespace
{
/** Line breaks as blanks and every run of blanks as one, in one pass
    (String::replace copies the whole text once per occurrence). */
juce::String squashed (const juce::String& s)
{
    std::string out;
    out.reserve (s.getNumBytesAsUTF8());
    for (auto p = s.getCharPointer(); ! p.isEmpty();)
    {
        const auto from = p;
        auto c = p.getAndAdvance();
        if (c == '\r' || c == '\n')
            c = ' ';
        if (c == ' ')
        {
            // A blank is written only if the output does not already end in one, so "a", a line
            // break, two blanks and "b" become "a b". Other characters are copied as their whole
            // UTF-8 byte sequence.
            if (out.empty() || out.back() != ' ')
                out += ' ';
        }
        else
            out.append (from.getAddress(), (size_t)(p.getAddress() - from.getAddress()));
    }
    return juce::String::fromUTF8 (out.data(), (int)out.size()).trim();
}

bool isRepeat (const juce::String& a, const juce::String& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a == b)
        return true;
    const auto& shorter = a.length() <= b.length() ? a : b;
    const auto& longer = a.length() <= b.length() ? b : a;
    // Short texts must match exactly. From 80 characters on, one being the beginning of the other
    // is enough, and from 600 on only the first 600 count, so long replies that differ near the
    // end are still repeats.
    if (shorter.length() >= 80 && longer.startsWith (shorter))
        return true;
    return shorter.length() >= 600 && longer.startsWith (shorter.substring (0, 600));
}
} // namespace

void ChatPanel::addDoneLine (const juce::String& text)
{
    const auto mine = squashed (normaliseChatText (text));
    const int n = (int)messages.size();
    // Compares with the newest settled or streaming reply among the last eight rows, without going
    // back past the user's prompt. If that reply already says the same, a short status replaces
    // the text.
    for (int i = n - 1; i >= std::max (0, n - 8); --i)
    {
        const auto& m = messages[(size_t)i];
        if (m.kind == User)
            break;
        if (m.kind == Agent && ! m.thinking)
        {
            if (isRepeat (squashed (m.text), mine))
            {
                addMessage (Status, "producer done.");
                return;
            }
            break;
        }
    }
    addMessage (Agent, text);
}

void ChatPanel::clearMessages()
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (auto& m : messages)
        if (m.component != nullptr)
            host.componentReleased (m.component.get());
    messages.clear();
    streamOpen = false;
    content.clearSelection();
    relayoutAll();
}

void ChatPanel::pushMessage (Message m)
{
    messages.push_back (std::move (m));
    // Trimming lays out every remaining row, the new one included, so the new row is measured here
    // only when nothing is trimmed.
    if ((int)messages.size() > maxMessages)
        trimOldest();
    else
    {
        measureMessage (messages.back());
        totalHeight += messages.back().height;
        updateContentSize();
    }
}

void ChatPanel::trimOldest()
{
    // Rows go in a batch of trimCount, because each trim costs a full relayout.
    const int count = std::min (trimCount, (int)messages.size());
    for (int i = 0; i < count; ++i)
        if (auto* c = messages[(size_t)i].component.get())
            host.componentReleased (c);
    messages.erase (messages.begin(), messages.begin() + count);
    content.clearSelection();
    relayoutAll();
}

void ChatPanel::dropThinkingLines()
{
    bool removed = false;
    // Walks backwards so that an erase does not shift the indices still to be visited. The heights
    // are subtracted here, which saves a full relayout.
    for (int i = (int)messages.size() - 1; i >= 0 && i >= (int)messages.size() - 12; --i)
        if (messages[(size_t)i].thinking)
        {
            totalHeight -= messages[(size_t)i].height;
            messages.erase (messages.begin() + i);
            removed = true;
        }
    if (removed)
    {
        content.clearSelection();
        updateContentSize();
    }
}

void ChatPanel::setWaveform (int kind, std::vector<float> wave)
{
    // Attaches the levels to the newest row of that kind; without one they are dropped.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (it->kind == kind)
        {
            it->energy = std::move (wave);
            remeasure (*it);
            updateContentSize();
            return;
        }
}

//==============================================================================
void ChatPanel::appendStream (const juce::String& raw, bool thinking)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto text = normaliseChatText (raw);
    if (text.isEmpty())
        return;
    const auto t = now();
    lastActivityAt = t;
    animate();

    if (! thinking)
    {
        const int n = text.length();
        if (lastStreamAt != 0 && t > lastStreamAt)
        {
            // Estimates speed at a quarter token per character, smoothed so that longer gaps weigh
            // more. 200 new characters in 500 ms give 200 * 0.25 / 0.5 = 100 tok/s with weight 500
            // / 3000, moving a rate of 40 to 50. Text that did not grow leaves the rate alone.
            const double elapsed = (double)(t - lastStreamAt);
            const double dt = std::max (elapsed / 1000.0, 0.05);
            const double rate = (double)(n - lastStreamLen) * 0.25 / dt;
            const double weight = juce::jlimit (0.05, 0.5, elapsed / 3000.0);
            if (lastStreamLen < n)
                tokRate = tokRate <= 0.0 ? rate : tokRate + (rate - tokRate) * weight;
        }
        lastStreamAt = t;
        lastStreamLen = n;
    }

    if (! streamOpen)
    {
        // With no stream open, a late chunk may belong to a reply already shown in full. Only the
        // newest agent row among the last four is checked.
        const int count = (int)messages.size();
        for (int i = count - 1; i >= std::max (0, count - 4); --i)
        {
            const auto& m = messages[(size_t)i];
            if (m.kind != Agent)
                continue;
            if (! m.streaming &&
                (m.text == text || m.text.startsWith (text) || (m.text.length() >= 1000 && text.startsWith (m.text))))
                return; // the final reply has already arrived
            break;
        }
    }
    else if (! messages.empty() && messages.back().kind == Agent && messages.back().streaming)
    {
        auto& m = messages.back();
        if (m.text != text || m.thinking != thinking)
        {
            m.text = text;
            m.thinking = thinking;
            remeasure (m);
            updateContentSize();
        }
        return;
    }

    // Thinking text reuses the thinking row of the current turn, even with other rows after it;
    // the search stops at the user's prompt.
    if (thinking)
    {
        const int count = (int)messages.size();
        for (int i = count - 1; i >= std::max (0, count - 64); --i)
        {
            auto& m = messages[(size_t)i];
            if (m.kind == User)
                break;
            if (m.thinking)
            {
                m.text = text;
                remeasure (m);
                updateContentSize();
                return;
            }
        }
    }

    Message m;
    m.kind = Agent;
    m.text = text;
    m.streaming = true;
    m.thinking = thinking;
    m.time = wallClock();
    streamOpen = true;
    pushMessage (std::move (m));
}

//==============================================================================
void ChatPanel::updateTurnHeaders()
{
    // Rows before the first prompt get turn 0, and since the folding loop starts at 1 they stay
    // open.
    int count = 0;
    for (auto& m : messages)
        if (m.kind != TurnHeader)
        {
            if (m.kind == User)
                ++count;
            m.turn = count;
        }

    bool foldedAny = false;
    for (int turn = 1; turn <= count - recentTurnsOpen; ++turn)
    {
        int header = -1, first = -1;
        bool anyOpen = false, hasComponent = false;
        for (int i = 0; i < (int)messages.size(); ++i)
        {
            const auto& m = messages[(size_t)i];
            if (m.turn != turn)
                continue;
            if (m.kind == TurnHeader)
            {
                header = i;
                continue;
            }
            if (first < 0)
                first = i;
            anyOpen = anyOpen || ! m.folded;
            hasComponent = hasComponent || m.component != nullptr || m.kind == Embedded;
        }
        // Leaves alone turns that are empty, opened by the user, already folded, or holding an
        // embedded component.
        if (first < 0 || (header >= 0 && messages[(size_t)header].expanded) || hasComponent || ! anyOpen)
            continue;

        juce::String title;
        juce::int64 titleTime = 0;
        bool errored = false, titled = false;
        int actions = 0;
        for (auto& m : messages)
        {
            if (m.turn != turn || m.kind == TurnHeader)
                continue;
            // Only the flags change here; the caller must lay out again for the heights to follow.
            m.folded = true;
            if (m.kind == User && ! titled)
            {
                title = m.text;
                titleTime = m.time;
                titled = true;
            }
            errored = errored || m.kind == Error;
            if (m.kind == ToolWord || m.kind == Action)
                ++actions;
        }
        foldedAny = true;
        if (header < 0)
        {
            juce::String text;
            if (titleTime != 0)
                text << juce::Time (titleTime).formatted ("%H:%M ");
            // Reads like: 14:05 "make the bass louder" - 3 actions - errored. Actions are counted
            // by row, so a collapsed "read  x3" is one.
            text << "\"" << title.substring (0, 46) << "\"" << (title.length() > 46 ? "..." : "") << " - " << actions
                 << " action" << (actions == 1 ? "" : "s") << (errored ? " - errored" : "");
            Message h;
            h.kind = TurnHeader;
            h.turn = turn;
            h.text = text;
            h.chips = { errored ? "warn" : "dim", juce::String (actions) };
            messages.insert (messages.begin() + first, std::move (h));
        }
    }
    if (foldedAny && content.hasSelection())
        content.clearSelection();
}

void ChatPanel::toggleTurnFold (int turn)
{
    bool fold = true;
    for (auto& m : messages)
        if (m.kind == TurnHeader && m.turn == turn)
        {
            // The state before the flip: an open turn is folded, a closed one shown. The header's
            // expanded flag also keeps updateTurnHeaders from folding the turn again.
            fold = m.expanded;
            m.expanded = ! m.expanded;
            break;
        }
    for (auto& m : messages)
        if (m.turn == turn && m.kind != TurnHeader)
            m.folded = fold;
    content.clearSelection();
    relayoutAll();
}

//==============================================================================
juce::String ChatPanel::statusText() const
{
    if (! composing || offline)
        return {};
    const auto t = now();
    // Silence of more than 30 seconds takes precedence, and the rate is shown only while the last
    // chunk is under 4 seconds old.
    if (lastActivityAt != 0 && t - lastActivityAt > 30000)
        return "quiet " + juce::String ((t - lastActivityAt) / 1000) + "s";
    if (lastStreamAt != 0 && t - lastStreamAt < 4000 && tokRate > 0.5)
        return "~" + juce::String (juce::roundToInt (tokRate)) + " tok/s";
    return "...";
}

bool ChatPanel::isAnimating() const
{
    return composing || stateFade > 0.0f || content.copiedIndex != -1;
}

void ChatPanel::animate()
{
    if (isAnimating() && ! isTimerRunning())
        startTimer (24);
}

void ChatPanel::stateChanged()
{
    repaint();
    animate();
}

void ChatPanel::timerCallback()
{
    // On the first tick of a new composing phase the figures of the previous reply are dropped, so
    // its speed and silence do not show up in the new status.
    if (composing && ! wasComposing)
    {
        tokRate = 0.0;
        lastStreamAt = 0;
        lastStreamLen = 0;
        lastActivityAt = now();
    }
    wasComposing = composing;

    const float target = composing && ! offline ? 1.0f : 0.0f;
    if (stateFade != target || stateFade > 0.004f)
    {
        // Covers a tenth of the remaining way per tick: 0, 0.1, 0.19. Such steps only approach the
        // target, so the snaps below are needed to reach exactly 0, without which isAnimating
        // would keep the timer running.
        stateFade += (target - stateFade) * 0.1f;
        if (target == 0.0f && stateFade < 0.004f)
            stateFade = 0.0f;
        if (std::abs (target - stateFade) < 0.001f)
            stateFade = target;
    }
    if (stateFade > 0.0f)
        repaint (0, std::max (getHeight() - 118, 0), getWidth(), 118);

    if (composing)
        repaint (0, 0, getWidth(), 32);

    if (content.copiedIndex != -1)
    {
        if (now() - content.copiedAt > 1300)
            content.copiedIndex = -1;
        content.repaint();
    }

    // Idle (nothing composing, no strip fading, no copy flash): the timer
    // sleeps until addMessage, appendStream, a copy or stateChanged() wakes it.
    if (! isAnimating())
        stopTimer();
}

} // namespace vexadaw
