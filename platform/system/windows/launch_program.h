#pragma once
// Starting an outside program on Windows: by its name, with one parameter
// text, in a working folder, detached. Nothing is awaited and a failure is
// silent.

#include <string>

struct ProgramStart {
  std::string program;
  std::string parameter;
  std::string workingFolder;  // empty: this process's current folder
};

// The text viewer opens the path: notepad takes the rest of its command line
// as one path, so blanks need no quotes.
ProgramStart TextViewerStart(const std::string& path, const std::string& workingFolder);

// The file browser shows the path selected in its folder.
ProgramStart FileBrowserStart(const std::string& path, const std::string& workingFolder);

// The program's name in quotes, so that a blank in it cannot split it, then
// one blank and the parameter text unchanged (nothing when it is empty).
std::string CommandLineOf(const ProgramStart& start);

// Starts the program with CreateProcessW and, when that fails, once through
// the shell.
void LaunchProgram(const ProgramStart& start);
