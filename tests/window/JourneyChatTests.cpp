// Journeys through the producer's chat, prompt and key dialog in the real
// main component: the user clicks the chat's starter cards and "+ NEW", types
// a slash word into the prompt, saves a key in the key dialog; the agent's
// part is played by event lines appended to events.jsonl (read by main-timer
// ticks) and a stand-in sidecar script. What is checked is what the user
// gets: the request the agent receives, the chat's rows, the genre box, the
// loop cards, the view, the key file.
#include "WindowTestSupport.h"
#include "agent/cards/ContextTray.h"
#include "browser/SoundMenus.h"
#include "core/JsonText.h"
#include "core/UiPrefs.h"
#include "look/TrackColour.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace
{
/** The song "s" with a coloured "keys" track; the test plays the agent (no
    sidecar is started), so requests stay in request.json. */
struct Journey : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "s" };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };
    juce::File file = [this]
    {
        auto f = song ("s");
        f.replaceWithText ("{\"bpm\": 120, \"lengthBars\": 4, \"tracks\": [{\"name\": \"keys\", \"color\": "
                           "\"#33aa55\", \"notes\": [{\"start\": 0, \"len\": 1, \"pitch\": 60, \"vel\": 0.8}]}]}");
        return f;
    }();

    juce::File ipc() const { return root.getChildFile ("agent/ipc"); }
    juce::File request() const { return ipc().getChildFile ("request.json"); }

    /** Appends event lines and runs four main-timer ticks (one event poll). */
    void emit (MainComponent& mc, const juce::StringArray& events) const
    {
        ipc().createDirectory();
        juce::String text;
        for (const auto& e : events)
            text << e << "\n";
        ipc().getChildFile ("events.jsonl").appendText (text);
        for (int i = 0; i < 4; ++i)
            mc.tick();
    }

    static juce::String event (const juce::String& kind, const juce::String& members)
    {
        return "{\"kind\": \"" + kind + "\", \"song\": \"s\", \"t\": 1, " + members + "}";
    }

    /** The request the agent would read next, taken as the agent takes it. */
    juce::var takeRequest() const
    {
        juce::var v;
        if (! request().existsAsFile() || parseJsonText (request().loadFileAsString(), v).failed())
            return {};
        request().deleteFile();
        return v;
    }
};

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

/** Paints the chat (which records its hit boxes) and clicks the centre of
    the box with this id as the mouse does; false when none is painted. */
bool clickChat (ChatPanel& chat, int id)
{
    juce::Image image (juce::Image::ARGB, chat.getWidth(), chat.getHeight(), true);
    {
        juce::Graphics g (image);
        chat.paintEntireComponent (g, true);
    }
    auto& content = chat.getContent();
    for (const auto& h : content.hitBoxes)
        if (h.id == id)
        {
            const juce::Point<float> p (h.x + h.w * 0.5f, h.y + h.h * 0.5f);
            content.mouseDown (mouseAt (content, p, juce::ModifierKeys::leftButtonModifier));
            content.mouseUp (mouseAt (content, p, {}));
            return true;
        }
    return false;
}

juce::Component* findByText (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
            return b;
        if (auto* found = findByText (*child, text))
            return found;
    }
    return nullptr;
}

int countLines (MainComponent& mc, const juce::String& start)
{
    int n = 0;
    for (const auto& line : mc.getChatLog())
        n += line.startsWith (start) ? 1 : 0;
    return n;
}

/** The window laid out in agent-first mode (F4), where the chat is tall. */
void openAgentFirst (MainComponent& mc)
{
    mc.setSize (1400, 900);
    mc.keyPressed (juce::KeyPress (juce::KeyPress::F4Key));
    mc.resized();
}
} // namespace

TEST (JourneyChat, TheStarterCardsMakeATrackAndFinishWhatIsThere)
{
    Journey fx;
    MainComponent mc;
    openAgentFirst (mc);
    auto& chat = mc.getChatPanel();
    ASSERT_GT (chat.getContent().topGap, 250.0f) << "the starter cards show above a short conversation";

    // MAKE A TRACK: the user's line, the status, the request with the
    // genre the box names, and the chat composing.
    mc.getGenreBox().setText ("house", juce::dontSendNotification);
    ASSERT_TRUE (clickChat (chat, ChatHitId::starter + 1));
    const auto make = fx.takeRequest();
    EXPECT_EQ (make["type"].toString(), "make_track");
    EXPECT_EQ (make["genre"].toString(), "house");
    bool userLine = false;
    for (const auto& m : chat.getMessages())
        userLine = userLine || (m.kind == chat::User && m.text == "MAKE A TRACK");
    EXPECT_TRUE (userLine);
    EXPECT_TRUE (mc.getStatus().startsWith ("MAKE: a full take is landing"));
    EXPECT_TRUE (chat.composing);

    // FINISH THIS: the Finish verb, the whole production chain.
    fx.emit (mc, { Journey::event ("done", "\"text\": \"\"") });
    ASSERT_TRUE (clickChat (chat, ChatHitId::starter + 2));
    ASSERT_TRUE (waitFor ([&] { return fx.request().existsAsFile(); }, 5000)) << "FINISH THIS sent nothing";
    const auto finish = fx.takeRequest();
    EXPECT_EQ (finish["type"].toString(), "verb");
    EXPECT_EQ (finish["verb"].toString(), "finish");
}

TEST (JourneyChat, BringASongOpensTheStemsImportChooser)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "zenity or kdialog would open the file dialog outside the window";
    Journey fx;
    MainComponent mc;
    openAgentFirst (mc);
    ASSERT_TRUE (clickChat (mc.getChatPanel(), ChatHitId::starter));
    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr) << "no file chooser opened";
    EXPECT_EQ (dialog->getName(), "Import any song as editable stems");
    dialog->exitModalState (0);
}

TEST (JourneyChat, TheAgentsStreamGenreActionsAndLoopsReachTheWindow)
{
    Journey fx;
    MainComponent mc;
    openAgentFirst (mc);
    auto& chat = mc.getChatPanel();

    // The reply as it is written, and a thinking line; the header's rate.
    fx.emit (mc, { Journey::event ("activity_stream", "\"tag\": \"thinking\", \"text\": \"weighing two basslines\"") });
    ASSERT_FALSE (chat.getMessages().empty());
    EXPECT_TRUE (chat.getMessages().back().thinking);
    EXPECT_EQ (chat.getMessages().back().text, "weighing two basslines");
    chat.composing = true;
    fx.emit (mc, { Journey::event ("activity_stream", "\"text\": \"I am placing the kick\"") });
    juce::Thread::sleep (200);
    fx.emit (mc, { Journey::event ("activity_stream", "\"text\": \"I am placing the kick on every beat and the "
                                                      "bass an octave under the keys\"") });
    EXPECT_TRUE (chat.isStreamOpen());
    EXPECT_EQ (chat.getMessages().back().text,
               "I am placing the kick on every beat and the bass an octave under the keys");
    EXPECT_TRUE (chat.statusText().endsWith (" tok/s")) << chat.statusText();

    // The agent's genre moves the box once; the same genre again is no news.
    const auto genre = Journey::event ("genre", "\"genre\": \"drum and bass\", \"source\": \"agent\"");
    fx.emit (mc, { genre });
    EXPECT_EQ (mc.getGenreBox().getText(), "drum and bass");
    EXPECT_EQ (mc.getGenreSource(), "agent");
    EXPECT_EQ (uiPrefString ("genreFor:s", {}), "drum and bass|agent");
    fx.emit (mc, { genre });
    EXPECT_EQ (countLines (mc, "[ui] genre: drum and bass"), 1);

    // An action card in the colour of the track it touched.
    fx.emit (mc,
             { Journey::event ("action", "\"tool\": \"add_notes\", \"track\": \"keys\", \"summary\": \"4 notes\"") });
    const auto& card = chat.getMessages().back();
    ASSERT_EQ (card.kind, chat::Action);
    ASSERT_GE (card.chips.size(), 4);
    EXPECT_EQ (card.chips[3], juce::Colour (0xff33aa55).toString());

    // The loop lab's results become cards the user can audition and place.
    fx.emit (mc, { Journey::event ("loops", "\"items\": [\"lab_a\", \"lab_b\"]") });
    juce::StringArray cards;
    for (auto* b : mc.getLoopCards())
        if (b->isVisible())
            cards.add (b->getButtonText());
    EXPECT_EQ (cards.joinIntoString ("|"), "Loop 1  >|Loop 2  >|-> Song|Keep|X");
    EXPECT_EQ (countLines (mc, "[ui] loop lab: 2 variations ready"), 1);
}

TEST (JourneyChat, NewWithBirthOnNewAsksTheProducerForAFirstTake)
{
    Journey fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    setUiPrefBool ("birthOnNew", true);
    auto* newButton = findByText (mc, "+ NEW");
    ASSERT_NE (newButton, nullptr);
    static_cast<juce::Button*> (newButton)->triggerClick();
    ASSERT_TRUE (waitFor ([&] { return mc.getSession().songName() != "s"; }, 5000));
    const auto request = fx.takeRequest();
    EXPECT_EQ (request["type"].toString(), "make_track");
    EXPECT_TRUE (mc.getChatPanel().composing);

    // The announcement is a line of the chat, not of the status line.
    const juce::String announcement ("a first take is being born, unasked");
    int announced = 0;
    for (const auto& m : mc.getChatPanel().getMessages())
        announced += m.kind == chat::Status && m.text.startsWith (announcement) ? 1 : 0;
    EXPECT_EQ (announced, 1);
    EXPECT_FALSE (mc.getStatus().contains (announcement));
}

TEST (JourneyChat, TypingASlashShowsThePaletteAndSlashMixOpensTheMixer)
{
    Journey fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    auto& box = mc.getPromptBox();
    auto& drop = mc.getPaletteDrop();
    for (auto c : juce::String ("/mix"))
        box.keyPressed (juce::KeyPress (0, {}, c));
    ASSERT_TRUE (waitFor ([&] { return drop.isVisible(); }, 5000)) << "typing '/' shows no palette";
    ASSERT_FALSE (drop.rows.empty());
    EXPECT_EQ (drop.rows.front().text, "mix view");

    box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (waitFor ([&] { return mc.currentView() == 3; }, 5000)) << "'/mix' and Return open no mixer";
    EXPECT_TRUE (box.isEmpty());

    // A line that is no slash word hides the list again.
    for (auto c : juce::String ("/l"))
        box.keyPressed (juce::KeyPress (0, {}, c));
    ASSERT_TRUE (waitFor ([&] { return drop.isVisible(); }, 5000));
    box.keyPressed (juce::KeyPress (juce::KeyPress::homeKey));
    box.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    ASSERT_TRUE (waitFor ([&] { return ! drop.isVisible(); }, 5000));
}

TEST (JourneyChat, TheKeyDialogSavesTheTrimmedKeyAndRestartsTheAgent)
{
    FixtureRoot fx;
    fx.root.getChildFile ("agent/sidecar.py")
        .replaceWithText ("import os\n"
                          "here = os.path.dirname(os.path.abspath(__file__))\n"
                          "with open(os.path.join(here, 'starts.txt'), 'a') as f:\n"
                          "    f.write(open(os.path.join(here, '.byok')).read() if os.path.exists(os.path.join(here, "
                          "'.byok')) else 'none')\n");
    const auto starts = fx.root.getChildFile ("agent/starts.txt");
    MainComponent mc;
    mc.setSize (1400, 900);
    const juce::String key = "sk-ant-journey-424242";

    auto* keyButton = findByText (mc, "Key");
    ASSERT_NE (keyButton, nullptr);
    static_cast<juce::Button*> (keyButton)->triggerClick();
    juce::AlertWindow* dialog = nullptr;
    ASSERT_TRUE (waitFor (
        [&]
        {
            dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
            return dialog != nullptr;
        },
        5000));
    dialog->getTextEditor ("key")->setText ("  " + key + " \n");
    auto* save = findByText (*dialog, "Save");
    ASSERT_NE (save, nullptr);
    static_cast<juce::Button*> (save)->triggerClick();

    const auto file = fx.root.getChildFile ("agent/.byok");
    ASSERT_TRUE (waitFor ([&] { return file.existsAsFile(); }, 5000));
    EXPECT_EQ (file.loadFileAsString(), key);
    struct stat st
    {
    };
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0600u);
    // The stand-in creates its file before it writes the key into it.
    ASSERT_TRUE (waitFor ([&] { return starts.loadFileAsString().isNotEmpty(); }, 20000))
        << "the agent was not restarted";
    EXPECT_EQ (starts.loadFileAsString(), key) << "the restarted agent reads the key";
    EXPECT_TRUE (mc.getChatLog().contains ("[ui] BYOK key saved - restarting agent"));
    EXPECT_FALSE (mc.getChatLog().joinIntoString ("\n").contains ("424242"));
    EXPECT_FALSE (mc.getStatus().contains ("424242"));
}

// Every one-click request sets the agent to work through the link's one
// path: the chat composes and Send reads "Stop" until the agent's "done"
// ends the run: after an error answer too, and when the user has switched
// to another song meanwhile (the agent's "done" names the song it worked on).
TEST (JourneyChat, EveryOneClickRequestComposesUntilTheAgentIsDone)
{
    Journey fx;
    fx.file.replaceWithText (
        "{\"bpm\": 120, \"lengthBars\": 4, \"tracks\": [{\"name\": \"keys\", \"notes\": [{\"start\": 0, \"len\": 1, "
        "\"pitch\": 60, \"vel\": 0.8}]}, {\"name\": \"vox\", \"audioClips\": [{\"file\": \"songs/media/vox.wav\", "
        "\"startBeat\": 0}], \"notes\": []}]}");
    fx.song ("t").replaceWithText (
        "{\"bpm\": 100, \"lengthBars\": 4, \"tracks\": [{\"name\": \"pad\", \"notes\": []}]}");
    MainComponent mc;
    openAgentFirst (mc);
    auto& chat = mc.getChatPanel();
    auto& agent = mc.getAgentLink();
    mc.getGenreBox().setText ("house", juce::dontSendNotification);
    auto click = [&] (const juce::String& text)
    {
        auto* b = dynamic_cast<juce::Button*> (findByText (mc, text));
        ASSERT_NE (b, nullptr) << text;
        b->triggerClick();
    };

    struct Case
    {
        const char* what;
        std::function<void()> act;
        const char* type;
        bool error = false;
    };
    const Case cases[] = {
        { "MAKE A TRACK card", [&] { ASSERT_TRUE (clickChat (chat, ChatHitId::starter + 1)); }, "make_track", true },
        { "Doctor", [&] { click ("Doctor"); }, "verb" },
        { "Warm+", [&] { click ("Warm+"); }, "verb" },
        { "HUM", [&] { click ("HUM"); }, "hum_topline" },
        { "MAKE",
          [&]
          {
              mc.selectTrack (1, false);
              click ("MAKE");
          },
          "audio_to_midi" },
        { "Restyle", [&] { click ("Restyle"); }, "verb", true },
        { "groove drop", [&] { mc.dropOnLane (0, "GROOVES", "mpc 58%", 0.0); }, "verb" },
        { "pick", [&] { mc.pickVariant ("B"); }, "pick_variant" },
    };
    for (const auto& c : cases)
    {
        c.act();
        ASSERT_TRUE (waitFor ([&] { return fx.request().existsAsFile(); }, 5000)) << c.what << " sent nothing";
        EXPECT_EQ (fx.takeRequest()["type"].toString(), c.type) << c.what;
        EXPECT_TRUE (chat.composing) << c.what;
        EXPECT_TRUE (agent.isBusy()) << c.what;
        EXPECT_NE (mc.findProducerButton ("Stop"), nullptr) << c.what;

        // The agent answers the request it took: its events echo its id.
        const auto id = "\"id\": " + juce::String (agent.requests.getLastId()) + ", ";
        juce::StringArray answer;
        if (c.error)
            answer.add (Journey::event ("error", id + "\"text\": \"no producer agent is installed\""));
        answer.add (Journey::event ("done", id + "\"stats\": {\"duration_s\": 0, \"actions\": 0}"));
        fx.emit (mc, answer);
        EXPECT_FALSE (chat.composing) << c.what << ": still composing after the agent's done";
        EXPECT_FALSE (agent.isBusy()) << c.what;
        EXPECT_NE (mc.findProducerButton ("Send"), nullptr) << c.what;
    }

    // The user opens another song while the agent works on the first.
    click ("Doctor");
    ASSERT_TRUE (waitFor ([&] { return fx.request().existsAsFile(); }, 5000));
    fx.takeRequest();
    const auto doctorId = "\"id\": " + juce::String (agent.requests.getLastId()) + ", ";
    mc.getSongs().pick ("t");
    ASSERT_EQ (mc.getSession().songName(), "t");
    fx.emit (mc, { Journey::event ("done", doctorId + "\"stats\": {\"duration_s\": 0, \"actions\": 0}") });
    EXPECT_FALSE (chat.composing) << "the run on the other song has ended";
    EXPECT_FALSE (agent.isBusy());
}

// "+ NEW" opens a song of its own: the producer no longer sees the loop the
// old song had (bars its 8 bars do not have), and the status line counts its
// tracks; "+ Track" then adds an empty lane and says how many there are.
TEST (JourneyChat, NewSongForgetsTheOldSongsLoopAndCountsItsTracks)
{
    Journey fx;
    fx.file.replaceWithText ("{\"bpm\": 120, \"lengthBars\": 16, \"tracks\": [{\"name\": \"keys\", \"notes\": []}, "
                             "{\"name\": \"bass\", \"notes\": []}]}");
    MainComponent mc;
    mc.setSize (1400, 900);
    auto sees = [&] (const juce::String& text)
    {
        for (const auto& item : mc.getContextTray().getItems())
            if (item.contains (text))
                return true;
        return false;
    };
    mc.getTransport().canvasLoopRegion (32.0, 64.0);
    ASSERT_TRUE (sees ("bars 9-16")) << mc.getContextTray().getItems().joinIntoString (" | ");

    auto* newButton = dynamic_cast<juce::Button*> (findByText (mc, "+ NEW"));
    ASSERT_NE (newButton, nullptr);
    newButton->triggerClick();
    ASSERT_TRUE (waitFor ([&] { return mc.getSession().songName() != "s"; }, 5000));
    const auto tracks = (int)mc.getSession().song().tracks.size();
    EXPECT_FALSE (sees ("bars")) << mc.getContextTray().getItems().joinIntoString (" | ");
    EXPECT_FALSE (mc.getTransport().getState().loopStart >= 0.0);
    EXPECT_TRUE (mc.getStatus().endsWith ("|  " + juce::String (tracks) + " tracks")) << mc.getStatus();

    mc.addMenuTrack (makeFaustTrack ("marimba"));
    const auto& song = mc.getSession().song();
    ASSERT_EQ ((int)song.tracks.size(), tracks + 1);
    EXPECT_TRUE (song.tracks.back().notes.empty()) << "no stray C4 at beat 0";
    EXPECT_TRUE (mc.getStatus().endsWith (juce::String (tracks + 1) + " tracks")) << mc.getStatus();
}

// The first run's suggestion in the prompt is selected: a click into the box
// and what the user types replace it instead of being glued onto it.
TEST (JourneyChat, TheFirstRunsSuggestionIsReplacedByWhatTheUserTypes)
{
    FixtureRoot fx;
    fx.writeSong ("demo_track");
    ScopedEnv noSong{ "VEXADAW_SONG", nullptr };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };
    MainComponent mc;
    mc.setSize (1220, 720);
    auto& box = mc.getPromptBox();
    ASSERT_EQ (box.getText(), "make a house track") << "a first run";

    const juce::Point<float> end ((float)box.getWidth() - 4.0f, (float)box.getHeight() * 0.5f);
    box.mouseDown (mouseAt (box, end, juce::ModifierKeys::leftButtonModifier));
    box.mouseUp (mouseAt (box, end, {}));
    for (auto c : juce::String ("make the bass punchier"))
        box.keyPressed (juce::KeyPress (0, {}, c));
    EXPECT_EQ (box.getText(), "make the bass punchier");

    // Once the user has written, a click places the caret as in any box.
    box.mouseDown (mouseAt (box, end, juce::ModifierKeys::leftButtonModifier));
    box.mouseUp (mouseAt (box, end, {}));
    box.keyPressed (juce::KeyPress (0, {}, '!'));
    EXPECT_EQ (box.getText(), "make the bass punchier!");
}
