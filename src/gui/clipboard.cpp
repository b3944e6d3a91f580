/*
 * Writes text, XML and file names to the system clipboard and reads them back. A write gathers its
 * representations in one QMimeData between Open and Close; Close alone hands that object to Qt, so
 * until then readers see the previous contents. The open flag and the last error are plain statics
 * shared by all transactions, which makes this GUI-thread code. Reads go straight to the system
 * clipboard and need no open transaction.
 */
#include "gui/clipboard.h"
#include "application/text_format.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <cerrno>

#include "framework/serializable_list.h"
#include "framework/translate.h"
#include "framework/xml_document.h"

namespace velora {

namespace {

bool gClipboardOpen = false;
int gLastError = 0;

// The cast gives null without an application object and also under a console QCoreApplication,
// where Qt offers no clipboard.
QClipboard* SystemClipboard() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

[[noreturn]] void CannotRead() {
  throw EClipboardError(QStringLiteral("Cannot read clipboard data: %1").arg(ENODATA));
}

}  // namespace

void ShowCannotOpenClipboard() {
  QMessageBox box(QMessageBox::NoIcon, QString(),
                  FillS(Tr("Cannot open clipboard: error %d"), {QString::number(TClipboardTransaction::LastError())}), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

namespace {
void ShowCannotOpen() { ShowCannotOpenClipboard(); }
}  // namespace

QString ClipboardMimeType(const QString& formatName) {
  QString name = formatName.toLower();
  name.replace(QLatin1Char(' '), QLatin1Char('-'));
  return QStringLiteral("application/x-") + name;
}

QByteArray WideTextPayload(const QString& text) {
  QByteArray payload;
  // Two bytes per UTF-16 unit plus the terminator: "Hi" takes (2 + 1) * 2 = 6 bytes, 48 00 69 00
  // 00 00.
  payload.reserve((text.size() + 1) * 2);
  for (QChar c : text) {
    payload.append(char(c.unicode() & 0xFF));
    payload.append(char(c.unicode() >> 8));
  }
  payload.append('\0');
  payload.append('\0');
  return payload;
}

QString WideTextFromPayload(const QByteArray& payload) {
  QString text;
  // Testing i + 1 ignores an odd last byte: 5 bytes yield at most two characters.
  for (qsizetype i = 0; i + 1 < payload.size(); i += 2) {
    // Where char is signed, a byte of 0x80 or more would sign-extend without the uchar casts and
    // spoil the high half.
    const char16_t c = char16_t(uchar(payload[i]) | (uchar(payload[i + 1]) << 8));
    if (c == 0) break;
    text.append(QChar(c));
  }
  return text;
}

TClipboardTransaction::TClipboardTransaction() = default;
TClipboardTransaction::~TClipboardTransaction() { Close(); }

bool TClipboardTransaction::Open() {
  if (open_) return true;
  if (gClipboardOpen) {
    gLastError = EBUSY;
    return false;
  }
  if (!SystemClipboard()) {
    gLastError = ENODEV;
    return false;
  }
  gClipboardOpen = true;
  open_ = true;
  data_ = std::make_unique<QMimeData>();
  return true;
}

int TClipboardTransaction::LastError() { return gLastError; }

void TClipboardTransaction::Empty() {
  if (!open_) return;
  data_ = std::make_unique<QMimeData>();
  // Counts as a change even when no Set call follows, so Close then replaces the system contents
  // with an empty object.
  changed_ = true;
}

void TClipboardTransaction::SetWideText(const QString& formatName, const QString& text) {
  if (!open_) return;
  data_->setData(ClipboardMimeType(formatName), WideTextPayload(text));
  changed_ = true;
}

void TClipboardTransaction::SetUnicodeText(const QString& text) {
  if (!open_) return;
  data_->setText(text);
  changed_ = true;
}

void TClipboardTransaction::SetFiles(const QStringList& names) {
  if (!open_ || names.isEmpty()) return;
  QList<QUrl> urls;
  for (const QString& name : names) urls << QUrl::fromLocalFile(name);
  data_->setUrls(urls);
  changed_ = true;
}

// The destructor calls this again after an explicit Close; open_ is cleared first, so the second
// call returns at once.
void TClipboardTransaction::Close() {
  if (!open_) return;
  open_ = false;
  gClipboardOpen = false;
  if (changed_) {
    // setMimeData takes ownership, hence release(). If there is no clipboard any more, data_ keeps
    // the object and the reset below frees it.
    if (QClipboard* clipboard = SystemClipboard()) clipboard->setMimeData(data_.release());
  }
  data_.reset();
  changed_ = false;
}

bool IsClipboardFormatAvailableEx(const QString& formatName) {
  QClipboard* clipboard = SystemClipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  return data && data->hasFormat(ClipboardMimeType(formatName));
}

QString GetClipboardWideText(const QString& formatName) {
  QClipboard* clipboard = SystemClipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  const QString type = ClipboardMimeType(formatName);
  if (!data || !data->hasFormat(type)) CannotRead();
  return WideTextFromPayload(data->data(type));
}

Ref<ISXMLDocument> GetClipboardXML(const QString& formatName) {
  return CreateXMLDocFromXML(GetClipboardWideText(formatName));
}

bool ClipboardHasFiles() {
  QClipboard* clipboard = SystemClipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  return data && data->hasUrls();
}

QStringList GetClipboardFiles() {
  QClipboard* clipboard = SystemClipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  if (!data || !data->hasUrls()) CannotRead();
  QStringList names;
  for (const QUrl& url : data->urls()) {
    // URLs that are not local files are skipped, so the result can be empty although the clipboard
    // holds URLs.
    if (url.isLocalFile()) names << url.toLocalFile();
  }
  return names;
}

bool CopyListToClipboard(const Ref<ISerializableList>& list, const QStringList& fileNames, bool showError) {
  // Built before the transaction opens, so an exception from GetXML leaves the clipboard
  // untouched.
  const QString xml = list->GetXML(true);
  TClipboardTransaction clipboard;
  if (!clipboard.Open()) {
    if (showError) ShowCannotOpen();
    return false;
  }
  clipboard.Empty();
  clipboard.SetWideText(list->GetClipboardFormatName(), xml);
  clipboard.SetUnicodeText(xml);
  clipboard.SetFiles(fileNames);
  clipboard.Close();
  return true;
}

bool CopyTextToClipboard(const QString& text, bool showError) {
  TClipboardTransaction clipboard;
  if (!clipboard.Open()) {
    if (showError) ShowCannotOpen();
    return false;
  }
  clipboard.Empty();
  clipboard.SetUnicodeText(text);
  clipboard.Close();
  return true;
}

bool CutListToClipboard(const Ref<ISerializableList>& items, const std::function<void()>& removeItems) {
  if (!CopyListToClipboard(items)) return false;
  removeItems();
  return true;
}

// Null means that the format is not offered or that the clipboard could not be opened.
Ref<ISerializableList> PasteListFromClipboard(const Ref<ISerializableList>& kind) {
  const QString format = kind->GetClipboardFormatName();
  if (!IsClipboardFormatAvailableEx(format)) return nullptr;
  Ref<ISerializableList> pasted = std::dynamic_pointer_cast<ISerializableList>(kind->CreateEmpty());
  {
    TClipboardTransaction clipboard;
    if (!clipboard.Open()) {
      ShowCannotOpen();
      return nullptr;
    }
    // Another program may have replaced the contents since the first test; in that case the new
    // list is returned without items.
    if (IsClipboardFormatAvailableEx(format)) {
      pasted->LoadFromXML(GetClipboardXML(format)->GetDocumentElement());
    }
  }
  return pasted;
}

}  // namespace velora
