#pragma once
// For tests of the main window without the other parts: fills every entry of
// the window table that a test has not installed. Windows say they are not
// available, the diagram area stays empty. The program installs every window
// (installAllWindows) and has no stand-ins.

struct WindowHooks;

void installDefaultWindows(WindowHooks& hooks);
