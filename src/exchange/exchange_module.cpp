/*
 * Declares what three modules contribute to the program: playlist file filters, exchange with
 * other scheduling systems, and additional database types. Each module has a ClassInfo that
 * identifies it and a ModuleClass that lists the classes it provides, paired with the interface ID
 * they are offered under. Both are function-local statics, built on first use and shared
 * afterwards. A new filter or database becomes part of a module by an entry in its list.
 */
#include "exchange/exchange_module.h"

#include "exchange/broadcast_logs.h"
#include "exchange/csv_playlists.h"
#include "exchange/itunes_database.h"
#include "exchange/db_filters.h"
#include "exchange/m3u_playlists.h"
#include "exchange/native_playlists.h"
#include "exchange/playlist_database.h"
#include "exchange/printable_exports.h"
#include "exchange/scheduler_logs.h"
#include "exchange/sql_table_database.h"

namespace velora {

const TClassInfo& TPlaylistFilesModule::ClassInfo() {
  // The class ID is a literal of its own, so renaming the C++ class leaves it unchanged.
  static const TClassInfo info =
      TClassInfo::Make<TPlaylistFilesModule>({ClassIDAttribute(QStringLiteral("PlaylistFiles"))});
  return info;
}

const TModuleClass& TPlaylistFilesModule::ModuleClass() {
  // The interface IDs are initialized before the list below that uses them. An entry has to carry
  // the ID of the interface its class implements, importer or exporter; the same format has
  // separate classes for the two directions.
  static const QString importer = QString::fromLatin1(IPlaylistImporter::IID);
  static const QString exporter = QString::fromLatin1(IPlaylistExporter::IID);
  static const TModuleClass cls = TModuleClass::Declare<TPlaylistFilesModule>({
      ProvidesFileStorageAttribute<TVRPPlaylistImporter>(importer),
      ProvidesFileStorageAttribute<TVRDPlaylistImporter>(importer),
      ProvidesFileStorageAttribute<TVRPEPlaylistImporter>(importer),
      ProvidesFileStorageAttribute<TM3UPlaylistImporter>(importer),
      ProvidesFileStorageAttribute<TCSVPlaylistImporter>(importer),
      ProvidesFileStorageAttribute<TVRPPlaylistExporter>(exporter),
      ProvidesFileStorageAttribute<TVRPEPlaylistExporter>(exporter),
      // The plain form first: a ".m3u" saved without a filter is plain M3U.
      ProvidesFileStorageAttribute<TM3UPlaylistExporter>(exporter),
      ProvidesFileStorageAttribute<TExtM3UPlaylistExporter>(exporter),
      ProvidesFileStorageAttribute<THTMLPlaylistExporter>(exporter),
      ProvidesFileStorageAttribute<TCustomTextPlaylistExporter>(exporter),
  });
  return cls;
}

const TClassInfo& TPlaylistImportProModule::ClassInfo() {
  // Unlike the plain playlist module, this one also carries a description.
  static const TClassInfo info = TClassInfo::Make<TPlaylistImportProModule>(
      {ClassIDAttribute(QStringLiteral("PlaylistImportPro")),
       ClassDescriptionAttribute(QStringLiteral("Professional 3rd party product import/export"))});
  return info;
}

const TModuleClass& TPlaylistImportProModule::ModuleClass() {
  static const QString importer = QString::fromLatin1(IPlaylistImporter::IID);
  // These exporters write the music library, not a playlist, hence IDBExporter and not
  // IPlaylistExporter. Three of the systems stand on both sides of the list: the library goes out
  // to them through a DB exporter, and their finished playlists come back through a playlist
  // importer.
  static const QString dbExporter = QString::fromLatin1(IDBExporter::IID);
  // Formats that can refer to items by internal or external ID have one importer class for each
  // kind, so the choice of filter decides how IDs are read.
  static const TModuleClass cls = TModuleClass::Declare<TPlaylistImportProModule>({
      ProvidesFileStorageAttribute<TTPIPlaylistImporter>(importer),
      ProvidesFileStorageAttribute<TPowergoldPlaylistImporter>(importer),
      ProvidesFileStorageAttribute<TMusicMasterPlaylistImporter>(importer),
      ProvidesFileStorageAttribute<TMusicGenPlaylistImporter>(importer),
      ProvidesFileStorageAttribute<TUkimediaPlaylistImporter>(importer),
      ProvidesFileStorageAttribute<TZillenbillerPlaylistImporter>(importer),
      ProvidesFileStorageAttribute<TDigASPlaylistImporter>(importer),
      ProvidesFileStorageAttribute<TCarmenCommercialPlaylistImporter>(importer),
      ProvidesFileStorageAttribute<TRadiohostCSCInternalIDPlaylistImporter>(importer),
      ProvidesFileStorageAttribute<TRadiohostCSCExternalIDPlaylistImporter>(importer),
      ProvidesFileStorageAttribute<TNaturalLogInternalIDPlaylistImporter>(importer),
      ProvidesFileStorageAttribute<TNaturalLogExternalIDPlaylistImporter>(importer),
      ProvidesFileStorageAttribute<TPowergoldDBExporter>(dbExporter),
      ProvidesFileStorageAttribute<TMusicMasterDBExporter>(dbExporter),
      ProvidesFileStorageAttribute<TMusicGenDBExporter>(dbExporter),
  });
  return cls;
}

}  // namespace velora

namespace velora {

const TClassInfo& TMiscDatabasesModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TMiscDatabasesModule>(
      {ClassIDAttribute(QStringLiteral("MiscDatabases")),
       ClassDescriptionAttribute(QStringLiteral("3rd party databases (on the fly, iTunes, SAM4)"))});
  return info;
}

const TModuleClass& TMiscDatabasesModule::ModuleClass() {
  // Databases are not file storages, so they are declared with ProvidesClassAttribute under
  // IDatabase, without the file storage form used for the filters above.
  static const TModuleClass cls = TModuleClass::Declare<TMiscDatabasesModule>({
      ProvidesClassAttribute<TOnTheFlyDatabase>(QString::fromLatin1(IDatabase::IID), 0),
      ProvidesClassAttribute<TiTunesDatabase>(QString::fromLatin1(IDatabase::IID), 0),
      ProvidesClassAttribute<TSAM4Database>(QString::fromLatin1(IDatabase::IID), 0),
  });
  return cls;
}

}  // namespace velora
