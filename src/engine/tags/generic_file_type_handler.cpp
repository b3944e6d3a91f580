/*
 * Handles audio files through a decoder: it derives the duration from the decoded length and
 * copies the tag fields the decoder reports into the playlist item. SetItem opens the file and
 * replaces the decoder, stream type and tag blocks together, so the other methods work on that
 * cached state. FillTagData turns the blocks of the one tag kind that suits the stream type into
 * name=value lines, on first use after SetItem. GetTagData searches those lines, and
 * ReadNativeTagsEx maps them to title, artist, comment, cue points and attributes. The public
 * methods take the mutex; the private helpers expect it to be held.
 */
#include "engine/tags/generic_file_type_handler.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "application/factory.h"
#include "engine/analysis/file_decoding.h"
#include "framework/regexpr.h"
#include "framework/translate.h"
#include "model/file_item.h"

namespace velora {

namespace {

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// Integer milliseconds as seconds; text that is no number counts as 0.
double MillisecondsToSeconds(const QString& text) {
  bool ok = false;
  // Blanks around the number are dropped, so " 12500 " gives 12.5, while "12.5" is no integer and
  // gives 0.
  const qlonglong ms = text.trimmed().toLongLong(&ok);
  return ok ? double(ms) / 1000.0 : 0.0;
}

}  // namespace

// The string list is made once and afterwards only cleared, so the other methods use it without a
// null check.
TBassFileTypeHandler::TBassFileTypeHandler(Ref<IInstanceData> instance)
    : TBaseFileTypeHandler(std::move(instance)), fTagData(TStringsAdapter::Create()) {}

TBassFileTypeHandler::~TBassFileTypeHandler() = default;

const TClassInfo& TBassFileTypeHandler::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBassFileTypeHandler, TBaseFileTypeHandler>(
      {ClassIDAttribute(QStringLiteral("BassFileTypeHandler"))});
  return info;
}

// The file is opened before the mutex is taken, so a slow open does not block other callers. All
// cached state is then replaced under one lock; otherwise a caller could see the new decoder with
// the old file's tags. A null item leaves the handler empty.
void TBassFileTypeHandler::SetItem(IFilePlaylistItem* iItem) {
  TBaseFileTypeHandler::SetItem(iItem);
  std::unique_ptr<audio::Decoder> channel;
  try {
    if (iItem) channel = OpenFileDataDecoder(iItem->CreateFileData(), false);
  } catch (const std::exception&) {
    // A file the library cannot open leaves the handler without capabilities, so the item asks it
    // for nothing else.
  }
  TMutexLocker lock(*GetMutex());
  fChannel = std::move(channel);
  fStreamType = fChannel ? StreamTypeCode(fChannel->Type()) : 0;
  fBlocks = fChannel ? fChannel->Tags() : std::vector<audio::TagBlock>{};
  fTagData->Clear();
  // Makes the next FillTagData collect the fields of the new file.
  fTagDataRead = false;
  // Goes by the file name, because a WAV file may hold a stream whose type lacks the wave flag.
  fIsWavContainer = iItem && QFileInfo(iItem->GetFilename()).suffix().toLower() == QLatin1String("wav");
}

uint32_t TBassFileTypeHandler::StreamType() {
  TMutexLocker lock(*GetMutex());
  return fStreamType;
}

TFileTypeHandlerCapabilities TBassFileTypeHandler::GetCapabilities() {
  TMutexLocker lock(*GetMutex());
  if (!fChannel) return {};
  TFileTypeHandlerCapabilities caps{fthcReadDuration};
  // One shared bit is enough for the mask test, and a ".wav" name passes whatever the stream type
  // is.
  if ((fStreamType & 0x50B03) != 0 || fIsWavContainer) {
    caps.Include(fthcReadNativeTags);
    caps.Include(fthcGetTagData);
  }
  return caps;
}

void TBassFileTypeHandler::ReadDuration() {
  TMutexLocker lock(*GetMutex());
  if (!fChannel) throw EBassAudio(QStringLiteral("BASS_ChannelGetLength: invalid handle"), 5);
  // A negative length counts as 0. For example, 441000 frames at 44100 Hz give 10 seconds.
  const int64_t frames = std::max<int64_t>(0, fChannel->LengthFrames());
  Item()->SetDuration(double(frames) / fChannel->SampleRate());
}

void TBassFileTypeHandler::FillTagData() {
  if (fTagDataRead) return;
  // Set before the work, so that a stream type without a matching tag kind is not tried again
  // until SetItem resets the flag.
  fTagDataRead = true;
  audio::TagKind wanted;
  const uint32_t type = fStreamType;
  // The codec tests come before the WAV test, so the ".wav" name decides only when the stream type
  // matches none of them.
  if (type == kCTypeOggVorbis || type == kCTypeFlac || type == kCTypeOggFlac) wanted = audio::TagKind::VorbisComment;
  else if (type == kCTypeWma) wanted = audio::TagKind::Wma;
  else if (type == kCTypeAac || type == kCTypeMp4 || type == kCTypeAlac) wanted = audio::TagKind::Mp4;
  else if ((type & kCTypeWavFlag) != 0 || fIsWavContainer) wanted = audio::TagKind::RiffInfo;
  else return;
  for (const audio::TagBlock& block : fBlocks)
    if (block.kind == wanted)
      for (const auto& [name, value] : block.fields) fTagData->Add(Utf8(name) + QLatin1Char('=') + Utf8(value));
}

QString TBassFileTypeHandler::GetTagData(const QString& iTag) {
  TMutexLocker lock(*GetMutex());
  FillTagData();
  // The comparison ignores case, so "title" finds "TITLE". The first match wins, and an absent tag
  // gives an empty string.
  for (int i = 0; i < fTagData->GetCount(); ++i)
    if (fTagData->GetName(i).compare(iTag, Qt::CaseInsensitive) == 0) return fTagData->GetValueFromIndex(i);
  return {};
}

void TBassFileTypeHandler::AddAttribute(const QString& iName, const QString& iValue) {
  // Callers may pass fields they did not find: an empty value adds no attribute.
  if (iValue.isEmpty()) return;
  Item()->GetAttributes()->Add(iName + QLatin1Char('=') + iValue);
}

void TBassFileTypeHandler::AddYear(const QString& iValue) {
  static const QRegularExpression whole(QStringLiteral("^(\\d\\d\\d\\d)$"));
  static const QRegularExpression inside(QStringLiteral("(\\d\\d\\d\\d)"));
  if (whole.match(iValue).hasMatch()) {
    AddAttribute(Tr("Year"), iValue);
    return;
  }
  // "2004" has already returned with just a Year. "2004-05-17" gives Year=2004 and
  // Date=2004-05-17, and "May" gives only Date=May.
  const QRegularExpressionMatch m = inside.match(iValue);
  if (m.hasMatch()) AddAttribute(Tr("Year"), m.captured(1));
  AddAttribute(Tr("Date"), iValue);
}

void TBassFileTypeHandler::ReadNativeTagsEx(bool& oCueMarkersFound, bool& oAmplificationFound) {
  oCueMarkersFound = false;
  oAmplificationFound = false;
  const TFileImportOptions options = ImportOptions();
  TMutexLocker lock(*GetMutex());
  // Must run before the branches below, which read nothing but fTagData; GetTagData may have
  // filled it already, and then this does nothing.
  FillTagData();
  IFilePlaylistItem* item = Item();
  TUpdateScope update(*item);
  const uint32_t type = fStreamType;
  if (type == kCTypeOggVorbis || type == kCTypeFlac || type == kCTypeOggFlac) {
    static const QList<QPair<const char*, const char*>> names{
        {"ALBUM", "Album"},         {"TRACKNUMBER", "Track"},         {"PERFORMER", "Performer"},
        {"COPYRIGHT", "Copyright"}, {"LICENSE", "License"},           {"ORGANIZATION", "Organization"},
        {"GENRE", "Genre"},         {"LOCATION", "Location"},         {"CONTACT", "Contact"},
        {"ISRC", "ISRC"}};
    for (int i = 0; i < fTagData->GetCount(); ++i) {
      const QString name = fTagData->GetName(i);
      const QString upper = name.toUpper();
      const QString value = fTagData->GetValueFromIndex(i);
      if (upper == QLatin1String("TITLE")) {
        item->SetTitle(value);
        continue;
      }
      if (upper == QLatin1String("ARTIST")) {
        item->SetArtist(value);
        continue;
      }
      // Without fioImportComment the test fails and the field falls through to the end of the
      // loop, where it becomes an attribute under its own name.
      if (upper == QLatin1String("DESCRIPTION") && options.Contains(fioImportComment)) {
        item->SetComment(value);
        continue;
      }
      if (upper == QLatin1String("YEAR") || upper == QLatin1String("DATE")) {
        if (options.Contains(fioVorbisDateAsYear)) AddYear(value);
        else AddAttribute(Tr("Date"), value);
        continue;
      }
      bool known = false;
      for (const auto& [key, attribute] : names)
        if (upper == QLatin1String(key)) {
          // ISRC keeps its name in every language; the other attribute names are translated.
          AddAttribute(upper == QLatin1String("ISRC") ? QStringLiteral("ISRC") : Tr(attribute), value);
          known = true;
          break;
        }
      // Fields outside the table are kept with the letter case the file uses, hence name and not
      // upper.
      if (!known) AddAttribute(name, value);
    }
    if (options.Contains(fioImportReplayGain)) oAmplificationFound = ApplyReplayGain(fTagData);
  } else if (type == kCTypeAac || type == kCTypeMp4 || type == kCTypeAlac) {
    static const QList<QPair<const char*, const char*>> names{{"ALBUM", "Album"}, {"TRACK", "Track"},
                                                              {"GENRE", "Genre"}, {"COPYRIGHT", "Copyright"},
                                                              {"TEMPO", "BPM"}};
    for (int i = 0; i < fTagData->GetCount(); ++i) {
      const QString upper = fTagData->GetName(i).toUpper();
      const QString value = fTagData->GetValueFromIndex(i);
      if (upper == QLatin1String("TITLE")) item->SetTitle(value);
      else if (upper == QLatin1String("ARTIST")) item->SetArtist(value);
      else if (upper == QLatin1String("COMMENT")) {
        if (options.Contains(fioImportComment)) item->SetComment(value);
      } else if (upper == QLatin1String("YEAR") || upper == QLatin1String("DATE")) {
        AddYear(value);
      } else {
        // Unlike the Vorbis branch, this one drops fields that the table does not list.
        for (const auto& [key, attribute] : names)
          if (upper == QLatin1String(key)) AddAttribute(Tr(attribute), value);
      }
    }
    if (options.Contains(fioImportReplayGain)) oAmplificationFound = ApplyReplayGain(fTagData);
  } else if (type == kCTypeWma) {
    // A missing title or author leaves what the item has (the file name's title, say) instead of
    // blanking it.
    const int title = fTagData->IndexOfName(QStringLiteral("Title"));
    if (title >= 0 && !fTagData->GetValueFromIndex(title).isEmpty()) item->SetTitle(fTagData->GetValueFromIndex(title));
    const int author = fTagData->IndexOfName(QStringLiteral("Author"));
    if (author >= 0 && !fTagData->GetValueFromIndex(author).isEmpty())
      item->SetArtist(fTagData->GetValueFromIndex(author));
    static const QList<QPair<const char*, const char*>> names{
        {"WM/Genre", "Genre"}, {"WM/AlbumTitle", "Album"}, {"WM/TrackNumber", "Track"},
        {"WM/Year", "Year"},   {"WM/Composer", "Composer"}, {"WM/Publisher", "Publisher"}};
    // Walks the table instead of the tags, so the attributes come in table order and other WMA
    // fields are ignored.
    for (const auto& [key, attribute] : names) AddAttribute(Tr(attribute), fTagData->GetValue(QLatin1String(key)));
  }
  // Not an else branch: a ".wav" file gets this import on top of whatever its stream type brought
  // above.
  if ((type & kCTypeWavFlag) != 0 || fIsWavContainer) ImportRiff(options);
  // Read last and unconditionally, after any cue points ImportRiff set; its result alone decides
  // oCueMarkersFound.
  oCueMarkersFound = ReadPFMDFile();
}

// Applies the sources from weakest to strongest: BEXT and DISP in file order, then INFO, whose
// non-empty title and artist overwrite theirs. BEXT and DISP come straight from fBlocks because
// FillTagData copies only one tag kind.
void TBassFileTypeHandler::ImportRiff(TFileImportOptions iOptions) {
  IFilePlaylistItem* item = Item();
  for (const audio::TagBlock& block : fBlocks) {
    if (block.kind == audio::TagKind::Bext) {
      for (const auto& [name, value] : block.fields) {
        if (value.empty()) continue;
        if (name == "Description") item->SetTitle(Utf8(value));
        else if (name == "Originator") item->SetArtist(Utf8(value));
      }
    } else if (block.kind == audio::TagKind::RiffDisp) {
      for (const auto& [name, value] : block.fields)
        if (name == "TEXT" && !value.empty()) item->SetTitle(Utf8(value));
    }
  }
  auto info = [&](const char* name) { return fTagData->GetValue(QLatin1String(name)); };
  if (!info("INAM").isEmpty()) item->SetTitle(info("INAM"));
  if (!info("IART").isEmpty()) item->SetArtist(info("IART"));
  // A comment is imported only when the options ask for comments, as for every other format.
  if (!info("ICMT").isEmpty() && iOptions.Contains(fioImportComment)) item->SetComment(info("ICMT"));
  if (!info("BEND").isEmpty()) item->SetEndType(info("BEND"));
  if (!info("ISRF").isEmpty()) item->SetCuePosition(ptRamp1, MillisecondsToSeconds(info("ISRF")));
  if (!info("IMED").isEmpty()) {
    // IMED counts back from the end, so the item's duration must be set before. With a duration of
    // 200 s, "8000" gives 192 s. A BFAD of "-1" makes that point the start of the next item
    // instead of a fade-out.
    const double at = item->GetDuration() - MillisecondsToSeconds(info("IMED"));
    item->SetCuePosition(info("BFAD") == QLatin1String("-1") ? ptStartNext : ptFadeOut, at);
  }
  if (!info("HKST").isEmpty()) item->SetCuePosition(ptHookIn, MillisecondsToSeconds(info("HKST")));
  if (!info("HKEN").isEmpty()) item->SetCuePosition(ptHookFade, MillisecondsToSeconds(info("HKEN")));
  // The option covers only the attributes below; title, artist, end type and cue points are
  // imported without it.
  if (!iOptions.Contains(fioImportTags)) return;
  static const QList<QPair<const char*, const char*>> names{
      {"IALB", "Album"},     {"IBPM", "BPM"},       {"ICOM", "Composer"}, {"IENG", "Engineer"}, {"IGRE", "Genre"},
      {"IPUB", "Publisher"}, {"ISRC", "ISRC"},      {"ITCH", "Technician"}, {"ITRK", "Track"}, {"IYER", "Year"},
      {"ICRD", nullptr},     {"BCPR", "Copyright"}, {"BERG", "Energy"},   {"BKEY", "Key"},      {"BTPO", "Tempo"},
      {"BTXR", "Texture"},   {"ICOP", "Copy"},      {"ISFT", "Account"},  {"IURL", "URL"},      {"IPRD", "Album"}};
  for (const auto& [key, attribute] : names) {
    const QString value = info(key);
    // A null attribute marks the entry whose name depends on an option: ICRD becomes Year or Date.
    if (!attribute) AddAttribute(iOptions.Contains(fioVorbisDateAsYear) ? Tr("Year") : Tr("Date"), value);
    else if (QLatin1String(key) == QLatin1String("ISRC")) AddAttribute(QStringLiteral("ISRC"), value);
    else AddAttribute(Tr(attribute), value);
  }
}

}  // namespace velora
