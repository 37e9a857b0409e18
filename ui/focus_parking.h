#pragma once
// Disabling controls without handing the keyboard focus on. Qt moves the focus of a control
// being disabled to the next control in tab order, so a user's typing that started in it goes
// on in another control. The window was designed for a form library that leaves the focus
// nowhere instead: keys typed on reach no control until the user gives one the focus again.

#include <initializer_list>

class QWidget;

// Disables `controls`; when one of them holds the focus, the window takes it first, so the
// keys that follow reach no control.
void disableLeavingFocusNowhere(std::initializer_list<QWidget*> controls);
