/*
 * Copies chosen files into an attachment folder and shows such a folder as up to two rows of
 * chips. The two halves meet only in the folder: refresh has to run after a copy or a removal
 * before the chips change. It builds the entries and thumbnails, layoutChips gives each entry its
 * rectangles, and painting and clicks both rely on those. Files that don't fit the list or the
 * rows are only counted.
 */
#include "AttachTray.h"

#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

namespace vexadaw
{

namespace
{
/** Copies through a hidden temporary file beside the target, then renames. */
bool copyInto (const juce::File& source, const juce::File& target)
{
    // For "a.png" this is ".a.png.part". Being a sibling, it is renamed within one folder, and the
    // leading dot keeps a leftover out of the tray's list.
    const auto temp = target.getSiblingFile ("." + target.getFileName() + ".part");
    temp.deleteFile();
    // The size check catches a short copy that was reported as a success.
    if (! source.copyFileTo (temp) || temp.getSize() != source.getSize())
    {
        temp.deleteFile();
        return false;
    }
    if (! temp.moveFileTo (target))
    {
        temp.deleteFile();
        return false;
    }
    return true;
}

bool sameContent (const juce::File& a, const juce::File& b)
{
    // The sizes come first because files of different length need no reading.
    return a.getSize() == b.getSize() && a.hasIdenticalContentTo (b);
}
} // namespace

AttachOutcome attachFiles (const juce::File& folder, const juce::String& songName, const juce::StringArray& paths)
{
    AttachOutcome out;
    for (const auto& path : paths)
    {
        if (! juce::File::isAbsolutePath (path))
            continue;
        const juce::File source (path);
        if (! source.existsAsFile())
            continue;
        // The folder is made only once there is a file to store. If that fails, no later file
        // could be stored either, so the loop ends and keeps the names gathered so far.
        if (! folder.isDirectory() && ! folder.createDirectory())
            break;

        // The search stops at a free name or at a file with the same content. If kick.wav and
        // kick_2.wav both hold something else, the copy becomes kick_3.wav; if kick_2.wav is
        // equal, it is reused.
        auto target = folder.getChildFile (source.getFileName());
        // A name held by another file (or a folder) is never overwritten.
        for (int n = 2; target.exists() && ! (target.existsAsFile() && sameContent (source, target)); ++n)
            target = folder.getChildFile (source.getFileNameWithoutExtension() + "_" + juce::String (n) +
                                          source.getFileExtension());

        // An equal copy is already there (or the file is the attachment itself).
        const bool ok =
            target == source || (target.existsAsFile() && sameContent (source, target)) || copyInto (source, target);
        // A file that fails is left out of the names and the others carry on, so the failure text
        // below appears only when none was stored.
        if (ok)
            out.names.add (target.getFileName());
    }

    out.status = out.names.isEmpty() ? juce::String ("attach failed - nothing readable")
                                     : "! THE INBOX: attached " + out.names.joinIntoString (", ") +
                                           " - the agent reads these as context on every ask (files live in "
                                           "songs/.attach/" +
                                           songName + ")";
    return out;
}

juce::Rectangle<int> attachThumbnailSize (int imageWidth, int imageHeight)
{
    // Keeps a height of zero from dividing by zero.
    const int h = std::max (1, imageHeight);
    // 1920 x 1080 gives 46 wide; 4000 x 100 would give 1040 and is held at 64; 100 x 1000 would
    // give 2 and is raised to 12. The 64-bit product can't overflow for large widths.
    return { 0, 0, juce::jlimit (12, 64, (int)((juce::int64)imageWidth * 26 / h)), 26 };
}

//==============================================================================

void AttachTray::refresh (const juce::File& folder)
{
    entries.clear();
    overflow = 0;
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
    // Sorting makes it predictable which 12 files are listed and which are only counted.
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
    static const juce::StringArray pictures{ ".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp" };
    for (const auto& file : files)
    {
        // Skipped before the limit is tested, so dot-files don't add to the overflow either.
        if (file.getFileName().startsWith ("."))
            continue;
        if ((int)entries.size() >= maxEntries)
        {
            ++overflow;
            continue;
        }
        Entry entry;
        entry.file = file;
        // The extension only decides whether decoding is tried; a picture that can't be decoded
        // still gets a chip, without a thumbnail.
        if (pictures.contains (file.getFileExtension().toLowerCase()))
        {
            const auto image = juce::ImageFileFormat::loadFrom (file);
            if (image.isValid())
            {
                const auto size = attachThumbnailSize (image.getWidth(), image.getHeight());
                // Scaled once here, so painting neither decodes files nor holds on to full-size
                // pictures.
                entry.thumbnail =
                    image.rescaled (size.getWidth(), size.getHeight(), juce::Graphics::highResamplingQuality);
            }
        }
        entries.push_back (std::move (entry));
    }
    // Laid out at once, so that a click arriving before the next paint meets the new chips.
    layoutChips();
    repaint();
}

int AttachTray::chipWidth (const Entry& entry) const
{
    const auto name = entry.file.getFileName().substring (0, 22);
    // These sums must match the offsets in paint(). With a 64 px thumbnail the text starts at 76
    // and ends 20 before the right edge; the chip is the text plus 106, which leaves 10 px to
    // spare. Without one it starts at 8 in a chip of the text plus 38, again 10 to spare.
    const auto thumb = entry.thumbnail.isValid() ? entry.thumbnail.getWidth() + 12 : 8;
    return juce::roundToInt (textWidth (VexaFonts::sans (10.5f), name)) + 30 + thumb;
}

std::vector<int> AttachTray::chipWidths() const
{
    std::vector<int> widths;
    for (const auto& entry : entries)
        widths.push_back (chipWidth (entry));
    return widths;
}

void AttachTray::layoutChips()
{
    const float right = (float)getWidth();
    float x = 0.0f;
    int row = 0;
    bool rowHasChip = false;
    for (auto& entry : entries)
    {
        const float w = (float)chipWidth (entry);
        // The first chip of a row is placed even when it is too wide. With 300 px and chips of
        // 140, two fit (0 and 146) and the third, at 292, wraps.
        if (rowHasChip && x + w > right)
        {
            ++row;
            x = 0.0f;
            rowHasChip = false;
        }
        // Once the rows are full, this and the later entries get empty rectangles, even if a
        // narrow one would fit an earlier gap. Empty ones take no clicks, and paint() counts them
        // as hidden.
        if (row >= 2)
        {
            entry.chip = entry.cross = {};
            continue;
        }
        const float top = row == 0 ? 2.0f : 36.0f;
        entry.chip = { x, top, w, 28.0f };
        entry.cross = { x + w - 18.0f, top + 7.0f, 14.0f, 14.0f };
        x += w + 6.0f;
        rowHasChip = true;
    }
}

void AttachTray::paint (juce::Graphics& g)
{
    layoutChips();
    float lastRight = 0.0f, lastTop = 2.0f;
    for (const auto& entry : entries)
    {
        if (entry.chip.isEmpty())
            continue;
        const auto chip = entry.chip;
        g.setColour (Palette::surface.withAlpha (0.88f));
        g.fillRoundedRectangle (chip.withHeight (27.0f), 6.0f);
        g.setColour (Palette::edge);
        g.drawRoundedRectangle (chip.withHeight (27.0f).reduced (0.5f), 6.0f, 1.0f);

        float textX = chip.getX() + 8.0f;
        if (entry.thumbnail.isValid())
        {
            const auto& t = entry.thumbnail;
            g.drawImageWithin (t, (int)chip.getX() + 6, (int)chip.getY() + 1, t.getWidth(), 26,
                               juce::RectanglePlacement::centred);
            textX = chip.getX() + 6.0f + (float)t.getWidth() + 6.0f;
        }
        g.setColour (Palette::text.withAlpha (0.88f));
        g.setFont (VexaFonts::sans (10.5f));
        const float textRight = chip.getRight() - 20.0f;
        g.drawText (entry.file.getFileName().substring (0, 22),
                    juce::Rectangle<float> (textX, chip.getY(), std::max (10.0f, textRight - textX), 27.0f),
                    juce::Justification::centredLeft, true);

        // The drawn cross is 6 px across inside a 14 px click area.
        const auto cross = entry.cross.reduced (4.0f);
        g.setColour (Palette::textFaint);
        g.drawLine (cross.getX(), cross.getY(), cross.getRight(), cross.getBottom(), 1.4f);
        g.drawLine (cross.getX(), cross.getBottom(), cross.getRight(), cross.getY(), 1.4f);
        lastRight = chip.getRight();
        lastTop = chip.getY();
    }

    // With 15 files of which 9 found a place, 3 are over the limit and 3 have no row, so the label
    // says "+6 MORE".
    const int hidden = overflow + (int)std::count_if (entries.begin(), entries.end(),
                                                      [] (const Entry& e) { return e.chip.isEmpty(); });
    if (hidden > 0)
    {
        g.setColour (Palette::textFaint);
        g.setFont (trackedFont (7.5f));
        g.drawText ("+" + juce::String (hidden) + " MORE",
                    juce::Rectangle<float> (lastRight + 4.0f, lastTop, 70.0f, 28.0f), juce::Justification::centredLeft,
                    false);
    }
}

void AttachTray::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // The callbacks get a copy: removing refreshes the entries.
    for (const auto& entry : entries)
    {
        const auto file = entry.file;
        // Tested before the chip because the cross lies inside it. The return after the callback
        // matters: the entries may have been rebuilt, and the loop must not go on over them.
        if (entry.cross.contains (p))
        {
            if (onRemove)
                onRemove (file);
            return;
        }
        if (entry.chip.contains (p))
        {
            if (onOpen)
                onOpen (file);
            return;
        }
    }
}

} // namespace vexadaw
