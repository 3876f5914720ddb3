// kestrel_fracture_testing.h - the seam the tests of the progress line use.
#pragma once

#include <functional>

// The progress line's clock (seconds) in place of the real one, and no
// thread redrawing it; an empty function puts the real clock back.
void SetFractureClockForTesting(std::function<double()> seconds);
