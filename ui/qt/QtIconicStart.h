#pragma once
// A program started minimised asks the desktop for an iconic first map
// (X11: the initial state of WM_HINTS), so its window never shows normal
// first. Where the desktop has no such request it does nothing, and the
// window's own minimised state is what the desktop gets.
class QWidget;

void PrepareIconicStart(QWidget* top);

// Minimises a top window; one not yet shown starts iconic, unactivated.
void ShowMinimised(QWidget* top);
