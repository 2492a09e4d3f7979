// The two effect windows offscreen on models drawn in code: counts, boxes,
// pages, what each box offers, moderated edges and their values, and the
// conditional effects computed from stored tables.
#include "ConditionalWindow.h"
#include "DataMaker.h"
#include "EffectWindowFixture.h"
#include "ExportFiles.h"
#include "FakeShell.h"
#include "MediationWindow.h"
#include "ModelFixture.h"

#include <QFrame>
#include <QPushButton>

#include <functional>
#include <QPushButton>

namespace {

Rows someRows(int columns) {
  Rows d;
  for (int i = 0; i < 10; ++i) {
    std::vector<double> row;
    for (int c = 0; c < columns; ++c) row.push_back(std::sin(1.0 + i * (c + 1)));
    d.push_back(row);
  }
  return d;
}

// A column and a component share the name "Mood"; Mood -> F2 -> F3.
Project clashModel() {
  Project p = makeProject({"a", "b", "c", "d", "e", "Mood"}, someRows(6));
  addComponent(p.R, "Mood", {"a", "b"});
  addComponent(p.R, "F2", {"c", "d"});
  addComponent(p.R, "F3", {"e", "Mood"});
  addPath(p.R, 0, 1);
  addPath(p.R, 1, 2);
  DataMaker(p.R);
  return p;
}

bool shown(QWidget* w, const EffectSlotsWindow& window, int slot) { return w->isVisibleTo(window.slotFrame(slot)); }

Value f32(int rows, int cols, float start) {
  Value::F32 a;
  a.shape = {rows, cols};
  for (int i = 0; i < rows * cols; ++i) a.data.push_back(start + 0.01f * float(i % cols));
  return Value(std::move(a));
}

// Seven-column table rows with the estimate in column 4.
Value table(const std::vector<double>& estimates) {
  Value rows = Value::list();
  for (double e : estimates) rows.append(Value::list({1, 0, 0, e, 0.0, 0.0, 0.0}));
  return rows;
}

// Components A, B, Stress, C, D; terms C x D and A x Stress, both into B, and A -> B.
Project interactionModel() {
  Project p = makeProject({"a1", "a2", "b1", "b2", "s1", "s2", "c1", "d1"}, someRows(8));
  p.R.model_analysis_flag = AnalysisType::Interaction;
  addComponent(p.R, "A", {"a1", "a2"});
  addComponent(p.R, "B", {"b1", "b2"});
  addComponent(p.R, "Stress", {"s1", "s2"});
  addComponent(p.R, "C", {"c1"});
  addComponent(p.R, "D", {"d1"});
  addInteraction(p.R, {3, 4});
  addInteraction(p.R, {0, 2});
  addPath(p.R, 0, 1);
  addPath(p.R, 0, 1, 99.0, PathType::InteractionToComponent);
  addPath(p.R, 1, 1, 99.0, PathType::InteractionToComponent);
  DataMaker(p.R);
  p.R.model_run_output_var = {1};
  // Stored results of one group and four replicates: eight weights and
  // loadings, and the paths A -> B, (C x D) -> B, (A x Stress) -> B.
  Value tables = Value::list();
  for (int e = 0; e < 8; ++e) tables.append(Value::list());
  tables.append(table({0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 1.0, 1.0}));
  tables.append(table({0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 1.0, 1.0}));
  tables.append(table({0.5, 0.7, 0.2}));
  p.S.control_run_output1.insert(0, tables);
  p.S.control_run_output0.insert(0, Value::list({Value::list({1})}));  // the observed flag alone
  Value etc = Value::list();
  for (int e = 0; e < 6; ++e) etc.append(Value::list());
  etc.append(f32(8, 4, 0.9f));
  etc.append(f32(8, 4, 0.9f));
  etc.append(f32(3, 4, 0.3f));
  p.S.control_run_output2.insert(0, etc);
  return p;
}

}  // namespace

class TestEffectWindows : public QObject {
  Q_OBJECT
 private slots:
  void countsBoxesAndPages() {
    Project p = clashModel();
    FakeShell shell;
    ID_Effect_new w(p.R, p.S, shell, "");
    QCOMPARE(w.windowTitle(), QString("Mediation Analysis"));
    QCOMPARE(w.size(), QSize(600, 490));
    // Arial 9 reaches the styled buttons too.
    w.show();
    QCOMPARE(QFontInfo(w.runButton()->font()).pointSize(), 9);
    QCOMPARE(QFontInfo(w.countField(0)->font()).pointSize(), 9);
    QVERIFY(w.findChild<QLabel*>("modelLine")->font().bold());
    for (const char* bad : {"0", "8", "2.5", "x", ""}) {
      confirmCount(w, 0, bad);
      QCOMPARE(w.confirmedCount(0), 0);
      QCOMPARE(w.countField(0)->text(), QString());
    }
    confirmCount(w, 0, " 7 ");
    QCOMPARE(w.confirmedCount(0), 7);
    for (int t = 0; t < 8; ++t) {
      QVERIFY(shown(w.box(0, t), w, 0));
      QCOMPARE(w.box(0, t)->isEnabled(), t == 0);
    }
    for (int e = 0; e < 7; ++e) QVERIFY(shown(w.arrow(0, e), w, 0));
    QCOMPARE(int(w.nodes(0).size()), 8);

    w.clear(0);
    QCOMPARE(w.confirmedCount(0), 0);
    QVERIFY(!shown(w.box(0, 0), w, 0));
    QVERIFY(w.nodes(0).empty());

    confirmCount(w, 1, "2");
    for (int k = 0; k < 10; ++k) w.addPage();
    QCOMPARE(w.pageCount(), 8);
    QCOMPARE(w.currentPage(), 0);
    w.countField(1)->setText("5");  // typed but not confirmed
    w.showPage(3);
    QVERIFY(!w.slotFrame(1)->isVisibleTo(&w));
    QVERIFY(w.slotFrame(9)->isVisibleTo(&w));
    w.showPage(0);
    QCOMPARE(w.countField(1)->text(), QString("2"));
    QVERIFY(w.pageButton(0)->styleSheet().contains("red"));
    QVERIFY(!w.pageButton(3)->styleSheet().contains("red"));

    // Run without a chosen node says so, stays open and stores nothing.
    w.run();
    QCOMPARE(errorText(), noPathChosenMessage());
    QVERIFY(w.isVisible());
    QVERIFY(p.S.control_mdl_all_result.isEmpty());
    QCOMPARE(shell.rebuilt, 0);
    closeErrors();
  }

  // The conditional window with nothing to compute: no path, or a path of a
  // lone node (the first box picked in a confirmed slot), says why and stays
  // open for the path to be finished.
  void aConditionalRunWithoutAnEdgeSaysWhy() {
    struct Case {
      const char* what;
      std::function<void(MD_Effect_new&)> choose;
      QString message;
    };
    const std::vector<Case> cases = {
        {"nothing confirmed", [](MD_Effect_new&) {}, noPathChosenMessage()},
        {"confirmed, nothing chosen", [](MD_Effect_new& w) { confirmCount(w, 1, "2"); }, noPathChosenMessage()},
        {"a lone node",
         [](MD_Effect_new& w) {
           confirmCount(w, 2, "1");
           QVERIFY(pick(w, 2, 0, "A"));
         },
         oneNodePathMessage(2)},
    };
    for (const Case& c : cases) {
      Project p = interactionModel();
      FakeShell shell;
      MD_Effect_new w(p.R, p.S, shell, VELMORA_FUNC_DIR);
      w.show();
      c.choose(w);
      w.run();
      QVERIFY2(errorText() == c.message, c.what);
      QVERIFY2(w.isVisible(), c.what);
      QVERIFY(p.S.control_result_md_effect_row.isEmpty());
      QCOMPARE(shell.rebuilt, 0);
      closeErrors();
    }
  }

  void choicesFollowThePatternAndTheNodeKind() {
    Project p = clashModel();
    FakeShell shell;
    ID_Effect_new w(p.R, p.S, shell, "");
    confirmCount(w, 0, "3");
    QCOMPARE(items(w.box(0, 0)),
             (QStringList{"Select", "======", "Mood", "F2", "F3", "======", "a", "b", "c", "d", "e", "Mood"}));
    // The indicator Mood, not the component of that name.
    QVERIFY(pick(w, 0, 0, "Mood", 0));
    QCOMPARE(w.nodes(0)[0].kind, 0);
    QCOMPARE(w.nodes(0)[0].index, 5);
    QCOMPARE(items(w.box(0, 1)), (QStringList{"Select", "======", "F3"}));
    QVERIFY(w.box(0, 1)->isEnabled());

    confirmCount(w, 0, "3");
    QVERIFY(pick(w, 0, 0, "Mood", 1));
    QCOMPARE(items(w.box(0, 1)), (QStringList{"Select", "======", "F2", "======", "a", "b"}));
    QVERIFY(pick(w, 0, 1, "F2") && pick(w, 0, 2, "F3"));
    QCOMPARE(items(w.box(0, 3)), (QStringList{"Select", "======", "======", "e", "Mood"}));
    // A new pick in box 2 unsets the later nodes and empties the boxes after the next.
    QVERIFY(pick(w, 0, 1, "a", 0));
    QCOMPARE(w.nodes(0)[2].kind, -1);
    QCOMPARE(items(w.box(0, 2)), (QStringList{"Select", "======", "Mood"}));
    QCOMPARE(w.box(0, 3)->count(), 0);
    QVERIFY(!w.box(0, 3)->isEnabled());
  }

  // A path stopped before its last node is refused with a message; nothing is stored.
  void anUnfinishedChainIsRefused() {
    Project p = clashModel();
    FakeShell shell;
    ID_Effect_new w(p.R, p.S, shell, "");
    w.show();
    confirmCount(w, 0, "1");
    QVERIFY(pick(w, 0, 0, "Mood") && pick(w, 0, 1, "F2"));
    confirmCount(w, 1, "3");
    QVERIFY(pick(w, 1, 0, "Mood") && pick(w, 1, 1, "F2") && pick(w, 1, 2, "F3"));
    w.run();
    QCOMPARE(errorText(), unfinishedPathMessage(1, 4));
    QVERIFY(w.isVisible());
    QVERIFY(p.S.control_mdl_all_result.isEmpty());
    QCOMPARE(shell.rebuilt, 0);
    closeErrors();
  }

  // The conditional window refuses an unfinished chain as the mediation one does.
  void anUnfinishedModeratedChainIsRefused() {
    Project p = interactionModel();
    FakeShell shell;
    MD_Effect_new w(p.R, p.S, shell, VELMORA_FUNC_DIR);
    w.show();
    confirmCount(w, 0, "2");
    QVERIFY(pick(w, 0, 0, "a1", 0) && pick(w, 0, 1, "A"));
    w.run();
    QCOMPARE(errorText(), unfinishedPathMessage(0, 3));
    QVERIFY(w.isVisible());
    QVERIFY(p.S.control_result_md_effect_row.isEmpty());
    QCOMPARE(shell.rebuilt, 0);
    closeErrors();
  }

  // A 2nd-order model offers no indicators: its lists never end at a separator.
  void noListEndsAtASeparator() {
    Project p = makeProject({"a", "b", "c", "d"}, someRows(4));
    p.R.model_analysis_flag = AnalysisType::SecondOrder;
    addComponent(p.R, "F1", {"a", "b"});
    addComponent(p.R, "F2", {"c", "d"});
    addHigher(p.R, "H", {"F1"});
    addPath(p.R, 0, 1);
    DataMaker(p.R);
    FakeShell shell;
    ID_Effect_new w(p.R, p.S, shell, "");
    confirmCount(w, 0, "2");
    QCOMPARE(items(w.box(0, 0)), (QStringList{"Select", "======", "F1", "F2", "H"}));
    QVERIFY(pick(w, 0, 0, "F1"));
    QCOMPARE(items(w.box(0, 1)), (QStringList{"Select", "======", "F2"}));
    QVERIFY(pick(w, 0, 1, "F2"));
    QCOMPARE(items(w.box(0, 2)), QStringList{"Select"});
  }

  // A next box with nothing to offer says why beside the buttons, in a
  // sentence that fits its place; a pick that offers something again, or a
  // new count, takes the sentence away. H holds F1 and F3; only F1 -> F2 is drawn.
  void anEmptyNextBoxSaysWhy() {
    Project p = makeProject({"a", "b", "c", "d", "e", "f"}, someRows(6));
    p.R.model_analysis_flag = AnalysisType::SecondOrder;
    addComponent(p.R, "F1", {"a", "b"});
    addComponent(p.R, "F2", {"c", "d"});
    addComponent(p.R, "F3", {"e", "f"});
    addHigher(p.R, "H", {"F1", "F3"});
    addPath(p.R, 0, 1);
    DataMaker(p.R);
    FakeShell shell;
    for (auto* w : std::initializer_list<EffectSlotsWindow*>{new ID_Effect_new(p.R, p.S, shell, ""),
                                                             new MD_Effect_new(p.R, p.S, shell, "")}) {
      std::unique_ptr<EffectSlotsWindow> owned(w);
      const QString title = w->windowTitle();
      QLabel* reason = w->noNextReason(0);
      confirmCount(*w, 0, "2");
      QVERIFY2(reason->text().isEmpty(), qPrintable(title));
      struct Case {
        QString node, why;
      };
      for (const Case& c : {Case{"F3", "No path leaves \"F3\", a 1st-order component of \"H\": its paths start at \"H\"."},
                            Case{"F2", "No path leaves \"F2\": end the path there with a smaller Number of Paths."},
                            Case{"F1", ""}}) {
        QVERIFY2(pick(*w, 0, 0, c.node), qPrintable(title + " " + c.node));
        QCOMPARE(reason->text(), c.why);
        if (c.why.isEmpty()) continue;
        QCOMPARE(items(w->box(0, 1)), QStringList{"Select"});
        QVERIFY(reason->isVisibleTo(w->slotFrame(0)));
        QVERIFY2(reason->heightForWidth(reason->width()) <= reason->height(), qPrintable(c.why));
      }
      // At the second node: F1 -> F2 leads nowhere, and a new count forgets it.
      QVERIFY(pick(*w, 0, 1, "F2"));
      QVERIFY(reason->text().startsWith("No path leaves \"F2\""));
      confirmCount(*w, 0, "1");
      QVERIFY(reason->text().isEmpty());
    }
  }

  void moderatedEdgesAndTheirValues() {
    Project p = interactionModel();
    FakeShell shell;
    MD_Effect_new w(p.R, p.S, shell, VELMORA_FUNC_DIR);
    QCOMPARE(w.windowTitle(), QString("Conditional Process Analysis"));
    confirmCount(w, 0, "4");
    QCOMPARE(w.confirmedCount(0), 0);
    confirmCount(w, 0, "1");
    QVERIFY(pick(w, 0, 0, "a1", 0) && pick(w, 0, 1, "A"));
    QCOMPARE(w.nodes(0)[0].kind, 0);

    confirmCount(w, 1, "1");
    QVERIFY(pick(w, 1, 0, "A") && pick(w, 1, 1, "B"));
    // Only A x Stress moderates A -> B; C x D, listed first, does not.
    const ModeratedNode& a = w.nodes(1)[0];
    QCOMPARE(a.kind, 2);
    QCOMPARE(a.m.value_or(-1), 1);
    QCOMPARE(a.row1.value_or(-1), 6);
    QVERIFY(shown(w.moderatorLabel(1, 0, 0), w, 1));
    QVERIFY(!shown(w.moderatorLabel(1, 0, 1), w, 1));
    QCOMPARE(w.moderatorLabel(1, 0, 0)->text(), QString("Stres.. : "));
    QCOMPARE(w.moderatorLabel(1, 0, 0)->toolTip(), QString("Stress"));
    QCOMPARE(w.moderatorField(1, 0, 0)->text(), QString("0.000"));

    // Whole numbers are taken (a typed -1 too); 1.5 keeps the last one.
    for (const auto& [text, value] : std::vector<std::pair<QString, int>>{{"3", 3}, {"-1", -1}, {"1.5", -1}, {"2", 2}}) {
      w.moderatorField(1, 0, 0)->setText(text);
      QCOMPARE(w.nodes(1)[0].value1.value_or(99), value);
    }
    const auto paths = conditionalPaths({w.nodes(0), w.nodes(1)});
    QCOMPARE(QByteArray(conditionalRequest(paths).constData()),
             QByteArray("3\n2\n0 1 0 1 1 0 5\n2\n2 1 1 7 2 1 2 0 0 0 "));

    w.run();
    QCOMPARE(shell.rebuilt, 1);
    const Value& rows = p.S.control_result_md_effect_row;
    QCOMPARE(int(rows.size()), 4);
    QCOMPARE(rows[1].toText(), QString("Conditional Process Analysis (Model : 1)\n"));
    const Value& table = rows[2];
    QCOMPARE(table[0].toTexts().mid(0, 4), (QStringList{"1", QString::fromUtf8("a1 → A"), "", "0.9"}));
    // The narrow label alone cuts the moderator's name; the table and the export keep it whole.
    QCOMPARE(table[1][2].toText(), QString::fromUtf8("Stress=2 in A → B"));
    QCOMPARE(table[1][3].toText().toDouble(), 0.5 + 2 * 0.2);
    const QString report = p.S.control_mdl_all_result.join("");
    QVERIFY(report.contains(QString::fromUtf8("Stress=2 in A → B")));
    QVERIFY(report.contains("0.900"));
    QCOMPARE(p.R.result_md_effect, p.R.model_result_post_add);
    const QString file = effectFileText(p.S.control_result_md_effect_div.at(0), true);
    QVERIFY(file.contains(QString::fromUtf8("Index,Paths,Conditions,Estimate,SE,95%CI(L),95%CI(U)\n1,a1 → A,,0.9,")));

    // Clear forgets the slot and puts the shown field back to its preset.
    w.clear(1);
    QCOMPARE(w.moderatorField(1, 0, 0)->text(), QString("0.000"));
    QVERIFY(!shown(w.moderatorField(1, 0, 0), w, 1));
  }

  // Runs that cannot be computed say why and store nothing.
  void refusedRunsStoreNothing() {
    struct Case {
      const char* name;
      void (*edit)(Project&);
      const char* message;
    };
    const Case cases[] = {
        {"no stored results", [](Project& p) { p.S.control_run_output1.insert(0, Value::list()); },
         "The model has no stored results to analyse."},
        // As a run with a bootstrap count of 0 stores it: one replicate column of zeros.
        {"no bootstrap sample",
         [](Project& p) {
           p.R.Estimation_data[EstimationSlot::nbt] = 0;
           Value etc = p.S.control_run_output2.at(0);
           for (int e : {6, 7, 8}) etc[std::size_t(e)] = f32(e == 8 ? 3 : 8, 1, 0.f);
           p.S.control_run_output2.insert(0, etc);
         },
         "The model was run without bootstrap samples"},
        {"a third term on the edge",
         [](Project& p) {
           addInteraction(p.R, {0, 3});
           addPath(p.R, 2, 1, 99.0, PathType::InteractionToComponent);
           addInteraction(p.R, {4, 0});
           addPath(p.R, 3, 1, 99.0, PathType::InteractionToComponent);
           DataMaker(p.R);
         },
         "moderated by more than two interaction terms"},
    };
    for (const Case& c : cases) {
      Project p = interactionModel();
      c.edit(p);
      FakeShell shell;
      MD_Effect_new w(p.R, p.S, shell, VELMORA_FUNC_DIR);
      confirmCount(w, 0, "1");
      QVERIFY(pick(w, 0, 0, "A") && pick(w, 0, 1, "B"));
      w.run();
      QVERIFY2(errorText().contains(c.message), qPrintable(QString(c.name) + ": " + errorText()));
      QVERIFY(p.S.control_mdl_all_result.isEmpty());
      QVERIFY(p.S.control_result_md_effect_row.isEmpty());
      QCOMPARE(shell.rebuilt, 0);
      closeErrors();
    }
  }
};

QTEST_MAIN(TestEffectWindows)
#include "test_post_effect_windows.moc"
