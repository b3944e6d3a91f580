/*
 * Reads the logs of several schedulers, one line at a time, into a playlist. Each format overrides
 * ProcessLine: it parses the line, leaves out lines of an hour or block that was not asked for (-1
 * asks for all), turns the ID or path into an item and adds it to the result. A line that does not
 * fit the format raises an exception. Some importers carry the current hour, block or options from
 * line to line in members, so BeginFile has to run first and the lines must arrive in file order.
 */
#include "exchange/scheduler_logs.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "application/factory.h"
#include "application/text_format.h"
#include "framework/enum_helpers.h"
#include "framework/translate.h"
#include "framework/update_object.h"
#include "model/playlist.h"
#include "model/simple_items.h"

namespace velora {

namespace {

// The importers' class attributes: class ID, description, extensions, then the filters.
template <class T, class Base>
TClassInfo ImporterInfo(const char* iClassID, const char* iDescription, std::initializer_list<const char*> iExtensions,
                        bool iHourFilter, bool iBlockFilter) {
  // The two flags have to agree with what the class's ProcessLine really filters: a format whose
  // ProcessLine ignores the block argument passes false for iBlockFilter.
  std::vector<TClassAttribute> attributes{ClassIDAttribute(QString::fromLatin1(iClassID)),
                                          ClassDescriptionAttribute(QString::fromLatin1(iDescription))};
  for (const char* extension : iExtensions) attributes.push_back(SupportsExtensionAttribute(QString::fromLatin1(extension)));
  if (iHourFilter) attributes.push_back(SupportsHourFilterAttribute());
  if (iBlockFilter) attributes.push_back(SupportsBlockFilterAttribute());
  // Calling Base::ClassInfo() here makes sure the parent's information exists before the child
  // points to it.
  return TClassInfo(TClassInfo::ClassNameOf(typeid(T)), &Base::ClassInfo(), std::move(attributes), &typeid(T));
}


}  // namespace

// TPI ----------------------------------------------------------------------------------------------

const TClassInfo& TTPIPlaylistImporter::ClassInfo() {
  static const TClassInfo info = ImporterInfo<TTPIPlaylistImporter, TLineBasedPlaylistImporter>(
      "TPI", "TPI Text Playlist Import File", {"txt", "tpi"}, true, true);
  return info;
}

void TTPIPlaylistImporter::BeginFile(const Ref<IPlaylist>& iResult, int iHour, int iBlock,
                                     const Ref<IDatabase>& iReferenceDatabase, TFileImportTasks iTasks) {
  // The option lines of a file change both members below, so they are set afresh for each file;
  // otherwise an importer used again would carry the options of the previous log along.
  // ProcessLine uses fImportTasks and ignores its own task argument.
  TLineBasedPlaylistImporter::BeginFile(iResult, iHour, iBlock, iReferenceDatabase, iTasks);
  fOverrideItemType = pitUnknown;
  fImportTasks = iTasks;
}

void TTPIPlaylistImporter::ProcessLine(const QString& iLine, const Ref<IPlaylist>& iResult, int iHour, int iBlock,
                                       TFileImportTasks, const Ref<IProgressIndicator>&) {
  if (iLine.trimmed().isEmpty()) return;
  // A tab anywhere in the line makes tab the separator, otherwise it is the comma. The fields are
  // time, timing code, line type and main value; padding to four makes these readable without a
  // check, while fields from index 4 on are optional and need one.
  QStringList values = SplitQuotedFields(iLine, iLine.contains(u'\t') ? u'\t' : u',');
  while (values.size() < 4) values << QString();
  const QString& lineType = values[2];
  const QString& mainValue = values[3];
  auto value = [&](int index) { return index < values.size() ? values[index] : QString(); };

  // Options are handled before the hour and block filters, so an option placed in a skipped hour
  // still applies to the lines after it. An item type of pitUnknown means that no override is in
  // force.
  if (lineType == u"O") {
    if (mainValue == u"ItemType")
      fOverrideItemType = TEnum<TPlaylistItemType>::FromKey(value(4), pitUnknown);
    else if (mainValue == u"ImportTasks")
      fImportTasks = TEnumSet<TFileImportTasks>::FromString(value(4), TEnumSet<TFileImportTasks>::AllValues());
    return;
  }

  // Seconds are optional: "14:05" leaves group 4 empty, which converts to 0 and gives 14:05:00.
  // Text after the time is ignored.
  static const QRegularExpression timePattern(QStringLiteral("^(\\d\\d):(\\d\\d)(:(\\d\\d))?"));
  const QRegularExpressionMatch time = timePattern.match(values[0]);
  TDateTime startTime = 0;
  // A line without a time keeps the hour of the last timed line and is filtered as part of that
  // hour.
  if (time.hasMatch()) {
    startTime = ImportTimeOfDay(time.captured(1).toInt(), time.captured(2).toInt(), time.captured(4).toInt());
    fCurrentHour = time.captured(1).toInt();
  }
  // Stands before the block handling, so block lines of other hours neither set nor advance the
  // block number.
  if (iHour != -1 && fCurrentHour != iHour) return;

  static const std::pair<const char16_t*, TTiming> timingCodes[] = {
      {u"N", timNormal}, {u"H", timHard}, {u"S", timSoft}, {u"B", timBacktimed}, {u"E", timExcluded}, {u"F", timFixed}};
  bool haveTiming = false;
  TTiming timing = timNormal;
  // The comparison is exact. A missing or different code leaves haveTiming false, and the item
  // then keeps the timing it was created with.
  for (const auto& [code, t] : timingCodes)
    if (values[1] == QStringView(code)) {
      haveTiming = true;
      timing = t;
    }
  // Hard and soft timing need a time on the line itself; the hour carried over from an earlier
  // line is not enough. The check comes before the line type is looked at, so it applies to block
  // lines too.
  const bool needsTime = haveTiming && (timing == timHard || timing == timSoft);
  if (needsTime && !time.hasMatch()) throw EInvalidLine(Tr("Start time must be given if timing is H or S"));

  // A number sets the block directly, any other text counts on: "B" with 5 followed by a "B"
  // without a number gives blocks 5 and 6. While fHaveContent is false, a line without a number
  // starts at 1.
  if (lineType == u"B") {
    bool isNumber = false;
    const int number = mainValue.toInt(&isNumber);
    if (isNumber)
      fCurrentBlock = number;
    else
      fCurrentBlock = fHaveContent ? fCurrentBlock + 1 : 1;
    fHaveContent = true;
    return;
  }
  // Has to follow the block lines: if they were filtered as well, the block number could never
  // reach the one asked for.
  if (iBlock != -1 && fCurrentBlock != iBlock) return;

  Ref<IPlaylistItem> item;
  if (lineType == u"D") {
    item = FactoryOf(GetInstance()).CreateDummyPlaylistItem();
    item->SetTitle(mainValue);
  } else if (lineType == u"E" || lineType == u"I") {
    const QString id = mainValue.trimmed();
    if (id.isEmpty()) throw EInvalidLine(Tr("ID field missing"));
    // "E" looks the ID up as an external ID, "I" as a database ID.
    item = CreateItemByID(id, lineType == u"E" ? lmExternalID : lmDatabaseID);
  } else if (lineType == u"F") {
    // A relative path names a file next to the log, never one of the process's current folder.
    item = FactoryOf(GetInstance())
               .CreatePlaylistItemFromFile(ResolveImportPath(QFileInfo(fCurrentFilename).absolutePath(), mainValue),
                                           fImportTasks, nullptr);
    TUpdateScope update(*item);
    // The later setting wins: first the type from an option line, then field 6 of this line, where
    // an unknown key keeps the type the item has by then. Title and artist are set whenever their
    // field is present, even if it is empty.
    if (fOverrideItemType != pitUnknown) item->SetItemType(fOverrideItemType);
    if (values.size() > 4) item->SetTitle(values[4]);
    if (values.size() > 5) item->SetArtist(values[5]);
    if (values.size() > 6) item->SetItemType(TEnum<TPlaylistItemType>::FromKey(values[6], item->GetItemType()));
  } else if (lineType == u"R") {
    // A known line type that adds no item; without this branch it would end in the exception
    // below.
    return;
  } else {
    throw EInvalidLine(FillS(Tr("Unsupported line type: %s"), {lineType}));
  }

  // An explicit "N" also counts as given timing and marks the item as customized. Only hard and
  // soft items receive the time as their fixed time.
  if (haveTiming) {
    TUpdateScope update(*item);
    item->SetTiming(timing);
    if (needsTime) item->SetFixTime(startTime);
    item->SetCustomized(true);
  }
  fLastHour = fCurrentHour;
  iResult->Add(item);
}

// Powergold ----------------------------------------------------------------------------------------

const TClassInfo& TPowergoldPlaylistImporter::ClassInfo() {
  static const TClassInfo info = ImporterInfo<TPowergoldPlaylistImporter, TLineBasedPlaylistImporter>(
      "Powergold", "Powergold Automation File", {"ptm"}, true, false);
  return info;
}

void TPowergoldPlaylistImporter::ProcessLine(const QString& iLine, const Ref<IPlaylist>& iResult, int iHour, int,
                                             TFileImportTasks, const Ref<IProgressIndicator>&) {
  // Not anchored, so the time may stand anywhere in the line: "14:05:30  12345" gives hour 14 and
  // ID 12345. The first such pair counts.
  static const QRegularExpression pattern(QStringLiteral("(\\d\\d):\\d\\d:\\d\\d\\s+(\\d+)"));
  const QRegularExpressionMatch m = pattern.match(iLine);
  if (!m.hasMatch()) throw EInvalidLine();
  const int hour = m.captured(1).toInt();
  // Filtering before the look-up means that an ID in a skipped hour is never resolved and cannot
  // raise an error.
  if (iHour != -1 && hour != iHour) return;
  AddWithHourRule(iResult, CreateItemByID(m.captured(2), lmAutomatic), hour, iHour);
}

// MusicMaster --------------------------------------------------------------------------------------

const TClassInfo& TMusicMasterPlaylistImporter::ClassInfo() {
  static const TClassInfo info = ImporterInfo<TMusicMasterPlaylistImporter, TLineBasedPlaylistImporter>(
      "MusicMaster", "MusicMaster Playlist File", {"txt"}, true, false);
  return info;
}

void TMusicMasterPlaylistImporter::ProcessLine(const QString& iLine, const Ref<IPlaylist>& iResult, int iHour, int,
                                               TFileImportTasks, const Ref<IProgressIndicator>&) {
  const QStringList values = CommaValues(iLine);
  static const QRegularExpression pattern(QStringLiteral("^(\\d\\d):\\d\\d"));
  // With fewer than two fields the match stays empty, so a short line and a bad time end in the
  // same exception, and values[1] is certain to exist below.
  const QRegularExpressionMatch m = values.size() >= 2 ? pattern.match(values[0]) : QRegularExpressionMatch();
  if (!m.hasMatch()) throw EInvalidLine();
  const int hour = m.captured(1).toInt();
  if (iHour != -1 && hour != iHour) return;
  AddWithHourRule(iResult, CreateItemByID(values[1], lmAutomatic), hour, iHour);
}

// MusicGen -----------------------------------------------------------------------------------------

const TClassInfo& TMusicGenPlaylistImporter::ClassInfo() {
  static const TClassInfo info = ImporterInfo<TMusicGenPlaylistImporter, TLineBasedPlaylistImporter>(
      "MusicGen", "MusicGen/NexGen Log", {"log"}, true, false);
  return info;
}

void TMusicGenPlaylistImporter::ProcessLine(const QString& iLine, const Ref<IPlaylist>& iResult, int iHour, int,
                                            TFileImportTasks, const Ref<IProgressIndicator>&) {
  // The ID comes first here, and colons or white space may separate the parts of the time: "00123
  // 14 05 30" gives hour 14 and ID "00123", its zeros kept because it stays text.
  static const QRegularExpression pattern(QStringLiteral("^(\\d+)\\s+(\\d\\d)(:|\\s)\\d\\d(:|\\s)\\d\\d\\s*"));
  const QRegularExpressionMatch m = pattern.match(iLine);
  if (!m.hasMatch()) throw EInvalidLine();
  const int hour = m.captured(2).toInt();
  if (iHour != -1 && hour != iHour) return;
  AddWithHourRule(iResult, CreateItemByID(m.captured(1), lmAutomatic), hour, iHour);
}

// Ukimedia -----------------------------------------------------------------------------------------

const TClassInfo& TUkimediaPlaylistImporter::ClassInfo() {
  static const TClassInfo info = ImporterInfo<TUkimediaPlaylistImporter, TLineBasedPlaylistImporter>(
      "Ukimedia", "uki.dispo Export File", {"txt"}, true, false);
  return info;
}

void TUkimediaPlaylistImporter::ProcessLine(const QString& iLine, const Ref<IPlaylist>& iResult, int iHour, int,
                                            TFileImportTasks, const Ref<IProgressIndicator>&) {
  const QStringList values = CommaValues(iLine);
  static const QRegularExpression pattern(QStringLiteral("^(\\d\\d):(\\d\\d)$"));
  // Six fields are required although only the time and the third field, the ID, are used. The time
  // must be exactly hours and minutes; "14:05:00" is rejected.
  const QRegularExpressionMatch m = values.size() >= 6 ? pattern.match(values[0]) : QRegularExpressionMatch();
  if (!m.hasMatch()) throw EInvalidLine();
  const int hour = m.captured(1).toInt();
  const int minute = m.captured(2).toInt();
  if (iHour != -1 && hour != iHour) return;
  // Resolved before the remembered time changes: if this raises, the time does not count as seen.
  Ref<IPlaylistItem> item = CreateItemByID(values[2], lmAutomatic);
  // Only the first item of a new time is tied to the clock, and only when all hours are loaded.
  // Lines at 14:00, 14:00 and 14:20 give a hard start to the first and third; the second simply
  // follows. fLastBlock holds the minute in this format.
  if (hour != fLastHour || minute != fLastBlock) {
    if (iHour == -1) {
      TUpdateScope update(*item);
      item->SetTiming(timHard);
      item->SetFixTime(ImportTimeOfDay(hour, minute));
      item->SetCustomized(true);
    }
    fLastHour = hour;
    fLastBlock = minute;
  }
  iResult->Add(item);
}

// Radiohost CSC ------------------------------------------------------------------------------------

const TClassInfo& TBaseRadiohostCSCPlaylistImporter::ClassInfo() {
  // Has no class ID, description or extension; the two derived classes below add these and share
  // this ProcessLine.
  static const TClassInfo info = TClassInfo::Make<TBaseRadiohostCSCPlaylistImporter, TLineBasedPlaylistImporter>();
  return info;
}

const TClassInfo& TRadiohostCSCInternalIDPlaylistImporter::ClassInfo() {
  static const TClassInfo info =
      ImporterInfo<TRadiohostCSCInternalIDPlaylistImporter, TBaseRadiohostCSCPlaylistImporter>(
          "RadiohostCSCInternalID", "Radiohost CSC (Internal ID)", {"csc"}, true, true);
  return info;
}

const TClassInfo& TRadiohostCSCExternalIDPlaylistImporter::ClassInfo() {
  static const TClassInfo info =
      ImporterInfo<TRadiohostCSCExternalIDPlaylistImporter, TBaseRadiohostCSCPlaylistImporter>(
          "RadiohostCSCExternalID", "Radiohost CSC (External ID)", {"csc"}, true, true);
  return info;
}

void TBaseRadiohostCSCPlaylistImporter::ProcessLine(const QString& iLine, const Ref<IPlaylist>& iResult, int iHour,
                                                    int iBlock, TFileImportTasks, const Ref<IProgressIndicator>&) {
  // The first four digits are hour and block, then comes a number that is skipped, and the rest of
  // the line is the ID: "1402 0030 ABC 12" is hour 14, block 2, ID "ABC 12".
  static const QRegularExpression pattern(QStringLiteral("^(\\d\\d)(\\d\\d)\\s+\\d+\\s+(.*)$"));
  const QRegularExpressionMatch m = pattern.match(iLine);
  // Raises the general Exception, so a handler for EInvalidLine alone does not catch it.
  if (!m.hasMatch()) throw Exception(Tr("Unable to parse line"));
  if (iHour != -1 && m.captured(1).toInt() != iHour) return;
  if (iBlock != -1 && m.captured(2).toInt() != iBlock) return;
  iResult->Add(CreateItemFromID(m.captured(3)));
}

// Natural Log --------------------------------------------------------------------------------------

const TClassInfo& TBaseNaturalLogPlaylistImporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseNaturalLogPlaylistImporter, TLineBasedPlaylistImporter>();
  return info;
}

const TClassInfo& TNaturalLogInternalIDPlaylistImporter::ClassInfo() {
  static const TClassInfo info = ImporterInfo<TNaturalLogInternalIDPlaylistImporter, TBaseNaturalLogPlaylistImporter>(
      "NaturalLogInternalID", "Natural Log Generic Text [NL-Windows] (Internal ID)", {"log"}, true, true);
  return info;
}

const TClassInfo& TNaturalLogExternalIDPlaylistImporter::ClassInfo() {
  static const TClassInfo info = ImporterInfo<TNaturalLogExternalIDPlaylistImporter, TBaseNaturalLogPlaylistImporter>(
      "NaturalLogExternalID", "Natural Log Generic Text [NL-Windows] (External ID)", {"log"}, true, true);
  return info;
}

void TBaseNaturalLogPlaylistImporter::ProcessLine(const QString& iLine, const Ref<IPlaylist>& iResult, int iHour,
                                                  int iBlock, TFileImportTasks, const Ref<IProgressIndicator>&) {
  // The ID is a fixed column of 20 characters after the time and one white space; a line that ends
  // earlier does not match, and text after the column is ignored.
  static const QRegularExpression pattern(QStringLiteral("^(\\d\\d):(\\d\\d):\\d\\d\\s(.{20})"));
  const QRegularExpressionMatch m = pattern.match(iLine);
  if (!m.hasMatch()) throw Exception(Tr("Unable to parse line"));
  if (iHour != -1 && m.captured(1).toInt() != iHour) return;
  // The minutes serve as the block number: a line at 14:02:00 belongs to block 2 of hour 14.
  if (iBlock != -1 && m.captured(2).toInt() != iBlock) return;
  // Removes the padding of the column, so "ABC123" followed by 14 blanks is looked up as "ABC123".
  iResult->Add(CreateItemFromID(m.captured(3).trimmed()));
}

}  // namespace velora
