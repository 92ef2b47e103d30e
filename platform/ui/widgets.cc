/*
 * Implements the simple control widgets: a picture-checked line edit with an overwrite mode, a
 * plain-text box whose limit counts each line break as two stored characters, mouse-transparent
 * line and box painters, and a fixed-width tab bar over a painted sheet panel. The text box guards
 * its limit in three places: key presses are refused, pastes are cut to the room left, and a
 * textChanged handler trims whatever else got through. Overwrite typing selects the character at
 * the cursor so that QLineEdit's own insertion replaces it.
 */
#include "platform/ui/widgets.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>

namespace ui {

QValidator::State PictureValidator::validate(QString& input, int&) const {
  // The whole text is judged at once and there is no Intermediate state, so any edit producing
  // text the picture refuses is rejected outright.
  return picture_.allows(input.toStdString()) ? Acceptable : Invalid;
}

EntryField::EntryField(const Picture& picture, bool overwrite, QWidget* parent)
    : QLineEdit(parent), overwrite_(overwrite) {
  // A picture of kind none leaves the entry unchecked and unlimited; otherwise the picture's width
  // caps the length.
  if (picture.kind() != Picture::Kind::none) {
    setValidator(new PictureValidator(picture, this));
    setMaxLength(picture.width());
  }
}

void EntryField::keyPressEvent(QKeyEvent* e) {
  // Overwrite: a typed character replaces the one at the cursor.
  QString t = e->text();
  // Printable text without Ctrl counts as typing; shortcuts and control keys go straight to
  // QLineEdit.
  bool typing = !t.isEmpty() && t.at(0).isPrint() && !(e->modifiers() & Qt::ControlModifier);
  // With a selection, or with the cursor at the end of the text, there is nothing to replace and
  // the key is handled normally.
  if (overwrite_ && typing && !hasSelectedText() && cursorPosition() < text().size()) {
    QString before = text();
    int pos = cursorPosition();
    // Selecting one character makes the coming insertion replace it.
    setSelection(pos, 1);
    QLineEdit::keyPressEvent(e);
    // Catches the case where the selected character was removed but the typed one not inserted.
    // For example, with 'abc' and the cursor at 1, a refused 'x' leaves 'ac', and 'abc' is
    // restored.
    if (text() == before.left(pos) + before.mid(pos + 1)) {
      // The validator refused the character: put the old text back.
      setText(before);
      setCursorPosition(pos);
    }
    return;
  }
  QLineEdit::keyPressEvent(e);
}

namespace {

// What a text takes in its variable: a line break is stored as CR LF, the
// line ends of the files' other users.
int stored_length(const QString& text) {
  // Each '\n' and paragraph separator counts twice, for CR and LF: "ab\ncd" is 5 characters shown
  // and 6 stored.
  return static_cast<int>(text.size() + text.count(QChar('\n')) +
                          text.count(QChar::ParagraphSeparator));
}

// How many leading characters of `text` fit in `room` stored characters.
qsizetype fitting_prefix(const QString& text, int room) {
  // Stops before the first character whose stored size would pass room. With room 3 and "a\nb" the
  // running count goes 1, 3, 4, so 2 characters fit; room 0 gives 0.
  qsizetype n = 0;
  for (int used = 0; n < text.size(); ++n) {
    bool line_break = text[n] == '\n' || text[n] == QChar::ParagraphSeparator;
    used += line_break ? 2 : 1;
    if (used > room) break;
  }
  return n;
}

}  // namespace

QString TextBox::stored_text(const QString& shown) {
  QString text = shown;
  // toPlainText gives '\n' line ends; each becomes CR LF here.
  return text.replace(QChar('\n'), QStringLiteral("\r\n"));
}

TextBox::TextBox(int max_length, QWidget* parent)
    : QPlainTextEdit(parent), max_length_(max_length) {
  // Runs after every change; trimming changes the text and fires this again, and that second run
  // finds the text within the limit.
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    // Anything that slipped past the key and paste checks (input methods,
    // drops) is cut back to the limit.
    QString text = toPlainText();
    // A limit of 0 or less means no limit.
    if (max_length_ > 0 && stored_length(text) > max_length_) {
      QTextCursor c = textCursor();
      c.movePosition(QTextCursor::Start);
      // The cursor skips the characters that fit, then selects everything from there to the end
      // and deletes it.
      c.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor,
                     static_cast<int>(fitting_prefix(text, max_length_)));
      c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
      c.removeSelectedText();
    }
  });
}

int TextBox::room() const {
  // No limit gives INT_MAX, so every check passes.
  if (max_length_ <= 0) return INT_MAX;
  // Selected text is about to be replaced, so its stored size counts as free. For example, limit
  // 10, stored text 9, selection 2: room 3.
  int selected = stored_length(textCursor().selectedText());
  return max_length_ - stored_length(toPlainText()) + selected;
}

void TextBox::keyPressEvent(QKeyEvent* e) {
  QString t = e->text();
  // Enter arrives as "\r" and becomes a line break worth two stored characters.
  bool inserts = !t.isEmpty() && (t.at(0).isPrint() || t == "\r") &&
                 !(e->modifiers() & Qt::ControlModifier);
  // A key that would overflow is dropped silently; deletions and navigation always pass.
  if (inserts && room() < (t == "\r" ? 2 : 1)) return;
  QPlainTextEdit::keyPressEvent(e);
}

void TextBox::insertFromMimeData(const QMimeData* source) {
  // Non-text data is ignored.
  if (!source->hasText()) return;
  int space = room();
  if (space <= 0) return;
  QString text = source->text();
  // CR LF is folded to "\n" before measuring, so a Windows line end counts as two stored
  // characters, not three.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Text beyond the room is cut rather than refused, so a long paste inserts what fits.
  insertPlainText(text.left(fitting_prefix(text, space)));
}

LineWidget::LineWidget(QColor color, QWidget* parent) : QWidget(parent), color_(color) {
  // Clicks pass through to whatever lies beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(QPen(color_, 1));
  // One pixel wide along the top edge, along the left edge, or as an antialiased diagonal from
  // corner to corner; horizontal wins when both flags are set.
  if (horizontal_) {
    p.drawLine(0, 0, width() - 1, 0);
  } else if (vertical_) {
    p.drawLine(0, 0, 0, height() - 1);
  } else {
    p.setRenderHint(QPainter::Antialiasing);
    p.drawLine(0, 0, width() - 1, height() - 1);
  }
}

BoxWidget::BoxWidget(std::optional<QColor> border, std::optional<QColor> fill, QWidget* parent)
    : QWidget(parent), border_(border), fill_(fill) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BoxWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (fill_) p.fillRect(rect(), *fill_);
  if (border_) {
    p.setPen(*border_);
    // Inset by one on the right and bottom, so the 1-pixel pen stays inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

QSize SheetTabBar::tabSizeHint(int index) const {
  QSize s = QTabBar::tabSizeHint(index);
  // A width of 0 or less keeps the style's text-based size.
  if (width_ > 0) s.setWidth(width_);
  return s;
}

SheetWidget::SheetWidget(int tab_width_px, std::optional<QColor> background, QWidget* parent)
    : QFrame(parent), tabs_(new SheetTabBar(tab_width_px, this)), background_(background) {
  // No base line and no stretching: tabs keep their hinted widths, and the frame painted below
  // serves as the base.
  tabs_->setDrawBase(false);
  tabs_->setExpanding(false);
}

void SheetWidget::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  // The bar spans the full width at its own height; the panel under it is painted, not a child
  // widget.
  tabs_->setGeometry(0, 0, width(), tabs_->sizeHint().height());
}

void SheetWidget::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionTabWidgetFrame opt;
  opt.initFrom(this);
  // The panel starts one pixel above the bar's bottom, so the frame's top edge meets the tabs.
  int top = tabs_->sizeHint().height() - 1;
  opt.rect = QRect(0, top, width(), height() - top);
  opt.shape = QTabBar::RoundedNorth;
  opt.tabBarSize = tabs_->sizeHint();
  opt.tabBarRect = tabs_->geometry();
  // The current tab's rectangle is passed so the style can draw the frame's join with the selected
  // tab.
  opt.selectedTabRect = tabs_->tabRect(tabs_->currentIndex());
  if (background_) p.fillRect(opt.rect, *background_);
  p.drawPrimitive(QStyle::PE_FrameTabWidget, opt);
}

}  // namespace ui
