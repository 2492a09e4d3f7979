#pragma once
// Fills every entry of the window table that no part has installed: windows
// say they are not available yet, the diagram area stays empty.

struct WindowHooks;

void installDefaultWindows(WindowHooks& hooks);
