// status_file_testing.h - test seams of the network status file.
#pragma once

// Makes every status file location count as a network one, so the feature
// can run on a local temporary directory.
void SetNetworkTestOverride(bool on);
