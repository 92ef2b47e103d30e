// Message boxes as the user sees them: captions, buttons, default, icon, and
// the answers the error manager returns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/ui/message_box.h"
#include "tests/ui/qt_environment.h"

namespace ui {
namespace {

// What the answerer records from each box it meets, before it presses a button.
struct SeenBox {
  std::string title, text;
  std::vector<std::string> buttons;
  std::string default_button;
  QMessageBox::Icon icon;
};

// Answers every box that opens by pressing the button captioned `press`
// (or Enter, which presses the default, when `press` is empty).
class BoxAnswerer {
 public:
  // Throw and Message block inside the box's own modal loop, so a timer polling every 10 ms does
  // the pressing. Presses are used in order, one per box; once the list runs out, the default
  // button answers.
  explicit BoxAnswerer(std::vector<std::string> presses) : presses_(std::move(presses)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
    timer_.start();
  }
  std::vector<SeenBox> seen;

 private:
  void answer() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Boxes live on the stack: a later one may reuse an earlier one's address.
    if (box == nullptr || box->property("answered").toBool()) return;
    // Marks the box so later timer ticks leave it alone while its click is still being handled.
    box->setProperty("answered", true);
    SeenBox s{box->windowTitle().toStdString(), box->text().toStdString(), {}, "", box->icon()};
    for (QAbstractButton* b : box->buttons()) s.buttons.push_back(b->text().toStdString());
    if (box->defaultButton()) s.default_button = box->defaultButton()->text().toStdString();
    seen.push_back(s);
    // Takes the next press off the list; an empty entry, or no entry, means the default button.
    std::string press = presses_.empty() ? "" : presses_.front();
    if (!presses_.empty()) presses_.erase(presses_.begin());
    for (QAbstractButton* b : box->buttons()) {
      // Captions compare exactly, mnemonic ampersand included, so "&No" matches and "No" would
      // not.
      if (!press.empty() && b->text().toStdString() == press) return b->click();
    }
    box->defaultButton()->click();
  }
  QTimer timer_;
  std::vector<std::string> presses_;
};

// Keeps the exit code instead of ending the program, so the halt after a file error can be
// checked.
class RecordingPresenter : public QtMessagePresenter {
 public:
  int exit_code = -1;
  void end_program(int code) override { exit_code = code; }
};

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The ErrorClass gets its status object first and then this presenter, so every box goes through
// QMessageBox and this test can answer it.
TEST(MessageBoxTest, EachSeverityShowsItsButtonsAndIconAndAnswersItsValue) {
  RecordingPresenter presenter;
  platform::ErrorClass errors;
  platform::ErrorStatusClass status;
  errors.Init(status);
  errors.SetPresenter(&presenter);
  {
    BoxAnswerer user({"&No"});
    // Answering No gives 4 for this message; the next block shows that Yes, taken by Enter, gives
    // 0.
    EXPECT_EQ(errors.Throw(platform::kMsgConfirmDelete), 4);
    ASSERT_EQ(user.seen.size(), 1u);
    EXPECT_EQ(user.seen[0].title, "Confirm Delete");
    // Sorted because QMessageBox lays its buttons out in the platform's order, not in the order
    // they were added.
    EXPECT_EQ(sorted(user.seen[0].buttons), (std::vector<std::string>{"&No", "&Yes"}));
    EXPECT_EQ(user.seen[0].default_button, "&Yes");
    EXPECT_EQ(user.seen[0].icon, QMessageBox::Question);
  }
  {
    BoxAnswerer user({});
    EXPECT_EQ(errors.Throw(platform::kMsgConfirmDelete), 0) << "Enter answers Yes";
  }
  {
    BoxAnswerer user({});
    EXPECT_EQ(errors.Throw(platform::kMsgNoRecords), 5);
    ASSERT_EQ(user.seen.size(), 1u);
    EXPECT_EQ(user.seen[0].buttons, (std::vector<std::string>{"OK"}));
    EXPECT_EQ(user.seen[0].icon, QMessageBox::Warning);
    EXPECT_EQ(user.seen[0].text, "There are no records available to process.");
  }
  {
    BoxAnswerer user({});
    int answer = errors.Message(platform::kMsgSaveRecord,
                                platform::kButtonYes | platform::kButtonNo | platform::kButtonCancel,
                                platform::kButtonCancel);
    EXPECT_EQ(answer, platform::kButtonCancel) << "Cancel is the default";
    EXPECT_EQ(sorted(user.seen[0].buttons), (std::vector<std::string>{"&No", "&Yes", "Cancel"}));
  }
  {
    BoxAnswerer user({});
    // SetErrors gives the code and text that ThrowFile writes into its message, as "Error: Access
    // Denied (5)".
    errors.SetErrors(5, "Access Denied");
    errors.ThrowFile(platform::kMsgOpenError, "QVLIBJAR.TPS");
    // One file error shows two boxes: the warning, then a Halt box, after which the presenter is
    // asked to end with code 0.
    ASSERT_EQ(user.seen.size(), 2u);
    EXPECT_EQ(user.seen[0].text,
              "File QVLIBJAR.TPS could not be opened.  Error: Access Denied (5)."
              "  Press OK to end this application");
    EXPECT_EQ(user.seen[0].icon, QMessageBox::Warning);
    EXPECT_EQ(user.seen[1].title, "Halt");
    EXPECT_EQ(user.seen[1].text, "File Access Error");
    EXPECT_EQ(presenter.exit_code, 0);
  }
}

// Escape, and the close box, answer what stands for "not now": Cancel, or
// No without it. A box with neither (Abort, Retry, Ignore) takes neither.
TEST(MessageBoxTest, EscapeAnswersCancelOrNoAndNothingElse) {
  using namespace platform;
  const struct {
    int buttons, default_button;
    bool close_box;  // the close box instead of Escape
    int answer;
  } cases[] = {
      {kButtonYes | kButtonNo | kButtonCancel, kButtonYes, false, kButtonCancel},
      {kButtonYes | kButtonNo | kButtonCancel, kButtonYes, true, kButtonCancel},
      {kButtonYes | kButtonNo, kButtonYes, false, kButtonNo},
      {kButtonOk, kButtonOk, false, kButtonOk},
      // Neither key answers; the box then closes with its default button.
      {kButtonAbort | kButtonRetry | kButtonIgnore, kButtonRetry, false, kButtonRetry},
      {kButtonAbort | kButtonRetry | kButtonIgnore, kButtonRetry, true, kButtonRetry},
  };
  for (const auto& c : cases) {
    QtMessagePresenter presenter;
    QTimer press;
    press.setInterval(10);
    // Acts on the first box only, then stops. If Escape or the close box did not answer it, the
    // single shot clicks the default button 100 ms later.
    QObject::connect(&press, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      press.stop();
      if (c.close_box) {
        box->close();
      } else {
        QTest::keyClick(box, Qt::Key_Escape);
      }
      // Still open: the default button answers.
      QTimer::singleShot(100, [] {
        if (auto* still = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          still->defaultButton()->click();
        }
      });
    });
    press.start();
    // show returns the value of the button that answered, which is compared with the answer
    // expected for each case.
    EXPECT_EQ(presenter.show({"T", "text", c.buttons, c.default_button, MessageIcon::question}),
              c.answer)
        << "buttons " << c.buttons << (c.close_box ? ", close box" : ", Escape");
  }
}

}  // namespace
}  // namespace ui
