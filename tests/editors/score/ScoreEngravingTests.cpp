#include "ScoreTestSupport.h"

#include "musicfont/MusicFont.h"

#include <gtest/gtest.h>

using namespace vexadaw;

TEST (ScoreEngraving, GalleryLightAndDark)
{
    auto song = ScoreTest::showcase();
    for (bool light : { true, false })
    {
        ScorePage page;
        page.song = &song;
        page.songName = [] { return juce::String ("Showcase"); };
        page.staffColour = [] (int track) { return juce::Colour::fromHSV ((float)track * 0.17f, 0.6f, 0.9f, 1.0f); };
        page.isMuted = [] (int track) { return track == 1; };
        page.isSoloed = [] (int track) { return track == 0; };
        page.playheadBeat = [] { return 5.2; };
        page.isPlaying = [] { return true; };
        page.loopRange = [] { return std::make_pair (4.0, 12.0); };
        if (page.isLightPaper() != light)
            page.onChip (404);
        page.setSize (1400, 1100);
        page.ensureLayout();
        page.selection["0:4"] = { 0, 4 };
        ScoreTest::writeGallery (ScoreTest::paint (page), light ? "score_light" : "score_dark");
    }
}

TEST (ScoreEngraving, GalleryLargeScale)
{
    auto song = ScoreTest::showcase();
    ScorePage page;
    page.song = &song;
    page.setScale (10.0f);
    page.setSize (1700, 1400);
    ScoreTest::writeGallery (ScoreTest::paint (page), "score_scale10");
    page.setScale (5.0f);
}
