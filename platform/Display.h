#pragma once
// Whether a window can be shown: a display to show it on (X11 or Wayland).
// Programs that have a terminal form fall back to it where none exists.
bool DisplayAvailable();
