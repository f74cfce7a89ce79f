/*
 * Turns an engraved score model into page coordinates and maps between beats and x on the result.
 * layoutPage measures each bar's natural width from its onsets, breaks the bars greedily into
 * systems, stretches them and stacks the staves; collectHeadBoxes then places the note heads and
 * links the ties. The results land in the caller's PageGeometry, and xAtBeatOf and beatAtXOf read
 * the bars stored there, so they need a layout made from the same model and staff space. Columns
 * are shared by all staves, which keeps simultaneous notes aligned vertically.
 */
#include "editors/score/ScoreGeometry.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace vexadaw
{
namespace
{
constexpr double ticksPerBeat = 5040.0; // divisible by 2, 3, 5, 7, 8, 9: shared columns across staves

// Horizontal room of a gap of `beats` in staff spaces: 2.1 for a
// thirty-second or less, 5.25 for a quarter, 7.35 for a whole or more.
double gapSpaces (double beats)
{
    // Limits the logarithm to 0..5; in between, each doubling of the duration adds 1.05 spaces. An
    // eighth gives 8 * 0.5 = 4, log2 is 2, and the room is 2.1 + 2.1 = 4.2.
    const double d = std::clamp (8.0 * beats, 1.0, 32.0);
    return 2.1 + 1.05 * std::log2 (d);
}

bool anyMeter (const score::ScoreLayout& model, int bar)
{
    for (const auto& staff : model.staves)
        if (bar < (int)staff.measures.size() && staff.measures[(size_t)bar].showMeter)
            return true;
    return false;
}

std::vector<double> onsetsOf (const score::ScoreLayout& model, int bar)
{
    // Rounding to ticks merges onsets that differ only by floating-point error, and the set keeps
    // them ascending. The seeded 0 gives even an empty bar one column. A triplet onset of 1/3 beat
    // becomes tick 1680 in every staff.
    std::set<long long> ticks{ 0 };
    for (const auto& staff : model.staves)
        if (bar < (int)staff.measures.size())
            for (double onset : staff.measures[(size_t)bar].onsets)
                ticks.insert (std::llround (onset * ticksPerBeat));
    std::vector<double> positions;
    positions.reserve (ticks.size());
    for (auto t : ticks)
        positions.push_back ((double)t / ticksPerBeat);
    return positions;
}

double lengthOf (const score::ScoreLayout& model, int bar)
{
    double length = 4.0;
    for (const auto& staff : model.staves)
        if (bar < (int)staff.measures.size())
            length = staff.measures[(size_t)bar].length;
    return length;
}
} // namespace

double columnExtra (const score::ScoreLayout& model, int bar, double position)
{
    double extra = 0.0;
    for (const auto& staff : model.staves)
    {
        if (bar >= (int)staff.measures.size())
            continue;
        for (const auto& voice : staff.measures[(size_t)bar].voices)
            for (const auto& element : voice)
            {
                // Positions come back from whole ticks and can be off by half a tick, about
                // 0.0000992 beat, which the 0.0001 tolerance just covers. A coarser tick grid
                // would need a wider tolerance here and in columnOf.
                if (std::abs (element.start - position) > 0.0001)
                    continue;
                // The needs overlap rather than add up: an accidental with a dot takes 1.5, not
                // 2.2, and the column takes the largest need of all staves and voices.
                double e = 0.0;
                for (const auto& head : element.heads)
                {
                    if (head.accidental != -9)
                        e = std::max (e, 1.5);
                    if (head.shifted)
                        e = std::max (e, 1.15);
                }
                if (element.dots > 0)
                    e = std::max (e, 0.7);
                extra = std::max (extra, e);
            }
    }
    return extra;
}

int columnOf (const BarLayout& bar, double start)
{
    for (size_t i = 0; i < bar.positions.size(); ++i)
        if (std::abs (bar.positions[i] - start) <= 0.0001)
            return (int)i;
    return -1;
}

// Works in passes that depend on each other: natural bar widths, room above and below each staff,
// line breaking with final x positions, then handles and head boxes. The page is rebuilt from
// scratch, so pointers or indexes into an earlier layout must not be kept across the call.
void layoutPage (const score::ScoreLayout& model, const PageLayoutInput& input, PageGeometry& page)
{
    const float sp = input.sp;
    const float w = (float)input.width;
    page.paperWidth = std::clamp (w - (input.printing ? 170.0f : 28.0f), 320.0f, 1380.0f);
    page.paperX = std::max (2.0f, (w - page.paperWidth) * 0.5f);
    page.systemX = page.paperX + 64.0f;

    page.systems.clear();
    page.heads.clear();
    page.ties.clear();
    // Handles of staves that no longer exist must not be hit by the mouse.
    page.handles.clear();
    if (model.staves.empty())
    {
        page.bars.clear();
        page.contentHeight = 0.0;
        return;
    }
    const int barCount = std::max (1, model.numMeasures);
    page.bars.assign ((size_t)barCount, {});

    // Natural widths and the column data they come from.
    std::vector<double> natural ((size_t)barCount);
    std::vector<std::vector<double>> extras ((size_t)barCount), gaps ((size_t)barCount);
    std::vector<bool> meters ((size_t)barCount);
    for (int b = 0; b < barCount; ++b)
    {
        auto& bar = page.bars[(size_t)b];
        bar.positions = onsetsOf (model, b);
        const double length = lengthOf (model, b);
        meters[(size_t)b] = anyMeter (model, b);
        // Lead-in of one space, plus 3.2 for a meter. The placement pass below spends the same
        // amounts, so a change here must be made there too. Four plain quarters in a 4-beat bar
        // need 1 + 4 * 5.25 + 1.2 = 23.2 spaces, or 116 px at sp = 5.
        double g = (meters[(size_t)b] ? 3.2 * sp : 0.0) + sp;
        for (size_t i = 0; i < bar.positions.size(); ++i)
        {
            const double next = i + 1 < bar.positions.size() ? bar.positions[i + 1] : length;
            extras[(size_t)b].push_back (columnExtra (model, b, bar.positions[i]));
            gaps[(size_t)b].push_back (gapSpaces (next - bar.positions[i]));
            g += sp * gaps[(size_t)b].back() + sp * extras[(size_t)b].back();
        }
        natural[(size_t)b] = 1.2 * sp + g;
    }

    // Vertical room of each staff, the same in every system.
    const bool marks = ! model.chords.empty() || ! model.sections.empty() || ! model.tempos.empty();
    std::vector<float> above, below;
    for (size_t s = 0; s < model.staves.size(); ++s)
    {
        const auto& staff = model.staves[s];
        // Step 8 is the top line and each step is half a space, so a highest step of 12 needs 2 +
        // 1.4 = 3.4 spaces; 2.6 is the least. The room below mirrors this from step 0, the bottom
        // line.
        float a = std::max ((float)(staff.maxStep - 8) * 0.5f * sp + 1.4f * sp, 2.6f * sp);
        if (s == 0 && marks)
            a += 3.0f * sp;
        float b = std::max (1.4f * sp - (float)staff.minStep * 0.5f * sp, 2.6f * sp);
        if (! staff.dynamics.empty() || ! staff.hairpins.empty())
            b += 2.2f * sp;
        if ((int)s == model.lyricStaff && ! model.lyrics.empty())
            b += 3.0f * sp;
        above.push_back (a);
        below.push_back (b);
    }

    // Greedy line breaking.
    const float right = std::max (page.paperX + page.paperWidth - 26.0f, page.systemX + 240.0f);
    const float startX = page.systemX + 3.6f * sp + (float)std::abs (model.key.fifths) * 1.1f * sp + 1.2f * sp;
    float y = input.preview ? 146.0f : 132.0f;
    int first = 0;
    while (first < barCount)
    {
        int count = 0;
        double end = startX, sum = 0.0;
        // The first bar is accepted even when it is wider than the line; without that the loop
        // would never advance.
        while (first + count < barCount && (count == 0 || end + natural[(size_t)(first + count)] <= right))
        {
            end += natural[(size_t)(first + count)];
            sum += natural[(size_t)(first + count)];
            ++count;
        }
        // Spreads leftover width over the bars, at most 1.6 times; the final system keeps its
        // natural width. With 600 px of bars and 240 px left over, the factor is 1 + 240 / 600 =
        // 1.4.
        double stretch = 1.0;
        if (first + count < barCount && right > end && sum > 1.0)
            stretch = std::min (1.6, 1.0 + (right - end) / sum);

        ScoreSystem system;
        system.firstBar = first;
        system.barCount = count;
        system.top = y;
        float t = y;
        for (size_t s = 0; s < model.staves.size(); ++s)
        {
            t += above[s];
            system.staffTop.push_back (t);
            t += 4.0f * sp + below[s] + 1.4f * sp;
        }
        system.height = t - y;

        float x = startX;
        for (int b = first; b < first + count; ++b)
        {
            auto& bar = page.bars[(size_t)b];
            bar.system = (int)page.systems.size();
            bar.x = x;
            const double meterX = meters[(size_t)b] ? 3.2 * sp : 0.0;
            double c = x + (meterX + sp) * stretch;
            bar.columnX.clear();
            for (size_t i = 0; i < bar.positions.size(); ++i)
            {
                // The extra room goes before the column, where accidentals stand, and the gap
                // after it. Only distances are stretched, not the staff space.
                const double column = c + sp * extras[(size_t)b][i] * stretch;
                bar.columnX.push_back ((float)column);
                c = column + sp * gaps[(size_t)b][i] * stretch;
            }
            bar.xEnd = (float)(x + stretch * natural[(size_t)b]);
            bar.width = bar.xEnd - bar.x;
            x = bar.xEnd;
        }
        page.systems.push_back (std::move (system));
        y += page.systems.back().height + 3.6f * sp;
        first += count;
    }
    page.contentHeight = y + 56.0;

    for (size_t i = 0; i < page.systems.size(); ++i)
        for (size_t j = 0; j < model.staves.size(); ++j)
        {
            const float top = page.systems[i].staffTop[j];
            StaffHandle handle;
            handle.label = { std::max (2.0f, page.systemX - 58.0f), top - 0.6f * sp, 52.0f, 3.0f * sp };
            handle.mute = { std::max (2.0f, page.systemX - 56.0f), top + 2.7f * sp, 12.0f, 12.0f };
            handle.solo = { std::max (2.0f, page.systemX - 41.0f), top + 2.7f * sp, 12.0f, 12.0f };
            handle.staff = (int)j;
            handle.system = (int)i;
            page.handles.push_back (handle);
        }

    // Must come last: it reads the system index, staff tops and column positions set above.
    collectHeadBoxes (model, sp, page);
}

// Walks each staff voice by voice, so a tie stays open across barlines and system breaks until the
// voice's next sounding element. It can be called again on a finished page, since it clears its
// two lists first.
void collectHeadBoxes (const score::ScoreLayout& model, float sp, PageGeometry& page)
{
    page.heads.clear();
    page.ties.clear();
    for (size_t s = 0; s < model.staves.size(); ++s)
    {
        const auto& staff = model.staves[s];
        for (int voice = 0; voice < 2; ++voice)
        {
            bool pending = false;
            TieLink tie;
            const int bars = std::min ((int)staff.measures.size(), (int)page.bars.size());
            for (int b = 0; b < bars; ++b)
            {
                const auto& elements = staff.measures[(size_t)b].voices[voice];
                const auto& bar = page.bars[(size_t)b];
                if (bar.system < 0 || bar.system >= (int)page.systems.size())
                    continue;
                const float staffTop = page.systems[(size_t)bar.system].staffTop[s];
                for (size_t e = 0; e < elements.size(); ++e)
                {
                    const auto& element = elements[e];
                    if (element.rest)
                        continue;
                    // Closing comes before opening, so an element in a chain ends one tie and
                    // starts the next. A tie with nothing sounding after it is never added.
                    if (pending)
                    {
                        tie.endBar = b;
                        tie.endElement = (int)e;
                        page.ties.push_back (tie);
                        pending = false;
                    }
                    if (element.tieNext)
                    {
                        pending = true;
                        tie = { (int)s, voice, b, (int)e, 0, 0 };
                    }
                    const int column = columnOf (bar, element.start);
                    if (column < 0)
                        continue;
                    for (size_t h = 0; h < element.heads.size(); ++h)
                    {
                        const auto& head = element.heads[h];
                        // A shifted head moves by one head width, to the right with the stem up
                        // and to the left with it down.
                        const float shift = head.shifted ? (element.stemUp ? 1.25f * sp : -1.25f * sp) : 0.0f;
                        HeadBox box;
                        // The box is centred on the head's step: step 4 lies 2 spaces below the
                        // top line, so the box runs from 1.25 to 2.75 spaces. One pixel is added
                        // on either side.
                        box.box = { bar.columnX[(size_t)column] + shift - 1.0f,
                                    staffTop + (float)(8 - head.step) * 0.5f * sp - 0.75f * sp, 1.25f * sp + 2.0f,
                                    1.5f * sp };
                        box.track = head.sourceTrack;
                        box.note = head.sourceNote;
                        box.staff = (int)s;
                        box.bar = b;
                        box.voice = voice;
                        box.element = (int)e;
                        box.head = (int)h;
                        page.heads.push_back (box);
                    }
                }
            }
        }
    }
}

std::vector<std::vector<int>> cutIntoPages (const std::vector<ScoreSystem>& systems, float sp)
{
    std::vector<std::vector<int>> pages;
    if (systems.empty())
        return pages;
    pages.emplace_back();
    double running = 96.0;
    for (size_t i = 0; i < systems.size(); ++i)
    {
        const double need = 3.6 * sp + systems[i].height;
        // With sp = 5 and systems 342 px high each needs 360: the first page holds three (96 +
        // 1080 = 1176; a fourth would make 1536), later pages four (1440). A system taller than a
        // page gets one to itself.
        if (running + need > 1484.0 && ! pages.back().empty())
        {
            pages.emplace_back();
            running = 0.0;
        }
        pages.back().push_back ((int)i);
        running += need;
    }
    return pages;
}

// The first staff speaks for all staves. An index past either end gives the nearest bar's start.
double barStartOf (const score::ScoreLayout& model, int bar)
{
    if (model.staves.empty() || model.staves.front().measures.empty())
        return 0.0;
    const auto& measures = model.staves.front().measures;
    return measures[(size_t)std::clamp (bar, 0, (int)measures.size() - 1)].start;
}

double barLengthOf (const score::ScoreLayout& model, int bar)
{
    if (model.staves.empty() || model.staves.front().measures.empty())
        return 4.0;
    const auto& measures = model.staves.front().measures;
    return measures[(size_t)std::clamp (bar, 0, (int)measures.size() - 1)].length;
}

// Relies on measures in ascending start order, since it stops at the first later one. A beat
// before the first bar gives 0.
int barAtBeatOf (const score::ScoreLayout& model, double beat)
{
    if (model.staves.empty())
        return 0;
    const auto& measures = model.staves.front().measures;
    int found = 0;
    for (size_t i = 0; i < measures.size(); ++i)
        if (measures[i].start <= beat + 0.000001)
            found = (int)i;
        else
            break;
    return found;
}

float xAtBeatOf (const score::ScoreLayout& model, const PageGeometry& page, int bar, double offset, float sp)
{
    if (page.bars.empty())
        return page.systemX;
    const auto& b = page.bars[(size_t)std::clamp (bar, 0, (int)page.bars.size() - 1)];
    if (b.columnX.empty())
        return b.x;
    const double length = barLengthOf (model, bar);
    if (offset >= length)
        return b.xEnd - sp;
    for (size_t i = 0; i < b.positions.size(); ++i)
    {
        if (offset <= b.positions[i] + 1e-9)
            return b.columnX[i];
        const double next = i + 1 < b.positions.size() ? b.positions[i + 1] : length;
        if (offset < next)
        {
            const float x1 = b.columnX[i];
            const float x2 = i + 1 < b.columnX.size() ? b.columnX[i + 1] : b.xEnd - sp;
            const double f = (offset - b.positions[i]) / std::max (1e-9, next - b.positions[i]);
            return x1 + (float)f * (x2 - x1);
        }
    }
    return b.xEnd - sp;
}

// Uses the same column spans as xAtBeatOf; changing one alone would make the round trip drift.
double beatAtXOf (const score::ScoreLayout& model, const PageGeometry& page, int bar, float x, float sp)
{
    const double start = barStartOf (model, bar);
    if (page.bars.empty())
        return start;
    const auto& b = page.bars[(size_t)std::clamp (bar, 0, (int)page.bars.size() - 1)];
    if (b.positions.empty() || b.columnX.empty())
        return start;
    const double length = barLengthOf (model, bar);
    if (x <= b.columnX.front())
        return start + b.positions.front();
    for (size_t i = 0; i < b.positions.size(); ++i)
    {
        const float x1 = b.columnX[i];
        const float x2 = i + 1 < b.columnX.size() ? b.columnX[i + 1] : b.xEnd - sp;
        if (x >= x1 && x < x2)
        {
            const double next = i + 1 < b.positions.size() ? b.positions[i + 1] : length;
            const double f = (x - x1) / std::max (1.0f, x2 - x1);
            return start + b.positions[i] + f * (next - b.positions[i]);
        }
    }
    // To the right of the last span the beat stays 1e-6 short of the bar's end.
    return start + length - 1e-6;
}
} // namespace vexadaw
