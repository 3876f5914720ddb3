// tick_testing.h - what tests see of the tick beyond what the program uses.
#pragma once

// Forbids the resting-ticks shortcut whatever UseRestingTicks says, so tests
// can compare a tool's run with the tick-by-tick path.
void ForbidRestingTicks(bool forbid);
