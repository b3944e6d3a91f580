// Lists of domain objects travel between windows, between running instances and to other
// programs on the system clipboard. Three representations are written for a list, always in one
// clipboard transaction: the list's own format ("application/x-" + its format name, lower case,
// blanks as "-": "Velora Playlist" -> "application/x-velora-playlist") holding its XML text as
// UTF-16 little-endian followed by one NUL character; the same text as plain text; and, for
// playlists, the file names of its file items as a list of file URLs.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "framework/exception.h"
#include "framework/interface.h"

class QMimeData;

namespace velora {

class ISerializableList;
class ISXMLDocument;

class EClipboardError : public Exception {
 public:
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("EClipboardError"); }
};

// A source of dragged lists inside the program (list views and the playout windows' sources).
class ISerializableListDragSource : public virtual IInterface {
 public:
  static constexpr const char* IID = "{28A1028A-A7CE-4E9A-8E4C-0879B38E5952}";
  // True when the source's list supports the interface of iGUID.
  virtual bool HasDragData(const QString& iGUID) = 0;
  // The selected items as a new list of the source's kind; "Invalid drag data requested" when the
  // source cannot deliver iGUID.
  virtual Ref<ISerializableList> GetDragData(const QString& iGUID) = 0;
  // Steps from the first selected node up to a node of iParent; -1 when nothing is selected or
  // iParent is not met.
  virtual int GetDragDataLevel(const Ref<ISerializableList>& iParent) = 0;
};

// The MIME type of a registered list format name.
QString ClipboardMimeType(const QString& formatName);
// The stored form of a text: UTF-16 little-endian and one NUL character.
QByteArray WideTextPayload(const QString& text);
// The text of such a payload, read up to its NUL (or its end).
QString WideTextFromPayload(const QByteArray& payload);

// One clipboard transaction: Open, Empty, the Set calls, Close (also by the destructor). Only one
// transaction of the program holds the clipboard at a time; opening while another one does fails,
// as does opening without a GUI application.
class TClipboardTransaction {
 public:
  TClipboardTransaction();
  ~TClipboardTransaction();
  TClipboardTransaction(const TClipboardTransaction&) = delete;
  TClipboardTransaction& operator=(const TClipboardTransaction&) = delete;

  // False when the clipboard cannot be opened; LastError() then tells why.
  bool Open();
  static int LastError();
  void Empty();
  void SetWideText(const QString& formatName, const QString& text);
  void SetUnicodeText(const QString& text);
  // File URLs of the names in order; an empty list sets nothing.
  void SetFiles(const QStringList& names);
  // Hands what was set to the system clipboard (when something was emptied or set) and lets it go.
  void Close();

 private:
  bool open_ = false;
  bool changed_ = false;
  std::unique_ptr<QMimeData> data_;
};

// The message box "Cannot open clipboard: error %d" with the last open failure.
void ShowCannotOpenClipboard();

bool IsClipboardFormatAvailableEx(const QString& formatName);
// The text under the format; raises "Cannot read clipboard data: %d" when there is none.
QString GetClipboardWideText(const QString& formatName);
// That text parsed as an XML document.
Ref<ISXMLDocument> GetClipboardXML(const QString& formatName);
bool ClipboardHasFiles();
// The names of the clipboard's file list in order; raises "Cannot read clipboard data: %d" when
// the clipboard holds none.
QStringList GetClipboardFiles();

// Copies the list (its XML under its own format and as text; the file names, when given, as the
// file list). When the clipboard cannot be opened: "Cannot open clipboard: error %d" in a message
// box when `showError`, and false.
bool CopyListToClipboard(const Ref<ISerializableList>& list, const QStringList& fileNames = {},
                         bool showError = true);
// Copies plain text (log lines): one representation, since the system's plain text is Unicode
// for every program here. Same failure handling as CopyListToClipboard.
bool CopyTextToClipboard(const QString& text, bool showError = true);
// Cut: the items are put on the clipboard first and `removeItems` runs only when that succeeded,
// so nothing is lost when another program holds the clipboard.
bool CutListToClipboard(const Ref<ISerializableList>& items, const std::function<void()>& removeItems);
// A new list of `kind`'s class loaded from the clipboard's text of the kind's format; empty when
// the format is not offered; "Cannot open clipboard: error %d" is shown when it cannot be opened.
// Malformed XML raises and nothing is returned.
Ref<ISerializableList> PasteListFromClipboard(const Ref<ISerializableList>& kind);

}  // namespace velora
