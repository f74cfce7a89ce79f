#pragma once

#include "ChatMessage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vexadaw
{

/** Ids of the clickable areas a paint of the transcript records. The ranges
    are kept apart, so a "show all" pill never reads as a turn header and a
    blind round of any size keeps its play and PICK buttons distinct. */
namespace ChatHitId
{
inline constexpr int audition = 0, keep = 1, pass = 2, playTake = 3, retry = 4;
inline constexpr int suggestion = 10;    ///< + 0 or 1
inline constexpr int starter = 15;       ///< + 0, 1 or 2
inline constexpr int playVariant = 1000; ///< + take index
inline constexpr int pickVariant = 2000; ///< + take index
inline constexpr int lengthPill = 10000; ///< + message index
inline constexpr int turnHeader = 20000; ///< + turn number
inline constexpr int rangeSize = 10000;
} // namespace ChatHitId

/** Where the chat's header (outside the compact view) puts its parts, in
    the panel's pixels: the title, the state dot, the "OFFLINE" notice, the
    idle caption, and while composing the status ("quiet 12s", "~14 tok/s"),
    the word "composing" and its three dots. A text that does not fit its
    room gets an empty box and is not drawn; none overlaps another. */
struct ChatHeaderLayout
{
    juce::Rectangle<float> title, dot, offlineNote, caption, status, composingWord, composingDots;
};

ChatHeaderLayout chatHeaderLayout (float width, float height, bool composing, bool offline, const juce::String& caption,
                                   const juce::String& status);

/** The producer's conversation panel: a scrolled transcript of typed
    messages (prompts, replies, tool words, action cards, status lines,
    errors, take and listening cards, report blocks, blind rounds, folded turn
    headers and embedded components), a header showing whether the producer
    is composing, and a "latest" pill that jumps back to the newest line.

    The owner (the main component) routes its log lines here
    (chat::routeChatLine), answers clicks in the transcript as the panel's
    Host, and sets `composing`, `offline`, `compact` and `idleCaption`.

    Embedded components are owned by their messages: before one is deleted
    (trimmed, cleared) Host::componentReleased lets the owner drop its own
    pointers to it.

    At most 400 messages are kept: the 401st drops the oldest 100. Appending
    or updating one message measures only that message.

    Message thread only. */
class ChatPanel : public juce::Component, public juce::Timer
{
public:
    using Message = chat::Message;

    /** The panel's owner: what a click in the transcript asks for, and the
        release of embedded components. The panel calls it only from clicks
        and from message changes, never while it is being built. */
    class Host
    {
    public:
        virtual ~Host() = default;

        // The pending take's card, the listening card and an error's RETRY.
        virtual void auditionTake() = 0;
        virtual void keepTake() = 0;
        virtual void passTake() = 0;
        /** The listening card's play button: the rendered take. */
        virtual void playRenderedTake() = 0;
        virtual void retryPrompt() = 0;

        // The welcome's cards.
        /** A suggestion chip: its prompt goes to the prompt box. */
        virtual void useSuggestion (const juce::String& prompt) = 0;
        /** A starter card: 0 BRING A SONG, 1 MAKE A TRACK, 2 FINISH THIS. */
        virtual void starterChosen (int index) = 0;

        // The open blind round.
        /** A take's play button, with its audio file. */
        virtual void auditionVariant (const juce::String& audioFile) = 0;
        /** A take's PICK button, with its label. */
        virtual void pickVariant (const juce::String& label) = 0;

        /** An embedded component is about to be deleted with its message. */
        virtual void componentReleased (juce::Component*) = 0;
    };

    explicit ChatPanel (Host& owner);
    ~ChatPanel() override;

    /** The newest user turns that are never folded. */
    int recentTurnsOpen = 3;
    /** The header's right-hand text while idle. */
    juce::String idleCaption;
    /** The producer works on a request / the agent process is offline. After
        changing either the owner calls stateChanged(). */
    bool composing = false;
    bool offline = false;
    /** The agent-first view: no header, no background; the composing strip
        and a state pill are painted over the transcript. */
    bool compact = false;

    //==============================================================================
    // The message store.

    /** One message: stamps the activity time while composing, appends
        (merging where the store merges), time-stamps it, and for a prompt
        renumbers and folds turns and relays out. */
    void addMessage (int kind, const juce::String& text, const juce::StringArray& chips = {});
    /** The store itself: normalises, merges streamed replies, repeated tool
        words and actions and progress statuses, else appends. */
    void appendMessage (int kind, const juce::String& text, const juce::StringArray& chips = {});
    /** Adds an Embedded row that takes ownership of the component (height at
        least 40); returns it (not owning), or nullptr when none was given. */
    juce::Component* addComponentMessage (std::unique_ptr<juce::Component> component, int height);
    /** The agent's "done" text: a repeat of the last reply adds "producer
        done.", anything else is added as a reply. */
    void addDoneLine (const juce::String& text);
    /** Routes one log line (see chat::routeChatLine). */
    void logLine (const juce::String& line);
    /** Removes every message (components released first). */
    void clearMessages();

    /** Live stream text (the whole text so far) from the agent. */
    void appendStream (const juce::String& text, bool thinking);
    /** Gives the newest message of that kind a waveform / energy levels. */
    void setWaveform (int kind, std::vector<float> wave);

    /** Numbers the turns and folds all but the newest `recentTurnsOpen`
        (turns holding a component, and turns the user opened, stay open).
        Callers follow it with relayoutAll(). */
    void updateTurnHeaders();
    /** Opens or closes a folded turn. */
    void toggleTurnFold (int turn);

    /** Measures every message and sizes the content. */
    void relayoutAll();
    /** Sizes the content from totalHeight, places embedded components and
        follows the bottom while stuck to it. */
    void updateContentSize();
    /** Lays out and measures one message at the current content width. */
    void measureMessage (Message& message);
    float contentWidth() const;

    /** The small status beside "composing": "quiet Ns", "~N tok/s" or "...";
        empty while idle or offline. */
    juce::String statusText() const;

    //==============================================================================
    // Read access for the owner and tests.
    const std::vector<Message>& getMessages() const noexcept { return messages; }
    std::vector<Message>& getMessagesForEdit() noexcept { return messages; }
    float getTotalHeight() const noexcept { return totalHeight; }
    bool isStreamOpen() const noexcept { return streamOpen; }
    bool isStuckToBottom() const noexcept { return stickToBottom; }
    bool isJumpPillVisible() const;
    /** How many times a message was laid out (measure cost counter). */
    int getMeasureCount() const noexcept { return measureCount; }
    /** The text of every message for "Copy whole conversation". */
    juce::String wholeConversationText() const;

    /** The music glyph face of the composing strip (the embedded Bravura
        font by default); without one a note head is drawn in place of each
        glyph. heightPerEm: the framework's font height for one em. */
    void setMusicTypeface (juce::Typeface::Ptr face, float heightPerEm = 1.0f)
    {
        musicTypeface = std::move (face);
        musicHeightPerEm = heightPerEm;
    }
    bool hasMusicTypeface() const noexcept { return musicTypeface != nullptr; }

    /** The clock (ms counter) behind the animations, rates and flashes; tests
        replace it. */
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };
    /** Wall time in ms since 1970 for message stamps; tests replace it. */
    std::function<juce::int64()> wallClock = [] { return juce::Time::currentTimeMillis(); };

    //==============================================================================
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** Repaints and wakes the animation after the owner changed `composing`
        or `offline`. */
    void stateChanged();
    /** Something moves: the composing header and strip, the strip fading out,
        a copy flash. The 24 ms animation timer runs only while it does. */
    bool isAnimating() const;
    /** Starts the animation timer when something moves and it is not running;
        messages, stream text and copies call it. */
    void animate();

    /** The composing strip (bottom 108 px) and its eased visibility. */
    void paintComposing (juce::Graphics&);
    float stateFade = 0.0f;

    //==============================================================================
    class PinViewport : public juce::Viewport
    {
    public:
        void visibleAreaChanged (const juce::Rectangle<int>&) override;
        std::function<void()> onVisibleAreaChanged;
        bool pinned = false; ///< the panel scrolls itself: no callback
    };

    struct HitBox
    {
        float x, y, w, h;
        int id;
        bool contains (juce::Point<float> p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
    };

    /** The transcript itself: paints the rows, records hit boxes and painted
        positions, and handles clicks, hover, selection and copying. */
    class Content : public juce::Component
    {
    public:
        explicit Content (ChatPanel& owner);

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;

        struct CharPos
        {
            int message = -1, character = 0;
        };
        /** The message and character under a point (content coordinates). */
        CharPos hitTestChar (juce::Point<float> p) const;
        int messageAt (float y) const;
        /** Index in the plain text of the character whose box holds the
            point, or -1 off the text. */
        int charUnder (juce::Point<float> p) const;
        int hitIdAt (juce::Point<float> p) const;

        bool hasSelection() const noexcept { return anchorMessage >= 0 && caretMessage >= 0; }
        bool hasNonEmptySelection() const noexcept
        {
            return hasSelection() && ! (anchorMessage == caretMessage && anchorChar == caretChar);
        }
        void clearSelection();
        void selectAll();
        void selectMessage (int index);
        void select (CharPos anchor, CharPos caret);
        juce::String selectedText() const;
        bool copySelection();
        void copyMessage (int index);
        void copyWholeConversation();
        void showContextMenu (const juce::MouseEvent&);
        void menuChoice (int choice, int index);
        /** Runs the effect of a clicked hit box. */
        void clickHit (int id);

        float topGap = 0.0f;
        std::vector<HitBox> hitBoxes;
        int copiedIndex = -1; ///< -1 none, -2 a selection or the whole conversation, else a message
        juce::uint32 copiedAt = 0;
        juce::String copiedText{ "copied" };
        int hoverId = -1;
        int anchorMessage = -1, anchorChar = 0, caretMessage = -1, caretChar = 0;
        bool selecting = false, dragged = false;

    private:
        void paintWelcome (juce::Graphics&, float width);
        void paintRow (juce::Graphics&, Message&, int index, float y, float width);
        void paintBubble (juce::Graphics&, Message&, int index, float y, float width);
        void paintTake (juce::Graphics&, Message&, float y, float width);
        void paintEars (juce::Graphics&, Message&, float y, float width);
        void paintBlindRound (juce::Graphics&, Message&, float y, float width);
        void paintAction (juce::Graphics&, Message&, float y, float width);
        void paintRuns (juce::Graphics&, const Message&);
        void paintSelection (juce::Graphics&, const Message&, int index);
        void paintCopiedFlash (juce::Graphics&, juce::Rectangle<float>, int index);
        void addHit (juce::Rectangle<float> r, int id)
        {
            hitBoxes.push_back ({ r.getX(), r.getY(), r.getWidth(), r.getHeight(), id });
        }
        bool hovered (int id) const { return hoverId == id; }

        ChatPanel& panel;
    };

    class JumpPill : public juce::Button
    {
    public:
        JumpPill();
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    Content& getContent() noexcept { return content; }
    PinViewport& getViewport() noexcept { return viewport; }
    JumpPill& getJumpPill() noexcept { return jumpPill; }

    static constexpr int maxMessages = 400;
    static constexpr int trimCount = 100;

private:
    friend class Content;
    /** Adds a message at the end, trimming the oldest past the limit. */
    void pushMessage (Message m);
    void trimOldest();
    void dropThinkingLines();
    void remeasure (Message& m);
    void scrollToBottom();
    void onViewScrolled();
    juce::uint32 now() const { return clock(); }

    Host& host;

    // Composing state and rates.
    double tokRate = 0.0;
    juce::uint32 lastStreamAt = 0, lastActivityAt = 0;
    int lastStreamLen = 0;
    bool wasComposing = false;
    juce::uint32 createdMs = 0;
    float totalHeight = 6.0f;
    bool stickToBottom = true;
    bool streamOpen = false;
    int measureCount = 0;
    juce::Typeface::Ptr musicTypeface;
    float musicHeightPerEm = 1.0f;

    JumpPill jumpPill;
    std::vector<Message> messages;
    PinViewport viewport;
    Content content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChatPanel)
};

} // namespace vexadaw
