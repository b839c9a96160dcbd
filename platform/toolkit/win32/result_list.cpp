// The result list: a list view in report view that holds no texts of its own
// (owner data). The rows are kept here as their exact bytes and handed to the
// view as it paints, so 100,000 rows load at once.

#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "platform/system/windows/wide_text.h"
#include "platform/toolkit/held_rows.h"
#include "platform/toolkit/win32/window.h"
#include "platform/toolkit/window_toolkit.h"

namespace {

constexpr UINT kRowsSettleMs = 50;

struct ResultRows {
  int view = -1;
  std::vector<RowTexts> rows;
  // The columns' widths in units, or kAutosizeUseHeader.
  std::vector<int> columnWidths;
  // The view has yet to learn the row count. Telling it repaints the list
  // and its scroll bar, which costs as much for one row as for thousands, so
  // it is told once the rows have stopped coming for a moment, or before the
  // next call from the worker that is not rows.
  bool countPending = false;
};

ResultRows& Rows() {
  static ResultRows rows;
  return rows;
}

HWND ListHandle(int view) {
  return view == Rows().view ? ControlHandle(view) : nullptr;
}

// Selects the row and puts the focus mark on it.
void SelectRow(HWND list, LRESULT row) {
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

void ApplyColumnWidth(HWND list, int column, int width) {
  SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column),
               width == kAutosizeUseHeader ? LVSCW_AUTOSIZE_USEHEADER : ToPixels(width));
}

}  // namespace

void CreateReportList(int view, int x, int y, int width, int height,
                      const std::vector<ListColumn>& columns) {
  // One selected row at most; a click on a column title neither sorts nor
  // does anything else.
  HWND list =
      CreateChild(view, WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                  LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDATA | LVS_NOSORTHEADER | WS_TABSTOP, x, y,
                  width, height);
  Rows() = ResultRows{};
  Rows().view = view;
  // No label stands before the list; its text, which it never shows, is the
  // name that a screen reader gives it: its column titles.
  std::wstring name;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::wstring title = Utf16Of(columns[i].title);
    name += (i == 0 ? L"" : L", ") + title;
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.cx = ToPixels(columns[i].width);
    column.pszText = title.data();
    SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    Rows().columnWidths.push_back(columns[i].width);
  }
  SetWindowTextW(list, name.c_str());
}

void SetColumnWidth(int view, int column, int width) {
  HWND list = ListHandle(view);
  std::vector<int>& widths = Rows().columnWidths;
  if (!list || column < 0 || static_cast<std::size_t>(column) >= widths.size()) {
    return;
  }
  widths[column] = width;
  ApplyColumnWidth(list, column, width);
}

void RescaleListColumns() {
  if (HWND list = ListHandle(Rows().view)) {
    for (std::size_t column = 0; column < Rows().columnWidths.size(); ++column) {
      ApplyColumnWidth(list, static_cast<int>(column), Rows().columnWidths[column]);
    }
  }
}

bool ServeListNotification(const NMHDR& header, LRESULT& result) {
  if (header.code != LVN_GETDISPINFOW || header.hwndFrom != ListHandle(Rows().view)) {
    return false;
  }
  LVITEMW& item = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header)).item;
  const std::vector<RowTexts>& rows = Rows().rows;
  if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
    std::wstring shown;
    if (item.iItem >= 0 && static_cast<std::size_t>(item.iItem) < rows.size() &&
        item.iSubItem >= 0 && static_cast<std::size_t>(item.iSubItem) < rows[item.iItem].size()) {
      shown = Utf16Of(rows[item.iItem][item.iSubItem]);
    }
    lstrcpynW(item.pszText, shown.c_str(), item.cchTextMax);
  }
  result = 0;
  return true;
}

void AppendListRows(int view, std::vector<RowTexts>&& rows) {
  HWND list = ListHandle(view);
  if (!list) {
    return;
  }
  const std::size_t columns = Rows().columnWidths.size();
  std::vector<RowTexts>& kept = Rows().rows;
  kept.reserve(kept.size() + rows.size());
  for (RowTexts& row : rows) {
    row.resize(columns);
    kept.push_back(std::move(row));
  }
  Rows().countPending = true;
  SetTimer(TopWindow(), kListCountTimer, kRowsSettleMs, nullptr);
}

void TellListRowCount() {
  HWND list = ListHandle(Rows().view);
  if (list && Rows().countPending) {
    Rows().countPending = false;
    KillTimer(TopWindow(), kListCountTimer);
    const bool fresh = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 0;
    SendMessageW(list, LVM_SETITEMCOUNT, Rows().rows.size(),
                 LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
    // Fresh rows in a list that has the keyboard, or has it once the window
    // is active again (a search started or stopped from the list), select
    // the first, as a Tab into them does: otherwise the menu key's items
    // would act on no row, and Down would select the second.
    const bool hasTheKeyboard = GetFocus() == list || (GetActiveWindow() != TopWindow() &&
                                                       Window().focusWhenInactive == list);
    if (fresh && hasTheKeyboard && !Rows().rows.empty()) {
      SelectRow(list, 0);
    }
  }
}

void HandOverHeldRows() {
  HeldRows& held = RowsHeldByThisThread();
  if (held.rows.empty()) {
    return;
  }
  CallOnWindowThreadWithRows([&held] { AppendListRows(held.view, std::move(held.rows)); });
  held.rows.clear();
}

void ClearRows(int view) {
  OnWindowThread([&] {
    if (HWND list = ListHandle(view)) {
      // For a list of owner data this also clears the selection, without the
      // notification per row that LVM_DELETEALLITEMS sends.
      Rows().rows.clear();
      Rows().countPending = false;
      KillTimer(TopWindow(), kListCountTimer);
      SendMessageW(list, LVM_SETITEMCOUNT, 0, 0);
    }
  });
}

void AddRow(int view, const RowTexts& columns) {
  if (!IsWindowThread()) {
    HoldRow(view, columns, HandOverHeldRows);
    return;
  }
  AppendListRows(view, {columns});
}

int RowCount(int view) {
  return OnWindowThread(
      [&] { return ListHandle(view) ? static_cast<int>(Rows().rows.size()) : 0; });
}

int RowState(int view, int row) {
  return OnWindowThread([&] {
    HWND list = ListHandle(view);
    if (!list || row < 0 || static_cast<std::size_t>(row) >= Rows().rows.size()) {
      return 0;
    }
    TellListRowCount();
    return SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) != 0 ? 1
                                                                                              : 0;
  });
}

std::string RowText(int view, int row, int column) {
  return OnWindowThread([&] {
    const std::vector<RowTexts>& rows = Rows().rows;
    if (!ListHandle(view) || row < 0 || static_cast<std::size_t>(row) >= rows.size() ||
        column < 0 || static_cast<std::size_t>(column) >= rows[row].size()) {
      return std::string();
    }
    return rows[row][column];
  });
}

int CurrentRow(int view) {
  return OnWindowThread([&] {
    HWND list = ListHandle(view);
    if (!list) {
      return -1;
    }
    TellListRowCount();
    return static_cast<int>(
        SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  });
}

void SelectRowForTheKeyboard(HWND focus) {
  HWND list = ListHandle(Rows().view);
  if (!list || focus != list || Rows().rows.empty()) {
    return;
  }
  TellListRowCount();
  if (SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) >= 0) {
    return;
  }
  const LRESULT marked = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED);
  SelectRow(list, marked >= 0 ? marked : 0);
}

void ShowMenuUnderSelectedRow(int menu, int view) {
  HWND list = ListHandle(view);
  if (!list) {
    return;
  }
  TellListRowCount();
  const int row =
      static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  RECT place{};
  if (row < 0) {
    GetWindowRect(list, &place);
    ShowMenuAt(menu, {place.left, place.top});
    return;
  }
  SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
  place.left = LVIR_BOUNDS;
  SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&place));
  POINT corner{place.left, place.bottom};
  ClientToScreen(list, &corner);
  ShowMenuAt(menu, corner);
}
