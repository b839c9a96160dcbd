// TEMPORARY: stands in for the result commands until they land; removed then.
#include "platform/folder_chooser.h"
#include "platform/window_ops.h"
#include "search/query.h"
#include "window/controls.h"
#include "window/result_commands.h"

std::string FolderPartOf(const std::string& path) {
  // Only '/' counts as a separator here: "root/b.txt" gives "root/", and "a.txt" gives an empty
  // string.
  const std::size_t end = path.find_last_of('/');
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

std::string SelectedResultPath() {
  // RowCount is asked again on each pass. The first row with state 1 is taken as the selected one.
  for (int row = 0; row < RowCount(ResultView); ++row) {
    if (RowState(ResultView, row) == 1) {
      return RowText(ResultView, row, 0);
    }
  }
  return {};
}

void OpenCurrentResult() {}
void OpenResultFile(const std::string&) {}
void ShowResultFolder(const std::string&) {}

void ChooseRootFolder() {
  const std::string folder = PickFolder("Pfad wählen...", "");
  if (!folder.empty()) {
    SetControlText(PathField, folder);
  }
  RebuildQuery();
}
