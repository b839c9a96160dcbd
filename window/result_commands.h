#pragma once
// What the user does with a result row, and the folder chooser behind
// ChooseButton. Window thread only.

#include <string>

#include "search/query.h"

// The path up to and including its last separator; empty when it has none.
std::string FolderPartOf(const std::string& path);

// Column 0 of the selected row of ResultView; empty when no row is selected.
std::string SelectedResultPath();

// The double-click command: opens the current row's file, if a row is current.
void OpenCurrentResult();
// Nothing for an empty path.
void OpenResultFile(const std::string& path);
void ShowResultFolder(const std::string& path);

// The folder chooser, its folder into PathField; answers the query rebuilt
// from the fields (QueryFromTheFields), also after a cancel.
SearchQuery ChooseRootFolder();
