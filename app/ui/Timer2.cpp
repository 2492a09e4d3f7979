#include "Timer2.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

Timer2::Timer2(const QString& runFolder) : folder_(runFolder) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  resize(400, 200);  // opens centred on the main window
  label_ = new QLabel("Text", this);
  label_->setFixedSize(380, 180);
  label_->setAlignment(Qt::AlignCenter);
  auto* stop = new QPushButton("Stop", this);  // the run cannot be stopped from here
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(label_);
  lay->addWidget(stop);
  connect(&timer_, &QTimer::timeout, this, &Timer2::tick);
  timer_.start(1000);
}

void Timer2::tick() {
  QFile f(folder_ + "/Timer.txt");
  if (!f.open(QIODevice::ReadOnly)) return;  // not written yet: keep the last text
  const QString text = QString::fromUtf8(f.readAll());
  label_->setText(text);
  const QStringList lines = text.split('\n');
  if (lines.size() < 2) return;
  static const QRegularExpression counts(QStringLiteral("\\(\\s*(\\d+)\\s*/\\s*(\\d+)\\s*\\)"));
  const auto m = counts.match(lines[1]);
  if (m.hasMatch() && m.captured(1).toLongLong() == m.captured(2).toLongLong()) {
    timer_.stop();
    QTimer::singleShot(3000, this, &QWidget::close);
  }
}
