/*
 * Builds a small window that stacks authors, citation and version under bold headings, with a
 * drawn line between the sections. All its text is set in the constructor, and closing the window
 * deletes it.
 */
#include "VORN.h"

#include "AppConstants.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
const QString Authors = QStringLiteral("The Velmora developers");
QLabel* heading(const QString& text) {
  auto* l = new QLabel(text);
  QFont f("Arial", 11);
  f.setBold(true);
  l->setFont(f);
  return l;
}
// The line is text, 21 box-drawing characters, so its length follows the label's font.
QLabel* rule() {
  auto* l = new QLabel(QString(21, QChar(0x2501)));
  l->setAlignment(Qt::AlignCenter);
  return l;
}
}  // namespace

VORN::VORN() {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  setWindowTitle("Information");
  setFont(QFont("Arial", 9));
  // With no selector the colour applies to the child labels too.
  setStyleSheet("background-color: #D9E2F3;");
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(heading("Authors"));
  lay->addWidget(new QLabel(Authors));
  lay->addWidget(rule());
  lay->addWidget(heading("Citation"));
  auto* citation = new QLabel(Authors + " (2021). Velmora (Version " + Version + ") [Computer software]. " +
                              HomepageUrl + " (" + SupportContact + ")");
  // Wrapped, the long citation does not force the window to its one-line width.
  citation->setWordWrap(true);
  lay->addWidget(citation);
  lay->addWidget(rule());
  lay->addWidget(heading("Version"));
  lay->addWidget(new QLabel("Version : " + Version));
  lay->addWidget(new QLabel("Release date : " + Date));
}
