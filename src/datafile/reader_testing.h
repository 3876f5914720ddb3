// reader_testing.h - for tests: the pre-scan with its in-place parsing of
// plain lines switched off, to compare it with the general path.
#pragma once

// On (the default): plain lines are taken in the read block.
void SetPlainLinesInPlace(bool on);
