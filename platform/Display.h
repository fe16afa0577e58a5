#pragma once
// Whether a window can be shown: on Linux a display to show it on (X11 or
// Wayland); on Windows a visible window station (a desktop session, not a
// service), and under Wine the host's display. Programs that have a
// terminal form fall back to it where none exists.
bool DisplayAvailable();
