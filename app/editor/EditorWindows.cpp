/*
 * Registers factories that build the diagram view and the overview map on demand.
 */
#include "EditorWindows.h"

#include "CView.h"
#include "EditorDialogs.h"
#include "MinMap.h"
#include "Model_DataBase.h"
#include "WindowHooks.h"

void installEditorWindows(WindowHooks& h) {
  h.CView = [](AppShell& shell, Model_DataBase& R, Control_DataBase& S, MyStack& stack) -> QWidget* {
    return new CView(R, S, shell, stack);
  };
  h.MinMap = [](AppShell& shell, Model_DataBase& R, Control_DataBase& S) -> QWidget* {
    // A record without a stored centre starts at (90, 60), the same default as ViewWindow.
    const Point2 centre{R.mpos.size() > 0 ? R.mpos[0] : 90, R.mpos.size() > 1 ? R.mpos[1] : 60};
    return new MinMap(R, S, shell, centre, R.mlen);
  };
  installDefaultEditorDialogs(editorDialogs());
}
