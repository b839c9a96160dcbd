#pragma once
// The folder chooser's answer, apart from the dialog so that its rules can be
// checked without one.

#include <optional>
#include <string>

// The empty text when the chooser was cancelled (no folder); otherwise the
// folder's file-system path in UTF-8 with one final backslash. A folder that
// has no such path (the computer's top level) comes as the empty path and
// gives a single backslash.
std::string FolderChooserAnswer(const std::optional<std::wstring>& chosenPath);
