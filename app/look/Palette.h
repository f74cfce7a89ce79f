#pragma once

#include <juce_graphics/juce_graphics.h>

/** The program's colours, named by role. Every panel and the look and feel paint
    from these; a panel never hard-codes a colour of its own. 0xAARRGGBB. */
namespace Palette
{
inline const juce::Colour ink{ 0xff05060a };        ///< text on filled buttons, troughs, knob tracks
inline const juce::Colour voidBg{ 0xff07080d };     ///< window background
inline const juce::Colour night{ 0xff0c0e15 };      ///< menu bar
inline const juce::Colour panel{ 0xff11131b };      ///< track lane body
inline const juce::Colour panelHi{ 0xff13151d };    ///< button, text-editor and combo-box backgrounds
inline const juce::Colour surface{ 0xff1a1d28 };    ///< popup menus, tooltips, cards
inline const juce::Colour raised{ 0xff232735 };     ///< slider background
inline const juce::Colour edge{ 0xff272c3d };       ///< outlines, separators
inline const juce::Colour edgeHi{ 0xff333a4d };     ///< scroll-bar thumb at rest
inline const juce::Colour text{ 0xfff1f3fa };       ///< main text
inline const juce::Colour textDim{ 0xffa5adc6 };    ///< secondary text and labels
inline const juce::Colour textFaint{ 0xff6a7288 };  ///< inactive text, captions, units
inline const juce::Colour accent{ 0xff7c9bff };     ///< focus, selection, values
inline const juce::Colour violet{ 0xffa78bfa };     ///< partner of accent in every accent gradient
inline const juce::Colour magenta{ 0xffc792ea };    ///< the agent mark
inline const juce::Colour pink{ 0xffff6b8a };       ///< "danger" buttons; meter level above -1.5 dB
inline const juce::Colour green{ 0xff3ddc97 };      ///< "confirm" buttons; lit "solo" buttons
inline const juce::Colour meterGreen{ 0xff3ddc97 }; ///< level meters below -8 dB
inline const juce::Colour gold{ 0xffffd36b };       ///< level meters from -8 dB to -1.5 dB
inline const juce::Colour red{ 0xffff5252 };        ///< record
inline const juce::Colour orange{ 0xffffb86b };     ///< warnings and panel highlights

/** Colours of the look and feel that have no role of their own in the palette. */
inline const juce::Colour muteLit{ 0xfff0a35c };
inline const juce::Colour keycapFace{ 0xff2c3247 };
} // namespace Palette
