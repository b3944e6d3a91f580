// The database import and export filters: a filter reads another system's library file into
// changed and new items of the connected music database, or writes the database's items into
// another system's format. Both kinds are file storages registered with the factory under
// IDBImporter / IDBExporter; the caller makes a fresh filter for every run.
//
// The export loop fetches the items, formats one line per item and writes the file atomically
// only when every item was formatted and the run was not canceled; the import loop reads a file
// line by line. Neither touches the GUI: the caller keeps it free.
#pragma once

#include <QStringList>
#include <initializer_list>
#include <typeinfo>

#include "application/database.h"
#include "exchange/file_storage.h"

namespace velora {

class IPersistentArray;
class IPlaylist;
class IPlaylistItem;
class IProgressIndicator;
class IStrings;

class IDBStorage : public virtual IFileStorage {
 public:
  static constexpr const char* IID = "{5B0E7C3A-91D4-4F26-8A6E-2D7F31C4B905}";
};

class IDBExporter : public virtual IDBStorage {
 public:
  static constexpr const char* IID = "{C7A41E92-3F58-4B0D-9E61-84D2A5F7B318}";
  virtual void ExportAll(const Ref<IDBConnection>& iDatabase, const QString& iFilename,
                         const Ref<IProgressIndicator>& iProgressIndicator) = 0;
  // The items of those IDs in the order given; IDs the database does not hold are left out.
  virtual void ExportIDs(const Ref<IDBConnection>& iDatabase, const Ref<IStrings>& iIDs,
                         const QString& iFilename,
                         const Ref<IProgressIndicator>& iProgressIndicator) = 0;
};

class IDBImporter : public virtual IDBStorage {
 public:
  static constexpr const char* IID = "{2E9D6B14-A07C-4C83-B5F2-6C1E8D94A7B0}";
  // Items of the database the file changes go to iModified (loaded from the database, changed
  // here), items it does not hold yet to iNew.
  virtual void ImportFile(const Ref<IDBConnection>& iDatabase, const QString& iFilename,
                          const Ref<IPlaylist>& iModified, const Ref<IPlaylist>& iNew,
                          const Ref<IProgressIndicator>& iProgressIndicator) = 0;
};

// How an export's file is written.
enum class TDBExportEncoding {
  Legacy,  // the legacy code page other systems read; what it lacks is counted in a warning
  UTF8,    // UTF-8 with a byte-order mark
};

class TBaseDBExporter : public TBaseFileStorage, public virtual IDBExporter {
 public:
  using TBaseFileStorage::TBaseFileStorage;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  void ExportAll(const Ref<IDBConnection>& iDatabase, const QString& iFilename,
                 const Ref<IProgressIndicator>& iProgressIndicator) override;
  void ExportIDs(const Ref<IDBConnection>& iDatabase, const Ref<IStrings>& iIDs,
                 const QString& iFilename,
                 const Ref<IProgressIndicator>& iProgressIndicator) override;

 protected:
  virtual void DoExport(const Ref<IDBConnection>& iDatabase, const Ref<IPersistentArray>& iItemData,
                        const Ref<IProgressIndicator>& iProgressIndicator,
                        const QString& iFilename) = 0;

 private:
  void Export(const Ref<IDBConnection>& iDatabase, const Ref<IStrings>* iIDs,
              const QString& iFilename, Ref<IProgressIndicator> iProgressIndicator);
};

// One line per item, in the database's order, between optional header lines and a footer.
class TLineBasedDBExporter : public TBaseDBExporter {
 public:
  using TBaseDBExporter::TBaseDBExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  virtual bool IsShuffled() { return false; }

 protected:
  void DoExport(const Ref<IDBConnection>& iDatabase, const Ref<IPersistentArray>& iItemData,
                const Ref<IProgressIndicator>& iProgressIndicator,
                const QString& iFilename) override;

  virtual void BeginExport(const Ref<IDBConnection>& iDatabase);
  virtual void WriteHeader(int iItemCount, QStringList& ioLines);
  virtual void PostProcess(QStringList& ioLines);
  virtual QString GetFooter();
  virtual QString FormatItem(const Ref<IDBConnection>& iDatabase,
                             const Ref<IPlaylistItem>& iItem) = 0;
  virtual TDBExportEncoding GetEncoding();
};

class TBaseDBImporter : public TBaseFileStorage, public virtual IDBImporter {
 public:
  using TBaseFileStorage::TBaseFileStorage;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  // An import's two result lists within one update each: they lay out their times once, at the
  // end, not on every item added (a list of many thousand lines would lay them out as often).
  class TResultListsUpdate {
   public:
    TResultListsUpdate(const Ref<IPlaylist>& iModified, const Ref<IPlaylist>& iNew);
    ~TResultListsUpdate() noexcept(false);
    TResultListsUpdate(const TResultListsUpdate&) = delete;
    TResultListsUpdate& operator=(const TResultListsUpdate&) = delete;

   private:
    Ref<IPlaylist> fFirst, fSecond;
    const int fUnwinding;
  };
};

class TLineBasedDBImporter : public TBaseDBImporter {
 public:
  using TBaseDBImporter::TBaseDBImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  // Every line in file order, the first included; a byte-order mark names UTF-8 or UTF-16, a
  // file without one is read as UTF-8 when valid, else in the legacy code page.
  void ImportFile(const Ref<IDBConnection>& iDatabase, const QString& iFilename,
                  const Ref<IPlaylist>& iModified, const Ref<IPlaylist>& iNew,
                  const Ref<IProgressIndicator>& iProgressIndicator) override;

 protected:
  // ioTitle is handed from line to line: a line that sets none leaves the previous one shown.
  virtual void ImportLine(const Ref<IDBConnection>& iDatabase, const QString& iLine,
                          const Ref<IPlaylist>& iModified, const Ref<IPlaylist>& iNew,
                          QString& ioTitle) = 0;
};

// The class information of a registered filter: class ID, description and the file extensions
// it offers.
TClassInfo DBFilterInfo(const std::type_info& iType, const TClassInfo* iBase, const char* iClassID,
                        const char* iDescription, std::initializer_list<const char*> iExtensions);

// The ID an export for another system writes: the external ID when the database is set to use
// them, else the database ID.
QString ExportedItemID(const Ref<IDBConnection>& iDatabase, const Ref<IPlaylistItem>& iItem);
// The file location of a file item; empty for other items.
QString ExportedFilename(const Ref<IPlaylistItem>& iItem);

}  // namespace velora
