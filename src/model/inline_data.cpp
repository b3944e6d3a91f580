/*
 * Keeps a block of bytes in memory with its MD5 digest and moves the bytes in and out as Base64,
 * files and streams. Loading methods gather the new bytes first and hand them to ReplaceData,
 * while Write appends in place; both work inside an update scope and flag the change, and DoUpdate
 * derives the digest. Saving methods work on a copy taken under the lock.
 */
#include "model/inline_data.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QSaveFile>

#include "framework/document_files.h"
#include "framework/exception.h"

namespace velora {

TInlineData::TInlineData(Ref<IInstanceData> instance, Ref<IMutex> sharedLock)
    : TUpdateObject(std::move(instance), std::move(sharedLock)) {}

// Flags a change even when the new bytes equal the old ones. The flag is OR-ed in so that details
// already marked survive.
void TInlineData::ReplaceData(QByteArray bytes) {
  TUpdateScope update(*this);
  fData = std::move(bytes);
  fChanged |= fDefaultChangedDetails;
}

void TInlineData::DoUpdate() {
  TUpdateObject::DoUpdate();
  // Every item load clears its icon: the digest of no bytes is kept, not computed each time.
  static const QString kEmptyDigest =
      QString::fromLatin1(QCryptographicHash::hash(QByteArray(), QCryptographicHash::Md5).toHex().toUpper());
  fHash = fData.isEmpty() ? kEmptyDigest
                          : QString::fromLatin1(QCryptographicHash::hash(fData, QCryptographicHash::Md5).toHex().toUpper());
}

// A null source empties this object.
void TInlineData::Assign(const Ref<IInlineData>& iValue) {
  // The source's bytes are taken under its own lock before this object is locked.
  ReplaceData(iValue ? iValue->AsString() : QByteArray());
}

void TInlineData::Clear() { ReplaceData({}); }

bool TInlineData::HasData() { return GetSize() > 0; }

QString TInlineData::GetBase64String() { return QString::fromLatin1(AsString().toBase64()); }

int64_t TInlineData::GetSize() {
  TReadScope read(*this);
  return fData.size();
}

QString TInlineData::GetHash() { return GetLocked(fHash); }

QByteArray TInlineData::AsString() { return GetLocked(fData); }

// Qt's default decoding skips characters outside the Base64 alphabet, so line breaks in the text
// do no harm.
void TInlineData::SetBase64String(const QString& iValue) { ReplaceData(QByteArray::fromBase64(iValue.toLatin1())); }

void TInlineData::Write(const char* iFrom, int64_t iCount) {
  // A count of zero returns before the pointer is tested, so an empty write may pass null.
  if (iCount <= 0) return;
  if (!iFrom) throw EAssertionFailed(QStringLiteral("No bytes to write"));
  // Appended and marked as a change, so that the digest and the observers always know the bytes.
  TUpdateScope update(*this);
  fData.append(iFrom, qsizetype(iCount));
  fChanged |= fDefaultChangedDetails;
}

void TInlineData::WriteToStream(QIODevice& iStream) {
  const QByteArray bytes = AsString();  // written without holding the lock
  if (iStream.write(bytes) != bytes.size())
    throw EMessage(QStringLiteral("Cannot write the data: %1").arg(iStream.errorString()));
}

void TInlineData::SaveToFile(const QString& iFilename) {
  const QByteArray bytes = AsString();
  RemoveSaveLeftovers(iFilename);
  QSaveFile file(iFilename);
  if (!file.open(QIODevice::WriteOnly))
    throw EMessage(QStringLiteral("Cannot create file \"%1\": %2").arg(iFilename, file.errorString()));
  // QSaveFile replaces the target only on commit. After a short write commit is not reached, and
  // the previous file stays as it was.
  if (file.write(bytes) != bytes.size() || !file.commit())
    throw EMessage(QStringLiteral("Cannot write file \"%1\": %2").arg(iFilename, file.errorString()));
}

void TInlineData::LoadFromFile(const QString& iFilename) {
  QByteArray bytes;
  try {
    // Reading into a local first means a failed read leaves the held bytes unchanged.
    bytes = ReadRegularFile(iFilename);
  } catch (const Exception& e) {
    throw EMessage(e.Message());
  }
  ReplaceData(std::move(bytes));
}

void TInlineData::LoadFromStream(QIODevice& iStream) {
  if (!iStream.isReadable()) throw EMessage(QStringLiteral("Cannot read the data: the stream is not open for reading"));
  // A seekable stream is taken from its start, whatever its position; a sequential one gives only
  // what is still unread.
  if (!iStream.isSequential() && !iStream.seek(0))
    throw EMessage(QStringLiteral("Cannot read the data: %1").arg(iStream.errorString()));
  ReplaceData(iStream.readAll());
}

void TInlineData::LoadFromStreamPersist(const Ref<IStreamPersist>& iPersist) {
  if (!iPersist) throw EAssertionFailed(QStringLiteral("No object to take the data from"));
  // The object is serialised into a separate buffer, so an exception from SaveToStream leaves the
  // current data in place.
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  iPersist->SaveToStream(buffer);
  ReplaceData(buffer.data());
}

}  // namespace velora
