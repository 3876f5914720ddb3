// version.h - the version line of the banner and the V command.
#pragma once

#include "host/str.h"

// "Ver 3.2D Mar 1997 " and the suffix naming the range widening and the Y switch.
Line79 VersionText();
