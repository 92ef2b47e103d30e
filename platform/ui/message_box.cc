/*
 * Shows a platform message box as a modal QMessageBox and returns the value of the button the user
 * chose. The requested button bits are tested in a fixed order, and each set bit adds a captioned
 * button with a role. A map from each created button back to its value turns the clicked button
 * into the result. Escape is given to Cancel when present, else to No. A box of several buttons
 * with neither gets an event filter, so Escape and closing do nothing. end_program runs an
 * optional callback before ending the process.
 */
#include "platform/ui/message_box.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>
#include <map>

namespace ui {
namespace {

using platform::MessageIcon;

// The order in which button bits are tested and buttons added. Cancel comes after No, so a box
// holding both ends with Cancel as its escape button.
constexpr int kAllButtons[] = {platform::kButtonOk,     platform::kButtonYes,
                               platform::kButtonNo,     platform::kButtonAbort,
                               platform::kButtonRetry,  platform::kButtonIgnore,
                               platform::kButtonCancel, platform::kButtonHelp};

// Maps the notation's icon to Qt's; none falls out of the switch and gives no icon.
QMessageBox::Icon qt_icon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::question: return QMessageBox::Question;
    case MessageIcon::exclamation: return QMessageBox::Warning;
    case MessageIcon::information: return QMessageBox::Information;
    case MessageIcon::stop: return QMessageBox::Critical;
    case MessageIcon::none: break;
  }
  return QMessageBox::NoIcon;
}

// A box of several buttons among which neither Cancel nor No (Abort, Retry,
// Ignore) has no answer for Escape or its close box: both do nothing, where
// the box would take Abort for them.
class WithoutEscape : public QObject {
 protected:
  // Returning true swallows the event: a close request is also ignored, so the dialog stays open,
  // and an Escape press never reaches the box. All other events pass on.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Close) {
      e->ignore();
      return true;
    }
    return e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape;
  }
};

// Retry counts as accepting and Abort as rejecting; Ignore and any unknown value fall through to
// ActionRole.
QMessageBox::ButtonRole role_of(int button) {
  switch (button) {
    case platform::kButtonOk:
    case platform::kButtonYes:
    case platform::kButtonRetry: return QMessageBox::AcceptRole;
    case platform::kButtonNo: return QMessageBox::NoRole;
    case platform::kButtonCancel:
    case platform::kButtonAbort: return QMessageBox::RejectRole;
    case platform::kButtonHelp: return QMessageBox::HelpRole;
    default: return QMessageBox::ActionRole;
  }
}

}  // namespace

// The & marks an Alt mnemonic; OK and Cancel have none. An unknown value gives an empty caption.
const char* button_caption(int button) {
  switch (button) {
    case platform::kButtonOk: return "OK";
    case platform::kButtonYes: return "&Yes";
    case platform::kButtonNo: return "&No";
    case platform::kButtonAbort: return "&Abort";
    case platform::kButtonRetry: return "&Retry";
    case platform::kButtonIgnore: return "&Ignore";
    case platform::kButtonCancel: return "Cancel";
    case platform::kButtonHelp: return "&Help";
  }
  return "";
}

int QtMessagePresenter::show(const platform::MessageBox& box) {
  // Parented to the active window and shown as plain text, so markup in the message is printed as
  // it stands.
  QMessageBox m(qt_icon(box.icon), QString::fromStdString(box.title),
                QString::fromStdString(box.text), QMessageBox::NoButton,
                QApplication::activeWindow());
  m.setTextFormat(Qt::PlainText);
  std::map<QAbstractButton*, int> values;
  QPushButton* escape = nullptr;
  for (int value : kAllButtons) {
    // Only buttons whose bit is set are added; a default_button that is not among them makes no
    // button the default here.
    if ((box.buttons & value) == 0) continue;
    QPushButton* b = m.addButton(QString::fromLatin1(button_caption(value)), role_of(value));
    values[b] = value;
    if (value == box.default_button) m.setDefaultButton(b);
    // Cancel always takes the escape role; No takes it only when nothing has yet. For example
    // Yes|No|Cancel ends with Cancel and Yes|No with No.
    if (value == platform::kButtonCancel || (value == platform::kButtonNo && escape == nullptr)) {
      escape = b;
    }
  }
  // Lives on the stack beside the box, so it outlasts exec and goes away with the function.
  WithoutEscape without_escape;
  if (escape != nullptr) {
    m.setEscapeButton(escape);
  } else if (values.size() > 1) {
    m.installEventFilter(&without_escape);
  }
  m.exec();
  // A clicked button missing from the map, or no click at all, yields default_button.
  auto it = values.find(m.clickedButton());
  return it != values.end() ? it->second : box.default_button;
}

// The callback runs first; std::exit then ends the process without unwinding stack objects.
void QtMessagePresenter::end_program(int exit_code) {
  if (before_exit_) before_exit_();
  std::exit(exit_code);
}

}  // namespace ui
