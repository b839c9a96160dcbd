#pragma once
// The platform's folder chooser, modal over the main window.

#include <string>

// The chosen folder's path ending in a separator, or the empty text when the
// chooser was cancelled. With an empty start folder it opens on its default.
std::string PickFolder(const std::string& instruction, const std::string& startFolder);
