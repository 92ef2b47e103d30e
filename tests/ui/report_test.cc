// The report engine on the progress-sheet layout: pages, the header on every
// page, paragraphs cut at their area, the PDF file, the preview's placement,
// and the record loop run by the progress window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <cstring>

#include "platform/app/message_table.h"
#include "platform/report/report_manager.h"
#include "platform/report/step_string.h"
#include "platform/ui/fonts.h"
#include "tests/support/support.h"
#include "tests/ui/qt_environment.h"

namespace report {
namespace {

using ui::Rgb;

// The grey of the sheet's rules and of the bar under its header.
const Rgb kGrey{128, 128, 128};

// The variables the sheet prints. The text fields are fixed char arrays filled with spaces, as
// of_chars reads them, and curso prints as a two-digit number.
struct SheetData {
  char materia[60], ciclo[30], division[4], alumno[30];
  int16_t curso = 3;
  std::string first, second;
  SheetData() {
    set(materia, "LENGUA Y LITERATURA"), set(ciclo, "Nivel Inicial");
    set(division, "B"), set(alumno, "");
  }
  // Fills the field with spaces, then copies at most N bytes with no terminator. "B" becomes 'B'
  // and three spaces in division, and text longer than N is cut.
  template <size_t N>
  static void set(char (&field)[N], const std::string& text) {
    std::memset(field, ' ', N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
  }
};

ReportControl text_control(ReportControlKind k, Variable v, std::string pic, double x, double y,
                           double w, double h) {
  ReportControl c;
  c.kind = k, c.variable = std::move(v), c.picture = std::move(pic);
  c.x = x, c.y = y, c.width = w, c.height = h;
  return c;
}

ReportControl fixed(std::string text, double x, double y, double points) {
  ReportControl c;
  c.text = std::move(text), c.x = x, c.y = y, c.font.points = points;
  return c;
}

ReportControl rule(double x, double y, double w, double h) {
  ReportControl c;
  c.kind = ReportControlKind::line, c.x = x, c.y = y, c.width = w, c.height = h, c.color = kGrey;
  return c;
}

// Bands and controls share one numbering by order of adding, counted from 1. The header is 1, its
// four controls and the bar are 2 to 6, the detail band is 7, its eleven controls are 8 to 18, the
// footer 18 and the form 19.
ReportDecl progress_sheet(SheetData& d) {
  ReportDecl r;
  r.font = {"Arial", 10, false, std::nullopt};
  // The body is 276 units high, so the 38-unit detail band fits 276 / 38 = 7 whole times on a
  // page, the seven blocks a page the tests count on.
  r.body_x = 4, r.body_y = 21, r.body_width = 200, r.body_height = 276;
  using K = ReportControlKind;
  Band header{BandKind::header, "?HEADER", 4, 3, 200, 18, {"CALIBRI", 0, std::nullopt, std::nullopt}, {}};
  r.add_band(header);
  ReportControl materia = text_control(K::variable_text, Variable::of_chars(d.materia, 60), "@s60", 2, 2, 160, 6);
  materia.font.points = 14, materia.font.bold = true;
  r.add(materia);
  for (auto c : {text_control(K::variable_text, Variable::of_chars(d.ciclo, 30), "@s30", 2, 10, -1, -1),
                 text_control(K::variable_text, Variable::of(d.curso), "@n2", 69, 10, -1, -1),
                 text_control(K::variable_text, Variable::of_chars(d.division, 4), "@s4", 77, 10, -1, -1)}) {
    c.font.points = 12, c.font.bold = true;
    r.add(c);
  }
  ReportControl bar;
  bar.kind = K::box, bar.x = 2, bar.y = 17, bar.width = 192, bar.height = 1, bar.color = kGrey, bar.fill = kGrey;
  r.add(bar);
  r.add_band(Band{BandKind::detail, "?DETAIL", 0, 0, 0, 38, {"CALIBRI", 8, std::nullopt, std::nullopt}, {}});
  // A copy of the bar, moved to the top of each block and made 6 high with a lighter fill, serves
  // as the block's title strip.
  ReportControl title = bar;
  title.y = 0, title.height = 6, title.fill = Rgb{230, 230, 230};
  r.add(title);
  // The two term paragraphs, 92 x 29 units each, side by side at x 4 and x 100.
  r.add(text_control(K::text, Variable::of(d.first), "", 4, 7, 92, 29));
  r.add(text_control(K::text, Variable::of(d.second), "", 100, 7, 92, 29));
  // The rules at x 194, 2 and 98, and the one along y 38, frame each block and split its two
  // terms.
  r.add(rule(194, 0, 0, 38));
  r.add(rule(2, 38, 192, 0));
  r.add(rule(2, 0, 0, 38));
  ReportControl alumno = text_control(K::variable_text, Variable::of_chars(d.alumno, 30), "@s30", 4, 1, 60, 4);
  alumno.font.bold = true;
  r.add(alumno);
  r.add(fixed("1\u00B0 Cuatrimestre", 73, 1, 8));
  r.add(rule(98, 0, 0, 38));
  r.add(fixed("2\u00B0 Cuatrimestre", 169, 1, 8));
  r.add_band(Band{BandKind::footer, "?FOOTER", 4, 242, 200, 25, {}, {}});
  r.add_band(Band{BandKind::form, "?FORM", 4, 4, 200, 290, {}, {}});
  return r;
}

// 120 numbered words and then a marker, too long for one 92 x 29 paragraph, so the marker shows
// whether the end was drawn.
std::string long_paragraph() {
  std::string p;
  for (int i = 1; i <= 120; ++i) p += "palabra" + std::to_string(i) + " ";
  return p + "FINALDELTEXTO";
}

// Extracts one page's text with pdftotext, written to standard output by the "-" argument. An
// empty result, when the tool is not installed, makes the caller skip its text checks.
std::string pdf_text(const std::string& pdf, int page) {
  QString tool = QStandardPaths::findExecutable("pdftotext");
  if (tool.isEmpty()) return "";
  QProcess p;
  p.start(tool, {"-f", QString::number(page), "-l", QString::number(page), QString::fromStdString(pdf), "-"});
  p.waitForFinished(20000);
  return p.readAllStandardOutput().toStdString();
}

TEST(ReportTest, BandsNumberedInDeclarationOrder) {
  SheetData d;
  ReportDecl r = progress_sheet(d);
  ASSERT_NE(r.band(1), nullptr);
  EXPECT_EQ(r.band(1)->kind, BandKind::header);
  // The header takes number 1 and the detail band 7, because the five header controls and the bar
  // come between them.
  EXPECT_EQ(r.band(7)->kind, BandKind::detail);
  EXPECT_EQ(r.band(18)->kind, BandKind::footer);
  EXPECT_EQ(r.band(19)->kind, BandKind::form);
  // Number 8 is the detail band's title strip, a control, so there is no band to print.
  EXPECT_EQ(r.band(8), nullptr) << "a control is no band";
  Report report(r);
  report.Open();
  EXPECT_FALSE(report.Print(8));
}

TEST(ReportTest, TwoPagesCarryTheHeaderAndAParagraphIsCutAtItsArea) {
  SheetData d;
  ReportDecl decl = progress_sheet(d);
  Report report(decl);
  report.Open();
  const int pupils = 8;  // seven blocks fit on a page, the eighth starts page 2
  for (int i = 0; i < pupils; ++i) {
    SheetData::set(d.alumno, "ALUMNO " + std::to_string(i + 1));
    d.first = i == 0 ? long_paragraph() : "Reconoce colores y formas.";
    d.second = i == 0 ? "" : "Participa en juegos grupales.";
    // The controls read d when each band prints, so changing d before each call gives each block
    // its own pupil.
    report.Print(7);
  }
  report.Close();
  // Eight blocks at seven a page make two pages.
  ASSERT_EQ(report.page_count(), 2);
  // Each page begins with the header's subject name.
  for (const Page& page : report.pages()) {
    int materias = 0;
    for (const PageItem& item : page.items) materias += item.text == "LENGUA Y LITERATURA";
    EXPECT_EQ(materias, 1);
  }
  // The first block's paragraph shows only whole lines inside 92 x 29 units.
  const PageItem* paragraph = nullptr;
  for (const PageItem& item : report.pages()[0].items) {
    // The first block's paragraph is the only wrapped item whose text starts with the first
    // numbered word.
    if (item.wrap && item.text.startsWith("palabra1 ")) paragraph = &item;
  }
  ASSERT_NE(paragraph, nullptr);
  std::vector<QString> lines = wrapped_lines(*paragraph);
  ASSERT_FALSE(lines.empty());
  EXPECT_FALSE(lines.back().contains("FINALDELTEXTO")) << "the end did not fit";
  // The item keeps the whole text; cutting to the area happens when its lines are laid out.
  EXPECT_EQ(paragraph->text.toStdString(), long_paragraph()) << "the text itself is kept";
  // Blocks stay inside the body and the paper.
  for (const Page& page : report.pages()) {
    for (const PageItem& item : page.items) {
      // kA4HeightMm / kMmPerInch * kUnitsPerInch is the paper's height in report units.
      EXPECT_LE(item.rect.bottom(), kA4HeightMm / kMmPerInch * kUnitsPerInch);
    }
  }

  testing_support::TempDir dir;
  std::string pdf = dir.file("sheet.pdf");
  ASSERT_TRUE(write_pdf(report.pages(), pdf));
  QFile file(QString::fromStdString(pdf));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.read(4) == "%PDF");
  std::string page1 = pdf_text(pdf, 1), page2 = pdf_text(pdf, 2);
  // The file checks above have already run; only the text checks need pdftotext.
  if (page1.empty()) GTEST_SKIP() << "pdftotext is not installed";
  EXPECT_NE(page1.find("LENGUA Y LITERATURA"), std::string::npos);
  EXPECT_NE(page2.find("LENGUA Y LITERATURA"), std::string::npos);
  // Pupils 1 to 7 fill page 1, and pupil 8 opens page 2.
  EXPECT_NE(page1.find("ALUMNO 7"), std::string::npos);
  EXPECT_NE(page2.find("ALUMNO 8"), std::string::npos);
  EXPECT_NE(page1.find("palabra1"), std::string::npos);
  EXPECT_EQ(page1.find("FINALDELTEXTO"), std::string::npos);
  EXPECT_NE(page1.find("1\u00B0 Cuatrimestre"), std::string::npos);

  // The printer path, with the printer writing a file instead of paper.
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  std::string printed = dir.file("printed.pdf");
  printer.setOutputFileName(QString::fromStdString(printed));
  // Prints from page 2 to page 2, so the printed file's first page is the sheet's second, where
  // ALUMNO 8 stands.
  ASSERT_TRUE(print_pages(report.pages(), printer, 2, 2));
  EXPECT_NE(pdf_text(printed, 1).find("ALUMNO 8"), std::string::npos);

  // The page drawn at 100 %, of which only the top half is saved for a look.
  QImage shot = page_image(100);
  QPainter painter(&shot);
  render_page(painter, report.pages()[0]);
  painter.end();
  shot.copy(0, 0, shot.width(), shot.height() / 2).save(
      QString::fromStdString(testing_ui::screenshot_path("report_page.png")));
}

// A paint device of any resolution that keeps the text drawn on it, one
// entry per drawn run of text.
class TextRecordingDevice : public QPaintDevice {
 public:
  // Reports an A4 page at the given dpi and records, through its engine, the text of each drawn
  // run, trimmed.
  explicit TextRecordingDevice(int dpi) : dpi_(dpi) {}
  // The engine is mutable because Qt asks for it through a const method.
  QPaintEngine* paintEngine() const override { return &engine_; }
  const std::vector<QString>& texts() const { return engine_.texts; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return dpi_;
      case PdmWidth:
        // A4's width in millimetres, turned into inches and then into dots at this dpi.
        return int(kA4WidthMm / kMmPerInch * dpi_);
      case PdmHeight:
        return int(kA4HeightMm / kMmPerInch * dpi_);
      case PdmWidthMM:
        return int(kA4WidthMm);
      case PdmHeightMM:
        return int(kA4HeightMm);
      case PdmDepth:
        return 32;
      case PdmNumColors:
        return 0x7fffffff;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
      default:
        return 0;
    }
  }

 private:
  struct Engine : QPaintEngine {
    Engine() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    // Trimmed, so spaces left at a line's end do not count against the expected lines.
    void drawTextItem(const QPointF&, const QTextItem& item) override {
      texts.push_back(item.text().trimmed());
    }
    Type type() const override { return User; }
    std::vector<QString> texts;
  };
  int dpi_;
  mutable Engine engine_;
};

// Each dpi must draw the same lines that wrapped_lines, the printer's layout, gives.
TEST(ReportTest, ThePreviewDrawsAParagraphInTheLinesThePrinterPrints) {
  PageItem paragraph;
  paragraph.rect = QRectF(8, 28, 92, 29);  // a term's paragraph on the sheet
  paragraph.family = ui::make_font("CALIBRI", 8, false).family();
  paragraph.points = 8;
  paragraph.wrap = true;
  const char* words[] = {"El",     "niño",      "reconoce",    "colores,", "formas",
                         "y",      "participa", "activamente", "en",       "los",
                         "juegos", "grupales.", "Comparte"};
  // 7 and 13 share no factor, so (i * 7) % 13 visits all 13 words in turn: i = 0 gives "El", 1
  // gives "activamente", 2 gives "niño".
  for (int i = 0; i < 120; ++i) paragraph.text += QString::fromUtf8(words[(i * 7) % 13]) + " ";
  std::vector<QString> printed;
  for (const QString& line : wrapped_lines(paragraph)) printed.push_back(line.trimmed());
  // More than three lines, so there are several breaks to compare at every resolution.
  ASSERT_GT(printed.size(), 3u);
  // The preview at 100 % and at page width, two printers and the PDF.
  for (int dpi : {96, 104, 300, 600, 1200}) {
    TextRecordingDevice device(dpi);
    QPainter painter(&device);
    render_page(painter, Page{{paragraph}});
    painter.end();
    EXPECT_EQ(device.texts(), printed) << dpi << " dpi";
  }
}

TEST(ReportTest, APdfNotWrittenWholeIsNoSuccessAndKeepsTheEarlierFile) {
  testing_support::TempDir dir;
  std::vector<Page> two(2);
  PageItem heading;
  heading.rect = QRectF(10, 10, 100, 10);
  heading.text = "LENGUA Y LITERATURA";
  heading.family = ui::make_font("CALIBRI", 8, false).family();
  for (Page& page : two) page.items.push_back(heading);
  const std::string path = dir.file("sheet.pdf");
  ASSERT_TRUE(write_pdf(two, path));
  QFile written(QString::fromStdString(path));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray earlier = written.readAll();
  written.close();

  // A first page after the page count, a range that ends before it starts, and no pages at all
  // must each report failure.
  EXPECT_FALSE(write_pdf(two, path, 3, 3)) << "page 3 of 2";
  EXPECT_FALSE(write_pdf(two, path, 2, 1)) << "first page after the last";
  EXPECT_FALSE(write_pdf({}, path)) << "no pages";
  // A disk that fills up part way through the file.
  bool cut;
  {
    // Limits files to 600 bytes while in scope, so the PDF is cut part way through.
    testing_support::FileSizeLimit full_disk(600);
    cut = write_pdf(two, path);
  }
  EXPECT_FALSE(cut);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  // The failed writes left the earlier file byte for byte as it was.
  EXPECT_EQ(written.readAll(), earlier);
}

TEST(ReportTest, PreviewPagesZoomsAndKeepsItsPlacementBetweenRuns) {
  testing_support::TempDir dir;
  platform::INIClass ini;
  // Settings go to a file in the temporary directory, so the preview's saved placement survives
  // between the objects below.
  ini.Init("QVRUDP.INI", platform::kSettingsInFile, 0, dir.path());
  std::vector<Page> pages(2);
  {
    PrintPreviewClass preview;
    preview.SetINIManager(&ini);
    preview.open(pages);
    // Pages count from 1.
    EXPECT_EQ(preview.current_page(), 1);
    preview.next_page();
    preview.next_page();
    EXPECT_EQ(preview.current_page(), 2) << "stops at the last page";
    preview.set_zoom(100);
    // 210 mm at 96 dots per inch is 210 / 25.4 * 96 = 793.7, rounded to 794.
    EXPECT_EQ(preview.shown_image().width(), 794) << "A4 at 96 dots per inch";
    preview.window()->setGeometry(40, 50, 640, 480);
    // Closing writes the window's placement to the settings file read back below.
    preview.close();
  }
  EXPECT_EQ(ini.FetchNumber(kPreviewSection, "Width"), 640);
  EXPECT_EQ(ini.Fetch(kPreviewSection, "Maximize"), "No");
  PrintPreviewClass again;
  again.SetINIManager(&ini);
  again.open(pages);
  // A new preview with the same settings opens where the last one closed.
  EXPECT_EQ(again.window()->geometry(), QRect(40, 50, 640, 480));
  PrintChoice to_pdf{2, 2, "", dir.file("page2.pdf")};
  EXPECT_TRUE(again.print(to_pdf));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(to_pdf.pdf_path)));
  // The sheet has two pages, so a range from 3 to 4 prints nothing and fails.
  EXPECT_FALSE(again.print(PrintChoice{3, 4, "", dir.file("none.pdf")})) << "no such pages";
  again.close();
  // At page width the image is sized from the window, which is gone now.
  EXPECT_FALSE(again.shown_image().isNull());
  // A place saved on a screen that is gone opens at the default place.
  ini.Update(kPreviewSection, "XPos", std::optional<long>(5000));
  ini.Update(kPreviewSection, "YPos", std::optional<long>(-3000));
  PrintPreviewClass elsewhere;
  elsewhere.SetINIManager(&ini);
  elsewhere.open(pages);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(screen.contains(elsewhere.window()->geometry().topLeft()));
  elsewhere.close();
}

// A run over `count` names; each record prints one detail band.
class NameProcess : public RecordProcess {
 public:
  NameProcess(Report& r, SheetData& d, int count) : report_(r), data_(d), count_(count) {}
  int Open() override { return 0; }
  // read_ grows before kRecordRead is returned, so TakeRecord names the records from 1 to count.
  int Next() override { return read_ < count_ ? (++read_, kRecordRead) : kRecordEnd; }
  int TakeRecord() override {
    SheetData::set(data_.alumno, "ALUMNO " + std::to_string(read_));
    report_.Print(7);
    return ui::kLevelBenign;
  }
  // A run of zero records reports 0 % instead of dividing by zero.
  int Percent() const override { return count_ ? read_ * 100 / count_ : 0; }
  void Close() override {}
  int read_ = 0;

 private:
  Report& report_;
  SheetData& data_;
  int count_;
};

// Answers every box with its default button and keeps the titles, so a run can show which messages
// it raised.
class RecordingPresenter : public platform::MessagePresenter {
 public:
  std::vector<std::string> titles;
  int show(const platform::MessageBox& b) override {
    titles.push_back(b.title);
    return b.default_button;
  }
  void end_program(int) override {}
};

struct RunResult {
  int response = 0;
  int previews = 0;
  int pages = 0;
  std::string percent_text;
  std::vector<std::string> messages;
};

// Counts previews and the page count at that moment instead of showing a preview, and reads the
// percent text after each window event while the window is open.
class SheetRun : public ReportManager {
 public:
  using ReportManager::ReportManager;
  int previews = 0;
  int pages_seen = 0;
  std::string last_percent;
  void Preview() override {
    ++previews;
    pages_seen = static_cast<int>(report_pages->size());
  }
  int TakeWindowEvent() override {
    int r = ReportManager::TakeWindowEvent();
    if (window() && window()->is_open()) last_percent = window()->text(kProgressPercentText);
    return r;
  }
  const std::vector<Page>* report_pages = nullptr;
};

// Order matters here: Init binds the process and report, the control numbers must be set before
// Open, and set_timer drives the batches. Ask runs the loop until the run ends or the 20-second
// close event comes.
RunResult run_sheet(int records, bool press_cancel) {
  SheetData d;
  ReportDecl decl = progress_sheet(d);
  Report report(decl);
  uint8_t thermometer = 0;
  ui::Window progress(progress_window(ui::Variable::of(thermometer)));
  NameProcess process(report, d, records);
  RecordingPresenter presenter;
  platform::ErrorClass errors;
  errors.SetPresenter(&presenter);
  SheetRun run;
  run.report_pages = &report.pages();
  run.Errors = &errors;
  run.Init(process, report, nullptr);
  run.CancelControl = kProgressCancel;
  run.PercentControl = kProgressPercentText;
  run.Thermometer = ui::Variable::of(thermometer);
  run.Open(progress);
  progress.set_timer(kProgressTimerHundredths);
  if (press_cancel) {
    // Clicks Cancel on the loop's first turn, long before 1000 records are read.
    QTimer::singleShot(0, &progress, [&] { QTest::mouseClick(progress.widget(kProgressCancel), Qt::LeftButton); });
  }
  QTimer::singleShot(20000, &progress, [&] { progress.post(ui::Event{ui::kEventCloseWindow, 0, 0, 0}); });
  run.Ask();
  run.Kill();
  return {run.Response, run.previews, run.pages_seen, run.last_percent, presenter.titles};
}

TEST(ReportTest, ProgressWindowReadsInTimedBatchesThenPreviews) {
  RunResult r = run_sheet(30, false);
  EXPECT_EQ(r.response, ui::kResponseCompleted);
  EXPECT_EQ(r.previews, 1);
  // 30 blocks at 7 a page fill 4 pages and start a fifth.
  EXPECT_EQ(r.pages, 5);  // 30 blocks, 7 a page
  EXPECT_TRUE(r.messages.empty());
  EXPECT_NE(r.percent_text.find("% Complete"), std::string::npos);
}

TEST(ReportTest, CancelAndAnEmptyRangeEndWithoutAPreview) {
  RunResult cancelled = run_sheet(1000, true);
  EXPECT_EQ(cancelled.response, ui::kResponseCancelled);
  EXPECT_EQ(cancelled.previews, 0);
  RunResult empty = run_sheet(0, false);
  // A run with no records ends as cancelled and raises only the "No Records" message.
  EXPECT_EQ(empty.response, ui::kResponseCancelled);
  EXPECT_EQ(empty.previews, 0);
  EXPECT_EQ(empty.messages, (std::vector<std::string>{"No Records"}));
}

// Records that are quick at first and slow further on, as when the pages of
// the later ones are not yet read.
class SlowingProcess : public RecordProcess {
 public:
  int Open() override { return 0; }
  int Next() override {
    if (read_ == kQuick + kSlow) return kRecordEnd;
    if (++read_ > kQuick) {
      QElapsedTimer spin;
      spin.start();
      // 300,000 nanoseconds is the 0.3 ms spent on each slow record.
      while (spin.nsecsElapsed() < 300'000) {
      }
    }
    return kRecordRead;
  }
  int TakeRecord() override { return ui::kLevelBenign; }
  int Percent() const override { return read_ * 100 / (kQuick + kSlow); }
  void Close() override {}

 private:
  static constexpr int kQuick = 30'000, kSlow = 2'500;
  int read_ = 0;
};

// Times each window event, one batch of records, and keeps the longest.
class TimedRun : public ReportManager {
 public:
  qint64 longest_event_ms = 0;
  int TakeWindowEvent() override {
    QElapsedTimer clock;
    clock.start();
    int r = ReportManager::TakeWindowEvent();
    longest_event_ms = std::max(longest_event_ms, clock.elapsed());
    return r;
  }
  void Preview() override {}
};

TEST(ReportTest, ABatchEndsWithItsTimeSliceWhenRecordsTurnSlow) {
  ReportDecl decl;
  // A 100-unit body with 10-unit detail bands fits ten to a page.
  decl.body_height = 100;
  decl.add_band(Band{BandKind::detail, "?D", 0, 0, 0, 10, {}, {}});
  Report report(decl);
  uint8_t thermometer = 0;
  ui::Window progress(progress_window(ui::Variable::of(thermometer)));
  SlowingProcess process;
  TimedRun run;
  run.Init(process, report, nullptr);
  run.CancelControl = kProgressCancel;
  run.Open(progress);
  progress.set_timer(kProgressTimerHundredths);
  QTimer::singleShot(60000, &progress, [&] {
    progress.post(ui::Event{ui::kEventCloseWindow, 0, 0, 0});
  });
  run.Ask();
  run.Kill();
  EXPECT_EQ(run.Response, ui::kResponseCompleted);
  // The quick records grow the batch far beyond what fits the slice.
  EXPECT_LT(run.longest_event_ms, 3 * run.TimeSliceMs);
}

}  // namespace
}  // namespace report

namespace report {
namespace {

// Names between the limits give their place in the run as a percentage. Case and punctuation are
// ignored, names before the lower limit give 0, and equal limits give 0 instead of a share of an
// empty range.
TEST(StepStringTest, NamesBetweenTheLimitsGiveTheirShareOfTheRun) {
  StepStringClass steps;
  steps.Init(StepStringClass::kAlpha | StepStringClass::kNumeric | StepStringClass::kNoCase);
  steps.SetLimit("ACOSTA, Juan", "ZAPATA, Eva");
  EXPECT_EQ(steps.GetPercentile("ACOSTA, Juan"), 0);
  EXPECT_EQ(steps.GetPercentile("ZAPATA, Eva"), 100);
  int middle = steps.GetPercentile("MARTINEZ, Ana");
  EXPECT_GT(middle, 40);
  EXPECT_LT(middle, 60);
  EXPECT_EQ(steps.GetPercentile("martinez, ana"), middle) << "case ignored";
  EXPECT_EQ(steps.GetPercentile("M-A-R-T-I-N-E-Z ANA"), middle) << "punctuation skipped";
  EXPECT_EQ(steps.GetPercentile("AAAA"), 0) << "before the range";
  steps.SetLimit("SAME", "SAME");
  EXPECT_EQ(steps.GetPercentile("SAME"), 0);
}

}  // namespace
}  // namespace report
