/*
 * Reads and writes the ID3 tags of MPEG audio files through TagLib and maps them to an item's
 * title, artist, cue points, attributes and icon. Every tag operation opens the file anew, so no
 * tag state survives between calls, and the mutex is held while the item changes. The item's own
 * XML travels in a user text frame that WriteTags stores and ReadTags loads, while
 * ReadNativeTagsEx imports the ordinary frames, later sources overwriting earlier ones. The MP2
 * handler runs that import first and then adds markers from a MusiFile header, which a
 * bounds-checked reader parses.
 */
#include "engine/tags/mpeg_file_type_handler.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "application/factory.h"
#include "application/text_format.h"
#include "engine/analysis/file_decoding.h"
#include "engine/tags/item_xml_filter.h"
#include "framework/conversions.h"
#include "framework/document_files.h"
#include "framework/paths.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "model/file_item.h"
#include "model/inline_data.h"

namespace velora {

namespace {

// ReadTags and WriteTags look for this description in upper case as a literal of their own, so a
// change here needs the same change there.
const QString kItemFrameDescription = QStringLiteral("Velora");

// The true asks TagLib for UTF-8; without it the text would come as Latin-1 and lose every
// character outside that set.
QString FromTag(const TagLib::String& text) { return QString::fromStdString(text.to8Bit(true)); }
TagLib::String ToTag(const QString& text) { return TagLib::String(text.toStdString(), TagLib::String::UTF8); }

// The value of a user-defined text frame (its fields after the description).
QString UserTextValue(const TagLib::ID3v2::UserTextIdentificationFrame& frame) {
  const TagLib::StringList fields = frame.fieldList();
  QStringList values;
  // Field 0 is the description. The fields "X", "a", "b" give "a b".
  for (unsigned i = 1; i < fields.size(); ++i) values << FromTag(fields[i]);
  return values.join(QLatin1Char(' '));
}

// The frames stay owned by the tag and die with its file object. The list itself is a copy, so
// WriteTags can remove frames from the tag while walking it. A null tag gives an empty list.
QList<TagLib::ID3v2::UserTextIdentificationFrame*> UserTextFrames(TagLib::ID3v2::Tag* tag) {
  QList<TagLib::ID3v2::UserTextIdentificationFrame*> frames;
  if (!tag) return frames;
  for (TagLib::ID3v2::Frame* frame : tag->frameList("TXXX"))
    if (auto* user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame)) frames << user;
  return frames;
}

// The entries of a text (list) frame.
QStringList TextFrameEntries(TagLib::ID3v2::Tag* tag, const char* id) {
  QStringList entries;
  if (!tag) return entries;
  for (TagLib::ID3v2::Frame* frame : tag->frameList(id))
    if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame))
      for (const TagLib::String& entry : text->fieldList()) entries << FromTag(entry);
  return entries;
}

// Gives the first frame only, with its entries run together by toString; TextFrameEntries keeps
// the entries apart. A missing tag or frame gives an empty string.
QString TextFrame(TagLib::ID3v2::Tag* tag, const char* id) {
  if (!tag) return {};
  const TagLib::ID3v2::FrameList frames = tag->frameList(id);
  return frames.isEmpty() ? QString() : FromTag(frames.front()->toString());
}

// "(n)" genre references and bare numbers become genre names.
QString GenreName(const QString& entry) {
  static const QRegularExpression reference(QStringLiteral("^\\((\\d+)\\)$"));
  static const QRegularExpression number(QStringLiteral("^(\\d+)$"));
  // "(17)" and "17" both become "Rock", while "(17)Rock" matches neither pattern and is returned
  // unchanged.
  QRegularExpressionMatch m = reference.match(entry);
  if (!m.hasMatch()) m = number.match(entry);
  if (!m.hasMatch()) return entry;
  const QString name = FromTag(TagLib::ID3v1::genre(m.captured(1).toInt()));
  // A number outside TagLib's genre list has no name, so the entry itself is kept.
  return name.isEmpty() ? entry : name;
}

double MillisecondsText(const QString& text) {
  bool ok = false;
  // The frames hold whole milliseconds: "12500" gives 12.5, and text that is no integer gives 0.
  const qlonglong ms = text.trimmed().toLongLong(&ok);
  return ok ? double(ms) / 1000.0 : 0.0;
}

double SecondsText(const QString& text) { return StrToFloatAnySepDef(text.trimmed(), 0); }

// Used only for the error text in GetTagData. The derived frame classes are told apart by cast,
// with a plain word for the rest.
QString FrameKindName(const TagLib::ID3v2::Frame* frame) {
  if (dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame*>(frame)) return QStringLiteral("user text frame");
  if (dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame)) return QStringLiteral("picture frame");
  return QStringLiteral("frame");
}

// ID3v2.2 identifiers as the tag layer reads them (it converts old frames to their 2.4 names).
QByteArray FrameIDOf(const QString& name) {
  // Four-letter names pass unchecked and three-letter ones go through the table, so "TT2" becomes
  // "TIT2". Anything else gives an empty identifier, which GetTagData answers with an empty
  // string. The match is case-sensitive.
  if (name.size() == 4) return name.toLatin1();
  if (name.size() != 3) return {};
  static const QList<QPair<const char*, const char*>> v22{
      {"TT2", "TIT2"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TAL", "TALB"}, {"TYE", "TDRC"}, {"TCO", "TCON"},
      {"TRK", "TRCK"}, {"COM", "COMM"}, {"TXX", "TXXX"}, {"WXX", "WXXX"}, {"TCM", "TCOM"}, {"TBP", "TBPM"},
      {"TCR", "TCOP"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"ULT", "USLT"}, {"PIC", "APIC"}, {"TLA", "TLAN"},
      {"TEN", "TENC"}, {"TT1", "TIT1"}, {"TT3", "TIT3"}, {"WAR", "WOAR"}, {"WXX", "WXXX"}};
  for (const auto& [old, current] : v22)
    if (name == QLatin1String(old)) return QByteArray(current);
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------

const TClassInfo& TMP3FileTypeHandler::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TMP3FileTypeHandler, TBaseFileTypeHandler>(
      {ClassIDAttribute(QStringLiteral("MP3FileTypeHandler"))});
  return info;
}

int TMP3FileTypeHandler::SupportsItem(const Ref<IFilePlaylistItem>& iItem) {
  if (!iItem) return 0;
  // The 2 outranks the 1 that the generic handler gives to every file.
  return QFileInfo(iItem->GetFilename()).suffix().toUpper() == QLatin1String("MP3") ? 2 : 0;
}

TFileTypeHandlerCapabilities TMP3FileTypeHandler::GetCapabilities() {
  // Answered without opening the file, so a capability does not promise that the file is readable;
  // the methods throw when it is not.
  return {fthcReadDuration, fthcReadTags, fthcWriteTags, fthcReadNativeTags, fthcGetTagData};
}

// Every path that the methods of this class give to TagLib comes from here, except that of the
// temporary copy. It throws for a remote, missing or irregular file, so callers need not test the
// result.
QString TMP3FileTypeHandler::LocalFilename() {
  const QString name = Item()->GetFilename();
  if (GetFileLocationType(name) != fltLocal) throw Exception(FillS(Tr("Cannot access tags of %s"), {name}));
  if (!QFileInfo::exists(name)) throw Exception(FillS(Tr("File not found: %s"), {name}));
  // The tag library opens the path itself and would wait on a named pipe, or read a device for ever.
  CheckRegularFile(name);
  return name;
}

void TMP3FileTypeHandler::ReadDuration() {
  TMutexLocker lock(*GetMutex());
  IFilePlaylistItem* item = Item();
  // The decoded length to the sample: the whole seconds of the frame header would cut up to a
  // second off every item.
  auto decoder = OpenFileDataDecoder(item->CreateFileData(), item->GetOptions().Contains(pioVBR));
  // A negative length counts as 0. For example, 10584000 frames at 48000 Hz give 220.5 seconds.
  item->SetDuration(double(std::max<int64_t>(0, decoder->LengthFrames())) / decoder->SampleRate());
}

// Returns false when the file holds no item frame, which is no error; an unreadable file or bad
// XML throws. With several item frames each is loaded in turn, so the last one wins.
bool TMP3FileTypeHandler::ReadTags() {
  TMutexLocker lock(*GetMutex());
  IFilePlaylistItem* item = Item();
  const QString path = LocalFilename();
  // The false keeps TagLib from scanning for audio properties, which are not needed here.
  TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
  if (!file.isValid()) throw Exception(FillS(Tr("Cannot read tags of %s"), {path}));
  bool result = false;
  for (auto* frame : UserTextFrames(file.ID3v2Tag(false))) {
    if (FromTag(frame->description()).toUpper() != QLatin1String("VELORA")) continue;
    QString text = UserTextValue(*frame);
    if (text.startsWith(QLatin1String("<?"))) {
      // Cuts off the XML declaration: the 2 steps over "?>" itself. A declaration that never
      // closes leaves an empty text for the parser.
      const int end = text.indexOf(QLatin1String("?>"));
      text = end < 0 ? QString() : text.mid(end + 2);
    }
    // The stored XML may bring a file name of its own, from before the file was moved or copied.
    // The item must go on pointing at the file being read, so its name is put back after a load
    // and also before an error is passed on.
    const QString filename = item->GetFilename();
    try {
      LoadUntrustedItemXML(*item, CreateXMLDocFromXML(text)->GetDocumentElement(), ImportOptions());
    } catch (...) {
      item->SetFilename(filename);
      throw;
    }
    item->SetFilename(filename);
    result = true;
  }
  return result;
}

// Copies the file, edits the tag in the copy, forces it to disk and renames it over the original.
// An exception in any of these steps leaves the original as it was, and the temporary file object
// deletes the copy.
void TMP3FileTypeHandler::WriteTags() {
  TMutexLocker lock(*GetMutex());
  IFilePlaylistItem* item = Item();
  const QString path = LocalFilename();
  // The copy goes into the same folder because a rename cannot cross file systems.
  const QFileInfo info(path);
  // The tag is written into a copy beside the file, which then replaces it in one rename: a
  // crash or a full disk during the write never leaves a damaged audio file.
  QTemporaryFile copy(info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
  QFile source(path);
  if (!source.open(QIODevice::ReadOnly) || !copy.open())
    throw Exception(FillS(Tr("Cannot write tags of %s: %s"), {path, source.isOpen() ? copy.errorString() : source.errorString()}));
  // Copied in pieces of 1 MiB, so a large file never has to fit in memory; a short write counts as
  // a failure.
  QByteArray block;
  while (!(block = source.read(1 << 20)).isEmpty())
    if (copy.write(block) != block.size()) throw Exception(FillS(Tr("Cannot write tags of %s: %s"), {path, copy.errorString()}));
  // TagLib opens the copy by name through a handle of its own, so bytes still in Qt's buffer would
  // be missing from what it sees.
  copy.flush();
  // A temporary file is created for its owner alone; without this the renamed file would lose the
  // original's permissions.
  copy.setPermissions(source.permissions());
  source.close();
  {
    // The enclosing block ends this object's life, and with it TagLib's handle, before the copy is
    // synced and renamed.
    TagLib::MPEG::File file(QFile::encodeName(copy.fileName()).constData(), false);
    if (!file.isValid()) throw Exception(FillS(Tr("Cannot write tags of %s: %s"), {path, Tr("not an MPEG audio file")}));
    // The tag keeps its version (a new one is 2.3, which every reader of ID3v2 understands), so
    // no frame of the file has to be converted.
    const bool v24 = file.hasID3v2Tag() && file.ID3v2Tag(false)->header()->majorVersion() >= 4;
    // The true creates a missing tag, so the pointer can be used unchecked. The file object owns
    // it.
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    // Every item frame goes, whatever the letter case of its description, so that an older
    // frame read after the new one cannot bring back older data.
    for (auto* frame : UserTextFrames(tag))
      if (FromTag(frame->description()).toUpper() == QLatin1String("VELORA")) tag->removeFrame(frame, true);
    tag->setTitle(ToTag(item->GetTitle()));
    // Removes all artist frames first, so that an item without an artist leaves none behind and a
    // second old frame cannot survive beside the new one.
    tag->removeFrames("TPE1");
    if (!item->GetArtist().isEmpty()) {
      auto* artist = new TagLib::ID3v2::TextIdentificationFrame("TPE1", TagLib::String::UTF8);
      artist->setText(ToTag(item->GetArtist()));
      // The tag takes ownership of the frame, which must not be deleted here; the same holds for
      // the data frame below.
      tag->addFrame(artist);
    }
    auto* data = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
    data->setDescription(ToTag(kItemFrameDescription));
    data->setText(ToTag(item->GetFilteredXML(144)));
    tag->addFrame(data);
    // Writes only the ID3v2 tag. StripNone leaves other tags in the file, and DoNotDuplicate keeps
    // TagLib from copying values between ID3v1 and ID3v2.
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, v24 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3,
                   TagLib::File::DoNotDuplicate))
      throw Exception(FillS(Tr("Cannot write tags of %s: %s"), {path, Tr("the tag could not be saved")}));
  }
  // The sync must come before the rename; otherwise a crash could leave the final name on data
  // that never reached the disk. If it fails, the rename is not tried, and errno belongs to
  // whichever call failed.
  if (::fsync(copy.handle()) != 0 || std::rename(QFile::encodeName(copy.fileName()).constData(),
                                                 QFile::encodeName(path).constData()) != 0)
    throw Exception(FillS(Tr("Cannot write tags of %s: %s"), {path, QString::fromLocal8Bit(std::strerror(errno))}));
  // Comes last because until the rename has succeeded, auto-remove has to clear the copy away when
  // something throws.
  copy.setAutoRemove(false);
}

// Imports ID3v1 first, then the ID3v2 frames, so ID3v2 values overwrite the older tag's when they
// are not empty. The item's duration must already be set, since one cue point is counted back from
// the end.
void TMP3FileTypeHandler::ReadNativeTagsEx(bool& oCueMarkersFound, bool& oAmplificationFound) {
  oCueMarkersFound = false;
  oAmplificationFound = false;
  const TFileImportOptions options = ImportOptions();
  TMutexLocker lock(*GetMutex());
  IFilePlaylistItem* item = Item();
  TUpdateScope update(*item);
  const QString path = LocalFilename();
  TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
  if (!file.isValid()) throw Exception(FillS(Tr("Cannot read tags of %s"), {path}));
  // Collected here and added once at the end, so that ID3v2 genres can still replace the ID3v1
  // one.
  QStringList genres;

  // ID3v1.
  if (file.hasID3v1Tag()) {
    TagLib::ID3v1::Tag* v1 = file.ID3v1Tag(false);
    const QString artist = FromTag(v1->artist()), title = FromTag(v1->title()), comment = FromTag(v1->comment());
    if (!artist.isEmpty()) item->SetArtist(StripWhitespace(artist));
    if (!title.isEmpty()) item->SetTitle(StripWhitespace(title));
    if (options.Contains(fioImportComment) && !comment.isEmpty()) {
      // A comment of two parts joined by a slash is taken as cue data: "-/14" sets the first ramp
      // to 14 s. "20/-" matches as well but has no number in the second part, so it sets nothing
      // and is not stored as a comment either.
      static const QRegularExpression ramp(QStringLiteral("^(-|\\d+)\\/(-|\\d+)$"));
      const QRegularExpressionMatch m = ramp.match(comment);
      if (m.hasMatch()) {
        bool ok = false;
        const int seconds = m.captured(2).toInt(&ok);
        if (ok) item->SetCuePosition(ptRamp1, seconds);
      } else {
        item->SetComment(comment);
      }
    }
    const QString genre = FromTag(v1->genre());
    if (!genre.isEmpty()) genres << genre;
  }

  TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false);
  if (tag) {
    const QStringList artists = TextFrameEntries(tag, "TPE1");
    if (!artists.isEmpty()) {
      QString artist = StripWhitespace(artists.first());
      // Several artists become one text: "A" and "B" give "A, B".
      for (int i = 1; i < artists.size(); ++i) artist += QStringLiteral(", ") + StripWhitespace(artists[i]);
      item->SetArtist(artist);
    }
    const QString title = TextFrame(tag, "TIT2");
    if (!title.isEmpty()) item->SetTitle(StripWhitespace(title));

    // Cue frames of other systems, values in milliseconds.
    double secondaryTone = 0;
    // The loop only notes the secondary tone and this flag, because their frames may come in
    // either order. Any value but "0" turns the flag on.
    bool noFade = false;
    const QList<TagLib::ID3v2::UserTextIdentificationFrame*> userFrames = UserTextFrames(tag);
    for (auto* frame : userFrames) {
      const QString description = FromTag(frame->description()).toUpper();
      const QString value = UserTextValue(*frame);
      if (description == QLatin1String("INTRO")) item->SetCuePosition(ptRamp1, MillisecondsText(value));
      else if (description == QLatin1String("HOOK START")) item->SetCuePosition(ptHookIn, MillisecondsText(value));
      else if (description == QLatin1String("HOOK END")) item->SetCuePosition(ptHookOut, MillisecondsText(value));
      else if (description == QLatin1String("SEC TONE")) secondaryTone = MillisecondsText(value);
      else if (description == QLatin1String("NO FADE")) noFade = value.trimmed() != QLatin1String("0");
    }
    if (secondaryTone > 0) {
      // The value is a distance from the end: with a duration of 200 s, "5000" gives 195 s.
      item->SetCuePosition(noFade ? ptStartNext : ptFadeOut, item->GetDuration() - secondaryTone);
      oCueMarkersFound = true;
    }

    // A second pass, so these positions overwrite those from the frames above, wherever the frame
    // stands in the tag.
    for (auto* frame : userFrames) {
      if (FromTag(frame->description()).toUpper() != QLatin1String("MUSICIP PUID")) continue;
      const QStringList pairs = UserTextValue(*frame).split(QLatin1Char('&'));
      if (pairs.isEmpty()) continue;
      QMap<QString, QString> values;
      for (const QString& pair : pairs) {
        const int eq = pair.indexOf(QLatin1Char('='));
        // Skips parts without a name before the equals sign. Names are stored in lower case, and a
        // repeated name keeps its last value.
        if (eq > 0) values.insert(pair.left(eq).trimmed().toLower(), pair.mid(eq + 1));
      }
      // A name that is absent reads as 0 seconds.
      auto get = [&](const char* name) { return SecondsText(values.value(QLatin1String(name))); };
      item->SetCuePosition(ptCueIn, get("sta"));
      item->SetCuePosition(ptRamp1, get("int"));
      item->SetCuePosition(ptHookIn, get("hin"));
      item->SetCuePosition(ptHookFade, get("hou"));
      item->SetCuePosition(ptStartNext, get("xta"));
      item->SetCuePosition(ptCueOut, get("end"));
      // This value is a length counted from "sta": with sta=0.5 and fin=2 the fade-in ends at 2.5
      // s.
      if (get("fin") > 0) item->SetCuePosition(ptFadeIn, get("sta") + get("fin"));
      // Likewise counted from "xta", so both must be present: xta=200 and fou=3 give 203 s.
      if (get("fou") > 0 && get("xta") > 0) item->SetCuePosition(ptFadeOut, get("xta") + get("fou"));
      oCueMarkersFound = true;
    }

    if (options.Contains(fioImportComment)) {
      static const QRegularExpression cue(
          QStringLiteral("^Velora cue=(\\d+),ramp=(\\d+),outro=(\\d+),fadeout=(\\d+),endtype=(.*)$"));
      for (TagLib::ID3v2::Frame* frame : tag->frameList("COMM")) {
        auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame);
        // Only comments without a description count as the item's comment; the others are passed
        // over.
        if (!comment || !comment->description().isEmpty()) continue;
        const QString text = FromTag(comment->text());
        const QRegularExpressionMatch m = cue.match(text);
        if (m.hasMatch()) {
          if (item->IsCueable()) {
            // The numbers count ten-millionths of a second, so ramp=125000000 gives 12.5 s.
            auto units = [&](int group) { return m.captured(group).toDouble() / 10000000.0; };
            item->SetCuePosition(ptCueIn, units(1));
            item->SetCuePosition(ptRamp1, units(2));
            item->SetCuePosition(ptOutro, units(3));
            item->SetCuePosition(ptFadeOut, units(4));
            // The tag set the cue points: a ".pfmd" sidecar must not override them.
            oCueMarkersFound = true;
          }
          // Set even when the item is not cueable, unlike the positions above.
          item->SetEndType(m.captured(5));
        } else {
          item->SetComment(StripWhitespace(text));
        }
      }
    }

    if (options.Contains(fioImportTags)) {
      Ref<IStrings> attributes = item->GetAttributes();
      // Trims the value and leaves out empty ones, so the calls below need not check whether a
      // frame exists.
      auto add = [&](const QString& name, const QString& value) {
        if (value.isEmpty()) return;
        attributes->Add(name + QLatin1Char('=') + StripWhitespace(value));
      };
      add(Tr("Album"), TextFrame(tag, "TALB"));
      add(Tr("BPM"), TextFrame(tag, "TBPM"));
      // All entries are joined into one value, "A" and "B" giving "A/B", and stored with SetValue
      // in place of an earlier one; languages are treated the same way.
      const QString composers = TextFrameEntries(tag, "TCOM").join(QLatin1Char('/'));
      if (!composers.isEmpty()) attributes->SetValue(Tr("Composer"), composers);
      add(Tr("Copyright"), TextFrame(tag, "TCOP"));
      const QString languages = TextFrameEntries(tag, "TLAN").join(QLatin1Char('/'));
      if (!languages.isEmpty()) attributes->SetValue(Tr("Language"), languages);
      add(Tr("Publisher"), TextFrame(tag, "TPUB"));
      // The layer reads an ID3v2.3 year frame as the 2.4 recording time.
      QString year = TextFrame(tag, "TYER");
      // A recording time such as "2004-05-17" is cut to "2004". The test below then drops text
      // that is no number, and zero.
      if (year.isEmpty()) year = TextFrame(tag, "TDRC").left(4);
      if (year.toInt() > 0) add(Tr("Year"), year);
      add(Tr("Track"), TextFrame(tag, "TRCK"));
      add(QStringLiteral("ISRC"), TextFrame(tag, "TSRC"));
      const QStringList contentTypes = TextFrameEntries(tag, "TCON");
      if (!contentTypes.isEmpty()) {
        // The ID3v2 genres replace the ID3v1 genre instead of joining it. Without fioImportTags,
        // or without such a frame, the ID3v1 genre stays.
        genres.clear();
        for (const QString& entry : contentTypes) genres << GenreName(entry);
      }
    }

    if (options.Contains(fioImportArtwork)) {
      for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!picture || picture->type() != TagLib::ID3v2::AttachedPictureFrame::FrontCover) continue;
        const QString mime = FromTag(picture->mimeType());
        QString name;
        if (mime == QLatin1String("image/png")) name = QStringLiteral("coverfront.png");
        else if (mime == QLatin1String("image/jpeg") || mime == QLatin1String("jpeg")) name = QStringLiteral("coverfront.jpg");
        // An unsupported image type ends the search: no later front cover is tried, and the icon
        // stays as it was.
        if (name.isEmpty()) break;
        const TagLib::ByteVector bytes = picture->picture();
        QByteArray image(bytes.data(), int(bytes.size()));
        QBuffer buffer(&image);
        buffer.open(QIODevice::ReadOnly);
        item->GetIconData()->LoadFromStream(buffer);
        item->SetIconFilename(name);
        break;
      }
    }

    if (options.Contains(fioImportReplayGain)) {
      // ApplyReplayGain takes a list of names and values, so the user frames are put into that
      // form; a repeated description keeps its last value.
      Ref<IStrings> gains = TStringsAdapter::Create();
      for (auto* frame : userFrames) gains->SetValue(FromTag(frame->description()), UserTextValue(*frame));
      oAmplificationFound = ApplyReplayGain(gains);
    }
  }
  // Stands outside the ID3v2 block so that a file with only an ID3v1 tag gets its genre too.
  for (const QString& genre : genres) item->GetAttributes()->Add(Tr("Genre") + QLatin1Char('=') + genre);
  // Only the secondary tone, the "MUSICIP PUID" frame and the cue comment raise the flag. After an
  // intro, a hook frame or the ID3v1 ramp alone, the sidecar is still read.
  if (!oCueMarkersFound) oCueMarkersFound = ReadPFMDFile();
}

// Takes a frame name, optionally followed by a comma and a description: "COMM,abc" finds the
// comment described as "abc", while plain "COMM" finds the one with an empty description. If
// several frames match, the last one wins.
QString TMP3FileTypeHandler::GetTagData(const QString& iTag) {
  TMutexLocker lock(*GetMutex());
  QString name = iTag, description;
  const int comma = iTag.lastIndexOf(QLatin1Char(','));
  if (comma >= 0) {
    name = iTag.left(comma);
    description = iTag.mid(comma + 1);
  }
  const QByteArray id = FrameIDOf(name);
  if (id.isEmpty()) return {};
  const QString path = LocalFilename();
  TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
  TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag(false) : nullptr;
  if (!tag) return {};
  QString result;
  for (TagLib::ID3v2::Frame* frame : tag->frameList(TagLib::ByteVector(id.constData(), unsigned(id.size())))) {
    // User text frames derive from text frames, so they are ruled out first and end in the
    // exception below.
    if (dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame) == nullptr &&
        dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame) != nullptr) {
      result = FromTag(frame->toString());
    } else if (auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame)) {
      if (FromTag(comment->description()) == description) result = FromTag(comment->text());
    } else if (auto* lyrics = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame)) {
      if (FromTag(lyrics->description()) == description) result = FromTag(lyrics->text());
    } else if (auto* url = dynamic_cast<TagLib::ID3v2::UrlLinkFrame*>(frame)) {
      result = FromTag(url->url());
    } else {
      // No text form: an error, never a value a caller could mistake for the frame's content.
      throw Exception(FillS(Tr("Unsupported ID3v2 frame type: %s, %s"), {name, FrameKindName(frame)}));
    }
  }
  return result;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Little-endian reads bounded by the file's size.
class TBoundedReader {
public:
  explicit TBoundedReader(QFile& file) : file_(file), size_(file.size()) {}
  // An offset equal to the size is allowed, as it is merely the end of the file; the next read
  // then fails.
  bool Seek(int64_t offset) { return offset >= 0 && offset <= size_ && file_.seek(offset); }
  bool Skip(int64_t count) { return Seek(file_.pos() + count); }
  bool Bytes(char* out, int64_t count) {
    // Refuses a read past the end before any byte is fetched.
    if (count < 0 || file_.pos() + count > size_) return false;
    return file_.read(out, count) == count;
  }
  bool U16(uint16_t& value) {
    unsigned char b[2];
    if (!Bytes(reinterpret_cast<char*>(b), 2)) return false;
    // Put together byte by byte, so the machine's own byte order does not matter: 0x34, 0x12 gives
    // 0x1234.
    value = uint16_t(b[0] | (b[1] << 8));
    return true;
  }
  bool U32(uint32_t& value) {
    unsigned char b[4];
    if (!Bytes(reinterpret_cast<char*>(b), 4)) return false;
    // Each byte is widened before the shift, because shifting a value of 0x80 or more by 24 would
    // overflow a signed int.
    value = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return true;
  }

private:
  QFile& file_;
  int64_t size_;
};

}  // namespace

// Follows the offsets in the file from the header to the trailer and on to the marker table. A
// file without the expected signatures, or one that ends too early, gives an empty list; a file
// that cannot be opened throws.
std::vector<TMusifileMarker> ReadMusifileMarkers(const QString& iPath) {
  std::vector<TMusifileMarker> markers;
  QFile file(iPath);
  if (!file.open(QIODevice::ReadOnly)) throw Exception(FillS(Tr("Cannot open file %s"), {iPath}));
  TBoundedReader in(file);
  char header[36];
  if (!in.Bytes(header, 36) || std::memcmp(header, "MusiFile", 8) != 0) return markers;
  char digas[90];
  if (!in.Bytes(digas, 90)) return markers;
  QString ident;
  // Reads at most 16 little-endian UTF-16 units and stops at a zero, so an unterminated name
  // cannot run on into the fields that follow.
  for (int i = 0; i < 16; ++i) {
    const char16_t unit = char16_t(uint8_t(digas[2 * i]) | (uint8_t(digas[2 * i + 1]) << 8));
    if (unit == 0) break;
    ident += QChar(unit);
  }
  if (ident != QLatin1String("Digas Ver  1.00")) return markers;
  const uint16_t content = uint16_t(uint8_t(digas[32]) | (uint8_t(digas[33]) << 8));
  // The lowest bit must be set for the search to go on.
  if ((content & 1) == 0) return markers;
  const uint32_t trailer = uint32_t(uint8_t(digas[34])) | (uint32_t(uint8_t(digas[35])) << 8) |
                           (uint32_t(uint8_t(digas[36])) << 16) | (uint32_t(uint8_t(digas[37])) << 24);
  uint16_t separator = 0;
  uint32_t musiOffset = 0;
  // The trailer offset counts from the start of the file, and Seek rejects one beyond its end.
  if (!in.Seek(trailer) || !in.U16(separator) || separator != 0) return markers;
  // Passes over 64 + 24 = 88 bytes to reach the offset of the marker block.
  if (!in.Skip(64 + 6 * 4) || !in.U32(musiOffset)) return markers;
  uint16_t count = 0;
  // The block starts with a count of two-byte entries: a count of 3 skips 6 bytes, then come the
  // fixed 1040 and 8 bytes. The product is taken in 64 bits.
  if (!in.Seek(musiOffset) || !in.U16(count) || !in.Skip(int64_t(count) * 2) || !in.Skip(1040) || !in.Skip(8))
    return markers;
  uint16_t records = 0;
  if (!in.U16(records)) return markers;
  for (int i = 0; i < records; ++i) {
    char record[76];
    // The record count is not relied on: if the file ends early, the markers read so far are
    // returned.
    if (!in.Bytes(record, 76)) break;
    TMusifileMarker marker;
    marker.Frames = uint32_t(uint8_t(record[0])) | (uint32_t(uint8_t(record[1])) << 8) |
                    (uint32_t(uint8_t(record[2])) << 16) | (uint32_t(uint8_t(record[3])) << 24);
    // A position with the top bit set throws, so the whole list is given up and not just this
    // record.
    if (marker.Frames >= 0x80000000u) throw ERangeError();
    marker.Kind = uint16_t(uint8_t(record[6]) | (uint8_t(record[7]) << 8));
    markers.push_back(marker);
  }
  return markers;
}

double MusifileMarkerSeconds(uint32_t iFrames, const TMpegFrameInfo& iInfo) {
  if (iInfo.BitRate <= 0) return 0;
  // 64 bits: frames x frame length passes 2^31 after about an hour of audio.
  const int64_t bytes = int64_t(iFrames) * int64_t(iInfo.FrameLength);
  // The bit rate is in thousands of bits per second, so dividing it by 8 gives thousands of bytes.
  // With 1000 frames of 768 bytes at 256, this is 768000 / 32 / 1000 = 24 seconds.
  return double(bytes) / (double(iInfo.BitRate) / 8.0) / 1000.0;
}

const TClassInfo& TMP2FileTypeHandler::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TMP2FileTypeHandler, TMP3FileTypeHandler>(
      {ClassIDAttribute(QStringLiteral("MP2FileTypeHandler"))});
  return info;
}

int TMP2FileTypeHandler::SupportsItem(const Ref<IFilePlaylistItem>& iItem) {
  if (!iItem) return 0;
  const QString ext = QFileInfo(iItem->GetFilename()).suffix().toUpper();
  // Compares only the text after the last dot, in upper case, so "song.00" is accepted as well.
  for (const char* known : {"MP2", "MUS", "MPG", "00", "01", "02", "03"})
    if (ext == QLatin1String(known)) return 2;
  return 0;
}

void TMP2FileTypeHandler::ReadNativeTagsEx(bool& oCueMarkersFound, bool& oAmplificationFound) {
  // The ID3 import keeps what it found: cue points the tags set are not overridden by a sidecar.
  TMP3FileTypeHandler::ReadNativeTagsEx(oCueMarkersFound, oAmplificationFound);
  // Taken after the inherited import, which locks and releases the same mutex itself.
  TMutexLocker lock(*GetMutex());
  IFilePlaylistItem* item = Item();
  TUpdateScope update(*item);
  const QString path = LocalFilename();
  const std::vector<TMusifileMarker> markers = ReadMusifileMarkers(path);
  if (!markers.empty()) {
    TMpegFrameInfo info;
    {
      TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
      if (file.isValid()) {
        const long first = file.firstFrameOffset();
        // TagLib reports a negative offset when it finds no MPEG frame; the frame info then keeps
        // its initial values.
        if (first >= 0) {
          TagLib::MPEG::Header header(&file, first, false);
          if (header.isValid()) {
            info.BitRate = header.bitrate();
            info.FrameLength = header.frameLength();
          }
        }
      }
    }
    // Decides where marker kind 4 goes. Kinds 1 to 3 fill the three ramps, and any other kind is
    // ignored.
    const bool outroAsFadeOut = ImportOptions().Contains(fioMP2OutroAsFadeOut);
    for (const TMusifileMarker& marker : markers) {
      const double at = MusifileMarkerSeconds(marker.Frames, info);
      switch (marker.Kind) {
        case 1: item->SetCuePosition(ptRamp1, at); break;
        case 2: item->SetCuePosition(ptRamp2, at); break;
        case 3: item->SetCuePosition(ptRamp3, at); break;
        case 4: item->SetCuePosition(outroAsFadeOut ? ptFadeOut : ptOutro, at); break;
        default: break;
      }
    }
  }
  // The markers do not raise the flag, so the sidecar is looked up again after them unless the
  // inherited import already found cue points.
  if (!oCueMarkersFound) oCueMarkersFound = ReadPFMDFile();
}

}  // namespace velora
