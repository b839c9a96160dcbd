#include <QFile>
#include <QFileDialog>

#include "platform/system/paths.h"
#include "platform/toolkit/folder_chooser.h"
#include "platform/toolkit/qt/text_field.h"
#include "platform/toolkit/qt/window.h"

std::string PickFolder(const std::string& instruction, const std::string& startFolder) {
  // Modal over the main window, which takes no input while it is open. The
  // folder comes as a URL, whose escapes keep a name's bytes where they are
  // not UTF-8 and a path in a QString could not; Qt's own dialog lists no
  // such name (its listing skips what a QString cannot hold), a platform's
  // dialog that hands over URLs may.
  const QUrl chosen = QFileDialog::getExistingDirectoryUrl(
      TopWindow(), QString::fromUtf8(instruction),
      QUrl::fromLocalFile(QFile::decodeName(startFolder.c_str())), QFileDialog::ShowDirsOnly,
      {QStringLiteral("file")});
  std::string folder = LocalPathBytes(chosen);
  if (folder.empty()) {
    return {};
  }
  if (folder.back() != kPathSeparator) {
    folder.push_back(kPathSeparator);
  }
  return folder;
}
