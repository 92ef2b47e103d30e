// Lists on real widgets: the pupil list's colours and borders as drawn, the
// drop-down variant, and what the user's keys and clicks report.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>

#include "platform/ui/window.h"
#include "tests/ui/qt_environment.h"

namespace ui {
namespace {

using testing_ui::wait_until;

// Five columns in the list's own format language. The first test checks what it yields: widths of
// 60, 215, 300, 300 and 56 dialog units, the header NRO_LEGAJO left-aligned on column 0, an empty
// header on column 2, and column 2's text cut to 255 characters.
constexpr const char* kPupilFormat =
    "60R(2)|_~NRO_LEGAJO~L@n-14@215L(2)|_~ALUMNO~@s30@E(,0E6E6E6H,,)300L(2)|_@s255@"
    "300L(2)|_@s255@56R(2)|_~NRO_REGISTRO~L@n-14@E(00H,00H,00H,00H)";

// One row of the pupil list; PupilRows::field hands its members out as fields 1 to 5, in
// declaration order.
struct Pupil {
  int32_t legajo;
  std::string name, first, second;
  int32_t record;
};

// Gives the list its rows from a plain vector. The window asks for the row count, then for each
// field by row (from zero) and field number (from one); any other field number gives an empty
// Value.
class PupilRows : public ListSource {
 public:
  // Public so a test can change the rows between refreshes, as the drop-list test does when it
  // drops the last row.
  std::vector<Pupil> rows_;
  int rows() const override { return static_cast<int>(rows_.size()); }
  Value field(int row, int field) const override {
    const Pupil& p = rows_[row];
    switch (field) {
      case 1: return Value::of_number(p.legajo);
      case 2: return Value::of_text(p.name);
      case 3: return Value::of_text(p.first);
      case 4: return Value::of_text(p.second);
      case 5: return Value::of_number(p.record);
      default: return {};
    }
  }
};

// Control 1 is the pupil list and control 2 the subjects drop-down, numbered in the order they are
// added. With immediate set, both get imm(). The scrolling tests rely on that to hear scroll and
// page requests as events instead of seeing the rows move.
WindowDecl pupil_window(bool immediate) {
  WindowDecl w;
  w.has_caption = false;
  w.width = 900, w.height = 200;
  w.font = {"Consolas", 8, false, std::nullopt};
  w.background = Rgb{230, 230, 230};
  // Of the four colours, the first test reads the second as the list background and the fourth as
  // the selected row's fill. The grid colour is what it finds on each cell's right border and
  // underline.
  ControlDecl l = list(kPupilFormat).at(4, 4, 892, 150).with_vscroll()
                      .colors({0, 0, 0}, {255, 255, 255}, {255, 255, 255}, {0, 128, 255})
                      .grid_color({192, 192, 192});
  if (immediate) l.imm();
  w.add(l);
  // The 20 is how many rows drop down at once; the drop-list test checks it as maxVisibleItems.
  ControlDecl subjects = drop_list("200L(2)|_~MATERIA~@s60@E(,0E6E6E6H,,)100L(2)|_~CICLO~@s30@", 20)
                             .at(4, 160, 432, 12)
                             .bold()
                             .colors({0, 0, 0}, {255, 255, 255}, {255, 255, 255}, {0, 128, 255});
  if (immediate) subjects.imm();
  w.add(subjects);
  return w;
}

// The first pupil's first text is 300 characters long so the first test can see it cut to 255 in
// its column. The other rows are short, and some texts are empty.
PupilRows three_pupils() {
  PupilRows r;
  r.rows_ = {{101, "ACOSTA, Juan", std::string(300, 'a'), "", 11},
             {102, "BENITEZ, Ana", "Progresa bien", "Muy bien", 12},
             {103, "CORREA, Luz", "", "", 13}};
  return r;
}

// Runs the window's loop and collects what it reports until the close event posted after wait_ms
// ends it. The open event is left out, so a test sees only what its own actions caused. run()
// blocks, so those actions must be queued on a zero timer before this is called.
std::vector<Event> drain_events(Window& w, int wait_ms = 200) {
  std::vector<Event> seen;
  // The timer uses the window as its context object, so it fires inside w.run's loop.
  QTimer::singleShot(wait_ms, &w, [&w] { w.post(Event{kEventCloseWindow, 0, 0, 0}); });
  // Returning true stops run(); only the close event does, and it is not recorded.
  w.run([&](const Event& e) {
    if (e.number == kEventCloseWindow) return true;
    if (e.number != kEventOpenWindow) seen.push_back(e);
    return false;
  });
  return seen;
}

// select_row counts rows from 1, so the selection lands on the second pupil, which is model row 1
// below.
TEST(ListControlTest, ColumnsDrawTheirColoursBordersAndPictures) {
  Window w(pupil_window(false));
  PupilRows rows = three_pupils();
  w.open();
  w.set_list_source(1, &rows);
  w.refresh_list(1);
  w.select_row(1, 2);
  auto* view = static_cast<QTableView*>(w.widget(1));
  const DialogUnits& u = w.units();
  for (int c = 0; c < 5; ++c) {
    // u.x turns dialog units into pixels for this window's font, so the widths compare with the
    // units in kPupilFormat.
    EXPECT_EQ(view->columnWidth(c), u.x(std::vector<int>{60, 215, 300, 300, 56}[c]));
  }
  auto* model = view->model();
  EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "NRO_LEGAJO");
  EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignLeft,
            Qt::AlignLeft);
  EXPECT_EQ(model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "");
  // Column 2 holds the 300-character text of row 0, and only 255 characters reach the model.
  EXPECT_EQ(model->data(model->index(0, 2), Qt::DisplayRole).toString().size(), 255);
  EXPECT_EQ(model->data(model->index(0, 0), Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
            Qt::AlignRight);

  // The screenshot is of the whole view, header included, so cell rectangles taken from the
  // viewport must be mapped before sampling.
  QImage shot = testing_ui::save_screenshot(view, "pupil_list.png");
  auto cell = [&](int row, int col) { return view->visualRect(model->index(row, col)); };
  // Maps a point inside a cell from viewport coordinates into the view's, where the screenshot's
  // pixels are.
  auto at = [&](QRect r, int dx, int dy) {
    QPoint p = view->viewport()->mapTo(view, r.topLeft() + QPoint(dx, dy));
    return shot.pixelColor(p);
  };
  EXPECT_EQ(at(cell(0, 1), 1, 1), QColor(230, 230, 230)) << "ALUMNO column background";
  EXPECT_EQ(at(cell(0, 2), 1, 1), QColor(255, 255, 255)) << "list background";
  // Row 1 is the second pupil, the one select_row(1, 2) chose.
  EXPECT_EQ(at(cell(1, 0), 1, 1), QColor(0, 128, 255)) << "selected row";
  // The last column lies past the right edge: bring it into view first.
  view->scrollTo(model->index(0, 4));
  // The view has scrolled, so the picture is grabbed again; the saved screenshot is taken only
  // once.
  shot = view->grab().toImage();
  for (int row = 0; row < 3; ++row) {
    QRect r = cell(row, 4);
    // Samples every third pixel across the middle of the cell and stops before the last column,
    // where the grey border is drawn.
    for (int dx = 0; dx < r.width() - 1; dx += 3) {
      EXPECT_EQ(at(r, dx, r.height() / 2), QColor(0, 0, 0)) << "black on black, row " << row;
    }
  }
  // Scrolls back to the left edge so the first cell's borders are in the grabbed picture.
  view->scrollTo(model->index(0, 0));
  shot = view->grab().toImage();
  QRect first = cell(0, 0);
  // The last pixel column of the cell is its right border and the last pixel row its underline,
  // both in the grid colour.
  EXPECT_EQ(at(first, first.width() - 1, 2), QColor(192, 192, 192)) << "right border";
  EXPECT_EQ(at(first, 3, first.height() - 1), QColor(192, 192, 192)) << "underline";
}

// The selection starts on the first pupil; each key and click below should reach the program as
// its own event for control 1.
TEST(ListControlTest, KeysClicksAndTheContextMenuReachTheProgram) {
  Window w(pupil_window(false));
  PupilRows rows = three_pupils();
  w.open();
  w.set_list_source(1, &rows);
  w.refresh_list(1);
  w.select_row(1, 1);
  // Queued on a zero timer so the keys and clicks are delivered inside drain_events' loop, while
  // the window is running.
  QTimer::singleShot(0, [&] {
    QWidget* list = w.widget(1);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Delete);
    QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_B);
    auto* view = static_cast<QTableView*>(list);
    // The middle of the third pupil's name cell; the double click there also moves the selection
    // to that row.
    QPoint middle = view->visualRect(view->model()->index(2, 1)).center();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, middle);
    // The context menu event is sent straight to the viewport, at the same point, with a mouse
    // reason.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, middle, view->viewport()->mapToGlobal(middle));
    QApplication::sendEvent(view->viewport(), &menu);
  });
  std::vector<Event> seen = drain_events(w);
  // A keycode of 0 matches any keycode, for events whose key is not part of the check.
  auto has = [&](int number, int keycode) {
    for (const Event& e : seen) {
      if (e.number == number && e.control == 1 && (keycode == 0 || e.keycode == keycode)) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(kEventNewSelection, 0));
  EXPECT_TRUE(has(kEventAlertKey, kDeleteKey));
  EXPECT_TRUE(has(kEventAlertKey, kCtrlEnter));
  EXPECT_TRUE(has(kEventAccepted, kMouseLeft2));
  EXPECT_TRUE(has(kEventContextMenu, kMouseRight));
  bool typed_b = false;
  // Key_B is sent without Shift, so the character reported is the lower-case b.
  for (const Event& e : seen) typed_b |= e.number == kEventAlertKey && e.keychar == U'b';
  EXPECT_TRUE(typed_b) << "the locator gets the typed character";
  // Counted from 1: the double click left the third pupil selected.
  EXPECT_EQ(w.selected_row(1), 3);
}

// The selection sits on the last of the three rows, so the keys that follow would move past what
// the list holds.
TEST(ListControlTest, ImmediateListsReportScrollingInsteadOfScrolling) {
  Window w(pupil_window(true));
  PupilRows rows = three_pupils();
  w.open();
  w.set_list_source(1, &rows);
  w.refresh_list(1);
  w.select_row(1, 3);
  // All three rows fit in view, so the events below come from the list being immediate, not from
  // rows hidden off the bottom.
  EXPECT_GT(w.rows_visible(1), 3);
  QTimer::singleShot(0, [&] {
    QWidget* list = w.widget(1);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);  // already on the last row held
    QTest::keyClick(list, Qt::Key_PageUp);
    QTest::keyClick(list, Qt::Key_Home, Qt::ControlModifier);
  });
  std::vector<Event> seen = drain_events(w);
  std::vector<int> numbers;
  for (const Event& e : seen) numbers.push_back(e.number);
  // The exact sequence also proves that no selection event came between the requests.
  EXPECT_EQ(numbers, (std::vector<int>{kEventScrollDown, kEventPageUp, kEventScrollTop}));
}

// The wheel scrolls an immediate list a row per whole notch, however its
// movement arrives (a touchpad sends parts of a notch) and also over the
// list's own scroll bar; the drop-down list reports its edges as the list.
TEST(ListControlTest, ImmediateListsScrollByNotchesAndTheDropListReportsItsEdges) {
  Window w(pupil_window(true));
  PupilRows rows = three_pupils();
  w.open();
  w.set_list_source(1, &rows);
  w.set_list_source(2, &rows);
  w.refresh_list(1);
  w.refresh_list(2);
  w.select_row(2, 3);
  // Control 1 is the immediate pupil list, control 2 the drop-down, which holds the same rows with
  // its last one selected.
  auto* view = static_cast<QTableView*>(w.widget(1));
  QScrollBar* thumb = nullptr;
  // Among the view's scroll bars, the visible vertical one with a maximum of 100 is the thumb the
  // program sets with set_thumb.
  for (auto* bar : view->findChildren<QScrollBar*>()) {
    if (bar->isVisible() && bar->orientation() == Qt::Vertical && bar->maximum() == 100)
      thumb = bar;
  }
  ASSERT_NE(thumb, nullptr);
  w.set_thumb(1, 50);
  // Sends a vertical wheel movement of delta to the widget's centre; positive moves up, and 120 is
  // one notch.
  auto wheel = [](QWidget* target, int delta) {
    QPoint p = target->rect().center();
    QWheelEvent e(p, target->mapToGlobal(p), QPoint(0, 0), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
  };
  QTimer::singleShot(0, [&] {
    // Four moves of 60 add up to 240, two notches, so two scroll-up requests, not four.
    for (int i = 0; i < 4; ++i) wheel(view->viewport(), 60);  // two notches up
    // Sent to the scroll bar rather than the viewport; the list must still turn it into one
    // scroll-down request.
    wheel(thumb, -120);                                       // one down
    QWidget* subjects = w.widget(2);
    subjects->setFocus();
    QTest::keyClick(subjects, Qt::Key_Down);  // on the last subject held
    QTest::keyClick(subjects, Qt::Key_PageDown);
  });
  std::vector<Event> seen = drain_events(w);
  std::vector<std::pair<int, int>> requests;  // (control, event)
  for (const Event& e : seen) {
    // Selection reports are left out; only the requests, with the control that sent each, are
    // compared.
    if (e.number != kEventSelected) requests.push_back({e.control, e.number});
  }
  EXPECT_EQ(requests, (std::vector<std::pair<int, int>>{{1, kEventScrollUp},
                                                        {1, kEventScrollUp},
                                                        {1, kEventScrollDown},
                                                        {2, kEventScrollDown},
                                                        {2, kEventPageDown}}));
  // The list only reports the wheel, so the thumb keeps the 50 set before the wheel turned.
  EXPECT_EQ(w.thumb(1), 50) << "the thumb stays where the program put it";
}

// Checks the drop-down's size, that a refresh keeps the selected row, and how the selection
// follows when rows go.
TEST(ListControlTest, DropListDropsTwentyRowsAndKeepsItsSelection) {
  Window w(pupil_window(false));
  PupilRows rows = three_pupils();
  w.open();
  w.set_list_source(2, &rows);
  w.refresh_list(2);
  auto* combo = static_cast<QComboBox*>(w.widget(2));
  EXPECT_EQ(combo->maxVisibleItems(), 20);
  // With no selection chosen yet, the drop-down shows its first row, counted from 1.
  EXPECT_EQ(w.selected_row(2), 1);
  w.select_row(2, 3);
  w.refresh_list(2);
  EXPECT_EQ(w.selected_row(2), 3);
  QImage shot = testing_ui::save_screenshot(combo, "drop_list.png");
  EXPECT_FALSE(shot.isNull());
  rows.rows_.pop_back();  // the third row goes
  w.refresh_list(2);
  // Row 3 no longer exists after the refresh, so the selection moves to row 2, the last one left.
  EXPECT_EQ(w.selected_row(2), 2) << "the nearest row stays highlighted";
}

// Giving a drop-down list its rows makes it highlight the first: the
// program hears of no new selection, since nobody chose one.
TEST(ListControlTest, DropListGivenItsRowsReportsNoSelection) {
  // Giving the rows happens inside the loop so any event it raised would be collected.
  Window w(pupil_window(false));
  PupilRows rows = three_pupils();
  w.open();
  QTimer::singleShot(0, [&] {
    w.set_list_source(2, &rows);
    w.refresh_list(2);
  });
  std::vector<Event> seen = drain_events(w);
  for (const Event& e : seen) EXPECT_NE(e.number, kEventNewSelection) << "control " << e.control;
  EXPECT_EQ(w.selected_row(2), 1);
}

TEST(ListControlTest, TextBoxRefusesTextBeyondItsLimit) {
  std::string memo = "abc";
  WindowDecl d;
  // The comma operator sets both sizes in one statement.
  d.width = 200, d.height = 100;
  d.add(text_box(Variable::of(memo)).at(4, 4, 150, 60).max_chars(5).with_box());
  d.add(button("OK").at(4, 70, 40, 14));
  Window w(d);
  w.open();
  // The text box was added first, so it is control 1.
  auto* box = static_cast<QPlainTextEdit*>(w.widget(1));
  EXPECT_EQ(box->toPlainText(), "abc");
  box->setFocus();
  box->moveCursor(QTextCursor::End);
  // With "abc" in the box, only "de" fit the limit of 5; "fgh" is refused.
  QTest::keyClicks(box, "defgh");
  EXPECT_EQ(box->toPlainText(), "abcde");
  box->insertPlainText("xyz");  // a paste-like insertion is cut back too
  EXPECT_EQ(box->toPlainText().size(), 5);
  // Copies the box back to memo, which must hold no more than the 5 characters shown.
  w.update(1);
  EXPECT_EQ(memo.size(), 5u);
}

// The files' other users end lines with CR LF; the box shows them as lines,
// stores typed line breaks the same way and counts each as two characters
// of its limit.
TEST(ListControlTest, TextBoxStoresLineBreaksAsCrLf) {
  // Stored, "uno\r\ndos" takes 8 of the 14-character limit.
  std::string memo = "uno\r\ndos";
  WindowDecl d;
  d.width = 200, d.height = 100;
  d.add(text_box(Variable::of(memo)).at(4, 4, 150, 60).max_chars(14).with_box());
  Window w(d);
  w.open();
  auto* box = static_cast<QPlainTextEdit*>(w.widget(1));
  EXPECT_EQ(box->toPlainText(), "uno\ndos");
  box->setFocus();
  box->moveCursor(QTextCursor::End);
  // The typed line break counts as two stored characters: 8 + 2 = 10, and "tres" brings it to
  // exactly 14.
  QTest::keyClick(box, Qt::Key_Return);
  QTest::keyClicks(box, "tresX");  // "X" would be the 15th character stored
  // Copies the box back; the line break typed on screen is stored as CR LF.
  w.update(1);
  EXPECT_EQ(memo, "uno\r\ndos\r\ntres");
  QTest::keyClick(box, Qt::Key_Return);  // no room for a line break
  w.update(1);
  // The second Return needed 2 characters with none left, so memo is unchanged.
  EXPECT_EQ(memo, "uno\r\ndos\r\ntres");
}

// Showing a value may reshape it (a number too wide for its picture, line
// ends, a no-break space, text beyond a box's limit); copying back a screen
// nobody changed must leave every variable as it was, and a screen changed
// and changed back must store what it shows.
TEST(ListControlTest, AnUnchangedScreenLeavesItsVariablesAsTheyWere) {
  // 12345 cannot fit the three-digit picture, so the entry shows "###"; copying back must not
  // store that.
  int64_t wide = 12345;
  // long_memo holds 20 characters against a box limit of 10, so the box shows fewer characters
  // than the variable holds.
  std::string memo = "line one\r\nline\xC2\xA0two", long_memo(20, 'x'), code = "A1";
  WindowDecl d;
  d.width = 200, d.height = 140;
  d.add(entry(Variable::of(wide), "@n3").at(4, 4, 40, 12));
  d.add(text_box(Variable::of(memo)).at(4, 20, 150, 40));
  d.add(text_box(Variable::of(long_memo)).at(4, 64, 150, 40).max_chars(10));
  d.add(entry(Variable::of(code), "@s10").at(4, 110, 60, 12));
  Window w(d);
  w.open();
  EXPECT_EQ(w.text(1), "###");
  // update(0) is the call the existing note describes; every variable must come through it
  // unchanged.
  w.update(0);  // what an OK control does before it writes
  EXPECT_EQ(wide, 12345);
  EXPECT_EQ(memo, "line one\r\nline\xC2\xA0two");
  EXPECT_EQ(long_memo, std::string(20, 'x'));

  // The code entry is the fourth control added.
  auto* entry_4 = static_cast<QLineEdit*>(w.widget(4));
  entry_4->setText("B2");
  w.update(4);
  // display() rewrites the screen from the variables between the two changes.
  w.display();
  EXPECT_EQ(code, "B2");
  entry_4->setText("A1");
  w.update(4);
  // Changing the entry back must store "A1" again, not keep "B2".
  EXPECT_EQ(code, "A1");
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// Rows that carry their own colours in the four fields after the text.
class ColouredRows : public ListSource {
 public:
  // Two rows. Row 0 has its own colours in fields 2 to 5, and row 1 answers -1 for each of them.
  int rows() const override { return 2; }
  Value field(int row, int field) const override {
    if (field == 1) return Value::of_text(row == 0 ? "red" : "plain");
    if (row == 1) return Value::of_number(-1);  // no colour of its own
    const int64_t colours[] = {0xFFFFFF, 0x0000FF, 0x000000, 0x00FF00};  // 0x00BBGGRR
    // field - 2 indexes the table, so fields 2 to 5 map to its four entries. The test expects row
    // 0's background to be red, which in 0x00BBGGRR is 0x0000FF, the entry for field 3.
    return Value::of_number(colours[field - 2]);
  }
};

// Row 0's own background must show, while row 1, with -1 in every colour field, falls back to the
// column's grey.
TEST(ListControlTest, RowsMayCarryTheirOwnColours) {
  WindowDecl d;
  d.width = 200, d.height = 100;
  d.add(list("80L*@s10@E(,0E6E6E6H,,)").at(4, 4, 150, 80));
  Window w(d);
  w.open();
  ColouredRows rows;
  w.set_list_source(1, &rows);
  w.refresh_list(1);
  auto* view = static_cast<QTableView*>(w.widget(1));
  QImage shot = view->viewport()->grab().toImage();
  // The viewport alone is grabbed, so cell rectangles need no mapping here. The pixel one in from
  // the corner misses the grid lines.
  auto pixel = [&](int row) { return shot.pixelColor(view->visualRect(view->model()->index(row, 0)).topLeft() + QPoint(1, 1)); };
  EXPECT_EQ(pixel(0), QColor(255, 0, 0)) << "the row's own background";
  EXPECT_EQ(pixel(1), QColor(230, 230, 230)) << "the column's background";
}

}  // namespace
}  // namespace ui
