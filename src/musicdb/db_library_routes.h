// The routes of the SQL backend that keep the library's frame: database-wide and per-station
// configuration values, stations, storages, the sub-playlist list, the folder tree with its
// per-station configuration and the folders' item membership; and the scheduler's separation
// settings, which live among the configuration values.
#pragma once

#include <QString>

#include "framework/exception.h"

namespace velora {

class IStrings;
class TSQLDBBackend;
struct TDBRouteContext;

// A request that this database refuses for what it asks (a storage still in use, ...); its text
// is shown to the user unchanged.
class EInvalidRequest : public Exception {
 public:
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("EInvalidRequest"); }
};

// The separation rules of the playlist generator.
struct TDBSchedulerSettings {
  int TrackSeparation = 3;
  int TrackSeparationPenalty = 2;
  int ArtistSeparation = 2;
  int ArtistSeparationPenalty = 1;
  int TitleSeparation = 3;
  int TitleSeparationPenalty = 1;
};
// Reads the six values from a name=value list; a value that is absent, empty or no number gives
// the field's default.
void LoadSchedulerSettings(TDBSchedulerSettings& oSettings, IStrings& iValues);
// Writes the six values as decimal text.
void SaveSchedulerSettings(const TDBSchedulerSettings& iSettings, IStrings& oValues);

// A path argument or uploaded ID as an integer; raises EConvertError for any other text.
int64_t DBIntArgument(const QString& iText);

namespace dbroutes {
void GetConfig(TSQLDBBackend& b, TDBRouteContext& c);
void GetConfigValue(TSQLDBBackend& b, TDBRouteContext& c);
void PostConfig(TSQLDBBackend& b, TDBRouteContext& c);
void GetStations(TSQLDBBackend& b, TDBRouteContext& c);
void PostStation(TSQLDBBackend& b, TDBRouteContext& c);
void PutStation(TSQLDBBackend& b, TDBRouteContext& c);
void DeleteStation(TSQLDBBackend& b, TDBRouteContext& c);
void GetStationConfig(TSQLDBBackend& b, TDBRouteContext& c);
void GetStationConfigValue(TSQLDBBackend& b, TDBRouteContext& c);
void PutStationConfigValue(TSQLDBBackend& b, TDBRouteContext& c);
void GetStorages(TSQLDBBackend& b, TDBRouteContext& c);
void PostStorage(TSQLDBBackend& b, TDBRouteContext& c);
void GetStorage(TSQLDBBackend& b, TDBRouteContext& c);
void PutStorage(TSQLDBBackend& b, TDBRouteContext& c);
void DeleteStorage(TSQLDBBackend& b, TDBRouteContext& c);
void GetSubplaylists(TSQLDBBackend& b, TDBRouteContext& c);
void PutSubplaylists(TSQLDBBackend& b, TDBRouteContext& c);
void GetFolders(TSQLDBBackend& b, TDBRouteContext& c);
void PostFolder(TSQLDBBackend& b, TDBRouteContext& c);
void PutFolder(TSQLDBBackend& b, TDBRouteContext& c);
void DeleteFolder(TSQLDBBackend& b, TDBRouteContext& c);
void GetFolderConfig(TSQLDBBackend& b, TDBRouteContext& c);
void PutFolderConfig(TSQLDBBackend& b, TDBRouteContext& c);
void PostFolderItems(TSQLDBBackend& b, TDBRouteContext& c);
}  // namespace dbroutes

}  // namespace velora
