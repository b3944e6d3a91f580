// Raw bytes an item keeps inside itself (an embedded icon, album art): held in memory, with their
// MD5 digest kept current for comparisons and their Base64 text for the item's XML.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "framework/update_object.h"

class QIODevice;

namespace velora {

// An object that can write itself into a stream (an image, say), so that its bytes can be kept
// as inline data.
class IStreamPersist : public virtual IInterface {
public:
  virtual void SaveToStream(QIODevice& iStream) = 0;
};

class IInlineData : public virtual IUpdateObject {
public:
  static constexpr const char* IID = "{E054EA6F-161B-44BC-BD85-A52E9C7EB6B9}";

  // Every operation that replaces the bytes (Assign, Clear, SetBase64String, the loads and Write)
  // marks all change bits; the digest is recomputed when the outermost update ends, before the
  // observers are told.
  virtual void Assign(const Ref<IInlineData>& iValue) = 0;
  virtual void Clear() = 0;
  virtual bool HasData() = 0;
  // Standard alphabet, "=" padding, no line breaks.
  virtual QString GetBase64String() = 0;
  virtual int64_t GetSize() = 0;
  // 32 upper-case hexadecimal digits; empty until the data changed for the first time.
  virtual QString GetHash() = 0;
  // The raw bytes.
  virtual QByteArray AsString() = 0;
  // Characters outside the Base64 alphabet (line breaks) are skipped.
  virtual void SetBase64String(const QString& iValue) = 0;
  // Appends iCount bytes.
  virtual void Write(const char* iFrom, int64_t iCount) = 0;
  virtual void WriteToStream(QIODevice& iStream) = 0;
  // Replaces the file atomically.
  virtual void SaveToFile(const QString& iFilename) = 0;
  // A file or stream that cannot be read leaves the data as it was.
  virtual void LoadFromFile(const QString& iFilename) = 0;
  // All bytes from the stream's start (from where it stands when it cannot seek).
  virtual void LoadFromStream(QIODevice& iStream) = 0;
  virtual void LoadFromStreamPersist(const Ref<IStreamPersist>& iPersist) = 0;
};

class TInlineData : public TUpdateObject, public virtual IInlineData {
public:
  explicit TInlineData(Ref<IInstanceData> instance, Ref<IMutex> sharedLock = nullptr);

  void Assign(const Ref<IInlineData>& iValue) override;
  void Clear() override;
  bool HasData() override;
  QString GetBase64String() override;
  int64_t GetSize() override;
  QString GetHash() override;
  QByteArray AsString() override;
  void SetBase64String(const QString& iValue) override;
  void Write(const char* iFrom, int64_t iCount) override;
  void WriteToStream(QIODevice& iStream) override;
  void SaveToFile(const QString& iFilename) override;
  void LoadFromFile(const QString& iFilename) override;
  void LoadFromStream(QIODevice& iStream) override;
  void LoadFromStreamPersist(const Ref<IStreamPersist>& iPersist) override;

protected:
  // Recomputes the digest after the data changed.
  void DoUpdate() override;

private:
  void ReplaceData(QByteArray bytes);

  QByteArray fData;
  QString fHash;
};

}  // namespace velora
