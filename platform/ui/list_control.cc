/*
 * Shows rows from a ListSource in Qt tables and turns user input into Events for the program.
 * ListModel formats each field through its column's Picture and can read per-row colours from the
 * fields that follow that column's field. ListDelegate paints the cells and their borders, and
 * ListHeader paints header text with the format's alignment and indent. ListView and DropList
 * combine the model and delegate, and send keys, wheel turns, scroll-bar actions and mouse clicks
 * to an EventSink. In immediate mode the program pages rows in, so any move beyond the rows held
 * becomes a scroll request. A programmatic_ flag keeps the code's own selection changes from
 * posting new-selection events.
 */
#include "platform/ui/list_control.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QStylePainter>

namespace ui {
namespace {

constexpr int kTextPadding = 2;  // pixels between a cell's edge and its text
// Grid and border colour used when the look sets none.
const QColor kDefaultGrid(192, 192, 192);

Qt::Alignment qt_align(Align a) {
  switch (a) {
    case Align::left: return Qt::AlignLeft;
    case Align::right:
    // Decimal columns are drawn right-aligned, like right.
    case Align::decimal: return Qt::AlignRight;
    case Align::center: return Qt::AlignHCenter;
  }
  return Qt::AlignLeft;
}

// A field holds a colour as a number whose low byte goes to the first Rgb member and the next two
// bytes to the others. A number outside 0..0xFFFFFF, such as -1, gives no colour, so painting
// falls back to the column's colour or the look's.
std::optional<Rgb> colour_field(const Value& v) {
  int64_t n = v.as_number();
  if (n < 0 || n > 0xFFFFFF) return std::nullopt;
  return Rgb{static_cast<int>(n & 0xFF), static_cast<int>((n >> 8) & 0xFF),
             static_cast<int>((n >> 16) & 0xFF)};
}

// Returns the first of the three that is set, or an empty value when none is; the argument order
// is the priority.
template <typename T>
std::optional<T> first_of(std::optional<T> a, std::optional<T> b, std::optional<T> c) {
  return a ? a : b ? b : c;
}

// Headers with their own alignment and indent.
class ListHeader : public QHeaderView {
 public:
  // The header does not own the model; the model must outlive it.
  ListHeader(const ListModel* model, DialogUnits units, QWidget* parent)
      : QHeaderView(Qt::Horizontal, parent), model_(model), units_(units) {}

 protected:
  // Draws the styled section with its text cleared, then draws the text itself so that
  // header_indent and header_align apply. The indent, converted from dialog units plus padding,
  // comes off the left edge for left alignment, off the right edge for right alignment and off
  // neither for centred text. A column without a header keeps a blank section.
  void paintSection(QPainter* p, const QRect& rect, int logical) const override {
    if (!rect.isValid() || logical < 0 || logical >= model_->columnCount()) return;
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logical;
    opt.text.clear();
    style()->drawControl(QStyle::CE_Header, &opt, p, this);
    const ListColumn& c = model_->format().columns[logical];
    if (!c.header) return;
    int indent = units_.x(c.header_indent) + kTextPadding;
    QRect text = rect.adjusted(c.header_align == Align::left ? indent : 0, 0,
                               c.header_align == Align::right ? -indent : 0, 0);
    p->save();
    // Clipped so that long header text cannot spill into the next section.
    p->setClipRect(rect);
    p->drawText(text, int(qt_align(c.header_align) | Qt::AlignVCenter),
                QString::fromStdString(*c.header));
    p->restore();
  }

 private:
  const ListModel* model_;
  DialogUnits units_;
};

// Column widths are stored in dialog units; units.x turns them into pixels.
void set_widths(QTableView* view, const ListFormat& f, const DialogUnits& u) {
  for (size_t c = 0; c < f.columns.size(); ++c) {
    view->setColumnWidth(static_cast<int>(c), u.x(f.columns[c].width));
  }
}

void style_table(QTableView* view, const ListFormat& f, const DialogUnits& u, bool headers) {
  // The grid is off because the delegate draws each column's own borders.
  view->setShowGrid(false);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->verticalHeader()->hide();
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The row height is the font height plus 2 pixels; rows_visible divides by this height.
  view->verticalHeader()->setDefaultSectionSize(QFontMetrics(view->font()).height() + 2);
  view->horizontalHeader()->setHighlightSections(false);
  view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  view->horizontalHeader()->setVisible(headers);
  // Widths are set first, so a column locked below keeps the format's width.
  set_widths(view, f, u);
  for (size_t c = 0; c < f.columns.size(); ++c) {
    if (f.columns[c].fixed) {
      view->horizontalHeader()->setSectionResizeMode(static_cast<int>(c), QHeaderView::Fixed);
    }
  }
}

bool any_header(const ListFormat& f) {
  for (const ListColumn& c : f.columns) {
    if (c.header) return true;
  }
  return false;
}

}  // namespace

QColor to_qcolor(const Rgb& c) { return QColor(c.r, c.g, c.b); }

// Letters become upper-case ASCII, digits become ASCII, and F1..F24 count up from kF1Key. Other
// keys that produce text become kOtherKey, and Shift, Ctrl and Alt are ORed on. For example,
// Ctrl+Shift+A gives 'A' | kShiftKey | kCtrlKey. Bare modifier keys, and keys that produce no
// text, give 0.
int key_code(const QKeyEvent* e) {
  int k = e->key();
  int code = 0;
  if (k >= Qt::Key_A && k <= Qt::Key_Z) {
    code = 'A' + (k - Qt::Key_A);
  } else if (k >= Qt::Key_0 && k <= Qt::Key_9) {
    code = '0' + (k - Qt::Key_0);
  } else if (k >= Qt::Key_F1 && k <= Qt::Key_F24) {
    code = kF1Key + (k - Qt::Key_F1);
  } else {
    switch (k) {
      case Qt::Key_Return:
      case Qt::Key_Enter: code = kEnterKey; break;
      case Qt::Key_Escape: code = kEscKey; break;
      case Qt::Key_Tab:
      // Backtab arrives as Shift+Tab, so it becomes kTabKey with the Shift flag added below.
      case Qt::Key_Backtab: code = kTabKey; break;
      case Qt::Key_Backspace: code = kBackspaceKey; break;
      case Qt::Key_Space: code = kSpaceKey; break;
      case Qt::Key_PageUp: code = kPgUpKey; break;
      case Qt::Key_PageDown: code = kPgDnKey; break;
      case Qt::Key_Home: code = kHomeKey; break;
      case Qt::Key_End: code = kEndKey; break;
      case Qt::Key_Left: code = kLeftKey; break;
      case Qt::Key_Up: code = kUpKey; break;
      case Qt::Key_Right: code = kRightKey; break;
      case Qt::Key_Down: code = kDownKey; break;
      case Qt::Key_Insert: code = kInsertKey; break;
      case Qt::Key_Delete: code = kDeleteKey; break;
      case Qt::Key_Shift:
      case Qt::Key_Control:
      case Qt::Key_Alt:
      case Qt::Key_Meta: return 0;
      default: code = e->text().isEmpty() ? 0 : kOtherKey;
    }
  }
  if (code == 0) return 0;
  Qt::KeyboardModifiers m = e->modifiers();
  if (m & Qt::ShiftModifier) code |= kShiftKey;
  if (m & Qt::ControlModifier) code |= kCtrlKey;
  if (m & Qt::AltModifier) code |= kAltKey;
  return code;
}

// ---- model ----

ListModel::ListModel(ListFormat format, QObject* parent)
    : QAbstractTableModel(parent), format_(std::move(format)) {
  // Keeps one Picture per column, in column order; a picture that fails to parse becomes a default
  // Picture, so cell_text can always index this list.
  for (const ListColumn& c : format_.columns) {
    pictures_.push_back(Picture::parse(c.picture).value_or(Picture()));
  }
}

void ListModel::set_source(const ListSource* source) {
  // A reset rather than a data change, because the new source can have a different row count.
  beginResetModel();
  source_ = source;
  endResetModel();
}

// Makes the views query rows and cells again from the same source; a reset can drop the selection,
// which DropList::refresh puts back.
void ListModel::refresh() {
  beginResetModel();
  endResetModel();
}

int ListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || source_ == nullptr ? 0 : source_->rows();
}

int ListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(format_.columns.size());
}

QString ListModel::cell_text(int row, int column) const {
  // An out-of-range row, or no source, gives empty text; column is not checked and must be valid.
  if (source_ == nullptr || row < 0 || row >= source_->rows()) return {};
  const ListColumn& c = format_.columns[column];
  return QString::fromStdString(pictures_[column].format(source_->field(row, c.field)));
}

ColumnColors ListModel::row_colors(int row, int column) const {
  const ListColumn& c = format_.columns[column];
  // With colors_in_queue set, the four fields after the column's field hold its colours in
  // ColumnColors' member order; a column on field 3 reads fields 4 to 7.
  if (!c.colors_in_queue || source_ == nullptr || row < 0 || row >= source_->rows()) return {};
  return {colour_field(source_->field(row, c.field + 1)),
          colour_field(source_->field(row, c.field + 2)),
          colour_field(source_->field(row, c.field + 3)),
          colour_field(source_->field(row, c.field + 4))};
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) return cell_text(index.row(), index.column());
  if (role == Qt::TextAlignmentRole) {
    return int(qt_align(format_.columns[index.column()].align) | Qt::AlignVCenter);
  }
  return {};
}

QVariant ListModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  const ListColumn& c = format_.columns[section];
  // Qt gets the header text here, but ListHeader draws the text from the format itself.
  if (role == Qt::DisplayRole) return QString::fromStdString(c.header.value_or(""));
  if (role == Qt::TextAlignmentRole) return int(qt_align(c.header_align) | Qt::AlignVCenter);
  return {};
}

// ---- delegate ----

void ListDelegate::paint_cell(QPainter* p, const QRect& rect, int row, int column,
                              bool selected, const QFont& font) const {
  // Each colour comes first from the row, then from the column, then from the look. With none set,
  // a selected cell uses blue and white and any other cell uses white and black.
  const ListColumn& c = model_->format().columns[column];
  ColumnColors r = model_->row_colors(row, column);
  std::optional<Rgb> back, fore;
  if (selected) {
    back = first_of(r.selected_background, c.colors.selected_background, look_.selected_background);
    fore = first_of(r.selected_text, c.colors.selected_text, look_.selected_text);
  } else {
    back = first_of(r.background, c.colors.background, look_.background);
    fore = first_of(r.text, c.colors.text, look_.text);
  }
  p->save();
  p->fillRect(rect, back ? to_qcolor(*back) : selected ? QColor(0, 120, 215) : QColor(Qt::white));
  p->setPen(fore ? to_qcolor(*fore) : selected ? QColor(Qt::white) : QColor(Qt::black));
  p->setFont(font);
  // The indent trims the left edge for left alignment and the right edge for right or decimal
  // alignment; centred text shifts right by half the indent.
  int indent = units_.x(c.indent) + kTextPadding;
  QRect text_rect = rect;
  if (c.align == Align::left) text_rect.setLeft(rect.left() + indent);
  if (c.align == Align::right || c.align == Align::decimal) text_rect.setRight(rect.right() - indent);
  if (c.align == Align::center) text_rect.translate(units_.x(c.indent) / 2, 0);
  p->setClipRect(rect);
  p->drawText(text_rect, int(qt_align(c.align) | Qt::AlignVCenter), model_->cell_text(row, column));
  QColor grid = look_.grid ? to_qcolor(*look_.grid) : kDefaultGrid;
  p->setPen(grid);
  // Borders are drawn in the grid colour and only where the column asks for them.
  if (c.right_border) p->drawLine(rect.topRight(), rect.bottomRight());
  if (c.underline) p->drawLine(rect.bottomLeft(), rect.bottomRight());
  p->restore();
}

void ListDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  bool selected = option.state & QStyle::State_Selected;
  paint_cell(p, option.rect, index.row(), index.column(), selected, option.font);
}

namespace {

// An immediate list holds only the rows its program paged in: a navigation
// key that would leave them (at `row` of `rows`, 1-based) becomes a request
// to the program. 0 when the key moves inside the rows held.
int immediate_scroll_event(int code, int row, int rows) {
  // Up on row 1 (or with no selection, row 0) and Down on the last row leave the rows held; Page
  // keys and Ctrl+Home/End always go to the program. With 10 rows, Down on row 10 gives
  // kEventScrollDown, and Down on row 5 gives 0.
  if (code == kUpKey && row <= 1) return kEventScrollUp;
  if (code == kDownKey && row >= rows) return kEventScrollDown;
  if (code == kPgUpKey) return kEventPageUp;
  if (code == kPgDnKey) return kEventPageDown;
  if (code == (kCtrlKey | kHomeKey)) return kEventScrollTop;
  if (code == (kCtrlKey | kEndKey)) return kEventScrollBottom;
  return 0;
}

}  // namespace

// ---- list view ----

ListView::ListView(ListFormat format, ListLook look, DialogUnits units, bool immediate,
                   int control, EventSink sink, QWidget* parent)
    : QTableView(parent), immediate_(immediate), control_(control), sink_(std::move(sink)) {
  // The header row is shown only if some column has a header.
  bool headers = any_header(format);
  model_ = new ListModel(format, this);
  setHorizontalHeader(new ListHeader(model_, units, this));
  setModel(model_);
  setItemDelegate(new ListDelegate(model_, look, units, this));
  style_table(this, format, units, headers);
  if (look.background) {
    QPalette pal = palette();
    pal.setColor(QPalette::Base, to_qcolor(*look.background));
    setPalette(pal);
  }
  // An immediate list never scrolls by itself: Qt's bar is hidden, and thumb_ is a separate 0..100
  // bar. Its actions become requests, and the program positions it through set_thumb.
  if (immediate_) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    thumb_ = new QScrollBar(Qt::Vertical, this);
    thumb_->setRange(0, 100);
    thumb_->setPageStep(10);
    connect(thumb_, &QScrollBar::actionTriggered, this, &ListView::scroll_action);
    // The wheel over the scroll bar scrolls row by row, as over the rows;
    // the bar itself would move its thumb, which asks for a jump.
    thumb_->installEventFilter(this);
  }
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& now, const QModelIndex&) {
            // Only moves made by the user post; select_row sets programmatic_ around its own
            // changes.
            if (!programmatic_ && now.isValid()) post(kEventNewSelection);
          });
}

void ListView::post(int event, int keycode, char32_t ch) {
  if (sink_) sink_(Event{event, control_, keycode, ch});
}

int ListView::selected_row() const {
  QModelIndex i = currentIndex();
  // Rows are 1-based for the program, and 0 means no selection.
  return i.isValid() ? i.row() + 1 : 0;
}

// A row outside 1..rowCount clears the selection; for example, select_row(0) leaves nothing
// selected.
void ListView::select_row(int row) {
  programmatic_ = true;
  if (row >= 1 && row <= model_->rowCount()) {
    QModelIndex i = model_->index(row - 1, 0);
    setCurrentIndex(i);
    selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(i);
  } else {
    clearSelection();
    setCurrentIndex(QModelIndex());
  }
  programmatic_ = false;
}

int ListView::rows_visible() const {
  int h = verticalHeader()->defaultSectionSize();
  // Counts whole rows and at least one: a 200-pixel viewport with 18-pixel rows gives 11.
  return h > 0 ? std::max(1, viewport()->height() / h) : 1;
}

void ListView::set_thumb(int percent) {
  if (thumb_ != nullptr) thumb_->setValue(std::clamp(percent, 0, 100));
}

int ListView::thumb() const { return thumb_ != nullptr ? thumb_->value() : 0; }

void ListView::scroll_action(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: post(kEventScrollDown); break;
    case QAbstractSlider::SliderSingleStepSub: post(kEventScrollUp); break;
    case QAbstractSlider::SliderPageStepAdd: post(kEventPageDown); break;
    case QAbstractSlider::SliderPageStepSub: post(kEventPageUp); break;
    case QAbstractSlider::SliderToMinimum: post(kEventScrollTop); break;
    case QAbstractSlider::SliderToMaximum: post(kEventScrollBottom); break;
    // A drag posts kEventScrollDrag; the program reads the new position through thumb().
    case QAbstractSlider::SliderMove: post(kEventScrollDrag); break;
    default: break;
  }
}

void ListView::updateGeometries() {
  QTableView::updateGeometries();
  if (thumb_ == nullptr) return;
  // The table sets its margins for its headers on every layout; the right
  // margin is ours, for the scroll bar the program drives.
  QMargins m = viewportMargins();
  int w = thumb_->sizeHint().width();
  // The bar's width becomes the right margin, and the margins are changed only when they differ.
  if (m.right() != w) setViewportMargins(m.left(), m.top(), w, m.bottom());
  QRect r = viewport()->geometry();
  // The bar sits just right of the viewport, matching its top and height.
  thumb_->setGeometry(r.right() + 1, r.top(), w, r.height());
  thumb_->show();
}

void ListView::keyPressEvent(QKeyEvent* e) {
  int code = key_code(e);
  int row = selected_row();
  int rows = model_->rowCount();
  if (immediate_) {
    // In immediate mode a key that leaves the rows held is posted as a request, and the table
    // never sees it.
    if (int request = immediate_scroll_event(code, row, rows)) return post(request);
  }
  // Codes from kPgUpKey to kDownKey with no modifier bits count as navigation.
  bool navigation = (code & 0xFF) >= kPgUpKey && (code & 0xFF) <= kDownKey && (code & ~0xFF) == 0;
  // Navigation, Tab, Shift+Tab and unmapped keys get Qt's handling; any other key is sent to the
  // program as an alert key with its printable character, or 0.
  if (navigation || code == kTabKey || code == (kShiftKey | kTabKey) || code == 0) {
    QTableView::keyPressEvent(e);
    return;
  }
  QString text = e->text();
  char32_t ch = text.isEmpty() || !text.at(0).isPrint() ? 0 : text.toUcs4().value(0);
  post(kEventAlertKey, code, ch);
}

void ListView::wheelEvent(QWheelEvent* e) {
  if (!immediate_) return QTableView::wheelEvent(e);
  // Touchpads and fine wheels send parts of a notch (120): they add up, and
  // each whole notch scrolls one row. A turn the other way starts afresh.
  const int delta = e->angleDelta().y();
  // For example, +60 then +60 posts one ScrollUp. +60 then -30 drops the 60 and keeps -30, posting
  // nothing.
  if ((delta > 0 && wheel_rest_ < 0) || (delta < 0 && wheel_rest_ > 0)) wheel_rest_ = 0;
  wheel_rest_ += delta;
  // A positive turn, away from the user, asks for the row above.
  for (; wheel_rest_ >= 120; wheel_rest_ -= 120) post(kEventScrollUp);
  for (; wheel_rest_ <= -120; wheel_rest_ += 120) post(kEventScrollDown);
  e->accept();
}

bool ListView::eventFilter(QObject* watched, QEvent* e) {
  // Wheel turns over the thumb bar go to the row-by-row handling and stop there.
  if (watched == thumb_ && e->type() == QEvent::Wheel) {
    wheelEvent(static_cast<QWheelEvent*>(e));
    return true;
  }
  return QTableView::eventFilter(watched, e);
}

void ListView::mouseDoubleClickEvent(QMouseEvent* e) {
  QTableView::mouseDoubleClickEvent(e);
  // An accept is posted only for a left double click that lands on a row.
  if (e->button() == Qt::LeftButton && indexAt(e->pos()).isValid()) {
    post(kEventAccepted, kMouseLeft2);
  }
}

void ListView::contextMenuEvent(QContextMenuEvent* e) {
  QModelIndex i = indexAt(e->pos());
  // A right-click on a row selects it and posts the selection, since select_row posts nothing. A
  // click on empty space keeps the selection. The position is saved for the program's menu.
  if (i.isValid()) select_row(i.row() + 1), post(kEventNewSelection);
  context_pos_ = e->globalPos();
  post(kEventContextMenu, kMouseRight);
}

// ---- drop list ----

DropList::DropList(ListFormat format, ListLook look, DialogUnits units, int rows, bool immediate,
                   int control, EventSink sink, QWidget* parent)
    : QComboBox(parent), immediate_(immediate), control_(control), sink_(std::move(sink)) {
  model_ = new ListModel(format, this);
  auto* view = new QTableView(this);
  setModel(model_);
  setView(view);
  delegate_ = new ListDelegate(model_, look, units, this);
  view->setItemDelegate(delegate_);
  // Like ListView, but with no header row inside the popup.
  style_table(view, format, units, false);
  int width = 0;
  for (const ListColumn& c : format.columns) width += units.x(c.width);
  // The popup is at least as wide as all its columns together, plus its scroll bar.
  view->setMinimumWidth(width + view->verticalScrollBar()->sizeHint().width());
  // A row count of 0 or less shows 10.
  setMaxVisibleItems(rows > 0 ? rows : 10);
  // Open, the list's own rows take the keys.
  if (immediate_) view->installEventFilter(this);
  connect(this, &QComboBox::currentIndexChanged, this, [this](int) {
    // Rows set by select_row, set_source or refresh do not post.
    if (!programmatic_ && sink_) sink_(Event{kEventNewSelection, control_, 0, 0});
  });
}

void DropList::select_row(int row) {
  programmatic_ = true;
  setCurrentIndex(row >= 1 && row <= count() ? row - 1 : -1);
  programmatic_ = false;
}

void DropList::set_source(const ListSource* source) {
  // The new rows make the box pick a row of its own: no choice of the user.
  programmatic_ = true;
  model_->set_source(source);
  programmatic_ = false;
}

void DropList::refresh() {
  // For example, with the highlight at index 4 and 5 rows, a refresh down to 3 rows moves it to
  // index 2. With no highlight before, the first row is chosen.
  int keep = currentIndex();
  programmatic_ = true;
  model_->refresh();
  // Rows gone from the end leave the highlight on the nearest one.
  setCurrentIndex(count() == 0 ? -1 : keep < 0 ? 0 : std::min(keep, count() - 1));
  programmatic_ = false;
}

bool DropList::post_scroll_request(const QKeyEvent* e, int row) {
  if (!immediate_) return false;
  // count() is the number of rows held, so Down on the last of them asks the program for more.
  int request = immediate_scroll_event(key_code(e), row, count());
  if (request == 0) return false;
  if (sink_) sink_(Event{request, control_, 0, 0});
  return true;
}

bool DropList::eventFilter(QObject* watched, QEvent* e) {
  if (watched == view() && e->type() == QEvent::KeyPress) {
    // The popup's current row, 1-based, decides whether Up or Down leaves the rows held.
    const QModelIndex current = view()->currentIndex();
    if (post_scroll_request(static_cast<QKeyEvent*>(e),
                            current.isValid() ? current.row() + 1 : 0)) {
      return true;
    }
  }
  return QComboBox::eventFilter(watched, e);
}

// Draws the box with no text, then paints the current row's cells, unselected, into the edit field
// using the popup's column widths and clipped to the field. Nothing is painted when no row is
// current.
void DropList::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  opt.currentText.clear();
  opt.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, opt);
  QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
  int row = currentIndex();
  if (row < 0) return;
  painter.setClipRect(field);
  int x = field.left();
  // The cast is valid because the constructor set a QTableView as the popup view.
  auto* table = static_cast<QTableView*>(view());
  for (int c = 0; c < model_->columnCount(); ++c) {
    int w = table->columnWidth(c);
    delegate_->paint_cell(&painter, QRect(x, field.top(), w, field.height()), row, c, false, font());
    x += w;
  }
}

void DropList::keyPressEvent(QKeyEvent* e) {
  int code = key_code(e);
  QString text = e->text();
  // Printable keys without Ctrl or Alt, and Delete, Insert and kCtrlEnter, go to the program as
  // alert keys; the box does not search by them.
  bool printable = !text.isEmpty() && text.at(0).isPrint() && !(code & (kCtrlKey | kAltKey));
  if (printable || code == kDeleteKey || code == kInsertKey || code == kCtrlEnter) {
    char32_t ch = printable ? text.toUcs4().value(0) : 0;
    if (sink_) sink_(Event{kEventAlertKey, control_, code, ch});
    return;
  }
  // Only keys left over get the scroll check and then the box's own handling.
  if (post_scroll_request(e, selected_row())) return;
  QComboBox::keyPressEvent(e);
}

void DropList::contextMenuEvent(QContextMenuEvent* e) {
  // Unlike ListView, a right-click leaves the selection as it is.
  context_pos_ = e->globalPos();
  if (sink_) sink_(Event{kEventContextMenu, control_, kMouseRight, 0});
}

}  // namespace ui
