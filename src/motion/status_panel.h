// status_panel.h - the live side panel: exposure count, current and desired axes.
#pragma once

// Labels with zero values in region 3; the cache is left as it was.
void DrawStatusPanel();
// Exposure count and the current values; only what differs from the cache
// unless force. Region 1 is selected afterwards.
void ShowCurrent(bool force);
// The desired values, likewise.
void ShowDesired(bool force);
// Every cache entry to 32767, so that the next refresh paints (almost) all.
void ResetPanelCache();
