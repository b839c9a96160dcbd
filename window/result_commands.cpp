/*
 * Carries out the commands on result rows and the folder chooser. A path comes from column 0 of
 * ResultView, taken from the selected row or the current row, and is handed with its folder part
 * to a viewer or a file browser. ChooseRootFolder writes a picked folder into PathField and then
 * rebuilds the query.
 */
#include "window/result_commands.h"

#include "platform/system/outside_programs.h"
#include "platform/system/paths.h"
#include "platform/toolkit/folder_chooser.h"
#include "platform/toolkit/window_ops.h"
#include "texts/fixed_texts.h"
#include "window/controls.h"
#include "window/query_fields.h"

std::string FolderPartOf(const std::string& path) {
  // Any of the characters in kFolderSeparators ends the folder part, and the last one found is
  // kept in the result.
  const std::string::size_type last = path.find_last_of(kFolderSeparators);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string SelectedResultPath() {
  const int rows = RowCount(ResultView);
  for (int row = 0; row < rows; ++row) {
    // The first row whose state is 1 counts as the selected one.
    if (RowState(ResultView, row) == 1) {
      return RowText(ResultView, row, 0);
    }
  }
  return {};
}

void OpenCurrentResult() {
  const int row = CurrentRow(ResultView);
  // CurrentRow answers -1 when no row is current, and then nothing opens.
  if (row != -1) {
    OpenResultFile(RowText(ResultView, row, 0));
  }
}

void OpenResultFile(const std::string& path) {
  if (!path.empty()) {
    OpenInTextViewer(path, FolderPartOf(path));
  }
}

void ShowResultFolder(const std::string& path) {
  if (!path.empty()) {
    ShowInFileBrowser(path, FolderPartOf(path));
  }
}

SearchQuery ChooseRootFolder() {
  const std::string folder = PickFolder(kChooseFolderInstruction, "");
  if (!folder.empty()) {
    SetControlText(PathField, folder);
  }
  // Also after a cancel: the query always follows the end of the chooser.
  return QueryFromTheFields();
}
