#include "New_Model.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QVBoxLayout>

#include "ActivityLog.h"
#include "AppShell.h"
#include "DataSheets.h"
#include "DelimiterHint.h"
#include "ImportSteps.h"
#include "MessageWindows.h"
#include "MissingValueWindows.h"
#include "Model_DataBase.h"
#include "WindowPlacement.h"
#include "WindowStyle.h"
#include "import_limits.h"

#include <memory>
#include <new>

namespace {

const QString kQuestionStart = QStringLiteral("Are there variable names on the first row?");
const QString kQuestionReset = QStringLiteral("Are there variable names on the first line?");

// A note wraps: a long one makes the window taller, never wider than the screen.
QLabel* redNote(const QString& text, QWidget* parent) {
  auto* note = new QLabel(text, parent);
  note->setStyleSheet(QStringLiteral("color: red;"));
  note->setWordWrap(true);
  return note;
}

// An empty or relative location is taken from the working folder.
QString saveLocation(const QLineEdit* field) { return QDir(field->text().trimmed()).absolutePath(); }

}  // namespace

New_Model::New_Model(AppShell& shell, Model_DataBase& record, Control_DataBase& store)
    : shell_(shell), record_(record), store_(store) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  setWindowTitle(QStringLiteral("New Model"));
  resize(460, 290);
  applyWindowStyle(this);

  auto* grid = new QGridLayout;
  name_note_ = redNote(QStringLiteral("Insert name"), this);
  name_ = new QLineEdit(this);
  file_note_ = redNote(QStringLiteral("File does not exist"), this);
  file_ = new QLineEdit(this);
  location_ = new QLineEdit(QDir::currentPath(), this);
  auto* file_button = new QPushButton(QStringLiteral("File"), this);
  auto* dir_button = new QPushButton(QStringLiteral("Dir"), this);
  grid->addWidget(name_note_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Name of Project: "), this), 1, 0);
  grid->addWidget(name_, 1, 1);
  grid->addWidget(file_note_, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("Raw Data File: "), this), 3, 0);
  grid->addWidget(file_, 3, 1);
  grid->addWidget(file_button, 3, 2);
  grid->addWidget(new QLabel(QStringLiteral("Save Location: "), this), 4, 0);
  grid->addWidget(location_, 4, 1);
  grid->addWidget(dir_button, 4, 2);

  options_ = new QGroupBox(QStringLiteral("Additional option"), this);
  auto* box = new QGridLayout(options_);
  question_ = new QLabel(kQuestionStart, options_);
  yes_ = new QRadioButton(QStringLiteral("Yes"), options_);
  no_ = new QRadioButton(QStringLiteral("No"), options_);
  yes_->setChecked(true);
  delimiters_ = new QComboBox(options_);
  delimiters_->addItems(data_import::delimiter_names());
  box->addWidget(question_, 0, 0);
  box->addWidget(yes_, 0, 1);
  box->addWidget(no_, 0, 2);
  box->addWidget(new QLabel(QStringLiteral("Delimiter option (available in text files)"), options_), 1, 0);
  box->addWidget(delimiters_, 1, 1, 1, 2);
  options_->setEnabled(false);

  ok_ = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  show_data_ = new QPushButton(QStringLiteral("Show Data"), this);
  setCommandEnabled(ok_, false);
  setCommandEnabled(show_data_, false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(show_data_);
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(options_);
  layout->addLayout(buttons);

  connect(name_, &QLineEdit::textChanged, this, &New_Model::IsNameExist);
  // The name is checked against the chosen save location, so a new location checks it again.
  connect(location_, &QLineEdit::textChanged, this, &New_Model::IsNameExist);
  connect(file_, &QLineEdit::textChanged, this, &New_Model::IsDataExist);
  connect(delimiters_, &QComboBox::currentTextChanged, this, [this] {
    if (file_ok_) file_note_->setText(delimiterNote());
    fitNotes();
  });
  connect(file_button, &QPushButton::clicked, this, &New_Model::OpenFile);
  connect(dir_button, &QPushButton::clicked, this, &New_Model::OpenDir);
  connect(show_data_, &QPushButton::clicked, this, &New_Model::ShowData);
  connect(ok_, &QPushButton::clicked, this, &New_Model::YES);
  connect(cancel, &QPushButton::clicked, this, &QWidget::close);
}

QString New_Model::ItoS(int n) {
  QString letters;
  while (n > 0) {
    letters += QChar(u'A' + n % 26);
    n /= 26;
  }
  return letters;
}

void New_Model::IsNameExist() {
  const NameCheck check = checkProjectName(name_->text(), saveLocation(location_));
  name_note_->setText(nameCheckNote(check));
  name_ok_ = check == NameCheck::Accepted;
  updateOk();
  fitNotes();
}

void New_Model::IsDataExist() {
  const QString path = file_->text().trimmed();
  file_ok_ = false;
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    file_note_->setText(path.isEmpty() ? QStringLiteral("Insert file name please.") : QStringLiteral("File not exist."));
    setCommandEnabled(show_data_, false);
    AddOptionAble(false);
  } else {
    kind_ = data_import::file_kind(path);
    ChangeDelimiter(path);  // typed, pasted or picked: the delimiter follows the extension
    setCommandEnabled(show_data_, true);
    AddOptionAble(true);
    file_note_->setText(delimiterNote());
    file_ok_ = true;
  }
  updateOk();
  fitNotes();
}

void New_Model::fitNotes() {
  // A layout whose height follows its width leaves the window's least height
  // open: the wrapped notes would be cut without this.
  QLayout* lay = layout();
  if (!lay) return;
  lay->activate();
  const int needed = lay->hasHeightForWidth() ? lay->totalHeightForWidth(width()) : lay->totalSizeHint().height();
  if (needed > height()) resize(width(), needed);
  if (isVisible()) keepInside(*this);
}

void New_Model::AddOptionAble(bool on) {
  options_->setEnabled(on);
  if (!on) {
    question_->setText(kQuestionReset);
    yes_->setChecked(true);
  }
}

void New_Model::ChangeDelimiter(const QString& path) {
  if (path.endsWith(u't')) {
    delimiters_->setEnabled(true);
    delimiters_->setCurrentText(QStringLiteral("Tab"));
  } else if (path.endsWith(u'v')) {
    delimiters_->setEnabled(true);
    delimiters_->setCurrentText(QStringLiteral("Comma"));
  } else {
    delimiters_->setEnabled(false);
  }
}

void New_Model::OpenFile() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Call raw file"), QString(),
                                                    QStringLiteral("excel files(*.xlsx);;csv files(*.csv);;text files(*.txt)"));
  if (path.isEmpty()) return;
  file_->setText(path);
}

void New_Model::OpenDir() {
  const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Directory"));
  if (!dir.isEmpty()) location_->setText(dir);
}

void New_Model::updateOk() { setCommandEnabled(ok_, name_ok_ && file_ok_); }

QString New_Model::delimiterNote() const {
  if (kind_ != data_import::FileKind::Csv && kind_ != data_import::FileKind::Txt) return {};
  return delimiterHint(firstLineOf(file_->text().trimmed()), readOptions().delimiter);
}

data_import::ReadOptions New_Model::readOptions() const {
  return {kind_, data_import::delimiter_of(delimiters_->currentText()), yes_->isChecked()};
}

void New_Model::ShowData() {
  if (preview_) return;  // one reading at a time
  // Read off the window's thread: a file's first rows can still be long.
  const QString path = file_->text().trimmed();
  const data_import::ReadOptions options = readOptions();
  auto preview = std::make_shared<data_import::DataPreview>();
  preview_ = QThread::create([path, options, preview] { *preview = data_import::read_preview(path, options); });
  preview_->setParent(this);
  setCommandEnabled(show_data_, false);
  connect(preview_, &QThread::finished, this, [this, preview] {
    preview_->deleteLater();
    preview_ = nullptr;
    setCommandEnabled(show_data_, QFileInfo(file_->text().trimmed()).isFile());
    if (!preview->status.ok) {
      showWarningFree(preview->status.message);
      return;
    }
    // A window of this one: the modal New Model would otherwise block it.
    auto* sheet = new FileSheet_Free(std::move(preview->rows), preview->names);
    sheet->setParent(this, sheet->windowFlags() | Qt::Window);
    sheet->show();
  });
  preview_->start();
}

New_Model::~New_Model() {
  if (preview_) preview_->wait();
}

void New_Model::YES() {
  const QString name = name_->text().trimmed();
  const QString file = file_->text().trimmed();
  const QString location = saveLocation(location_);
  // The location may have gained the project since the name was typed.
  const NameCheck check = checkProjectName(name, location);
  if (check != NameCheck::Accepted) {
    IsNameExist();
    return;
  }

  // A file read with a delimiter it does not use becomes one column of missing cells.
  if (const QString hint = delimiterNote(); !hint.isEmpty()) {
    showWarningFree(hint);
    return;
  }

  const bool names_in_first_row = yes_->isChecked();
  // The code of a fresh record; the missing-value window may change it next.
  const auto data = data_import::import_data_file(file, readOptions(), -9999.0);
  if (!data.status.ok) {
    close();
    showWarningFree(data.status.message);
    return;
  }

  // The new project and its missing-value window are made in memory first: a
  // table this machine cannot hold fails here, before any folder or file is
  // made, and the open project stays as it was.
  Model_DataBase next;
  Control_DataBase nextStore;
  std::unique_ptr<ShowMissingValue> missing;
  try {
    fillNewProject(next, nextStore, data, name, file, location, names_in_first_row);
    if (!data.missing.empty()) missing = std::make_unique<ShowMissingValue>(data.missing, record_, store_, shell_);
  } catch (const std::bad_alloc&) {
    close();
    showWarningFree(data_import::kTooLargeMessage);
    return;
  }
  QString error;
  if (!createProjectFiles(location, name, &error)) {
    close();
    showWarningFree(error);
    return;
  }

  Model_DataBase& R = record_;
  Control_DataBase& S = store_;
  R = std::move(next);
  S = std::move(nextStore);
  shell_.MenuBarChange();
  shell_.MenuBarChange3();
  close();
  shell_.ChangeMenuBar0(R.group_var_idx, R.model_analysis_flag);
  shell_.EnableDescriptiveStatistics(true);
  shell_.initUI(R, S);
  shell_.saveProject(R, S);
  if (missing) missing.release()->show();  // deletes itself on close
  ReportCode(R.control_err_path, QStringLiteral("100"));
}
