#include "DataSheets.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "ImportSteps.h"
#include "Model_DataBase.h"
#include "WindowStyle.h"

namespace {

// Cells under column names, drawn on demand, so a sheet of millions of cells
// opens at once. `text(row, column)` is a cell's text, empty where a row
// holds no such cell.
using CellText = std::function<QString(std::size_t, std::size_t)>;

class SheetModel : public QAbstractTableModel {
 public:
  SheetModel(std::size_t rows, QStringList names, CellText text, bool centred, QObject* parent)
      : QAbstractTableModel(parent), rows_(rows), names_(std::move(names)), text_(std::move(text)),
        centred_(centred) {}
  int rowCount(const QModelIndex& = {}) const override { return int(rows_); }
  int columnCount(const QModelIndex& = {}) const override { return names_.size(); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole) return text_(std::size_t(index.row()), std::size_t(index.column()));
    if (role == Qt::TextAlignmentRole && centred_) return int(Qt::AlignCenter);
    if (role == Qt::BackgroundRole && centred_) return QColor(Qt::white);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section < names_.size()) return names_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
  }

 private:
  std::size_t rows_;
  QStringList names_;
  CellText text_;
  bool centred_;
};

QTableView* sheetView(QWidget* parent, std::size_t rows, const QStringList& names, CellText text, bool centred) {
  auto* view = new QTableView(parent);
  view->setModel(new SheetModel(rows, names, std::move(text), centred, view));
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A number wrapped in a narrow column reads as two: one line, cut at its right.
  view->setWordWrap(false);
  view->setTextElideMode(Qt::ElideRight);
  return view;
}

void frame(QWidget* w) {
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  w->setWindowTitle(QStringLiteral("Data Sheet"));
  w->setGeometry(750, 400, 500, 400);
  applyWindowStyle(w);
}

}  // namespace

FileSheet::FileSheet(const Model_DataBase& record) {
  frame(this);
  auto* layout = new QVBoxLayout(this);
  // The view shares the table's block: the sheet holds no copy of the data.
  const DataColumns data = record.modelData();
  auto text = [data](std::size_t r, std::size_t c) {
    return std::int64_t(c) < data.cols() ? valueText(Value(data.at(std::int64_t(r), std::int64_t(c)))) : QString();
  };
  layout->addWidget(sheetView(this, std::size_t(data.rows()), record.model_file_upper_data, text, true));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  connect(ok, &QPushButton::clicked, this, &QWidget::close);
  layout->addWidget(ok);
}

FileSheet_Free::FileSheet_Free(std::vector<std::vector<data_import::Cell>> rows, const QStringList& names) {
  frame(this);
  auto* layout = new QVBoxLayout(this);
  auto shared = std::make_shared<const std::vector<std::vector<data_import::Cell>>>(std::move(rows));
  auto text = [shared](std::size_t r, std::size_t c) {
    const auto& row = (*shared)[r];
    return c < row.size() ? data_import::cell_text(row[c]) : QString();
  };
  auto* view = sheetView(this, shared->size(), names, text, false);
  view->horizontalHeader()->setDefaultSectionSize(60);
  view->verticalHeader()->setDefaultSectionSize(30);
  layout->addWidget(view);
}
