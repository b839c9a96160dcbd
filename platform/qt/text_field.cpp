#include "platform/qt/text_field.h"

#include <sys/stat.h>

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalBlocker>
#include <algorithm>
#include <string_view>
#include <vector>

namespace {

// The length of the UTF-8 sequence that starts at `at`, or 0 when the byte
// there starts none (a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, a sequence cut short).
std::size_t Utf8SequenceAt(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (at + length > bytes.size() || byte(at + 1) < low || byte(at + 1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      return 0;
    }
  }
  return length;
}

// A place between two pieces of a text: in the text shown (UTF-16 units) and
// in its bytes. A piece is one character of UTF-8, or one byte outside it.
struct Boundary {
  qsizetype shown = 0;
  std::size_t byte = 0;
};

QString ShownText(std::string_view bytes, std::vector<Boundary>* boundaries = nullptr) {
  QString shown;
  if (boundaries) {
    boundaries->push_back({});
  }
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = Utf8SequenceAt(bytes, at);
    if (length == 0) {
      shown.append(QChar(0xFFFD));
      ++at;
    } else {
      shown.append(QString::fromUtf8(bytes.data() + at, static_cast<qsizetype>(length)));
      at += length;
    }
    if (boundaries) {
      boundaries->push_back({shown.size(), at});
    }
  }
  return shown;
}

// Whether a drag carries files of this machine, as from a file manager: the
// field takes one folder of them as its path and nothing else, not the URLs'
// text.
bool CarriesLocalFiles(const QMimeData* data) {
  if (!data || !data->hasUrls()) {
    return false;
  }
  const QList<QUrl> urls = data->urls();
  return !urls.isEmpty() &&
         std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

// The path's bytes of the one local folder that a drag carries, with a final
// "/"; empty when it carries anything else. Asked at the drop alone: a drag
// moving over the field asks nothing of the file system.
std::string DroppedFolder(const QMimeData* data) {
  if (!CarriesLocalFiles(data) || data->urls().size() != 1) {
    return {};
  }
  std::string path = LocalPathBytes(data->urls().front());
  struct stat status {};
  if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return {};
  }
  if (path.back() != '/') {
    path.push_back('/');
  }
  return path;
}

}  // namespace

TextField::TextField(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, &TextField::FollowTheText);
}

void TextField::SetBytes(const std::string& bytes) {
  bytes_ = bytes;
  shown_ = ShownText(bytes_);
  setText(shown_);
  // The validator may have kept less than the whole text.
  FollowTheText();
}

std::string TextField::Bytes() {
  FollowTheText();
  return bytes_;
}

void TextField::FollowTheText() {
  const QString now = text();
  if (now == shown_) {
    return;
  }
  // The bytes of the unchanged start and end stay; the changed middle is
  // the new text's UTF-8. Both ends are whole pieces.
  const qsizetype shorter = std::min(now.size(), shown_.size());
  qsizetype sameStart = 0;
  while (sameStart < shorter && now[sameStart] == shown_[sameStart]) {
    ++sameStart;
  }
  qsizetype sameEnd = 0;
  while (sameEnd < shorter - sameStart &&
         now[now.size() - 1 - sameEnd] == shown_[shown_.size() - 1 - sameEnd]) {
    ++sameEnd;
  }
  std::vector<Boundary> boundaries;
  ShownText(bytes_, &boundaries);
  Boundary start;
  for (const Boundary& boundary : boundaries) {
    if (boundary.shown > sameStart) {
      break;
    }
    start = boundary;
  }
  Boundary end = boundaries.back();
  for (auto boundary = boundaries.rbegin(); boundary != boundaries.rend(); ++boundary) {
    if (boundary->shown < shown_.size() - sameEnd) {
      break;
    }
    end = *boundary;
  }
  const qsizetype keptEnd = shown_.size() - end.shown;
  const QByteArray middle = now.mid(start.shown, now.size() - keptEnd - start.shown).toUtf8();
  bytes_ = bytes_.substr(0, start.byte) + middle.toStdString() + bytes_.substr(end.byte);
  shown_ = ShownText(bytes_);
}

void TextField::dragEnterEvent(QDragEnterEvent* event) {
  if (!CarriesLocalFiles(event->mimeData())) {
    QLineEdit::dragEnterEvent(event);
  } else if (event->mimeData()->urls().size() == 1) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TextField::dragMoveEvent(QDragMoveEvent* event) {
  if (!CarriesLocalFiles(event->mimeData())) {
    QLineEdit::dragMoveEvent(event);
  } else if (event->mimeData()->urls().size() == 1) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TextField::dropEvent(QDropEvent* event) {
  if (!CarriesLocalFiles(event->mimeData())) {
    QLineEdit::dropEvent(event);
    return;
  }
  const std::string folder = DroppedFolder(event->mimeData());
  if (folder.empty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  {
    const QSignalBlocker quiet(this);
    SetBytes(folder);
  }
  // One text change, also where the text shown stays as it was: the bytes
  // behind it may not.
  Q_EMIT textChanged(text());
}

std::string LocalPathBytes(const QUrl& url) {
  if (!url.isLocalFile()) {
    return {};
  }
  if (!url.host().isEmpty()) {
    return QFile::encodeName(url.toLocalFile()).toStdString();
  }
  // The escapes of bytes that are not UTF-8 stay in the URL as they came.
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}
