/*
 * Shows a modal preview window over a copy of a list of pages, with page navigation, zoom, and
 * printing to a printer or a PDF file. Display builds the widgets, renders the current page, runs
 * a local event loop until the window is closed, then tears everything down. It returns whether
 * any print succeeded. render redraws the current page as an image, at a dpi taken from the zoom,
 * whenever the page or the zoom changes. Window and dialog placements are read from and saved to
 * ini_ by section. close nulls every widget pointer, so render called afterwards does nothing.
 */
#include "platform/report/print_preview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>
#include <climits>

#include "platform/report/report_decl.h"

namespace report {
namespace {

// Zoom percentages offered; 100% draws at kScreenDpi, 96 dpi.
constexpr int kZoomSteps[] = {50, 75, 100, 150, 200};
constexpr double kScreenDpi = 96.0;
// Label of the one entry whose data is an empty string, which ask_pages reads as "write a PDF".
constexpr const char* kPdfTarget = "PDF file...";

// The preview's top-level window: closing it ends the preview's loop.
class PreviewWindow : public QWidget {
 public:
  std::function<void()> on_close;

 protected:
  // Accepts the close, then signals the owner; Display uses this to quit its loop.
  void closeEvent(QCloseEvent* e) override {
    e->accept();
    if (on_close) on_close();
  }
};

// Only half of int's range is accepted, so a stored position plus a stored size still fits in int.
bool fits_int(long value) {
  return value >= INT_MIN / 2 && value <= INT_MAX / 2;
}

// Enough of the window's top left to take hold of it lies on a screen.
bool on_some_screen(const QRect& r) {
  // The grip is the window's top-left corner, at most 100x40 pixels. At least half its width and
  // half its height must lie in one screen's available area. A window 30 px from a screen's right
  // edge shows 30 of 100, which is under 50, so it fails there.
  const QRect grip(r.topLeft(), QSize(std::min(r.width(), 100), std::min(r.height(), 40)));
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect seen = screen->availableGeometry().intersected(grip);
    if (seen.width() * 2 >= grip.width() && seen.height() * 2 >= grip.height()) return true;
  }
  return false;
}

std::optional<long> known(int value, bool valid) {
  return valid ? std::optional<long>(value) : std::nullopt;
}

}  // namespace

// Closing on destruction saves the placement and deletes any open window.
PrintPreviewClass::~PrintPreviewClass() { close(); }

bool PrintPreviewClass::Display(const std::vector<Page>& pages) {
  open(pages);
  QEventLoop loop;
  // The cast holds because build always creates a PreviewWindow.
  auto* w = static_cast<PreviewWindow*>(window_.data());
  // The lambda holds the loop by reference; close clears on_close before the window is deleted.
  w->on_close = [&loop] { loop.quit(); };
  loop.exec();
  close();
  return printed_;
}

void PrintPreviewClass::open(const std::vector<Page>& pages) {
  // Page, print result and widgets all start afresh on each open.
  pages_ = pages;
  current_ = 1;
  printed_ = false;
  build();
  render();
}

void PrintPreviewClass::build() {
  auto* w = new PreviewWindow;
  window_ = w;
  w->setWindowTitle(QStringLiteral("Print Preview"));
  // Application modal, so other windows ignore input while the nested loop runs.
  w->setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QToolBar(w);
  layout->addWidget(bar);
  bar->addAction(QStringLiteral("|<"), [this] { show_page(1); })->setToolTip("First page");
  bar->addAction(QStringLiteral("<"), [this] { previous_page(); })->setToolTip("Previous page");
  page_label_ = new QLabel(w);
  bar->addWidget(page_label_);
  bar->addAction(QStringLiteral(">"), [this] { next_page(); })->setToolTip("Next page");
  bar->addAction(QStringLiteral(">|"), [this] { show_page(page_count()); })->setToolTip("Last page");
  bar->addSeparator();
  zoom_box_ = new QComboBox(w);
  zoom_box_->addItem(QStringLiteral("Page width"), kZoomPageWidth);
  for (int z : kZoomSteps) zoom_box_->addItem(QString::number(z) + "%", z);
  zoom_box_->setEnabled(user_zoom_);
  connect(zoom_box_, &QComboBox::activated, this,
          [this](int index) { set_zoom(zoom_box_->itemData(index).toInt()); });
  bar->addWidget(zoom_box_);
  bar->addSeparator();
  bar->addAction(QStringLiteral("Print..."), [this] { user_print(); });
  bar->addAction(QStringLiteral("Close"), [w] { w->close(); });
  scroll_ = new QScrollArea(w);
  scroll_->setAlignment(Qt::AlignHCenter);
  scroll_->setBackgroundRole(QPalette::Dark);
  canvas_ = new QLabel;
  scroll_->setWidget(canvas_);
  layout->addWidget(scroll_);
  // Placement is applied and the window shown here.
  restore_placement(w, kPreviewSection, QSize(900, 1000));
}

void PrintPreviewClass::close() {
  if (!window_) return;
  // Saved before deletion, while the window's geometry can still be read.
  save_placement(window_, kPreviewSection);
  QWidget* w = window_;
  window_ = nullptr;
  // The controls go with the window; what is shown after it reads none.
  scroll_ = nullptr;
  canvas_ = nullptr;
  page_label_ = nullptr;
  zoom_box_ = nullptr;
  // Cleared so that nothing calls a lambda holding Display's loop after this point.
  static_cast<PreviewWindow*>(w)->on_close = nullptr;
  w->hide();
  delete w;
}

void PrintPreviewClass::show_page(int page) {
  // Clamped to 1..page count, or kept at 1 when there are no pages; with 3 pages, 7 gives 3.
  current_ = std::clamp(page, 1, std::max(1, page_count()));
  render();
}

void PrintPreviewClass::set_zoom(int percent) {
  // Zero or less selects page width; any other value is held to 10..400.
  zoom_ = percent <= 0 ? kZoomPageWidth : std::clamp(percent, 10, 400);
  render();
}

QImage PrintPreviewClass::shown_image() const {
  if (pages_.empty()) return {};
  double dpi = kScreenDpi * zoom_ / 100.0;
  // Page width: the viewport's width minus 20 px, divided by the A4 width in inches. An 847 px
  // viewport gives 827 / 8.27 = 100 dpi, never under 20. Without a scroll area, 800 px is assumed.
  if (zoom_ == kZoomPageWidth) {
    int width = scroll_ ? scroll_->viewport()->width() - 20 : 800;
    dpi = std::max(20.0, width / (kA4WidthMm / kMmPerInch));
  }
  QImage image = page_image(dpi);
  QPainter p(&image);
  render_page(p, pages_[current_ - 1]);
  return image;
}

void PrintPreviewClass::render() {
  if (!window_) return;
  page_label_->setText(QStringLiteral(" Page %1 of %2 ").arg(current_).arg(page_count()));
  QImage image = shown_image();
  canvas_->setPixmap(QPixmap::fromImage(image));
  // The label takes the image's size so the scroll area can scroll over it.
  canvas_->resize(image.size());
}

void PrintPreviewClass::restore_placement(QWidget* w, const char* section, QSize default_size) {
  // Default size is bounded by the primary screen's available area and centered there, or by
  // 1024x768 when there is none.
  QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                  : QRect(0, 0, 1024, 768);
  QRect r(QPoint(0, 0), default_size.boundedTo(screen.size()));
  r.moveCenter(screen.center());
  bool maximize = false, minimize = false;
  if (ini_ != nullptr) {
    auto x = ini_->FetchNumber(section, "XPos"), y = ini_->FetchNumber(section, "YPos");
    auto width = ini_->FetchNumber(section, "Width"), height = ini_->FetchNumber(section, "Height");
    QRect saved = r;
    // The saved position and the saved size are each taken only when both of their values are
    // present and within fits_int; the size must also be positive.
    if (x && y && fits_int(*x) && fits_int(*y)) {
      saved.moveTopLeft(QPoint(static_cast<int>(*x), static_cast<int>(*y)));
    }
    if (width && height && *width > 0 && *height > 0 && fits_int(*width) && fits_int(*height)) {
      saved.setSize(QSize(static_cast<int>(*width), static_cast<int>(*height)));
    }
    // A place saved on a screen that is gone (or written by hand) would open
    // the window where nobody sees it: the default place stands then.
    if (on_some_screen(saved)) r = saved;
    maximize = ini_->Fetch(section, "Maximize") == "Yes";
    minimize = ini_->Fetch(section, "Minimize") == "Yes";
  }
  w->setGeometry(r);
  // Maximized wins over minimized when both were saved.
  if (maximize) {
    w->showMaximized();
  } else if (minimize) {
    w->showMinimized();
  } else {
    w->show();
  }
}

void PrintPreviewClass::save_placement(QWidget* w, const char* section) {
  if (ini_ == nullptr) return;
  // While maximized or minimized, the normal geometry is saved, so a restore brings back the
  // unmaximized size.
  QRect r = w->isMaximized() || w->isMinimized() ? w->normalGeometry() : w->geometry();
  bool valid = r.isValid();
  ini_->Update(section, "Maximize", std::optional<std::string>(w->isMaximized() ? "Yes" : "No"));
  ini_->Update(section, "Minimize", std::optional<std::string>(w->isMinimized() ? "Yes" : "No"));
  ini_->Update(section, "XPos", known(r.x(), valid));
  ini_->Update(section, "YPos", known(r.y(), valid));
  ini_->Update(section, "Width", known(r.width(), valid));
  ini_->Update(section, "Height", known(r.height(), valid));
}

bool PrintPreviewClass::ask_pages(PrintChoice* choice) {
  QDialog dialog(window_);
  dialog.setWindowTitle(QStringLiteral("Print"));
  auto* form = new QFormLayout(&dialog);
  auto* target = new QComboBox(&dialog);
  QString default_printer = QPrinterInfo::defaultPrinterName();
  for (const QString& name : QPrinterInfo::availablePrinterNames()) target->addItem(name, name);
  // Printers carry their names as data; the PDF entry carries an empty string. The default printer
  // is selected if listed, otherwise the first entry.
  target->addItem(QString::fromLatin1(kPdfTarget), QString());
  int d = target->findData(default_printer);
  target->setCurrentIndex(d >= 0 ? d : 0);
  auto* from = new QSpinBox(&dialog);
  auto* to = new QSpinBox(&dialog);
  // Ranges stay at least 1..1 even with no pages.
  from->setRange(1, std::max(1, page_count()));
  to->setRange(1, std::max(1, page_count()));
  from->setValue(1);
  to->setValue(page_count());
  form->addRow(QStringLiteral("Printer:"), target);
  form->addRow(QStringLiteral("From page:"), from);
  form->addRow(QStringLiteral("To page:"), to);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  restore_placement(&dialog, kAskPagesSection, dialog.sizeHint());
  bool ok = dialog.exec() == QDialog::Accepted;
  save_placement(&dialog, kAskPagesSection);
  if (!ok) return false;
  // A reversed range is swapped: from 5, to 2 gives 2..5.
  choice->first = std::min(from->value(), to->value());
  choice->last = std::max(from->value(), to->value());
  choice->printer = target->currentData().toString().toStdString();
  choice->pdf_path.clear();
  if (choice->printer.empty()) {
    QString path = QFileDialog::getSaveFileName(window_, QStringLiteral("Print to PDF"),
                                                QStringLiteral("report.pdf"),
                                                QStringLiteral("PDF (*.pdf)"));
    // Cancelling the file dialog cancels the whole print.
    if (path.isEmpty()) return false;
    choice->pdf_path = path.toStdString();
  }
  return true;
}

void PrintPreviewClass::user_print() {
  PrintChoice choice;
  if (ask_pages(&choice)) print(choice);
}

bool PrintPreviewClass::print(const PrintChoice& choice) {
  bool ok = false;
  if (!choice.pdf_path.empty()) {
    ok = write_pdf(pages_, choice.pdf_path, choice.first, choice.last);
  } else {
    QPrinter printer(QPrinter::HighResolution);
    // With no name, the printer QPrinter picks by default is used.
    if (!choice.printer.empty()) printer.setPrinterName(QString::fromStdString(choice.printer));
    ok = printer.isValid() && print_pages(pages_, printer, choice.first, choice.last);
  }
  // Stays true once any print succeeded during this display.
  printed_ |= ok;
  return ok;
}

bool print_pages(const std::vector<Page>& pages, QPrinter& printer, int first, int last) {
  // Only `last` above the page count is lowered; a negative `last` is kept, so the range is empty
  // and the call returns false.
  last = std::min(last, static_cast<int>(pages.size()));
  first = std::max(first, 1);
  if (first > last) return false;
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  // Full page puts the painter's origin at the paper's corner, as render_page expects.
  printer.setFullPage(true);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  for (int p = first; p <= last; ++p) {
    if (p > first) printer.newPage();
    render_page(painter, pages[p - 1]);
  }
  return painter.end();
}

}  // namespace report
