// The printed score: A4 pages painted into bitmaps and wrapped as JPEG images
// in a small PDF 1.4 file written here (catalog, page tree, then page,
// content stream and image for every page, cross-reference table, trailer).

#include "editors/score/ScorePage.h"

#include "look/Fonts.h"

#include <algorithm>

namespace vexadaw
{
namespace
{
// About two pixels per PDF point on an A4 page of 595.28 by 841.89, so the bitmap fills the page
// without visible distortion.
constexpr int pageWidth = 1190;
constexpr int pageHeight = 1684;

// Writes the UTF-8 bytes without a terminating zero, which would otherwise end up inside the PDF
// and shift the offsets after it.
void append (juce::MemoryOutputStream& out, const juce::String& text)
{
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Cross-reference entries have a fixed width, with the offset as ten digits: 1234 becomes
// 0000001234.
juce::String padded (juce::int64 offset)
{
    return juce::String (offset).paddedLeft ('0', 10);
}
} // namespace

// Encodes every page before writing any PDF, so one invalid image or failed encoding yields an
// empty block and never a partial document.
juce::MemoryBlock buildScorePdf (const std::vector<juce::Image>& pages)
{
    if (pages.empty())
        return {};
    const int n = (int)pages.size();
    std::vector<juce::MemoryBlock> jpegs;
    for (const auto& image : pages)
    {
        if (! image.isValid())
            return {};
        juce::MemoryOutputStream encoded;
        juce::JPEGImageFormat format;
        format.setQuality (0.9f);
        if (! format.writeImageToStream (image.convertedToFormat (juce::Image::RGB), encoded) ||
            encoded.getDataSize() == 0)
            return {};
        jpegs.push_back (encoded.getMemoryBlock());
    }

    juce::MemoryOutputStream out;
    std::vector<juce::int64> offsets;
    append (out, "%PDF-1.4\n%");
    // Bytes above 127 in a comment near the top mark the file as binary by PDF convention. They
    // are written raw, since passing them through a String would re-encode them as UTF-8.
    const unsigned char binary[] = { 0xE2, 0xE3, 0xCF, 0xD3, '\n' };
    out.write (binary, sizeof (binary));

    // Notes the byte position before the object begins. The table later lists offsets in call
    // order without their numbers, so objects must be written in ascending order with no gaps.
    auto object = [&] (int number, const juce::String& dictionary)
    {
        offsets.push_back ((juce::int64)out.getPosition());
        append (out, juce::String (number) + " 0 obj\n" + dictionary + "\nendobj\n");
    };
    // The line break before endstream is not part of the data, so the caller's /Length must equal
    // size alone.
    auto stream = [&] (int number, const juce::String& dictionary, const void* data, size_t size)
    {
        offsets.push_back ((juce::int64)out.getPosition());
        append (out, juce::String (number) + " 0 obj\n" + dictionary + "\nstream\n");
        out.write (data, size);
        append (out, "\nendstream\nendobj\n");
    };

    object (1, "<< /Type /Catalog /Pages 2 0 R >>");
    juce::String kids;
    // Page i uses three objects: 3i + 3 for the page, 3i + 4 for its content and 3i + 5 for its
    // image. Two pages take 3 to 8, and the page tree lists 3 and 6.
    for (int i = 0; i < n; ++i)
        kids << (3 * i + 3) << " 0 R ";
    object (2, "<< /Type /Pages /Kids [ " + kids + "] /Count " + juce::String (n) + " >>");
    // PDF draws an image into a unit square, so the matrix scales it up to the full page in
    // points.
    const juce::String content = "q 595.28 0 0 841.89 0 0 cm /Im0 Do Q";
    for (int i = 0; i < n; ++i)
    {
        object (3 * i + 3,
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << /XObject << /Im0 " +
                    juce::String (3 * i + 5) + " 0 R >> >> /Contents " + juce::String (3 * i + 4) + " 0 R >>");
        stream (3 * i + 4, "<< /Length " + juce::String (content.getNumBytesAsUTF8()) + " >>", content.toRawUTF8(),
                content.getNumBytesAsUTF8());
        const auto& jpeg = jpegs[(size_t)i];
        stream (3 * i + 5,
                "<< /Type /XObject /Subtype /Image /Width " + juce::String (pages[(size_t)i].getWidth()) + " /Height " +
                    juce::String (pages[(size_t)i].getHeight()) +
                    " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                    juce::String ((juce::int64)jpeg.getSize()) + " >>",
                jpeg.getData(), jpeg.getSize());
    }

    const auto xref = (juce::int64)out.getPosition();
    juce::String table;
    // The count covers the catalog, the page tree, three objects per page and the free entry 0, so
    // two pages give 9. The space before each line break keeps every entry at the required 20
    // bytes.
    table << "xref\n0 " << (3 * n + 3) << "\n0000000000 65535 f \n";
    for (auto offset : offsets)
        table << padded (offset) << " 00000 n \n";
    table << "trailer\n<< /Size " << (3 * n + 3) << " /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
    append (out, table);
    return out.getMemoryBlock();
}

bool writeScorePdf (const std::vector<juce::Image>& pages, const juce::File& file)
{
    const auto bytes = buildScorePdf (pages);
    if (bytes.isEmpty())
        return false;
    if (! file.getParentDirectory().isDirectory())
        return false;
    // A failed write leaves the old file as it was.
    juce::TemporaryFile temp (file);
    // The size is compared as well, so a short write also counts as a failure. The target is
    // touched only by the final swap.
    if (! temp.getFile().replaceWithData (bytes.getData(), bytes.getSize()) ||
        temp.getFile().getSize() != (juce::int64)bytes.getSize())
    {
        temp.getFile().deleteFile();
        return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

// Borrows the live page: it changes scale, width and the printing flag, lays out again, paints,
// then restores everything. Do not return early between the two, or the editor would stay in its
// print layout.
bool ScorePage::exportPdf (const juce::File& file)
{
    if (song == nullptr)
        return false;
    const float keptScale = sp;
    const double keptScroll = scroll;
    printing = true;
    widthOverride = pageWidth;
    // Limits the printed scale whatever the screen zoom, so a screen scale of 7 prints at 5.2.
    sp = std::clamp (sp, 3.4f, 5.2f);
    dirty = true;
    ensureLayout();

    bool result = false;
    if (! page.systems.empty())
    {
        printedScale = sp;
        const auto cuts = cutIntoPages (page.systems, sp);

        const auto& t = theme();
        const auto name = host.songTitle();
        std::vector<juce::Image> images;
        for (size_t p = 0; p < cuts.size(); ++p)
        {
            juce::Image image (juce::Image::RGB, pageWidth, pageHeight, false);
            juce::Graphics g (image);
            g.fillAll (t.paper);
            float y = 100.0f;
            if (p == 0)
            {
                juce::Graphics::ScopedSaveState state (g);
                // Moves the title from 64 to 104 on the sheet. The first page then starts its
                // systems at 196, the others at 100.
                g.addTransform (juce::AffineTransform::translation (0.0f, 104.0f - 64.0f));
                paintTitle (g, 64.0f);
                y = 196.0f;
            }
            for (int index : cuts[p])
            {
                const auto& system = page.systems[(size_t)index];
                juce::Graphics::ScopedSaveState state (g);
                // Shifts a system from its place in the continuous layout to y on this sheet. The
                // saved state undoes the shift before the next system and the footer.
                g.addTransform (juce::AffineTransform::translation (0.0f, y - system.top));
                paintSystem (g, index);
                y += 3.6f * sp + system.height;
            }
            g.setColour (t.label);
            g.setFont (VexaFonts::sans (8.0f, true).withExtraKerningFactor (0.09f));
            g.drawText (name + "   -   " + juce::String ((int)p + 1) + " / " + juce::String ((int)cuts.size()) +
                            "   -   VEXA DAW",
                        juce::Rectangle<int> (0, 1638, pageWidth, 14), juce::Justification::centred, true);
            images.push_back (image);
        }
        result = writeScorePdf (images, file);
    }

    printing = false;
    widthOverride = 0;
    sp = keptScale;
    dirty = true;
    ensureLayout();
    // Restored after the new layout, so that laying out cannot leave another scroll position
    // behind. The bar is moved without notifying its listeners.
    scroll = keptScroll;
    scrollBar.setCurrentRangeStart (scroll, juce::dontSendNotification);
    repaint();
    return result;
}
} // namespace vexadaw
