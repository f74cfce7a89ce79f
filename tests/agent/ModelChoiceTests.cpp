/*
 * Covers which models the user can pick, how the pick is stored, and the separate account login.
 * The list is made of fixed entries followed by Codex models, taken from a cache file in the home
 * folder or from built-in entries when that yields none. ModelSelection keeps the current id,
 * writes it to a file and supplies the request fields. The login tests run the real script with
 * fake programs found through PATH, so no real account or terminal is involved.
 */
#include "AgentFixture.h"

#include "agent/link/AgentFiles.h"
#include "agent/link/ModelChoice.h"

#include <sys/stat.h>

using namespace vexadaw;
using vexadaw::testing::AgentFixture;

TEST (CodexModels, KeepsListedGptAndCodexSlugs)
{
    // Two of the five entries survive. The first loses "Codex-" from its shown name but keeps the
    // slug's spelling, and codex-lite has no display name, so its slug is shown. The hidden one,
    // the slug with another prefix and the bare string are skipped.
    const auto cache = juce::JSON::parse (R"({"models": [
        {"visibility": "list", "slug": "gpt-6-Codex-max", "display_name": "GPT-6-Codex-Max"},
        {"visibility": "hidden", "slug": "gpt-6-secret", "display_name": "hidden"},
        {"visibility": "list", "slug": "o9-mini", "display_name": "not ours"},
        {"visibility": "list", "slug": "codex-lite"},
        "not an object"]})");
    const std::vector<ModelChoice> expected{ { "GPT-6-Max", "codex:gpt-6-Codex-max" },
                                             { "codex-lite", "codex:codex-lite" } };
    EXPECT_EQ (parseCodexModels (cache), expected);
    // An object where the array should be counts as an empty list.
    EXPECT_TRUE (parseCodexModels (juce::JSON::parse (R"({"models": {}})")).empty());
}

TEST_F (AgentFixture, ModelListFallsBackToTheBuiltInCodexEntries)
{
    const auto cache = home.getChildFile (".codex/models_cache.json");
    // The empty text stands for a missing cache, as no file is written for it; the other two are a
    // cache without models and one that does not parse.
    for (const char* text : { "", "{\"models\": []}", "not json" })
    {
        if (*text != 0)
        {
            cache.getParentDirectory().createDirectory();
            cache.replaceWithText (text);
        }
        const auto list = producerModelList (home);
        // Six fixed entries at indexes 0 to 5 and seven built-in Codex entries at 6 to 12 make 13.
        ASSERT_EQ (list.size(), 13u) << text;
        EXPECT_EQ (list[0], (ModelChoice{ "AUTO", "" }));
        EXPECT_EQ (list[6], (ModelChoice{ "GPT-5.6-Sol", "codex:gpt-5.6-sol" }));
        EXPECT_EQ (list[12], (ModelChoice{ "GPT-5.3-Spark", "codex:gpt-5.3-codex-spark" }));
    }
    cache.replaceWithText (R"({"models": [{"visibility": "list", "slug": "gpt-7", "display_name": "GPT-7"}]})");
    const auto list = producerModelList (home);
    // A usable cache replaces the built-in Codex entries instead of adding to them: 6 + 1 = 7.
    ASSERT_EQ (list.size(), 7u);
    EXPECT_EQ (list.back(), (ModelChoice{ "GPT-7", "codex:gpt-7" }));
}

TEST_F (AgentFixture, ModelChoiceIsStoredAndUnknownIdsBecomeAuto)
{
    ModelSelection models (producerModelList (home));
    juce::StringArray statuses;
    models.onStatus = [&] (const juce::String& s) { statuses.add (s); };

    struct Case
    {
        const char* id;
        const char* current;
        // Item ids are the list index plus one, because JUCE combo boxes use 0 for no selection.
        // AUTO at index 0 is item 1, and GPT-5.5 at index 9 is item 10.
        int item;
        const char* announced;
        const char* fields;
    };
    // The order matters for the stored file: the unknown id follows a real choice and so has a
    // file to delete, while the last case finds none and must still succeed. The first id is
    // trimmed before it is looked up.
    const Case cases[] = {
        { " claude-fable-5 ", "claude-fable-5", 2, "model: every ask rides Fable 5 MAX at max effort",
          R"("model": "claude-fable-5", "effort": "max", )" },
        { "claude-opus-4-8", "claude-opus-4-8", 3, "model: every ask rides Opus 4.8",
          R"("model": "claude-opus-4-8", )" },
        { "codex:gpt-5.5", "codex:gpt-5.5", 10, "model: every ask rides GPT-5.5 through Codex",
          R"("model": "codex:gpt-5.5", )" },
        { "no-such-model", "", 1, "model: AUTO - the agent routes each ask itself", "" },
        { "", "", 1, "model: AUTO - the agent routes each ask itself", "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE (models.setModelChoice (c.id, true));
        EXPECT_EQ (models.getCurrentId(), c.current);
        EXPECT_EQ (models.getSelectedItemId(), c.item);
        EXPECT_EQ (statuses.strings.getLast(), c.announced);
        EXPECT_EQ (models.requestFields(), c.fields);
        if (*c.current != 0)
            EXPECT_EQ (modelChoiceFile().loadFileAsString(), c.current);
        else
            EXPECT_FALSE (modelChoiceFile().exists()) << "AUTO deletes the file";
    }

    // The older marker selects Fable once and is deleted.
    vexadawConfigDirectory().getChildFile ("fable_mode").replaceWithText ("");
    // The last case above left AUTO, so no stored choice competes with the marker.
    ModelSelection fresh (producerModelList (home));
    fresh.loadStoredChoice();
    EXPECT_EQ (fresh.getCurrentId(), "claude-fable-5");
    EXPECT_FALSE (vexadawConfigDirectory().getChildFile ("fable_mode").exists());
}

TEST_F (AgentFixture, AFailedModelWriteIsReported)
{
    // The parent has to exist before a plain file can be put in the place of the config folder,
    // which makes every write below it fail.
    vexadawConfigDirectory().getParentDirectory().createDirectory();
    vexadawConfigDirectory().replaceWithText ("a file where the folder should be");
    ModelSelection models (producerModelList (home));
    juce::String status;
    models.onStatus = [&] (const juce::String& s) { status = s; };
    EXPECT_FALSE (models.setModelChoice ("claude-sonnet-5", true));
    // The choice still holds in memory, so requests use it until the program ends.
    EXPECT_EQ (models.getCurrentId(), "claude-sonnet-5");
    EXPECT_TRUE (status.startsWith ("model: Sonnet 5 for this run only - cannot write")) << status;
}

TEST_F (AgentFixture, AccountLoginArmsThroughTheTerminalAndQuotesTheFolder)
{
    // A home whose path holds a quote and a dollar: the script must survive it.
    const auto oddHome = root.getChildFile ("it's $HOME");
    ASSERT_TRUE (oddHome.createDirectory());
    setEnv ("HOME", oddHome.getFullPathName());
    EXPECT_FALSE (isDawAccountArmed());

    // Fake programs: a terminal that runs the script, and claude.
    const auto bin = root.getChildFile ("bin");
    bin.createDirectory();
    const auto terminal = bin.getChildFile ("x-terminal-emulator");
    // Drops its first argument and runs the rest with bash. Input comes from /dev/null, so the
    // script's closing key prompt returns at once. The explicit line feed matters: with CR LF the
    // system would look for an interpreter whose name ends in a carriage return.
    terminal.replaceWithText ("#!/bin/sh\nshift\nexec /bin/bash \"$@\" </dev/null >\"$HOME/terminal.log\" 2>&1\n",
                              false, false, "\n");
    const auto claude = bin.getChildFile ("claude");
    // Accepts only setup-token and writes the credentials to the folder named in the environment,
    // so the login succeeds only if the odd path came through the quoting whole.
    claude.replaceWithText (
        "#!/bin/sh\n[ \"$1\" = setup-token ] || exit 2\necho '{}' > \"$CLAUDE_CONFIG_DIR/.credentials.json\"\n", false,
        false, "\n");
    ::chmod (terminal.getFullPathName().toRawUTF8(), 0755);
    ::chmod (claude.getFullPathName().toRawUTF8(), 0755);
    // The fakes come first and win over installed programs; the system folders supply the ordinary
    // tools.
    setEnv ("PATH", bin.getFullPathName() + ":/usr/bin:/bin");

    EXPECT_EQ (accountMenuResult (1), "DAW login opened in a terminal - the Acct button re-checks on click");
    // The menu call returns while the terminal is still working. Neither fake writes armed.marker,
    // so its arrival shows that the login script ran past the claude step.
    EXPECT_TRUE (waitFor ([] { return dawAccountHome().getChildFile ("armed.marker").existsAsFile(); }));
    EXPECT_TRUE (isDawAccountArmed());
    EXPECT_EQ (dawAccountHome().getFullPathName(), oddHome.getFullPathName() + "/.config/vexadaw/claude_home");

    // The folder holds the login's credentials: its owner's only, also when
    // an earlier version made it readable by everyone.
    const auto modeOf = [] (const juce::File& f)
    {
        struct stat info;
        // Keeps only the permission bits; -1 for a missing file cannot match any mode.
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int)(info.st_mode & 0777) : -1;
    };
    EXPECT_EQ (modeOf (dawAccountHome()), 0700);

    EXPECT_EQ (accountMenuResult (2), "DAW account logged out - runs use the machine's Claude Code login");
    EXPECT_FALSE (isDawAccountArmed());
    // A JUCE menu gives 0 when it is dismissed, so nothing is done or announced.
    EXPECT_EQ (accountMenuResult (0), "");

    // A PATH without any programs forces the fallback message, which gives the command to type by
    // hand.
    setEnv ("PATH", root.getChildFile ("empty").getFullPathName());
    EXPECT_EQ (openAccountLogin(),
               "no terminal found - run: CLAUDE_CONFIG_DIR=~/.config/vexadaw/claude_home claude setup-token");

    ASSERT_EQ (::chmod (dawAccountHome().getFullPathName().toRawUTF8(), 0755), 0);
    // The rights are narrowed even though no terminal can be found and the login itself does not
    // start.
    openAccountLogin();
    EXPECT_EQ (modeOf (dawAccountHome()), 0700) << "a folder left open by an earlier version is narrowed";
}

TEST (AccountLoginScript, QuotesTheFolderForBash)
{
    const auto script = accountLoginScript (juce::File ("/tmp/a'b"));
    // Nothing can be escaped inside single quotes in bash, so a quote closes the string, adds an
    // escaped quote and opens it again.
    EXPECT_TRUE (script.startsWith ("#!/bin/bash\nexport CLAUDE_CONFIG_DIR='/tmp/a'\\''b'\n"));
    EXPECT_TRUE (script.endsWith ("read -r -n1 -p 'press any key to close'\n"));
}
