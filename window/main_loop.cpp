#include "window/main_loop.h"
#include "window/query_fields.h"

#include "platform/toolkit/window_toolkit.h"
#include "search/query.h"
#include "window/controls.h"
#include "window/main_window.h"
#include "window/result_commands.h"
#include "window/start_stop.h"

namespace {

constexpr int kEventWaitMs = 25;

void StartOrStopSearch() {
  if (ToggleSearch() == 1) {
    StartWorker();
  }
}

void DispatchControlEvent(int control, int action) {
  switch (control) {
    case ResultView:
      if (action == kDoubleClick) {
        OpenCurrentResult();
      } else if (action == kRightClick) {
        ShowMenuAtCursor(ResultMenu, MainWindow);
      } else if (action == kMenuKey) {
        ShowMenuUnderSelectedRow(ResultMenu, ResultView);
      }
      break;
    case TermField:
    case TypesField:
    case PathField:
      // The inputs are disabled while a search runs, but losing the focus to
      // that still reports; the query must not change under the worker.
      if (!IsWorkerRunning()) {
        RebuildQuery();
      }
      break;
    case ChooseButton:
      ChooseRootFolder();
      break;
    case StartButton:
      StartOrStopSearch();
      break;
    default:
      break;
  }
}

void DispatchMenuEvent(int item) {
  switch (item) {
    case OpenItem:
      OpenResultFile(SelectedResultPath());
      break;
    case OpenFolderItem:
      ShowResultFolder(SelectedResultPath());
      break;
    case StartShortcut:
      StartOrStopSearch();
      break;
    default:
      break;
  }
}

}  // namespace

bool DispatchEvent(const UiEvent& event) {
  switch (event.kind) {
    case SizeChanged:
      LayoutControls();
      break;
    case CloseRequested:
      return false;
    case ControlEvent:
      DispatchControlEvent(event.control, event.action);
      break;
    case MenuEvent:
      DispatchMenuEvent(event.item);
      break;
    default:
      break;
  }
  return true;
}

void MainLoop() {
  while (DispatchEvent(WaitEvent(kEventWaitMs))) {
  }
}
