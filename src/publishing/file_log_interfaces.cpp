/*
 * Expands file name and content templates for each report and writes the result to disk. The two
 * line-based publishers share a base class that encodes a line and appends it or replaces the file
 * with it, while the XML publisher fills in a parsed template and saves the whole document. Each
 * handler first checks whether its settings ask for this report, then takes the time once and uses
 * it for both the file name and the content. Failed line writes and XML save errors leave as
 * EInOutError.
 */
#include "publishing/file_log_interfaces.h"

#include <QFile>
#include <QSaveFile>

#include "application/placeholders.h"
#include "application/text_format.h"
#include "framework/error_log.h"
#include "framework/text_encoding.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "model/logging_items.h"

namespace velora {

namespace {

// Shared by the line-based and the XML publishers, which store their file name template under the
// same key.
const QString kFilename = QStringLiteral("Filename");

// A file that cannot be opened or written.
class EInOutError : public Exception {
public:
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("EInOutError"); }
};

// A file name template expanded for one report: the folders written in the template stay (read
// with either separator), while values taken from items or the clock only fill in names.
QString ExpandFileName(const QString& tmpl, const Ref<IInstanceData>& instance, const Ref<IPlaylist>& items,
                       TTimeValue duration, TDateTime now, const QString& uniqueID) {
  // The escaping function is applied to the inserted values, not to the template's own text, so
  // folders typed by the user survive.
  QString name = ExpandLogPlaceholders(tmpl, instance, items ? LoggingItemsOf(items) : std::vector<TLoggingItem>{},
                                       duration, now, uniqueID, &EscapeFileNamePlaceholder);
  // Runs over the whole expanded name, so it has to come after the escaping: a backslash left in a
  // value would become a folder separator here. A template "logs\today.txt" ends up as
  // "logs/today.txt".
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return name;
}


}  // namespace

// --- file base ---

const TPersistentClass& TBaseFileLogInterface::PersistentClass() {
  // Gives the concrete file publishers a parent table to chain to; this base has no ClassInfo of
  // its own.
  static const TPersistentClass cls =
      TPersistentClass::Declare<TBaseFileLogInterface>(&TBaseLogInterface::PersistentClass(), [](auto&) {});
  return cls;
}

QString TBaseFileLogInterface::GetCaption() {
  // The field is read directly below, so the read scope must stay open until the caption is built.
  TReadScope read(*this);
  return FillS(QStringLiteral("%s (%s)"), {GetDescription(), fFilename});
}

QString TBaseFileLogInterface::GetFilename() { return GetLocked(fFilename); }

void TBaseFileLogInterface::SetFilename(const QString& iValue) { ChangeSetting(fFilename, iValue); }

bool TBaseFileLogInterface::GetOverwrite() { return GetLocked(fOverwrite); }

void TBaseFileLogInterface::SetOverwrite(bool iValue) { ChangeSetting(fOverwrite, iValue); }

bool TBaseFileLogInterface::GetUTF8Encoding() { return GetLocked(fUTF8Encoding); }

void TBaseFileLogInterface::SetUTF8Encoding(bool iValue) { ChangeSetting(fUTF8Encoding, iValue); }

Ref<IConfigValues> TBaseFileLogInterface::DoGetConfig() {
  Ref<IConfigValues> values = TBaseLogInterface::DoGetConfig();
  values->WriteString(kFilename, fFilename);
  values->WriteOnOff(QStringLiteral("Overwrite"), fOverwrite);
  values->WriteOnOff(QStringLiteral("UTF8Encoding"), fUTF8Encoding);
  return values;
}

// With the keys missing, the file name is empty and both switches are off, which means appending
// in the legacy code page.
void TBaseFileLogInterface::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseLogInterface::DoSetConfig(config);
  SetFilename(config->ReadString(kFilename, QString()));
  SetOverwrite(config->ReadOnOff(QStringLiteral("Overwrite"), false));
  SetUTF8Encoding(config->ReadOnOff(QStringLiteral("UTF8Encoding"), false));
}

void TBaseFileLogInterface::WriteLine(const QString& fileName, const QString& line) {
  const QString text = line + QStringLiteral("\r\n");
  // Encoded before a file is opened, because the checks below compare bytes and not characters:
  // "ü" plus CR LF is 3 characters but 4 bytes in UTF-8.
  const QByteArray bytes = fUTF8Encoding ? text.toUtf8() : ToLegacyCodePage(text);
  if (fOverwrite) {
    // Replaced as a whole: a reader sees the old entry or the new one, never an empty file.
    QSaveFile file(fileName);
    // The steps stop at the first failure. Without a successful commit, QSaveFile drops its
    // temporary file and the old file stays as it was. Unbuffered writing lets a full disk show in
    // the result of the write itself.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size() ||
        !file.commit())
      throw EInOutError(FillS(QStringLiteral("Cannot write file \"%s\": %s"), {fileName, file.errorString()}));
    return;
  }
  // Append mode creates the file when it does not exist yet, but not a missing folder.
  QFile file(fileName);
  bool written = file.open(QIODevice::WriteOnly | QIODevice::Append);
  // The flush pushes the buffered bytes out now, so that a failure is noticed here and not lost in
  // the close.
  if (written) written = file.write(bytes) == bytes.size() && file.flush();
  // Taken before the close, which resets the error string.
  const QString error = file.errorString();
  file.close();
  if (!written) throw EInOutError(FillS(QStringLiteral("Cannot write file \"%s\": %s"), {fileName, error}));
}

// --- File ---

const TClassInfo& TFileLogInterface::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TFileLogInterface>(
      {ClassIDAttribute(QStringLiteral("File")), ClassDescriptionAttribute(QStringLiteral("Log file"))});
  return info;
}

const TPersistentClass& TFileLogInterface::PersistentClass() {
  static const TPersistentClass cls =
      TPersistentClass::Declare<TFileLogInterface>(&TBaseFileLogInterface::PersistentClass(), [](auto&) {});
  return cls;
}

QString TFileLogInterface::GetStartFormat() { return GetLocked(fStartFormat); }

void TFileLogInterface::SetStartFormat(const QString& iValue) { ChangeSetting(fStartFormat, iValue); }

QString TFileLogInterface::GetStopFormat() { return GetLocked(fStopFormat); }

void TFileLogInterface::SetStopFormat(const QString& iValue) { ChangeSetting(fStopFormat, iValue); }

Ref<IConfigValues> TFileLogInterface::DoGetConfig() {
  Ref<IConfigValues> values = TBaseFileLogInterface::DoGetConfig();
  values->WriteString(QStringLiteral("StartFormat"), fStartFormat);
  values->WriteString(QStringLiteral("StopFormat"), fStopFormat);
  return values;
}

// A missing format reads as empty, and an empty format writes no entry for that event.
void TFileLogInterface::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseFileLogInterface::DoSetConfig(config);
  SetStartFormat(config->ReadString(QStringLiteral("StartFormat"), QString()));
  SetStopFormat(config->ReadString(QStringLiteral("StopFormat"), QString()));
}

// Start entries carry a duration of 0, as nothing has been played yet; stop entries get the
// reported one.
void TFileLogInterface::DoStartLog(const Ref<IPlaylist>& iItems, uint8_t, const QString& iUniqueID) {
  if (!fStartFormat.isEmpty()) WriteEntry(fStartFormat, iItems, 0, iUniqueID);
}

void TFileLogInterface::DoStopLog(const Ref<IPlaylist>& iItems, uint8_t, TTimeValue iDuration,
                                  const QString& iUniqueID) {
  if (!fStopFormat.isEmpty()) WriteEntry(fStopFormat, iItems, iDuration, iUniqueID);
}

void TFileLogInterface::WriteEntry(const QString& format, const Ref<IPlaylist>& items, TTimeValue duration,
                                   const QString& uniqueID) {
  // One clock reading serves the file name and the line. With two, an entry made just before
  // midnight could go into one day's file and carry the next day's time.
  const TDateTime now = FakeNow();
  const QString fileName = ExpandFileName(fFilename, GetInstance(), items, duration, now, uniqueID);
  WriteLine(fileName, ExpandLogPlaceholders(format, GetInstance(), LoggingItemsOf(items), duration, now, uniqueID));
}

// --- SystemLogFile ---

TSystemLogFileLogInterface::TSystemLogFileLogInterface(Ref<IInstanceData> instance)
    : TBaseFileLogInterface(std::move(instance)), fCategories(TEnumSet<TLogCategories>::AllValues()) {}

const TClassInfo& TSystemLogFileLogInterface::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TSystemLogFileLogInterface>(
      {ClassIDAttribute(QStringLiteral("SystemLogFile")),
       ClassDescriptionAttribute(QStringLiteral("System Log File"))});
  return info;
}

const TPersistentClass& TSystemLogFileLogInterface::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TSystemLogFileLogInterface>(
      &TBaseFileLogInterface::PersistentClass(), [](auto&) {});
  return cls;
}

TLogCategories TSystemLogFileLogInterface::GetCategories() { return GetLocked(fCategories); }

void TSystemLogFileLogInterface::SetCategories(TLogCategories iValue) { ChangeSetting(fCategories, iValue); }

Ref<IConfigValues> TSystemLogFileLogInterface::DoGetConfig() {
  Ref<IConfigValues> values = TBaseFileLogInterface::DoGetConfig();
  values->WriteString(QStringLiteral("Categories"), TEnumSet<TLogCategories>::ToString(fCategories));
  return values;
}

// All categories are the fallback, matching the constructor, so a configuration without this key
// does not silence the log.
void TSystemLogFileLogInterface::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseFileLogInterface::DoSetConfig(config);
  SetCategories(TEnumSet<TLogCategories>::FromString(config->ReadString(QStringLiteral("Categories"), QString()),
                                                     TEnumSet<TLogCategories>::AllValues()));
}

void TSystemLogFileLogInterface::DoSystemLog(int iCategory, const QString& iMessage) {
  // Valid numbers run from 0 to kLogCategoryCount - 1. Anything else, such as -1 or
  // kLogCategoryCount itself, is treated as lcUnknown, so it still passes through the category
  // filter and gets a caption.
  const TLogCategory category = iCategory >= 0 && iCategory < kLogCategoryCount ? TLogCategory(iCategory) : lcUnknown;
  // Checked before the name is expanded and the file opened, so unwanted messages cost no disk
  // access.
  if (!fCategories.Contains(category)) return;
  const TDateTime now = FakeNow();
  // A system message belongs to no item, so the name is expanded with no playlist, a duration of 0
  // and an empty ID.
  const QString fileName = ExpandFileName(fFilename, GetInstance(), nullptr, 0, now, QString());
  // One line holds three columns separated by tabs: time stamp, category caption and message.
  WriteLine(fileName, LogFileTimeStamp(now) + QLatin1Char('\t') + TEnum<TLogCategory>::ToCaption(category) +
                          QLatin1Char('\t') + iMessage);
}

// --- XML ---

TXMLLogInterface::TXMLLogInterface(Ref<IInstanceData> instance)
    : TBaseLogInterface(std::move(instance)), fScope(TLoggingScopeOptions{lsoOnStart}) {}

const TClassInfo& TXMLLogInterface::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TXMLLogInterface>(
      {ClassIDAttribute(QStringLiteral("XML")), ClassDescriptionAttribute(QStringLiteral("XML file"))});
  return info;
}

const TPersistentClass& TXMLLogInterface::PersistentClass() {
  static const TPersistentClass cls =
      TPersistentClass::Declare<TXMLLogInterface>(&TBaseLogInterface::PersistentClass(), [](auto&) {});
  return cls;
}

QString TXMLLogInterface::GetCaption() {
  TReadScope read(*this);
  return FillS(QStringLiteral("%s (%s)"), {GetDescription(), fFilename});
}

QString TXMLLogInterface::GetFilename() { return GetLocked(fFilename); }

void TXMLLogInterface::SetFilename(const QString& iValue) { ChangeSetting(fFilename, iValue); }

QString TXMLLogInterface::GetXMLTemplate() { return GetLocked(fXMLTemplate); }

void TXMLLogInterface::SetXMLTemplate(const QString& iValue) { ChangeSetting(fXMLTemplate, iValue); }

TLoggingScopeOptions TXMLLogInterface::GetScope() { return GetLocked(fScope); }

void TXMLLogInterface::SetScope(TLoggingScopeOptions iValue) { ChangeSetting(fScope, iValue); }

Ref<IConfigValues> TXMLLogInterface::DoGetConfig() {
  Ref<IConfigValues> values = TBaseLogInterface::DoGetConfig();
  values->WriteString(kFilename, fFilename);
  values->WriteString(QStringLiteral("XMLTemplate"), fXMLTemplate);
  values->WriteString(QStringLiteral("Scope"), TEnumSet<TLoggingScopeOptions>::ToString(fScope));
  return values;
}

// The scope falls back to item start only, the same as in a newly made publisher.
void TXMLLogInterface::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseLogInterface::DoSetConfig(config);
  SetFilename(config->ReadString(kFilename, QString()));
  SetXMLTemplate(config->ReadString(QStringLiteral("XMLTemplate"), QString()));
  SetScope(TEnumSet<TLoggingScopeOptions>::FromString(config->ReadString(QStringLiteral("Scope"), QString()),
                                                      TLoggingScopeOptions{lsoOnStart}));
}

// The scope may hold both options, in which case an item writes the document twice, first with a
// duration of 0 and then with the real one.
void TXMLLogInterface::DoStartLog(const Ref<IPlaylist>& iItems, uint8_t, const QString& iUniqueID) {
  if (fScope.Contains(lsoOnStart)) WriteDocument(iItems, 0, iUniqueID);
}

void TXMLLogInterface::DoStopLog(const Ref<IPlaylist>& iItems, uint8_t, TTimeValue iDuration,
                                 const QString& iUniqueID) {
  if (fScope.Contains(lsoOnStop)) WriteDocument(iItems, iDuration, iUniqueID);
}

void TXMLLogInterface::WriteDocument(const Ref<IPlaylist>& items, TTimeValue duration, const QString& uniqueID) {
  // The document's times are the computer's own clock, not the station's corrected one.
  const TDateTime now = LocalNow();
  Ref<ISXMLDocument> doc;
  try {
    // Parsed anew for each report, because the walk below overwrites the placeholders in place; a
    // document kept from the last report would have none left to fill.
    doc = CreateXMLDocFromXML(fXMLTemplate);
  } catch (const std::exception& e) {
    // Thrown before the target file is touched, so a broken template leaves the previous document
    // in place.
    throw EMessage(FillS(Tr("Error parsing XML template: %s"), {ErrorText(e)}));
  }
  const std::vector<TLoggingItem> entries = LoggingItemsOf(items);
  // Expansion works on single texts after parsing, so a "<" or "&" in an item's title is set as a
  // value and never parsed as markup.
  const auto expand = [&](const QString& text) {
    return ExpandLogPlaceholders(text, GetInstance(), entries, duration, now, uniqueID);
  };
  // A std::function rather than a plain lambda, because the walk calls itself for the child nodes.
  const std::function<void(const Ref<ISXMLNode>&)> walk = [&](const Ref<ISXMLNode>& node) {
    // Ends the descent at nodes that are not elements, such as comments, and also covers a
    // document without a root.
    if (!node || !node->IsElement()) return;
    QStringList attributes;
    // Fills a separate list first, so setting attributes inside the loop does not disturb the
    // iteration.
    node->GetAttributes(attributes);
    for (const QString& pair : attributes) {
      // Only the part before the first "=" is the name: "link=a=b" gives "link". The value is then
      // read from the node itself and not cut from the pair.
      const QString name = pair.section(QLatin1Char('='), 0, 0);
      node->SetAttribute(name, expand(node->GetAttribute(name)));
    }
    // An element that holds just text has its text replaced and is not descended into; other
    // elements pass the work on to their children.
    if (node->IsTextElement()) {
      node->SetNodeText(expand(node->GetNodeText()));
      return;
    }
    const Ref<ISXMLNodeList> children = node->GetChildNodes();
    // A null child list ends the loop at once, before its count is asked for.
    for (int i = 0; children && i < children->GetCount(); ++i) walk(children->GetItem(i));
  };
  walk(doc->GetDocumentElement());
  const QString fileName = ExpandFileName(fFilename, GetInstance(), items, duration, now, uniqueID);
  try {
    doc->SaveToFile(fileName, true);
  } catch (const EXMLError& e) {
    // Rethrown under the same type as a failed line write, so callers see one kind of error for
    // files. Other exceptions pass through unchanged.
    throw EInOutError(e.Message());
  }
}

}  // namespace velora
