/*
 * Shows the comparison texts stored for the project and writes the stored comparison rows to a CSV
 * file. The texts are copied into the view once, when the window is built, while an export reads
 * the rows from the store at that moment. The window keeps only a reference to the store, so the
 * store has to outlive it. An export goes from the stored list through comparisonExportList and
 * comparisonCsv to the file.
 */
#include "ComparisonView.h"

#include "Control_DataBase.h"
#include "Value.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSaveFile>
#include <QTextEdit>
#include <QVBoxLayout>

std::vector<ComparisonExport> comparisonExportList(const Value& stored) {
  std::vector<ComparisonExport> list;
  for (size_t i = 0; i < stored.size(); ++i) {
    const Value& e = stored[i];
    // An entry that is a list holds rows, each itself a list of cells. Other entries are taken as
    // text, such as the date line and the titles that a comparison stores between its rows.
    if (e.isList()) {
      ComparisonExport rows;
      rows.isRows = true;
      for (size_t r = 0; r < e.size(); ++r) rows.rows.push_back(e[r].toTexts());
      list.push_back(rows);
    } else {
      list.push_back({e.toText(), {}, false});
    }
  }
  return list;
}

View_Model_Comparison::View_Model_Comparison(const Control_DataBase& cdb, const QString& projectName,
                                             const QString& workFolder, QWidget* parent)
    : QWidget(parent), cdb_(cdb), projectName_(projectName), workFolder_(workFolder) {
  setWindowTitle("View Model Comparison");
  resize(500, 400);
  setFont(QFont("Arial", 9));
  setStyleSheet("View_Model_Comparison{background:#D9E2F3;}");
  setAttribute(Qt::WA_StyledBackground);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  view_ = new QTextEdit(this);
  view_->setReadOnly(true);
  view_->setStyleSheet("background:white;border:1px solid black;");
  for (const QString& text : cdb.control_result_model_comparison) view_->append(text);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (const char* name : {"Export", "Cancel"}) {
    auto* b = new QPushButton(name, this);
    b->setFixedSize(60, 30);
    b->setStyleSheet("QPushButton{color:white;background:#4472C4;border:none;}");
    buttons->addWidget(b);
    if (QString(name) == "Export")
      connect(b, &QPushButton::clicked, this, &View_Model_Comparison::exportDialog);
    else
      connect(b, &QPushButton::clicked, this, &QWidget::close);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_, 1);
  layout->addLayout(buttons);
}

bool View_Model_Comparison::exportTo(const QString& path) const {
  // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write leaves
  // an earlier file of that name as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  file.write(comparisonCsv(comparisonExportList(cdb_.control_result_model_comparison_row)).toUtf8());
  return file.commit();
}

void View_Model_Comparison::exportDialog() {
  // The proposed name never overwrites an existing file.
  QString proposal = QString("%1/%2_model_comp.csv").arg(workFolder_, projectName_);
  // With P_model_comp.csv taken, P_model_comp(1).csv is tried next, then (2), until a name is
  // free.
  for (int k = 1; QFile::exists(proposal); ++k)
    proposal = QString("%1/%2_model_comp(%3).csv").arg(workFolder_, projectName_).arg(k);
  const QString path = QFileDialog::getSaveFileName(this, "Save file", proposal, "csv file (*.csv)");
  if (path.isEmpty()) {
    close();
    return;
  }
  exportTo(path);
}
