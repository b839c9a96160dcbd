// The desktop program's window, driven for real: one process, one window, the
// Qt widgets under the offscreen platform, with real key and mouse events where
// the behaviour depends on them, and the real dispatch table serving events.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "platform/system/processors.h"
#include "platform/toolkit/qt/window.h"
#include "platform/toolkit/window_ops.h"
#include "platform/toolkit/window_toolkit.h"
#include "platform/toolkit/worker_thread.h"
#include "search/query.h"
#include "search/run.h"
#include "tests/event_serving.h"
#include "tests/fixture_tree.h"
#include "tests/gui_test_fixture.h"
#include "tests/held_count.h"
#include "tests/qt_printers.h"
#include "tests/qt_window_driver.h"
#include "window/controls.h"
#include "window/main_loop.h"
#include "window/main_window.h"
#include "window/query_fields.h"
#include "window/result_commands.h"
#include "window/run_view.h"
#include "window/search_control.h"

namespace {

const std::string kCountText = " Dateien mit Übereinstimmungen!";

QLineEdit* Field(int control) {
  return qobject_cast<QLineEdit*>(ControlWidget(control));
}
QPushButton* Button(int control) {
  return qobject_cast<QPushButton*>(ControlWidget(control));
}
QTreeView* List() {
  return qobject_cast<QTreeView*>(ControlWidget(ResultView));
}
std::string Status(int field) {
  return StatusFieldText(field).toStdString();
}

// A run that goes on until stopped: a file of NUL bytes, each one a line.
std::string EndlessFile(FixtureTree& tree, const std::string& relative) {
  const std::string path = tree.File(relative, "");
  EXPECT_EQ(::truncate(path.c_str(), 1LL << 40), 0);
  return path;
}

// A single-line field keeps one line: text that reaches it with a line break
// keeps what stands before the first one (the cases are the window
// contract's). A triple-click copy from a terminal ends in a line feed, which
// would silently make the term match nothing; a drop and SetControlText keep
// the first line as a paste does.
TEST_F(GuiTest, APastedLineBreakEndsWhatTheFieldKeeps) {
  FixtureTree tree;
  tree.File("a.txt", "one\nthe needle\n");
  tree.File("b.txt", "needle\n");
  tree.File("c.txt", "nothing\n");
  const auto paste = [](int control, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(Field(control), Qt::Key_V, Qt::ControlModifier);
    ServePending();
  };
  const auto searchAndCount = [] {
    QTest::keyClick(Field(TermField), Qt::Key_Return);
    ServePending();
    EXPECT_TRUE(ServeUntil(SearchFinished));
    return Status(0);
  };
  SetFields("needle", "", tree.root());
  const std::string typed = searchAndCount();
  ASSERT_EQ(typed, "2" + kCountText);
  Field(TermField)->clear();
  paste(TermField, "needle\n");
  EXPECT_EQ(GetControlText(TermField), "needle");
  EXPECT_EQ(searchAndCount(), typed);

  // A path with a line break behind it is the path, and may start a search.
  Field(PathField)->clear();
  paste(PathField, QString::fromStdString(tree.root()) + "\n");
  EXPECT_EQ(GetControlText(PathField), tree.root());
  EXPECT_TRUE(Button(StartButton)->isEnabled());

  // A drop inserts as a paste does.
  Field(TypesField)->clear();
  QMimeData dropped;
  dropped.setText("dropped\nrest");
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Field(TypesField), &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Field(TypesField), &drop);
  EXPECT_EQ(GetControlText(TypesField), "dropped");

  // SetControlText: the first line, reported as one text change, also when
  // the field already held it.
  for (int round = 0; round < 2; ++round) {
    TakePending();
    SetControlText(PathField, tree.root() + "\nrest");
    EXPECT_EQ(GetControlText(PathField), tree.root()) << round;
    std::vector<UiEvent> events = TakePending();
    ASSERT_EQ(events.size(), 1u) << round;
    EXPECT_EQ(events[0].kind, ControlEvent);
    EXPECT_EQ(events[0].control, PathField);
  }
  Field(TypesField)->clear();
  ServePending();
}

// A field keeps the bytes of a name that is not UTF-8 behind the text it
// shows, each such byte shown as U+FFFD, where the user leaves that part
// alone; what is typed is UTF-8.
TEST_F(GuiTest, AFieldKeepsBytesThatAreNotUtf8) {
  const std::string kept = "/tmp/a\xff\xfe\xc3\xa4\xe2\x82/";
  const auto typeAt = [](int position, const QString& text) {
    return [position, text](QLineEdit* field) {
      field->setCursorPosition(position < 0 ? field->text().size() : position);
      field->insert(text);
    };
  };
  const auto deleteBefore = [](int position, int characters) {
    return [position, characters](QLineEdit* field) {
      field->setCursorPosition(position);
      for (int i = 0; i < characters; ++i) {
        field->backspace();
      }
    };
  };
  // Pasted with the keys, over the selection from `from` to `to`.
  const auto pasteOver = [](int from, int to, const QString& text) {
    return [from, to, text](QLineEdit* field) {
      field->setSelection(from, to - from);
      QGuiApplication::clipboard()->setText(text);
      QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    };
  };
  const std::string shownAsUtf8 = "/tmp/a\uFFFD\uFFFD\u00e4\uFFFD\uFFFD/";
  const struct Case {
    const char* meaning;
    std::string set;
    std::function<void(QLineEdit*)> edit;
    std::string bytes;
  } cases[] = {
      {"untouched", kept, [](QLineEdit*) {}, kept},
      {"the text shown pasted over all of it", kept,
       [](QLineEdit* field) {
         QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
         QGuiApplication::clipboard()->setText(field->text());
         QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
       },
       shownAsUtf8},
      {"the same text pasted over two bytes", kept, pasteOver(6, 8, "\uFFFD\uFFFD"),
       "/tmp/a\uFFFD\uFFFD\xc3\xa4\xe2\x82/"},
      {"other text pasted over the character between them", kept, pasteOver(8, 9, "ö"),
       "/tmp/a\xff\xfe\xc3\xb6\xe2\x82/"},
      {"U+FFFD typed in front of the bytes", kept, typeAt(6, "\uFFFD"),
       "/tmp/a\uFFFD\xff\xfe\xc3\xa4\xe2\x82/"},
      {"U+FFFD typed behind them", kept, typeAt(8, "\uFFFD"),
       "/tmp/a\xff\xfe\uFFFD\xc3\xa4\xe2\x82/"},
      // E2 82 AC is a euro sign: bytes that stood alone and would join are
      // the U+FFFD they showed as.
      {"a character deleted between bytes that would join", "/tmp/\xe2x\x82\xac",
       deleteBefore(7, 1), "/tmp/\uFFFD\uFFFD\uFFFD"},
      {"a line break cuts what is set", kept + "\nrest", [](QLineEdit*) {}, kept},
      {"typed at the end", kept, typeAt(-1, "unter ä"), kept + "unter \xc3\xa4"},
      {"typed in front", kept, typeAt(0, "x"), "x" + kept},
      {"the character between them deleted", kept, deleteBefore(9, 1), "/tmp/a\xff\xfe\xe2\x82/"},
      {"the cut sequence deleted", kept, deleteBefore(11, 2), "/tmp/a\xff\xfe\xc3\xa4/"},
      {"replaced as a whole", kept, [](QLineEdit* field) { field->setText("neu"); }, "neu"},
  };
  for (const Case& c : cases) {
    SetControlText(PathField, c.set);
    if (c.set == kept) {
      EXPECT_EQ(Field(PathField)->text(), QString::fromStdString(shownAsUtf8)) << c.meaning;
    }
    c.edit(Field(PathField));
    EXPECT_EQ(GetControlText(PathField), c.bytes) << c.meaning;
  }
  Field(PathField)->clear();
  ServePending();
}

// A folder as a file manager puts it: the bytes of its path escaped in a
// file URL.
QUrl FileManagerUrl(const std::string& folder) {
  return QUrl::fromEncoded("file://" + QByteArray::fromStdString(folder).toPercentEncoding("/"),
                           QUrl::StrictMode);
}

// Whether the path field took what it was given to drop.
bool DropOnPathField(const QUrl& dragged) {
  QMimeData data;
  data.setUrls({dragged});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Field(PathField), &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Field(PathField), &drop);
  return enter.isAccepted() && drop.isAccepted();
}

// Qt's own folder chooser lists no name that is not UTF-8: its listing skips
// what a QString cannot hold. Such a folder dragged from a file manager onto
// the path field becomes the root, its bytes intact.
TEST_F(GuiTest, AFolderDroppedOnThePathFieldBecomesTheRootWithItsBytes) {
  FixtureTree tree;
  const std::string folder = tree.Folder("bad\xff\xfe \xc3\xa4");
  tree.File("bad\xff\xfe \xc3\xa4/g.txt", "treffer\n");
  tree.File("plain.txt", "treffer\n");
  SetFields("treffer", "", tree.Path("missing"));
  ASSERT_FALSE(Button(StartButton)->isEnabled());
  const QUrl url = FileManagerUrl(folder);
  ASSERT_TRUE(url.isValid());
  const auto drop = DropOnPathField;
  TakePending();
  ASSERT_TRUE(drop(url));
  EXPECT_EQ(GetControlText(PathField), folder + "/");
  const std::vector<UiEvent> events = TakePending();
  ASSERT_EQ(events.size(), 1u) << "one text change";
  DispatchEvent(WindowSearch(), events[0]);
  EXPECT_EQ(WindowSearch().Query().RootPath, folder);
  ASSERT_TRUE(Button(StartButton)->isEnabled());
  DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = StartShortcut});
  ASSERT_TRUE(ServeUntil(SearchFinished));
  ASSERT_EQ(RowCount(ResultView), 1);
  EXPECT_EQ(RowText(ResultView, 0, 0), folder + "/g.txt");

  // A file is no folder to search: the field stays as it is.
  const QUrl file = QUrl::fromLocalFile(QString::fromStdString(tree.Path("plain.txt")));
  drop(file);
  EXPECT_EQ(GetControlText(PathField), folder + "/");
  ClearRows(ResultView);
  Field(PathField)->clear();
  ServePending();
}

// A paste brings its own text. Over a dropped folder whose name is not UTF-8
// it names the folder that it spells, also where it looks the same: two
// U+FFFD pasted over the two bytes shown as them search the folder named so.
TEST_F(GuiTest, APasteOverBytesThatAreNotUtf8SearchesTheFolderItSpells) {
  FixtureTree tree;
  const std::string dropped = tree.Folder("nu/\xe4\xff");
  tree.File("nu/\xe4\xff/dropped.txt", "treffer\n");
  const std::string pasted = tree.Folder("nu/\uFFFD\uFFFD");
  tree.File("nu/\uFFFD\uFFFD/pasted.txt", "treffer\n");
  SetFields("treffer", "", "");
  ASSERT_TRUE(DropOnPathField(FileManagerUrl(dropped)));
  ServePending();
  ASSERT_EQ(GetControlText(PathField), dropped + "/");
  ASSERT_EQ(Field(PathField)->text(), QString::fromStdString(pasted + "/")) << "they look alike";

  Field(PathField)->setFocus();
  QTest::keyClick(Field(PathField), Qt::Key_A, Qt::ControlModifier);
  QGuiApplication::clipboard()->setText(QString::fromStdString(pasted + "/"));
  QTest::keyClick(Field(PathField), Qt::Key_V, Qt::ControlModifier);
  ServePending();
  EXPECT_EQ(GetControlText(PathField), pasted + "/");
  EXPECT_EQ(WindowSearch().Query().RootPath, pasted);
  QTest::keyClick(Field(PathField), Qt::Key_Return);
  ServePending();
  ASSERT_TRUE(ServeUntil(SearchFinished));
  ASSERT_EQ(RowCount(ResultView), 1);
  EXPECT_EQ(RowText(ResultView, 0, 0), pasted + "/pasted.txt");
  ClearRows(ResultView);
  Field(PathField)->clear();
  ServePending();
}

TEST_F(GuiTest, ReturnStartsASearchEvenWhileStartButtonIsDisabled) {
  FixtureTree tree;
  tree.File("a.txt", "x\n");
  // A first term that is empty disables StartButton but not the shortcut.
  SetFields(";x", "", tree.root());
  ASSERT_FALSE(Button(StartButton)->isEnabled());
  // The previous run's rows go when a run that finds nothing ends.
  AddRow(ResultView, {"old", "1"});
  QTest::keyClick(Field(TermField), Qt::Key_Return);
  ServePending();
  ASSERT_TRUE(ServeUntil(SearchFinished));
  EXPECT_EQ(Status(0), "1" + kCountText) << "the later term still matches";
  EXPECT_EQ(RowText(ResultView, 0, 0), tree.Path("a.txt"));
  EXPECT_FALSE(Button(StartButton)->isEnabled()) << "the run leaves the permission as it was";
}

// A key as the window system delivers it: to the focused control, or to the
// window itself when no control has the focus.
void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* focus = QApplication::focusWidget();
  QTest::keyClick(focus ? focus : TopWindow(), key, modifiers);
}

// An empty list has no row to mark; tabbed into, it still shows the focus.
TEST_F(GuiTest, AnEmptyListShowsTheFocusFromTheKeyboard) {
  ClearRows(ResultView);
  ASSERT_TRUE(QTest::qWaitForWindowActive(TopWindow()));
  TopWindow()->setFocus();
  PressKey(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), List());
  const QImage focused = List()->viewport()->grab().toImage();
  PressKey(Qt::Key_Backtab);
  ASSERT_NE(QApplication::focusWidget(), List());
  const QImage unfocused = List()->viewport()->grab().toImage();
  EXPECT_FALSE(focused == unfocused) << "the focused empty list looks as without the focus";
}

// A list that the mouse focuses selects no row, unlike one tabbed into.
TEST_F(GuiTest, AListFocusedByTheMouseSelectsNoRow) {
  ClearRows(ResultView);
  AddRow(ResultView, {"/x/0.txt", "1"});
  AddRow(ResultView, {"/x/1.txt", "1"});
  ASSERT_TRUE(QTest::qWaitForWindowActive(TopWindow()));
  Field(TermField)->setFocus();
  ASSERT_EQ(CurrentRow(ResultView), -1);
  List()->setFocus(Qt::MouseFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), List());
  EXPECT_EQ(CurrentRow(ResultView), -1);
  ClearRows(ResultView);
  ServePending();
}

// What Qt's accessibility interfaces tell beyond the window contract's
// screen reader case: the window by its title, the button's role, and a status
// text placed by tabs read without them.
TEST_F(GuiTest, AScreenReaderReadsTheWindowTheButtonAndAPlacedStatusText) {
  QAccessibleInterface* top = QAccessible::queryAccessibleInterface(TopWindow());
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->role(), QAccessible::Window);
  EXPECT_EQ(top->text(QAccessible::Name), "Varimo by Tolbrek");
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(Button(StartButton));
  EXPECT_EQ(button->role(), QAccessible::Button);
  SetStatusText(StatusBar, 1, "\t50 %", kBorderlessCentred);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(StatusFieldWidget(1))->text(QAccessible::Name),
            "50 %");
  SetStatusText(StatusBar, 1, "", kBorderlessCentred);
}

// The stop wait drops what it gets, but a size change there is laid out:
// otherwise the controls keep the old size until the next change.
TEST_F(GuiTest, TheStopWaitLaysOutASizeChangeAndDropsEverythingElse) {
  FixtureTree tree;
  EndlessFile(tree, "endless.txt");
  SetFields("never there", "", tree.root());
  DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = StartShortcut});
  ASSERT_TRUE(ServeUntil([] { return Status(0) == "Bereite Suche vor"; }));
  ASSERT_TRUE(WindowSearch().IsWorkerRunning());

  // Queued now, so that the stop wait is the first to serve them; the worker
  // cannot end before, since its last window calls wait for the same wait.
  QMetaObject::invokeMethod(
      qApp,
      [] {
        TopWindow()->resize(900, 500);
        QTest::mouseClick(Button(StartButton), Qt::LeftButton);
      },
      Qt::QueuedConnection);
  DispatchEvent(WindowSearch(), {.kind = ControlEvent, .control = StartButton});
  EXPECT_FALSE(WindowSearch().IsWorkerRunning());
  const int sh = StatusHeight(StatusBar);
  EXPECT_EQ(List()->geometry(), QRect(5, 70, 890, 500 - sh - 75));
  EXPECT_EQ(Button(StartButton)->geometry(), QRect(795, 5, 100, 40));
  EXPECT_EQ(Field(PathField)->width(), 715);
  ServePending();
  EXPECT_FALSE(WindowSearch().IsWorkerRunning()) << "the click during the stop wait was dropped";
  TopWindow()->resize(800, 475);
  ServePending();
}

TEST_F(GuiTest, ThousandStartStopCyclesEndWithoutADeadlock) {
  FixtureTree tree;
  tree.File("a.txt", "x\n");
  tree.File("sub/b.txt", "y\nx\n");
  SetFields("x", "", tree.root());
  for (int cycle = 0; cycle < 1000; ++cycle) {
    DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = StartShortcut});
    // Stops the run, or starts another when the first has already ended.
    DispatchEvent(WindowSearch(), {.kind = ControlEvent, .control = StartButton});
  }
  ASSERT_TRUE(ServeUntil(SearchFinished, 5000));
  EXPECT_TRUE(Field(TermField)->isEnabled());
  EXPECT_TRUE(Status(0).ends_with(kCountText)) << Status(0);
  // No stop carries over: the next run searches the whole tree.
  DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = StartShortcut});
  ASSERT_TRUE(ServeUntil(SearchFinished, 5000));
  EXPECT_EQ(Status(0), "2" + kCountText);
}

// When no thread can be made, the command does not stay in the stop state:
// the caption returns and the inputs are usable again. Run in a child whose
// user may have no further process.
TEST_F(GuiTest, AWorkerThatCannotStartLeavesTheWindowReadyForTheNextTry) {
  FixtureTree tree;
  tree.File("a.txt", "x\n");
  SetFields("x", "", tree.root());
  const int failures = RunUnprivileged([] {
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) {
      return 100;
    }
    int failures = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = StartShortcut});
      failures += WindowSearch().IsWorkerRunning() ? 1 : 0;
      failures += Button(StartButton)->text() == "Suche starten" ? 0 : 1;
      for (int input : {TermField, TypesField, PathField, ChooseButton}) {
        failures += ControlWidget(input)->isEnabled() ? 0 : 1;
      }
    }
    return failures;
  });
  EXPECT_EQ(failures, 0);
}

// A search whose subfolder cannot be opened for want of handles ends as a
// stopped one does, and says in field 0 that it is incomplete. Run in a child
// whose process may open one more file, the root's listing.
TEST_F(GuiTest, ASearchShortOfHandlesSaysItIsIncomplete) {
  FixtureTree tree;
  tree.File("sub/a.txt", "x\n");
  SetFields("x", "", tree.root());
  const int failures = RunInChild([] {
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    const rlimit one{static_cast<rlim_t>(lowestFree) + 1, static_cast<rlim_t>(lowestFree) + 1};
    if (::setrlimit(RLIMIT_NOFILE, &one) != 0) {
      return 100;
    }
    DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = StartShortcut});
    if (!ServeUntil([] { return !WindowSearch().IsWorkerRunning(); })) {
      return 101;
    }
    int failures = 0;
    failures += Status(0) == "Suchlauf unvollständig - zu wenige Dateihandles" ? 0 : 1;
    failures += Button(StartButton)->text() == "Suche starten" ? 0 : 1;
    for (int input : {TermField, TypesField, PathField, ChooseButton}) {
      failures += ControlWidget(input)->isEnabled() ? 0 : 1;
    }
    return failures;
  });
  EXPECT_EQ(failures, 0) << "above 100: the child could not run the search";
}

TEST_F(GuiTest, ChooseButtonPutsTheChosenFolderIntoPathField) {
  FixtureTree tree;
  tree.Folder("chosen");
  SetFields("x", "", tree.Path("missing"));
  ASSERT_FALSE(Button(StartButton)->isEnabled());

  QString title;
  WhenShown([&](QWidget* dialog) {
    title = dialog->windowTitle();
    qobject_cast<QFileDialog*>(dialog)->reject();
  });
  QTest::mouseClick(Button(ChooseButton), Qt::LeftButton);
  ServePending();
  EXPECT_EQ(title, "Pfad wählen...");
  EXPECT_EQ(GetControlText(PathField), tree.Path("missing")) << "a cancel changes nothing";

  WhenShown([&](QWidget* dialog) {
    auto* chooser = qobject_cast<QFileDialog*>(dialog);
    // With nothing typed, the folder shown is the one chosen.
    chooser->setDirectory(QString::fromStdString(tree.Path("chosen")));
    static_cast<QDialog*>(chooser)->accept();
  });
  QTest::mouseClick(Button(ChooseButton), Qt::LeftButton);
  ServePending();
  EXPECT_EQ(GetControlText(PathField), tree.Path("chosen") + "/");
  EXPECT_EQ(WindowSearch().Query().RootPath, tree.Path("chosen"));
  EXPECT_TRUE(Button(StartButton)->isEnabled()) << "the query was rebuilt";
}

// Qt's own texts follow the locale, German here (main sets it), beside the
// program's own German texts: the text fields' context menu and the folder
// chooser's labels and buttons.
TEST_F(GuiTest, QtsOwnTextsFollowTheLocale) {
  ServePending();
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5),
                               Field(TermField)->mapToGlobal(QPoint(5, 5)));
  QCoreApplication::sendEvent(Field(TermField), &rightClick);
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  QStringList menuTexts;
  for (const QAction* action : popup->actions()) {
    if (!action->isSeparator()) {
      menuTexts << action->text().section('\t', 0, 0);
    }
  }
  popup->close();
  for (const char* text : {"&Rückgängig", "&Kopieren", "Einf&ügen", "Alles auswählen"}) {
    EXPECT_TRUE(menuTexts.contains(text)) << text << " in " << menuTexts.join(", ").toStdString();
  }

  QStringList dialogTexts;
  WhenShown([&](QWidget* dialog) {
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
      if (label->isVisible()) {
        dialogTexts << label->text();
      }
    }
    for (const QPushButton* button :
         dialog->findChild<QDialogButtonBox*>()->findChildren<QPushButton*>()) {
      dialogTexts << button->text();
    }
    qobject_cast<QFileDialog*>(dialog)->reject();
  });
  QTest::mouseClick(Button(ChooseButton), Qt::LeftButton);
  ServePending();
  for (const char* text : {"Suchen in:", "Verzeichnis:", "&Auswählen", "Abbrechen"}) {
    EXPECT_TRUE(dialogTexts.contains(text))
        << text << " in " << dialogTexts.join(", ").toStdString();
  }
}

// The launches from the window: a double-click on a real row of a real run,
// and the popup menu's two items on it, start the desktop's opener, here a
// stand-in alone on PATH that records its working folder and arguments.
TEST_F(GuiTest, RowCommandsStartTheOpenerWithoutAShell) {
  FixtureTree tree;
  const std::string root = std::filesystem::canonical(tree.root()).string();
  const std::string record = root + "/record";
  tree.File("bin/xdg-open", R"sh(#!/bin/sh
printf '%s\0' "$(pwd -P)" "$@" > "$VARIMO_TEST_RECORD.part"
/bin/mv "$VARIMO_TEST_RECORD.part" "$VARIMO_TEST_RECORD"
)sh",
            0755);
  const std::string odd = root + "/it's $(touch x) `y`; a & b | \"c\"";
  const std::string notUtf8 = root + "/bad\xff\xfe";
  tree.File(odd.substr(root.size() + 1) + "/f *?.txt", "treffer\n");
  tree.File(notUtf8.substr(root.size() + 1) + "/g.txt", "treffer\n");
  SetFields("treffer", "txt", root);
  QTest::keyClick(Field(TermField), Qt::Key_Return);
  ServePending();
  ASSERT_TRUE(ServeUntil(SearchFinished));
  ASSERT_EQ(RowCount(ResultView), 2);

  const std::string savedPath = std::getenv("PATH");
  ::setenv("PATH", (root + "/bin").c_str(), 1);
  ::setenv("VARIMO_TEST_RECORD", record.c_str(), 1);
  // The stand-in's working folder and arguments; nothing when it did not run.
  const auto launched = [&record] {
    std::vector<std::string> fields;
    if (!ServeUntil([&] { return std::filesystem::exists(record); }, 10000)) {
      return fields;
    }
    std::ifstream file(record, std::ios::binary);
    for (std::string field; std::getline(file, field, '\0');) {
      fields.push_back(field);
    }
    std::filesystem::remove(record);
    return fields;
  };
  using Fields = std::vector<std::string>;
  for (int row = 0; row < 2; ++row) {
    const std::string path = RowText(ResultView, row, 0);
    const std::string folder = path.substr(0, path.rfind('/'));
    EXPECT_TRUE(path.starts_with(odd) || path.starts_with(notUtf8)) << path;
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, RowCentre(row));
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, RowCentre(row));
    ServePending();
    EXPECT_EQ(launched(), (Fields{folder, path})) << "double-click";
    // The items as the menu hands them to the event loop.
    DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = OpenItem});
    EXPECT_EQ(launched(), (Fields{folder, path})) << "Öffnen";
    // No file manager answers on the bus here: the folder is opened.
    DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = OpenFolderItem});
    EXPECT_EQ(launched(), (Fields{folder, folder + "/"})) << "Übergeordneten Ordner öffnen";
  }
  EXPECT_FALSE(std::filesystem::exists(root + "/x")) << "no shell saw the path";
  ::setenv("PATH", savedPath.c_str(), 1);
  ::unsetenv("VARIMO_TEST_RECORD");
}

TEST(DesktopProgramTest, WithoutADisplayItSaysSoInOneLineAndFails) {
  const char* environments[] = {
      "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM",
      "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=no-such-platform",
      "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:4711",
  };
  for (const char* environment : environments) {
    const std::string command =
        std::string(environment) + " '" + VARIMO_DESKTOP_PROGRAM + "' 2>&1 </dev/null";
    FILE* program = ::popen(command.c_str(), "r");
    ASSERT_NE(program, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, program)) {
      output += buffer;
    }
    const int status = ::pclose(program);
    EXPECT_TRUE(WIFEXITED(status)) << environment << ": no crash, no core dump";
    EXPECT_EQ(WEXITSTATUS(status), 1) << environment;
    EXPECT_EQ(output,
              "varimo: no display to open a window on (use varimo-cli for searching without "
              "one)\n")
        << environment;
  }
}

}  // namespace

// The window as it opens, in what only Qt tells: its place on the large
// screen, its bounds and icon, the labels' alignment, the status bar's fields
// and the list's header and selection.
void ExpectToolkitStateAfterStartUp() {
  QWidget* top = TopWindow();
  EXPECT_EQ(top->pos(), QPoint(304, 229));
  EXPECT_EQ(top->minimumSize(), QSize(400, 200));
  EXPECT_EQ(top->maximumSize(), QSize(8000, 8000));
  // No icon theme here: the renderings built into the program stand in.
  EXPECT_TRUE(top->windowIcon().availableSizes().contains(QSize(32, 32)));
  for (int label : {TermLabel, TypesLabel, PathLabel}) {
    auto* shown = qobject_cast<QLabel*>(ControlWidget(label));
    EXPECT_TRUE(shown->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(shown->focusPolicy(), Qt::NoFocus);
  }
  const int statusHeight = StatusHeight(StatusBar);
  EXPECT_EQ(ControlWidget(StatusBar)->geometry(), QRect(0, 475 - statusHeight, 800, statusHeight));
  EXPECT_EQ(StatusFieldWidget(0)->geometry(), QRect(0, 0, 700, statusHeight));
  EXPECT_EQ(StatusFieldWidget(1)->geometry(), QRect(700, 0, 100, statusHeight));
  EXPECT_EQ(List()->header()->count(), 2);
  EXPECT_EQ(List()->selectionMode(), QAbstractItemView::SingleSelection);
}

int main(int argc, char** argv) {
  // A screen with room enough for the window at its fixed place.
  ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" VARIMO_LARGE_SCREEN, 0);
  // Qt's own texts follow the system's locale: here a German one.
  ::setenv("LANG", "de_DE.UTF-8", 1);
  for (const char* overriding : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
    ::unsetenv(overriding);
  }
  return RunGuiTests(argc, argv, "AStateAfterStartUp");
}
