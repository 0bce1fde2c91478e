/*
 * Builds the please-wait window and closes it by polling: a one-second timer reads gMessageDone
 * and, once that is true, clicks the hidden Cancel button, whose click closes the widget.
 */
#include "core/forms/frmmessage.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "core/globals.h"

namespace lumen {

namespace {

const QString kHtml = "<p align=\"center\" style=\"font-size:12pt\"><b>MESSAGE</b></p>";

}  // namespace

TfrmMessage::TfrmMessage() {
  setWindowTitle("Message");
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // Closing also deletes the object, so whoever keeps a pointer to it needs one that notices, such
  // as QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(360, 90);
  pnlMsg->setAutoFillBackground(true);
  pnlMsg->setAlignment(Qt::AlignCenter);
  pnlMsg->setWordWrap(true);
  pnlMsg->setStyleSheet(
      "background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 teal, stop:1 aqua);");
  pnlMsg->SetHtml(kHtml);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pnlMsg);
  cmdCancel->hide();
  connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);
  tmrTimer->setInterval(1000);
  connect(tmrTimer, &QTimer::timeout, this, [this] {
    if (Globals().gMessageDone) cmdCancel->click();
  });
  tmrTimer->start();
}

void TfrmMessage::ShowMessageText(const QString& text) {
  pnlMsg->SetHtmlWith(kHtml, "MESSAGE", text);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
  show();
  // Paints now instead of queueing a paint event, which would wait as long as the caller's work
  // keeps the event loop from running.
  repaint();
}

}  // namespace lumen
