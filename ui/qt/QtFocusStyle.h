#pragma once
// Push buttons show the keyboard focus as a dotted frame inside the button,
// as the old dialogs did, so that it never looks like the thick frame of the
// default button.
class QPushButton;

void UseFocusFrame(QPushButton* button);
