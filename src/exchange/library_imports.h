// Library imports from other broadcast systems: song lists of SAM Broadcaster 4 (two column
// layouts), the Carmen Access tables "audio" and "Jingles", GSelector's song XML and the DRS2006
// "HRDat" text export. They bring the other system's data onto the items of the music database
// that play the same files; only the DRS2006 import also adds items for files the database lacks.
#pragma once

#include <QHash>
#include <QStringList>
#include <functional>
#include <vector>

#include "exchange/db_storage.h"

namespace velora {

class IStrings;

// One line of loosely quoted delimited text, as the SAM and DRS2006 exports write it: leading
// characters with codes 1 to 32 are skipped; a field opened by a double quote runs to its closing
// quote ("" inside stands for one quote; without a closing quote to the end of the line) and text
// after the closing quote forms a further field; an unquoted field runs to the delimiter and its
// surrounding blanks are trimmed, so an unquoted "The Beatles" stays one field. Two delimiters in
// a row give an empty field, and so does a delimiter at the end of the line. An empty line has no
// fields.
QStringList SplitLooseFields(const QString& iLine, QChar iDelimiter);

// Sets an attribute stored under its English name whatever the language: a copy under the name's
// translation (met on items from installations that stored translated names) is taken as its
// alias and removed. An empty value removes the attribute.
void SetEnglishAttribute(const Ref<IStrings>& iAttributes, const char* iName, const QString& iValue);

// The two SAM4 song-list layouts share everything but their column positions.
class TBaseSAM4DBImporter : public TLineBasedDBImporter {
 public:
  using TLineBasedDBImporter::TLineBasedDBImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  void ImportFile(const Ref<IDBConnection>& iDatabase, const QString& iFilename,
                  const Ref<IPlaylist>& iModified, const Ref<IPlaylist>& iNew,
                  const Ref<IProgressIndicator>& iProgressIndicator) override;

  // Column numbers from 0; -1 where the layout has no such column.
  struct TLayout {
    int Columns;
    const char* HeaderID;
    bool ShowsSkippedHeader;
    int Filename, Artist, Title, Comment, SongType, CueText, Album, ISRC, Year, Genre, Picture;
  };

 protected:
  virtual const TLayout& Layout() const = 0;
  void ImportLine(const Ref<IDBConnection>& iDatabase, const QString& iLine,
                  const Ref<IPlaylist>& iModified, const Ref<IPlaylist>& iNew,
                  QString& ioTitle) override;

 private:
  // The milliseconds of "key=digits" in the cue text as seconds; false when absent or out of range
  // (the latter with a warning).
  bool CueSetting(const QString& iCueText, QChar iKey, double& oSeconds);
  bool fArtist = true, fTitle = true, fComment = true, fCueIn = true, fRamp = true,
       fFadeOut = true, fAttributes = true, fSongType = true;
  int fLineNumber = 0;
};

class TSAM4DBImporter : public TBaseSAM4DBImporter {
 public:
  using TBaseSAM4DBImporter::TBaseSAM4DBImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  const TLayout& Layout() const override;
};

class TSAM4NewDBImporter : public TBaseSAM4DBImporter {
 public:
  using TBaseSAM4DBImporter::TBaseSAM4DBImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  const TLayout& Layout() const override;
};

// One row of an Access table: values by column name, read as text (NULL reads as empty text).
class TMDBRecord {
 public:
  TMDBRecord(const QString& iTable, const QHash<QString, int>& iColumns, const QStringList& iValues)
      : fTable(iTable), fColumns(iColumns), fValues(iValues) {}
  // Raises EMessage naming table and column when the table has no such column (names compare
  // without regard to case, as Access does).
  QString Value(const QString& iColumn) const;

 private:
  const QString& fTable;
  const QHash<QString, int>& fColumns;
  const QStringList& fValues;
};

// Every row of one table of an Access file.
struct TMDBTable {
  QStringList Columns;
  QList<QStringList> Rows;
};

// Reads one table of a file; raises the reader's error for a file it cannot open or a table it
// lacks. The default reads through unixODBC: Access files with the MDB Tools driver, and an
// SQLite file (which stands in for an Access file in tests and checks) with SQLite's driver.
using TMDBTableReader = std::function<TMDBTable(const QString& iFilename, const QString& iTable)>;
TMDBTable ReadMDBTableThroughODBC(const QString& iFilename, const QString& iTable);

// The import loop over the records of one Access table.
class TBaseMDBDBImporter : public TBaseDBImporter {
 public:
  using TBaseDBImporter::TBaseDBImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  void ImportFile(const Ref<IDBConnection>& iDatabase, const QString& iFilename,
                  const Ref<IPlaylist>& iModified, const Ref<IPlaylist>& iNew,
                  const Ref<IProgressIndicator>& iProgressIndicator) override;
  void SetTableReader(TMDBTableReader iReader) { fReader = std::move(iReader); }

 protected:
  virtual void ImportRecord(const Ref<IDBConnection>& iDatabase, const TMDBRecord& iRecord,
                            const Ref<IPlaylist>& iModified, const Ref<IPlaylist>& iNew,
                            QString& ioTitle) = 0;
  virtual QString GetTableName() = 0;
  int RecordNumber() const { return fRecordNumber; }

 private:
  TMDBTableReader fReader = &ReadMDBTableThroughODBC;
  int fRecordNumber = 0;
};

// The two Carmen tables differ only in their column names and in whether a time of 0 counts.
class TBaseCarmenDBImporter : public TBaseMDBDBImporter {
 public:
  using TBaseMDBDBImporter::TBaseMDBDBImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  // Column names; nullptr where the table has no such column. Times are milliseconds; the outro
  // and fade-out columns count back from the item's end.
  struct TColumns {
    const char *Artist, *Title, *Ramp, *CueIn, *Outro, *FadeOut, *ExternalID;
    bool ZeroCounts;
    struct TAttribute {
      const char* Column;
      const char* Name;
      bool Translated;  // a name the program translates: stored under its English form
    };
    std::vector<TAttribute> Attributes;
  };

 protected:
  virtual const TColumns& Columns() const = 0;
  void ImportRecord(const Ref<IDBConnection>& iDatabase, const TMDBRecord& iRecord,
                    const Ref<IPlaylist>& iModified, const Ref<IPlaylist>& iNew,
                    QString& ioTitle) override;
  // The milliseconds of a column as seconds; false for an empty value. A value that is no number
  // raises an error naming the record and the column.
  bool Milliseconds(const TMDBRecord& iRecord, const char* iColumn, double& oSeconds) const;
};

class TCarmenDigitalDBImporter : public TBaseCarmenDBImporter {
 public:
  using TBaseCarmenDBImporter::TBaseCarmenDBImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  const TColumns& Columns() const override;
  QString GetTableName() override { return QStringLiteral("audio"); }
};

class TCarmenJinglesDBImporter : public TBaseCarmenDBImporter {
 public:
  using TBaseCarmenDBImporter::TBaseCarmenDBImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  const TColumns& Columns() const override;
  QString GetTableName() override { return QStringLiteral("Jingles"); }
};

// GSelector's song XML. Elements are matched by namespace URI ("SongSchemaGS",
// "PEContentSchemaGS"), whatever prefixes a file binds to them.
class TGSelectorDBImporter : public TBaseDBImporter {
 public:
  using TBaseDBImporter::TBaseDBImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  void ImportFile(const Ref<IDBConnection>& iDatabase, const QString& iFilename,
                  const Ref<IPlaylist>& iModified, const Ref<IPlaylist>& iNew,
                  const Ref<IProgressIndicator>& iProgressIndicator) override;
};

// DRS2006 version 3's "HRDat" export: one song per delimited line, files named relative to the
// first storage of the database.
class TDRS2006v3DBImporter : public TLineBasedDBImporter {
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
  // The file a line names, inside the storage location; empty (with a warning) when the name
  // would lead elsewhere.
  QString StoragePath(const QString& iRelative);
  QString fStorageLocation;
  QChar fDelimiter;
  bool fArtist = true, fTitle = true, fAlbum = true, fYear = true, fComment = true,
       fEndType = true, fRamp = true, fFadeOut = true, fCategory = true;
  int fLineNumber = 0;
};

// A DRS2006 time field ("h:mm:ss", read as a time of day) in seconds; 0 for any other text.
double ReadDRSTime(const QString& iText);

}  // namespace velora
