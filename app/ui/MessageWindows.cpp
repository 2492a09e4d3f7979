#include "MessageWindows.h"

#include "AppConstants.h"
#include "WindowPlacement.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int Margin = 10, Spacing = 8;
}

MessageWindow::MessageWindow(const QString& title, const QString& text, QSize least) : least_(least) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  setWindowTitle(title);
  setFont(QFont("Arial", 9));
  setStyleSheet("background-color: #D9E2F3;");
  label_ = new QLabel(text);
  label_->setObjectName("message");
  label_->setAlignment(Qt::AlignCenter);
  label_->setWordWrap(true);
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A text taller than the screen can still be read to its end.
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setWidget(label_);
  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("ok");
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QWidget::close);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addStretch(1);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(Margin, Margin, Margin, Margin);
  lay->setSpacing(Spacing);
  lay->addWidget(scroll_, 1);
  lay->addLayout(buttons);
  fitInto();
}

void MessageWindow::fitInto(const QRect& given) {
  // Measured as shown: a style sheet changes the button's and the label's
  // sizes once it is applied, and a window measured before would be short.
  ensurePolished();
  const QRect available = given.isValid() ? given : availableArea(*this);
  const QSize room = available.isValid() ? available.size() : QSize(1 << 14, 1 << 14);
  const int chrome = 2 * Margin + Spacing + ok_->sizeHint().height();
  const QFontMetrics metrics(label_->font());
  // The narrowest width that shows the text whole, wrapped: the least width,
  // wider for a word that cannot be broken, and wider again while the
  // wrapped text is taller than the screen.
  int width = std::min(least_.width(), room.width());
  auto textSize = [&](int w) {
    return metrics.boundingRect(QRect(0, 0, w - 2 * Margin, 1 << 20), int(Qt::TextWordWrap) | int(Qt::AlignCenter),
                                label_->text());
  };
  width = std::min(room.width(), std::max(width, textSize(width).width() + 2 * Margin));
  while (width < room.width() && textSize(width).height() + chrome > room.height())
    width = std::min(room.width(), width + 100);
  const int height = std::clamp(label_->heightForWidth(width - 2 * Margin) + chrome, std::min(least_.height(), room.height()),
                                room.height());
  resize(width, height);
}

QString reportToLine() {
  return "Please try again later or report this error to Velmora (" + SupportContact + ").";
}

Warning_Free::Warning_Free(const QString& text, int flag)
    : MessageWindow("Error", flag == 1 ? text + "\n" + reportToLine() : text) {
  setObjectName(QStringLiteral("ErrorWindow"));
}

Warning1::Warning1() : MessageWindow("Error", "An unexpected error has occurred.\n" + reportToLine(), {500, 200}) {}

Warning0::Warning0() : MessageWindow("Error", "Please use a different version of the data", {500, 200}) {}

QWidget* showInFrontOf(QWidget* owner, QWidget* message) {
  if (!owner) owner = programMainWindow();
  if (owner && owner != message) message->setParent(owner->window(), message->windowFlags() | Qt::Window);
  // The owner's style reaches the text once it is its window: measured again.
  if (auto* m = qobject_cast<MessageWindow*>(message)) m->fitInto();
  message->setWindowModality(Qt::ApplicationModal);
  message->show();
  return message;
}

QWidget* showWarningFree(const QString& text, int flag) { return showInFrontOf(nullptr, new Warning_Free(text, flag)); }

QWidget* showInformation(const QString& text) {
  return showInFrontOf(nullptr, new MessageWindow(InformationTitle, text));
}

QWidget* showNotAvailable(const QString& windowName) {
  return showInFrontOf(nullptr, new MessageWindow("Not available", "\"" + windowName + "\" is not available yet."));
}
