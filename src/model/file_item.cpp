/*
 * Turns an item's main, cache and backup locations into playable sources or raw file data, and
 * fills the item from its file name, sidecar files and stored form. Opening starts from a copy of
 * the three names, with placeholders expanded if the item asks for it, and tries cache, then file,
 * then backup, logging a warning before the backup is used. Operations on the file's contents go
 * through a handler picked by score and kept until the name changes or it is released. Fields are
 * guarded by the item's read and update scopes, while transfers and the approval of sidecar
 * actions run after the method's own scope has ended. Levels carry a marker for "not measured", so
 * both stored forms leave such levels out and restore the marker on loading.
 */
#include "model/file_item.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "application/database_location.h"
#include "application/external_code.h"
#include "application/file_manager.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/placeholders.h"
#include "base/clock.h"
#include "framework/conversions.h"
#include "framework/document_files.h"
#include "framework/error_log.h"
#include "framework/exception.h"
#include "framework/paths.h"
#include "framework/persistent_storage.h"
#include "framework/regexpr.h"
#include "framework/text_encoding.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "model/audio_source.h"
#include "model/item_helpers.h"

namespace velora {

namespace {

const QString kLevels = QStringLiteral("Levels");

bool IsLocal(const QString& location) { return GetFileLocationType(location) == fltLocal; }

IInstanceServices* Services(const Ref<IInstanceData>& instance) {
  return dynamic_cast<IInstanceServices*>(instance.get());
}

// Goes through milliseconds since the epoch, so the result is the local time of the same instant
// whatever time zone the file system entry was reported in.
TDateTime FileDateTime(const QFileInfo& info) {
  const auto ms = info.lastModified().toMSecsSinceEpoch();
  return SystemTimeToLocalDateTime(SystemTimePoint(std::chrono::milliseconds(ms)));
}

// A translated text whose "%s" places take the texts in order.
QString FillTexts(const char* text, const QStringList& values) {
  // Each value replaces the first "%s" still present, so the order of the values must match the
  // order in the text. A translation with fewer places than values simply ends the loop, and the
  // surplus values are dropped.
  QString result = Tr(text);
  for (const QString& value : values) {
    const qsizetype at = result.indexOf(QStringLiteral("%s"));
    if (at < 0) break;
    result.replace(at, 2, value);
  }
  return result;
}

// A translated text with one printf place, filled the same way in every locale.
QString FormatTr(const char* text, double value) {
  return QString::asprintf(Tr(text).toUtf8().constData(), value);
}

}  // namespace

const TClassInfo& TFilePlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TFilePlaylistItem, TCueablePlaylistItem>(
      {ClassIDAttribute(QStringLiteral("File")), ClassDescriptionAttribute(QStringLiteral("File"))});
  return info;
}

const TPersistentClass& TFilePlaylistItem::PersistentClass() {
  // The table is built once, on the first call. Each entry ties a stored name to a member, so
  // renaming a string here changes what existing stored items are matched against, while renaming
  // the member does not.
  static const TPersistentClass cls = TPersistentClass::Declare<TFilePlaylistItem>(
      &TCueablePlaylistItem::PersistentClass(), [](TFieldTable<TFilePlaylistItem>& f) {
        using T = TFilePlaylistItem;
        f.String(QStringLiteral("Filename"), &T::fFilename).WithFilter(FILTER_ITEM_FILENAMES).WithChange(CHANGE_ITEM_FIELDS);
        f.String(QStringLiteral("BackupFilename"), &T::fBackupFilename)
            .WithFilter(FILTER_ITEM_FILENAMES)
            .WithChange(CHANGE_ITEM_FIELDS);
        f.String(QStringLiteral("CacheFilename"), &T::fCacheFilename)
            .WithFilter(FILTER_ITEM_FILENAMES)
            .WithChange(CHANGE_ITEM_FIELDS);
        f.Integer(QStringLiteral("MaxAge"), &T::fMaxAge).WithFilter(FILTER_ITEM_PADDING);
        f.String(QStringLiteral("MaxAgeFilename"), &T::fMaxAgeFilename).WithFilter(FILTER_ITEM_PADDING);
      });
  return cls;
}

TFilePlaylistItem::TFilePlaylistItem(Ref<IInstanceData> instance) : TCueablePlaylistItem(std::move(instance)) {}

TFilePlaylistItem::~TFilePlaylistItem() = default;

// The handler was chosen by scoring this item under its old name, so it is dropped together with
// that name; the next GetFileTypeHandler call scores the classes again. Setting an equal name
// returns early and keeps both the handler and the change flags as they are.
void TFilePlaylistItem::SetFilename(const QString& iValue) {
  TUpdateScope update(*this);
  if (fFilename == iValue) return;
  fFileTypeHandler.reset();
  fFilename = iValue;
  fChanged |= CHANGE_ITEM_FIELDS;
}

// Compares the references, not the contents: a different object holding the same bytes still
// counts as a change. FileDataFor returns this object when the item's name denotes a RAM location.
void TFilePlaylistItem::SetRAMFileData(const Ref<IFileData>& iValue) {
  TUpdateScope update(*this);
  if (fRAMFileData == iValue) return;
  fRAMFileData = iValue;
  fChanged |= CHANGE_ITEM_FIELDS;
}

float TFilePlaylistItem::GetLevel(TLevelType iType) {
  TReadScope read(*this);
  // The bounds-checked access throws for a type outside the array instead of reading past it;
  // SetLevel does the same.
  return fLevels.at(size_t(iType));
}

void TFilePlaylistItem::SetLevel(TLevelType iType, float iValue) {
  TUpdateScope update(*this);
  float& level = fLevels.at(size_t(iType));
  if (level == iValue) return;
  level = iValue;
  fChanged |= CHANGE_ITEM_FIELDS;
}

// Prefers the instance's own system log; an instance without services or without a logger still
// gets its warning into the framework's error log.
void TFilePlaylistItem::LogWarning(const QString& text) {
  if (auto* services = Services(GetInstance()))
    if (auto logger = services->GetLogger()) {
      logger->SystemLog(lcWarning, text);
      return;
    }
  LogFrameworkError(text);
}

// --- locations -------------------------------------------------------------------------------

TFilePlaylistItem::TNames TFilePlaylistItem::ExpandedNames() {
  // The three names are copied under one read scope, so they belong to the same state of the item.
  // Expansion happens after the scope has closed, because it receives the item itself and the
  // instance and need not hold up writers.
  TNames names;
  bool expand = false;
  {
    TReadScope read(*this);
    names = {fFilename, fBackupFilename, fCacheFilename};
    expand = fOptions.Contains(pioExpandVariables);
  }
  if (!expand) return names;
  auto self = std::dynamic_pointer_cast<IInterface>(shared_from_this());
  auto expandOne = [&](const QString& name) { return ExpandLocationPlaceholders(name, GetInstance(), self); };
  return {expandOne(names.File), expandOne(names.Backup), expandOne(names.Cache)};
}

Ref<IFileData> TFilePlaylistItem::FileDataFor(const QString& location) {
  // The test looks at the item's own name, not at the location passed in. For a RAM item every
  // location therefore yields the same in-memory data, and a missing object is an error rather
  // than a reason to ask the file manager.
  if (GetFileLocationType(GetFilename()) == fltRAM) {
    Ref<IFileData> data = GetRAMFileData();
    if (!data) throw Exception(QStringLiteral("No data in memory for %1").arg(GetFilename()));
    return data;
  }
  auto* services = Services(GetInstance());
  Ref<IFileManager> manager = services ? services->GetFileManager() : nullptr;
  if (!manager) throw Exception(QStringLiteral("No file manager"));
  Ref<IFileData> data = manager->CreateFileDataForFile(location);
  // A transfer still running is awaited; one that brings nothing new for the HTTP time-out ends
  // the wait with an error, so that the caller can go on to the backup.
  int timeoutMs = 10000;
  if (services && services->GetConfig())
    timeoutMs = services->GetConfig()->ReadInteger(ccMain, QStringLiteral("Options"), QStringLiteral("HTTPTimeout"), 10000);
  // The time-out measures silence, not total time. With 10000 ms, a transfer of one minute
  // succeeds as long as its position moves at least once in every ten seconds, since each movement
  // restarts the count. The monotonic clock keeps changes of the system time out of this. The
  // calling thread is blocked throughout, polling every 10 ms.
  Clock& clock = Clock::Current();
  int64_t lastProgress = clock.MonotonicMs();
  int64_t position = data->GetDownloadPosition();
  while (data->IsIncomplete()) {
    const int64_t now = data->GetDownloadPosition();
    if (now != position) {
      position = now;
      lastProgress = clock.MonotonicMs();
    } else if (clock.MonotonicMs() - lastProgress >= timeoutMs) {
      throw Exception(QStringLiteral("No data received from %1 for %2 ms").arg(location).arg(timeoutMs));
    }
    clock.SleepFor(std::chrono::milliseconds(10));
  }
  // A transfer that failed keeps its error for the first reader: it is raised here, naming the
  // location.
  try {
    data->GetSize();
  } catch (const std::exception& e) {
    throw Exception(QStringLiteral("%1: %2").arg(location, ErrorText(e)));
  }
  return data;
}

// Chooses between letting the device open the path itself and handing it data from the file
// manager. Only a local path can be opened directly, and only when the item opts out of the
// manager or there is no enabled one; every other location goes through FileDataFor and its
// waiting.
Ref<IAudioSource> TFilePlaylistItem::BuildSourceFrom(const Ref<IPlaybackDevice>& device, const QString& location) {
  auto self = std::dynamic_pointer_cast<IPlaylistItem>(shared_from_this());
  bool direct = false;
  if (IsLocal(location)) {
    auto* services = Services(GetInstance());
    Ref<IFileManager> manager = services ? services->GetFileManager() : nullptr;
    direct = GetOptions().Contains(pioNoFileManager) || !manager || !manager->GetEnabled();
  }
  if (direct) return device->BuildFileSource(self, location);
  return device->BuildFileDataSource(self, FileDataFor(location));
}

Ref<IAudioSource> TFilePlaylistItem::BuildSource(const TPlaybackDeviceArray& iDevices) {
  // Only the first device is used, so an empty list or a null first entry is rejected before any
  // location is opened.
  if (iDevices.empty() || !iDevices.front()) throw EListError(QStringLiteral("List index out of bounds (0)"));
  const Ref<IPlaybackDevice> device = iDevices.front();
  const TNames names = ExpandedNames();
  bool tryCache = false;
  if (!names.Cache.isEmpty()) {
    // Times and sizes can be compared only when both names are local; with a remote name on either
    // side the cache is tried unconditionally.
    if (!IsLocal(names.File) || !IsLocal(names.Cache)) {
      tryCache = true;
    } else {
      // The copy must look identical to the file. If both times are valid and differ, even by a
      // second, it is skipped; if the times agree, the sizes must agree too. When one of the two
      // does not exist there is nothing to compare, so the cache is tried: a missing file can then
      // still play from its copy, and a missing copy fails below and leads on to the file.
      const QFileInfo file(names.File), cache(names.Cache);
      const QDateTime fileTime = file.exists() ? file.lastModified() : QDateTime();
      const QDateTime cacheTime = cache.exists() ? cache.lastModified() : QDateTime();
      if (fileTime.isValid() && cacheTime.isValid() && fileTime != cacheTime) tryCache = false;
      else if (file.exists() && cache.exists()) tryCache = file.size() == cache.size();
      else tryCache = true;  // a size that cannot be read does not rule the copy out
    }
  }
  if (tryCache) {
    try {
      return BuildSourceFrom(device, names.Cache);
    } catch (...) {
      // The copy is only a shortcut; the file itself follows.
    }
  }
  try {
    return BuildSourceFrom(device, names.File);
  } catch (const std::exception& e) {
    // Without a backup the original error goes to the caller unchanged. With one, it survives only
    // in the warning, because the caller will see the outcome of the backup instead.
    if (names.Backup.isEmpty()) throw;
    LogWarning(FillTexts("Error opening %s: %s. Trying backup file: %s", {names.File, ErrorText(e), names.Backup}));
  }
  // This stands outside any try block, so a failure of the backup, the last location left, reaches
  // the caller.
  return BuildSourceFrom(device, names.Backup);
}

// Follows the same cache, file, backup order as BuildSource, but returns the data rather than a
// device source. A non-empty cache name is tried straight away, without comparing times and sizes,
// and its failure is silent.
Ref<IFileData> TFilePlaylistItem::CreateFileData() {
  const TNames names = ExpandedNames();
  if (!names.Cache.isEmpty()) {
    try {
      return FileDataFor(names.Cache);
    } catch (...) {
    }
  }
  try {
    return FileDataFor(names.File);
  } catch (const std::exception& e) {
    if (names.Backup.isEmpty()) throw;
    LogWarning(FillTexts("Error opening %s: %s. Trying backup file: %s", {names.File, ErrorText(e), names.Backup}));
  }
  return FileDataFor(names.Backup);
}

// The first location that can supply a date wins, in the order cache, file, backup. Database
// locations are asked through DatabaseFileDate, local ones through the file system, and all other
// kinds are passed over. The date is meaningful only when the result is true.
bool TFilePlaylistItem::GetFileDate(TDateTime& oDate) {
  const TNames names = ExpandedNames();
  for (const QString& name : {names.Cache, names.File, names.Backup}) {
    if (name.isEmpty()) continue;
    if (GetFileLocationType(name) == fltDatabase) {
      if (DatabaseFileDate(GetInstance(), name, oDate)) return true;
      continue;
    }
    if (!IsLocal(name)) continue;
    const QFileInfo info(name);
    if (info.exists()) {
      oDate = FileDateTime(info);
      return true;
    }
  }
  return false;
}

// Throws when the watched file is older than the limit in minutes, and returns normally otherwise.
// A separate file may be watched in place of the item's own.
void TFilePlaylistItem::CheckMaxAge() {
  QString name;
  int maxAge = 0;
  {
    TReadScope read(*this);
    maxAge = fMaxAge;
    name = fMaxAgeFilename.isEmpty() ? fFilename : fMaxAgeFilename;
  }
  // Zero switches the check off. A location that is not local, a missing file or an unreadable
  // time also passes, so this method does not report an absent file.
  if (maxAge == 0 || !IsLocal(name)) return;
  const QFileInfo info(name);
  if (!info.exists() || !info.lastModified().isValid()) return;
  const auto now = Clock::Current().SystemNow();
  const double ageMs = double(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() -
                              info.lastModified().toMSecsSinceEpoch());
  // For example, a file changed 5400000 ms ago is 90 minutes old: a limit of 60 throws, while a
  // limit of 90 does not, because the age must exceed it.
  const double minutes = ageMs / 60000.0;
  if (minutes > maxAge) throw Exception(FormatTr("File is too old: %.2f minutes", minutes));
}

// --- tilde, handler, auto cue ----------------------------------------------------------------

TCuePositionTypes TFilePlaylistItem::UpdateTilde() {
  // Reads a number of seconds before the end from the file name and sets the cue positions the
  // factory options ask for. The returned set names the positions written, which lets the importer
  // keep the auto cue from overwriting them. An empty set means no tilde marker or no option that
  // uses it.
  TCuePositionTypes result;
  QString name = GetFilename();
  const int dot = int(name.lastIndexOf(u'.'));
  const int slash = int(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')));
  // The extension is cut only when the last dot lies after the last separator, so a dot in a
  // folder name is left alone. "song~12.5.mp3" becomes "song~12.5", where the pattern, anchored at
  // the end, finds 12.5.
  if (dot > slash) name = name.left(dot);
  const QRegularExpressionMatch match =
      SystemExpression(QStringLiteral("~(\\d+(\\.(\\d+))?)$")).match(name);
  if (!match.hasMatch()) return result;
  const double seconds = match.captured(1).toDouble();
  // Counts back from the end, so the duration must be known before this method is called: with a
  // duration of 200 and "~12.5" the position is 187.5.
  const TTimeValue at = GetDuration() - seconds;
  const TFileImportOptions options = FactoryOf(GetInstance()).GetFileImportOptions();
  // One scope spans up to three SetCuePosition calls, so the positions change as one update.
  TUpdateScope update(*this);
  if (options.Contains(fioTildeAsStartNext)) {
    SetCuePosition(ptStartNext, at);
    result.Include(ptStartNext);
  }
  if (options.Contains(fioTildeAsOutro)) {
    SetCuePosition(ptOutro, at);
    result.Include(ptOutro);
  }
  if (options.Contains(fioTildeAsFadeOut)) {
    SetCuePosition(ptFadeOut, at);
    result.Include(ptFadeOut);
  }
  return result;
}

// Returns the kept handler if there is one. Otherwise every registered class scores the item, and
// the highest score above zero gets to create the handler; a score of zero, or a class without the
// handler interface, can never win.
Ref<IFileTypeHandler> TFilePlaylistItem::GetFileTypeHandler() {
  TUpdateScope update(*this);
  if (fFileTypeHandler) return fFileTypeHandler;
  IFactory& factory = FactoryOf(GetInstance());
  auto self = std::dynamic_pointer_cast<IFilePlaylistItem>(shared_from_this());
  Ref<IFactoryClass> best;
  int bestScore = 0;
  for (const auto& cls : factory.GetClasses(QString::fromLatin1(IFileTypeHandler::IID))) {
    auto handlerClass = std::dynamic_pointer_cast<IFileTypeHandlerClass>(cls);
    const int score = handlerClass ? handlerClass->SupportsItem(self) : 0;
    if (score > bestScore) {  // ties keep the earlier class
      best = cls;
      bestScore = score;
    }
  }
  if (!best) {
    // Nothing handles the file: a plain handler that reports every operation as not supported.
    auto plain = CreateObject<TBaseFileTypeHandler>(GetInstance());
    // This handler is returned without being kept, so each later call scores the classes again and
    // can pick up one that supports the item by then.
    plain->SetItem(this);
    return plain;
  }
  auto handler = std::dynamic_pointer_cast<IFileTypeHandler>(best->CreateInstance(GetInstance()));
  if (!handler) throw EIntfCastError(QStringLiteral("Interface not supported"));
  // The handler works on this item, so it is attached before it is stored or returned.
  handler->SetItem(this);
  fFileTypeHandler = handler;
  return handler;
}

// Drops only the item's own reference; a caller still holding the handler keeps it alive, and the
// next request creates a new one.
void TFilePlaylistItem::ReleaseFileTypeHandler() {
  TUpdateScope update(*this);
  fFileTypeHandler.reset();
}

// The capability is checked first, so a file type that cannot supply tags gives an empty text
// instead of a failing call.
QString TFilePlaylistItem::GetFileTagData(const QString& iTag) {
  auto handler = GetFileTypeHandler();
  if (!handler->GetCapabilities().Contains(fthcGetTagData)) return {};
  return handler->GetTagData(iTag);
}

// Searches one position on explicit request. Unlike the import, which quietly skips this step when
// no engine is registered, it throws, so the caller learns why nothing was found.
void TFilePlaylistItem::AutoSearchPosition(TCuePositionType iType) {
  IFactory& factory = FactoryOf(GetInstance());
  const QString guid = QString::fromLatin1(IAutoCueEngine::IID);
  if (factory.GetClasses(guid).empty()) throw Exception(Tr("Auto Cue is not available."));
  auto engine = std::dynamic_pointer_cast<IAutoCueEngine>(factory.CreateObject(guid, 0));
  if (!engine) throw EIntfCastError(QStringLiteral("Interface not supported"));
  TCuePositionTypes types;
  types.Include(iType);
  engine->PerformAutoCueSelective(std::dynamic_pointer_cast<IFilePlaylistItem>(shared_from_this()), types);
}

void TFilePlaylistItem::GetValidationErrors(QStringList& oErrors) {
  TCueablePlaylistItem::GetValidationErrors(oErrors);
  if (fFilename.isEmpty()) oErrors << Tr("Filename/URL must not be empty.");
}

// --- sidecars --------------------------------------------------------------------------------

QString TFilePlaylistItem::VMDFilename(bool forLoading) {
  // The suffix is added to the complete file name: "song.mp3" has the sidecar "song.mp3.vmd". With
  // a sidecar folder configured, saving always goes there, while loading uses it only if the
  // sidecar exists there and otherwise looks beside the audio file. Files of the same name from
  // different directories share one sidecar in that folder.
  const QString filename = GetFilename();
  const QString folder = FactoryOf(GetInstance()).GetVMDFolder();
  if (!folder.isEmpty()) {
    QString inFolder = folder;
    if (!inFolder.endsWith(u'/') && !inFolder.endsWith(u'\\')) inFolder += u'/';
    inFolder += QFileInfo(filename).fileName() + QStringLiteral(".vmd");
    if (!forLoading || QFileInfo::exists(inFolder)) return inFolder;
  }
  return filename + QStringLiteral(".vmd");
}

// Returns true when a sidecar filled the item, which the importer takes as the end of its work, so
// tags and duration are then not read. False means there was none, or that it could not be loaded.
bool TFilePlaylistItem::LoadVMD() {
  QString path;
  {
    TUpdateScope update(*this);
    if (!IsLocal(fFilename) || fFilename.isEmpty()) return false;
    path = VMDFilename(true);
    // The older record is consulted only when no VMD sidecar exists; a VMD that fails to load does
    // not lead to it. The update scope is still held during this call, which LoadDBE relies on
    // when it writes the fields directly.
    if (!QFileInfo::exists(path)) return LoadDBE();
    // Loading replaces the stored fields, including the name, so the name is put aside here and
    // put back on success and on failure alike.
    const QString filename = fFilename;
    try {
      auto doc = CreateXMLDocFromFile(path);
      LoadFromXML(doc->GetDocumentElement());
      // The sidecar describes this file wherever it was written: the item keeps its own name.
      fFilename = filename;
    } catch (const std::exception& e) {
      fFilename = filename;
      LogWarning(FillTexts("Error loading VMD file %s: %s", {path, ErrorText(e)}));
      return false;
    }
  }
  // A sidecar travels with its audio file from wherever that came: the actions it gives the item
  // run only when this machine saved them or the user allows them. The user may be asked, so the
  // item's lock is not held here.
  ApproveFileActions(GetInstance(), path, ItemActionLists(std::dynamic_pointer_cast<IPlaylistItem>(shared_from_this())));
  return true;
}

bool TFilePlaylistItem::LoadDBE() {
  // Here the extension is replaced, not extended: "song.mp3" has the record "song.DBE". A name
  // without an extension just gets the suffix.
  const int dot = int(fFilename.lastIndexOf(u'.'));
  const int slash = int(std::max(fFilename.lastIndexOf(u'/'), fFilename.lastIndexOf(u'\\')));
  const QString path = (dot > slash ? fFilename.left(dot) : fFilename) + QStringLiteral(".DBE");
  if (!QFileInfo::exists(path)) return false;
  try {
    // The record is the file's first line.
    QByteArray bytes = ReadRegularFile(path);
    if (const qsizetype end = bytes.indexOf('\n'); end >= 0) bytes.truncate(end);
    while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
    QString record = DecodeUtf8OrLegacy(bytes);
    // Turns the bracketed record into lines of key and value: "[TITLE]Song[LENGTH]200" becomes
    // "TITLE=Song" and "LENGTH=200". Characters 2 and 3 stand for literal brackets inside values,
    // and must be converted after the real brackets, or they would be taken for key delimiters.
    record.replace(u'[', u'\n').replace(u']', u'=');
    record.replace(QChar(2), u'[').replace(QChar(3), u']');
    const bool compat = UseCompat3x();
    auto time = [&](const QString& text) { return StorageTextToTimeValue(compat, text, 0); };
    const TTimeValue duration = fDuration;
    TTimeValue cueOut = 0;
    for (const QString& line : record.split(u'\n')) {
      const int eq = int(line.indexOf(u'='));
      // Skips pieces without a key, such as the empty one before the first bracket. Splitting at
      // the first equals sign leaves later ones in the value.
      if (eq <= 0) continue;
      const QString key = line.left(eq);
      const QString value = line.mid(eq + 1);
      // Fade-out and link-out are stored as distances from the end, which is the cue-out if set
      // and the duration otherwise. With MARKOUT 180, a FADEOUT of 5 gives 175; with only a LENGTH
      // of 200 it gives 195. It is evaluated when the key is met, so only MARKOUT and LENGTH
      // entries earlier in the record count.
      auto endBase = [&] { return fCuePosition[ptCueOut] > 0 ? fCuePosition[ptCueOut] : fDuration; };
      if (key == QLatin1String("TITLE")) fTitle = value;
      else if (key == QLatin1String("PERFORMER")) fArtist = value;
      else if (key == QLatin1String("LENGTH")) fDuration = StorageTextToTimeValue(compat, value, duration);
      else if (key == QLatin1String("INFO")) fComment = value;
      else if (key == QLatin1String("RAMPOUT")) fEndType = value;
      else if (key == QLatin1String("CLASS")) {
        static const QList<QPair<QString, TPlaylistItemType>> kinds{
            {QStringLiteral("Music"), pitMusic},           {QStringLiteral("News"), pitNews},
            {QStringLiteral("Commercial"), pitAdvertising}, {QStringLiteral("Cart"), pitJingle},
            {QStringLiteral("Magazine"), pitShow},         {QStringLiteral("Promotion"), pitPromo}};
        // A class name not in the table leaves the item type as it was.
        for (const auto& [name, type] : kinds)
          if (value == name) fItemType = type;
      } else if (key == QLatin1String("MUSICID") || key == QLatin1String("MOTIVE")) {
        // MUSICID outranks MOTIVE in either order: it overwrites an ID already set, while MOTIVE
        // only fills an empty one.
        if (!value.isEmpty() && (key == QLatin1String("MUSICID") || fExternalID.isEmpty())) fExternalID = value;
      } else if (key == QLatin1String("PLAYOUTGAIN")) fAmplification = float(StrToFloatAnySepDef(value, 0));
      else if (key == QLatin1String("INTRO")) fCuePosition[ptRamp1] = time(value);
      else if (key == QLatin1String("INTRO2")) fCuePosition[ptRamp2] = time(value);
      else if (key == QLatin1String("MARKIN")) fCuePosition[ptCueIn] = time(value);
      else if (key == QLatin1String("MARKOUT")) cueOut = fCuePosition[ptCueOut] = time(value);
      else if (key == QLatin1String("FADEIN")) {
        // The fade-in is a length counted from the cue-in known so far: MARKIN 2 followed by
        // FADEIN 1.5 puts the position at 3.5. Zero sets nothing.
        if (time(value) > 0) fCuePosition[ptFadeIn] = fCuePosition[ptCueIn] + time(value);
      } else if (key == QLatin1String("FADEOUT")) {
        if (time(value) > 0) fCuePosition[ptFadeOut] = endBase() - time(value);
      } else if (key == QLatin1String("LINKOUT")) {
        if (time(value) > 0) fCuePosition[ptStartNext] = endBase() - time(value);
      } else if (key == QLatin1String("ALBUM")) {
        if (!value.isEmpty()) fAttributesAdapter->SetValue(QStringLiteral("Album"), value);
      } else if (key == QLatin1String("CORRESPONDENT")) {
        if (!value.isEmpty()) fAttributesAdapter->SetValue(QStringLiteral("Correspondent"), value);
      }
    }
    (void)cueOut;
    // The fields were written directly, bypassing the setters that flag their own changes, so
    // every change bit is raised at once.
    fChanged |= 0xFFFFFFFFu;
    return true;
  } catch (const std::exception& e) {
    LogWarning(QStringLiteral("Error DBE file %1: %2").arg(path, ErrorText(e)));
    return false;
  }
}

// Does nothing for an empty or non-local name. The path is worked out between two read scopes, and
// the second one covers building and writing the document, so the sidecar shows one consistent
// state of the item.
void TFilePlaylistItem::SaveVMD() {
  QString path;
  {
    TReadScope read(*this);
    if (!IsLocal(fFilename) || fFilename.isEmpty()) return;
  }
  path = VMDFilename(false);
  {
    TReadScope read(*this);
    auto doc = CreateXMLDoc();
    doc->SetDocumentElement(SaveAsXML(doc, FILTER_ITEM_FILENAMES | FILTER_ITEM_DATABASE));
    doc->SaveToFile(path, true);  // written beside and renamed over the old one
  }
  // The actions written are this machine's: read back from the sidecar, they run.
  RecordSavedActions(GetInstance(), ItemActionLists(std::dynamic_pointer_cast<IPlaylistItem>(shared_from_this())));
}

// --- stored form -----------------------------------------------------------------------------

void TFilePlaylistItem::DoLoadFromXML(const Ref<ISXMLNode>& element) {
  TCueablePlaylistItem::DoLoadFromXML(element);
  // Levels absent from the element must read as not measured, not as values left over from before
  // the load.
  fLevels.fill(kLevelNotMeasured);
  auto children = element->GetChildNodes();
  for (int i = 0; i < children->GetCount(); ++i) {
    auto child = children->GetItem(i);
    if (!child->IsElement()) continue;
    // A "URL" child also supplies the file name. It is handled after the inherited load, so it
    // wins over a name set there.
    if (child->GetNodeName() == QLatin1String("URL")) {
      fFilename = child->GetNodeText();
    } else if (child->GetNodeName() == kLevels) {
      auto levels = child->GetChildNodes();
      for (int j = 0; j < levels->GetCount(); ++j) {
        auto level = levels->GetItem(j);
        if (!level->IsElement()) continue;
        TLevelType type;
        // An unknown level name is ignored, and a text that is not a number falls back to the
        // not-measured marker.
        if (TEnum<TLevelType>::TryFromKey(level->GetNodeName(), type))
          fLevels[size_t(type)] = float(StrToFloatAnySepDef(level->GetNodeText(), kLevelNotMeasured));
      }
    }
  }
}

void TFilePlaylistItem::DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) {
  TCueablePlaylistItem::DoSaveToXML(element, filter);
  Ref<ISXMLNode> levels;
  for (int type = ltPeak; type <= ltLoudness; ++type) {
    // The marker is compared exactly, which works because it is assigned and never calculated. The
    // parent element is created at the first measured level, so an item without any writes no
    // empty element. Values keep three decimals: -14.23456 is written as -14.235.
    if (fLevels[size_t(type)] == kLevelNotMeasured) continue;
    if (!levels) levels = element->AddChild(kLevels, QString());
    levels->AddChild(TEnum<TLevelType>::ToKey(TLevelType(type)), QString::number(fLevels[size_t(type)], 'f', 3));
  }
}

void TFilePlaylistItem::DoLoad(const Ref<IPersistentObject>& tree) {
  TCueablePlaylistItem::DoLoad(tree);
  fLevels.fill(kLevelNotMeasured);
  Ref<IPersistentObject> levels;
  // A tree without the levels object is normal, since DoSave creates it only for measured levels;
  // all of them then stay at the marker set above.
  if (!tree->FindObject(kLevels, levels)) return;
  for (int type = ltPeak; type <= ltLoudness; ++type)
    fLevels[size_t(type)] = float(levels->FindNumber(TEnum<TLevelType>::ToKey(TLevelType(type)), kLevelNotMeasured));
}

Ref<IPersistentObject> TFilePlaylistItem::DoSave(uint32_t filter) {
  auto tree = TCueablePlaylistItem::DoSave(filter);
  Ref<IPersistentObject> levels;
  for (int type = ltPeak; type <= ltLoudness; ++type) {
    if (fLevels[size_t(type)] == kLevelNotMeasured) continue;
    if (!levels) levels = tree->CreateObject(kLevels);
    // Passed on as a number without the three-decimal rounding of the XML form.
    levels->SetNumber(TEnum<TLevelType>::ToKey(TLevelType(type)), fLevels[size_t(type)]);
  }
  return tree;
}

void TFilePlaylistItem::DoAssign(TSerializableObject& source, bool copy) {
  TCueablePlaylistItem::DoAssign(source, copy);
  if (auto* other = dynamic_cast<TFilePlaylistItem*>(&source)) {
    // Both items refer to the same in-memory data afterwards; the bytes are not duplicated,
    // whatever the copy flag says. A source of another class leaves this data and the levels
    // untouched.
    fRAMFileData = other->fRAMFileData;
    fLevels = other->fLevels;
  }
}

}  // namespace velora
