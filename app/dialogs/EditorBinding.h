#pragma once
// Puts the specification dialogs into the diagram editor's double-click table.

struct EditorDialogs;

void installEditorDialogWindows(EditorDialogs& dialogs);
