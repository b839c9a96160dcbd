#pragma once
// What the headless front end needs of the console it runs in: its arguments,
// Ctrl+C, whether stderr is a terminal and how wide, and a stdout that takes
// raw bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The arguments after the program's name, as UTF-8 texts (on POSIX the bytes
// as given).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Ctrl+C sets the stop flag, as the stop button does: the run winds down and
// the rows found so far are still written. A second Ctrl+C ends the process.
void StopSearchOnInterrupt();

// Rows are raw bytes: no line-end translation on the way out.
void UseBinaryStdout();
// Writes to stdout: the bytes as they are into a file or a pipe; on a Windows
// console the text they spell in UTF-8, since the console would read the
// bytes in its own code page.
void WriteToStdout(std::string_view bytes);

bool StderrIsTerminal();
// The terminal's width in characters, or a usual width when it does not say.
std::size_t TerminalColumns();
// Writes a text to the terminal behind stderr as it should be shown there.
void WriteToTerminal(const std::string& utf8);
