#pragma once
// A single-line text field that holds the exact bytes of a path. A name on
// Linux may hold bytes that are not UTF-8, which a QString cannot carry: the
// field shows each such byte as U+FFFD and keeps the bytes behind the text it
// shows for as long as that part of the text stays as it is. What the user
// types or pastes is UTF-8.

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
  // Takes what the user changed in the text into the bytes.
  void FollowTheText();

  std::string bytes_;
  // What bytes_ shows as.
  QString shown_;
};

// The bytes of a local file URL's path: its percent-escapes decoded to bytes,
// whether they form UTF-8 or not. Empty for any other URL.
std::string LocalPathBytes(const QUrl& url);
