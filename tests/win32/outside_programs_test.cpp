#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/system/windows/launch_program.h"
#include "platform/system/windows/wide_text.h"
#include "tests/win32/long_paths.h"

namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

TEST(CommandLineTest, ProgramQuotedParameterUnchanged) {
  std::string deepFolder = "\\\\?\\C:\\";
  for (int level = 0; level < 30; ++level) {
    deepFolder += "Verzeichnis\\";
  }
  const struct {
    const char* meaning;
    ProgramStart start;
    std::string commandLine;
  } cases[] = {
      {"viewer", TextViewerStart("C:\\Daten\\brief.txt", "C:\\Daten\\"),
       "\"notepad.exe\" C:\\Daten\\brief.txt"},
      // The viewer takes the rest of its command line as one path.
      {"viewer, blanks unquoted", TextViewerStart("C:\\Alte Texte\\a b.txt", "C:\\Alte Texte\\"),
       "\"notepad.exe\" C:\\Alte Texte\\a b.txt"},
      {"viewer, umlauts", TextViewerStart("C:\\Größe\\Übersicht ä.txt", "C:\\Größe\\"),
       "\"notepad.exe\" C:\\Größe\\Übersicht ä.txt"},
      {"viewer, beyond MAX_PATH", TextViewerStart(deepFolder + "a b.txt", deepFolder),
       "\"notepad.exe\" " + deepFolder + "a b.txt"},
      {"viewer, not normalised", TextViewerStart("C:\\a\\..\\b.txt", "C:\\a\\..\\"),
       "\"notepad.exe\" C:\\a\\..\\b.txt"},
      {"browser", FileBrowserStart("C:\\Daten\\brief.txt", "C:\\Daten\\"),
       "\"explorer.exe\" /Select,C:\\Daten\\brief.txt"},
      // The browser ends a path at a comma, not at a blank.
      {"browser, blanks unquoted", FileBrowserStart("C:\\Alte Texte\\a b.txt", "C:\\Alte Texte\\"),
       "\"explorer.exe\" /Select,C:\\Alte Texte\\a b.txt"},
      {"browser, comma quoted", FileBrowserStart("C:\\Alte, neue\\a.txt", "C:\\Alte, neue\\"),
       "\"explorer.exe\" /Select,\"C:\\Alte, neue\\a.txt\""},
      {"browser, umlauts", FileBrowserStart("C:\\Größe\\Übersicht.txt", "C:\\Größe\\"),
       "\"explorer.exe\" /Select,C:\\Größe\\Übersicht.txt"},
      {"browser, beyond MAX_PATH", FileBrowserStart(deepFolder + "a.txt", deepFolder),
       "\"explorer.exe\" /Select," + deepFolder + "a.txt"},
      {"browser, share", FileBrowserStart("\\\\server\\teil\\a.txt", "\\\\server\\teil\\"),
       "\"explorer.exe\" /Select,\\\\server\\teil\\a.txt"},
      {"no parameter, no blank", ProgramStart{"C:\\Pro gramme\\x.exe", "", ""},
       "\"C:\\Pro gramme\\x.exe\""},
  };
  for (const auto& [meaning, start, commandLine] : cases) {
    EXPECT_EQ(CommandLineOf(start), commandLine) << meaning;
  }
}

TEST(CommandLineTest, WorkingFolderIsTheResultsFolder) {
  const ProgramStart viewer = TextViewerStart("C:\\Alte Texte\\a.txt", "C:\\Alte Texte\\");
  EXPECT_EQ(viewer.workingFolder, "C:\\Alte Texte\\");
  const ProgramStart browser = FileBrowserStart("D:\\a.txt", "D:\\");
  EXPECT_EQ(browser.workingFolder, "D:\\");
}

// A search of the current folder gives paths relative to it; the program
// runs in the file's folder, where such a path would name another file.
TEST(CommandLineTest, RelativePathsBecomeFull) {
  const std::string current = Utf8(fs::current_path());
  const ProgramStart nested = TextViewerStart("Unter ordner\\a b.txt", "Unter ordner\\");
  EXPECT_EQ(nested.parameter, current + "\\Unter ordner\\a b.txt");
  EXPECT_EQ(nested.workingFolder, current + "\\Unter ordner\\");
  const ProgramStart bare = FileBrowserStart("brief.txt", "");
  EXPECT_EQ(bare.parameter, "/Select," + current + "\\brief.txt");
  EXPECT_EQ(bare.workingFolder, "");
}

// Where the plain path would name another file or none, the programs get
// the "\\?\" form, in which every name is taken as it is: the system drops a
// last dot or blank of a plain name, takes "aux.txt" for a device and stops
// at MAX_PATH. Every other path stays as the search formed it. No program can
// start in a folder in that form: such a folder is left out (these are
// missing, so they have no short form either).
TEST(CommandLineTest, NamesThatAPlainPathWouldChangeGetTheLiteralForm) {
  const std::string current = Utf8(fs::current_path());
  const std::string longFolder = "C:\\" + std::string(MAX_PATH, 'v') + "\\";
  const struct {
    const char* meaning;
    std::string path;
    std::string folder;
    std::string parameter;
    std::string workingFolder;
  } cases[] = {
      {"device name with extension", "aux.txt", "", "\\\\?\\" + current + "\\aux.txt", ""},
      {"device name", "CON", "", "\\\\?\\" + current + "\\CON", ""},
      {"device name, lower case, blank", "sub\\nul .txt", "sub\\",
       "\\\\?\\" + current + "\\sub\\nul .txt", current + "\\sub\\"},
      {"last dot", "name.", "", "\\\\?\\" + current + "\\name.", ""},
      {"last blank", "blank ", "", "\\\\?\\" + current + "\\blank ", ""},
      {"absolute", "C:\\Daten\\COM1.log", "C:\\Daten\\", "\\\\?\\C:\\Daten\\COM1.log",
       "C:\\Daten\\"},
      {"folder with a last dot", "C:\\Daten.\\a.txt", "C:\\Daten.\\", "\\\\?\\C:\\Daten.\\a.txt",
       ""},
      {"dots and doubled separators resolved", "C:\\a\\..\\b\\\\.\\c.", "C:\\a\\..\\b\\\\.\\",
       "\\\\?\\C:\\b\\c.", "C:\\a\\..\\b\\\\.\\"},
      {"share", "\\\\server\\teil\\LPT1", "\\\\server\\teil\\", "\\\\?\\UNC\\server\\teil\\LPT1",
       "\\\\server\\teil\\"},
      {"beyond MAX_PATH", longFolder + "a.txt", longFolder, "\\\\?\\" + longFolder + "a.txt", ""},
      {"ordinary names stay", "C:\\Daten\\console.txt", "C:\\Daten\\", "C:\\Daten\\console.txt",
       "C:\\Daten\\"},
      {"no device", "C:\\Daten\\COM10.txt", "C:\\Daten\\", "C:\\Daten\\COM10.txt", "C:\\Daten\\"},
      {"three dots are a name", "C:\\x\\...\\a.txt", "C:\\x\\...\\", "\\\\?\\C:\\x\\...\\a.txt",
       ""},
  };
  for (const auto& c : cases) {
    const ProgramStart viewer = TextViewerStart(c.path, c.folder);
    EXPECT_EQ(viewer.parameter, c.parameter) << c.meaning;
    EXPECT_EQ(viewer.workingFolder, c.workingFolder) << c.meaning;
    const ProgramStart browser = FileBrowserStart(c.path, c.folder);
    EXPECT_EQ(browser.parameter, "/Select," + c.parameter) << c.meaning;
    EXPECT_EQ(browser.workingFolder, c.workingFolder) << c.meaning;
  }
}

// How the stand-in program (record_start.exe) was started.
struct StartRecord {
  std::string commandLine;
  std::string folder;
};

// Starts the stand-in for real, from a folder with a blank and an umlaut in
// its name, and reads back what it recorded.
class LaunchProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("varimo-launch-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(root_ / PathOf("Pro gramme ä"));
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    program_ = root_ / PathOf("Pro gramme ä") / "record_start.exe";
    fs::copy_file(fs::path(self).parent_path() / "record_start.exe", program_);
    record_ = root_ / "record.txt";
    SetEnvironmentVariableW(L"VARIMO_START_RECORD", record_.c_str());
  }

  void TearDown() override {
    // The stand-in may still hold its folder for a moment after writing.
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::error_code error;
      fs::remove_all(root_, error);
      if (!error) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  std::string Program() const { return Utf8(program_); }

  // The stand-in's record, once it has written it; none if it has not
  // started within a minute.
  // Read until it holds both lines: under the 32-bit emulator on a busy
  // machine a record was once read back empty, though the stand-in renames it
  // into place only once written.
  std::optional<StartRecord> AwaitRecord() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::string text;
    while (std::count(text.begin(), text.end(), '\n') < 2) {
      if (std::chrono::steady_clock::now() > deadline) {
        if (!fs::exists(record_)) {
          return std::nullopt;
        }
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::ifstream file(record_, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::istringstream lines(text);
    StartRecord record;
    std::getline(lines, record.commandLine);
    std::getline(lines, record.folder);
    return record;
  }

  fs::path root_;
  fs::path program_;
  fs::path record_;
};

TEST_F(LaunchProgramTest, StartsInTheWorkingFolderWithTheParameterUnquoted) {
  const fs::path folder = root_ / PathOf("Arbeits ordner ö");
  fs::create_directories(folder);
  // As FolderPartOf gives it: with its final backslash.
  LaunchProgram({Program(), "C:\\Alte Texte\\a b.txt", Utf8(folder) + "\\"});
  const std::optional<StartRecord> record = AwaitRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->commandLine, '"' + Program() + "\" C:\\Alte Texte\\a b.txt");
  EXPECT_EQ(record->folder, Utf8(folder));
}

TEST_F(LaunchProgramTest, EmptyWorkingFolderKeepsThisProcesssFolder) {
  const fs::path current = root_ / PathOf("aktueller Ordner ü");
  fs::create_directories(current);
  const fs::path before = fs::current_path();
  fs::current_path(current);
  LaunchProgram({Program(), "", ""});
  fs::current_path(before);
  const std::optional<StartRecord> record = AwaitRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->commandLine, '"' + Program() + '"');
  EXPECT_EQ(record->folder, Utf8(current));
}

// A search of the current folder lists such names bare; the viewer must get
// a path that opens the very file.
TEST_F(LaunchProgramTest, NamesThatAPlainPathWouldChangeOpenAsTheirFiles) {
  const fs::path folder = root_ / "Fundort";
  fs::create_directories(folder);
  for (const std::string name : {"aux.txt", "CON", "name.", "blank "}) {
    const std::wstring literal = L"\\\\?\\" + folder.wstring() + L"\\" + Utf16Of(name);
    HANDLE made = CreateFileW(literal.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE) << name;
    // Removed by the same form: the plain path would name the device, or no file.
    const std::unique_ptr<const wchar_t, BOOL(WINAPI*)(const wchar_t*)> removal(literal.c_str(),
                                                                                DeleteFileW);
    DWORD written = 0;
    WriteFile(made, name.data(), static_cast<DWORD>(name.size()), &written, nullptr);
    CloseHandle(made);

    const fs::path before = fs::current_path();
    fs::current_path(folder);
    ProgramStart start = TextViewerStart(name, "");
    start.program = Program();
    LaunchProgram(start);
    fs::current_path(before);
    const std::optional<StartRecord> record = AwaitRecord();
    ASSERT_TRUE(record) << name;
    fs::remove(record_);
    const std::string quoted = '"' + Program() + "\" ";
    ASSERT_TRUE(record->commandLine.starts_with(quoted)) << record->commandLine;
    const std::string parameter = record->commandLine.substr(quoted.size());
    // What the viewer opens with the path it got.
    HANDLE opened = CreateFileW(Utf16Of(parameter).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE) << name << ": " << parameter;
    char content[16] = {};
    DWORD read = 0;
    ReadFile(opened, content, sizeof content, &read, nullptr);
    CloseHandle(opened);
    EXPECT_EQ(std::string(content, read), name) << parameter;
    EXPECT_EQ(record->folder, Utf8(folder)) << name;
  }
}

// What the program reads from the path it was given.
std::string ContentAt(const std::string& path) {
  HANDLE file = CreateFileW(Utf16Of(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return "(no file at " + path + ")";
  }
  char content[64] = {};
  DWORD read = 0;
  ReadFile(file, content, sizeof content, &read, nullptr);
  CloseHandle(file);
  return std::string(content, read);
}

// Both commands at the length where a plain path ends and well beyond it:
// the program opens the very file with the path it gets, and starts in the
// file's folder (given in its short form where the plain one is too long).
TEST_F(LaunchProgramTest, LongPathsOpenTheirFileInTheirFolder) {
  const std::wstring base = root_.wstring() + L"\\lang";
  for (const std::size_t length : {259u, 260u, 360u}) {
    const std::wstring path = PathOfLength(base, length);
    ASSERT_EQ(path.size(), length);
    const std::wstring folder = path.substr(0, path.rfind(L'\\'));
    const std::string content = "length " + std::to_string(length);
    ASSERT_TRUE(MakeLongFile(base, path, content)) << length;

    for (const bool browser : {false, true}) {
      const std::string meaning = std::to_string(length) + (browser ? ", browser" : ", viewer");
      const std::string utf8Path = Utf8Of(path);
      const std::string utf8Folder = Utf8Of(folder) + "\\";
      ProgramStart start =
          browser ? FileBrowserStart(utf8Path, utf8Folder) : TextViewerStart(utf8Path, utf8Folder);
      start.program = Program();
      LaunchProgram(start);
      const std::optional<StartRecord> record = AwaitRecord();
      ASSERT_TRUE(record) << meaning;
      fs::remove(record_);
      const std::string quoted = '"' + Program() + "\" " + (browser ? "/Select," : "");
      ASSERT_TRUE(record->commandLine.starts_with(quoted)) << record->commandLine;
      const std::string parameter = record->commandLine.substr(quoted.size());
      EXPECT_EQ(ContentAt(parameter), content) << meaning << ": " << parameter;
      if (length < MAX_PATH) {
        EXPECT_EQ(parameter, utf8Path) << meaning << ": as the search formed it";
      }
      if (folder.size() + 1 < MAX_PATH) {
        EXPECT_EQ(record->folder, Utf8Of(folder)) << meaning;
      } else {
        // Wine gives every name a short form, so there is one to start in.
        const auto started = Identity(Utf16Of(record->folder));
        ASSERT_TRUE(started) << meaning << ": " << record->folder;
        EXPECT_EQ(started, Identity(L"\\\\?\\" + folder)) << meaning << ": " << record->folder;
      }
    }
  }
  RemoveLongTree(base);
}

// A result whose folder is gone since the search: the direct start fails in
// that folder, and the shell's start is tried with the same one.
TEST_F(LaunchProgramTest, VanishedWorkingFolderStartsThroughTheShell) {
  const std::string vanished = Utf8(root_ / "weg") + "\\";
  LaunchProgram({Program(), "C:\\weg\\a b.txt", vanished});
  const std::optional<StartRecord> record = AwaitRecord();
  ASSERT_TRUE(record);
  EXPECT_NE(record->commandLine.find(Program()), std::string::npos) << record->commandLine;
  EXPECT_TRUE(record->commandLine.ends_with(" C:\\weg\\a b.txt")) << record->commandLine;
}

}  // namespace
