#pragma once
// A single-line text field that holds the exact bytes of a path. A name on
// Linux may hold bytes that are not UTF-8, which a QString cannot carry: the
// field shows each such byte as U+FFFD and keeps the bytes behind the text it
// shows for as long as that part of the text stays as it is. What the user
// types or pastes is UTF-8, and an edit drops the bytes of the part it
// replaces, also where it brings the same text: a pasted U+FFFD names another
// folder than a byte shown as one.

#include <QLineEdit>
#include <QUrl>
#include <string>

class TextField : public QLineEdit {
 public:
  explicit TextField(QWidget* parent);

  // Shows the bytes and keeps them.
  void SetBytes(const std::string& bytes);
  // The bytes of the text shown.
  std::string Bytes();

 protected:
  // A folder dragged from a file manager replaces the text with its path,
  // with a final "/" as the folder chooser gives it; other files from there
  // are not taken. The folder's URL carries the name's bytes as they are: Qt's
  // own folder chooser cannot list a name that is not UTF-8, and this is the
  // way to such a folder.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Takes an edit of the text into the bytes: the part it replaced is the
  // selection or the place of the cursor that stood before it.
  void TakeTheEdit();
  // Takes a change of the text made unseen into the bytes: the part between
  // the unchanged start and end.
  void FollowTheText();
  // The bytes of shown_[start, end) become the UTF-8 of what stands there in
  // `now`, the rest of which is shown_'s start and end.
  void Replace(qsizetype start, qsizetype end, const QString& now);
  void NoteTheSelection();

  std::string bytes_;
  // What bytes_ shows as.
  QString shown_;
  // The selection, or the cursor's place twice, as it stood before the edit
  // that the next text change reports.
  qsizetype selectedFrom_ = 0;
  qsizetype selectedTo_ = 0;
  bool settingBytes_ = false;
};

// The bytes of a local file URL's path: its percent-escapes decoded to bytes,
// whether they form UTF-8 or not. Empty for any other URL.
std::string LocalPathBytes(const QUrl& url);
