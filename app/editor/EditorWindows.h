#pragma once
// The model editor on the main screen: installs the diagram view and the
// overview map into the window table, and the "not available" stand-ins of
// the specification dialogs that a double click opens.

struct WindowHooks;

void installEditorWindows(WindowHooks& hooks);
