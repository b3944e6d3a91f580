/*
 * Turns three kinds of broadcast log into playlists: a text log with an optional advertising file
 * beside it, XML show files in two layouts, and break lists that name their spots by ID. The first
 * two build items from file paths, which are resolved against the log's own folder, while the
 * break lists get theirs through the base class's CreateItemByID and so need a database. The text
 * log is read in two passes, because advertising blocks can be placed only once the start times of
 * the log's own items are known. Only the break list importer picks out an hour or block while
 * reading.
 */
#include "exchange/broadcast_logs.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>

#include "application/database.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "exchange/line_based_importer.h"
#include "framework/color.h"
#include "framework/enum_helpers.h"
#include "framework/paths.h"
#include "framework/progress_indicator.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "framework/update_object.h"
#include "framework/xml_document.h"
#include "model/container_items.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "model/simple_items.h"

namespace velora {

namespace {

// "hh:mm:ss" or "hh:mm", always with ":" whatever the locale; -1 when it is neither.
TDateTime ReadTimeOfDay(const QString& iText) {
  // The seconds are optional: for "08:30" the fourth group is empty and converts to 0, so the time
  // is built from 8, 30 and 0. The anchors refuse text before or after the time.
  static const QRegularExpression pattern(QStringLiteral("^(\\d\\d):(\\d\\d)(:(\\d\\d))?$"));
  const QRegularExpressionMatch m = pattern.match(iText);
  if (!m.hasMatch()) return -1;
  return ImportTimeOfDay(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(4).toInt());
}

// Null when the instance offers no IInstanceServices, so callers must test the result and fall
// back to their defaults.
Ref<IConfiguration> ConfigOf(const Ref<IInstanceData>& iInstance) {
  auto services = Supports<IInstanceServices>(iInstance);
  return services ? services->GetConfig() : nullptr;
}

// The factory hands out several interface types; this cast reaches the common item interface and
// gives null if the object does not have it.
Ref<IPlaylistItem> AsItem(const Ref<IInterface>& iItem) { return std::dynamic_pointer_cast<IPlaylistItem>(iItem); }

}  // namespace

// Zillenbiller -------------------------------------------------------------------------------------

const TClassInfo& TZillenbillerPlaylistImporter::ClassInfo() {
  // No hour or block filter is declared here, so single hours and blocks of this format are cut
  // from the whole playlist by the base class.
  static const TClassInfo info = TClassInfo::Make<TZillenbillerPlaylistImporter, TBasePlaylistImporter>(
      {ClassIDAttribute(QStringLiteral("Zillenbiller")), ClassDescriptionAttribute(QStringLiteral("Zillenbiller")),
       SupportsExtensionAttribute(QStringLiteral("pl1"))});
  return info;
}

namespace {

// The ".sa1" beside a pl1, its extension written in the case of the pl1's: files made on Windows
// arrive as "SHOW.PL1" with "SHOW.SA1"; names otherwise compare case-sensitively.
QString AdvertisingFileOf(const QString& iFilename) {
  // For "SHOW.PL1" the letters P and L turn "sa" into "SA" and the digit leaves the third place
  // alone, giving "SHOW.SA1"; "Show.Pl1" gives "Show.Sa1". A name without extension just gets
  // ".sa1" appended.
  const QFileInfo info(iFilename);
  const QString extension = info.suffix();
  QString sa1 = QStringLiteral("sa1");
  for (int i = 0; i < sa1.size() && i < extension.size(); ++i)
    if (extension[i].isUpper()) sa1[i] = sa1[i].toUpper();
  const QString base = extension.isEmpty() ? iFilename : iFilename.left(iFilename.size() - extension.size() - 1);
  return base + u'.' + sa1;
}

// Cue positions of a music or other-audio line: length, intro seconds, start and end (mm:ss and
// hundredths).
void ApplyZillenbillerTimes(IPlaylistItem& iItem, const QString& iLength, const QString& iIntro,
                            const QString& iStart, const QString& iStartHundredths, const QString& iEnd,
                            const QString& iEndHundredths) {
  // The length applies to every item, but the cue positions only to cueable ones. Positions are in
  // seconds with the hundredths added: a start of "00:05" with "50" becomes 5.5.
  iItem.SetDuration(StorageTextToTimeValue(false, iLength, 0));
  if (!iItem.IsCueable()) return;
  iItem.SetCuePosition(ptRamp1, StorageTextToTimeValue(false, iIntro, 0));
  iItem.SetCuePosition(ptCueIn, StorageTextToTimeValue(false, iStart, 0) + iStartHundredths.toInt() / 100.0);
  iItem.SetCuePosition(ptFadeOut, StorageTextToTimeValue(false, iEnd, 0) + iEndHundredths.toInt() / 100.0);
}

// One advertising block while it waits for its place: its time of day and the container that
// collects its spots.
struct TAdvertisingBlock {
  TDateTime Time = 0;
  Ref<IContainerPlaylistItem> Container;
};

}  // namespace

// The reference database is not used, since every element is named by path or kept as text. The
// first pass adds one item per log line; the second reads the ".sa1" into containers and inserts
// them among those items.
Ref<IPlaylist> TZillenbillerPlaylistImporter::DoLoadPlaylist(const QString& iFilename, const Ref<IDatabase>&,
                                                             TFileImportTasks iTasks,
                                                             const Ref<IProgressIndicator>& iProgressIndicator) {
  QString musicFolder;
  int tohDuration = 210;
  if (Ref<IConfiguration> config = ConfigOf(GetInstance())) {
    musicFolder = config->ReadString(ccMain, QStringLiteral("Zillenbiller"), QStringLiteral("MusicFolder"), {});
    tohDuration = config->ReadInteger(ccMain, QStringLiteral("Zillenbiller"), QStringLiteral("TOHDuration"), 210);
  }
  // Backslashes are turned first so that a Windows setting works as a path here. An unset folder
  // has to stay empty: a lone delimiter would make the music paths absolute instead of relative to
  // the log's folder.
  musicFolder = IncludeTrailingDelimiterNonEmpty(QString(musicFolder).replace(u'\\', u'/'));
  const QString folder = QFileInfo(iFilename).absolutePath();
  IFactory& factory = FactoryOf(GetInstance());
  // The blocks go in by the items' start times, so this list lays out its times even while the
  // file is read to be split.
  Ref<IPlaylist> result = factory.CreatePlaylist();

  const QStringList lines = ReadImportLines(iFilename, TImportTextEncoding::System);
  TImportProgress progress(iProgressIndicator, lines.size());

  static const QRegularExpression topOfHour(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d)M---"));
  // Groups 1 and 2 are the archive folder and file number ("0012" and "34" lead to "0012/34.mp3"),
  // 3 the length, 4 the intro, 5 to 8 start and end with their hundredths, 9 the artist and 10 the
  // title. The artist group is greedy, so with extra tabs only the text after the last one is the
  // title.
  static const QRegularExpression music(QStringLiteral(
      "^\\d\\d:\\d\\d:\\d\\dD-M-(\\d\\d\\d\\d)-(\\d\\d)\\t<(\\d\\d:\\d\\d)>\\t+(\\d\\d)\\t\\((\\d\\d:\\d\\d):(\\d\\d)"
      "\\s-\\s(\\d\\d:\\d\\d):(\\d\\d)\\)\\t(.*)\\t(.*)"));
  // An element whose file cannot be taken (a path naming a folder or a device, the log's folder for
  // an empty path) becomes an error item at its place, its line as comment; the rest of the log
  // still loads.
  auto fileItem = [&](const QString& iPath, TFileImportTasks iFileTasks, const QString& iLine) -> Ref<IPlaylistItem> {
    try {
      return AsItem(factory.CreateFilePlaylistItem(iPath, iFileTasks));
    } catch (const EAbort&) {
      // Cancelling has to end the load and must not become an error item, so this handler stands
      // before the general one.
      throw;
    } catch (const Exception& e) {
      fWarnings->Add(e.Message());
      Ref<TErrorPlaylistItem> error = TErrorPlaylistItem::CreateWithMessage(GetInstance(), e.Message());
      error->SetComment(iLine);
      return error;
    }
  };
  // The groups run as in the music pattern but without folder and number: length, intro, start,
  // end, and as group 7 the rest of the line, which is the path.
  static const QRegularExpression otherAudio(QStringLiteral(
      "^\\d\\d:\\d\\d:\\d\\dD-B\\t+<(\\d\\d:\\d\\d)>\\t+(\\d\\d)\\t\\((\\d\\d:\\d\\d):(\\d\\d)\\s-\\s(\\d\\d:\\d\\d):"
      "(\\d\\d)\\)\\t(.*)"));
  {
    // Groups the additions into one update. The scope closes before the start times are asked for
    // further down.
    TUpdateScope update(*result);
    for (const QString& line : lines) {
      progress->SetCurrentItem(line);
      Ref<IPlaylistItem> item;
      // The three patterns exclude each other by what follows the time: "M---", "D-M-" or "D-B". A
      // line that fits none still gives an item, so the playlist has exactly one item per log
      // line.
      if (const QRegularExpressionMatch m = topOfHour.match(line); m.hasMatch()) {
        item = AsItem(factory.CreateDummyPlaylistItem());
        item->SetTitle(Tr("Top of the hour"));
        item->SetArtist(m.captured(1));
        item->SetDuration(tohDuration);
        item->SetTiming(timHard);
        // The pattern admits only hh:mm:ss here, so ReadTimeOfDay cannot answer -1 for the form of
        // the text.
        item->SetFixTime(ReadTimeOfDay(m.captured(1)));
        item->SetColor(RGBToColor(0, 255, 0));
      } else if (const QRegularExpressionMatch m = music.match(line); m.hasMatch()) {
        // The archive's "folder\file.mp3" below the music folder, made a path of this system; with
        // no music folder set (or a relative one) below the log's folder, never the current one.
        const QString path =
            ResolveImportPath(folder, musicFolder + m.captured(1) + u'/' + m.captured(2) + QStringLiteral(".mp3"));
        // Music is opened with the caller's import tasks, while the other audio below is opened
        // with none.
        item = fileItem(path, iTasks, line);
        // An error item keeps the message and the log line it was given; times, artist and title
        // are set only on items that really stand for the file.
        if (!Supports<IErrorPlaylistItem>(item)) {
          ApplyZillenbillerTimes(*item, m.captured(3), m.captured(4), m.captured(5), m.captured(6), m.captured(7),
                                 m.captured(8));
          item->SetArtist(m.captured(9));
          item->SetTitle(m.captured(10));
        }
      } else if (const QRegularExpressionMatch m = otherAudio.match(line); m.hasMatch()) {
        // A relative path names a file beside the log, never one of the current folder.
        item = fileItem(ResolveImportPath(folder, m.captured(7)), {}, line);
        if (!Supports<IErrorPlaylistItem>(item)) {
          ApplyZillenbillerTimes(*item, m.captured(1), m.captured(2), m.captured(3), m.captured(4), m.captured(5),
                                 m.captured(6));
          item->SetColor(RGBToColor(255, 255, 0));
        }
      } else {
        // An unrecognised line stays visible at its place as a dummy item, with the whole line as
        // title and "?" as artist.
        item = AsItem(factory.CreateDummyPlaylistItem());
        item->SetTitle(line);
        item->SetArtist(QStringLiteral("?"));
      }
      result->Add(item);
      progress->StepIt();
    }
  }
  result->Invalidate();

  const QString advertising = AdvertisingFileOf(iFilename);
  // The advertising file is optional; without it the log alone is the result.
  if (!QFileInfo(advertising).isFile()) return result;
  std::vector<TAdvertisingBlock> blocks;
  // The block that spot lines are added to, null outside a block. It points into the vector, which
  // may move its elements when it grows, so it must be set anew after each push_back.
  TAdvertisingBlock* current = nullptr;
  static const QRegularExpression header(QStringLiteral("^(\\d\\d:\\d\\d)\\s(.*)\\s+\\d\\d:\\d\\d"));
  // Spots get every import task except automatic cueing, whatever tasks the caller asked for.
  TFileImportTasks spotTasks = TEnumSet<TFileImportTasks>::AllValues();
  spotTasks.Exclude(fitAutoCue);
  for (const QString& line : ReadImportLines(advertising, TImportTextEncoding::System)) {
    // A header holds a start time, a title and a second time: "20:15 Spots 20:18" opens a block at
    // 20:15 titled "Spots". The second time is required by the pattern but not used.
    if (const QRegularExpressionMatch m = header.match(line); m.hasMatch()) {
      TAdvertisingBlock block;
      block.Time = ReadTimeOfDay(m.captured(1));
      block.Container = factory.CreateContainerPlaylistItem();
      Ref<IPlaylistItem> container = AsItem(block.Container);
      container->SetColor(RGBToColor(255, 0, 0));
      container->SetTitle(m.captured(2).trimmed());
      container->SetTiming(timSoft);
      container->SetFixTime(block.Time);
      blocks.push_back(std::move(block));
      current = &blocks.back();
    } else if (line.isEmpty()) {
      // An empty line closes the block; anything after it is ignored until the next header.
      current = nullptr;
    } else if (current) {
      // Spot lines have fixed columns, counted from 0: the path runs from column 36 to the end,
      // the title takes 15 characters from column 10. A spot that fails is still added as an error
      // item, so the order within the block holds.
      Ref<IPlaylistItem> spot = fileItem(ResolveImportPath(folder, line.mid(36)), spotTasks, line);
      if (!Supports<IErrorPlaylistItem>(spot)) spot->SetTitle(line.mid(10, 15).trimmed());
      current->Container->GetPlaylist()->Add(spot);
    }
  }
  if (blocks.empty()) return result;

  // Where each block goes, by the start times of the log's own items; then all go in from the
  // back, so that the places found stay valid and blocks bound for the same place keep their file
  // order. The first item starting after a time is the first whose running maximum of start times
  // (overflowing items left out) is after it: one binary search per block, so a day's log with a
  // block every quarter of an hour costs little more than the log itself.
  const int count = result->GetCount();
  // Times of day in whole milliseconds: a start laid out on a date (days and a fraction) differs in
  // its last bits from the same time of day read from the ".sa1", and a block at 20:00 would go
  // before an item starting at 20:00:00.
  auto milliseconds = [](TDateTime iTime) { return std::llround((iTime - std::floor(iTime)) * 86400000.0); };
  // The binary search needs ascending values, which the running maximum guarantees even where a
  // start time falls back. Starts of 10:00, 10:05 and 10:03 are stored as 10:00, 10:05 and 10:05.
  std::vector<long long> latestStart(count);
  // Lies below every time of day, so overflowing items at the head of the list never count as
  // starting after a block.
  long long latest = -1;
  for (int i = 0; i < count; ++i) {
    if (!result->GetMetadata(i)->GetStatusFlags().Contains(pisfOverflow))
      latest = std::max(latest, milliseconds(result->GetStartTime(i, sttCalculated)));
    latestStart[i] = latest;
  }
  std::vector<std::pair<int, int>> places;  // (index before which it goes, block)
  for (int b = 0; b < int(blocks.size()); ++b) {
    // The comparison is strict: with starts of 19:58:00, 20:00:00 and 20:03:30 a block at 20:00
    // gets index 2, behind the item starting at that very time. A block later than every start
    // gets the item count and goes to the end.
    const auto after = std::upper_bound(latestStart.begin(), latestStart.end(), milliseconds(blocks[b].Time));
    places.emplace_back(int(after - latestStart.begin()), b);
  }
  std::stable_sort(places.begin(), places.end());
  TUpdateScope update(*result);
  // With blocks 0 and 1 both bound for index 2, block 1 goes in first and block 0 then pushes it
  // back, which leaves them in file order. Going forwards, each insertion would shift the places
  // still to come.
  for (auto it = places.rbegin(); it != places.rend(); ++it) result->Insert(it->first, AsItem(blocks[it->second].Container));
  return result;
}

// DigAS --------------------------------------------------------------------------------------------

const TClassInfo& TDigASPlaylistImporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDigASPlaylistImporter, TBasePlaylistImporter>(
      {ClassIDAttribute(QStringLiteral("DigASImport")), ClassDescriptionAttribute(QStringLiteral("DigAS")),
       SupportsExtensionAttribute(QStringLiteral("xml"))});
  return info;
}

namespace {

// The texts of an element's child elements by name, the first of each name.
std::map<QString, QString> ChildTexts(const Ref<ISXMLNode>& iElement) {
  // The texts are collected once per element because the importer looks up many names in each.
  std::map<QString, QString> texts;
  Ref<ISXMLNodeList> children = iElement->GetChildNodes();
  for (int i = 0; i < children->GetCount(); ++i) {
    Ref<ISXMLNode> child = children->GetItem(i);
    if (!child->IsElement()) continue;
    QString text;
    try {
      text = child->GetNodeText();
    } catch (const EXMLError&) {
      // An element with element content has no text of its own.
    }
    // Since emplace does not overwrite, the first child of a name wins, even when its text is
    // empty.
    texts.emplace(child->GetNodeName(), text);
  }
  return texts;
}

// Class names are compared exactly, including case; one that is not in the table gives pitUnknown.
TPlaylistItemType DigASItemType(const QString& iClass) {
  static const std::map<QString, TPlaylistItemType> types = {
      {QStringLiteral("News"), pitNews},       {QStringLiteral("Music"), pitMusic},
      {QStringLiteral("Commercial"), pitAdvertising}, {QStringLiteral("Cart"), pitJingle},
      {QStringLiteral("Magazine"), pitShow},   {QStringLiteral("Promotion"), pitPromo}};
  const auto found = types.find(iClass);
  return found == types.end() ? pitUnknown : found->second;
}

// The first node's text of an XPath below iNode; empty when there is none.
QString FirstText(const Ref<ISXMLNode>& iNode, const QString& iPath) {
  Ref<ISXMLNode> node = iNode->SelectNode(iPath);
  return node ? node->GetNodeText() : QString();
}

}  // namespace

// The root element's name, compared with its case, selects the layout: "SHOW" holds ITEM elements,
// "Show" holds tracks of elements. Any other root, or none at all, raises an error naming the tag
// found.
Ref<IPlaylist> TDigASPlaylistImporter::DoLoadPlaylist(const QString& iFilename, const Ref<IDatabase>&,
                                                      TFileImportTasks iTasks, const Ref<IProgressIndicator>&) {
  IFactory& factory = FactoryOf(GetInstance());
  // Items are only appended and no start time is read here, so the lighter list that NewPlaylist
  // may give during a split is enough.
  Ref<IPlaylist> result = NewPlaylist();
  Ref<ISXMLDocument> document = CreateXMLDocFromFile(iFilename);
  Ref<ISXMLNode> root = document->GetDocumentElement();
  const QString rootName = root ? root->GetNodeName() : QString();
  const QString folder = QFileInfo(iFilename).absolutePath();
  TUpdateScope update(*result);
  if (rootName == u"SHOW") {
    Ref<ISXMLNodeList> items = root->SelectNodes(QStringLiteral("ITEM"));
    for (int i = 0; i < items->GetCount(); ++i) {
      Ref<ISXMLNode> node = items->GetItem(i);
      Ref<IPlaylistItem> item;
      // An ITEM without an audio file name becomes an empty container that carries just the title
      // and author.
      if (Ref<ISXMLNode> file = node->SelectNode(QStringLiteral("AUDIO/FILENAME")))
        item = factory.CreatePlaylistItemFromFile(ResolveImportPath(folder, file->GetNodeText()), iTasks, nullptr);
      else
        item = AsItem(factory.CreateContainerPlaylistItem());
      TUpdateScope itemUpdate(*item);
      item->SetTitle(FirstText(node, QStringLiteral("TITLE")));
      item->SetArtist(FirstText(node, QStringLiteral("AUTHOR")));
      // Only an explicit "0" links the item; a missing STARTTYPE reads as empty text and leaves
      // the options alone. The options are read first and written back so that the others survive.
      if (FirstText(node, QStringLiteral("FLAGS/STARTTYPE")) == u"0") {
        TPlaylistItemOptions options = item->GetOptions();
        options.Include(pioLinked);
        item->SetOptions(options);
      }
      result->Add(item);
    }
    return result;
  }
  if (rootName != u"Show")
    throw EMessage(FillS(Tr("Not a valid DigAS Show file. Invalid start tag \"%s\""), {rootName}));

  Ref<ISXMLNodeList> tracks = root->SelectNodes(QStringLiteral("/Show/Track"));
  for (int t = 0; t < tracks->GetCount(); ++t) {
    Ref<ISXMLNode> track = tracks->GetItem(t);
    bool isNumber = false;
    const int number = FirstText(track, QStringLiteral("Number")).trimmed().toInt(&isNumber);
    // Tracks numbered above 999 are left out: 999 is loaded, 1000 is not. A track whose number is
    // missing or unreadable is loaded as well.
    if (isNumber && number > 999) continue;
    Ref<ISXMLNodeList> elements = track->SelectNodes(QStringLiteral("Element"));
    for (int e = 0; e < elements->GetCount(); ++e) {
      const std::map<QString, QString> texts = ChildTexts(elements->GetItem(e));
      auto text = [&](const QString& name) {
        const auto found = texts.find(name);
        return found == texts.end() ? QString() : found->second;
      };
      // Every time of the format counts in milliseconds; missing or invalid ones read as 0.
      auto milliseconds = [&](const char* name) { return text(QString::fromLatin1(name)).trimmed().toLongLong(); };
      // Negative values are cut to 0 here, whereas the milliseconds helper keeps the sign; which
      // of the two a field uses therefore matters.
      auto seconds = [&](const char* name) { return std::max<TTimeValue>(0, milliseconds(name) / 1000.0); };
      Ref<IPlaylistItem> item;
      const TTimeValue duration = seconds("Time_Duration");
      // Elements of any other media type keep their place and length as dummy items.
      if (text(QStringLiteral("MediaType")) != u"Audio") {
        item = AsItem(factory.CreateDummyPlaylistItem());
        item->SetDuration(duration);
      } else {
        QString filename;
        // Takes the first non-empty name among File_Filename0 to File_Filename255; the loop stops
        // as soon as one is found.
        for (int i = 0; i <= 255 && filename.isEmpty(); ++i) filename = text(QStringLiteral("File_Filename%1").arg(i));
        item = AsItem(factory.CreateFilePlaylistItem(ResolveImportPath(folder, filename), {}));
        TUpdateScope itemUpdate(*item);
        item->SetArtist(text(QStringLiteral("Music_Performer")));
        item->SetDuration(duration);
        if (item->IsCueable()) {
          const TTimeValue cueIn = seconds("Fade_MarkIn");
          const TTimeValue cueOut = seconds("Fade_MarkOut");
          // The fade-out and link positions count back from the end: the out mark, or the full
          // duration when no mark is set.
          const TTimeValue end = cueOut > 0 ? cueOut : duration;
          item->SetCuePosition(ptCueIn, cueIn);
          item->SetCuePosition(ptCueOut, cueOut);
          if (milliseconds("Fade_FadeIn") > 0) item->SetCuePosition(ptFadeIn, cueIn + seconds("Fade_FadeIn"));
          // With an end of 180 s, a fade of 3000 ms starts at 177 s. A fade longer than the audio
          // starts at 0.
          if (milliseconds("Fade_FadeOut") > 0)
            item->SetCuePosition(ptFadeOut, std::max<TTimeValue>(0, end - seconds("Fade_FadeOut")));
          // The link value may be negative and so is read with its sign: for an end of 180 s, 2000
          // starts the next item at 178 s and -1500 at 181.5 s. A value of 0 sets no position.
          if (milliseconds("Fade_LinkOut") != 0)
            item->SetCuePosition(ptStartNext, std::max<TTimeValue>(0, end - milliseconds("Fade_LinkOut") / 1000.0));
          item->SetCuePosition(ptRamp1, seconds("Fade_Intro"));
          item->SetCuePosition(ptRamp2, seconds("Fade_Intro2"));
          item->SetCuePosition(ptOutro, seconds("Fade_Outro"));
          item->SetCuePosition(ptHookIn, seconds("Fade_HookIn"));
          item->SetCuePosition(ptHookOut, seconds("Fade_HookOut"));
        }
        bool isGain = false;
        // A decimal comma is accepted: "-3,5" is read as -3.5. Missing or unreadable text means no
        // amplification, 0.
        const double gain = text(QStringLiteral("Fade_Gain")).trimmed().replace(u',', u'.').toDouble(&isGain);
        item->SetAmplification(isGain ? float(gain) : 0.0f);
      }
      item->SetTitle(text(QStringLiteral("Title")));
      item->SetItemType(DigASItemType(text(QStringLiteral("Class"))));
      result->Add(item);
    }
  }
  return result;
}

// Carmen --------------------------------------------------------------------------------------------

const TClassInfo& TCarmenCommercialPlaylistImporter::ClassInfo() {
  // The two filter attributes announce that this format picks out hours and blocks itself, through
  // DoLoadPlaylistFiltered.
  static const TClassInfo info = TClassInfo::Make<TCarmenCommercialPlaylistImporter, TBasePlaylistImporter>(
      {ClassIDAttribute(QStringLiteral("CarmenCommercial")),
       ClassDescriptionAttribute(QStringLiteral("Carmen Commercial log (*.rec)")),
       SupportsExtensionAttribute(QStringLiteral("rec")), SupportsHourFilterAttribute(),
       SupportsBlockFilterAttribute()});
  return info;
}

// The import tasks are ignored, as the spots are looked up by ID and not read from files.
Ref<IPlaylist> TCarmenCommercialPlaylistImporter::DoLoadPlaylistFiltered(
    const QString& iFilename, int iHour, int iBlock, const Ref<IDatabase>& iReferenceDatabase, TFileImportTasks,
    const Ref<IProgressIndicator>& iProgressIndicator) {
  return LoadBreaks(iFilename, true, iHour, iBlock, iReferenceDatabase, iProgressIndicator);
}

Ref<IPlaylist> TCarmenCommercialPlaylistImporter::DoLoadPlaylist(const QString& iFilename,
                                                                 const Ref<IDatabase>& iReferenceDatabase,
                                                                 TFileImportTasks,
                                                                 const Ref<IProgressIndicator>& iProgressIndicator) {
  return LoadBreaks(iFilename, false, -1, -1, iReferenceDatabase, iProgressIndicator);
}

// Filtering is a flag of its own because -1 for hour and block does not switch it off: a filtered
// load takes only lines whose name has a slot in the configuration, an unfiltered one takes every
// line with a name.
Ref<IPlaylist> TCarmenCommercialPlaylistImporter::LoadBreaks(const QString& iFilename, bool iFiltered, int iHour,
                                                             int iBlock, const Ref<IDatabase>& iReferenceDatabase,
                                                             const Ref<IProgressIndicator>& iProgressIndicator) {
  if (!iReferenceDatabase) throw EMessage(Tr("This import filter needs a working database connection."));
  fDBConnection = Supports<IDBConnection>(iReferenceDatabase);
  fUseExternalIDs = fDBConnection && fDBConnection->GetOptions().Contains(dboUseExternalIDs);
  Ref<IConfiguration> config = iFiltered ? ConfigOf(GetInstance()) : nullptr;
  IFactory& factory = FactoryOf(GetInstance());
  Ref<IPlaylist> result = NewPlaylist();
  const QStringList lines = ReadImportLines(iFilename, TImportTextEncoding::System);
  TImportProgress progress(iProgressIndicator, lines.size());
  static const QRegularExpression slotPattern(QStringLiteral("^(\\d+)-(\\d+)$"));
  static const QRegularExpression separators(QStringLiteral("[;\\s]"));
  TUpdateScope update(*result);
  const QString fileAndTime = FileAndTimeText();
  for (int index = 0; index < lines.size(); ++index) {
    const QString& line = lines[index];
    const int equals = int(line.indexOf(u'='));
    // A line without "=" counts as a name with no spots.
    const QString name = equals < 0 ? line : line.left(equals);
    progress->SetCurrentItem(name);
    bool take = true;
    if (iFiltered) {
      // The configuration maps a break's name to "hour-block". With "14-2" the line is taken for
      // hour 14 and block 2, and for hour 14 with block 0 or -1, which accept any block. A name
      // without a readable slot, or a missing configuration, takes nothing.
      const QRegularExpressionMatch slot =
          config ? slotPattern.match(config->ReadString(ccMain, QStringLiteral("CarmenCommercialImport"), name, {}))
                 : QRegularExpressionMatch();
      take = slot.hasMatch() && (iHour == -1 || slot.captured(1).toInt() == iHour) &&
             (iBlock == -1 || iBlock == 0 || slot.captured(2).toInt() == iBlock);
    }
    if (take && !name.isEmpty()) {
      // Must be set before the spots are created, because CreateItemByID puts it into the comment
      // of error items. The line number in it counts from 0.
      fCurrentContext = fileAndTime + QStringLiteral("\rLine %1\r").arg(index) + line;
      Ref<IPlaylist> spots = factory.CreatePlaylist();
      const QString value = equals < 0 ? QString() : line.mid(equals + 1);
      // IDs may be separated by semicolons or white space, and "0" marks no spot: "12;;0 15"
      // yields 12 and 15. An ID that cannot be resolved still yields an error item, so the break
      // keeps its sequence.
      for (const QString& id : value.split(separators, Qt::SkipEmptyParts))
        if (id != u"0") spots->Add(CreateItemByID(id, lmAutomatic));
      result->Append(spots, true);
    }
    // Skipped lines are counted too, so the progress reaches its total under a filter. Cancelling
    // raises EAbort, so the caller gets no half-filled playlist.
    progress->StepIt();
    if (progress->WasCanceled()) throw EAbort();
  }
  return result;
}

}  // namespace velora
