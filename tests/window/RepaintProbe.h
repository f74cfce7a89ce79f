#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <typeinfo>
#include <vector>

namespace vexadaw::test
{

/** Counts what a component tree asks to repaint. Each component of the tree
    gets a pass-through cached image (it paints the component as JUCE would
    without one) that sees every invalidated rectangle on its way up to the
    window; a repaint is charged to the component that asked for it (the
    first one its rectangle passed), with its area in the root's coordinates.
    Components added after attach() are not watched, but their repaints still
    reach the root and are charged to the nearest watched parent.

    Paints are counted per component too, with the area of their clip.

    Message thread only. detach() (or the destructor) removes the images. */
class RepaintProbe
{
public:
    struct Request
    {
        juce::Component* source = nullptr;
        juce::Rectangle<int> area; ///< in the root's coordinates
    };

    explicit RepaintProbe (juce::Component& rootComponent)
        : root (rootComponent)
    {
    }

    ~RepaintProbe() { detach(); }

    /** Watches the root and all its descendants as they are now. Setting a
        cached image repaints its component: those repaints are not counted. */
    void attach()
    {
        detach();
        watch (root);
        reset();
    }

    void detach()
    {
        for (auto& [component, image] : images)
            if (auto* c = component.getComponent(); c != nullptr && c->getCachedComponentImage() == image)
                c->setCachedComponentImage (nullptr); // deletes the image
        images.clear();
    }

    void reset()
    {
        requests.clear();
        paints.clear();
        pending.clear();
    }

    const std::vector<Request>& getRequests() const noexcept { return requests; }

    /** The requested pixels, each request counted whole. */
    juce::int64 requestedPixels() const
    {
        juce::int64 sum = 0;
        for (const auto& r : requests)
            sum += (juce::int64)r.area.getWidth() * r.area.getHeight();
        return sum;
    }

    /** How often the component painted, and the clip areas it painted. */
    int paintCount (const juce::Component* c) const
    {
        const auto found = paints.find (c);
        return found == paints.end() ? 0 : (int)found->second.size();
    }
    const std::vector<juce::Rectangle<int>>& paintClips (const juce::Component* c) const
    {
        static const std::vector<juce::Rectangle<int>> none;
        const auto found = paints.find (c);
        return found == paints.end() ? none : found->second;
    }

    /** One line per component that asked: its path, how often, the pixels
        and its last rectangle; for a failure message. */
    juce::String describe() const
    {
        struct Sum
        {
            int count = 0;
            juce::int64 pixels = 0;
            juce::Rectangle<int> last;
        };
        std::map<juce::String, Sum> sums;
        for (const auto& r : requests)
        {
            auto& sum = sums[nameOf (r.source)];
            ++sum.count;
            sum.pixels += (juce::int64)r.area.getWidth() * r.area.getHeight();
            sum.last = r.area;
        }
        juce::StringArray lines;
        for (const auto& [name, sum] : sums)
            lines.add (name + ": " + juce::String (sum.count) + "x, " + juce::String (sum.pixels) + " px, last " +
                       sum.last.toString());
        return lines.joinIntoString ("\n");
    }

    static juce::String nameOf (const juce::Component* c)
    {
        if (c == nullptr)
            return "(gone)";
        juce::String path;
        for (auto* p = c; p != nullptr; p = p->getParentComponent())
        {
            auto name = p->getName().isNotEmpty() ? p->getName() : juce::String (typeid (*p).name());
            path = path.isEmpty() ? name : name + "/" + path;
            if (p->getParentComponent() != nullptr && p->getParentComponent()->getParentComponent() == nullptr)
                break;
        }
        return path;
    }

private:
    class Image final : public juce::CachedComponentImage
    {
    public:
        Image (RepaintProbe& p, juce::Component& c)
            : probe (p)
            , owner (c)
        {
        }

        void paint (juce::Graphics& g) override
        {
            probe.paints[&owner].push_back (g.getClipBounds());
            owner.paintEntireComponent (g, false);
        }

        bool invalidateAll() override { return invalidate (owner.getLocalBounds()); }

        bool invalidate (const juce::Rectangle<int>& area) override
        {
            probe.passing (owner, area);
            return true;
        }

        void releaseResources() override {}

    private:
        RepaintProbe& probe;
        juce::Component& owner;
    };

    void watch (juce::Component& c)
    {
        // A component that keeps a picture of its own is left alone.
        if (c.getCachedComponentImage() == nullptr)
        {
            auto* image = new Image (*this, c);
            c.setCachedComponentImage (image);
            images.emplace_back (juce::Component::SafePointer<juce::Component> (&c), image);
        }
        for (auto* child : c.getChildren())
            watch (*child);
    }

    void passing (juce::Component& c, juce::Rectangle<int> area)
    {
        // A repaint climbs from a component to its parent; one that stopped
        // on the way (an invisible parent) starts no chain of its own.
        if (pending.empty() || pending.back().getComponent() == nullptr || pending.back()->getParentComponent() != &c)
            pending.clear();
        pending.push_back (&c);
        if (&c == &root)
        {
            const auto& source = pending.front();
            requests.push_back ({ source.getComponent(), area.getIntersection (root.getLocalBounds()) });
            pending.clear();
        }
    }

    juce::Component& root;
    std::vector<std::pair<juce::Component::SafePointer<juce::Component>, juce::CachedComponentImage*>> images;
    std::vector<juce::Component::SafePointer<juce::Component>> pending;
    std::vector<Request> requests;
    std::map<const juce::Component*, std::vector<juce::Rectangle<int>>> paints;
};

} // namespace vexadaw::test
