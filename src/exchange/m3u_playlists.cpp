/*
 * Reads M3U playlists with "#Velora" directives into playlist items and writes playlists back in
 * the same notation. On import, LoadFromM3UData walks a line source shared by its nested calls:
 * directives either create an item, open or close a container, or leave settings in a TPending
 * that AddItem applies to a following item. Commands met on the way gather in fCommandItems, and
 * DoLoadPlaylist submits them for approval after loading. On export, SaveAsM3UData builds the
 * lines recursively and notes whether the locations fit the legacy code page; SavePlaylist then
 * picks the encoding. A change to a written directive needs the matching change in the import
 * patterns.
 */
#include "exchange/m3u_playlists.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>

#include "application/database_list.h"
#include "application/external_code.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "exchange/line_based_importer.h"
#include "framework/conversions.h"
#include "framework/document_files.h"
#include "framework/error_log.h"
#include "framework/nesting_limit.h"
#include "framework/paths.h"
#include "framework/text_encoding.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "framework/update_object.h"
#include "model/container_items.h"
#include "model/file_item.h"
#include "model/item_helpers.h"
#include "model/playlist.h"
#include "model/playlist_file_chain.h"
#include "model/region_container.h"
#include "model/simple_items.h"

namespace velora {

namespace {

// The directives, tried in this order against the trimmed line; the first that matches wins.
enum TDirective {
  // The values are also the indexes of the patterns in Directives(), so both lists must keep the
  // same order. dCount is the size of that table and, as a result of the search, means that no
  // pattern matched.
  dEndContainer,
  dBeginContainer,
  dEndAdContainer,
  dBeginAdContainer,
  dEndRegionContainer,
  dEndRegion,
  dBeginRegionContainer,
  dDummy,
  dSilence,
  dBreak,
  dCommand,
  dStream,
  dID,
  dInclude,
  dFixTime,
  dColor,
  dType,
  dExtInfSPL,
  dExtInfPipe,
  dCount
};

// The table is built on the first call and shared by later ones. The capture group numbers are
// used directly in LoadFromM3UData, so adding a pair of parentheses to a pattern shifts the groups
// read there.
const std::array<QRegularExpression, dCount>& Directives() {
  // The advertising container's slot may be empty: the exporter writes it so for a container
  // without a slot, and that line must still open the container.
  static const std::array<QRegularExpression, dCount> patterns = {
      QRegularExpression(QStringLiteral("^#Velora\\s+ENDCONTAINER")),
      QRegularExpression(QStringLiteral("^#Velora\\s+BEGINCONTAINER(\\s+(.*))?")),
      QRegularExpression(QStringLiteral("^#Velora\\s+ENDADCONTAINER")),
      QRegularExpression(QStringLiteral("^#Velora\\s+BEGINADCONTAINER \"(.*)\" (\\S*) (\\d+)$")),
      QRegularExpression(QStringLiteral("^#Velora\\s+ENDREGIONCONTAINER$")),
      QRegularExpression(QStringLiteral("^#Velora\\s+ENDREGION$")),
      QRegularExpression(QStringLiteral("^#Velora\\s+BEGINREGIONCONTAINER(\\s+(.*))?")),
      QRegularExpression(QStringLiteral("^#Velora\\s+DUMMY(\\s+(\\S+)(\\s+(\\S+.*))?)?")),
      QRegularExpression(QStringLiteral("^#Velora\\s+SILENCE(\\s+(\\S+)(\\s+(\\S+.*))?)?")),
      QRegularExpression(QStringLiteral("^#Velora\\s+BREAK(\\s+(\\S+.*))?")),
      QRegularExpression(QStringLiteral("^#Velora\\s+COMMAND\\s+(\\[(.*)\\]\\s+)?(.*)")),
      QRegularExpression(QStringLiteral("^#Velora\\s+STREAM\\s+(\\S+)\\s+(\\[(.*)\\]\\s+)?(.*)")),
      QRegularExpression(QStringLiteral("^#Velora\\s+ID\\s+(\\S+)(\\s+(.*))?")),
      QRegularExpression(QStringLiteral("^#Velora\\s+INCLUDE\\s+(.*)")),
      QRegularExpression(QStringLiteral("^#Velora\\s+FIXTIME\\s+(\\d\\d):(\\d\\d):(\\d\\d)(\\s+(.*))?")),
      QRegularExpression(QStringLiteral("^#Velora\\s+COLOR\\s+(#([0-9a-fA-F]){6})$")),
      QRegularExpression(QStringLiteral("^#Velora\\s+TYPE\\s+(\\S+)")),
      QRegularExpression(QStringLiteral("^#EXTINF:SPL:(.*)")),
      QRegularExpression(QStringLiteral("^#EXTINF:(\\d+\\.\\d+),\\|(.*)")),
  };
  return patterns;
}

// What the directives before an item set for it; applied by the add step, then cleared.
struct TPending {
  bool HaveColor = false;
  TColor Color = 0;
  // pitUnknown stands for "no type asked for"; AddItem then keeps the type the item already has.
  TPlaylistItemType ItemType = pitUnknown;
  // Negative means unset, because 0 is a valid time: midnight.
  TDateTime FixTime = -1;
  QString SPLInfo;
  QString PipeInfo;
  double PipeDuration = 0;
  // Set by either EXTINF form. It tells the file line that follows to leave out automatic cue
  // detection.
  bool ExtInfo = false;
};

QStringList SplitFields(const QString& text) { return SplitQuotedFields(text, u'|'); }

// A number with "." or "," as decimal separator; `def` when it is none.
double ToNumber(const QString& text, double def) {
  // "3,5" gives 3.5. A text with both separators, such as "1,234.5", becomes "1.234.5", which is
  // no number, and so gives the default.
  bool ok = false;
  const double value = QString(text).trimmed().replace(u',', u'.').toDouble(&ok);
  return ok ? value : def;
}

// Milliseconds as seconds; negative and unreadable values give 0.
double MillisecondsField(const QString& text) { return std::max(0.0, ToNumber(text, 0)) / 1000.0; }

// Several codes share one type, for example 0, 7 and 8 all give music. A code without a case, such
// as 4, and a text that is no integer both give pitUnknown.
TPlaylistItemType PipeTypeCode(const QString& text) {
  bool ok = false;
  const int code = text.trimmed().toInt(&ok);
  if (!ok) return pitUnknown;
  switch (code) {
    case 0: case 7: case 8: return pitMusic;
    case 1: case 2: return pitJingle;
    case 3: return pitBreak;
    case 5: return pitDummy;
    case 6: case 9: return pitVoice;
    case 10: case 11: return pitAdvertising;
    default: return pitUnknown;
  }
}

void ApplySPLInfo(IPlaylistItem& item, const QString& info) {
  const QStringList f = SplitFields(info);
  // Index 6 is the highest one read below, so a shorter line is ignored whole rather than applied
  // in part.
  if (f.size() < 7) return;
  item.SetArtist(f[0]);
  item.SetTitle(f[1]);
  // The duration is in seconds, while the cue fields are in milliseconds: a field 2 of "180,5"
  // gives 180.5 s and a field 4 of "500" a cue-in at 0.5 s. An unreadable duration keeps the
  // item's own.
  item.SetDuration(ToNumber(f[2], item.GetDuration()));
  if (!item.IsCueable()) return;
  item.SetCuePosition(ptCueIn, MillisecondsField(f[4]));
  item.SetCuePosition(ptRamp1, MillisecondsField(f[5]));
  item.SetCuePosition(ptFadeOut, MillisecondsField(f[6]));
}

void ApplyPipeInfo(IPlaylistItem& item, const QString& info, double duration) {
  const QStringList f = SplitFields(info);
  // Fields up to index 14 are read, hence the minimum of 15. The duration is not among them: it
  // stands before the "|" in the EXTINF line and is passed in separately.
  if (f.size() < 15) return;
  item.SetDuration(duration);
  item.SetArtist(f[0]);
  item.SetTitle(f[1]);
  item.GetAttributes()->SetValue(QStringLiteral("SPL Category"), f[2]);
  // AddItem calls this after it has set the type of a TYPE directive, so the code in this field
  // has the last word when both are present.
  item.SetItemType(PipeTypeCode(f[6]));
  if (!item.IsCueable()) return;
  item.SetCuePosition(ptRamp1, MillisecondsField(f[7]));
  item.SetCuePosition(ptCueIn, MillisecondsField(f[10]));
  const double startNext = MillisecondsField(f[12]);
  item.SetCuePosition(ptStartNext, startNext);
  const double fade = MillisecondsField(f[11]);
  // Field 11 is a length counted from the start of the next item, not a position: 180000 and 3000
  // give a fade-out at 183 s. If either is 0, the fade-out is left untouched.
  if (startNext > 0 && fade > 0) item.SetCuePosition(ptFadeOut, startNext + fade);
  item.SetCuePosition(ptOutro, MillisecondsField(f[14]));
}

// Applies and clears what the directives before the item asked for, and appends it.
void AddItem(const Ref<IPlaylist>& result, const Ref<IPlaylistItem>& item, TPending& pending) {
  if (pending.HaveColor) item->SetColor(pending.Color);
  if (pending.ItemType != pitUnknown) item->SetItemType(pending.ItemType);
  result->Add(item);
  if (pending.FixTime >= 0) {
    item->SetTiming(timHard);
    item->SetFixTime(pending.FixTime);
  }
  // When both kinds of information are pending, the SPL form is used and the pipe form is dropped.
  if (!pending.SPLInfo.isEmpty()) ApplySPLInfo(*item, pending.SPLInfo);
  else if (!pending.PipeInfo.isEmpty()) ApplyPipeInfo(*item, pending.PipeInfo, pending.PipeDuration);
  // Reached only if nothing above raised. When the playlist refuses the item in Add, the settings
  // stay pending: the error item made for that line takes them, or, if that is refused as well, a
  // later item does.
  pending = TPending{};
}

Ref<IPlaylistItem> ErrorDummy(const Ref<IInstanceData>& instance, const QString& title, const QString& artist) {
  Ref<IPlaylistItem> dummy = FactoryOf(instance).CreateDummyPlaylistItem();
  dummy->SetTitle(title);
  dummy->SetArtist(artist);
  return dummy;
}

// The four end directives are treated alike: whichever comes first closes the innermost open
// level, without a check that it fits the directive that opened it. The parameter is an int
// because the search may also pass dCount.
bool IsEndDirective(int d) {
  return d == dEndContainer || d == dEndAdContainer || d == dEndRegionContainer || d == dEndRegion;
}

}  // namespace

// --- import ----------------------------------------------------------------------------------

const TClassInfo& TM3UPlaylistImporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TM3UPlaylistImporter, TBasePlaylistImporter>(
      {ClassIDAttribute(QStringLiteral("M3U")), ClassDescriptionAttribute(QStringLiteral("M3U Playlist")),
       SupportsExtensionAttribute(QStringLiteral("m3u"))});
  return info;
}

Ref<IPlaylist> TM3UPlaylistImporter::DoLoadPlaylist(const QString& iFilename, const Ref<IDatabase>& iReferenceDatabase,
                                                    TFileImportTasks iTasks, const Ref<IProgressIndicator>&) {
  Ref<IPlaylist> playlist = NewPlaylist();
  // A load that ended with an exception can have left items here, which would otherwise be put up
  // for approval under the next file's name.
  fCommandItems.clear();
  try {
    // The scope lies inside the try block, so the playlist's update has ended before the approval
    // below is asked for.
    TUpdateScope update(*playlist);
    LoadFile(playlist, iFilename, iTasks, iReferenceDatabase);
  } catch (const EAbort&) {
    throw;
  } catch (const ENestingTooDeep&) {
    throw;  // the caller names the file
  } catch (const Exception& e) {
    // The caller shows only which file failed; the cause goes to the system log.
    const QString cause = QStringLiteral("M3U import of %1: %2").arg(iFilename, e.Message());
    // The instance may offer no services, or services without a logger; the cause then goes to the
    // framework's error log.
    auto services = Supports<IInstanceServices>(GetInstance());
    if (Ref<ILogger> logger = services ? services->GetLogger() : nullptr) logger->SystemLog(lcError, cause);
    else LogFrameworkError(cause);
    throw EMessage(Tr("Error loading ") + iFilename);
  }
  // The commands of a file from elsewhere are held like actions until the user allows them (a
  // file saved here records them as this machine's). Asked with no lock held: the user may take
  // a while.
  std::vector<Ref<IActionList>> commands;
  for (const Ref<IPlaylistItem>& item : fCommandItems)
    for (Ref<IActionList>& list : ItemActionLists(item)) commands.push_back(std::move(list));
  fCommandItems.clear();
  ApproveFileActions(GetInstance(), iFilename, commands);
  return playlist;
}

void TM3UPlaylistImporter::LoadFile(const Ref<IPlaylist>& iResult, const QString& iFilename, TFileImportTasks iTasks,
                                    const Ref<IDatabase>& iReferenceDatabase) {
  TSource source;
  source.Lines = ReadImportLines(iFilename, TImportTextEncoding::System);
  // Relative names in the file are resolved against its own folder. An included file gets its own
  // TSource, and so its own folder, wherever the including file lies.
  source.Folder = QFileInfo(iFilename).absolutePath();
  source.Tasks = iTasks;
  source.ReferenceDatabase = iReferenceDatabase;
  // Depth 0 means that no container is open in this file. An included file starts at 0 too, so a
  // stray end directive in it cannot close a container of the file that includes it.
  LoadFromM3UData(iResult, source, 0);
}

QString TM3UPlaylistImporter::Resolve(const TSource& iSource, const QString& iPath) const {
  // The file system would end the name at the NUL and name something else (the file's own folder).
  if (iPath.contains(QChar(0)))
    throw EMessage(FillS(Tr("Line %s: a file name cannot hold a NUL character"), {QString::number(iSource.Next)}));
  return ResolveImportPath(iSource.Folder, iPath);
}

void TM3UPlaylistImporter::Include(const Ref<IPlaylist>& iResult, const QString& iFilename, TSource& ioSource) {
  const QString path = Resolve(ioSource, iFilename.trimmed());
  Ref<IPlaylist> included;
  if (FileStorageSupportsExtension(OwnClass(), QFileInfo(path).suffix())) {
    // Read here, with this file's tasks and database.
    TPlaylistFileLevel level(GetInstance(), path);
    // The file is loaded into a playlist of its own and appended only when that has succeeded, so
    // a failed include leaves none of its items in iResult.
    included = NewPlaylist();
    try {
      // LoadFile is called rather than DoLoadPlaylist, which would clear fCommandItems in the
      // middle of the outer load. This way the included file's commands join the same list and are
      // approved together with the outer file's.
      LoadFile(included, path, ioSource.Tasks, ioSource.ReferenceDatabase);
    } catch (const ENestingTooDeep& e) {
      // The included file is refused whole, at this line, as any other included format would be.
      throw EMessage(FillS(Tr("Error loading playlist: %s"), {FillS(QStringLiteral("%s: %s"), {path, e.Message()})}));
    }
  } else {
    included = FactoryOf(GetInstance()).CreatePlaylistFromFile(path);
  }
  iResult->Append(included, true);
}

// Reads on from the line after BEGINREGIONCONTAINER until the closing line has been taken or the
// source ends. Each region's contents are loaded by LoadFromM3UData from the same source, which
// stops after ENDREGION, so this loop goes on with the line behind it.
void TM3UPlaylistImporter::ReadRegions(const Ref<IRegionContainerPlaylistItem>& iContainer, TSource& ioSource,
                                       int iDepth) {
  static const QRegularExpression beginRegion(QStringLiteral("^#Velora BEGINREGION (\\d+)"));
  static const QRegularExpression endRegion(QStringLiteral("^#Velora\\s+ENDREGION$"));
  while (!ioSource.AtEnd()) {
    const QString line = ioSource.Take();
    if (line == QLatin1String("#Velora ENDREGIONCONTAINER")) return;
    const QRegularExpressionMatch m = beginRegion.match(line);
    // Whatever stands between the regions belongs to none of them and is passed over.
    if (!m.hasMatch()) continue;
    bool ok = false;
    const int region = m.captured(1).toInt(&ok);
    // The number is narrowed to uint8_t below: without the range check 256 would turn into region
    // 0 and 300 into region 44. A number too large for an int clears ok and is skipped in the same
    // way.
    if (ok && region >= 1 && region <= 255) {
      LoadFromM3UData(iContainer->GetContent(uint8_t(region)), ioSource, iDepth + 1);
      continue;
    }
    // A region the container cannot hold: its lines are passed over, the other regions stay.
    fWarnings->Add(FillS(Tr("Region %s skipped: regions are numbered 1 to 255"), {m.captured(1)}));
    // The condition does all the work: it takes lines until an ENDREGION has been consumed, and
    // asks AtEnd first so that nothing is taken past the end.
    while (!ioSource.AtEnd() && !endRegion.match(ioSource.Take().trimmed()).hasMatch()) {
    }
  }
}

// Handles one nesting level and calls itself for the contents of a container. The position lives
// in ioSource, so when the inner call returns after an end directive, the outer one continues with
// the next line. At depth 0 it runs to the end of the source.
void TM3UPlaylistImporter::LoadFromM3UData(const Ref<IPlaylist>& iResult, TSource& ioSource, int iDepth) {
  IFactory& factory = FactoryOf(GetInstance());
  const auto& directives = Directives();
  // Each level has its own settings: a COLOR before BEGINCONTAINER waits here for the container
  // and does not reach the items inside it.
  TPending pending;
  while (!ioSource.AtEnd()) {
    const QString raw = ioSource.Take();
    if (raw.isEmpty()) continue;
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    try {
      // Every directive begins with "#": a file line is told at once.
      int directive = line.startsWith(u'#') ? 0 : int(dCount);
      QRegularExpressionMatch m;
      for (; directive < dCount; ++directive) {
        m = directives[directive].match(line);
        if (m.hasMatch()) break;
      }
      // The test looks at the untrimmed line: a "#" in the first column makes an unmatched line a
      // comment, whereas one that follows blanks is taken as part of a file name.
      if (directive == dCount && !raw.startsWith(u'#')) {
        // A copy, so that leaving out the cue detection applies to this one file and not to the
        // rest of the source.
        TFileImportTasks tasks = ioSource.Tasks;
        if (pending.ExtInfo) tasks.Exclude(fitAutoCue);  // the cue points come with the EXTINF line
        AddItem(iResult, factory.CreatePlaylistItemFromFile(Resolve(ioSource, line), tasks, nullptr), pending);
        continue;
      }
      if (IsEndDirective(directive)) {
        if (iDepth > 0) return;
        fWarnings->Add(FillS(Tr("No container is open; line ignored: %s"), {line}));
        continue;
      }
      switch (directive) {
        case dBeginContainer: {
          Ref<IContainerPlaylistItem> container = factory.CreateContainerPlaylistItem();
          if (m.hasCaptured(2)) container->SetTitle(m.captured(2));
          TContainerLoadLevel level;
          // The contents are loaded before the container joins its parent. If the source ends
          // without an end directive, the call returns all the same and the container is added
          // with what it has.
          LoadFromM3UData(container->GetPlaylist(), ioSource, iDepth + 1);
          AddItem(iResult, container, pending);
          break;
        }
        case dBeginAdContainer: {
          auto container = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(CreateInstanceByClassID(
              factory.GetClasses(IID_IPlaylistItem), GetInstance(), QStringLiteral("AdContainer")));
          // The pointer is null if no object was created or if it lacks the ad container
          // interface. The handler below turns the exception into an error item.
          if (!container) throw EIntfCastError();
          container->SetTitle(m.captured(1));
          static const QRegularExpression iso(
              QStringLiteral("^(\\d\\d\\d\\d)-(\\d\\d)-(\\d\\d)T(\\d\\d):(\\d\\d):(\\d\\d)$"));
          const QString slot = m.captured(2);
          // An empty slot, or one in another form, gives 0. The exporter writes 0 as an empty slot
          // again, so "no slot" survives a save and a load.
          container->SetAdSlot(iso.match(slot).hasMatch() ? ISOToDateTime(slot, 0) : 0);
          container->SetAdBlock(m.captured(3).toInt());
          TContainerLoadLevel level;
          LoadFromM3UData(container->GetPlaylist(), ioSource, iDepth + 1);
          AddItem(iResult, container, pending);
          break;
        }
        case dBeginRegionContainer: {
          Ref<IRegionContainerPlaylistItem> container = factory.CreateRegionContainerPlaylistItem();
          if (m.hasCaptured(2)) container->SetTitle(m.captured(2));
          TContainerLoadLevel level;
          // The depth is passed on unchanged because ReadRegions adds the 1 itself when it loads a
          // region.
          ReadRegions(container, ioSource, iDepth);
          iResult->Add(container);  // what is pending waits for the next item
          break;
        }
        case dDummy:
        case dSilence: {
          Ref<IPlaylistItem> item;
          if (directive == dDummy) item = factory.CreateDummyPlaylistItem();
          else item = factory.CreateSilencePlaylistItem();
          // The first word after the directive is read as the duration and the rest as the title:
          // in "DUMMY 90 Station news" they are "90" and "Station news". A title can therefore not
          // stand without a duration.
          if (m.hasCaptured(2)) item->SetDuration(ParseTimeValue(m.captured(2)));
          if (m.hasCaptured(3)) item->SetTitle(m.captured(4));
          AddItem(iResult, item, pending);
          break;
        }
        case dBreak: {
          Ref<IPlaylistItem> item = factory.CreateBreakPlaylistItem();
          if (m.hasCaptured(2)) item->SetTitle(m.captured(2));
          AddItem(iResult, item, pending);
          break;
        }
        case dCommand: {
          Ref<ICommandPlaylistItem> item = factory.CreateCommandPlaylistItem();
          item->SetCommand(m.captured(3));
          if (m.hasCaptured(1)) item->SetTitle(m.captured(2));
          AddItem(iResult, item, pending);
          // Recorded after AddItem, so a command that the playlist refused is not put up for
          // approval.
          fCommandItems.push_back(item);
          break;
        }
        case dStream: {
          Ref<IStreamPlaylistItem> item = factory.CreateStreamPlaylistItem();
          item->SetURL(m.captured(4));
          // A "-" in place of the duration leaves the new item's own duration unchanged. Without a
          // title in brackets, the URL serves as the title.
          if (m.captured(1) != QLatin1String("-")) item->SetDuration(ParseTimeValue(m.captured(1)));
          item->SetTitle(m.hasCaptured(2) ? m.captured(3) : m.captured(4));
          AddItem(iResult, item, pending);
          break;
        }
        case dID: {
          Ref<IDatabase> database;
          if (auto services = Supports<IInstanceServices>(GetInstance())) {
            if (Ref<IDatabaseList> databases = services->GetDatabases()) {
              // The list is locked for the lookup alone. The reference taken here keeps the
              // database alive after that, and the item is created without the lock.
              TReadScope read(*databases);
              // A database named in the line must be found in the list; no other takes its place.
              // Without a name, the reference database comes first and then the first one in the
              // list.
              if (m.hasCaptured(2)) database = databases->FindByUniqueID(m.captured(3));
              else if (ioSource.ReferenceDatabase) database = ioSource.ReferenceDatabase;
              else if (databases->GetCount() > 0) database = databases->GetItem(0);
            }
          }
          // Covers an instance without services or without a database list, where the lookup above
          // did not run.
          if (!database && !m.hasCaptured(2)) database = ioSource.ReferenceDatabase;
          if (!database) {
            // Added directly and not through AddItem, so the pending settings are kept for a later
            // item.
            iResult->Add(ErrorDummy(GetInstance(), Tr("Invalid database"), QStringLiteral("Error")));
            break;
          }
          Ref<IPlaylistItem> item;
          // A failed lookup is handled here so that the error item carries the database's message
          // as its title, instead of the general import error with the raw line.
          try {
            auto connection = Supports<IDBConnection>(database);
            if (connection && connection->GetOptions().Contains(dboUseExternalIDs))
              item = connection->CreatePlaylistItemEx(m.captured(1), true);
            else
              item = database->CreatePlaylistItem(m.captured(1));
          } catch (const EAbort&) {
            throw;
          } catch (const Exception& e) {
            iResult->Add(ErrorDummy(GetInstance(), e.Message(), QStringLiteral("Error")));
            break;
          }
          AddItem(iResult, item, pending);
          break;
        }
        case dInclude:
          // What is pending is not handed to the included file; it waits for the next item of this
          // one.
          Include(iResult, m.captured(1), ioSource);
          break;
        case dFixTime: {
          const int h = m.captured(1).toInt(), n = m.captured(2).toInt(), s = m.captured(3).toInt();
          // The pattern checks only for two digits each, so "24:00:00" or "12:60:00" gets this far
          // and is refused here.
          if (h > 23 || n > 59 || s > 59) throw EConvertError(FillS(Tr("Invalid time: %s"), {line}));
          // A fraction of a day: 06:30:00 is 23400 seconds, and 23400 / 86400 is about 0.271.
          pending.FixTime = (h * 3600 + n * 60 + s) / 86400.0;
          break;
        }
        case dColor:
          pending.HaveColor = true;
          pending.Color = StrToColorDef(m.captured(1), TColor(0xFFFFFF));
          break;
        case dType:
          // An unknown key gives pitUnknown, which AddItem treats like no TYPE line at all.
          pending.ItemType = TEnum<TPlaylistItemType>::FromKey(m.captured(1), pitUnknown);
          break;
        case dExtInfSPL:
          pending.SPLInfo = m.captured(1);
          pending.ExtInfo = true;
          break;
        // This form needs a decimal point in the duration and a "|" after the comma. The common
        // "#EXTINF:180,Name" matches neither EXTINF pattern, so it is passed over as a comment and
        // the file keeps its full set of import tasks.
        case dExtInfPipe:
          pending.PipeDuration = ToNumber(m.captured(1), 0);
          pending.PipeInfo = m.captured(2);
          pending.ExtInfo = true;
          break;
        default:
          break;  // any other comment line
      }
    } catch (const EAbort&) {
      throw;
    } catch (const ENestingTooDeep&) {
      throw;  // the whole file is refused
    } catch (const Exception& e) {
      // A NUL cannot be stored in a title (nor in the XML of a playlist file).
      Ref<IPlaylistItem> error = ErrorDummy(
          GetInstance(), QStringLiteral("M3U IMPORT ERROR: ") + QString(raw).replace(QChar(0), QChar::ReplacementCharacter),
          QString());
      error->GetAttributes()->Add(QStringLiteral("Error Message=") + e.Message());
      try {
        // Inside a try block of its own, because an exception here would otherwise leave the loop
        // and end the import of the remaining lines.
        AddItem(iResult, error, pending);
        // A file refused where this line names it is also a warning (once: see below).
        if (dynamic_cast<const EPlaylistFileRefused*>(&e)) fWarnings->Add(e.Message());
      } catch (const Exception& refused) {
        // A container that holds only playing kinds refuses the dummy: the line is reported
        // here, and the container's other lines still load into it.
        fWarnings->Add(FillS(Tr("Line not imported: %s (%s)"), {raw, e.Message()}));
      }
    }
  }
}

// --- export ----------------------------------------------------------------------------------

int M3UExtInfLength(double iDuration, double iFadeEnd, double iCueOut) {
  // The earliest end wins, rounded up to whole seconds; a position of 0 counts as not set. A
  // duration of 200 with a fade end at 195.2 and a cue-out at 198 gives 196. The small deduction
  // keeps a tiny calculation error from adding a second: 180.0000000001 stays 180.
  double length = iDuration;
  if (iFadeEnd > 0 && iFadeEnd < length) length = iFadeEnd;
  if (iCueOut > 0 && iCueOut < length) length = iCueOut;
  return int(std::ceil(length - 1e-9));
}

const TClassInfo& TBaseM3UPlaylistExporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseM3UPlaylistExporter, TBasePlaylistExporter>();
  return info;
}

const TClassInfo& TM3UPlaylistExporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TM3UPlaylistExporter, TBaseM3UPlaylistExporter>(
      {ClassIDAttribute(QStringLiteral("M3U")), ClassDescriptionAttribute(QStringLiteral("M3U Playlist")),
       SupportsExtensionAttribute(QStringLiteral("m3u"))});
  return info;
}

TExtM3UPlaylistExporter::TExtM3UPlaylistExporter(Ref<IInstanceData> instance)
    : TBaseM3UPlaylistExporter(std::move(instance)) {
  // The one difference from the plain exporter: the flag adds the "#EXTM3U" header and an EXTINF
  // line before each file. The directives are the same.
  fExtM3U = true;
}

const TClassInfo& TExtM3UPlaylistExporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TExtM3UPlaylistExporter, TBaseM3UPlaylistExporter>(
      {ClassIDAttribute(QStringLiteral("ExtM3U")), ClassDescriptionAttribute(QStringLiteral("Extended M3U Playlist")),
       SupportsExtensionAttribute(QStringLiteral("m3u"))});
  return info;
}

void TBaseM3UPlaylistExporter::SavePlaylist(const Ref<IPlaylist>& iPlaylist, const QString& iFilename,
                                            const Ref<IProgressIndicator>&) {
  QStringList lines;
  if (fExtM3U) lines << QStringLiteral("#EXTM3U");
  // NoteLocation only ever clears this flag, so it has to be set again before the lines of each
  // save are built.
  fLocationsFitLegacyPage = true;
  SaveAsM3UData(iPlaylist, lines);
  // Only file names and stream URLs decide the encoding; a title outside the code page does not
  // switch the file to UTF-8. The importer reads both, since it tries UTF-8 before the legacy
  // page.
  if (fLocationsFitLegacyPage) {
    SaveLegacyTextFile(lines, iFilename);
  } else {
    // In the legacy page such a name would become "?" and name a file that does not exist.
    fWarnings->Add(FillS(Tr("File names cannot be written in the Windows-1252 code page; the playlist was "
                            "written in UTF-8: %s"),
                         {iFilename}));
    SaveUTF8TextFile(lines, iFilename);
  }
  // Its commands are this machine's: read back, they run.
  std::vector<Ref<IActionList>> commands;
  // Comes after the file has been written, so a save that raises records no commands. Other kinds
  // of item are left out, even if they have action lists.
  iPlaylist->Traverse([&](const Ref<IPlaylistItem>& item) {
    if (Supports<ICommandPlaylistItem>(item))
      for (Ref<IActionList>& list : ItemActionLists(item)) commands.push_back(std::move(list));
  });
  RecordSavedActions(GetInstance(), commands);
}

void TBaseM3UPlaylistExporter::NoteLocation(const QString& iLocation) {
  if (!FitsLegacyCodePage(iLocation)) fLocationsFitLegacyPage = false;
}

// Writes one level and calls itself between the begin and end lines of a container. The order of
// the tests matters: the general container interface is asked last, so that a region or ad
// container is written in its own form. An item that supports none of these interfaces yields no
// line.
void TBaseM3UPlaylistExporter::SaveAsM3UData(const Ref<IPlaylist>& iPlaylist, QStringList& ioLines) {
  // Fractions are cut off, not rounded: 12.9 is written as "12".
  auto seconds = [](double value) { return QString::number(int64_t(value)); };
  for (int i = 0; i < iPlaylist->GetCount(); ++i) {
    Ref<IPlaylistItem> item = iPlaylist->GetItem(i);
    if (auto file = Supports<IFilePlaylistItem>(item)) {
      if (fExtM3U) {
        const QString artist = item->GetArtist();
        const QString name = artist.isEmpty() ? item->GetTitle() : artist + QStringLiteral(" - ") + item->GetTitle();
        const int length = M3UExtInfLength(item->GetDuration(), item->GetCuePosition(ptFadeEnd),
                                           item->GetCuePosition(ptCueOut));
        ioLines << QStringLiteral("#EXTINF:%1,%2").arg(length).arg(name);
      }
      NoteLocation(file->GetFilename());
      ioLines << file->GetFilename();
    } else if (Supports<IBreakPlaylistItem>(item)) {
      ioLines << QStringLiteral("#Velora BREAK ") + item->GetTitle();
    } else if (Supports<IDummyPlaylistItem>(item)) {
      ioLines << QStringLiteral("#Velora DUMMY %1 %2").arg(seconds(item->GetDuration()), item->GetTitle());
    } else if (auto command = Supports<ICommandPlaylistItem>(item)) {
      ioLines << QStringLiteral("#Velora COMMAND [%1] %2").arg(item->GetTitle(), command->GetCommand());
    } else if (Supports<ISilencePlaylistItem>(item)) {
      ioLines << QStringLiteral("#Velora SILENCE %1 %2").arg(seconds(item->GetDuration()), item->GetTitle());
    } else if (auto stream = Supports<IStreamPlaylistItem>(item)) {
      NoteLocation(stream->GetURL());
      ioLines << QStringLiteral("#Velora STREAM %1 [%2] %3")
                     .arg(seconds(item->GetDuration()), item->GetTitle(), stream->GetURL());
    } else if (auto regions = Supports<IRegionContainerPlaylistItem>(item)) {
      ioLines << QStringLiteral("#Velora BEGINREGIONCONTAINER ") + item->GetTitle();
      // The counter is an int on purpose: a uint8_t would wrap from 255 to 0 and the loop would
      // not end. The range is the one ReadRegions accepts.
      for (int region = 1; region <= 255; ++region) {
        if (!regions->HasContent(uint8_t(region))) continue;
        ioLines << QStringLiteral("#Velora BEGINREGION %1").arg(region);
        SaveAsM3UData(regions->GetContent(uint8_t(region)), ioLines);
        ioLines << QStringLiteral("#Velora ENDREGION");
      }
      // ReadRegions compares this line literally, with a single blank and nothing behind it, so
      // the two texts must be changed together.
      ioLines << QStringLiteral("#Velora ENDREGIONCONTAINER");
    } else if (auto ad = Supports<IAdContainerPlaylistItem>(item)) {
      QString slot;
      if (const TDateTime value = ad->GetAdSlot(); value != 0) {
        const TDateTimeFields t = DecodeDateTime(value);
        // The layout has to match the expression that LoadFromM3UData tests the slot against; any
        // other would be read back as no slot.
        slot = QString::asprintf("%.04d-%.02d-%.02dT%.02d:%.02d:%.02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                                 t.Second);
      }
      ioLines << QStringLiteral("#Velora BEGINADCONTAINER \"%1\" %2 %3").arg(item->GetTitle(), slot).arg(ad->GetAdBlock());
      SaveAsM3UData(ad->GetPlaylist(), ioLines);
      ioLines << QStringLiteral("#Velora ENDADCONTAINER");
    } else if (auto container = Supports<IContainerPlaylistItem>(item)) {
      ioLines << QStringLiteral("#Velora BEGINCONTAINER ") + item->GetTitle();
      SaveAsM3UData(container->GetPlaylist(), ioLines);
      ioLines << QStringLiteral("#Velora ENDCONTAINER");
    }
  }
}

}  // namespace velora
