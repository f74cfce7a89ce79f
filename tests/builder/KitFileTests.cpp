/*
 * Checks how loadKit turns a kit.json into calls on a sampler and into a map of velocity layers. A
 * test writes a kit under a temporary root with kit(), runs loadKit against a FakeSampler, then
 * compares the returned text, the recorded sounds and, where layers matter, the map. An empty
 * returned text stands for success. No audio is decoded, since the fake only records what it is
 * asked for, so the sample files need to exist but not to be playable.
 */
#include "BuilderTestSupport.h"

#include "builder/KitFiles.h"

using namespace vexadaw;
using namespace vexadaw::buildertest;

namespace
{
/** Records what the loader asks of a sampler; refuses files whose name
    contains "refuse". */
struct FakeSampler : KitSampler
{
    // The first three members are filled by position in addSound, so their order matters. The
    // others keep their defaults until the loader sets them.
    struct Sound
    {
        juce::String file, name;
        float gainDb;
        // -1 is no MIDI note, so a sound whose range was never set cannot pass for one that was.
        int key = -1, low = -1, high = -1;
        bool openEnded = false;
    };

    std::vector<Sound> sounds;

    // An empty result accepts the file, any other text refuses it. A sound's index is its place in
    // the vector, which the two setters below rely on.
    juce::String addSound (const juce::String& file, const juce::String& name, double, double, float gainDb) override
    {
        if (file.contains ("refuse"))
            return "cannot read " + file;

        // Reached only by accepted files, so a refused one uses up no index.
        sounds.push_back ({ file, name, gainDb });
        return {};
    }

    void setSoundParams (int index, int key, int low, int high) override
    {
        // at() throws on a bad index, so a loader that counts skipped files fails the test instead
        // of writing past the vector.
        sounds.at ((size_t)index).key = key;
        sounds.at ((size_t)index).low = low;
        sounds.at ((size_t)index).high = high;
    }

    void setSoundOpenEnded (int index, bool openEnded) override { sounds.at ((size_t)index).openEnded = openEnded; }
};

struct KitFileTest : ::testing::Test
{
    TempRoot root;

    // Only the files listed in samples are created. A name that stands in the JSON but not in that
    // list is a missing file to the loader.
    void kit (const juce::String& name, const juce::String& json, const juce::StringArray& samples = {})
    {
        root.file ("kits/" + name + "/kit.json", json);

        for (auto& s : samples)
            root.file ("kits/" + name + "/" + s, "RIFF");
    }
};
} // namespace

TEST_F (KitFileTest, SamplesMapOntoNotesAndMissingFilesTakeNoIndex)
{
    // Four entries, of which two can load: missing.wav is never written and sub is a folder. The
    // snare, third in the list, must therefore arrive as sound 1.
    kit ("808", R"({"openEnded": true, "samples": [
        {"file": "kick.wav", "keyNote": 36, "minNote": 35, "maxNote": 36, "gainDb": -3},
        {"file": "missing.wav", "keyNote": 37},
        {"file": "snare.wav", "keyNote": 38},
        {"file": "sub"}]})",
         { "kick.wav", "snare.wav" });
    root.root.getChildFile ("kits/808/sub").createDirectory(); // a folder is no sample

    FakeSampler sampler;
    KitNoteMap map;
    EXPECT_EQ (loadKit (sampler, "808", &map), "");
    ASSERT_EQ (sampler.sounds.size(), 2u);
    EXPECT_EQ (sampler.sounds[0].name, "kick");
    EXPECT_EQ (sampler.sounds[0].file, root.root.getChildFile ("kits/808/kick.wav").getFullPathName());
    EXPECT_FLOAT_EQ (sampler.sounds[0].gainDb, -3.0f);
    EXPECT_EQ (sampler.sounds[0].key, 36);
    EXPECT_EQ (sampler.sounds[0].low, 35);
    EXPECT_TRUE (sampler.sounds[0].openEnded);
    EXPECT_EQ (sampler.sounds[1].name, "snare");
    EXPECT_EQ (sampler.sounds[1].key, 38);
    // The snare entry names no minNote or maxNote, so its range is the whole of 0..127, while the
    // kick above keeps its own low note of 35.
    EXPECT_EQ (sampler.sounds[1].low, 0);
    EXPECT_EQ (sampler.sounds[1].high, 127);
    EXPECT_TRUE (map.empty());
}

TEST_F (KitFileTest, KitsThatCannotBeReadFailWithTheKitName)
{
    // Velocity layers alone do not make a kit: without a samples array the load fails, just as it
    // does when samples is an object.
    kit ("layersOnly", R"({"velLayers": []})");
    kit ("notJson", "{ samples: ");
    kit ("noArray", R"({"samples": {}})");
    kit ("empty", R"({"samples": []})");

    for (auto* name : { "layersOnly", "noArray", "absent" })
    {
        FakeSampler sampler;
        EXPECT_EQ (loadKit (sampler, name, nullptr), "kit not found or empty: " + juce::String (name));
        EXPECT_TRUE (sampler.sounds.empty());
    }

    // A kit.json the reader refuses says why, not that the kit is missing.
    kit ("deep", "{\"samples\": " + std::string (600, '[') + std::string (600, ']') + "}");
    for (auto* name : { "notJson", "deep" })
    {
        FakeSampler sampler;
        const auto problem = loadKit (sampler, name, nullptr);
        EXPECT_TRUE (problem.startsWith ("kit " + juce::String (name) + " refused: kit.json ")) << problem;
        EXPECT_TRUE (sampler.sounds.empty());
    }
    FakeSampler deepSampler;
    EXPECT_TRUE (loadKit (deepSampler, "deep", nullptr).contains ("nested deeper than 512 levels"));

    // An empty samples array is still a valid kit, in contrast to an absent one: it loads no
    // sounds and gives no error.
    FakeSampler sampler;
    EXPECT_EQ (loadKit (sampler, "empty", nullptr), "");
}

TEST_F (KitFileTest, NamesAndSamplePathsStayInsideTheKitsFolder)
{
    // A complete kit placed beside the kits folder. Its files exist, so only the check on the path
    // can make these loads fail, not a missing file.
    root.file ("secret/kit.json", R"({"samples": [{"file": "a.wav"}]})");
    root.file ("secret/a.wav", "RIFF");

    // The empty name and the single dot both mean the kits folder itself, which is refused as
    // well. The last name starts with a plain folder and climbs out only afterwards.
    for (auto* name : { "../secret", "/etc", "", ".", "a/../../secret" })
    {
        FakeSampler sampler;
        EXPECT_EQ (loadKit (sampler, name, nullptr), "kit name outside the kits folder: " + juce::String (name));
        EXPECT_TRUE (sampler.sounds.empty());
    }

    // A sample path out of the kits folder is skipped and reported; the rest
    // of the kit loads, and a sibling kit's sample is fine.
    kit ("other", R"({"samples": []})", { "shared.wav" });
    // From kits/sneaky the first path leads to the existing secret/a.wav, and the second is
    // absolute. The third also climbs, but ends in kits/other and so stays within the kits folder.
    kit ("sneaky", R"({"samples": [{"file": "../../secret/a.wav"}, {"file": "/etc/hostname"},
                                   {"file": "../other/shared.wav"}, {"file": "ok.wav"}]})",
         { "ok.wav" });
    FakeSampler sampler;
    // Two paths are refused but the result names just the first.
    EXPECT_EQ (loadKit (sampler, "sneaky", nullptr), "sample path outside the kits folder: ../../secret/a.wav");
    ASSERT_EQ (sampler.sounds.size(), 2u);
    EXPECT_EQ (sampler.sounds[0].name, "shared");
    EXPECT_EQ (sampler.sounds[1].name, "ok");
}

TEST_F (KitFileTest, ARefusedSampleStopsTheLoadKeepingEarlierSounds)
{
    // The file b.wav exists and would be accepted, so a count of one sound shows that the load
    // stopped at the refusal rather than stepping over it.
    kit ("k", R"({"samples": [{"file": "a.wav"}, {"file": "refuse.wav"}, {"file": "b.wav"}]})",
         { "a.wav", "refuse.wav", "b.wav" });
    FakeSampler sampler;
    EXPECT_TRUE (loadKit (sampler, "k", nullptr).startsWith ("cannot read "));
    EXPECT_EQ (sampler.sounds.size(), 1u);
}

TEST_F (KitFileTest, VelocityLayersUsePrivateNotesUpTo127)
{
    juce::StringArray files;
    juce::String rr;

    // Builds the same 29 names twice: as files to create and as the quoted JSON list for the round
    // robin.
    for (int i = 0; i < 29; ++i)
    {
        files.add ("rr" + juce::String (i) + ".wav");
        rr << (i > 0 ? "," : "") << "\"rr" << i << ".wav\"";
    }

    files.add ("soft.wav");
    files.add ("hard.wav");
    // Private notes are handed out in reading order from 100. Note 40 first takes 100, the two
    // existing layers of note 36 take 101 and 102, gone.wav and note -1 take none, and the round
    // robin starts at 103.
    kit ("layers",
         R"({"samples": [{"file": "soft.wav", "keyNote": 36}], "velLayers": [
        {"note": 40, "layers": [{"file": "soft.wav"}]},
        {"note": 36, "layers": [{"file": "hard.wav", "velHi": 2.5}, {"file": "soft.wav", "velHi": -1},
                                {"file": "gone.wav", "velHi": 0.7}]},
        {"note": -1, "layers": [{"file": "soft.wav"}]},
        {"note": 40, "layers": [{"file": "", "rr": [)" +
             rr + R"(]}]}]})",
         files);

    FakeSampler sampler;
    KitNoteMap map;
    EXPECT_EQ (loadKit (sampler, "layers", &map), "");

    // Note 40's first entry is replaced by the later one; its sound stays.
    ASSERT_EQ (map.size(), 2u);
    ASSERT_EQ (map[36].size(), 2u);
    // Layers are sorted by velHi, not kept in file order. The limits -1 and 2.5 become 0 and 1.01,
    // so soft.wav with note 102 comes before hard.wav with note 101.
    EXPECT_EQ (map[36][0].velHi, 0.0);
    EXPECT_EQ (map[36][0].notes, std::vector<int> ({ 102 }));
    EXPECT_EQ (map[36][1].velHi, 1.01);
    EXPECT_EQ (map[36][1].notes, std::vector<int> ({ 101 }));

    // 1 sample sound, then notes 100..127: 28 layer sounds; the last four
    // round-robin files find no note left.
    ASSERT_EQ (map[40].size(), 1u);
    // 103..127 holds 25 notes, so 25 of the 29 files fit. The empty file name ahead of them takes
    // no note.
    EXPECT_EQ (map[40][0].notes.size(), 25u);
    EXPECT_EQ (map[40][0].notes.front(), 103);
    EXPECT_EQ (map[40][0].notes.back(), 127);
    EXPECT_EQ (sampler.sounds.size(), 29u);
    EXPECT_EQ (sampler.sounds.back().key, 127);
    // Low equals key: a layer sound answers to its own private note alone, so neighbouring layers
    // do not sound together.
    EXPECT_EQ (sampler.sounds.back().low, 127);

    // Without a map the layers are not read.
    FakeSampler plain;
    EXPECT_EQ (loadKit (plain, "layers", nullptr), "");
    EXPECT_EQ (plain.sounds.size(), 1u);
}
