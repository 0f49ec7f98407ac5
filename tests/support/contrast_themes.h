// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/system_colours.h"

// The colours of Windows' own high-contrast themes, as its Settings lists
// them, for tests and pictures of a setting a test machine cannot switch on.
toolkit::SystemColours highContrastBlack();
toolkit::SystemColours highContrastWhite();
