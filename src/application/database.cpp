/*
 * Supplies the fallbacks for connection operations that a database kind may leave unimplemented:
 * whatever the arguments, each raises the same translated EMessage through one shared helper.
 * Callers therefore have to expect that exception from a kind that does not override them.
 */
#include "application/database.h"

#include "framework/translate.h"
#include "framework/exception.h"

namespace velora {

namespace {

// Because of [[noreturn]], a call to this can be the whole body of a function that returns a Ref
// or a QString, with no dummy return value after it.
[[noreturn]] void RaiseNotSupported() {
  throw EMessage(Tr("The database does not support this operation."));
}

}  // namespace

Ref<IPersistentArray> IDBConnection::GetPlaylistItemDataMulti(const QStringList&, bool,
                                                              const Ref<IProgressIndicator>&) {
  RaiseNotSupported();
}

Ref<IPersistentArray> IDBConnection::GetPlaylistItemDataAll(bool, const Ref<IProgressIndicator>&) {
  RaiseNotSupported();
}

Ref<IPlaylistItem> IDBConnection::DeserializePlaylistItem(const Ref<IPersistentObject>&) {
  RaiseNotSupported();
}

Ref<IPersistentStorage> IDBConnection::ProcessRequest(const QString&, const QString&,
                                                      const QStringList&,
                                                      const Ref<IPersistentStorage>&,
                                                      const Ref<IProgressIndicator>&) {
  RaiseNotSupported();
}

Ref<IStrings> IDBConnection::GetStorages() { RaiseNotSupported(); }

QString IDBConnection::GetStorageLocation(const QString&) { RaiseNotSupported(); }

}  // namespace velora
