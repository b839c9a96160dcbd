#pragma once
// Starting the desktop's programs for a result file. Never through a shell:
// the path reaches the program as one argument, whatever bytes it holds. The
// program is started detached and nothing is awaited; a failure is silent.

#include <string>

// Opens the file in the desktop's text viewer, in the given working folder
// (empty: this process's current folder).
void OpenInTextViewer(const std::string& path, const std::string& workingFolder);

// Has the file browser show the file selected in its folder.
void ShowInFileBrowser(const std::string& path, const std::string& workingFolder);
