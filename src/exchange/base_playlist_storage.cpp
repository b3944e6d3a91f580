#include "exchange/base_playlist_storage.h"

#include <sys/stat.h>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <functional>
#include <memory>
#include <vector>

#include "application/database_list.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/conversions.h"
#include "framework/document_files.h"
#include "framework/paths.h"
#include "framework/progress_indicator.h"
#include "framework/regexpr.h"
#include "framework/text_encoding.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "framework/update_object.h"
#include "model/playlist.h"
#include "model/playlist_file_chain.h"
#include "model/simple_items.h"

namespace velora {

namespace {

// The items of iList in order, for splits that visit them more than once.
TPlaylistItems ItemsOf(const Ref<IPlaylist>& iList) {
  TPlaylistItems items;
  const int count = iList->GetCount();
  items.reserve(size_t(count));
  for (int i = 0; i < count; ++i) items.push_back(iList->GetItem(i));
  return items;
}

// The parts' playlists from their ranges of iItems; each lays out its times once, at the end.
void BuildPlaylistParts(const Ref<IInstanceData>& iInstance, const TPlaylistItems& iItems,
                        const TPlaylistPartRanges& iRanges, TPlaylistParts& oParts) {
  oParts.clear();
  IFactory& factory = FactoryOf(iInstance);
  std::vector<std::unique_ptr<TUpdateScope>> updates;
  for (const auto& [number, range] : iRanges) {
    Ref<IPlaylist> target = factory.CreatePlaylist();
    updates.push_back(std::make_unique<TUpdateScope>(*target));
    for (int i = range.first; i < range.second; ++i) target->Add(iItems[size_t(i)]);
    oParts[number] = target;
  }
}

// The whole file read only to be cut into hours and blocks: the parts take its items, never its
// entries, so nobody reads its entries' IDs or times. Filing an ID per entry and laying out the
// times of the whole day would be a second full pass of per-entry work for nothing.
class TSplitSourcePlaylist : public TPlaylist {
 public:
  using TPlaylist::TPlaylist;

 protected:
  void AfterInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) override {
    TSerializableList::AfterInsert(item, metadata, index);
  }
  void DoUpdate() override { TSerializableList::DoUpdate(); }
};

}  // namespace

TSplitRule TSplitRule::Checked(TPlaylistSplitMode iMode, const QString& iParameter) {
  TSplitRule rule{iMode, iParameter, 0};
  if (iMode == smDuration) {
    rule.Duration = StorageTextToTimeValue(false, iParameter, 0);
    if (rule.Duration <= 0)
      throw EMessage(Tr("When splitting by duration, a valid duration must be specified."));
  }
  if ((iMode == smTitle || iMode == smExactTitle) && iParameter.isEmpty())
    throw EMessage(Tr("Title was not specified."));
  return rule;
}

TPlaylistPartRanges SplitPlaylistRanges(const TPlaylistItems& iItems, int iBegin, int iEnd,
                                        const TSplitRule& iRule, int32_t iFirstPart) {
  const TPlaylistSplitMode mode = iRule.Mode;
  const QString& parameter = iRule.Parameter;
  TPlaylistPartRanges ranges;
  int32_t part = iFirstPart;
  int partBegin = iBegin;       // the current part's first entry
  TTimeValue partDuration = 0;  // the current part's effective duration
  int index = iBegin;
  // Moves on to the next part, which starts at iNextBegin; never while the first entry is visited.
  auto nextPart = [&](int iNextBegin) {
    if (index == iBegin) return;
    ranges.emplace_hint(ranges.end(), part, std::make_pair(partBegin, iNextBegin));
    ++part;
    partBegin = iNextBegin;
    partDuration = 0;
  };
  for (; index < iEnd; ++index) {
    const Ref<IPlaylistItem>& item = iItems[size_t(index)];
    switch (mode) {
      case smFixedTime:
        if (const TTiming timing = item->GetTiming(); timing == timHard || timing == timSoft)
          nextPart(index);
        break;
      case smTitle:
        if (item->GetTitle().contains(parameter, Qt::CaseSensitive)) nextPart(index);
        break;
      case smExactTitle:
        if (item->GetTitle() == parameter) nextPart(index);
        break;
      default:
        break;
    }
    if (mode != smDuration) continue;
    // A part whose end time cannot be known ends too. A new part's entries are neither played nor
    // playing, so its end is unknown exactly when an entry of open length was added last (the
    // part moves on after it): asked so, without laying out the part's times per item.
    partDuration += item->GetEffectivePlaybackDuration();
    if (partDuration >= iRule.Duration || IsOpenEnded(item->GetCapabilities())) nextPart(index + 1);
  }
  if (index > partBegin) ranges.emplace_hint(ranges.end(), part, std::make_pair(partBegin, index));
  return ranges;
}

void SplitPlaylist(const Ref<IInstanceData>& iInstance, const Ref<IPlaylist>& iSource,
                   TPlaylistSplitMode iMode, int32_t iFirstPart, TPlaylistParts& oParts,
                   const QString& iParameter) {
  oParts.clear();
  const TSplitRule rule = TSplitRule::Checked(iMode, iParameter);
  if (iMode == smNone) {
    oParts[iFirstPart] = std::dynamic_pointer_cast<IPlaylist>(iSource->CloneList());
    return;
  }
  const TPlaylistItems items = ItemsOf(iSource);
  BuildPlaylistParts(iInstance, items,
                     SplitPlaylistRanges(items, 0, int(items.size()), rule, iFirstPart), oParts);
}

QString ReadQuotedField(const QString& iText, qsizetype& ioPos) {
  QString field;
  const qsizetype n = iText.size();
  ++ioPos;
  while (ioPos < n) {
    if (iText[ioPos] == u'"') {
      if (ioPos + 1 < n && iText[ioPos + 1] == u'"') {
        field += u'"';
        ioPos += 2;
        continue;
      }
      ++ioPos;
      break;
    }
    field += iText[ioPos++];
  }
  return field;
}

QStringList SplitQuotedFields(const QString& text, QChar delimiter) {
  QStringList fields;
  qsizetype p = 0;
  const int n = int(text.size());
  for (;;) {
    QString field;
    if (p < n && text[p] == u'"') {
      field = ReadQuotedField(text, p);
      while (p < n && text[p] != delimiter) ++p;
    } else {
      const qsizetype bar = text.indexOf(delimiter, p);
      const qsizetype end = bar < 0 ? n : bar;
      field = text.mid(p, end - p);
      p = end;
    }
    fields << field;
    if (p >= n) break;
    ++p;  // the delimiter
    if (p >= n) {
      fields << QString();
      break;
    }
  }
  return fields;
}

QString ResolveImportPath(const QString& iFolder, const QString& iPath) {
  if (GetFileLocationType(iPath) != fltLocal) return iPath;
  const QString path = QString(iPath).replace(u'\\', u'/');
  static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:/"));
  if (path.startsWith(u'/') || drive.match(path).hasMatch()) return iPath;
  // Relative names in logs of other systems separate folders with either character; on this
  // system only "/" does, so the joined name uses it throughout.
  return IncludeTrailingDelimiterNonEmpty(iFolder) + path;
}

const TClassInfo& TBasePlaylistImporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBasePlaylistImporter, TBaseFileStorage>(
      {ClassTypeDescriptionAttribute(QStringLiteral("Playlist file import filter"))});
  return info;
}

const TClassInfo& TBasePlaylistExporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBasePlaylistExporter, TBaseFileStorage>(
      {ClassTypeDescriptionAttribute(QStringLiteral("Playlist file export filter"))});
  return info;
}

namespace {

// Replaces the file atomically with iStart, then each line in its encoding followed by CR LF; a
// failed save leaves the old file whole. The bytes go out a piece at a time, never as one text of
// the whole file: a library export runs to megabytes, and mapping fresh memory of that size
// (twice, for the text and its encoding) cost more than encoding and writing it.
void WriteEncodedLines(const QStringList& iLines, const QByteArray& iStart,
                       const std::function<QByteArray(const QString&)>& iEncode,
                       const QString& iFilename) {
  RemoveSaveLeftovers(iFilename);
  QSaveFile file(iFilename);
  // Unbuffered: a short write (a full disk, a file-size limit) must show in write()'s count, or
  // the commit would put a cut-off file in place of the old one.
  const auto fail = [&] {
    throw EMessage(FillS(Tr("Cannot create file \"%s\". %s"), {iFilename, file.errorString()}));
  };
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fail();
  constexpr qsizetype kPiece = qsizetype(1) << 18;
  QByteArray piece;
  piece.reserve(kPiece + 4096);
  piece += iStart;
  const auto flush = [&] {
    if (file.write(piece) != piece.size()) fail();
    piece.clear();  // keeps its room
  };
  for (const QString& line : iLines) {
    piece += iEncode(line);
    piece += "\r\n";
    if (piece.size() >= kPiece) flush();
  }
  if (!piece.isEmpty()) flush();
  if (!file.commit()) fail();
}

}  // namespace

void SaveLegacyTextLines(const QStringList& iLines, const QString& iFilename,
                         const Ref<IStrings>& iWarnings) {
  // Other programs read these files in the legacy code page; what it cannot hold is counted, not
  // hidden.
  int lost = 0;
  for (const QString& line : iLines)
    for (const QChar c : line)
      if (!FitsLegacyCodePage(QString(c))) ++lost;
  if (lost > 0)
    iWarnings->Add(FillS(
        Tr("%s characters cannot be written in the Windows-1252 code page and became \"?\": %s"),
        {QString::number(lost), iFilename}));
  WriteEncodedLines(iLines, {}, [](const QString& line) { return ToLegacyCodePage(line); }, iFilename);
}

void SaveUTF8TextLines(const QStringList& iLines, const QString& iFilename) {
  WriteEncodedLines(iLines, QByteArrayLiteral("\xEF\xBB\xBF"),
                    [](const QString& line) { return line.toUtf8(); }, iFilename);
}

void TBasePlaylistExporter::SaveLegacyTextFile(const QStringList& iLines,
                                               const QString& iFilename) {
  SaveLegacyTextLines(iLines, iFilename, fWarnings);
}

void TBasePlaylistExporter::SaveUTF8TextFile(const QStringList& iLines, const QString& iFilename) {
  SaveUTF8TextLines(iLines, iFilename);
}

TBasePlaylistImporter::TFileVersion TBasePlaylistImporter::TFileVersion::Of(
    const QString& iFilename) {
  struct stat info {};
  TFileVersion version;
  if (::stat(QFile::encodeName(iFilename).constData(), &info) != 0) return version;
  version.Valid = true;
  version.Size = int64_t(info.st_size);
  version.ModifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  version.ChangedNs = int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  version.Inode = uint64_t(info.st_ino);
  return version;
}

Ref<IPlaylist> TBasePlaylistImporter::NewPlaylist() const {
  if (fLoadingSplitSource) return CreateObject<TSplitSourcePlaylist>(GetInstance());
  return FactoryOf(GetInstance()).CreatePlaylist();
}

bool TBasePlaylistImporter::FilenameToSlot(const QString& iFilename, TPlaylistImportStyle iStyle,
                                           TDateTime& oSlot, int& oBlock) {
  static const QString patterns[] = {
      QStringLiteral("^((20)?(\\d\\d))-?(\\d\\d)-?(\\d\\d)$"),
      QStringLiteral("^((20)?(\\d\\d))-?(\\d\\d)-?(\\d\\d)-?(\\d\\d)$"),
      QStringLiteral("^((20)?(\\d\\d))-?(\\d\\d)-?(\\d\\d)-?(\\d\\d)-(\\d+)$"),
  };
  TVeloraRegExpr expression;
  if (!expression.Matches(patterns[int(iStyle)], ExtractFileTitle(iFilename))) return false;
  const int year = 2000 + expression.Match(3).toInt();
  const int month = expression.Match(4).toInt();
  const int day = expression.Match(5).toInt();
  const int hour = iStyle == isDay ? 0 : expression.Match(6).toInt();
  TDateTime date = 0;
  if (!TryEncodeDateTime(year, month, day, 0, 0, 0, 0, date))
    throw EConvertError(QStringLiteral("Invalid argument to date encode"));
  oSlot = date + hour / 24.0;
  oBlock = iStyle == isBlock ? expression.Match(7).toInt() : 0;
  return true;
}

void TBasePlaylistImporter::PrepareLoad(const QString& iFilename,
                                        Ref<IDatabase>& ioReferenceDatabase,
                                        Ref<IProgressIndicator>& ioProgressIndicator) {
  if (!ioProgressIndicator) ioProgressIndicator = std::make_shared<TDummyProgressIndicator>();
  if (!ioReferenceDatabase) {
    if (auto services = Supports<IInstanceServices>(GetInstance())) {
      Ref<IDatabaseList> databases = services->GetDatabases();
      if (databases && databases->GetCount() > 0) ioReferenceDatabase = databases->GetItem(0);
    }
  }
  BeginImport(iFilename, ioReferenceDatabase);
}

void TBasePlaylistImporter::BeginImport(const QString& iFilename,
                                        const Ref<IDatabase>& iReferenceDatabase) {
  fCurrentFilename = iFilename;
  fCurrentReferenceDatabase = iReferenceDatabase;
  fCurrentDatabaseTried = false;
  fCurrentDatabase = nullptr;
  fCurrentDBConnection = nullptr;
  fCurrentUseExternalIDs = false;
  fCurrentContext.clear();
  fAutoCreateErrorItem = false;
  fAutoCreateErrorItemFolder.clear();
}

QString TBasePlaylistImporter::FileAndTimeText() const {
  return fCurrentFilename + u'\r' + FormatDateTimeEx(QStringLiteral("ddddd tt"), LocalNow());
}

void TBasePlaylistImporter::FindCurrentDatabase() {
  fCurrentDatabaseTried = true;
  fCurrentDatabase = fCurrentReferenceDatabase;
  if (!fCurrentDatabase) {
    auto services = Supports<IInstanceServices>(GetInstance());
    if (Ref<IDatabaseList> databases = services ? services->GetDatabases() : nullptr) {
      TReadScope read(*databases);
      for (int i = 0; i < databases->GetCount() && !fCurrentDatabase; ++i)
        if (Ref<IDatabase> database = databases->GetItem(i); database && database->GetEnabled())
          fCurrentDatabase = database;
    }
  }
  fCurrentDBConnection = Supports<IDBConnection>(fCurrentDatabase);
  if (fCurrentDBConnection) {
    fCurrentUseExternalIDs = fCurrentDBConnection->GetOptions().Contains(dboUseExternalIDs);
    fAutoCreateErrorItem =
        fCurrentDBConnection->GetConfigValue(QStringLiteral("AutoCreateErrorItem"),
                                             QStringLiteral("off")) == QLatin1String("on");
    fAutoCreateErrorItemFolder =
        fCurrentDBConnection->GetConfigValue(QStringLiteral("AutoCreateErrorItemFolder"), {});
  }
}

Ref<IPlaylistItem> TBasePlaylistImporter::CreateItemByID(const QString& iID, int iMode) {
  if (!fCurrentDatabaseTried) FindCurrentDatabase();
  try {
    if (!fCurrentDatabase) throw EMessage(Tr("No active database connection found."));
    if (iMode == lmAutomatic) iMode = fCurrentUseExternalIDs ? lmExternalID : lmDatabaseID;
    if (iMode != lmExternalID) return fCurrentDatabase->CreatePlaylistItem(iID);
    if (!fCurrentDBConnection)
      throw EMessage(Tr("Create by External ID requires a VeloraDB connection"));
    try {
      return fCurrentDBConnection->CreatePlaylistItemEx(iID, true);
    } catch (const Exception& e) {
      if (!fAutoCreateErrorItem || dynamic_cast<const EAbort*>(&e)) throw;
      // The database keeps an item for the unknown external ID, so that the next import finds it
      // and the music director sees what is missing.
      Ref<TErrorPlaylistItem> placeholder =
          TErrorPlaylistItem::CreateWithMessage(GetInstance(), e.Message());
      placeholder->SetExternalID(iID);
      placeholder->SetComment(FileAndTimeText());
      return fCurrentDBConnection->SavePlaylistItemEx(placeholder, TDBSaveOptions{soAddItem},
                                                      fAutoCreateErrorItemFolder);
    }
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& e) {
    fWarnings->Add(e.Message());
    Ref<TErrorPlaylistItem> error =
        TErrorPlaylistItem::CreateWithMessage(GetInstance(), e.Message());
    error->SetComment(fCurrentContext);
    return error;
  }
}

Ref<IPlaylist> TBasePlaylistImporter::LoadPlaylist(
    const QString& iFilename, const Ref<IDatabase>& iReferenceDatabase, TFileImportTasks iTasks,
    const Ref<IProgressIndicator>& iProgressIndicator) {
  Ref<IDatabase> database = iReferenceDatabase;
  Ref<IProgressIndicator> progress = iProgressIndicator;
  PrepareLoad(iFilename, database, progress);
  TPlaylistFileLevel level(GetInstance(), iFilename);
  return DoLoadPlaylist(iFilename, database, iTasks, progress);
}

Ref<IPlaylist> TBasePlaylistImporter::LoadPlaylistHour(
    const QString& iFilename, int iHour, TPlaylistSplitMode iHourSplitMode,
    const QString& iHourSplitParameter, const Ref<IDatabase>& iReferenceDatabase,
    TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) {
  Ref<IDatabase> database = iReferenceDatabase;
  Ref<IProgressIndicator> progress = iProgressIndicator;
  PrepareLoad(iFilename, database, progress);
  if (iHourSplitMode == smAutomatic) {
    if (!ClassHasOwnAttribute(OwnClass(), QStringLiteral("SupportsHourFilter")))
      throw EMessage(Tr("Automatic splitting of hours is not supported for this file type."));
    TPlaylistFileLevel level(GetInstance(), iFilename);
    return DoLoadPlaylistFiltered(iFilename, iHour, -1, database, iTasks, progress);
  }
  EnsureHourRanges(iFilename, iHourSplitMode, iHourSplitParameter, database, iTasks, progress);
  if (!fHaveHourParts) {
    BuildPlaylistParts(GetInstance(), fLastItems, fLastHourRanges, fLastHourParts);
    fHaveHourParts = true;
  }
  auto part = fLastHourParts.find(iHour);
  return part != fLastHourParts.end() ? part->second : NewPlaylist();
}

void TBasePlaylistImporter::EnsureHourRanges(const QString& iFilename,
                                             TPlaylistSplitMode iHourSplitMode,
                                             const QString& iHourSplitParameter,
                                             const Ref<IDatabase>& iDatabase,
                                             TFileImportTasks iTasks,
                                             const Ref<IProgressIndicator>& iProgress) {
  const TFileVersion version = TFileVersion::Of(iFilename);
  if (iFilename == fLastProcessedFilename && version == fLastHourVersion) return;
  Ref<IPlaylist> whole;
  {
    // With smNone the one hour is the whole list, handed out as it is read.
    fLoadingSplitSource = iHourSplitMode != smNone;
    struct TReset {
      bool& flag;
      ~TReset() { flag = false; }
    } reset{fLoadingSplitSource};
    whole = LoadPlaylist(iFilename, iDatabase, iTasks, iProgress);
  }
  fLastProcessedFilename.clear();
  fHaveHourParts = false;
  fLastHourParts.clear();
  fLastItems.clear();
  if (iHourSplitMode == smNone) {
    // The one hour is a list of its own, as the split has always given it.
    SplitPlaylist(GetInstance(), whole, smNone, 0, fLastHourParts, iHourSplitParameter);
    fLastItems = ItemsOf(fLastHourParts.begin()->second);
    fLastHourRanges = {{0, {0, int(fLastItems.size())}}};
    fHaveHourParts = true;
  } else {
    TPlaylistItems items = ItemsOf(whole);
    fLastHourRanges =
        SplitPlaylistRanges(items, 0, int(items.size()),
                            TSplitRule::Checked(iHourSplitMode, iHourSplitParameter), 0);
    fLastItems = std::move(items);
  }
  fLastProcessedFilename = iFilename;
  fLastHourVersion = version;
}

Ref<IPlaylist> TBasePlaylistImporter::LoadPlaylistBlock(
    const QString& iFilename, int iHour, int iBlock, TPlaylistSplitMode iHourSplitMode,
    const QString& iHourSplitParameter, TPlaylistSplitMode iBlockSplitMode,
    const QString& iBlockSplitParameter, const Ref<IDatabase>& iReferenceDatabase,
    TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) {
  Ref<IDatabase> database = iReferenceDatabase;
  Ref<IProgressIndicator> progress = iProgressIndicator;
  PrepareLoad(iFilename, database, progress);
  if (iBlockSplitMode == smAutomatic) {
    if (!ClassHasOwnAttribute(OwnClass(), QStringLiteral("SupportsBlockFilter")))
      throw EMessage(Tr("Automatic splitting of blocks is not supported for this file type."));
    TPlaylistFileLevel level(GetInstance(), iFilename);
    return DoLoadPlaylistFiltered(iFilename, iHour, iBlock, database, iTasks, progress);
  }
  const TFileVersion version = TFileVersion::Of(iFilename);
  if (!fHaveBlockParts || iFilename != fLastBlockFilename || iHour != fLastProcessedHour ||
      !(version == fLastBlockVersion)) {
    fHaveBlockParts = false;
    fLastBlockParts.clear();
    if (iHour != -1 && iHourSplitMode != smAutomatic && iBlockSplitMode != smNone) {
      // The hour's blocks straight from its run of the whole file: the hour's own list is not
      // needed for them.
      EnsureHourRanges(iFilename, iHourSplitMode, iHourSplitParameter, database, iTasks, progress);
      // The rule read once for the run of requests that name it (the checks raise every time).
      if (!fHaveBlockRule || fBlockRule.Mode != iBlockSplitMode ||
          fBlockRule.Parameter != iBlockSplitParameter) {
        fHaveBlockRule = false;
        fBlockRule = TSplitRule::Checked(iBlockSplitMode, iBlockSplitParameter);
        fHaveBlockRule = true;
      }
      const auto hour = fLastHourRanges.find(iHour);
      if (hour != fLastHourRanges.end())
        BuildPlaylistParts(GetInstance(), fLastItems,
                           SplitPlaylistRanges(fLastItems, hour->second.first, hour->second.second,
                                               fBlockRule, 1),
                           fLastBlockParts);
    } else {
      Ref<IPlaylist> source =
          iHour != -1 ? LoadPlaylistHour(iFilename, iHour, iHourSplitMode, iHourSplitParameter,
                                         database, iTasks, progress)
                      : LoadPlaylist(iFilename, database, iTasks, progress);
      SplitPlaylist(GetInstance(), source, iBlockSplitMode, 1, fLastBlockParts,
                    iBlockSplitParameter);
    }
    fLastBlockFilename = iFilename;
    fLastProcessedHour = iHour;
    fLastBlockVersion = version;
    fHaveBlockParts = true;
  }
  auto part = fLastBlockParts.find(iBlock);
  return part != fLastBlockParts.end() ? part->second : NewPlaylist();
}

Ref<IPlaylist> TBasePlaylistImporter::DoLoadPlaylistFiltered(const QString&, int, int,
                                                             const Ref<IDatabase>&,
                                                             TFileImportTasks,
                                                             const Ref<IProgressIndicator>&) {
  throw EAssertionFailed(
      QStringLiteral("%1 cannot pick hours or blocks out of a file").arg(ClassName()));
}

}  // namespace velora
