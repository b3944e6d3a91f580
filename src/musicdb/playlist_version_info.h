// The version information of a stored hour playlist: the counter the database raises on every
// save, and who saved it last, from where and when. A save made on an older version is refused,
// so the editor can merge instead of overwriting someone else's work.
#pragma once

#include <QString>

#include "framework/serializable_object.h"
#include "framework/time_values.h"

namespace velora {

class IPlaylistVersionInfo : public virtual ISerializable {
public:
  static constexpr const char* IID = "{8427E442-9A4A-4B1B-909F-B06D5DB7D169}";
  virtual QString GetVersion() = 0;
  virtual void SetVersion(const QString& iValue) = 0;
  virtual QString GetEditUser() = 0;
  virtual void SetEditUser(const QString& iValue) = 0;
  virtual QString GetEditComputer() = 0;
  virtual void SetEditComputer(const QString& iValue) = 0;
  virtual TDateTime GetEditTime() = 0;
  virtual void SetEditTime(TDateTime iValue) = 0;
};

// Saved as "Version", "EditUser", "EditComputer" and "EditTime", without a class name.
class TPlaylistVersionInfo : public TSerializableObject, public virtual IPlaylistVersionInfo {
public:
  using TSerializableObject::TSerializableObject;

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  bool PersistencyUseClassName() const override { return false; }

  QString GetVersion() override { return GetLocked(fVersion); }
  void SetVersion(const QString& iValue) override { SetLocked(fVersion, iValue); }
  QString GetEditUser() override { return GetLocked(fEditUser); }
  void SetEditUser(const QString& iValue) override { SetLocked(fEditUser, iValue); }
  QString GetEditComputer() override { return GetLocked(fEditComputer); }
  void SetEditComputer(const QString& iValue) override { SetLocked(fEditComputer, iValue); }
  TDateTime GetEditTime() override { return GetLocked(fEditTime); }
  void SetEditTime(TDateTime iValue) override { SetLocked(fEditTime, iValue); }

private:
  QString fVersion, fEditUser, fEditComputer;
  TDateTime fEditTime = 0;
};

}  // namespace velora
