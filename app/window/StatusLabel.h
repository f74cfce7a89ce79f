#pragma once

#include "window/painting/StatusLine.h"

namespace vexadaw
{

/** The top bar's one status line (see StatusLine: one line, scrolled when
    its text is wider than the line, the whole text on hover). */
using StatusLabel = ::StatusLine;

} // namespace vexadaw
