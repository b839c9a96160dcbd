#include <QFile>
#include <QFileDialog>

#include "platform/folder_chooser.h"
#include "platform/paths.h"
#include "platform/qt/window.h"

std::string PickFolder(const std::string& instruction, const std::string& startFolder) {
  // Modal over the main window, which takes no input while it is open.
  const QString chosen = QFileDialog::getExistingDirectory(
      TopWindow(), QString::fromUtf8(instruction), QFile::decodeName(startFolder.c_str()));
  if (chosen.isEmpty()) {
    return {};
  }
  std::string folder = QFile::encodeName(chosen).toStdString();
  if (folder.back() != kPathSeparator) {
    folder.push_back(kPathSeparator);
  }
  return folder;
}
