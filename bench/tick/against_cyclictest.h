// against_cyclictest.h - bench_tick --against-cyclictest.
#pragma once

// Runs the phases for `seconds` each and prints them; the exit status.
int AgainstCyclictest(int seconds);
