/*
 * Declares once, on the first call, how the four version fields map to their stored names,
 * extending the table of TSerializableObject; the strings here belong to the saved format, so they
 * must not follow a renamed field.
 */
#include "musicdb/playlist_version_info.h"

namespace velora {

const TPersistentClass& TPlaylistVersionInfo::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TPlaylistVersionInfo>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TPlaylistVersionInfo>& f) {
        f.XMLNodeName(QStringLiteral("PlaylistVersionInfo"));
        f.String(QStringLiteral("Version"), &TPlaylistVersionInfo::fVersion);
        f.String(QStringLiteral("EditUser"), &TPlaylistVersionInfo::fEditUser);
        f.String(QStringLiteral("EditComputer"), &TPlaylistVersionInfo::fEditComputer);
        f.DateTime(QStringLiteral("EditTime"), &TPlaylistVersionInfo::fEditTime);
      });
  return cls;
}

}  // namespace velora
