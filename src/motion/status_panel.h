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

// Whether the panel is refreshed (the default). Tools that run the job on a
// screen nobody sees turn it off: the values are never shown, so nothing is
// formatted or written for them.
void SetPanelShown(bool shown);
bool PanelShown();
