// velora_db_window_tool ROOT [browser|playlist|import FILE...|folder ID|sync STORAGE]
// Opens a window of the database user interface on the music database of a root folder (made by
// scripts/studio-fixture DIR --musicdb ...), for trying it by hand and for the checks under Xvfb:
//   browser   the category tree and the item list side by side, with "New Folder" and
//             "Delete Folder" (F2 renames the focused folder); files dropped onto the item list
//             open the import queue for the focused folder
//   playlist  the database playlist view on the items of the whole database
//   import FILE...   the import queue with those files, for "Unsorted"
//   folder ID        the properties of that folder
//   sync STORAGE     the storage synchronisation of that storage ID
//   properties ID    the item properties dialog of that item, on its "DB" page (the instance has
//                    the advertising module here, so the page shows its campaigns too)
//   templates        "Manage Templates"
//   assignments      "Template Assignments" of every sub-playlist, read from and stored through
//                    the assignment routes
//   advertising      "Advertising Settings"
//   scheduler        the mini scheduler's parameters for sub-playlist 0; the days and hours are
//                    printed after "Start"
//   export    "Export Playlists" from the current hour, sub-playlist 0
//   select [YYYY-MM-DDTHH]   "Select Playlist" on that hour (default: the current one); the slot
//             chosen is printed after "OK"
//   admin     "Database Configuration"
//   playlistimport FILE...   "Playlist Import" of those playlist files into tomorrow, from 00:00
//   contents  "Import Playlist Contents"; the choices are printed after "OK"
//   merge [YYYY-MM-DDTHH]   the merge window on two edited copies of that hour (default: the
//             current one): the local copy changes the second entry's artist and drops the
//             last entry, the remote copy changes the same artist otherwise and repeats the first
//             entry at the end; the merged entries are printed after "Save", nothing is stored
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QSplitter>
#include <QToolBar>
#include <cmath>
#include <cstdio>

#include "application/instance_data.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "exchange/exchange_module.h"
#include "framework/message_queue.h"
#include "framework/translate.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "musicdb/db_connection.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_templates.h"
#include "musicdb_ui/db_admin_template_grid.h"
#include "musicdb_ui/db_admin_templates.h"
#include "musicdb_ui/db_advertising_forms.h"
#include "musicdb_ui/db_scheduler_forms.h"
#include "musicdb_ui/db_browser_tree_view.h"
#include "musicdb_ui/db_folder_config_form.h"
#include "musicdb_ui/db_item_page.h"
#include "musicdb/db_ad_scheduler.h"
#include "editors/item/edit_playlist_item_form.h"
#include <QTabWidget>
#include "musicdb_ui/db_gui_helpers.h"
#include "musicdb_ui/db_import_files_form.h"
#include "musicdb_ui/db_sync.h"
#include "musicdb_ui/musicdb_gui_module.h"
#include "editors/audio/encoder_settings_form.h"
#include "engine/bass_audio_module.h"
#include "musicdb_ui/db_item_tree_view.h"
#include "musicdb_ui/db_playlist_views.h"
#include "musicdb/playlist_merger.h"
#include "musicdb/playlist_version_info.h"
#include "musicdb_ui/merge_playlists_form.h"
#include "musicdb_ui/db_batch_export_form.h"
#include "musicdb_ui/db_batch_import.h"
#include "musicdb_ui/db_import_select_files_form.h"
#include "musicdb_ui/db_admin_config_form.h"
#include "musicdb_ui/db_select_playlist_form.h"
#include "framework/time_values.h"
#include <QDateTime>

using namespace velora;

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QStringList args = QApplication::arguments().mid(1);
  if (args.isEmpty()) {
    std::fprintf(stderr, "usage: velora_db_window_tool ROOT [browser|playlist]\n");
    return 2;
  }
  const QString root = args[0];
  const QString window = args.value(1, QStringLiteral("browser"));
  static const TModuleClassList modules{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(),
                                        &TMusicDBModule::ModuleClass(), &TDBProModule::ModuleClass(),
                                        &TMusicDBGUIModule::ModuleClass()};
  static const TModuleClassList withAdvertising{
      &TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(), &TMusicDBModule::ModuleClass(),
      &TDBProModule::ModuleClass(), &TMusicDBGUIModule::ModuleClass(), &TDBAdvertisingModule::ModuleClass()};
  Ref<TInstanceData> instance = TInstanceData::Create(
      root, kAllInstanceConfigParts, {}, {}, window == QLatin1String("properties") ? &withAdvertising : &modules);
  instance->Initialize();
  // The transcoding target's dialog, and the audio files the storage synchronisation looks for (the
  // tool runs without the audio module, which registers both in the program).
  RegisterAudioEngineForms(instance);
  for (const QString& extension : StandardAudioFileExtensions()) instance->GetFactory()->RegisterAudioFileExtension(extension);
  int exitCode = 0;
  {
    Ref<IDatabase> chosen;
    const bool connected = SelectDatabaseConnection(
        instance, [](const Ref<IDatabase>& d) { return std::dynamic_pointer_cast<TBaseDBConnection>(d) != nullptr; },
        dboManagementLogin, chosen);
    auto database = std::dynamic_pointer_cast<TBaseDBConnection>(chosen);
    if (!connected || !database) {
      exitCode = 1;
    } else {
      QMainWindow main;
      main.setObjectName(QStringLiteral("DBWindowTool"));
      main.setWindowTitle(database->GetCaption());
      if (window == QLatin1String("import") || window == QLatin1String("folder") || window == QLatin1String("sync") ||
          window == QLatin1String("templates") || window == QLatin1String("merge") || window == QLatin1String("export") ||
          window == QLatin1String("playlistimport") || window == QLatin1String("contents") ||
          window == QLatin1String("select") || window == QLatin1String("admin") ||
          window == QLatin1String("assignments") || window == QLatin1String("advertising") ||
          window == QLatin1String("scheduler") || window == QLatin1String("properties")) {
        if (window == QLatin1String("templates")) {
          TDBAdminTemplatesForm form(nullptr, database, instance);
          form.ShowModal();
        } else if (window == QLatin1String("admin")) {
          TDBAdminConfigForm form(nullptr, database, instance);
          form.ShowModal();
        } else if (window == QLatin1String("select")) {
          const QDateTime hour = args.size() > 2 ? QDateTime::fromString(args[2], QStringLiteral("yyyy-MM-ddTHH"))
                                                 : QDateTime::currentDateTime();
          TDateTime slot = 0;
          TryEncodeDateTime(hour.date().year(), hour.date().month(), hour.date().day(), hour.time().hour(), 0, 0, 0, slot);
          TDBSelectPlaylistForm form(nullptr, slot, 0, database, instance);
          if (form.ShowModal() == TBaseInstanceForm::mrOk)
            std::printf("%s, sub-playlist %d\n", qPrintable(DateTimeToISO(false, form.SelectedSlot())),
                        form.SelectedSubPlaylist());
        } else if (window == QLatin1String("assignments")) {
          EditTemplateAssignments(nullptr, database, instance);
        } else if (window == QLatin1String("advertising")) {
          TDBAdvertisingSettingsForm form(nullptr, database, instance);
          form.ShowModal();
        } else if (window == QLatin1String("scheduler")) {
          TDBSchedulerParametersForm form(nullptr, 0, database, instance);
          if (form.ShowModal() == TBaseInstanceForm::mrOk) {
            const TDBSchedulerParameters p = form.GetParameters();
            std::printf("%s .. %s, hours %s\n", qPrintable(p.FirstDay.toString(Qt::ISODate)),
                        qPrintable(p.LastDay.toString(Qt::ISODate)), qPrintable(ByteSetToText(p.Hours)));
          }
        } else if (window == QLatin1String("playlistimport")) {
          std::vector<Ref<IPlaylist>> inputs;
          for (const QString& file : args.mid(2)) {
            Ref<IPlaylist> playlist = instance->GetFactory()->CreatePlaylist();
            playlist->LoadFromFileEx(file, QString(), database, nullptr);
            inputs.push_back(playlist);
          }
          try {
            TDBBatchPlaylistImportForm form(nullptr, 0, std::floor(LocalNow()) + 1, inputs, database, instance);
            form.exec();
          } catch (const std::exception& e) {
            QMessageBox::critical(nullptr, QStringLiteral("Playlist Import"), QString::fromUtf8(e.what()));
          }
        } else if (window == QLatin1String("contents")) {
          TDBPlaylistImportSelectFilesForm form(nullptr, instance);
          if (form.exec() == QDialog::Accepted)
            std::printf("%s: %d files, style %d, split %d \"%s\"\n", qPrintable(form.GetImporter() ? QStringLiteral("importer") : QString()),
                        int(form.GetFilenames().size()), int(form.GetImportStyle()), int(form.GetHourSplitMode()),
                        qPrintable(form.GetHourSplitParameter()));
        } else if (window == QLatin1String("export")) {
          TDBBatchPlaylistExportForm form(nullptr, 0, LocalNow(), database, instance);
          form.exec();
        } else if (window == QLatin1String("merge")) {
          QDateTime hour = args.size() > 2 ? QDateTime::fromString(args[2], QStringLiteral("yyyy-MM-ddTHH"))
                                           : QDateTime::currentDateTime();
          TDateTime slot = 0;
          TryEncodeDateTime(hour.date().year(), hour.date().month(), hour.date().day(), hour.time().hour(), 0, 0, 0, slot);
          Ref<IPlaylistVersionInfo> version;
          Ref<IPlaylist> base = database->GetPlaylistEx(slot, database->GetStation(), 0, version);
          Ref<IPlaylist> ours = instance->GetFactory()->CreatePlaylist(), theirs = instance->GetFactory()->CreatePlaylist();
          ours->Copy(base);
          theirs->Copy(base);
          if (base->GetCount() < 2) {
            std::fprintf(stderr, "the hour holds fewer than two entries\n");
            exitCode = 1;
          } else {
            ours->GetItem(1)->SetArtist(QStringLiteral("Local edit"));
            ours->Delete(ours->GetCount() - 1);
            theirs->GetItem(1)->SetArtist(QStringLiteral("Remote edit"));
            theirs->Add(Ref<IPlaylistItem>(std::dynamic_pointer_cast<IPlaylistItem>(base->GetItem(0)->Clone())));
            TPlaylistMerger merger(instance, 3);
            merger.SetPlaylist(msBase, base);
            merger.SetPlaylist(msOurs, ours);
            merger.SetPlaylist(msTheirs, theirs);
            merger.Diff();
            merger.AutoResolve(icState, crTheirs);
            TMergePlaylistsForm form(nullptr, &merger, instance);
            Ref<IPlaylist> merged;
            if (form.exec() == QDialog::Accepted && merger.TryMerge(merged))
              for (int i = 0; i < merged->GetCount(); ++i)
                std::printf("%s - %s\n", qPrintable(merged->GetItem(i)->GetArtist()), qPrintable(merged->GetItem(i)->GetTitle()));
          }
        } else if (window == QLatin1String("sync")) {
          TDBSyncForm form(nullptr, args.value(2), database, instance);
          form.exec();
        } else if (window == QLatin1String("properties")) {
          Ref<IPlaylistItem> item = database->CreatePlaylistItem(args.value(2));
          TEditPlaylistItemForm form(nullptr, instance, item, nullptr);
          for (TBaseEditPlaylistItemPageForm* page : form.Pages())
            if (dynamic_cast<TDBEditPlaylistItemPageForm*>(page))
              for (int i = 0; i < form.PageControl()->count(); ++i)
                if (form.PageControl()->widget(i)->isAncestorOf(page)) form.PageControl()->setCurrentIndex(i);
          form.ShowModal();
        } else if (window == QLatin1String("folder")) {
          ShowFolderProperties(nullptr, args.value(2), database, instance);
        } else {
          Ref<IPlaylist> playlist = CreateObject<TPlaylist>(instance);
          for (const QString& file : args.mid(2))
            playlist->Add(Ref<IPlaylistItem>(instance->GetFactory()->CreateFilePlaylistItem(file, {})));
          TDBImportFilesForm form(nullptr, QStringLiteral("unsorted"), false, playlist, database, instance);
          form.exec();
        }
      } else if (window == QLatin1String("playlist")) {
        auto* view = new TDBMainTextPlaylistTreeView(&main, instance, QString(), database);
        view->SetList(database->CreatePlaylistItemAll(true, nullptr));
        main.setCentralWidget(view);
      } else {
        auto* splitter = new QSplitter(&main);
        auto* list = new TDBItemTreeView(nullptr, instance, database);
        auto* tree = new TDBBrowserTreeView(nullptr, instance, database, list);
        splitter->addWidget(tree);
        splitter->addWidget(list);
        splitter->setStretchFactor(1, 3);
        main.setCentralWidget(splitter);
        auto* tools = main.addToolBar(Tr("Folders"));
        tools->setObjectName(QStringLiteral("tbFolders"));
        auto guarded = [&main](const std::function<void()>& action) {
          try {
            action();
          } catch (const std::exception& e) {
            QMessageBox::critical(&main, main.windowTitle(), QString::fromUtf8(e.what()));
          }
        };
        tools->addAction(Tr("New Folder"), [tree, guarded] { guarded([tree] { tree->NewFolder(); }); })
            ->setObjectName(QStringLiteral("acNewFolder"));
        tools->addAction(Tr("Delete Folder"), [tree, guarded] { guarded([tree] { tree->DeleteFolder(); }); })
            ->setObjectName(QStringLiteral("acDeleteFolder"));
        // Files from another program go into the import queue, for the focused folder.
        list->SetOnDropFiles([&main, tree, database, instance](TDBItemTreeView&, const QStringList& files) {
          Ref<IPlaylist> playlist = CreateObject<TPlaylist>(instance);
          for (const QString& file : files)
            playlist->Add(Ref<IPlaylistItem>(instance->GetFactory()->CreateFilePlaylistItem(file, {})));
          const QString folder = tree->FocusedFolder().isEmpty() ? QStringLiteral("unsorted") : tree->FocusedFolder();
          auto* form = new TDBImportFilesForm(&main, folder, false, playlist, database, instance);
          form->setAttribute(Qt::WA_DeleteOnClose);
          form->show();
        });
        tree->Expand(tree->DBRoot());
      }
      if (main.centralWidget()) {
        main.resize(1200, 650);
        main.show();
        exitCode = application.exec();
      }
    }
  }
  instance->Finalize();
  StopMessageDelivery();
  return exitCode;
}
