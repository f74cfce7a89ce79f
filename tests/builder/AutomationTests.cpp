/*
 * Checks the calculations that turn a song's automation and retune data into engine values. Most
 * tests run small tables of inputs through a function and compare the results, including malformed
 * text that must fall back or be refused. The target test also needs an engine and an edit,
 * because a path such as fx[0].cut is resolved against live plug-ins and yields a parameter, a
 * decibel flag and a reason for failure. The retune test reads the grid as comma-separated cells,
 * each a bit mask of pitch classes with C as bit 0.
 */
#include "BuilderTestSupport.h"

#include "builder/Automation.h"

using namespace vexadaw;
using namespace vexadaw::buildertest;

TEST (Automation, FaderLawOfDecibelValues)
{
    // Both points fit exp ((dB - 6) / 20): 0 dB gives exp (-0.3), about 0.741, and 6 dB gives 1.
    // The curve is cut to exactly 0 at -100 dB and below, though at -99.9 it is still about 0.005.
    EXPECT_NEAR (faderPosition (0.0), std::exp (-0.3), 1.0e-7);
    EXPECT_NEAR (faderPosition (6.0), 1.0, 1.0e-7);
    EXPECT_EQ (faderPosition (-120.0), 0.0f);
    EXPECT_EQ (faderPosition (-100.0), 0.0f);
    EXPECT_GT (faderPosition (-99.9), 0.0f);
}

TEST (Automation, TrackPathsResolveToParametersOrSayWhyNot)
{
    auto engine = makeEngine();
    registerStandIns (*engine);
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (1);
    auto* track = edit->getAudioTracks()[0];

    // An effect whose parameter "Cutoff" has another id, and a source.
    struct Named : StandInType
    {
        Named()
            : StandInType ("namedFx", {})
        {
        }
        Plugin::Ptr create (const PluginCreationInfo& info) override
        {
            auto p = new StandInPlugin (info, type, {});
            // Cutoff is added before the parameter with id cut, so a name search for "cut" would
            // stop at c1. That makes the id-first rule visible in the cases below.
            p->addParam ("c1", "Cutoff", { 0.0f, 1.0f }, 0.5f);
            p->addParam ("cut", "Other", { 0.0f, 1.0f }, 0.5f);
            p->addParam ("r", "Resonance", { 0.0f, 1.0f }, 0.5f);
            return p;
        }
    };

    engine->getPluginManager().registerBuiltInType (std::make_unique<Named>());
    auto fx = edit->createNewPlugin ("namedFx");
    auto source = edit->createNewPlugin ("compressor");

    TrackPlugins plugins;
    plugins.volume = track->getVolumePlugin().get();
    plugins.source = source.get();
    // Slot 1 exists but holds no plug-in, which must give another reason than slot 2, which is
    // past the end.
    plugins.effects = { fx, nullptr };

    struct Case
    {
        const char* path;
        const char* paramId; // empty: none expected
        bool isDb;
        const char* reason;
    };

    // The name search accepts part of a name, so reso finds Resonance. Empty text is part of any
    // name, yet "fx[0]." must find nothing. The huge index does not fit a 32-bit int and still has
    // to count as out of range, with the path repeated as written.
    const Case cases[] = {
        { "gainDb", "volume", true, "" },
        { "pan", "pan", false, "" },
        { "fx[0].cut", "cut", false, "" },   // the id wins over the name search
        { "fx[0].CUTOFF", "c1", false, "" }, // name search, case-blind
        { "fx[0].reso", "r", false, "" },
        { "fx[1].cutoff", "", false, "no plugin for target" },
        { "fx[2].cutoff", "", false, "fx index out of range: fx[2].cutoff" },
        { "fx[-1].cutoff", "", false, "fx index out of range: fx[-1].cutoff" },
        { "fx[99999999999999].x", "", false, "fx index out of range: fx[99999999999999].x" },
        { "fx[x].cutoff", "c1", false, "" }, // no number reads as slot 0
        { "fx[0].drive", "", false, "param not found: drive on StandIn namedFx" },
        { "fx[0].", "", false, "param not found:  on StandIn namedFx" },
        { "source.ratio", "ratio", false, "" },
        { "volume", "", false, "unknown automation target: volume" },
        { "fx[0]cut", "", false, "unknown automation target: fx[0]cut" },
    };

    for (auto& c : cases)
    {
        // Both outputs start fresh for each case, so a flag or reason from the previous path
        // cannot satisfy this one.
        bool isDb = false;
        juce::String reason;
        auto parameter = resolveAutomationTarget (c.path, plugins, isDb, reason);
        SCOPED_TRACE (c.path);

        if (juce::String (c.paramId).isEmpty())
        {
            EXPECT_EQ (parameter, nullptr);
        }
        else
        {
            ASSERT_NE (parameter, nullptr) << reason;
        }

        if (parameter != nullptr)
            EXPECT_EQ (parameter->getParameterID(), c.paramId);

        EXPECT_EQ (isDb, c.isDb);
        EXPECT_EQ (reason, c.reason);
    }
}

TEST (Automation, LfoRatesFollowTheTempoWhenSynced)
{
    // A synced rate is beats per second times the number after the slash, divided by 4: at 90 BPM
    // 1/16 gives 1.5 * 16 / 4 = 6 Hz. Text without a slash, or with zero or less after it, falls
    // back to the free rate.
    const std::tuple<double, const char*, double, double> cases[] = {
        { 120.0, "1/8", 1.0, 4.0 },  { 120.0, "1/4", 1.0, 2.0 }, { 90.0, "1/16", 1.0, 6.0 },
        { 120.0, "fast", 3.0, 3.0 }, { 120.0, "", 80.0, 80.0 },  { 120.0, "1/0", 0.5, 0.5 },
        { 120.0, "1/-4", 0.5, 0.5 }, { 120.0, "2/1", 7.0, 0.5 },
    };

    for (auto& [bpm, sync, rate, expected] : cases)
        EXPECT_NEAR (lfoRateHz (bpm, sync, rate), expected, 1.0e-12) << sync;
}

TEST (Automation, KeyTexts)
{
    struct Case
    {
        const char* key;
        bool understood;
        int root;
        bool minor;
    };

    // Roots count semitones from C, and a flat below C wraps round, so Cb is 11. A suffix not
    // known as minor, such as dorian or mmm, still leaves a valid root with minor false.
    const Case cases[] = {
        { "A minor", true, 9, true }, { "Am", true, 9, true },       { "amin", true, 9, true },
        { "F#", true, 6, false },     { "Bb maj", true, 10, false }, { "C dorian", true, 0, false },
        { " e m ", true, 4, true },   { "Cb", true, 11, false },     { "H", false, -1, false },
        { "", false, -1, false },     { "  ", false, -1, false },    { "G#mmm", true, 8, false },
    };

    for (auto& c : cases)
    {
        int root = -1;
        bool minor = false;
        EXPECT_EQ (retuneKeyFromSong (c.key, root, minor), c.understood) << c.key;
        EXPECT_EQ (root, c.root) << c.key;
        EXPECT_EQ (minor, c.minor) << c.key;
    }
}

TEST (Automation, RetuneGridCellsFromChordsAndNotes)
{
    Song song; // 4 bars of 4/4: 16 beats, 32 + 8 cells
    juce::StringArray cells;
    cells.addTokens (computeRetuneGrid (song, "Vox"), ",", "");
    ASSERT_EQ (cells.size(), 40);
    for (auto& cell : cells)
        EXPECT_EQ (cell, "0");

    // A chord at bar 2 fills from cell 8 up to the next chord at bar 3.
    song.chords = { { 3.0, 2, 0x4, "D" }, { 2.0, 0, 145, "C" } };
    cells.clear();
    cells.addTokens (computeRetuneGrid (song, "Vox"), ",", "");
    ASSERT_EQ (cells.size(), 40);
    EXPECT_EQ (cells[7], "0");
    EXPECT_EQ (cells[8], "145");
    EXPECT_EQ (cells[15], "145");
    EXPECT_EQ (cells[16], "4");
    EXPECT_EQ (cells[39], "4"); // the last chord runs to the end of the grid

    // Notes: a bass C (counted twice) beside a weaker E above; a G under a
    // quarter of the strongest weight is left out. Drum tracks and the retune
    // track itself never count.
    Song notes;
    auto bass = faustTrack ("Bass", "sub");
    // A note weighs its velocity times the beats it covers in the cell: E gives 0.5 * 0.5 = 0.25,
    // the bass C twice that, and G 0.1, below the limit of 0.125. One beat fills cells 0 and 1, so
    // cell 2 would show the longer drum or Vox notes if they counted.
    bass.notes = { { 0.0, 1.0, 36, 0.5 }, { 0.0, 1.0, 64, 0.5 }, { 0.0, 1.0, 67, 0.2 } };
    auto kick = faustTrack ("Beat", "kick_808");
    kick.notes = { { 0.0, 4.0, 61, 1.0 } };
    auto vox = faustTrack ("Vox", "lead");
    vox.notes = { { 0.0, 4.0, 62, 1.0 } };
    notes.tracks = { bass, kick, vox };
    // addTokens appends, so the cells of the chord song must be cleared first.
    cells.clear();
    cells.addTokens (computeRetuneGrid (notes, "Vox"), ",", "");
    EXPECT_EQ (cells[0], juce::String ((1 << 0) | (1 << 4))); // per cell C 0.5, E 0.25, G 0.1
    EXPECT_EQ (cells[1], cells[0]);
    EXPECT_EQ (cells[2], "0");
}
