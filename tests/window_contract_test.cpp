// What the window does alike on every toolkit, written once: compiled into
// the Qt and the Win32 GUI test programs and run against the real window
// through each one's driver (window_driver.h). What one toolkit alone does
// stays in that toolkit's gui_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/paths.h"
#include "platform/system/processors.h"
#include "platform/toolkit/window_ops.h"
#include "platform/toolkit/window_toolkit.h"
#include "platform/toolkit/worker_thread.h"
#include "search/query.h"
#include "search/run.h"
#include "search/walk.h"
#include "tests/event_serving.h"
#include "tests/fixture_tree.h"
#include "tests/gui_test_fixture.h"
#include "tests/held_count.h"
#include "tests/window_driver.h"
#include "window/controls.h"
#include "window/main_loop.h"
#include "window/main_window.h"
#include "window/query_fields.h"
#include "window/result_commands.h"
#include "window/run_view.h"
#include "window/search_control.h"

namespace {

const std::string kCountText = " Dateien mit Übereinstimmungen!";
// What a text field's ControlEvents report: the numbers of Win32's
// notifications, which the Qt window raises too.
constexpr int kFocusGained = 0x100;  // EN_SETFOCUS
constexpr int kFocusLost = 0x200;    // EN_KILLFOCUS
constexpr int kTextChanged = 0x300;  // EN_CHANGE
const int kInputs[] = {TermField, TypesField, PathField, ChooseButton};

// A tree that a search still reading it is stopped before it goes: under
// Wine, removing a folder that holds an open file never returns.
class SearchedTree : public FixtureTree {
 public:
  ~SearchedTree() {
    if (WindowSearch().IsWorkerRunning()) {
      WindowSearch().StopSearch();
    }
  }
};

// Return pressed where the focus is, and what it raised dispatched.
void PressReturn() {
  for (const UiEvent& event : PressKey(Key::kReturn)) {
    DispatchEvent(WindowSearch(), event);
  }
  ServePending();
}

bool NoControlFocused() {
  return FocusedControl() == kNoControl;
}

// A file that a search reads until it is stopped: a sparse terabyte.
std::string EndlessFile(FixtureTree& tree, const std::string& relative) {
  const std::string path = tree.File(relative, "");
  ResizeSparse(path, 1ULL << 40);
  return path;
}

// Runs first (RunGuiTests sees to it): the window as it opens, before any
// case has touched it.
TEST_F(GuiTest, AStateAfterStartUp) {
  for (const UiEvent& event : TakePending()) {
    EXPECT_NE(event.kind, SizeChanged) << "creating the window is no size change";
  }
  EXPECT_TRUE(WindowShown());
  EXPECT_EQ(WindowTitle(), "Varimo by Tolbrek");
  EXPECT_EQ(ClientWidth(MainWindow), 800);
  EXPECT_EQ(ClientHeight(MainWindow), 475);
  const int statusHeight = StatusHeight(StatusBar);
  EXPECT_GT(statusHeight, 10);
  const struct {
    int control;
    PixelRect place;
    const char* text;
  } controls[] = {
      {TermLabel, Pixels(5, 10, 70, 20), "Suchbegriff"},
      {TermField, Pixels(75, 5, 615, 20), ""},
      {TypesLabel, Pixels(5, 30, 70, 20), "Dateitypen"},
      {TypesField, Pixels(75, 25, 615, 20), ""},
      {PathLabel, Pixels(5, 50, 70, 20), "Pfad"},
      {PathField, Pixels(75, 45, 615, 20), ""},
      {ChooseButton, Pixels(695, 45, 100, 20), "Pfad auswählen"},
      {StartButton, Pixels(695, 5, 100, 40), "Suche starten"},
  };
  for (const auto& c : controls) {
    EXPECT_EQ(Show(ControlPlace(c.control)), Show(c.place)) << "control " << c.control;
    EXPECT_EQ(Caption(c.control), c.text) << "control " << c.control;
    EXPECT_EQ(GetControlText(c.control), c.text) << "control " << c.control;
  }
  EXPECT_EQ(Show(ControlPlace(ResultView)), Show(Pixels(5, 70, 790, 395 - statusHeight)));
  EXPECT_FALSE(IsEnabled(StartButton)) << "empty fields may not start";
  EXPECT_TRUE(IsEnabled(ChooseButton));
  EXPECT_EQ(StatusText(0), "");
  EXPECT_EQ(StatusText(1), "");
  ExpectProgressFieldWidth(800);
  EXPECT_EQ(ColumnTitle(0), "Datei");
  EXPECT_EQ(ColumnTitle(1), "Zeile");
  EXPECT_EQ(ColumnWidth(0), Pixels(700));
  EXPECT_EQ(ColumnWidth(1), Pixels(100));
  EXPECT_EQ(RowCount(ResultView), 0);
  EXPECT_EQ(ShownRowCount(), 0);
  EXPECT_EQ(MenuItemTexts(ResultMenu),
            (std::vector<std::string>{"Öffnen", "Übergeordneten Ordner öffnen"}));
  ExpectToolkitStateAfterStartUp();

  // No control has the focus. Tab goes to the first and Shift+Tab to the
  // last enabled control, passing over StartButton while it is disabled, and
  // both wrap around in creation order.
  ASSERT_TRUE(WaitUntilWindowActive());
  EXPECT_EQ(FocusedControl(), kNoControl);
  PressKey(Key::kTab, kShift);
  EXPECT_EQ(FocusedControl(), ChooseButton) << "Shift+Tab to the last";
  Focus(kWindowItself);
  PressKey(Key::kTab);
  EXPECT_EQ(FocusedControl(), ResultView) << "Tab to the first";
  for (int control : {TermField, TypesField, PathField, ChooseButton, ResultView}) {
    PressKey(Key::kTab);
    EXPECT_EQ(FocusedControl(), control) << "Tab to " << control;
  }
  for (int control : {ChooseButton, PathField, TypesField, TermField, ResultView}) {
    PressKey(Key::kTab, kShift);
    EXPECT_EQ(FocusedControl(), control) << "Shift+Tab to " << control;
  }
}

TEST_F(GuiTest, TypingRebuildsTheQueryAndTheStartPermission) {
  FixtureTree tree;
  const std::string file = tree.File("file.txt", "x");
  const struct Case {
    const char* meaning;
    std::string terms;
    std::string path;
    bool startEnabled;
  } cases[] = {
      {"terms and a folder", "Foo;Bar", tree.root(), true},
      {"the current folder", "foo", "", true},
      {"umlauts", "Größe", tree.root(), true},
      {"first term empty", ";foo", tree.root(), false},
      {"no terms", "", tree.root(), false},
      {"a file", "foo", file, false},
      {"a missing folder", "foo", tree.Path("missing"), false},
      {"a trailing separator", "foo", tree.root() + kPathSeparator, true},
  };
  for (const Case& c : cases) {
    SetFields("", "", "");
    TypeInto(TermField, c.terms);
    TypeInto(PathField, c.path);
    ServePending();
    EXPECT_EQ(IsEnabled(StartButton), c.startEnabled) << c.meaning;
    EXPECT_EQ(GetControlText(TermField), c.terms) << c.meaning;
    EXPECT_EQ(WindowSearch().Query().TermList.front(), MakeQuery(c.terms, "", "").TermList.front())
        << c.meaning;
  }
  TypeInto(TypesField, "Txt;Log");
  ServePending();
  EXPECT_EQ(WindowSearch().Query().FileTypes, "TXT;LOG");
  EXPECT_EQ(WindowSearch().Query().RootPath, tree.root());
  ASSERT_TRUE(WaitUntilWindowActive());
  Focus(TermField);
  for (const UiEvent& event : PressKey(Key::kBackspace)) {
    DispatchEvent(WindowSearch(), event);
  }
  EXPECT_EQ(WindowSearch().Query().TermList.front(), "FO") << "each keystroke rebuilds";
}

// A single-line field keeps one line: text that reaches it with a line break
// keeps what stands before the first one. A copy from a terminal often ends in
// a line feed, which would silently make a term match nothing.
TEST_F(GuiTest, ALineBreakEndsWhatAFieldKeeps) {
  const struct Case {
    const char* meaning;
    std::string before;
    int cursor;
    std::string pasted;
    std::string kept;
  } cases[] = {
      {"a line feed between two words", "", 0, "foo\nneedle", "foo"},
      {"CR LF", "", 0, "needle\r\n", "needle"},
      {"a lone CR", "", 0, "a\rb", "a"},
      {"a line break first", "", 0, "\nfoo", ""},
      {"into the middle of a text", "ab", 1, "x\ny\nz", "axb"},
      {"no line break", "ab", 2, "c d", "abc d"},
  };
  for (const Case& c : cases) {
    SetControlText(TypesField, c.before);
    PasteInto(TypesField, c.cursor, c.pasted);
    EXPECT_EQ(GetControlText(TypesField), c.kept) << c.meaning << ": pasted";
    if (c.before.empty()) {
      SetControlText(TypesField, c.pasted);
      EXPECT_EQ(GetControlText(TypesField), c.kept) << c.meaning << ": set";
    }
  }
  SetFields("", "", "");
}

TEST_F(GuiTest, EveryNotificationOfATextFieldIsItsEvent) {
  ASSERT_TRUE(WaitUntilWindowActive());
  Focus(ChooseButton);
  TakePending();
  Focus(TermField);
  Focus(PathField);
  std::vector<std::pair<int, int>> seen;
  for (const UiEvent& event : TakePending()) {
    EXPECT_EQ(event.kind, ControlEvent);
    seen.emplace_back(event.control, event.action);
  }
  EXPECT_EQ(seen,
            (std::vector<std::pair<int, int>>{
                {TermField, kFocusGained}, {TermField, kFocusLost}, {PathField, kFocusGained}}));
  SetControlText(TypesField, "");
  const std::vector<UiEvent> changes = TakePending();
  EXPECT_TRUE(std::any_of(changes.begin(), changes.end(), [](const UiEvent& e) {
    return e.kind == ControlEvent && e.control == TypesField && e.action == kTextChanged;
  })) << "setting a field's text is a change, also when it stays the same";
}

TEST_F(GuiTest, ReturnWithoutModifiersIsTheStartShortcutWhereverTheFocusIs) {
  FixtureTree tree;
  SetFields("x", "", tree.root());
  ASSERT_TRUE(IsEnabled(StartButton));
  ASSERT_TRUE(WaitUntilWindowActive());
  const struct Case {
    int control;
    Key key;
    unsigned modifiers;
    bool fires;
  } cases[] = {
      {TermField, Key::kReturn, kNoModifier, true},
      {TypesField, Key::kReturn, kNoModifier, true},
      {PathField, Key::kReturn, kNoModifier, true},
      {PathField, Key::kKeypadEnter, kNoModifier, true},
      {ChooseButton, Key::kReturn, kNoModifier, true},
      {StartButton, Key::kReturn, kNoModifier, true},
      {ResultView, Key::kReturn, kNoModifier, true},
      {kWindowItself, Key::kReturn, kNoModifier, true},
      {TermField, Key::kReturn, kShift, false},
      {TermField, Key::kReturn, kCtrl, false},
      {TermField, Key::kReturn, kAlt, false},
      {ResultView, Key::kReturn, kAlt, false},
  };
  for (const Case& c : cases) {
    Focus(c.control);
    TakePending();
    const std::vector<UiEvent> events = PressKey(c.key, c.modifiers);
    EXPECT_EQ(HasMenuEvent(events, StartShortcut), c.fires)
        << "control " << c.control << " key " << static_cast<int>(c.key) << " modifiers "
        << c.modifiers;
    EXPECT_FALSE(WindowSearch().IsWorkerRunning()) << "taking the event starts nothing";
  }
}

TEST_F(GuiTest, ReturnRunsASearchAndTheListShowsItsRows) {
  SearchedTree tree;
  tree.File("a.txt", "one\ntwo Fehler\nthree fehler\n");
  tree.File("sub/b.log", "WARNUNG\n");
  tree.File("c.txt", "nothing\n");
  tree.File("d.bin", "Fehler\n");
  tree.File("Größe.txt", "fehler\n");
  SetFields("fehler;warnung", "txt;log", tree.root());
  ASSERT_TRUE(IsEnabled(StartButton));

  Focus(TermField);
  const std::vector<UiEvent> events = PressKey(Key::kReturn);
  ASSERT_TRUE(HasMenuEvent(events, StartShortcut));
  DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = StartShortcut});
  EXPECT_EQ(Caption(StartButton), "Suche stoppen");
  // Disabled before the worker runs: no keystroke can change the query under it.
  for (int input : kInputs) {
    EXPECT_FALSE(IsEnabled(input)) << input;
  }
  EXPECT_TRUE(IsEnabled(StartButton));
  ASSERT_TRUE(ServeUntil(SearchFinished));

  EXPECT_EQ(StatusText(0), "3" + kCountText);
  EXPECT_EQ(StatusFrame(0), Frame::kNone);
  EXPECT_EQ(StatusText(1), "");
  EXPECT_EQ(Caption(StartButton), "Suche starten");
  for (int input : kInputs) {
    EXPECT_TRUE(IsEnabled(input)) << input;
  }
  ASSERT_EQ(RowCount(ResultView), 3);
  ASSERT_TRUE(ServeUntil([] { return ShownRowCount() == 3; }));
  std::map<std::string, std::string> rows;
  for (int row = 0; row < 3; ++row) {
    rows[RowText(ResultView, row, 0)] = RowText(ResultView, row, 1);
    EXPECT_EQ(ShownCell(row, 0), RowText(ResultView, row, 0));
    EXPECT_EQ(ShownCell(row, 1), RowText(ResultView, row, 1));
  }
  EXPECT_EQ(rows, (std::map<std::string, std::string>{{tree.Path("a.txt"), "2"},
                                                      {tree.Path("sub/b.log"), "1"},
                                                      {tree.Path("Größe.txt"), "1"}}));
}

// A run disables the control that has the focus; the keyboard then goes on as
// from no focus at all, after the run and during it.
TEST_F(GuiTest, TabAfterTheFocusedControlWasDisabledStartsFromNoFocus) {
  SearchedTree tree;
  tree.File("a.txt", "fehler\n");
  SetFields("fehler", "", tree.root());
  ASSERT_TRUE(WaitUntilWindowActive());
  const struct Case {
    int focused;
    unsigned modifiers;
    int reached;
  } cases[] = {
      {TermField, kNoModifier, ResultView},    {TermField, kShift, StartButton},
      {PathField, kNoModifier, ResultView},    {PathField, kShift, StartButton},
      {ChooseButton, kNoModifier, ResultView}, {ChooseButton, kShift, StartButton},
  };
  for (const Case& c : cases) {
    Focus(c.focused);
    ServePending();
    PressReturn();
    ASSERT_TRUE(ServeUntil(SearchFinished));
    EXPECT_EQ(StatusText(0), "1" + kCountText);
    EXPECT_TRUE(NoControlFocused()) << "run from " << c.focused;
    PressKey(Key::kTab, c.modifiers);
    EXPECT_EQ(FocusedControl(), c.reached)
        << "run from " << c.focused << ", modifiers " << c.modifiers;
  }

  // While a run goes on only the list and the stop button take the focus.
  EndlessFile(tree, "endless.txt");
  SetFields("never there", "", tree.root());
  for (const unsigned modifiers : {kNoModifier, kShift}) {
    Focus(TermField);
    ServePending();
    PressReturn();
    ASSERT_TRUE(WindowSearch().IsWorkerRunning());
    EXPECT_TRUE(NoControlFocused());
    const std::vector<int> order = modifiers == kNoModifier
                                       ? std::vector<int>{ResultView, StartButton, ResultView}
                                       : std::vector<int>{StartButton, ResultView, StartButton};
    for (int control : order) {
      PressKey(Key::kTab, modifiers);
      EXPECT_EQ(FocusedControl(), control) << "modifiers " << modifiers;
    }
    EXPECT_EQ(Caption(StartButton), "Suche stoppen");
    WindowSearch().StopSearch();
    ServePending();
  }
}

// Tabbed into, fresh results select the row with the focus mark, the first:
// the menu key's items act on it at once and Down goes on to the second. A
// selection the list has stays, a mouse click on empty space selects nothing.
TEST_F(GuiTest, TabIntoFreshResultsSelectsTheFirstRow) {
  const struct Case {
    const char* meaning;
    int from;
    unsigned modifiers;
  } cases[] = {
      {"Tab from no focus", kNoControl, kNoModifier},
      {"Tab from the start button", StartButton, kNoModifier},
      {"Shift+Tab from the term field", TermField, kShift},
  };
  SetFields("x", "", "");
  ASSERT_TRUE(IsEnabled(StartButton));
  ASSERT_TRUE(WaitUntilWindowActive());
  for (const Case& c : cases) {
    ClearRows(ResultView);
    AddRow(ResultView, {AbsolutePath("x/0.txt"), "1"});
    AddRow(ResultView, {AbsolutePath("x/1.txt"), "1"});
    Focus(c.from);
    ServePending();
    PressKey(Key::kTab, c.modifiers);
    ASSERT_EQ(FocusedControl(), ResultView) << c.meaning;
    EXPECT_EQ(CurrentRow(ResultView), 0) << c.meaning;
    EXPECT_EQ(SelectedResultPath(), AbsolutePath("x/0.txt")) << c.meaning;
  }
  PressKey(Key::kDown);
  EXPECT_EQ(CurrentRow(ResultView), 1);
  PressKey(Key::kTab);
  PressKey(Key::kTab, kShift);
  ASSERT_EQ(FocusedControl(), ResultView);
  EXPECT_EQ(CurrentRow(ResultView), 1) << "the row the list had stays";

  // The mouse, and an empty list, select nothing.
  ClickBelowTheRows();
  EXPECT_EQ(CurrentRow(ResultView), -1);
  ClearRows(ResultView);
  Focus(kNoControl);
  PressKey(Key::kTab);
  ASSERT_EQ(FocusedControl(), ResultView);
  EXPECT_EQ(CurrentRow(ResultView), -1);
  ServePending();
}

// What a screen reader finds: each field by its label's text, the list by
// its column titles, StartButton by its caption, and the count text.
TEST_F(GuiTest, AScreenReaderFindsEachControlByItsLabelAndReadsTheCount) {
  if (!AccessibilityAnswers()) {
    GTEST_SKIP() << "the toolkit's accessibility layer does not answer here";
  }
  const struct {
    int field;
    const char* label;
  } fields[] = {{TermField, "Suchbegriff"}, {TypesField, "Dateitypen"}, {PathField, "Pfad"}};
  for (const auto& f : fields) {
    EXPECT_EQ(AccessibleName(f.field), f.label);
    EXPECT_TRUE(ReadAsTextField(f.field)) << f.label;
    EXPECT_EQ(AccessibleLabel(f.field), f.label);
  }
  EXPECT_EQ(AccessibleName(ResultView), "Datei, Zeile");
  EXPECT_EQ(AccessibleName(StartButton), "Suche starten");

  SearchedTree tree;
  tree.File("a.txt", "fehler\n");
  tree.File("b.txt", "Fehler\n");
  SetFields("fehler", "", tree.root());
  DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = StartShortcut});
  ASSERT_TRUE(ServeUntil(SearchFinished));
  EXPECT_EQ(AccessibleStatusText(), "2" + kCountText);
}

// StartButton stops a running search. The stop wait takes whatever comes
// meanwhile and drops it: a click waiting as the stop begins, or made during
// it, starts no new run. The stop text shows until the worker's next text.
TEST_F(GuiTest, StartButtonStopsARunningSearchAndTheStopWaitDropsEvents) {
  SearchedTree tree;
  EndlessFile(tree, "endless.txt");
  SetFields("never there", "", tree.root());
  ClickButton(StartButton);
  ServePending();
  ASSERT_TRUE(WindowSearch().IsWorkerRunning());
  EXPECT_EQ(Caption(StartButton), "Suche stoppen");
  // Counting is over at once; the scan of the endless file ends no folder, so
  // no progress report replaces the first status texts. The worker sets them
  // one after the other: the wait is for both.
  EXPECT_TRUE(
      ServeUntil([] { return StatusText(0) == "Bereite Suche vor" && StatusText(1).empty(); }));
  for (int input : kInputs) {
    EXPECT_FALSE(IsEnabled(input)) << input;
  }
  EXPECT_TRUE(IsEnabled(StartButton)) << "the stop button stays usable";
  // With the inputs disabled, Tab moves only between the list and StartButton.
  Focus(ResultView);
  PressKey(Key::kTab);
  EXPECT_EQ(FocusedControl(), StartButton);
  PressKey(Key::kTab);
  EXPECT_EQ(FocusedControl(), ResultView);

  NoteStatusTexts();
  ClickButton(StartButton);
  // Served by the stop wait's first turn, before any call of the worker.
  CallFromTheWindowLoop([] { ClickButton(StartButton); });
  DispatchEvent(WindowSearch(), StartButtonClick());
  const std::vector<std::string> texts = NotedStatusTexts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts.front(), "Stoppe Suchlauf");
  EXPECT_EQ(texts.back(), "0" + kCountText);
  if (kEveryStatusTextNoted) {
    // Between them, the folder's progress report as the walk winds down,
    // then the load.
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[texts.size() - 2], "Varimo by Tolbrek - Lade");
  }
  EXPECT_FALSE(WindowSearch().IsWorkerRunning());
  ServePending();
  EXPECT_FALSE(WindowSearch().IsWorkerRunning()) << "a click during the stop wait was not dropped";
  EXPECT_EQ(Caption(StartButton), "Suche starten");
  EXPECT_EQ(StatusText(0), "0" + kCountText);
  for (int input : kInputs) {
    EXPECT_TRUE(IsEnabled(input)) << input;
  }
}

// Readers beside the count may already have found rows; one thread, stopped
// in its count, has found none: no row, the count 0, the old rows gone.
TEST_F(GuiTest, AStopWhileTheCountRunsShowsNoRowAndTheCountZero) {
  SearchedTree tree;
  for (int file = 0; file < 20; ++file) {
    tree.File("a_treffer/f" + std::to_string(file) + ".txt", "x\ntreffer\n");
  }
  ClearRows(ResultView);
  AddRow(ResultView, {"old", "1"});
  const held_count::Hold hold(WindowSearch().Options());
  SetFields("treffer", "", tree.root());
  DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = StartShortcut});
  // On one processor the worker reads what is in memory itself.
  ASSERT_TRUE(ServeUntil([] {
    return held_count::countHeld && (held_count::readerScans == 20 || UsableProcessors() == 1);
  }));
  EXPECT_EQ(StatusText(0), "Bereite Suche vor");
  // Called now, so that the stop wait serves it once the stop is requested.
  CallFromTheWindowLoop(held_count::Release);
  DispatchEvent(WindowSearch(), StartButtonClick());
  EXPECT_TRUE(held_count::releasedAfterTheStop);
  EXPECT_FALSE(WindowSearch().IsWorkerRunning());
  EXPECT_EQ(RowCount(ResultView), 0);
  EXPECT_EQ(StatusText(0), "0" + kCountText);
  EXPECT_EQ(Caption(StartButton), "Suche starten");
  ServePending();
  EXPECT_EQ(ShownRowCount(), 0);
}

// Holds the first read of one file, as a share that stops answering would,
// until released; later reads go on.
class HeldRead {
 public:
  explicit HeldRead(std::string path) {
    heldPath = std::move(path);
    reached = false;
    {
      const std::lock_guard lock(gate);
      released = false;
    }
    WindowSearch().Options().hooks.beforeFileScan = Arrive;
  }
  ~HeldRead() { Release(); }
  HeldRead(const HeldRead&) = delete;
  HeldRead& operator=(const HeldRead&) = delete;

  static void Release() {
    const std::lock_guard lock(gate);
    released = true;
    gateMoved.notify_all();
  }

  static inline std::atomic<bool> reached{false};

 private:
  static void Arrive(const std::string& path) {
    std::unique_lock lock(gate);
    if (path != heldPath || reached) {
      return;
    }
    reached = true;
    gateMoved.wait(lock, [] { return released; });
  }

  static inline std::string heldPath;  // set before any run reads it
  static inline std::mutex gate;
  static inline std::condition_variable gateMoved;
  static inline bool released = false;  // guarded by `gate`
};

// The worker reads a file that never answers: the stop does not wait for it,
// the list keeps the rows of the files before it, and the next search runs
// whole while that read is still held; once it returns, its thread ends
// without touching the window.
TEST_F(GuiTest, AStopWhileAFileNeverAnswersEndsAtOnceAndTheNextSearchIsWhole) {
  SearchedTree tree;
  for (int file = 0; file < 10; ++file) {
    tree.File("f" + std::to_string(file) + ".txt", "x\ntreffer\n");
  }
  const HeldRead held(tree.File("held.txt", "treffer\n"));
  std::vector<std::string> before;
  for (const std::string& name : ListingOrder(tree.root())) {
    if (name == "held.txt") {
      break;
    }
    before.push_back(tree.Path(name));
  }
  // The worker alone, so that the rows before the held file are all found.
  WindowSearch().Options().readerThreads = 1;
  SetFields("treffer", "", tree.root());
  DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = StartShortcut});
  ASSERT_TRUE(ServeUntil([] { return HeldRead::reached.load(); }));

  DispatchEvent(WindowSearch(), StartButtonClick());
  EXPECT_FALSE(WindowSearch().IsWorkerRunning());
  EXPECT_EQ(Caption(StartButton), "Suche starten");
  EXPECT_EQ(StatusText(0), std::to_string(before.size()) + kCountText);
  ASSERT_EQ(RowCount(ResultView), static_cast<int>(before.size()));
  for (std::size_t row = 0; row < before.size(); ++row) {
    EXPECT_EQ(RowText(ResultView, static_cast<int>(row), 0), before[row]);
  }

  WindowSearch().Options().readerThreads = kReadersAsNeeded;
  DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = StartShortcut});
  ASSERT_TRUE(ServeUntil([] { return !WindowSearch().IsWorkerRunning(); }));
  EXPECT_EQ(RowCount(ResultView), 11);
  EXPECT_EQ(StatusText(0), "11" + kCountText);

  HeldRead::Release();
  ASSERT_TRUE(ServeUntil([] { return RunsUnderWay() == 0; }));
  ServePending();
  EXPECT_EQ(RowCount(ResultView), 11);
  EXPECT_EQ(StatusText(0), "11" + kCountText);
}

// A run let go shows its rows before its end, as every run does: when the
// count text and the start caption come, the list already shows the rows.
TEST_F(GuiTest, ARunLetGoShowsItsRowsBeforeItsCount) {
  SearchedTree tree;
  for (int file = 0; file < 10; ++file) {
    tree.File("f" + std::to_string(file) + ".txt", "x\ntreffer\n");
  }
  // The last file in the walk never answers: the rows of all others come.
  const std::vector<std::string> order = ListingOrder(tree.root());
  const HeldRead held(tree.Path(order.back()));
  const int rows = static_cast<int>(order.size()) - 1;
  WindowSearch().Options().readerThreads = 1;
  SetFields("treffer", "", tree.root());
  DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = StartShortcut});
  ASSERT_TRUE(ServeUntil([] { return HeldRead::reached.load(); }));

  NoteRowsArrivals();
  DispatchEvent(WindowSearch(), StartButtonClick());
  WindowSearch().Options().readerThreads = kReadersAsNeeded;
  EXPECT_FALSE(WindowSearch().IsWorkerRunning());
  EXPECT_EQ(RowCount(ResultView), rows);
  const std::string count = std::to_string(rows) + kCountText;
  EXPECT_EQ(StatusText(0), count);
  ASSERT_TRUE(ServeUntil([rows] { return ShownRowCount() == rows; }));
  const std::vector<RowsArrival> arrivals = NotedRowsArrivals();
  ASSERT_FALSE(arrivals.empty());
  EXPECT_EQ(arrivals.back().shownRows, rows);
  for (const RowsArrival& arrival : arrivals) {
    EXPECT_NE(arrival.status, count) << arrival.shownRows << " rows came after the count text";
    EXPECT_EQ(arrival.caption, "Suche stoppen") << arrival.shownRows;
  }

  HeldRead::Release();
  ASSERT_TRUE(ServeUntil([] { return RunsUnderWay() == 0; }));
  ServePending();
}

// The count text comes after the rows: whenever rows reach the list, the
// status does not yet show the count, and the run's rows are all there once
// it does. More rows than one hand-over holds.
TEST_F(GuiTest, TheCountTextFollowsEveryRow) {
  SearchedTree tree;
  constexpr int kFiles = 4100;
  for (int i = 0; i < kFiles; ++i) {
    tree.File("f" + std::to_string(i) + ".txt", "treffer\n");
  }
  SetFields("treffer", "txt", tree.root());
  NoteStatusTexts();
  NoteRowsArrivals();
  DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = StartShortcut});
  const bool finished = ServeUntil(SearchFinished);
  const std::vector<RowsArrival> arrivals = NotedRowsArrivals();
  const std::vector<std::string> texts = NotedStatusTexts();
  ASSERT_TRUE(finished);
  if (kEveryStatusTextNoted) {
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::to_string(kFiles) + kCountText), 1)
        << "the count text is set once";
  }
  EXPECT_EQ(StatusText(0), std::to_string(kFiles) + kCountText);
  EXPECT_EQ(ShownRowCount(), kFiles);
  ASSERT_FALSE(arrivals.empty());
  EXPECT_EQ(arrivals.back().shownRows, kFiles) << "rows came after the count";
  for (const RowsArrival& arrival : arrivals) {
    EXPECT_EQ(arrival.status.find(kCountText), std::string::npos)
        << arrival.shownRows << " rows came after the count text";
  }
  ClearRows(ResultView);
}

// A search started from the list leaves it as a Tab into fresh results does:
// the first row selected, so the menu key's "Öffnen" acts on it and Down goes
// on to the second. So does a search stopped from the list.
TEST_F(GuiTest, ASearchStartedFromTheListSelectsItsFirstRow) {
  SearchedTree tree;
  for (int file = 0; file < 4; ++file) {
    tree.File("f" + std::to_string(file) + ".txt", "treffer\n");
  }
  SetFields("treffer", "", tree.root());
  ASSERT_TRUE(WaitUntilWindowActive());
  Focus(kNoControl);
  PressReturn();
  ASSERT_TRUE(ServeUntil(SearchFinished));
  PressKey(Key::kTab);
  ASSERT_EQ(FocusedControl(), ResultView);
  PressKey(Key::kDown);
  PressKey(Key::kDown);
  ASSERT_EQ(CurrentRow(ResultView), 2);

  PressReturn();
  ASSERT_TRUE(ServeUntil(SearchFinished));
  ASSERT_EQ(FocusedControl(), ResultView);
  ASSERT_EQ(RowCount(ResultView), 4);
  EXPECT_EQ(CurrentRow(ResultView), 0);
  TakePending();
  ChooseInTheNextMenu(OpenItem);
  const std::vector<UiEvent> key = PressKey(Key::kMenu);
  ASSERT_EQ(key.size(), 1u);
  DispatchEvent(WindowSearch(), key[0]);
  EXPECT_EQ(RowMenuPlace().x, BelowRow(0).x) << "the menu stands under the first row";
  EXPECT_EQ(RowMenuPlace().y, BelowRow(0).y);
  EXPECT_TRUE(HasMenuEvent(TakePending(), OpenItem));
  EXPECT_EQ(SelectedResultPath(), RowText(ResultView, 0, 0)) << "Öffnen opens the first row";
  PressKey(Key::kDown);
  EXPECT_EQ(CurrentRow(ResultView), 1);

  // Stopped from the list while the last file in the walk never answers.
  const std::vector<std::string> order = ListingOrder(tree.root());
  const HeldRead held(tree.Path(order.back()));
  WindowSearch().Options().readerThreads = 1;
  PressReturn();
  ASSERT_TRUE(ServeUntil([] { return HeldRead::reached.load(); }));
  ASSERT_EQ(FocusedControl(), ResultView);
  PressReturn();
  WindowSearch().Options().readerThreads = kReadersAsNeeded;
  EXPECT_FALSE(WindowSearch().IsWorkerRunning());
  ASSERT_EQ(RowCount(ResultView), 3);
  EXPECT_EQ(CurrentRow(ResultView), 0) << "after a stop";
  HeldRead::Release();
  ASSERT_TRUE(ServeUntil([] { return RunsUnderWay() == 0; }));
  ServePending();
}

// Holds one listing of a folder, as a share that stops answering would,
// until released: the `visit`th, as the count walk lists it too.
class HeldListing {
 public:
  HeldListing(std::string path, int visit) {
    const std::lock_guard lock(gate);
    heldPath = std::move(path);
    heldVisit = visit;
    visits = 0;
    released = false;
    reached = false;
    WindowSearch().Options().hooks.beforeFolderListed = Arrive;
  }
  ~HeldListing() { Release(); }
  HeldListing(const HeldListing&) = delete;
  HeldListing& operator=(const HeldListing&) = delete;

  static void Release() {
    const std::lock_guard lock(gate);
    released = true;
    gateMoved.notify_all();
  }

  static inline std::atomic<bool> reached{false};

 private:
  static void Arrive(const std::string& path) {
    std::unique_lock lock(gate);
    if (path != heldPath || ++visits != heldVisit) {
      return;
    }
    reached = true;
    gateMoved.wait(lock, [] { return released; });
  }

  static inline std::mutex gate;
  static inline std::condition_variable gateMoved;
  static inline std::string heldPath;   // guarded by `gate`
  static inline int heldVisit = 0;      // guarded
  static inline int visits = 0;         // guarded
  static inline bool released = false;  // guarded
};

// The walk waits for a folder whose listing never answers while readers
// have scanned the files before it: a stop shows their rows, as one thread
// would have shown them.
TEST_F(GuiTest, AStopWhileAFolderNeverAnswersShowsTheRowsOfTheFilesBeforeIt) {
  for (const int readers : {2, 8}) {
    SCOPED_TRACE(readers);
    SearchedTree tree;
    for (const char* folder : {"a", "b"}) {
      for (int file = 0; file < 10; ++file) {
        tree.File(std::string(folder) + "/f" + std::to_string(file) + ".txt", "x\ntreffer\n");
      }
    }
    const std::vector<std::string> folders = ListingOrder(tree.root());
    ASSERT_EQ(folders.size(), 2u);
    std::vector<std::string> before;
    for (const std::string& name : ListingOrder(tree.Path(folders[0]))) {
      before.push_back(tree.Path(folders[0] + "/" + name));
    }
    // Counted first, so that the search walk's listing is the second.
    const HeldListing held(tree.Path(folders[1]), 2);
    WindowSearch().Options().readerThreads = readers;
    WindowSearch().Options().countBeside = false;
    SetFields("treffer", "", tree.root());
    DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = StartShortcut});
    // The progress at the first folder's end goes on behind its files' rows.
    ASSERT_TRUE(ServeUntil(
        [&] { return HeldListing::reached.load() && StatusText(0) == tree.Path(folders[0]); }));

    DispatchEvent(WindowSearch(), StartButtonClick());
    EXPECT_FALSE(WindowSearch().IsWorkerRunning());
    EXPECT_EQ(StatusText(0), std::to_string(before.size()) + kCountText);
    ASSERT_EQ(RowCount(ResultView), static_cast<int>(before.size()));
    for (std::size_t row = 0; row < before.size(); ++row) {
      EXPECT_EQ(RowText(ResultView, static_cast<int>(row), 0), before[row]);
    }

    HeldListing::Release();
    ASSERT_TRUE(ServeUntil([] { return RunsUnderWay() == 0; }));
    ServePending();
    EXPECT_EQ(RowCount(ResultView), static_cast<int>(before.size()));
  }
  WindowSearch().Options().hooks.beforeFolderListed = nullptr;
}

TEST_F(GuiTest, TheWindowIsServedWhileASearchRuns) {
  SearchedTree tree;
  EndlessFile(tree, "endless.txt");
  SetFields("never there", "", tree.root());
  DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = StartShortcut});
  ASSERT_TRUE(WindowSearch().IsWorkerRunning());

  // Each call must be served by the window thread's waits while the worker
  // goes on.
  constexpr int kCalls = 20;
  int served = 0;
  for (int i = 0; i < kCalls; ++i) {
    CallFromTheWindowLoop([&served] { ++served; }, i * 10);
  }
  EXPECT_TRUE(ServeUntil([&] { return served == kCalls; }, 5000));
  EXPECT_TRUE(WindowSearch().IsWorkerRunning());
  // So are real inputs: the window resizes and the list follows.
  ResizeClient(820, 480);
  EXPECT_TRUE(ServeUntil(
      [] {
        const PixelRect list = ControlPlace(ResultView);
        return list.x + list.width == Pixels(815);
      },
      5000));
  EXPECT_TRUE(WindowSearch().IsWorkerRunning());
  ResizeClient(800, 475);
  ServePending();
}

TEST_F(GuiTest, ClosingDuringARunStopsItAndLoadsItsResults) {
  SearchedTree tree;
  // The found file's folder must come before the endless one's in the walk.
  EndlessFile(tree, "slow/endless.txt");
  std::string folder;
  for (int i = 0; i < 20 && folder.empty(); ++i) {
    const std::string name = "hit" + std::to_string(i);
    tree.File(name + "/hit.txt", "treffer\n");
    const std::vector<std::string> order = ListingOrder(tree.root());
    if (std::find(order.begin(), order.end(), name) <
        std::find(order.begin(), order.end(), "slow")) {
      folder = name;
    } else {
      std::filesystem::remove_all(FileSystemPath(tree.Path(name)));
    }
  }
  ASSERT_FALSE(folder.empty());
  // With the count beside the search, its end reaches the worker while it
  // waits for the endless file, and what the count held goes on then.
  SetFields("treffer", "", tree.root());
  Focus(TermField);
  PressReturn();
  // The end of the found file's folder shows the first progress text once
  // the count is known and the file is scanned; a stop during the count
  // would rightly find nothing.
  ASSERT_TRUE(ServeUntil([&] { return StatusText(0) == tree.Path(folder); })) << StatusText(0);
  ASSERT_TRUE(WindowSearch().IsWorkerRunning());

  RequestClose(1);
  EXPECT_TRUE(WindowShown()) << "closing only reports the request";
  MainLoop(WindowSearch());
  EXPECT_TRUE(WindowShown()) << "and the loop ends with the window shown";
  // What the program does after its loop.
  WindowSearch().EndSearches();
  EXPECT_FALSE(WindowSearch().IsWorkerRunning());
  ASSERT_EQ(RowCount(ResultView), 1);
  EXPECT_EQ(RowText(ResultView, 0, 0), tree.Path(folder + "/hit.txt"));
  EXPECT_EQ(StatusText(0), "1" + kCountText);
}

TEST_F(GuiTest, LayoutFollowsTheSizeDownToTheBounds) {
  const struct Case {
    int askedWidth;
    int askedHeight;
    int width;
    int height;
  } cases[] = {
      {1000, 600, 1000, 600}, {300, 100, 400, 200}, {650, 300, 650, 300}, {800, 475, 800, 475}};
  for (const Case& c : cases) {
    ResizeClient(c.askedWidth, c.askedHeight);
    const std::vector<UiEvent> events = TakePending();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, SizeChanged);
    DispatchEvent(WindowSearch(), events[0]);
    const int w = c.width;
    const int h = c.height;
    const int sh = StatusHeight(StatusBar);
    ASSERT_EQ(ClientWidth(MainWindow), w);
    ASSERT_EQ(ClientHeight(MainWindow), h);
    EXPECT_EQ(Show(ControlPlace(ResultView)), Show(Pixels(5, 70, w - 10, h - sh - 75))) << w;
    EXPECT_EQ(ColumnWidth(0), Pixels(w - 100));
    EXPECT_EQ(ColumnWidth(0) + ColumnWidth(1),
              std::max(ListInsideWidth(), Pixels(w - 100) + LeastLastColumnWidth()))
        << "column 1 fills the rest";
    EXPECT_EQ(Show(ControlPlace(TermField)), Show(Pixels(75, 5, w - 185, 20)));
    EXPECT_EQ(Show(ControlPlace(TypesField)), Show(Pixels(75, 25, w - 185, 20)));
    EXPECT_EQ(Show(ControlPlace(PathField)), Show(Pixels(75, 45, w - 185, 20)));
    EXPECT_EQ(Show(ControlPlace(ChooseButton)), Show(Pixels(w - 105, 45, 100, 20)));
    EXPECT_EQ(Show(ControlPlace(StartButton)), Show(Pixels(w - 105, 5, 100, 40)));
    EXPECT_EQ(Show(ControlPlace(TermLabel)), Show(Pixels(5, 10, 70, 20))) << "labels stay";
    const PixelRect bar = ControlPlace(StatusBar);
    EXPECT_EQ(bar.x, 0);
    EXPECT_EQ(bar.x + bar.width, Pixels(w));
    EXPECT_EQ(bar.y + bar.height, Pixels(h));
    ExpectProgressFieldWidth(w);
  }
  // At the smallest size the list is 390 wide, column 0 300 and the buttons at 295.
  ResizeClient(400, 200);
  ServePending();
  EXPECT_EQ(ControlPlace(ResultView).width, Pixels(390));
  EXPECT_EQ(ColumnWidth(0), Pixels(300));
  EXPECT_EQ(ControlPlace(StartButton).x, Pixels(295));
  ResizeClient(800, 475);
  ServePending();
}

TEST_F(GuiTest, MinimisingLaysNothingOutRestoringDoes) {
  // Restoring gives the focus back to the control that had it; the list
  // reports no focus change.
  Focus(ResultView);
  TakePending();
  Minimise();
  EXPECT_TRUE(TakePending().empty());
  Restore();
  const std::vector<UiEvent> events = TakePending();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, SizeChanged);
  DispatchEvent(WindowSearch(), events[0]);
  EXPECT_EQ(ClientWidth(MainWindow), 800);
}

TEST_F(GuiTest, CloseRequestsOnlyReportAndComeOnce) {
  TakePending();
  RequestClose(2);
  const std::vector<UiEvent> events = TakePending();
  ASSERT_EQ(events.size(), 1u) << "an equal request waiting is not kept twice";
  EXPECT_EQ(events[0].kind, CloseRequested);
  EXPECT_TRUE(WindowShown());
  EXPECT_FALSE(DispatchEvent(WindowSearch(), events[0])) << "the close request ends the loop";
}

// The worker's rows reach the list in batches; the last, partial one must not
// be lost when nothing else follows them before the worker ends.
TEST_F(GuiTest, AHundredThousandRowsFromTheWorkerArriveInOrder) {
  constexpr int kRows = 100000;
  for (int i = 0; i < kRows; ++i) {
    WindowSearch().View().Rows().push_back(
        {AbsolutePath("f" + std::to_string(i)), std::to_string(i + 1)});
  }
  AddRow(ResultView, {"previous run"});
  WorkerThread worker([] { WindowSearch().View().LoadResults(); });
  ASSERT_TRUE(worker.Started());
  ASSERT_TRUE(ServeUntil([&] { return worker.HasEnded(); }));
  ASSERT_EQ(RowCount(ResultView), kRows);
  EXPECT_TRUE(ServeUntil([] { return ShownRowCount() == kRows; }));
  for (int row : {0, 4095, 4096, kRows - 1}) {
    EXPECT_EQ(RowText(ResultView, row, 0), AbsolutePath("f" + std::to_string(row)));
    EXPECT_EQ(RowText(ResultView, row, 1), std::to_string(row + 1));
    EXPECT_EQ(ShownCell(row, 1), std::to_string(row + 1));
  }
  EXPECT_TRUE(WindowSearch().View().Rows().empty());
  ClearRows(ResultView);
  EXPECT_EQ(ShownRowCount(), 0);
}

TEST_F(GuiTest, StatusTextAppearance) {
  const struct Case {
    int appearance;
    std::string shown;
    Frame frame;
  } cases[] = {
      {0, "t", Frame::kSunken},    {1, "t", Frame::kRaised}, {2, "t", Frame::kNone},
      {3, "t", Frame::kRaised},    {6, "\tt", Frame::kNone}, {8, "\t\tt", Frame::kSunken},
      {12, "\tt", Frame::kSunken},
  };
  for (const Case& c : cases) {
    SetStatusText(StatusBar, 1, "t", c.appearance);
    EXPECT_EQ(StatusText(1), c.shown) << c.appearance;
    EXPECT_EQ(StatusFrame(1), c.frame) << c.appearance;
  }
  for (const std::string text : {"left\tcentre\tright", "Größe\tmitte"}) {
    SetStatusText(StatusBar, 0, text, 2);
    EXPECT_EQ(StatusText(0), text);
  }
  EXPECT_EQ(StatusText(1), "\tt") << "one field does not touch the other";
}

// The events that a right click on a row raises (kNoRow: on empty space in
// the list), the click's own dispatched, which shows the row menu.
std::vector<UiEvent> RightClickAndServe(int row) {
  TakePending();
  RightClickRow(row);
  std::vector<UiEvent> events;
  for (UiEvent event = WaitEvent(0); event.kind != kNoEvent; event = WaitEvent(0)) {
    if (event.kind == ControlEvent && event.control == ResultView && event.action == kRightClick) {
      DispatchEvent(WindowSearch(), event);
    }
    if (event.kind != kOtherEvent) {
      events.push_back(event);
    }
  }
  return events;
}

TEST_F(GuiTest, RightClickShowsTheMenuAndItsChoiceComesBackAsAMenuEvent) {
  ClearRows(ResultView);
  // Also on an empty list; closing the menu without a choice raises nothing.
  ChooseInTheNextMenu(kNoItem);
  std::vector<UiEvent> events = RightClickAndServe(kNoRow);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, ControlEvent);
  EXPECT_EQ(events[0].action, kRightClick);
  EXPECT_GT(RowMenuPlace().width, 0) << "the row menu showed";

  AddRow(ResultView, {AbsolutePath("x/y.txt"), "1"});
  ASSERT_TRUE(ServeUntil([] { return ShownRowCount() == 1; }));
  for (int item : {OpenItem, OpenFolderItem}) {
    // Return chooses in the menu; it is no start shortcut there.
    ChooseInTheNextMenu(item);
    events = RightClickAndServe(0);
    ASSERT_EQ(events.size(), 2u) << item;
    EXPECT_EQ(events[0].action, kRightClick) << item;
    EXPECT_EQ(events[1].kind, MenuEvent) << item;
    EXPECT_EQ(events[1].item, item);
  }
  ClearRows(ResultView);
}

// The keyboard opens the row menu as the right mouse button does: the Menu key
// or Shift+F10 in the list shows it under the selected row (scrolled into
// view), or at the list's top-left corner when no row is selected, and the
// chosen item acts on the selected row.
TEST_F(GuiTest, MenuKeyAndShiftF10OpenTheMenuUnderTheSelectedRow) {
  ClearRows(ResultView);
  constexpr int kRows = 200;
  for (int row = 0; row < kRows; ++row) {
    AddRow(ResultView, {AbsolutePath("x/" + std::to_string(row) + ".txt"), "1"});
  }
  ASSERT_TRUE(ServeUntil([] { return ShownRowCount() == kRows; }));
  ASSERT_TRUE(WaitUntilWindowActive());
  const struct Case {
    const char* meaning;
    Key key;
    unsigned modifiers;
    int selected;  // kNoRow, or the last row, selected by End, or one clicked
    int item;
  } cases[] = {
      {"Menu key, no row selected", Key::kMenu, kNoModifier, kNoRow, OpenItem},
      {"Shift+F10, no row selected", Key::kF10, kShift, kNoRow, OpenFolderItem},
      {"Menu key on the second row", Key::kMenu, kNoModifier, 1, OpenFolderItem},
      {"Shift+F10 on the last row, scrolled away", Key::kF10, kShift, kRows - 1, OpenItem},
  };
  for (const Case& c : cases) {
    // The menu of the case before may still hold the focus, and a key would
    // then reach no list: the list has it once that menu has gone.
    ASSERT_TRUE(WaitUntilWindowActive()) << c.meaning;
    Focus(ResultView);
    ASSERT_TRUE(ServeUntil([] { return FocusedControl() == ResultView; })) << c.meaning;
    SelectNoRow();
    if (c.selected == kRows - 1) {
      PressKey(Key::kEnd);
      ScrollToTheTop();
      ASSERT_TRUE(RowOutOfView(c.selected));
    } else if (c.selected != kNoRow) {
      ClickRow(c.selected);
    }
    ASSERT_EQ(CurrentRow(ResultView), c.selected) << c.meaning;
    TakePending();
    ChooseInTheNextMenu(c.item);
    const std::vector<UiEvent> key = PressKey(c.key, c.modifiers);
    ASSERT_EQ(key.size(), 1u) << c.meaning;
    ASSERT_EQ(key[0].kind, ControlEvent) << c.meaning;
    ASSERT_EQ(key[0].control, ResultView) << c.meaning;
    EXPECT_EQ(key[0].action, kMenuKey) << c.meaning;
    DispatchEvent(WindowSearch(), key[0]);
    ScreenPoint expected = ListCorner();
    if (c.selected != kNoRow) {
      EXPECT_TRUE(RowInView(c.selected)) << c.meaning;
      expected = BelowRow(c.selected);
    }
    const PixelRect menu = RowMenuPlace();
    EXPECT_EQ(menu.x, expected.x) << c.meaning;
    // Where the menu would reach below the screen, the system moves it up.
    if (expected.y + menu.height <= ScreenBottom()) {
      EXPECT_EQ(menu.y, expected.y) << c.meaning;
    } else {
      EXPECT_LE(menu.y + menu.height, ScreenBottom()) << c.meaning;
    }
    const std::vector<UiEvent> events = TakePending();
    ASSERT_EQ(events.size(), 1u) << c.meaning;
    EXPECT_TRUE(HasMenuEvent(events, c.item)) << c.meaning;
    EXPECT_EQ(SelectedResultPath(),
              c.selected == kNoRow ? "" : AbsolutePath("x/" + std::to_string(c.selected) + ".txt"))
        << c.meaning << ": the item acts on the selected row";
  }

  // F10 alone, with Ctrl or with Shift and Ctrl, and the Menu key with Ctrl or
  // Alt open nothing.
  const std::pair<Key, unsigned> noMenuKeys[] = {{Key::kF10, kNoModifier},
                                                 {Key::kF10, kCtrl},
                                                 {Key::kF10, kShift | kCtrl},
                                                 {Key::kMenu, kCtrl},
                                                 {Key::kMenu, kAlt}};
  for (const auto& [key, modifiers] : noMenuKeys) {
    Focus(ResultView);
    TakePending();
    EXPECT_TRUE(PressKey(key, modifiers).empty()) << static_cast<int>(key) << " " << modifiers;
  }
  ClearRows(ResultView);
}

TEST_F(GuiTest, RowsAtTheirEdgesAndTheSelection) {
  ClearRows(ResultView);
  EXPECT_EQ(CurrentRow(ResultView), -1) << "empty list";
  AddRow(ResultView, {"a"});
  AddRow(ResultView, {"b", "2"});
  AddRow(ResultView, {"c", "", "dropped"});
  const std::string notUtf8 = "/tmp/bad\xff\xfe name\n.txt";
  AddRow(ResultView, {notUtf8, "7"});
  AddRow(ResultView, {"Z:\\Größe\\€.txt", "7"});
  ASSERT_EQ(RowCount(ResultView), 5);
  ASSERT_TRUE(ServeUntil([] { return ShownRowCount() == 5; }));
  const struct {
    int row;
    std::string file;
    std::string line;
  } rows[] = {
      {0, "a", ""}, {1, "b", "2"}, {2, "c", ""}, {3, notUtf8, "7"}, {4, "Z:\\Größe\\€.txt", "7"},
      {5, "", ""}};
  for (const auto& r : rows) {
    EXPECT_EQ(RowText(ResultView, r.row, 0), r.file) << r.row;
    EXPECT_EQ(RowText(ResultView, r.row, 1), r.line) << r.row;
    EXPECT_EQ(RowText(ResultView, r.row, 2), "") << "no third column";
  }
  EXPECT_EQ(RowText(ResultView, -1, 0), "");
  // Shown decoded, with a replacement character for each byte that is not UTF-8.
  EXPECT_EQ(ShownCell(3, 0), "/tmp/bad\uFFFD\uFFFD name\n.txt");
  EXPECT_EQ(ShownCell(4, 0), "Z:\\Größe\\€.txt");

  ClickRow(1);
  EXPECT_EQ(CurrentRow(ResultView), 1);
  EXPECT_EQ(RowState(ResultView, 1), 1);
  EXPECT_EQ(RowState(ResultView, 0), 0);
  EXPECT_EQ(RowState(ResultView, RowCount(ResultView)), 0);
  ClickRow(3);
  EXPECT_EQ(CurrentRow(ResultView), 3) << "one selected row at most";
  EXPECT_EQ(RowState(ResultView, 1), 0);
  // A click below the rows selects nothing.
  ClickBelowTheRows();
  EXPECT_EQ(CurrentRow(ResultView), -1);

  // A double-click anywhere in the list is its action 2.
  TakePending();
  DoubleClickRow(0);
  const std::vector<UiEvent> events = TakePending();
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const UiEvent& e) {
    return e.kind == ControlEvent && e.control == ResultView && e.action == kDoubleClick;
  }));

  // A click on a column title neither sorts nor moves anything.
  ClickColumnTitle(0);
  EXPECT_EQ(RowText(ResultView, 0, 0), "a");
  EXPECT_EQ(ShownCell(0, 0), "a");
  EXPECT_EQ(RowText(ResultView, 3, 0), notUtf8);
  EXPECT_EQ(RowText(ResultView, 4, 1), "7");
  ClearRows(ResultView);
  EXPECT_EQ(RowCount(ResultView), 0);
  EXPECT_EQ(CurrentRow(ResultView), -1);
}

}  // namespace
