// Every file the window reads that a user, an agent or another program can
// leave behind, each made hostile in five ways (a FIFO, a link to /dev/zero,
// JSON nested 300,000 deep, a 2 GB sparse file, a 50 MB line) and read
// through the function the window itself calls. Each read ends, within a
// generous guard, with the reason in the line the window shows or logs, and
// costs bounded memory.

#include "WindowTestSupport.h"
#include "agent/cards/CandidateChips.h"
#include "agent/chat/Conversations.h"
#include "agent/link/AgentEventPoller.h"
#include "agent/link/ModelChoice.h"
#include "agent/tools/ImportProgress.h"
#include "arrange/BlockEdits.h"
#include "control/ControllerProfiles.h"
#include "control/KeyMap.h"
#include "core/UiPrefs.h"
#include "song/SongReader.h"
#include "../agent/RecordingEventHost.h"
#include "../support/HostileFiles.h"
#include "window/MainComponent.h"
#include "window/StartupOptions.h"
#include "window/ViewState.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using namespace vexadaw;
using namespace vexadaw::testing;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;

namespace
{
constexpr HostileKind kinds[] = { HostileKind::fifo, HostileKind::zeroLink, HostileKind::deepJson,
                                  HostileKind::sparse2GB, HostileKind::line50MB };

// The reasons, in the order of `kinds`.
const char* const settingsReasons[] = { "not a regular file", "not a regular file", "nested deeper than 512 levels",
                                        "larger than 4194304 bytes", "larger than 4194304 bytes" };

/** One file the window reads. */
struct Role
{
    const char* name;
    /** Where the window looks for it in the fixture. */
    std::function<juce::File (const FixtureRoot&)> file;
    /** Text before the deep JSON or the long line (a good first line of a
        JSON-lines file); for the clipboard, the start of the text. */
    std::string prefix;
    /** What the window says for each kind (in the order of `kinds`); null:
        the kind does not apply (a clipboard holds text, not files). An
        empty text: nothing is said (a bad event line is dropped quietly). */
    std::array<const char*, 5> reasons;
    /** Whether that line names the file. */
    bool namesFile = true;
    /** Reads the file the way the window does and returns every line the
        window would show or log for it, one per line, then "|" and what the
        read gave. */
    std::function<juce::String (const FixtureRoot&, const juce::File&, HostileKind)> read;
    /** What the read gives for a kind: the window's defaults, plus what a
        JSON-lines file keeps of its good lines. */
    std::function<juce::String (HostileKind)> gives;
};

std::function<juce::String (HostileKind)> always (const char* text)
{
    return [text] (HostileKind) { return juce::String (text); };
}

/** For JSON-lines files: `kept` when the good line before a deep or long line
    is read, else `refused`. */
std::function<juce::String (HostileKind)> keepsGoodLines (const char* kept, const char* refused)
{
    return [kept, refused] (HostileKind kind)
    { return juce::String (kind == HostileKind::deepJson || kind == HostileKind::line50MB ? kept : refused); };
}

const char* const toolReasons[] = { "not a regular file", "not a regular file", "nested deeper than 512 levels",
                                    "larger than 16777216 bytes", "larger than 16777216 bytes" };

std::array<const char*, 5> settings()
{
    return { settingsReasons[0], settingsReasons[1], settingsReasons[2], settingsReasons[3], settingsReasons[4] };
}

std::vector<Role> roles()
{
    const auto underHome = [] (const char* path)
    { return [path] (const FixtureRoot& fx) { return fx.home.getChildFile (path); }; };
    const auto underRoot = [] (const char* path)
    { return [path] (const FixtureRoot& fx) { return fx.root.getChildFile (path); }; };
    return {
        { "uiPrefs", underHome (".config/vexadaw/ui.json"), "{\"lastSong\": ", settings(), true,
          [] (const FixtureRoot&, const juce::File& file, HostileKind)
          {
              const auto song = uiPrefString ("lastSong", "none");
              // A write moves the unreadable file aside and starts afresh.
              setUiPrefString ("lastSong", "demo");
              return "|" + song + "," + uiPrefString ("lastSong", "?") + "," +
                     juce::String ((int)file.getSiblingFile ("ui.json.bad").exists());
          },
          always ("none,demo,1") },
        { "viewState", underHome (".config/vexadaw/view_state.json"), "{\"demo|folds\": ", settings(), true,
          [] (const FixtureRoot&, const juce::File& file, HostileKind)
          { return "|" + juce::String (ViewState::load (file, "demo").laneScale); },
          always ("1") },
        { "keymap", underHome (".config/vexadaw/keymap.json"), "{\"grid.flip\": ", settings(), true,
          [] (const FixtureRoot&, const juce::File& file, HostileKind)
          {
              juce::String problem;
              const auto overlay = readKeymapFile (file, &problem);
              return problem + "|" + juce::String ((int)overlay.isVoid());
          },
          always ("1") },
        { "genres", underRoot ("agent/genres.json"), "[", settings(), true,
          [] (const FixtureRoot& fx, const juce::File&, HostileKind)
          { return "|" + juce::String (genreNames (fx.root).size()); },
          always ("24") },
        { "skillsRegistry", underRoot ("skills/registry.json"), "{\"skills\": ", settings(), true,
          [] (const FixtureRoot& fx, const juce::File&, HostileKind)
          { return "|" + MainComponent::chatIdleCaption (fx.root); },
          always ("ready") },
        { "controllerProfiles", underRoot ("agent/controller_profiles.json"), "{\"profiles\": ", settings(), true,
          [] (const FixtureRoot&, const juce::File& file, HostileKind)
          { return "|" + juce::String ((int)loadControllerProfiles (file).size()); },
          always ("0") },
        { "modelCache", underHome (".codex/models_cache.json"), "{\"models\": ", settings(), true,
          [] (const FixtureRoot& fx, const juce::File&, HostileKind)
          { return "|" + juce::String ((int)producerModelList (fx.home).size()); },
          always ("13") },
        { "candidates",
          underRoot ("agent/ipc/candidates.json"),
          "{\"song\": \"demo\", \"query\": ",
          { toolReasons[0], toolReasons[1], toolReasons[2], toolReasons[3], toolReasons[4] },
          true,
          [] (const FixtureRoot&, const juce::File& file, HostileKind)
          {
              CandidatePoller poller;
              return "|" + juce::String ((int)(poller.poll (file, "demo") == nullptr));
          },
          always ("1") },
        { "importProgress",
          underRoot ("agent/ipc/import_progress.json"),
          "{\"ts\": 1, \"stage\": ",
          { toolReasons[0], toolReasons[1], "", toolReasons[3], toolReasons[4] },
          true,
          [] (const FixtureRoot&, const juce::File& file, HostileKind)
          {
              // A file that does not parse may be half written: read again
              // on the next poll, without a word.
              tools::JobProgress progress;
              return "|" + juce::String ((int)tools::applyProgressFile (file, 0.0, progress));
          },
          always ("0") },
        { "song",
          underRoot ("songs/demo.json"),
          "{\"tracks\": [], \"name\": ",
          { "not a regular file", "not a regular file", "nested deeper than 512 levels", "larger than 268435456 bytes",
            "not a JSON song" },
          false,
          [] (const FixtureRoot&, const juce::File& file, HostileKind)
          {
              Song song;
              juce::String error;
              const bool parsed = parseSong (file, song, &error);
              return error + "|" + juce::String ((int)parsed);
          },
          always ("0") },
        { "chat",
          underRoot ("songs/.chat/demo.jsonl"),
          "{\"role\": \"user\", \"text\": \"hello\"}\n",
          { "not a regular file", "not a regular file", "skipped 1 line that is not JSON or longer than 1048576 bytes",
            "larger than 67108864 bytes", "skipped 1 line that is not JSON or longer than 1048576 bytes" },
          true,
          [] (const FixtureRoot& fx, const juce::File&, HostileKind)
          {
              juce::StringArray chat;
              PromptHistory history;
              ConversationController controller;
              controller.root = fx.root;
              controller.history = &history;
              controller.logToChat = [&chat] (const juce::String& line) { chat.add (line); };
              controller.load ("demo");
              return chat.joinIntoString ("\n") + "|" + history.getEntries().joinIntoString (",");
          },
          keepsGoodLines ("hello", "") },
        { "events",
          underRoot ("agent/ipc/events.jsonl"),
          "{\"kind\": \"progress\", \"pct\": 5}\n",
          { "not a regular file", "not a regular file", "", "skipped a line of more than 1048576 bytes",
            "skipped a line of more than 1048576 bytes" },
          true,
          [] (const FixtureRoot&, const juce::File&, HostileKind)
          {
              juce::StringArray chat;
              RecordingEventHost window;
              AgentEventPoller poller (window);
              poller.currentSong = [] { return juce::String ("demo"); };
              poller.logToChat = [&chat] (const juce::String& line) { chat.add (line); };
              // As a poller that followed the file from its start.
              poller.getTail().setOffset (0);
              for (int i = 0; i < 3; ++i)
                  poller.poll();
              return chat.joinIntoString ("\n") + "|" + juce::String ((int)(poller.getTail().getOffset() > 0));
          },
          [] (HostileKind kind)
          { return juce::String ((int)(kind != HostileKind::fifo && kind != HostileKind::zeroLink)); } },
        { "clipboard",
          nullptr,
          "{\"vexadaw_notes\": ",
          { nullptr, nullptr, "nested deeper than 512 levels", nullptr,
            "clipboard text of more than 16777216 bytes not pasted" },
          false,
          [] (const FixtureRoot&, const juce::File&, HostileKind kind)
          {
              BlockClipboard clipboard;
              juce::String problem;
              adoptClipboardText (clipboard, hostileText (kind, "{\"vexadaw_notes\": "), &problem);
              return problem + "|" + juce::String ((int)clipboard.empty());
          },
          always ("1") },
    };
}

/** Standard error while it lives. */
struct CapturedStandardError
{
    std::ostringstream text;
    std::streambuf* previous = std::cerr.rdbuf (text.rdbuf());
    ~CapturedStandardError() { std::cerr.rdbuf (previous); }
};

struct Row
{
    size_t role;
    size_t kind;
};

class OutsideFilesWindow : public ::testing::TestWithParam<Row>
{
};
} // namespace

TEST_P (OutsideFilesWindow, ReadEndsWithItsReasonAndBoundedMemory)
{
    const auto allRoles = roles();
    const auto& role = allRoles[GetParam().role];
    const auto kind = kinds[GetParam().kind];
    const char* reason = role.reasons[GetParam().kind];
    ASSERT_NE (reason, nullptr) << "a " << role.name << " holds no file: the table makes no such case";

    FixtureRoot fx;
    ScopedEnv ipc ("VEXADAW_IPC", nullptr);
    const auto file = role.file ? role.file (fx) : juce::File();
    if (role.file)
        ASSERT_TRUE (makeHostileFile (file, kind, role.prefix)) << role.name;

    const long peakBefore = peakResidentKb();
    juce::String said;
    {
        CapturedStandardError standardError;
        auto read = role.read;
        const auto given = runWithin<juce::String> (120000, [&fx, file, kind, read] { return read (fx, file, kind); });
        ASSERT_TRUE (given.has_value()) << role.name << " / " << hostileKindName (kind) << ": the read hangs";
        said = (juce::String (standardError.text.str()) + given->upToLastOccurrenceOf ("|", false, false)).trim();
        std::cout << "[" << role.name << " / " << hostileKindName (kind) << "] " << said << "\n";
        EXPECT_EQ (given->fromLastOccurrenceOf ("|", false, false), role.gives (kind))
            << "what the window goes on with";
    }

    if (*reason == 0)
        EXPECT_TRUE (said.isEmpty()) << said;
    else
    {
        // A line each time the file is met (a preference read, then its write
        // moving the file aside), each with the reason.
        ASSERT_FALSE (said.isEmpty());
        for (const auto& line : juce::StringArray::fromLines (said))
        {
            EXPECT_TRUE (line.contains (reason)) << line;
            if (role.namesFile)
                EXPECT_TRUE (line.contains (file.getFullPathName())) << line;
        }
    }
    // Whole files are read up to 256 MB (a song) only when they are regular
    // and small enough; nothing here comes near that.
    EXPECT_LT (peakResidentKb() - peakBefore, 200 * 1024) << "memory";
}

INSTANTIATE_TEST_SUITE_P (RolesAndKinds, OutsideFilesWindow,
                          ::testing::ValuesIn (
                              []
                              {
                                  std::vector<Row> rows;
                                  for (size_t r = 0; r < roles().size(); ++r)
                                      for (size_t k = 0; k < std::size (kinds); ++k)
                                          if (roles()[r].reasons[k] != nullptr) // a role meets only some kinds
                                              rows.push_back ({ r, k });
                                  return rows;
                              }()),
                          [] (const ::testing::TestParamInfo<Row>& info) {
                              return std::string (roles()[info.param.role].name) + "_" +
                                     hostileKindName (kinds[info.param.kind]);
                          });
