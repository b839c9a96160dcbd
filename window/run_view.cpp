#include "window/run_view.h"

#include <new>
#include <utility>

#include "platform/toolkit/window_ops.h"
#include "texts/fixed_texts.h"
#include "texts/run_texts.h"
#include "window/controls.h"

namespace {

void ShowMessage(int field, const std::string& text) {
  SetStatusText(StatusBar, field, text, kBorderlessLeft);
}

// Takes every step even when one runs out of memory, and tells the run so
// afterwards: the run then ends as short of memory.
class Steps {
 public:
  template <typename Step>
  void Take(const Step& step) {
    try {
      step();
    } catch (const std::bad_alloc&) {
      shortOfMemory_ = true;
    }
  }
  void TellTheRun() const {
    if (shortOfMemory_) {
      throw std::bad_alloc();
    }
  }

 private:
  bool shortOfMemory_ = false;
};

void ShowProgress(const std::string& folder, std::int32_t scanned, std::int32_t counted) {
  ShowMessage(kMessageField, folder);
  if (counted > 0) {
    SetStatusText(StatusBar, kProgressField, ProgressShareText(scanned, counted),
                  kBorderlessCentred);
  }
}

void ShowEnd(const RunEnd& end) {
  Steps steps;
  steps.Take([&end] { ShowMessage(kMessageField, EndText(end)); });
  steps.Take([] {
    SetControlText(StartButton, kStartCaption);
    SetInputsDisabled(false);
  });
}

}  // namespace

RunReports RunView::Reports() {
  return {
      .phase = [this](RunPhase phase) { ShowPhase(phase); },
      .progress = ShowProgress,
      .row = [this](ResultRecord record) { rows_.push_back(std::move(record)); },
      .ended = ShowEnd,
  };
}

void RunView::ShowPhase(RunPhase phase) {
  switch (phase) {
    case RunPhase::Counting:
      SetInputsDisabled(true);
      ShowMessage(kMessageField, kPreparingText);
      ShowMessage(kProgressField, "");
      break;
    case RunPhase::Searching:
      break;  // the window goes on showing that the search prepares
    case RunPhase::Loading: {
      Steps steps;
      steps.Take([] {
        ShowMessage(kProgressField, "");
        ShowMessage(kMessageField, kLoadingText);
      });
      steps.Take([this] { LoadResults(); });
      steps.TellTheRun();
      break;
    }
  }
}

void SetInputsDisabled(bool disabled) {
  for (int control : {TermField, PathField, TypesField, ChooseButton}) {
    DisableControl(control, disabled);
  }
}

void RunView::LoadResults() {
  // Emptied also when a row cannot be added for want of memory.
  const std::vector<ResultRecord> records = std::exchange(rows_, {});
  ClearRows(ResultView);
  for (const ResultRecord& record : records) {
    AddRow(ResultView, {record.path, record.lineNumber});
  }
}
