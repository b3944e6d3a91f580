/*
 * Finds the cover picture embedded in a local audio file and keeps it in an SQLite table, so that
 * later requests need not parse the file again. A request asks the table first; on a miss the
 * file's extension selects the ID3v2 or the MP4 reader, and what it finds is stored under the file
 * name. The lastaccess column does two jobs: compared with the file's modification time it tells
 * whether a row is still current, and compared with a cut-off it lets old rows be deleted when the
 * service is constructed. Database errors are logged rather than passed to the caller.
 */
#include "engine/tags/album_art_service.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include "application/instance_services.h"
#include "application/logger.h"
#include "application/module.h"
#include "application/text_format.h"
#include "framework/paths.h"
#include "framework/sql_access.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "model/peak_data_service.h"

namespace velora {

namespace {

// An atom starts with a four-byte big-endian size, which counts this header too, followed by a
// four-character type.
constexpr int kAtomHeader = 8;

// Does nothing when the instance offers no services or no logger.
void LogWarning(const Ref<IInstanceData>& instance, const QString& text) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  if (services && services->GetLogger()) services->GetLogger()->SystemLog(lcWarning, text);
}

// Each operation has a connection of its own, closed when the operation ends.
Ref<ISQLConnection> OpenAlbumArtDatabase(const QString& file) {
  // The file name is one parameter of the connection text; a ";" inside it would start another.
  if (file.contains(QLatin1Char(';'))) throw Exception(QStringLiteral("Invalid album art file name: %1").arg(file));
  Ref<ISQLConnection> connection =
      CreateSQLConnection(QStringLiteral("Database=") + file +
                          QStringLiteral(";Synchronous=off;SharedCache=False;LockingMode=Normal;"
                                         "DateTimeFormat=String;DriverID=SQLite"));
  // Runs at every opening, so a caller can query at once even when the database file is new.
  connection
      ->PrepareStatement(QStringLiteral("CREATE TABLE IF NOT EXISTS albumart (filename VARCHAR NOT NULL PRIMARY KEY, "
                                        "mimetype VARCHAR NOT NULL, lastaccess TIMESTAMP NOT NULL, data BLOB)"))
      ->ExecuteUpdatePrepared();
  // Serves the deletion by age in Prune; lookups by file name use the primary key.
  connection->PrepareStatement(QStringLiteral("CREATE INDEX IF NOT EXISTS albumart_lastaccess_idx ON albumart(lastaccess)"))
      ->ExecuteUpdatePrepared();
  return connection;
}

// Gives local time because the lastaccess stamps it is compared with come from LocalNow. A missing
// file or an invalid time gives 0.
TDateTime FileTime(const QString& file) {
  const QFileInfo info(file);
  if (!info.exists() || !info.lastModified().isValid()) return 0;
  return SystemTimeToLocalDateTime(SystemTimePoint(std::chrono::milliseconds(info.lastModified().toMSecsSinceEpoch())));
}

}  // namespace

// The first module in list order that hands out a service wins. A provider that returns null does
// not end the search.
Ref<IAlbumArtService> FindAlbumArtService(const Ref<IInstanceData>& iInstance) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(iInstance);
  if (!services || !services->GetModules()) return nullptr;
  IModuleList* modules = services->GetModules();
  for (int i = 0; i < modules->GetCount(); ++i)
    if (auto provider = std::dynamic_pointer_cast<IAlbumArtServiceProvider>(modules->GetItem(i)))
      if (auto service = provider->GetAlbumArtService()) return service;
  return nullptr;
}

// --- pictures in files -----------------------------------------------------------------------

bool ExtractID3v2Picture(const QString& iFilename, QString& oMimeType, QByteArray& oData) {
  // The false skips reading the audio properties, as only the tag is needed.
  TagLib::MPEG::File file(QFile::encodeName(iFilename).constData(), false);
  if (!file.isValid() || !file.hasID3v2Tag()) return false;
  const TagLib::ID3v2::FrameList frames = file.ID3v2Tag()->frameListMap()["APIC"];
  using TPicture = TagLib::ID3v2::AttachedPictureFrame;
  // The outer loop runs over the types, so type outranks the order of the frames: with a
  // FrontCover frame first and an Other frame second, the Other picture is returned. Pictures of
  // types not listed here are ignored.
  for (TPicture::Type wanted : {TPicture::Other, TPicture::FrontCover, TPicture::BackCover}) {
    for (TagLib::ID3v2::Frame* frame : frames) {
      auto* picture = dynamic_cast<TPicture*>(frame);
      if (!picture || picture->type() != wanted) continue;
      const TagLib::ByteVector bytes = picture->picture();
      // Copies the bytes, since the frames belong to the file object and go away with it on
      // return.
      oData = QByteArray(bytes.data(), int(bytes.size()));
      oMimeType = QString::fromStdString(picture->mimeType().to8Bit(true));
      return true;
    }
  }
  return false;
}

// Searches iLimit bytes from the stream's current position for a dotted path of four-character
// types. On success the stream stands just behind the header of the last atom in the path, and
// oSize is that atom's whole size, header included; the caller subtracts what was read. On failure
// the stream position is undefined.
bool FindMP4Atom(QIODevice& iStream, const QString& iPath, int64_t iLimit, int64_t& oSize) {
  int64_t consumed = 0;
  while (consumed < iLimit) {
    const int64_t start = iStream.pos();
    uchar header[kAtomHeader];
    if (iStream.read(reinterpret_cast<char*>(header), kAtomHeader) != kAtomHeader) return false;
    const int64_t size = qFromBigEndian<quint32>(header);
    const QString type = QString::fromLatin1(reinterpret_cast<const char*>(header + 4), 4);
    // A size of 0 ("to the end of the file"), one smaller than its own header, one reaching past
    // the enclosing atom or past the bytes the stream has left cannot be followed safely: the
    // search ends there instead of looping or trusting the file.
    if (size < kAtomHeader || size > iLimit - consumed || size > iStream.size() - start) return false;
    int headerSize = kAtomHeader;
    // This atom carries four more bytes before its children. With a size of 100, the children have
    // 100 - 12 = 88 bytes.
    if (type == QLatin1String("meta")) {
      // version and flags
      char skip[4];
      if (size < kAtomHeader + 4 || iStream.read(skip, 4) != 4) return false;
      headerSize += 4;
    }
    if (iPath == type) {
      oSize = size;
      return true;
    }
    // Cuts off the matched type and its dot, five characters, and descends: "moov.udta" becomes
    // "udta". The result is final, so later siblings of the same type are not tried when the
    // search inside fails.
    if (iPath.startsWith(type + QLatin1Char('.'))) return FindMP4Atom(iStream, iPath.mid(5), size - headerSize, oSize);
    if (!iStream.seek(start + size) || iStream.pos() != start + size) return false;
    consumed += size;
  }
  return false;
}

bool ExtractMP4Cover(QIODevice& iStream, QString& oMimeType, QByteArray& oData) {
  if (!iStream.seek(0)) return false;
  int64_t size = 0;
  if (!FindMP4Atom(iStream, QStringLiteral("moov.udta.meta.ilst.covr.data"), iStream.size(), size)) return false;
  uchar type[4];
  char locale[4];
  // The 16 bytes are the atom header, already consumed by the search, plus the type code and the
  // locale read here. An atom of size 5016 thus holds 5000 picture bytes.
  if (size < 16 || iStream.read(reinterpret_cast<char*>(type), 4) != 4 || iStream.read(locale, 4) != 4) return false;
  const int64_t length = size - 16;
  // The atom's size was checked against the bytes the stream has; the read takes what is there.
  const QByteArray bytes = iStream.read(length);
  if (bytes.size() != length) return false;
  // Type code 14 marks PNG; every other code is reported as JPEG.
  oMimeType = qFromBigEndian<quint32>(type) == 14 ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
  oData = bytes;
  return true;
}

// --- the service -----------------------------------------------------------------------------

TAlbumArtService::TAlbumArtService(Ref<IInstanceData> instance) : TUpdateObject(std::move(instance)) { Prune(); }

const TClassInfo& TAlbumArtService::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TAlbumArtService>({ClassIDAttribute(QStringLiteral("AlbumArtService"))});
  return info;
}

// Without services or a root folder the name stays relative, so the database lands in the current
// directory.
QString TAlbumArtService::DatabaseFile() {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(GetInstance());
  QString root = services ? services->GetRootFolder() : QString();
  if (!root.isEmpty() && !root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
  return root + QStringLiteral("AlbumArt.db");
}

// Called from the constructor; an Exception is only logged, so an unusable database does not
// prevent the service from being created.
void TAlbumArtService::Prune() {
  try {
    Ref<ISQLConnection> connection = OpenAlbumArtDatabase(DatabaseFile());
    // The stamps are local time written as text, so the cut-off is too.
    auto prune = connection->PrepareStatement(QStringLiteral("DELETE FROM albumart WHERE lastaccess < :cutoff"));
    prune->SetStringByName(QStringLiteral("cutoff"), SQLTimeText(LocalNow() - kLifetimeDays));
    prune->ExecuteUpdatePrepared();
  } catch (const Exception& e) {
    LogWarning(GetInstance(), FillS(Tr("Error pruning album art cache: %s"), {e.Message()}));
  }
}

// The outputs are cleared first, so a non-local file or a miss leaves them empty.
bool TAlbumArtService::ExtractArtwork(const QString& iFilename, QString& oMimeType, Ref<IInlineData>& oData) {
  oData = nullptr;
  oMimeType.clear();
  if (GetFileLocationType(iFilename) != fltLocal) return false;
  bool found = false;
  try {
    const TDateTime fileTime = FileTime(iFilename);
    Ref<ISQLConnection> connection = OpenAlbumArtDatabase(DatabaseFile());
    auto query = connection->PrepareStatement(
        QStringLiteral("SELECT mimetype, data FROM albumart WHERE filename=:filename AND lastaccess >= :lastaccess"));
    query->SetStringByName(QStringLiteral("filename"), iFilename);
    // A row counts only if it was last used at or after the file's last change. Stamped 10:00 with
    // the file changed at 9:00, it is a hit; changed at 12:00, the picture is read from the file
    // again.
    query->SetStringByName(QStringLiteral("lastaccess"), SQLTimeText(fileTime));
    auto rows = query->ExecuteQueryPrepared();
    if (rows->Next()) {
      const QString mimeType = rows->GetString(1);
      const QByteArray bytes = rows->GetBinaryStream(2);
      // Releases the result set before the same connection writes; the values needed were taken
      // out above.
      rows.reset();
      auto data = CreateObject<TInlineData>(GetInstance());
      data->Write(bytes.constData(), bytes.size());
      oMimeType = mimeType;
      oData = data;
      // Set before the stamp is updated, so a failing update is logged and the picture is still
      // returned.
      found = true;
      auto touch = connection->PrepareStatement(
          QStringLiteral("UPDATE albumart SET lastaccess=:lastaccess WHERE filename=:filename"));
      // Each hit renews the stamp, so pruning counts from the last use and not from the first
      // extraction.
      touch->SetStringByName(QStringLiteral("lastaccess"), SQLTimeText(LocalNow()));
      touch->SetStringByName(QStringLiteral("filename"), iFilename);
      touch->ExecuteUpdatePrepared();
      return true;
    }
    rows.reset();

    QString mimeType;
    QByteArray bytes;
    const QString extension = QFileInfo(iFilename).suffix().toLower();
    if (extension == QLatin1String("mp3") || extension == QLatin1String("mp2")) {
      found = ExtractID3v2Picture(iFilename, mimeType, bytes);
    } else if (extension == QLatin1String("m4a")) {
      QFile file(iFilename);
      found = file.open(QIODevice::ReadOnly) && ExtractMP4Cover(file, mimeType, bytes);
    }
    // Nothing is stored for a file without a picture, so it is parsed again at each request.
    if (!found) return false;
    auto data = CreateObject<TInlineData>(GetInstance());
    data->Write(bytes.constData(), bytes.size());
    oMimeType = mimeType;
    oData = data;
    // An outdated row for this file may still exist under the same primary key; a plain INSERT
    // would fail on it.
    auto insert = connection->PrepareStatement(
        QStringLiteral("INSERT OR REPLACE INTO albumart (filename, mimetype, lastaccess, data) VALUES (:filename, "
                       ":mimetype, :lastaccess, :data)"));
    insert->SetStringByName(QStringLiteral("filename"), iFilename);
    insert->SetStringByName(QStringLiteral("mimetype"), mimeType);
    insert->SetStringByName(QStringLiteral("lastaccess"), SQLTimeText(LocalNow()));
    insert->SetBinaryStreamByName(QStringLiteral("data"), bytes);
    insert->ExecuteUpdatePrepared();
  } catch (const Exception& e) {
    LogWarning(GetInstance(), FillS(Tr("Error loading album art for %s: %s"), {iFilename, e.Message()}));
  } catch (const std::exception& e) {
    LogWarning(GetInstance(), FillS(Tr("Error loading album art for %s: %s"), {iFilename, QString::fromLocal8Bit(e.what())}));
  }
  // Still true when only storing the picture failed, as the outputs were filled before the insert.
  return found;
}

}  // namespace velora
