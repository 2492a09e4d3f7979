/*
 * Fills five entries of the window table with functions that build a post-analysis window and show
 * it without waiting for it to close. The two effect windows ask for a refusal first, while the
 * others open directly. Three windows receive the engine folder and two the project folder.
 */
#include "PostWindows.h"

#include "ComparisonView.h"
#include "ComparisonWindow.h"
#include "ConditionalWindow.h"
#include "DescriptiveWindow.h"
#include "MediationWindow.h"
#include "MessageWindows.h"
#include "Model_DataBase.h"
#include "WindowHooks.h"

#include <QCoreApplication>
#include <QDir>

namespace {
// Worked out at each call, as applicationDirPath() needs the application object to exist.
QString engineFolder() { return QCoreApplication::applicationDirPath() + "/func"; }
}  // namespace

void installPostWindows(WindowHooks& hooks) {
  hooks.Descriptive_statistics = [](AppShell&, Model_DataBase& db, Control_DataBase& cdb) {
    auto* w = new Descriptive_statistics(db, cdb, projectFolder(db));
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
  };
  hooks.View_Model_Comparison = [](AppShell&, Model_DataBase& db, Control_DataBase& cdb) {
    auto* w = new View_Model_Comparison(cdb, db.model_name, projectFolder(db));
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
  };
  hooks.Model_comparison = [](AppShell& core, Model_DataBase& db, Control_DataBase& cdb) {
    auto* w = new Model_comparison(db, cdb, core, engineFolder());
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
  };
  hooks.ID_Effect_new = [](AppShell& core, Model_DataBase& db, Control_DataBase& cdb) {
    // Asked before construction, so no window appears for a refused model. The window repeats the
    // check before it computes.
    if (const QString why = EffectSlotsWindow::refusal(db, cdb); !why.isEmpty()) {
      showWarningFree(why, 0);
      return;
    }
    auto* w = new ID_Effect_new(db, cdb, core, engineFolder());
    // The window has no parent, so this attribute is what frees it on closing.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
  };
  hooks.MD_Effect_new = [](AppShell& core, Model_DataBase& db, Control_DataBase& cdb) {
    if (const QString why = EffectSlotsWindow::refusal(db, cdb); !why.isEmpty()) {
      showWarningFree(why, 0);
      return;
    }
    auto* w = new MD_Effect_new(db, cdb, core, engineFolder());
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
  };
}
