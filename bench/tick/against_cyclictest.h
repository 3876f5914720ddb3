// against_cyclictest.h - bench_tick --against-cyclictest.
#pragma once

// Runs the phases for `seconds` each, `runs` times over, and prints them
// (with the median ratios of the runs when there are several); the exit
// status.
int AgainstCyclictest(int seconds, int runs);
