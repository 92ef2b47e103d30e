/*
 * Runs a record process behind a progress window and then previews or prints the report it filled.
 * Init stores the process, the report and an optional preview, and opens the report. The window's
 * open event opens the process. Each later timer tick reads a batch of records, hands each one to
 * the process and moves the thermometer. At the end of the records, finish closes the report and
 * the window and calls Preview, which either displays the pages or prints them. Kill closes the
 * process only when its Open succeeded.
 */
#include "platform/report/report_manager.h"

#include <QElapsedTimer>
#include <QPrinter>

#include "platform/app/message_table.h"

namespace report {

ui::WindowDecl progress_window(ui::Variable thermometer) {
  ui::WindowDecl w;
  w.caption = "Progress...";
  w.width = 142, w.height = 59;
  w.timer = 1;  // the manager sets its own interval when the run starts
  w.add(ui::progress_bar(std::move(thermometer)).at(15, 15, 111, 12).range(0, 100));
  w.add(ui::fixed_text("").at(0, 3, 141, 10).centered());
  w.add(ui::fixed_text("").at(0, 30, 141, 10).centered());
  w.add(ui::button("Cancel").at(45, 42, 50, 15));
  return w;
}

// Resets the counters so one manager can run again; each run starts with one record per timer
// tick.
void ReportManager::Init(RecordProcess& process, Report& report, PrintPreviewClass* preview) {
  process_ = &process;
  report_ = &report;
  preview_ = preview;
  records_ = 0;
  batch_ = 1;
  opened_ = false;
  report.Open();
}

int ReportManager::TakeWindowEvent() {
  int result = WindowManager::TakeWindowEvent();
  // Only a benign event, after Init, gets the report handling below; any other result passes
  // through unchanged.
  if (result != ui::kLevelBenign || process_ == nullptr) return result;
  if (event() == ui::kEventOpenWindow) {
    int error = process_->Open();
    if (error != 0) {
      if (Errors) Errors->Throw(platform::kMsgViewOpenError);
      Response = ui::kResponseCancelled;
      return ui::kLevelFatal;
    }
    opened_ = true;
    return ui::kLevelBenign;
  }
  // Ticks that arrive before the process opened are ignored, so Next never runs on an unopened
  // process.
  if (event() == ui::kEventTimer && opened_) return take_batch();
  return result;
}

int ReportManager::take_batch() {
  QElapsedTimer clock;
  clock.start();
  for (int n = 0; n < batch_; ++n) {
    int r = process_->Next();
    if (r == kRecordEnd) return finish();
    if (r != kRecordRead) {
      if (Errors) Errors->Throw(platform::kMsgRetrieveError);
      Response = ui::kResponseCancelled;
      return ui::kLevelFatal;
    }
    ++records_;
    if (process_->TakeRecord() == ui::kLevelFatal) {
      Response = ui::kResponseCancelled;
      return ui::kLevelFatal;
    }
    // Records that turn slow (pages not yet read, long memos) end the batch
    // early, so the window still repaints and answers Cancel.
    if (clock.elapsed() > TimeSliceMs) break;
  }
  // Keep each batch inside its time slice: grow while quick, shrink when slow.
  if (clock.elapsed() * 2 < TimeSliceMs) {
    // With a slice of 100 ms, a batch of 8 done in 40 ms (80 < 100) becomes 16; the size never
    // exceeds 65536.
    batch_ = std::min(batch_ * 2, 1 << 16);
  } else if (clock.elapsed() > TimeSliceMs) {
    // A batch that overran halves, never below 1; one that took between half and all of the slice
    // keeps its size.
    batch_ = std::max(1, batch_ / 2);
  }
  show_progress();
  return ui::kLevelBenign;
}

void ReportManager::show_progress() {
  int percent = std::clamp(process_->Percent(), 0, 100);
  Thermometer.set(ui::Value::of_number(percent));
  if (window() && PercentControl != 0) {
    window()->set_text(PercentControl, std::to_string(percent) + "% Complete");
  }
  if (window()) window()->display();
}

int ReportManager::finish() {
  // A run that read nothing reports no records and is cancelled instead of showing an empty
  // report.
  if (records_ == 0) {
    if (Errors) Errors->Throw(platform::kMsgNoRecords);
    Response = ui::kResponseCancelled;
    return ui::kLevelFatal;
  }
  Response = ui::kResponseCompleted;
  report_->Close();
  if (window()) window()->close();  // the progress window goes before the preview opens
  Preview();
  // Returns fatal on success too; Response is what tells a completed run from a cancelled one.
  return ui::kLevelFatal;
}

void ReportManager::Preview() {
  // With SkipPreview or no preview, pages 1 to page_count go to a high-resolution printer, and
  // only when that printer is valid.
  if (!SkipPreview && preview_ != nullptr) {
    preview_->Display(report_->pages());
    return;
  }
  QPrinter printer(QPrinter::HighResolution);
  if (printer.isValid()) print_pages(report_->pages(), printer, 1, report_->page_count());
}

int ReportManager::Kill() {
  // Close is paired only with a successful Open; clearing opened_ stops a second Kill from closing
  // again.
  if (process_ != nullptr && opened_) process_->Close();
  opened_ = false;
  return WindowManager::Kill();
}

}  // namespace report
