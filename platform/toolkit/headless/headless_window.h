#pragma once
// The window operations without a window, for the tests of what the window
// makes of the engine and of the result commands. It keeps what a window
// would show and records every call when asked to. Its folder chooser answers
// what a test scripted. One thread only.

#include <functional>
#include <string>
#include <vector>

#include "platform/toolkit/window_ops.h"

namespace headless {

struct WindowCall {
  std::string operation;  // the window operation's name, e.g. "SetStatusText"
  int control = -1;       // control, bar or view number
  int field = -1;         // status field
  int value = 0;          // appearance bits, or 1 for disabled and 0 for enabled
  std::string text;
  RowTexts row;
  bool operator==(const WindowCall&) const = default;
};

// Back to a freshly opened window: empty texts, every control enabled, no rows,
// no selection, nothing recorded.
void ResetWindow();
void StartRecording();
const std::vector<WindowCall>& RecordedCalls();

std::string StatusFieldText(int field);
bool IsDisabled(int control);
void SelectRow(int row);

// What the next PickFolder answers; afterwards it answers the empty text (a
// cancel) again. PickFolder is recorded with its instruction as the text and
// its start folder as the row.
void AnswerFolderChooser(std::string folder);

}  // namespace headless
