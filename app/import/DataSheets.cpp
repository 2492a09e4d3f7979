#include "DataSheets.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "ImportSteps.h"
#include "Model_DataBase.h"
#include "WindowStyle.h"

namespace {

// Rows of any length under column names; cells are drawn on demand, so a
// sheet of millions of cells opens at once.
template <typename Row, typename TextOf>
class SheetModel : public QAbstractTableModel {
 public:
  SheetModel(std::vector<Row> rows, QStringList names, TextOf text_of, bool centred, QObject* parent)
      : QAbstractTableModel(parent), rows_(std::move(rows)), names_(std::move(names)),
        text_of_(text_of), centred_(centred) {}
  int rowCount(const QModelIndex& = {}) const override { return int(rows_.size()); }
  int columnCount(const QModelIndex& = {}) const override { return names_.size(); }
  QVariant data(const QModelIndex& index, int role) const override {
    const auto& row = rows_[size_t(index.row())];
    if (role == Qt::DisplayRole)
      return size_t(index.column()) < row.size() ? text_of_(row[size_t(index.column())]) : QString();
    if (role == Qt::TextAlignmentRole && centred_) return int(Qt::AlignCenter);
    if (role == Qt::BackgroundRole && centred_) return QColor(Qt::white);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section < names_.size()) return names_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
  }

 private:
  std::vector<Row> rows_;
  QStringList names_;
  TextOf text_of_;
  bool centred_;
};

template <typename Row, typename TextOf>
QTableView* sheetView(QWidget* parent, std::vector<Row> rows, const QStringList& names, TextOf text_of, bool centred) {
  auto* view = new QTableView(parent);
  view->setModel(new SheetModel<Row, TextOf>(std::move(rows), names, text_of, centred, view));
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
  auto text = [](double v) { return valueText(Value(v)); };
  layout->addWidget(sheetView(this, record.model_file_lower_data, record.model_file_upper_data, text, true));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  connect(ok, &QPushButton::clicked, this, &QWidget::close);
  layout->addWidget(ok);
}

FileSheet_Free::FileSheet_Free(std::vector<std::vector<data_import::Cell>> rows, const QStringList& names) {
  frame(this);
  auto* layout = new QVBoxLayout(this);
  auto* view = sheetView(this, std::move(rows), names, data_import::cell_text, false);
  view->horizontalHeader()->setDefaultSectionSize(60);
  view->verticalHeader()->setDefaultSectionSize(30);
  layout->addWidget(view);
}
