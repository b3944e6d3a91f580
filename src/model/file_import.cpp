#include "model/file_import.h"

#include <QFileInfo>
#include <QHash>

#include "application/database_list.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "framework/document_files.h"
#include "framework/error_log.h"
#include "framework/exception.h"
#include "framework/paths.h"
#include "framework/regexpr.h"
#include "framework/text_encoding.h"
#include "framework/time_values.h"
#include "framework/xml_document.h"
#include "model/audio_engine.h"
#include "model/container_items.h"
#include "model/file_item.h"
#include "model/simple_items.h"

namespace velora {

namespace {

// Cue points a file name carries as «title [c1-c2-c3-c4]».
struct TNameCues {
  bool Found = false;
  int C[4] = {0, 0, 0, 0};
};

void LogImportError(const Ref<IInstanceData>& instance, const QString& filename, const std::exception& e) {
  const QString text = QStringLiteral("File import of %1: %2").arg(filename, ErrorText(e));
  if (auto* services = dynamic_cast<IInstanceServices*>(instance.get()))
    if (auto logger = services->GetLogger()) {
      logger->SystemLog(lcWarning, text);
      return;
    }
  LogFrameworkError(text);
}

// The patterns are a handful of fixed texts, matched for every file item of a list: compiling
// them (with the JIT) per item cost most of a log's import. Each thread keeps its compiled copies.
QRegularExpressionMatch MatchWhole(const QString& pattern, const QString& text) {
  thread_local QHash<QString, QRegularExpression> compiled;
  auto it = compiled.constFind(pattern);
  if (it == compiled.constEnd()) it = compiled.insert(pattern, SystemExpression(pattern));
  return it->match(text);
}

// Artist, title and year from the working title; the name cues from its end.
void ParseFilename(IFilePlaylistItem& item, QString title, TNameCues& cues) {
  auto m = MatchWhole(QStringLiteral("^(.*)\\s+\\[(\\d+)-(\\d+)-(\\d+)-(\\d+)\\]$"), title);
  if (m.hasMatch()) {
    title = m.captured(1);
    for (int i = 0; i < 4; ++i) cues.C[i] = m.captured(i + 2).toInt();
    cues.Found = true;
    item.SetTitle(title);
  }
  for (const QString& pattern : {QStringLiteral("^(.*)\\s+--\\s+(.*)~.*"), QStringLiteral("^(.*)\\s+--\\s+(.*)")}) {
    m = MatchWhole(pattern, title);
    if (m.hasMatch()) {
      item.SetArtist(m.captured(1));
      item.SetTitle(m.captured(2));
      return;
    }
  }
  // «Artist - Title - 1999»: the year only when the text before it still holds a separator.
  auto year = MatchWhole(QStringLiteral("^(.*)\\s+-\\s+(\\d\\d\\d\\d)$"), title);
  if (year.hasMatch()) {
    auto before = MatchWhole(QStringLiteral("^(.*)\\s+-\\s+(.*)$"), year.captured(1));
    if (before.hasMatch()) {
      item.SetArtist(before.captured(1));
      item.SetTitle(before.captured(2));
      // Stored under its English name whatever the language (the translated name is an alias).
      item.GetAttributes()->SetValue(QStringLiteral("Year"), year.captured(2));
      return;
    }
  }
  m = MatchWhole(QStringLiteral("^(.*)\\s+-\\s+(.*)"), title);
  if (m.hasMatch()) {
    item.SetArtist(m.captured(1));
    item.SetTitle(m.captured(2));
    return;
  }
  m = MatchWhole(QStringLiteral("^(\\d+\\s+)?\\((.*)\\)\\s+(\\d\\d\\?\\s+)?(.*)"), title);
  if (m.hasMatch()) {
    item.SetArtist(m.captured(2));
    item.SetTitle(m.captured(4));
  }
}

float PeakTargetLevel(const Ref<IInstanceData>& instance) {
  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  if (!services || !services->GetConfig()) return 0;
  return services->GetConfig()->ReadFloat(ccMain, QStringLiteral("Normalization"), QStringLiteral("PeakTargetLevel"), 0);
}

// Steps 11 to 20: the file's own data. An error ends them; the item keeps what it has.
void FillFromFile(const Ref<IInstanceData>& instance, const Ref<TFilePlaylistItem>& item, const QString& filename,
                  TFileImportTasks tasks, const TNameCues& cues) {
  IFactory& factory = FactoryOf(instance);
  auto handler = item->GetFileTypeHandler();
  const TFileTypeHandlerCapabilities caps = handler->GetCapabilities();
  if (tasks.Contains(fitTags) && caps.Contains(fthcReadTags) && handler->ReadTags()) return;
  item->SetItemType(factory.GetDefaultItemType());
  if (tasks.Contains(fitDuration) && caps.Contains(fthcReadDuration)) handler->ReadDuration();
  TCuePositionTypes autoCue{ptCueIn, ptFadeOut, ptCueOut};
  bool amplificationFound = false;
  if (tasks.Contains(fitNativeTags) && caps.Contains(fthcReadNativeTags)) {
    bool markersFound = false;
    handler->ReadNativeTagsEx(markersFound, amplificationFound);
    if (markersFound) autoCue = {};
  }
  if (tasks.Contains(fitTilde)) {
    const TCuePositionTypes set = item->UpdateTilde();
    for (int k = 0; k <= int(ptAnchor); ++k)
      if (set.Contains(TCuePositionType(k))) autoCue.Exclude(TCuePositionType(k));
  }
  if (cues.Found) {
    item->SetCuePosition(ptCueIn, cues.C[0] / 10.0);
    item->SetCuePosition(ptRamp1, cues.C[1] / 10.0);
    const TTimeValue duration = item->GetDuration();
    if (duration > 0 && cues.C[2] > 0) {
      const TTimeValue at = std::max(0.0, duration - cues.C[2] / 10.0);
      if (cues.C[3] == 0) item->SetCuePosition(ptStartNext, at);
      else if (cues.C[3] >= 1 && cues.C[3] <= 9) item->SetCuePosition(ptFadeOut, at);
      else if (cues.C[3] == 10) item->SetCuePosition(ptCueOut, at);
    }
    autoCue = {};
  }
  if (tasks.Contains(fitLoudness) || tasks.Contains(fitNormalize)) {
    auto analyzer = std::dynamic_pointer_cast<ILoudnessAnalyzer>(
        factory.CreateObject(QString::fromLatin1(ILoudnessAnalyzer::IID), 0));
    if (!analyzer) throw EIntfCastError(QStringLiteral("Interface not supported"));
    TLoudnessInfo info;
    analyzer->AnalyzeFile(item->CreateFileData(), info, nullptr);
    if (tasks.Contains(fitLoudness))
      for (int type = ltPeak; type <= ltLoudness; ++type)
        item->SetLevel(TLevelType(type), info.Levels[size_t(type)]);
    if (tasks.Contains(fitNormalize) && !amplificationFound)
      item->SetAmplification(PeakTargetLevel(instance) - info.Levels[ltPeak]);
  }
  if (tasks.Contains(fitAutoCue)) {
    const QString guid = QString::fromLatin1(IAutoCueEngine::IID);
    if (!factory.GetClasses(guid).empty()) {
      auto engine = std::dynamic_pointer_cast<IAutoCueEngine>(factory.CreateObject(guid, 0));
      bool any = false;
      for (int k = 0; k <= int(ptAnchor); ++k) any = any || autoCue.Contains(TCuePositionType(k));
      if (engine && item->GetCapabilities().Contains(picAutoCue) && any)
        engine->PerformAutoCueSelective(item, autoCue);
    }
  }
  const QString cueSheet = filename + QStringLiteral(".cue");
  if (QFileInfo::exists(cueSheet)) {
    try {
      item->GetCueData()->LoadFromCueSheet(cueSheet);
    } catch (const std::exception& e) {
      LogImportError(instance, cueSheet, e);
    }
  }
}

// The item a database already keeps for the file: the databases that can look files up are asked
// in list order (the list is only read under its lock; a database may answer over the network).
Ref<IFilePlaylistItem> LookUpInDatabases(const Ref<IInstanceData>& instance, const QString& filename) {
  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  Ref<IDatabaseList> list = services ? services->GetDatabases() : nullptr;
  if (!list) return nullptr;
  std::vector<Ref<IDatabase>> databases;
  {
    TReadScope read(*list);
    for (int i = 0; i < list->GetCount(); ++i) databases.push_back(list->GetItem(i));
  }
  for (const Ref<IDatabase>& database : databases) {
    if (!database || !database->GetCapabilities().Contains(dcReverseLookup)) continue;
    if (auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(database->ReverseLookup(filename))) return file;
  }
  return nullptr;
}

Ref<IPlaylistItem> ImportNoteItem(const Ref<IInstanceData>& instance, const QString& filename) {
  auto item = FactoryOf(instance).CreateDummyPlaylistItem();
  item->SetTitle(ExtractFileTitle(filename));
  QString text = DecodeUtf8OrLegacy(ReadRegularFile(filename));
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  QStringList kept;
  for (const QString& line : lines) {
    QRegularExpressionMatch m;
    if ((m = MatchWhole(QStringLiteral("^#TITLE\\s+(.*)"), line)).hasMatch()) item->SetTitle(m.captured(1));
    else if ((m = MatchWhole(QStringLiteral("^#ARTIST\\s+(.*)"), line)).hasMatch()) item->SetArtist(m.captured(1));
    else if ((m = MatchWhole(QStringLiteral("^#DURATION\\s+(.*)"), line)).hasMatch())
      item->SetDuration(ParseTimeValue(m.captured(1).trimmed()));
    else kept << line;
  }
  item->SetComment(kept.join(QStringLiteral("\r\n")));
  return item;
}

}  // namespace

Ref<IFilePlaylistItem> ImportFilePlaylistItem(const Ref<IInstanceData>& iInstance, const QString& iFilename,
                                              TFileImportTasks iTasks) {
  IFactory& factory = FactoryOf(iInstance);
  const TFileImportOptions options = factory.GetFileImportOptions();
  if (!options.Contains(fioNormalize)) iTasks.Exclude(fitNormalize);
  if (!options.Contains(fioLoudness)) iTasks.Exclude(fitLoudness);
  QString filename = iFilename;
  if (QFileInfo(filename).suffix().toUpper() == QLatin1String("LNK")) filename = ResolveShellLink(filename);
  // A missing file is imported as it stands (it may come later); a present one that is not a
  // regular file (a named pipe, a device, a folder) could never be read or played.
  if (GetFileLocationType(filename) == fltLocal && QFileInfo::exists(filename)) CheckRegularFile(filename);
  if (iTasks.Contains(fitDatabaseLookup))
    if (Ref<IFilePlaylistItem> known = LookUpInDatabases(iInstance, filename)) return known;

  auto item = CreateObject<TFilePlaylistItem>(iInstance);
  TNameCues cues;
  {
    TUpdateScope update(*item);
    item->SetFilename(filename);
    QString title = ExtractFileTitle(filename);
    if (options.Contains(fioFilenameAsExternalID)) {
      item->SetExternalID(title);
    } else if (options.Contains(fioExtractExternalID)) {
      auto m = MatchWhole(QStringLiteral("^(.*)##(.*)"), title);
      if (m.hasMatch()) {
        title = m.captured(1);
        item->SetExternalID(m.captured(2));
      }
    }
    item->SetTitle(title);
    if (options.Contains(fioArtistTitleFromFilename)) ParseFilename(*item, title, cues);
  }
  // Outside the item's lock: the sidecar's actions may need the user's answer.
  if (iTasks.Contains(fitVMD) && item->LoadVMD()) return item;
  TUpdateScope update(*item);
  try {
    FillFromFile(iInstance, item, filename, iTasks, cues);
  } catch (const std::exception& e) {
    LogImportError(iInstance, filename, e);
  }
  return item;
}

// A reference to a stored cart wall page, titled with the page's caption when the file has one.
static Ref<IPlaylistItem> ImportCartwallPageItem(const Ref<IInstanceData>& iInstance, const QString& iFilename) {
  auto item = CreateObject<TCartwallPagePlaylistItem>(iInstance);
  item->SetFilename(iFilename);
  item->SetTitle(ExtractFileTitle(iFilename));
  try {
    // The page is the document element; its title is its "Caption" child.
    Ref<ISXMLNode> page = CreateXMLDocFromFile(iFilename)->GetDocumentElement();
    if (Ref<ISXMLNode> caption = page ? page->FindChildElement(QStringLiteral("Caption")) : nullptr)
      item->SetTitle(caption->GetNodeText());
  } catch (const std::exception& e) {
    // The page is still referenced; only its caption is missing.
    LogImportError(iInstance, iFilename, e);
  }
  return item;
}

// The whole playlist file inside one item, which the playout engine unpacks.
static Ref<IPlaylistItem> ImportEmbeddedPlaylist(const Ref<IInstanceData>& iInstance, const QString& iFilename,
                                          const Ref<IDatabase>& iReferenceDatabase) {
  auto item = CreateObject<TEmbeddedPlaylistPlaylistItem>(iInstance);
  item->SetTitle(ExtractFileTitle(iFilename));
  item->GetPlaylist()->LoadFromFileEx(iFilename, QString(), iReferenceDatabase, nullptr);
  return item;
}

Ref<IPlaylistItem> ImportPlaylistItemFromFile(const Ref<IInstanceData>& iInstance, const QString& iFilename,
                                              TFileImportTasks iTasks, const Ref<IDatabase>& iReferenceDatabase) {
  const QString extension = QFileInfo(iFilename).suffix().toUpper();
  if (extension == QLatin1String("TXT")) return ImportNoteItem(iInstance, iFilename);
  IFactory& factory = FactoryOf(iInstance);
  if (extension == QLatin1String("VCP")) return ImportCartwallPageItem(iInstance, iFilename);
  if (factory.IsPlaylistFile(iFilename)) return ImportEmbeddedPlaylist(iInstance, iFilename, iReferenceDatabase);
  return ImportFilePlaylistItem(iInstance, iFilename, iTasks);
}

}  // namespace velora
