// The concrete database filters: CSV library files (import and three exports), the library
// exports for other schedulers (Powergold, MusicMaster, MusicGen) and the Raduga album and
// rotation lists.
#pragma once

#include <QHash>
#include <cstdint>
#include <optional>

#include "exchange/db_storage.h"

namespace velora {

// One line or item as column name -> value (names compared exactly).
using TCSVRow = QHash<QString, QString>;

// Comma text: entries joined by ","; an entry holding a quote, a comma or any character from 1 to
// 32 is quoted, inner quotes doubled.
QString CSVLine(const QStringList& iValues);
// Seconds as "%.3f" with "." whatever the locale; 0 gives an empty text.
QString FormatOptionalTime(double iSeconds);

class TBaseCSVDBExporter : public TLineBasedDBExporter {
 public:
  using TLineBasedDBExporter::TLineBasedDBExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  void BeginExport(const Ref<IDBConnection>& iDatabase) override;
  void PostProcess(QStringList& ioLines) override;
  TDBExportEncoding GetEncoding() override { return TDBExportEncoding::UTF8; }
  QString FormatCSVRow(const Ref<IPlaylistItem>& iItem, bool iZeroPad, bool iWithIDs);
  // Stores the value in the column of that name (compared without regard to case), which is
  // appended to the columns when it is new. ioRow holds one value per column.
  void AddCSVField(const QString& iName, const QString& iValue, QStringList& ioRow);

 private:
  // The column of that name, appended when it is new.
  int ColumnOf(const QString& iName);
  void LayOutFixedColumns();

  QStringList fColumns;
  // The case-folded names of fColumns: a name differing only in case adds no column.
  QHash<QString, int> fColumnIndex;
  // Each name met so far as it was written, to its column: most rows name the same attributes,
  // and folding every name's case again would cost more than the rest of the row.
  QHash<QString, int> fNamedColumn;
  QStringList fStandardAttributes;
  // The columns of the fields every row has (the first columns, the cue positions, the standard
  // attributes), in the order a row fills them.
  QList<int> fFixedColumns;
  // How many columns each row formatted so far has: the rows written before a column first
  // appeared are padded at the end.
  QList<qsizetype> fRowWidths;
};

class TCSVDBExporter : public TBaseCSVDBExporter {
 public:
  using TBaseCSVDBExporter::TBaseCSVDBExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  QString FormatItem(const Ref<IDBConnection>&, const Ref<IPlaylistItem>& iItem) override {
    return FormatCSVRow(iItem, false, true);
  }
};

class TCSVNoIDsDBExporter : public TBaseCSVDBExporter {
 public:
  using TBaseCSVDBExporter::TBaseCSVDBExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  QString FormatItem(const Ref<IDBConnection>&, const Ref<IPlaylistItem>& iItem) override {
    return FormatCSVRow(iItem, false, false);
  }
};

class TCSVZeroPadDBExporter : public TBaseCSVDBExporter {
 public:
  using TBaseCSVDBExporter::TBaseCSVDBExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  QString FormatItem(const Ref<IDBConnection>&, const Ref<IPlaylistItem>& iItem) override {
    return FormatCSVRow(iItem, true, true);
  }
};

// A header line of column names, then one item per line (comma or tab separated). Each line's
// item is found by ID, file name, external ID, or artist and title; what the line holds is set on
// it, and columns the import does not know become attributes.
class TCSVDBImporter : public TLineBasedDBImporter {
 public:
  using TLineBasedDBImporter::TLineBasedDBImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  void ImportFile(const Ref<IDBConnection>& iDatabase, const QString& iFilename,
                  const Ref<IPlaylist>& iModified, const Ref<IPlaylist>& iNew,
                  const Ref<IProgressIndicator>& iProgressIndicator) override;

 protected:
  void ImportLine(const Ref<IDBConnection>& iDatabase, const QString& iLine,
                  const Ref<IPlaylist>& iModified, const Ref<IPlaylist>& iNew,
                  QString& ioTitle) override;

 private:
  Ref<IPlaylistItem> FindItem(const Ref<IDBConnection>& iDatabase, TCSVRow& ioRow,
                              QString& oExternalID);
  QStringList fColumns;
  bool fFirstLine = true;
};

// Five comma-separated values per item: ID, title, artist, file, length in milliseconds.
class TPowergoldDBExporter : public TLineBasedDBExporter {
 public:
  using TLineBasedDBExporter::TLineBasedDBExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  QString FormatItem(const Ref<IDBConnection>& iDatabase, const Ref<IPlaylistItem>& iItem) override;
};

// Nine tab-separated values per item; times as minutes and seconds.
class TMusicMasterDBExporter : public TLineBasedDBExporter {
 public:
  using TLineBasedDBExporter::TLineBasedDBExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  QString FormatItem(const Ref<IDBConnection>& iDatabase, const Ref<IPlaylistItem>& iItem) override;
};

// Fixed-width columns under a header line of their names.
class TMusicGenDBExporter : public TLineBasedDBExporter {
 public:
  using TLineBasedDBExporter::TLineBasedDBExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  void WriteHeader(int iItemCount, QStringList& ioLines) override;
  QString FormatItem(const Ref<IDBConnection>& iDatabase, const Ref<IPlaylistItem>& iItem) override;
};

// The Raduga lists take file items only. The shuffled variants put the item lines in an order of
// their own generator, made for each run (a test gives the seed).
class TBaseRadugaDBExporter : public TLineBasedDBExporter {
 public:
  using TLineBasedDBExporter::TLineBasedDBExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  void SetShuffleSeed(uint32_t iSeed) { fSeed = iSeed; }

 protected:
  // The file name of a file item; raises for any other item.
  static QString CheckedFilename(const Ref<IPlaylistItem>& iItem);
  // Shuffles ioLines from iFirst on when the variant is shuffled.
  void ShuffleLines(QStringList& ioLines, int iFirst);

 private:
  std::optional<uint32_t> fSeed;
};

class TBaseRadugaAlbumDBExporter : public TBaseRadugaDBExporter {
 public:
  using TBaseRadugaDBExporter::TBaseRadugaDBExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  QString FormatItem(const Ref<IDBConnection>& iDatabase, const Ref<IPlaylistItem>& iItem) override;
  void PostProcess(QStringList& ioLines) override { ShuffleLines(ioLines, 0); }
};

class TRadugaAlbumDBExporter : public TBaseRadugaAlbumDBExporter {
 public:
  using TBaseRadugaAlbumDBExporter::TBaseRadugaAlbumDBExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
};

class TShuffledRadugaAlbumDBExporter : public TBaseRadugaAlbumDBExporter {
 public:
  using TBaseRadugaAlbumDBExporter::TBaseRadugaAlbumDBExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  bool IsShuffled() override { return true; }
};

class TBaseRadugaRotationDBExporter : public TBaseRadugaDBExporter {
 public:
  using TBaseRadugaDBExporter::TBaseRadugaDBExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  void WriteHeader(int iItemCount, QStringList& ioLines) override;
  QString FormatItem(const Ref<IDBConnection>& iDatabase, const Ref<IPlaylistItem>& iItem) override;
  void PostProcess(QStringList& ioLines) override;

 private:
  int32_t fEntry = 0;
  int fHeaderLines = 0;
  QStringList fFiles;
};

class TRadugaRotationDBExporter : public TBaseRadugaRotationDBExporter {
 public:
  using TBaseRadugaRotationDBExporter::TBaseRadugaRotationDBExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
};

class TShuffledRadugaRotationDBExporter : public TBaseRadugaRotationDBExporter {
 public:
  using TBaseRadugaRotationDBExporter::TBaseRadugaRotationDBExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  bool IsShuffled() override { return true; }
};

}  // namespace velora
