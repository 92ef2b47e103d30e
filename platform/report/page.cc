/*
 * Draws report pages, given as items in report units, onto any Qt paint device, and writes a page
 * range to a PDF. Each item's rectangle is scaled by the device's logical dots per inch, so the
 * same page fits a preview image, a printer or a PDF. Wrapped text is first broken into lines by
 * wrapped_lines on one fixed off-screen image at the PDF's resolution. draw_wrapped then draws
 * those lines through a scaled painter, so breaks and cut-off match on every device. write_pdf
 * renders into memory and passes the bytes to os::replace_file.
 */
#include "platform/report/page.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPdfWriter>
#include <QTextLayout>

#include "platform/os/replace_file.h"
#include "platform/report/report_decl.h"

namespace report {
namespace {

// Dots per inch of the PDF and of the layout device, so when drawing into a PDF the scale in
// draw_wrapped is exactly 1.
constexpr int kPdfResolution = 1200;

QFont item_font(const PageItem& item) {
  QFont f(item.family);
  f.setPointSizeF(item.points);
  f.setBold(item.bold);
  // Outlines unhinted: wrapped texts are drawn scaled from their layout.
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// Converts report units to device pixels by one factor for both axes, dpi divided by
// kUnitsPerInch.
QRectF to_device(const QRectF& units, double dpi) {
  double s = dpi / kUnitsPerInch;
  return QRectF(units.x() * s, units.y() * s, units.width() * s, units.height() * s);
}

// Glyph advances and line heights are rounded to each device's pixels, so a
// paragraph laid out on the preview's screen would break and cut elsewhere
// than on paper. Wrapped texts are therefore laid out on this one device, at
// the PDF's resolution, and drawn scaled to every other.
QPaintDevice* layout_device() {
  // Built once, on first use; a 1x1 image is enough because only its resolution feeds the text
  // metrics. 1200 / 0.0254 is about 47244.09, which rounds to 47244 dots per meter.
  static QImage device = [] {
    QImage image(1, 1, QImage::Format_RGB32);
    int dots_per_meter = static_cast<int>(kPdfResolution / 0.0254 + 0.5);
    image.setDotsPerMeterX(dots_per_meter);
    image.setDotsPerMeterY(dots_per_meter);
    return image;
  }();
  return &device;
}

void draw_wrapped(QPainter& painter, const PageItem& item, const QFont& font) {
  QPaintDevice* device = layout_device();
  // Ratio of the target's resolution to the layout's: a 96 dpi preview gives 96 / 1200 = 0.08, and
  // the PDF gives 1.
  double scale = painter.device()->logicalDpiY() / double(device->logicalDpiY());
  // The rectangle is taken at layout resolution because the painter's scale maps it onto the
  // target afterwards.
  QRectF r = to_device(item.rect, device->logicalDpiY());
  painter.save();
  painter.scale(scale, scale);
  qreal y = r.top();
  // Each already broken line gets its own single-line layout at the same width, and y moves down
  // by that line's height.
  for (const QString& line : wrapped_lines(item)) {
    QTextLayout layout(line, font, device);
    layout.beginLayout();
    QTextLine l = layout.createLine();
    l.setLineWidth(r.width());
    l.setPosition(QPointF(0, 0));
    layout.endLayout();
    layout.draw(&painter, QPointF(r.left(), y));
    y += l.height();
  }
  painter.restore();
}

}  // namespace

std::vector<QString> wrapped_lines(const PageItem& item) {
  QPaintDevice* device = layout_device();
  QRectF area = to_device(item.rect, device->logicalDpiY());
  QFont font = item_font(item);
  std::vector<QString> lines;
  qreal y = 0;
  for (const QString& paragraph : item.text.split('\n')) {
    QTextLayout layout(paragraph, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(area.width());
      if (y + line.height() > area.height() + 0.01) {
        layout.endLayout();
        return lines;  // the area is full: the rest is not printed
      }
      y += line.height();
      lines.push_back(paragraph.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
  }
  return lines;
}

// Box and line edges are drawn without antialiasing, while text keeps it. The painter's state is
// restored on return.
void render_page(QPainter& painter, const Page& page) {
  double dpi = painter.device()->logicalDpiY();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  double px_per_unit = dpi / kUnitsPerInch;
  for (const PageItem& item : page.items) {
    QRectF r = to_device(item.rect, dpi);
    switch (item.kind) {
      case PageItem::Kind::box:
        if (item.fill) painter.fillRect(r, *item.fill);
        // Pen is 0.2 unit wide but never under 1 pixel: at 2 pixels per unit, 0.4 becomes 1.
        painter.setPen(QPen(item.color, std::max(1.0, px_per_unit * 0.2)));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
        break;
      case PageItem::Kind::line:
        painter.setPen(QPen(item.color, std::max(1.0, px_per_unit * 0.2)));
        // Drawn corner to corner, so a rectangle of zero height gives a horizontal line.
        painter.drawLine(r.topLeft(), r.bottomRight());
        break;
      case PageItem::Kind::text: {
        QFont font = item_font(item);
        painter.setFont(font);
        painter.setPen(item.color);
        if (!item.wrap) {
          QFontMetricsF m(font, painter.device());
          // A negative width or height is replaced by the text's measured advance (plus 1 pixel)
          // or line height on this device, and drawing is clipped to the rectangle.
          if (r.width() < 0) r.setWidth(m.horizontalAdvance(item.text) + 1);
          if (r.height() < 0) r.setHeight(m.height());
          painter.save();
          painter.setClipRect(r);
          painter.drawText(r, item.align | Qt::AlignTop, item.text);
          painter.restore();
          break;
        }
        draw_wrapped(painter, item, font);
        break;
      }
    }
  }
  painter.restore();
}

// A4 in pixels, rounded: at 96 dpi, 210 mm is 8.27 in, so 793.7 px rounds to 794. The dots per
// meter are set so that render_page reads this dpi back as its scale.
QImage page_image(double dpi) {
  double inches_w = kA4WidthMm / kMmPerInch, inches_h = kA4HeightMm / kMmPerInch;
  QImage image(static_cast<int>(inches_w * dpi + 0.5), static_cast<int>(inches_h * dpi + 0.5),
               QImage::Format_RGB32);
  int dots_per_meter = static_cast<int>(dpi / 0.0254 + 0.5);
  image.setDotsPerMeterX(dots_per_meter);
  image.setDotsPerMeterY(dots_per_meter);
  image.fill(Qt::white);
  return image;
}

bool write_pdf(const std::vector<Page>& pages, const std::string& path, int first, int last) {
  // A negative or too large `last` means the last page, and `first` below 1 means 1. With 5 pages,
  // 0..9 becomes 1..5. With no pages, last is 0, so the call returns false.
  if (last < 0 || last > static_cast<int>(pages.size())) last = static_cast<int>(pages.size());
  first = std::max(first, 1);
  if (first > last) return false;
  // The writer reports no failed write, so it writes to memory, and the
  // file is written whole from there.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter pdf(&buffer);
  pdf.setPageSize(QPageSize(QPageSize::A4));
  pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
  // Sets the PDF's logical dpi equal to the layout device's; zero margins put the origin at the
  // paper's corner.
  pdf.setResolution(kPdfResolution);
  pdf.setTitle(QStringLiteral("Report"));
  QPainter painter;
  if (!painter.begin(&pdf)) return false;
  for (int p = first; p <= last; ++p) {
    // The writer already holds one page, so a new one is started only before the second and later
    // pages.
    if (p > first) pdf.newPage();
    render_page(painter, pages[p - 1]);
  }
  if (!painter.end()) return false;
  return os::replace_file(path, std::string_view(bytes.constData(), size_t(bytes.size())));
}

}  // namespace report
