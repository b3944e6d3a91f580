/*
 * Holds what a database user may do: a level, a set of general permissions and a text listing
 * stations, where an empty text means no limit to certain stations. Intersect produces a separate
 * object that combines two such sets, and the two Require methods turn a missing right into an
 * exception with code 403, the HTTP status for "forbidden". The station text is split anew at each
 * use, through one shared function, so that every check reads it the same way. Access to the
 * fields is guarded by the object's lock.
 */
#include "musicdb/db_permissions.h"

#include <QRegularExpression>
#include <typeinfo>

#include "application/text_format.h"
#include "framework/translate.h"
#include "musicdb/db_backend.h"

namespace velora {

// "12, 14" gives "12" and "14"; blanks or commas at either end add no empty entries, and a text of
// separators alone gives an empty list.
QStringList SplitStationText(const QString& iText) {
  // A separator is one or more blanks and commas: a pattern that may match nothing would cut
  // "12" into "1" and "2".
  static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
  return iText.split(separators, Qt::SkipEmptyParts);
}

TDBPermissions::TDBPermissions(Ref<IInstanceData> instance, Ref<IMutex> sharedLock)
    : TBaseConfigObject(std::move(instance), std::move(sharedLock)) {}

const TPersistentClass& TDBPermissions::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TDBPermissions>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TDBPermissions>& f) {
        f.Enum(QStringLiteral("UserLevel"), &TDBPermissions::fUserLevel, QStringLiteral("Admin"));
        f.EnumSetList(QStringLiteral("GeneralPermissions"), &TDBPermissions::fGeneralPermissions,
                      QStringLiteral("All"));
        f.String(QStringLiteral("Stations"), &TDBPermissions::fStations);
      });
  return cls;
}

// Adds no fields, but needs a class object of its own: Intersect recognises the class by that
// object's address.
const TPersistentClass& TDBAllPermissions::PersistentClass() {
  static const TPersistentClass cls =
      TPersistentClass::Declare<TDBAllPermissions>(&TDBPermissions::PersistentClass(), [](TFieldTable<TDBAllPermissions>&) {});
  return cls;
}

// Each accessor locks for itself, so two calls in a row may see different states. The checks below
// hold one read lock over all the fields they compare.
TDBUserLevel TDBPermissions::GetUserLevel() { return GetLocked(fUserLevel); }
void TDBPermissions::SetUserLevel(TDBUserLevel iValue) { SetLocked(fUserLevel, iValue); }
TDBGeneralPermissions TDBPermissions::GetGeneralPermissions() { return GetLocked(fGeneralPermissions); }
void TDBPermissions::SetGeneralPermissions(TDBGeneralPermissions iValue) { SetLocked(fGeneralPermissions, iValue); }
QString TDBPermissions::GetStations() { return GetLocked(fStations); }
void TDBPermissions::SetStations(const QString& iValue) { SetLocked(fStations, iValue); }
QStringList TDBPermissions::GetStationsList() { return SplitStationText(GetStations()); }

Ref<IDBPermissions> TDBPermissions::Intersect(const Ref<IDBPermissions>& iOther) {
  TReadScope read(*this);
  // Every request makes one: a copy of these two classes takes their three fields as they are,
  // where the generic clone of a configuration object writes them out as texts and reads them
  // back. A descendant with fields of its own is cloned whole.
  const TPersistentClass& own = GetPersistentClass();
  Ref<TDBPermissions> copy;
  if ((&own == &TDBPermissions::PersistentClass() || &own == &TDBAllPermissions::PersistentClass()) &&
      own.Creator())
    copy = std::dynamic_pointer_cast<TDBPermissions>(own.Creator()(GetInstance()));
  Ref<IDBPermissions> result;
  const TDBPermissions* made = copy.get();
  // A subclass that declares no persistent class of its own would report its parent's here, and
  // the creator would then make the wrong type. Comparing the real types sends such an object to
  // Clone, as does a missing creator.
  if (made && typeid(*made) == typeid(*this)) {
    // The fields are set directly, since nobody else knows the new object yet.
    copy->fUserLevel = fUserLevel;
    copy->fGeneralPermissions = fGeneralPermissions;
    copy->fStations = fStations;
    result = copy;
  } else {
    result = std::dynamic_pointer_cast<IDBPermissions>(Clone());
  }
  if (!iOther) return result;
  const TDBUserLevel otherLevel = iOther->GetUserLevel();
  const QString otherStations = iOther->GetStations();
  // Relies on the levels being declared in rising order of rights, as does the comparison in
  // RequireUserLevel.
  result->SetUserLevel(std::min(fUserLevel, otherLevel));
  // An empty list on one side sets no limit, so the other side's list applies. With lists on both
  // sides the common stations remain in this object's order: "1 2, 3" and "3,2" give "2 3".
  if (!otherStations.isEmpty()) {
    if (!fStations.isEmpty()) {
      const QStringList theirs = SplitStationText(otherStations);
      QStringList both;
      for (const QString& station : SplitStationText(fStations))
        if (theirs.contains(station)) both << station;
      result->SetStations(both.join(u' '));
    } else {
      result->SetStations(otherStations);
    }
  }
  return result;
}

// Passes silently or throws. The level is tested first, so a user whose level is too low gets that
// message whatever the station.
void TDBPermissions::RequireUserLevel(const QString& iStation, TDBUserLevel iLevel) {
  TReadScope read(*this);
  if (fUserLevel < iLevel)
    throw EDBBackendException(
        403, FillS(Tr("You must be %s to perform this operation"), {TEnum<TDBUserLevel>::ToCaption(iLevel)}));
  // The station list limits only levels above ulReadOnly, so reading is open for all stations.
  // Whole names are compared: a list "12 14" admits "12" but not "1".
  if (iLevel > ulReadOnly && !fStations.isEmpty() && !SplitStationText(fStations).contains(iStation))
    throw EDBBackendException(403, Tr("You have no write permission for this station."));
}

// Tests one flag of the set, independently of user level and stations; an operation that depends
// on those as well must also call RequireUserLevel.
void TDBPermissions::RequireGeneralPermission(TDBGeneralPermission iPermission) {
  TReadScope read(*this);
  if (!fGeneralPermissions.Contains(iPermission))
    throw EDBBackendException(403, FillS(Tr("Permission denied for this operation (%s)"),
                                             {TEnum<TDBGeneralPermission>::ToCaption(iPermission)}));
}

}  // namespace velora
