/*
 * Saves a series of playlists into database slots one by one, and lets the user decide when a slot
 * is already taken. Each attempt carries version information freshly stamped with user, computer
 * and local time. The answers overwrite, skip and cancel steer a retry loop per entry, and the
 * result counts the saved and skipped entries even when the run is cancelled.
 */
#include "musicdb_ui/db_save_playlists.h"

#include "application/text_format.h"
#include "framework/system_helpers.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"
#include "gui/progress_form.h"
#include "model/playlist.h"
#include "application/db_errors.h"
#include "musicdb/db_connection.h"
#include "musicdb/playlist_version_info.h"

namespace velora {

void StampVersionInfo(IPlaylistVersionInfo& info) {
  QString user;
  try {
    user = GetUserName();
  } catch (const std::exception&) {
    // The version information then names no user.
  }
  info.SetEditUser(user);
  info.SetEditComputer(GetComputerName());
  info.SetEditTime(LocalNow());
}

namespace {

// A version information of this user, computer and moment, on no stored version: the save is
// taken only where the slot holds no playlist yet.
Ref<IPlaylistVersionInfo> NewVersionInfo(const Ref<IInstanceData>& instance) {
  auto info = CreateObject<TPlaylistVersionInfo>(instance);
  StampVersionInfo(*info);
  return info;
}

}  // namespace

TSavePlaylistsResult SaveHourPlaylists(const Ref<IMusicDBConnection>& database, int subPlaylist,
                                       const TDBSlotPlaylists& playlists, bool overwriteAll,
                                       const Ref<IInstanceData>& instance) {
  TSavePlaylistsResult result;
  auto progress = std::make_shared<TProgressFormWrapper>(instance, Tr("Saving playlists..."),
                                                         int64_t(playlists.size()), true);
  progress->SetRateMode(rmNumber);
  bool skipAll = false;
  for (const TDBSlotPlaylist& entry : playlists) {
    progress->SetCurrentItem(FormatDateTimeEx(QStringLiteral("dddddd t"), entry.Slot));
    bool overwriteThis = false;
    // One pass per save attempt: a conflict answered with overwrite comes round again with the
    // flag set, and every other outcome leaves the loop.
    for (;;) {
      try {
        database->SavePlaylistEx(entry.Slot, subPlaylist, entry.Playlist, NewVersionInfo(instance),
                                 overwriteAll || overwriteThis);
        ++result.Saved;
        break;
      } catch (const EDBBackendException& e) {
        // Code 409, the HTTP conflict status, is taken as an occupied slot; other errors end the
        // whole run through the exception, without a result.
        if (e.Code != 409) throw;
        if (skipAll) {
          ++result.Skipped;
          break;
        }
        bool remember = false;
        const int answer = ShowTaskDialog(
            Tr("Overwrite existing playlists"),
            FillS(Tr("The playlist for %s already exists in the database. Overwrite it?"),
                  {FormatDateTimeEx(QStringLiteral("dddddd, tt"), entry.Slot)}),
            {Tr("Overwrite"), Tr("Skip"), Tr("Cancel")}, 0, Tr("Remember decision"), &remember);
        // A remembered answer sets overwriteAll for the remaining entries too, otherwise
        // overwriteThis covers just this slot. With three taken slots and overwrite remembered at
        // the first, one question is asked and Saved reaches 3 if the repeated saves succeed.
        if (answer == 0) {
          (remember ? overwriteAll : overwriteThis) = true;
          continue;
        }
        if (answer == 1) {
          skipAll = skipAll || remember;
          ++result.Skipped;
          break;
        }
        result.Cancelled = true;
        progress->StopProgress();
        return result;
      }
    }
    progress->StepIt();
    // Looked at only between entries, so a save under way is not interrupted and earlier saves
    // stay counted.
    if (progress->WasCanceled()) {
      result.Cancelled = true;
      break;
    }
  }
  progress->StopProgress();
  return result;
}

}  // namespace velora
