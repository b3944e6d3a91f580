// Who may do what in the music database: a user level, two general permissions and an optional
// list of the stations a user may write to. Backends check them before each route that changes
// data; connections cap them with Intersect; the database server keeps one set per user.
#pragma once

#include <QString>
#include <QStringList>

#include "application/config_object.h"
#include "framework/enum_helpers.h"
#include "framework/enum_types.h"

namespace velora {

// TDBUserLevel and TDBGeneralPermission are the framework's (framework/enum_types.h).

// The station IDs of a station text ("1, 3", "1 3", "1,3"): split at every run of blanks and
// commas, never inside a number; empty for an empty text.
QStringList SplitStationText(const QString& iText);

class IDBPermissions : public virtual ISerializable {
public:
  static constexpr const char* IID = "{9010CE8F-2313-48B0-B9EF-3EBE8B5BD97A}";
  virtual TDBUserLevel GetUserLevel() = 0;
  virtual void SetUserLevel(TDBUserLevel iValue) = 0;
  virtual TDBGeneralPermissions GetGeneralPermissions() = 0;
  virtual void SetGeneralPermissions(TDBGeneralPermissions iValue) = 0;
  // The station text; empty means every station.
  virtual QString GetStations() = 0;
  virtual void SetStations(const QString& iValue) = 0;
  // A new set: the lower level, the stations both allow, this set's general permissions. Without
  // iOther a copy of this set.
  virtual Ref<IDBPermissions> Intersect(const Ref<IDBPermissions>& iOther) = 0;
  // Raises EDBBackendException 403 when the level is below iLevel, or when the set names
  // stations, iStation is not among them and iLevel is above ulReadOnly.
  virtual void RequireUserLevel(const QString& iStation, TDBUserLevel iLevel) = 0;
  // Raises EDBBackendException 403 when the set lacks iPermission.
  virtual void RequireGeneralPermission(TDBGeneralPermission iPermission) = 0;
};

// A permission set, stored as the values "UserLevel", "GeneralPermissions" and "Stations". A new
// one grants everything. (It keeps the configuration values of a configuration object but not the
// on/off switch, which a permission set has no use for.)
class TDBPermissions : public TBaseConfigObject, public virtual IDBPermissions {
public:
  explicit TDBPermissions(Ref<IInstanceData> instance, Ref<IMutex> sharedLock = nullptr);

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  TDBUserLevel GetUserLevel() override;
  void SetUserLevel(TDBUserLevel iValue) override;
  TDBGeneralPermissions GetGeneralPermissions() override;
  void SetGeneralPermissions(TDBGeneralPermissions iValue) override;
  QString GetStations() override;
  void SetStations(const QString& iValue) override;
  Ref<IDBPermissions> Intersect(const Ref<IDBPermissions>& iOther) override;
  void RequireUserLevel(const QString& iStation, TDBUserLevel iLevel) override;
  void RequireGeneralPermission(TDBGeneralPermission iPermission) override;

  // The station IDs of the station text.
  QStringList GetStationsList();

private:
  TDBUserLevel fUserLevel = ulAdmin;
  TDBGeneralPermissions fGeneralPermissions = TDBGeneralPermissions{gpDownloadFiles, gpDeleteFiles};
  QString fStations;
};

// What a local connection grants its user: everything.
class TDBAllPermissions : public TDBPermissions {
public:
  using TDBPermissions::TDBPermissions;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
};

}  // namespace velora
