/*
 * Builds and runs one declared window: each control declaration becomes a Qt widget on a client
 * area inside a frame widget, placed in dialog units and tied to a bound variable. Widget signals
 * and the window's event filter turn user actions into Events on a queue. run enters a nested
 * event loop, and drain hands queued events one at a time to the handler, which ends the run by
 * returning true. display copies variables to widgets and update copies edited text back; both
 * keep shown and screen snapshots so that only real changes move either way. Sheets and tabs share
 * state: each tab records its sheet, and each sheet records its tabs and current tab. The
 * visibility of controls on tabs follows that state. Widgets exist only between build and close,
 * so the methods that touch them check top_ or the widget pointer.
 */
#include "platform/ui/window.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "platform/ui/fonts.h"
#include "platform/ui/icons.h"
#include "platform/ui/widgets.h"

namespace ui {
namespace {

// Font size and face used when the window declares none.
constexpr double kDefaultPoints = 8;
constexpr const char* kDefaultFace = "Calibri";
// Pixels of the frame drawn around a window without caption (a captioned
// window gets its frame from the desktop).
constexpr int kDoubleFrameWidth = 4;
constexpr int kSingleFrameWidth = 1;
constexpr int kEntryPadding = 4;      // pixels an entry adds around its text line

// Only these kinds get a keyboard focus policy; build_control gives every other kind NoFocus.
bool takes_focus(ControlKind k) {
  return k == ControlKind::entry || k == ControlKind::button || k == ControlKind::list ||
         k == ControlKind::drop_list || k == ControlKind::text_box;
}

// Focus gained or lost because the window was activated or deactivated, or because a popup opened,
// is not reported as a user move.
bool user_reason(Qt::FocusReason r) {
  return r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason;
}

// Shared by labels and entries; entries drop the vertical part. Decimal aligns right.
Qt::Alignment label_align(Align a) {
  switch (a) {
    case Align::center: return Qt::AlignHCenter | Qt::AlignTop;
    case Align::right:
    case Align::decimal: return Qt::AlignRight | Qt::AlignTop;
    case Align::left: break;
  }
  return Qt::AlignLeft | Qt::AlignTop;
}

// Text colour applies to labels, inputs and buttons alike. autoFill is turned on only for fixed
// and display text that is not transparent; other kinds take Base and Window from the palette.
void set_colors(QWidget* w, const ControlDecl& d) {
  QPalette pal = w->palette();
  if (d.font.color) {
    QColor c = to_qcolor(*d.font.color);
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::Text, c);
    pal.setColor(QPalette::ButtonText, c);
  }
  if (d.background) {
    QColor c = to_qcolor(*d.background);
    pal.setColor(QPalette::Base, c);
    pal.setColor(QPalette::Window, c);
    if (!d.transparent && (d.kind == ControlKind::fixed_text || d.kind == ControlKind::display_text)) {
      w->setAutoFillBackground(true);
    }
  }
  if (d.selected_text) pal.setColor(QPalette::HighlightedText, to_qcolor(*d.selected_text));
  if (d.selected_background) pal.setColor(QPalette::Highlight, to_qcolor(*d.selected_background));
  w->setPalette(pal);
}

// The top-level widget: paints the window's own double frame when the window
// has no caption (a captioned window gets its frame from the desktop), and
// passes a close request on as an event instead of closing.
class FrameWidget : public QWidget {
 public:
  FrameWidget(bool draw_frame, bool double_frame, std::function<void()> on_close)
      : draw_frame_(draw_frame), double_(double_frame), on_close_(std::move(on_close)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!draw_frame_) return;
    QPainter p(this);
    // The rectangle is reduced by one so the outline lies on the last pixel row and column. A
    // double frame adds a light ring 1 pixel in and a dark ring 3 pixels in, inside the 4-pixel
    // margin build leaves.
    QRect r = rect().adjusted(0, 0, -1, -1);
    p.setPen(QColor(64, 64, 64));
    p.drawRect(r);
    if (!double_) return;
    p.setPen(QColor(160, 160, 160));
    p.drawRect(r.adjusted(1, 1, -1, -1));
    p.setPen(QColor(64, 64, 64));
    p.drawRect(r.adjusted(3, 3, -3, -3));
  }
  void closeEvent(QCloseEvent* e) override {
    // Ignoring keeps the window open; the callback alone decides what a close request means.
    e->ignore();
    if (on_close_) on_close_();
  }

 private:
  bool draw_frame_;
  bool double_;
  std::function<void()> on_close_;
};

}  // namespace

// Runtime state kept beside each declaration. widget is null while the window is closed and,
// always, for tabs.
struct Window::Control {
  ControlDecl decl;
  QWidget* widget = nullptr;
  Picture picture;
  bool hidden = false;
  bool disabled = false;
  std::string shown;       // the text last displayed from the variable
  // False until the first display and again after close, which forces the next display to write.
  bool shown_valid = false;
  QString screen;          // the widget's text when it last agreed with the variable
  int current_tab = 0;     // sheets: control number of the current tab
  std::vector<int> tabs;   // sheets: their tabs in order
  int sheet = 0;           // tabs: their sheet
};

Window::Window(WindowDecl decl) : decl_(std::move(decl)) {
  // Controls are numbered from 1 in declaration order. A tab belongs to the latest sheet before it
  // and has sheet 0 if none precedes it. The first tab of a sheet becomes its current tab.
  int last_sheet = 0;
  for (size_t i = 0; i < decl_.controls.size(); ++i) {
    auto c = std::make_unique<Control>();
    c->decl = decl_.controls[i];
    // A picture that fails to parse falls back to a default Picture.
    c->picture = Picture::parse(c->decl.picture).value_or(Picture());
    c->hidden = c->decl.hidden;
    c->disabled = c->decl.disabled;
    int number = static_cast<int>(i) + 1;
    if (c->decl.kind == ControlKind::sheet) last_sheet = number;
    if (c->decl.kind == ControlKind::tab && last_sheet != 0) {
      c->sheet = last_sheet;
      controls_[last_sheet - 1]->tabs.push_back(number);
      if (controls_[last_sheet - 1]->current_tab == 0) controls_[last_sheet - 1]->current_tab = number;
    }
    controls_.push_back(std::move(c));
  }
}

Window::~Window() { close(); }

Window::Control* Window::at(int number) {
  // Out-of-range numbers, 0 included, give null.
  return number >= 1 && number <= count() ? controls_[number - 1].get() : nullptr;
}
const Window::Control* Window::at(int number) const {
  return number >= 1 && number <= count() ? controls_[number - 1].get() : nullptr;
}

// No range check here: callers must pass an existing control number.
const ControlDecl& Window::decl(int control) const { return at(control)->decl; }

QWidget* Window::widget(int control) const {
  const Control* c = at(control);
  return c ? c->widget : nullptr;
}

QFont Window::control_font(const ControlDecl& d) const {
  // Once built, the client's font is the base; before that, the window font is rebuilt from the
  // declaration. The control's face, size and bold then each override the base separately.
  QFont base = client_ ? client_->font()
                       : make_font(decl_.font.name.empty() ? kDefaultFace : decl_.font.name,
                                   decl_.font.points > 0 ? decl_.font.points : kDefaultPoints,
                                   decl_.font.bold.value_or(false));
  QFont f = d.font.name.empty() ? base : make_font(d.font.name, base.pointSizeF(), base.bold());
  if (d.font.points > 0) f.setPointSizeF(d.font.points);
  if (d.font.bold) f.setBold(*d.font.bold);
  return f;
}

QSize Window::default_size(const ControlDecl& d) const {
  QFontMetrics m(control_font(d));
  DialogUnits own(control_font(d));
  int width = 0;
  // Text and buttons are as wide as their caption plus 2 pixels. Other kinds use the picture's
  // width in average characters, at least one: a 10-wide picture with 6-pixel characters gives 62.
  // Entries add 4 pixels of height.
  if (d.kind == ControlKind::fixed_text || d.kind == ControlKind::button) {
    width = m.horizontalAdvance(QString::fromStdString(d.text)) + 2;
  } else {
    Picture p = Picture::parse(d.picture).value_or(Picture());
    width = std::max(1, p.width()) * own.average_char_width() + 2;
  }
  int height = m.height() + (d.kind == ControlKind::entry ? kEntryPadding : 0);
  return QSize(width, height);
}

void Window::open() {
  // A second open does nothing; the open event waits on the queue for the next run.
  if (top_) return;
  build();
  queue_.push_back(Event{kEventOpenWindow, 0, 0, 0});
}

void Window::build() {
  // Only a window without a caption draws its own frame.
  bool draw_frame = !decl_.has_caption && decl_.frame != Frame::none;
  bool double_frame = decl_.frame == Frame::double_frame;
  auto* frame = new FrameWidget(draw_frame, double_frame, [this] {
    // The close box becomes an event only when a system menu is declared; otherwise it does
    // nothing.
    if (decl_.system_menu) post(Event{kEventCloseWindow, 0, 0, 0});
  });
  top_ = frame;
  Qt::WindowFlags flags = Qt::Window;
  if (!decl_.has_caption) {
    flags |= Qt::FramelessWindowHint;
  } else {
    flags |= Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (decl_.system_menu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  }
  frame->setWindowFlags(flags);
  // Application modal: other windows take no input while this one is up.
  frame->setWindowModality(Qt::ApplicationModal);
  frame->setWindowTitle(QString::fromStdString(decl_.caption));
  // The frame is deleted only by close, never by Qt when it closes.
  frame->setAttribute(Qt::WA_DeleteOnClose, false);

  client_ = new QWidget(frame);
  client_->setFont(make_font(decl_.font.name.empty() ? kDefaultFace : decl_.font.name,
                             decl_.font.points > 0 ? decl_.font.points : kDefaultPoints,
                             decl_.font.bold.value_or(false)));
  // Dialog units are measured from the window font, so every later position and size depends on
  // it.
  units_ = std::make_unique<DialogUnits>(client_->font());
  if (decl_.background) {
    QPalette pal = client_->palette();
    pal.setColor(QPalette::Window, to_qcolor(*decl_.background));
    client_->setPalette(pal);
    client_->setAutoFillBackground(true);
    frame->setPalette(pal);
  }
  // The client sits inside the frame's border, which is 0, 1 or 4 pixels wide.
  int margin = !draw_frame ? 0 : double_frame ? kDoubleFrameWidth : kSingleFrameWidth;
  QSize size(units_->x(decl_.width), units_->y(decl_.height));
  client_->setGeometry(margin, margin, size.width(), size.height());
  frame->setFixedSize(size.width() + 2 * margin, size.height() + 2 * margin);

  // Every widget exists before visibility is applied and values are displayed, because a tab's
  // visibility reaches into its sheet's bar.
  for (int n = 1; n <= count(); ++n) build_control(n);
  apply_visibility();
  display(0);

  if (decl_.timer > 0) set_timer(decl_.timer);
  QPoint origin(units_->x(decl_.x), units_->y(decl_.y));
  if (decl_.centered) {
    // Centring uses the primary screen's available area; without a screen the declared position
    // stands.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect avail = screen->availableGeometry();
      origin = avail.center() - QPoint(frame->width() / 2, frame->height() / 2);
    }
  }
  frame->move(origin);
  frame->show();
  frame->activateWindow();
  frame->raise();
}

void Window::build_control(int number) {
  Control* c = at(number);
  // Tabs get no widget and stop here; their sheet draws them.
  c->widget = make_widget(number);
  if (c->widget == nullptr) return;
  c->widget->setFont(control_font(c->decl));
  set_colors(c->widget, c->decl);
  c->widget->setEnabled(!c->disabled);
  if (!c->decl.message.empty()) c->widget->setStatusTip(QString::fromStdString(c->decl.message));
  if (takes_focus(c->decl.kind)) {
    // Skipped controls are passed over by Tab but still take focus on a click.
    c->widget->setFocusPolicy(c->decl.skip ? Qt::ClickFocus : Qt::StrongFocus);
  } else {
    c->widget->setFocusPolicy(Qt::NoFocus);
  }
  // The window filters every widget's events to report focus changes and keys.
  c->widget->installEventFilter(this);
  place(number);
}

QWidget* Window::make_widget(int number) {
  Control* c = at(number);
  const ControlDecl& d = c->decl;
  // List widgets report through this sink into the same queue as everything else.
  auto sink = [this](const Event& e) { post(e); };
  switch (d.kind) {
    case ControlKind::fixed_text:
    case ControlKind::display_text: {
      auto* label = new QLabel(QString::fromStdString(d.text), client_);
      label->setAlignment(label_align(d.align));
      label->setTextFormat(Qt::PlainText);
      return label;
    }
    case ControlKind::entry: {
      auto* e = new EntryField(c->picture, d.overwrite, client_);
      // Only the horizontal part applies to a line edit.
      e->setAlignment(label_align(d.align) & Qt::AlignHorizontal_Mask);
      e->setReadOnly(d.read_only);
      return e;
    }
    case ControlKind::button: {
      auto* b = new QPushButton(QString::fromStdString(d.text), client_);
      b->setFlat(d.flat);
      // autoDefault is off, so a focused button does not take Enter on its own; Enter goes through
      // on_key and press_default.
      b->setAutoDefault(false);
      b->setDefault(d.is_default);
      if (!d.icon.empty()) {
        b->setIcon(program_icon(icon_resource_name(d.icon)));
        // The icon side is the button height less 8 pixels, held to 16..32; 12 dialog units stand
        // in when no height is given. A 30-pixel button gives 22.
        int side = std::min(32, std::max(16, units_->y(d.height > 0 ? d.height : 12) - 8));
        b->setIconSize(QSize(side, side));
      }
      // The number is captured so that the event names this button.
      connect(b, &QPushButton::clicked, this, [this, number] { post(Event{kEventAccepted, number, 0, 0}); });
      return b;
    }
    case ControlKind::line: {
      auto* l = new LineWidget(to_qcolor(d.color.value_or(Rgb{0, 0, 0})), client_);
      // A zero height makes the line horizontal, a zero width vertical.
      l->set_direction(d.height == 0, d.width == 0);
      return l;
    }
    case ControlKind::box: {
      std::optional<QColor> border, fill;
      if (d.color) border = to_qcolor(*d.color);
      if (d.fill) fill = to_qcolor(*d.fill);
      return new BoxWidget(border, fill, client_);
    }
    case ControlKind::sheet: {
      std::optional<QColor> back;
      if (d.background) back = to_qcolor(*d.background);
      auto* s = new SheetWidget(d.tab_width > 0 ? units_->x(d.tab_width) : 0, back, client_);
      bool bold_tabs = false;
      // Tabs are added in declaration order, the same order used to index s->tabs elsewhere. If
      // any tab is bold, the whole bar is bold.
      for (int t : c->tabs) {
        const ControlDecl& td = at(t)->decl;
        s->tabs()->addTab(QString::fromStdString(td.text));
        bold_tabs |= td.font.bold.value_or(false);
      }
      if (bold_tabs) {
        QFont f = control_font(d);
        f.setBold(true);
        s->tabs()->setFont(f);
      }
      connect(s->tabs(), &QTabBar::currentChanged, this, [this, number](int index) {
        // A user's tab change updates current_tab, reshows the controls and posts a selection for
        // the sheet; a change to the tab already current posts nothing.
        Control* sheet = at(number);
        if (index < 0 || index >= static_cast<int>(sheet->tabs.size())) return;
        if (sheet->current_tab == sheet->tabs[index]) return;
        sheet->current_tab = sheet->tabs[index];
        apply_visibility();
        post(Event{kEventNewSelection, number, 0, 0});
      });
      return s;
    }
    case ControlKind::tab:
      return nullptr;  // drawn by its sheet
    case ControlKind::list: {
      ListLook look{d.font.color, d.background, d.selected_text, d.selected_background, d.grid};
      // A format that fails to parse yields an empty ListFormat.
      ListFormatResult f = parse_list_format(d.format);
      return new ListView(f.format.value_or(ListFormat{}), look, *units_, d.immediate, number,
                          sink, client_);
    }
    case ControlKind::drop_list: {
      ListLook look{d.font.color, d.background, d.selected_text, d.selected_background, d.grid};
      ListFormatResult f = parse_list_format(d.format);
      return new DropList(f.format.value_or(ListFormat{}), look, *units_, d.drop_rows, d.immediate,
                          number, sink, client_);
    }
    case ControlKind::text_box: {
      auto* t = new TextBox(d.max_length, client_);
      t->setVerticalScrollBarPolicy(d.vscroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
      t->setFrameShape(d.boxed ? QFrame::StyledPanel : QFrame::NoFrame);
      t->setReadOnly(d.read_only);
      // Tab moves focus instead of inserting a tab character.
      t->setTabChangesFocus(true);
      return t;
    }
    case ControlKind::progress: {
      auto* p = new QProgressBar(client_);
      p->setRange(d.range_low, d.range_high);
      p->setTextVisible(false);
      return p;
    }
  }
  return nullptr;
}

void Window::place(int number) {
  Control* c = at(number);
  if (c->widget == nullptr) return;
  const ControlDecl& d = c->decl;
  // Only the origin is taken from this rectangle; the size is worked out below.
  QRect r = units_->rect(d.x, d.y, 0, 0);
  QSize fallback = default_size(d);
  // kDefaultSize picks the measured size from default_size.
  int w = d.width == kDefaultSize ? fallback.width() : units_->x(d.width);
  int h = d.height == kDefaultSize ? fallback.height() : units_->y(d.height);
  if (d.kind == ControlKind::line) {
    // A line keeps at least one pixel in each direction, so a zero dimension still draws.
    w = std::max(w, 1);
    h = std::max(h, 1);
  }
  // A drop list is never shorter than its style's size hint.
  if (d.kind == ControlKind::drop_list) h = std::max(h, c->widget->sizeHint().height());
  c->widget->setGeometry(r.x(), r.y(), w, h);
}

void Window::close() {
  // The timer is deleted here, so a later set_timer creates a new one.
  if (timer_) {
    timer_->stop();
    delete timer_;
    timer_ = nullptr;
  }
  if (top_) {
    // Deleting the frame deletes the client and every control widget as its children. The pointers
    // are cleared and shown_valid reset, so the next open rewrites every value.
    top_->hide();
    delete top_.data();
  }
  top_ = nullptr;
  client_ = nullptr;
  for (auto& c : controls_) {
    c->widget = nullptr;
    c->shown_valid = false;
  }
}

// ---- event loop ----

void Window::run(const Handler& handler) {
  // Events queued before run, such as the open event, are drained first, and the loop starts only
  // if none of them ended the run. The queue is cleared afterwards, so leftovers never reach a
  // later run.
  handler_ = handler;
  running_ = true;
  QEventLoop loop;
  loop_ = &loop;
  drain();
  if (running_) loop.exec();
  loop_ = nullptr;
  handler_ = nullptr;
  queue_.clear();
}

void Window::post(const Event& e) {
  // At most one timer event waits in the queue; a tick that arrives while one is pending is
  // dropped.
  if (e.number == kEventTimer) {
    for (const Event& q : queue_) {
      if (q.number == kEventTimer) return;  // one pending tick is enough
    }
  }
  queue_.push_back(e);
  // Posted while not running, the event waits for run. During a handler, or with a drain already
  // scheduled, the drain in progress picks it up.
  if (!running_ || drain_scheduled_ || in_handler_) return;
  drain_scheduled_ = true;
  // Handlers run from the loop, never from inside a Qt event being delivered
  // (a focus change, say), so they may hide, move and refocus freely.
  QMetaObject::invokeMethod(this, [this] {
    drain_scheduled_ = false;
    drain();
  }, Qt::QueuedConnection);
}

void Window::drain() {
  if (in_handler_) return;  // a nested window's loop: our handler is still running
  while (running_ && !queue_.empty()) {
    Event e = queue_.front();
    queue_.pop_front();
    // Enter pressed the default button when it was queued; a handler before
    // this event may have hidden or disabled it since.
    if (e.number == kEventAccepted && e.keycode == kEnterKey && at(e.control) != nullptr &&
        at(e.control)->decl.kind == ControlKind::button &&
        (!visible(e.control) || at(e.control)->disabled)) {
      continue;
    }
    // in_handler_ stops post from scheduling and stops drain from re-entering while the handler
    // runs, even if the handler runs another window's loop.
    in_handler_ = true;
    bool end = handler_(e);
    in_handler_ = false;
    // A true result ends the run: pending events are dropped and the loop quits.
    if (end) {
      running_ = false;
      queue_.clear();
      if (loop_) loop_->quit();
      return;
    }
    // With auto_display, a full redisplay follows each handled event; only changed values are
    // written.
    if (decl_.auto_display && top_) display(0);
  }
}

// ---- run-time changes ----

void Window::hide(int control) {
  if (Control* c = at(control)) {
    c->hidden = true;
    // moving_focus_ suppresses the update and accepted event that losing focus would otherwise
    // post, if the hidden control had focus.
    moving_focus_ = true;
    apply_visibility();
    moving_focus_ = false;
  }
}

void Window::unhide(int control) {
  if (Control* c = at(control)) {
    c->hidden = false;
    apply_visibility();
  }
}

void Window::enable(int control) {
  if (Control* c = at(control)) {
    c->disabled = false;
    if (c->widget) c->widget->setEnabled(true);
  }
}

void Window::disable(int control) {
  if (Control* c = at(control)) {
    c->disabled = true;
    // The same guard applies: disabling a focused control moves focus without accepting it.
    moving_focus_ = true;
    if (c->widget) c->widget->setEnabled(false);
    moving_focus_ = false;
  }
}

bool Window::enabled(int control) const {
  const Control* c = at(control);
  return c != nullptr && !c->disabled;
}

int Window::sheet_of(int tab) const {
  const Control* c = at(tab);
  return c ? c->sheet : 0;
}

bool Window::visible(int control) const {
  // A tab is visible when its sheet is. A control on a tab needs that tab visible and current.
  // Hiding a sheet therefore hides everything on its tabs.
  const Control* c = at(control);
  if (c == nullptr || c->hidden) return false;
  if (c->decl.kind == ControlKind::tab) return visible(c->sheet);
  if (c->decl.on_tab != 0) {
    int sheet = sheet_of(c->decl.on_tab);
    return visible(c->decl.on_tab) && at(sheet)->current_tab == c->decl.on_tab;
  }
  return true;
}

void Window::apply_visibility() {
  if (!top_) return;
  for (int n = 1; n <= count(); ++n) {
    Control* c = at(n);
    if (c->decl.kind == ControlKind::tab) {
      Control* s = at(c->sheet);
      if (s && s->widget) {
        // A sheet's widget is always the SheetWidget made in make_widget. Its tab is shown or
        // hidden by its position among the sheet's tabs.
        auto* bar = static_cast<SheetWidget*>(s->widget)->tabs();
        auto it = std::find(s->tabs.begin(), s->tabs.end(), n);
        bar->setTabVisible(static_cast<int>(it - s->tabs.begin()), !c->hidden);
      }
      continue;
    }
    if (c->widget) c->widget->setVisible(visible(n));
  }
}

void Window::select(int control) {
  // Focus goes to the first control from `control` onward that can take it, and 0 counts as 1;
  // with none found, focus stays where it is.
  for (int n = std::max(control, 1); n <= count(); ++n) {
    Control* c = at(n);
    if (takes_focus(c->decl.kind) && visible(n) && !c->disabled && c->widget) {
      bool active = top_ && top_->isActiveWindow();
      c->widget->setFocus(Qt::OtherFocusReason);
      // Before its window is active a control receives the focus only when
      // the window activates, and that arrival is not reported (it is also
      // how focus returns after another window closed): report it here.
      if (!active) post(Event{kEventSelected, n, 0, 0});
      return;
    }
  }
}

void Window::set_position(int control, int x, int y, int width, int height) {
  Control* c = at(control);
  if (c == nullptr) return;
  // kKeep leaves a value as it is. New values are stored in the declaration, so a later open uses
  // them too.
  if (x != kKeep) c->decl.x = x;
  if (y != kKeep) c->decl.y = y;
  if (width != kKeep) c->decl.width = width;
  if (height != kKeep) c->decl.height = height;
  if (top_) place(control);
}

void Window::set_text(int control, const std::string& text) {
  Control* c = at(control);
  if (c == nullptr) return;
  // The declaration keeps the text for later builds and as text()'s answer for other kinds.
  c->decl.text = text;
  if (auto* label = qobject_cast<QLabel*>(c->widget)) label->setText(QString::fromStdString(text));
  if (auto* b = qobject_cast<QPushButton*>(c->widget)) b->setText(QString::fromStdString(text));
}

std::string Window::text(int control) const {
  const Control* c = at(control);
  if (c == nullptr || c->widget == nullptr) return "";
  if (auto* l = qobject_cast<QLabel*>(c->widget)) return l->text().toStdString();
  if (auto* e = qobject_cast<QLineEdit*>(c->widget)) return e->text().toStdString();
  if (auto* t = qobject_cast<QPlainTextEdit*>(c->widget)) return t->toPlainText().toStdString();
  if (auto* b = qobject_cast<QPushButton*>(c->widget)) return b->text().toStdString();
  return c->decl.text;
}

void Window::display(int control) {
  if (!top_) return;
  // 0 means every control.
  int first = control == 0 ? 1 : control;
  int last = control == 0 ? count() : control;
  for (int n = first; n <= last; ++n) {
    Control* c = at(n);
    if (c == nullptr || c->widget == nullptr || !c->decl.variable.bound()) continue;
    Value v = c->decl.variable.get();
    if (c->decl.kind == ControlKind::progress) {
      // The progress value is truncated to an int.
      static_cast<QProgressBar*>(c->widget)->setValue(static_cast<int>(v.as_number()));
      continue;
    }
    // Text boxes show the value's text as it is; every other kind goes through the picture.
    std::string shown = c->decl.kind == ControlKind::text_box ? v.as_text() : c->picture.format(v);
    // Only a changed value is written: text the user is typing survives an
    // unrelated redisplay.
    if (c->shown_valid && shown == c->shown) continue;
    c->shown = shown;
    c->shown_valid = true;
    QString q = QString::fromStdString(shown);
    if (auto* l = qobject_cast<QLabel*>(c->widget)) l->setText(q);
    if (auto* e = qobject_cast<QLineEdit*>(c->widget)) {
      e->setText(q);
      e->setModified(false);
      // screen keeps the text as the widget holds it, which may differ from shown once the length
      // cap has cut it.
      c->screen = e->text();
    }
    if (auto* t = qobject_cast<QPlainTextEdit*>(c->widget)) {
      // Written only when different, so an equal value leaves the cursor alone.
      if (t->toPlainText() != q) t->setPlainText(q);
      c->screen = t->toPlainText();
    }
  }
}

void Window::update(int control) {
  if (!top_) return;
  int first = control == 0 ? 1 : control;
  int last = control == 0 ? count() : control;
  for (int n = first; n <= last; ++n) {
    Control* c = at(n);
    if (c == nullptr || c->widget == nullptr || !c->decl.variable.bound()) continue;
    // A screen nobody changed since it was displayed leaves the variable as
    // it is: showing may have cut or reshaped the value.
    if (auto* e = qobject_cast<QLineEdit*>(c->widget)) {
      if (c->shown_valid && e->text() == c->screen) continue;
      // The picture parses the screen text back into a value. shown takes the edited text, so a
      // display that formats the value back to the same text leaves the widget alone.
      c->decl.variable.set(c->picture.deformat(e->text().toStdString()));
      c->shown = e->text().toStdString();
      c->screen = e->text();
    } else if (auto* t = qobject_cast<QPlainTextEdit*>(c->widget)) {
      if (c->shown_valid && t->toPlainText() == c->screen) continue;
      // Line breaks are stored as CR LF.
      std::string text = TextBox::stored_text(t->toPlainText()).toStdString();
      c->decl.variable.set(Value::of_text(text));
      c->shown = text;
      c->screen = t->toPlainText();
    }
  }
}

void Window::alert(int keycode) {
  // Each key code is kept once.
  if (std::find(alerts_.begin(), alerts_.end(), keycode) == alerts_.end()) {
    alerts_.push_back(keycode);
  }
}

// The interval is in hundredths of a second, and 0 or less stops the timer; 50 gives a 500 ms
// tick.
void Window::set_timer(int hundredths) {
  if (!timer_) {
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { post(Event{kEventTimer, 0, 0, 0}); });
  }
  if (hundredths <= 0) {
    timer_->stop();
  } else {
    timer_->start(hundredths * 10);
  }
}

// Returns the first required line-edit control that is empty, or 0 when there is none; other kinds
// are not checked.
int Window::first_empty_required() const {
  for (int n = 1; n <= count(); ++n) {
    const Control* c = at(n);
    if (!c->decl.required || c->widget == nullptr) continue;
    if (auto* e = qobject_cast<QLineEdit*>(c->widget)) {
      // A number (a date among them) is empty at 0, a text when blank.
      Value v = c->picture.deformat(e->text().toStdString());
      if (v.is_number ? v.number == 0 : v.as_text().find_first_not_of(' ') == std::string::npos) {
        return n;
      }
    }
  }
  return 0;
}

// ---- lists and sheets ----

void Window::set_list_source(int control, const ListSource* source) {
  Control* c = at(control);
  if (c == nullptr) return;
  if (auto* l = qobject_cast<ListView*>(c->widget)) l->list_model()->set_source(source);
  if (auto* d = qobject_cast<DropList*>(c->widget)) d->set_source(source);
}

void Window::refresh_list(int control) {
  Control* c = at(control);
  if (c == nullptr) return;
  if (auto* l = qobject_cast<ListView*>(c->widget)) {
    // The highlighted row is kept, clamped to the new row count, so a shrunken list highlights its
    // last row.
    int row = l->selected_row();
    l->list_model()->refresh();
    l->select_row(std::min(row, l->list_model()->rowCount()));
  }
  if (auto* d = qobject_cast<DropList*>(c->widget)) d->refresh();
}

int Window::selected_row(int control) const {
  const Control* c = at(control);
  if (c == nullptr) return 0;
  if (auto* l = qobject_cast<ListView*>(c->widget)) return l->selected_row();
  if (auto* d = qobject_cast<DropList*>(c->widget)) return d->selected_row();
  return 0;
}

void Window::select_row(int control, int row) {
  Control* c = at(control);
  if (c == nullptr) return;
  if (auto* l = qobject_cast<ListView*>(c->widget)) l->select_row(row);
  if (auto* d = qobject_cast<DropList*>(c->widget)) d->select_row(row);
}

int Window::rows_visible(int control) const {
  const Control* c = at(control);
  if (c == nullptr) return 0;
  if (auto* l = qobject_cast<ListView*>(c->widget)) return l->rows_visible();
  // A drop list reports its declared row count, at least 1; other controls report 0.
  if (c->decl.kind == ControlKind::drop_list) return std::max(1, c->decl.drop_rows);
  return 0;
}

void Window::set_thumb(int control, int percent) {
  if (auto* l = qobject_cast<ListView*>(widget(control))) l->set_thumb(percent);
}

int Window::thumb(int control) const {
  auto* l = qobject_cast<ListView*>(widget(control));
  return l ? l->thumb() : 0;
}

// Returns the 1-based position of the chosen item, separators included, or 0 when the menu is
// dismissed. Lists open it where the last context-menu request was; other controls open it at
// their top-left corner.
int Window::popup(int control, const std::vector<PopupItem>& items) {
  QWidget* w = widget(control);
  if (w == nullptr) return 0;
  QPoint where = w->mapToGlobal(QPoint(0, 0));
  if (auto* l = qobject_cast<ListView*>(w)) where = l->last_context_position();
  if (auto* d = qobject_cast<DropList*>(w)) where = d->last_context_position();
  QMenu menu(w);
  std::vector<QAction*> actions;
  for (const PopupItem& item : items) {
    // An item whose text is "-" becomes a separator.
    if (item.text == "-") {
      actions.push_back(menu.addSeparator());
      continue;
    }
    QAction* a = menu.addAction(QString::fromStdString(item.text));
    a->setEnabled(item.enabled);
    actions.push_back(a);
  }
  QAction* chosen = menu.exec(where);
  auto it = std::find(actions.begin(), actions.end(), chosen);
  return chosen == nullptr || it == actions.end() ? 0 : static_cast<int>(it - actions.begin()) + 1;
}

int Window::current_tab(int sheet) const {
  const Control* c = at(sheet);
  return c ? c->current_tab : 0;
}

void Window::select_tab(int tab_control) {
  int sheet = sheet_of(tab_control);
  Control* s = at(sheet);
  // A control with no sheet has sheet 0, which at() turns into null.
  if (s == nullptr) return;
  s->current_tab = tab_control;
  if (auto* w = static_cast<SheetWidget*>(s->widget)) {
    auto it = std::find(s->tabs.begin(), s->tabs.end(), tab_control);
    // Signals are blocked, so a tab the program chose posts no selection event.
    QSignalBlocker block(w->tabs());
    w->tabs()->setCurrentIndex(static_cast<int>(it - s->tabs.begin()));
  }
  apply_visibility();
}

// ---- keyboard and focus ----

void Window::press_default() {
  // The first declared default button that is visible and enabled is pressed. The Enter key code
  // marks the event, so drain can drop it if the button was hidden or disabled before delivery.
  for (int n = 1; n <= count(); ++n) {
    Control* c = at(n);
    // Enter reaches the default button only while it can be seen and used.
    if (c->decl.is_default && visible(n) && !c->disabled) {
      post(Event{kEventAccepted, n, kEnterKey, 0});
      return;
    }
  }
}

void Window::on_focus_in(int number, Qt::FocusReason reason) {
  if (user_reason(reason)) post(Event{kEventSelected, number, 0, 0});
}

void Window::on_focus_out(int number, Qt::FocusReason reason) {
  Control* c = at(number);
  // Only user moves count, and not while hide or disable is moving the focus. Leaving an entry or
  // text box writes its text to the variable and posts acceptance.
  if (!user_reason(reason) || moving_focus_) return;
  if (c->decl.kind == ControlKind::entry || c->decl.kind == ControlKind::text_box) {
    update(number);
    post(Event{kEventAccepted, number, 0, 0});
  }
}

bool Window::on_key(int number, QKeyEvent* e) {
  int code = key_code(e);
  // Bare modifiers give 0 and pass through unhandled.
  if (code == 0) return false;
  Control* c = at(number);
  if (std::find(alerts_.begin(), alerts_.end(), code) != alerts_.end()) {
    QString t = e->text();
    // Alert keys are consumed and reported with the typed character's first code point, or 0 for
    // keys with no text.
    post(Event{kEventAlertKey, number, code, t.isEmpty() ? 0 : t.toUcs4().value(0)});
    return true;
  }
  if (code != kEnterKey) return false;
  switch (c->decl.kind) {
    // Enter in an entry saves the text, accepts the entry and then presses the default button,
    // queued in that order.
    case ControlKind::entry:
      update(number);
      post(Event{kEventAccepted, number, 0, 0});
      press_default();
      return true;
    case ControlKind::button:
      post(Event{kEventAccepted, number, 0, 0});
      return true;
    case ControlKind::list:
    case ControlKind::drop_list:
      // Enter in a list presses the default button without accepting the list itself.
      press_default();
      return true;
    default:
      return false;  // text boxes take Enter as a new line
  }
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
  // Finds the control that owns the watched widget by a linear search; events of other objects go
  // to the base class.
  for (int n = 1; n <= count(); ++n) {
    Control* c = at(n);
    if (c->widget != watched) continue;
    switch (event->type()) {
      case QEvent::FocusIn:
        on_focus_in(n, static_cast<QFocusEvent*>(event)->reason());
        break;
      case QEvent::FocusOut:
        on_focus_out(n, static_cast<QFocusEvent*>(event)->reason());
        break;
      case QEvent::KeyPress:
        // Returning true consumes the key.
        return on_key(n, static_cast<QKeyEvent*>(event));
      default:
        break;
    }
    return false;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace ui
