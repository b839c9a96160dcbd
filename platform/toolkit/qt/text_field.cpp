#include "platform/toolkit/qt/text_field.h"

#include <sys/stat.h>

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalBlocker>
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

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
  connect(this, &QLineEdit::textChanged, this, &TextField::TakeTheEdit);
  // Qt reports the cursor and the selection after the text of the same edit,
  // so what is noted here is what the next edit starts from.
  connect(this, &QLineEdit::cursorPositionChanged, this, &TextField::NoteTheSelection);
  connect(this, &QLineEdit::selectionChanged, this, &TextField::NoteTheSelection);
}

void TextField::SetBytes(const std::string& bytes) {
  bytes_ = bytes;
  shown_ = ShownText(bytes_);
  settingBytes_ = true;
  setText(shown_);
  settingBytes_ = false;
  // The validator may have kept less than the whole text.
  FollowTheText();
  NoteTheSelection();
}

std::string TextField::Bytes() {
  FollowTheText();
  return bytes_;
}

void TextField::NoteTheSelection() {
  if (hasSelectedText()) {
    selectedFrom_ = selectionStart();
    selectedTo_ = selectionEnd();
  } else {
    selectedFrom_ = selectedTo_ = cursorPosition();
  }
}

void TextField::TakeTheEdit() {
  if (settingBytes_) {
    return;
  }
  const QString now = text();
  // An edit replaces the selection: typed or pasted text, Delete. Without one
  // it inserts at the cursor (a drop moves the cursor there first), or removes
  // before it (Backspace) or after it (Delete). Comparing the texts alone
  // would not tell a paste of the text shown from no change at all.
  const qsizetype removed = shown_.size() - now.size();
  std::vector<std::pair<qsizetype, qsizetype>> parts;
  if (selectedFrom_ < selectedTo_) {
    parts = {{selectedFrom_, selectedTo_}};
  } else if (removed <= 0) {
    parts = {{selectedFrom_, selectedFrom_}};
  } else {
    parts = {{selectedFrom_ - removed, selectedFrom_}, {selectedFrom_, selectedFrom_ + removed}};
  }
  const QStringView was(shown_);
  const auto replaces = [&](qsizetype start, qsizetype end) {
    const qsizetype kept = was.size() - end;
    return start >= 0 && start <= end && end <= was.size() && now.size() >= start + kept &&
           QStringView(now).first(start) == was.first(start) &&
           QStringView(now).last(kept) == was.last(kept);
  };
  const auto part = std::find_if(parts.begin(), parts.end(),
                                 [&](const auto& p) { return replaces(p.first, p.second); });
  if (part != parts.end()) {
    Replace(part->first, part->second, now);
  } else {
    FollowTheText();
  }
  NoteTheSelection();
}

void TextField::FollowTheText() {
  const QString now = text();
  if (now == shown_) {
    return;
  }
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
  Replace(sameStart, shown_.size() - sameEnd, now);
}

void TextField::Replace(qsizetype start, qsizetype end, const QString& now) {
  std::vector<Boundary> boundaries;
  ShownText(bytes_, &boundaries);
  // Both ends widened to whole pieces.
  std::size_t first = 0;
  while (first + 1 < boundaries.size() && boundaries[first + 1].shown <= start) {
    ++first;
  }
  std::size_t last = boundaries.size() - 1;
  while (last > 0 && boundaries[last - 1].shown >= end) {
    --last;
  }
  const qsizetype keptEnd = shown_.size() - boundaries[last].shown;
  const std::string middle =
      now.mid(boundaries[first].shown, now.size() - keptEnd - boundaries[first].shown)
          .toUtf8()
          .toStdString();
  std::string bytes =
      bytes_.substr(0, boundaries[first].byte) + middle + bytes_.substr(boundaries[last].byte);
  if (ShownText(bytes) != now) {
    // Bytes that are not UTF-8 on both sides of the edit have joined into a
    // character that neither side shows (E2 | 82 AC is a euro sign): each byte
    // next to the edit that stood alone becomes the U+FFFD it was shown as.
    const auto standsAlone = [&](std::size_t piece) {
      return boundaries[piece + 1].byte - boundaries[piece].byte == 1 &&
             static_cast<unsigned char>(bytes_[boundaries[piece].byte]) >= 0x80;
    };
    std::size_t before = first;
    while (before > 0 && standsAlone(before - 1)) {
      --before;
    }
    std::size_t after = last;
    while (after + 1 < boundaries.size() && standsAlone(after)) {
      ++after;
    }
    std::string replaced = bytes_.substr(0, boundaries[before].byte);
    for (std::size_t piece = before; piece < first; ++piece) {
      replaced += kReplacementCharacter;
    }
    replaced += middle;
    for (std::size_t piece = last; piece < after; ++piece) {
      replaced += kReplacementCharacter;
    }
    bytes = replaced + bytes_.substr(boundaries[after].byte);
  }
  bytes_ = std::move(bytes);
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
