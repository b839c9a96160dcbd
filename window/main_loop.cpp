/*
 * Runs the window's event loop. MainLoop takes each event from WaitEvent(kEventWaitMs) and passes
 * it to DispatchEvent until a close request makes it answer false. Size changes lay the controls
 * out again. Control and menu events go to their own tables, which open results, show the row
 * menu, rebuild or set the query on the SearchControl, or start and stop the search.
 */
#include "window/main_loop.h"

#include "platform/toolkit/window_toolkit.h"
#include "window/controls.h"
#include "window/main_window.h"
#include "window/result_commands.h"

namespace {

constexpr int kEventWaitMs = 25;

void StartOrStopSearch(SearchControl& search) {
  // ToggleSearch decides the toggle; a worker is started here only when it answers StartNow.
  if (search.ToggleSearch() == SearchControl::Toggle::StartNow) {
    search.StartWorker();
  }
}

void DispatchControlEvent(SearchControl& search, int control, int action) {
  switch (control) {
    case ResultView:
      // Each kind of click has its own path: a double-click opens the current row, a right-click
      // shows the menu at the cursor over MainWindow, and the menu key shows it under the selected
      // row.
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
      if (!search.IsWorkerRunning()) {
        search.RebuildQuery();
      }
      break;
    case ChooseButton:
      // ChooseRootFolder answers a rebuilt query even after a cancel, so the query is set either
      // way.
      search.SetQuery(ChooseRootFolder());
      break;
    case StartButton:
      StartOrStopSearch(search);
      break;
    default:
      break;
  }
}

void DispatchMenuEvent(SearchControl& search, int item) {
  switch (item) {
    case OpenItem:
      OpenResultFile(SelectedResultPath());
      break;
    case OpenFolderItem:
      ShowResultFolder(SelectedResultPath());
      break;
    // The Return key's item toggles the search just as StartButton does.
    case StartShortcut:
      StartOrStopSearch(search);
      break;
    default:
      break;
  }
}

}  // namespace

bool DispatchEvent(SearchControl& search, const UiEvent& event) {
  switch (event.kind) {
    case SizeChanged:
      LayoutControls();
      break;
    case CloseRequested:
      return false;
    case ControlEvent:
      DispatchControlEvent(search, event.control, event.action);
      break;
    case MenuEvent:
      DispatchMenuEvent(search, event.item);
      break;
    default:
      break;
  }
  return true;
}

void MainLoop(SearchControl& search) {
  // DispatchEvent does all the work, so the loop body is empty.
  while (DispatchEvent(search, WaitEvent(kEventWaitMs))) {
  }
}
