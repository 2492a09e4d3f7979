#pragma once
// Installs the windows of the data import into the program's window table:
// New_Model (command 0), FileSheet (4), MissingValueCheckOption (37) and
// Select_Group (the "multiple groups" switch).

struct WindowHooks;

void installImportWindows(WindowHooks& hooks);
