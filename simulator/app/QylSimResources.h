#pragma once
// Names of the simulator's own resources and its string 101.

// The program icon (resource 128): ICON for the window, BITMAP for the
// About box's picture; both PNG.
inline constexpr const char* kQylSimIconName = "128";
inline constexpr const char* kQylSimIconBitmap = "QYLSIM_ICON";

// String 101: the window menu's entry for the About box.
inline constexpr const char* kStrAboutMenu = "&About QylSim...";
// The About command's number in the window menu.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;
