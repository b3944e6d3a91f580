// The file import queue: items (dropped files, a recorded voice track, an item whose audio is
// replaced) become library items of the music database one after the other. Each entry is
// converted when the import settings ask for it, copied into a storage and stored as an item; the
// slow part of an entry runs on a worker and reports back through the GUI queue, so the window
// stays live and Stop cancels the entry at work.
#pragma once

#include <QDialog>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

#include "editors/tools/text_playlist_view.h"
#include "model/item_metadata.h"
#include "model/playlist.h"
#include "musicdb/db_connection.h"
#include "musicdb/db_import_settings.h"

class QComboBox;
class QPushButton;

namespace velora {

class IDBImportFilesPlaylistItemMetadata : public virtual IPlaylistItemMetadata {
 public:
  static constexpr const char* IID = "{0E5F2B7A-93C4-4D18-A6E2-4B9D17C3F850}";
  virtual QString GetErrorMessage() = 0;
  virtual void SetErrorMessage(const QString& iValue) = 0;
  virtual TImportState GetImportState() = 0;
  // A new state announces a change of everything, so the queue view repaints the entry.
  virtual void SetImportState(TImportState iValue) = 0;
};

class TDBImportFilesPlaylistItemMetadata : public TPlaylistItemMetadata,
                                           public virtual IDBImportFilesPlaylistItemMetadata {
 public:
  explicit TDBImportFilesPlaylistItemMetadata(Ref<IInstanceData> instance, TSerializableList* owner = nullptr)
      : TPlaylistItemMetadata(std::move(instance), owner) {}
  QString GetErrorMessage() override { return GetLocked(fErrorMessage); }
  void SetErrorMessage(const QString& iValue) override { SetLocked(fErrorMessage, iValue); }
  TImportState GetImportState() override { return GetLocked(fImportState); }
  void SetImportState(TImportState iValue) override { SetLocked(fImportState, iValue, 0xFFFFFFFFu); }

 private:
  QString fErrorMessage;
  TImportState fImportState = isNew;
};

class TDBImportFilesPlaylist : public TPlaylist {
 public:
  using TPlaylist::TPlaylist;
  Ref<IDBImportFilesPlaylistItemMetadata> ImportMetadata(int iIndex);

 protected:
  void CreateMetadata(const Ref<IInterface>& item, Ref<IInterface>& metadata) override;
};

// The queue's view: the text playlist view without "Time", with a last column "Status".
class TDBImportFilesTextPlaylistTreeView : public TTextPlaylistTreeView {
 public:
  TDBImportFilesTextPlaylistTreeView(QWidget* owner, const Ref<IPlaylist>& playlist, Ref<IInstanceData> instance);
  int StatusColumn() const { return fStatusColumn; }
  // The state's caption, with ", ID: <item ID>" when done and ": <message>" after an error.
  static QString StatusText(TImportState state, const QString& databaseID, const QString& error);

  QString GetNodeText(const TListTreeNode& node, int column) const override;
  QVariant GetNodeImage(const TListTreeNode& node, int column) const override;

 protected:
  TTextPlaylistTreeViewColumns GetDefaultColumns() const override;

 private:
  Ref<IDBImportFilesPlaylistItemMetadata> MetadataOf(const TListTreeNode& node) const;
  int fStatusColumn = -1;
};

class TDBImportFilesForm : public QDialog {
 public:
  // `playlist` is copied; in replace mode items of this database keep their IDs and the folder box
  // is disabled.
  TDBImportFilesForm(QWidget* owner, const QString& defaultFolder, bool replaceMode,
                     const Ref<IPlaylist>& playlist, Ref<TBaseDBConnection> database,
                     Ref<IInstanceData> instance);
  ~TDBImportFilesForm() override;

  const Ref<TDBImportFilesPlaylist>& Queue() const { return fQueue; }
  const Ref<IDBImportSettings>& Settings() const { return fSettings; }
  bool Running() const { return fRunning; }
  // At least one entry was imported.
  bool AddedSomething() const { return fAddedSomething; }
  // Non-modal callers: called from the close handler.
  std::function<void(TDBImportFilesForm&)> OnRelease;
  // Called on the worker just before an entry's file is copied into the storage (entry index);
  // lets a test hold an entry at that point.
  std::function<void(int)> OnBeforeUpload;

  void StartStopClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  struct TJob;
  void FolderChanged();
  void StartNext(int from);
  void EntryStage(const std::shared_ptr<TJob>& job, TImportState state);
  void EntryDone(const std::shared_ptr<TJob>& job);
  void EndRun();
  QString ChosenFolder() const;

  Ref<IInstanceData> fInstance;
  Ref<TBaseDBConnection> fDatabase;
  Ref<TDBImportFilesPlaylist> fQueue;
  Ref<IDBImportSettings> fSettings;
  bool fReplaceMode = false;
  QString fDefaultFolder;
  bool fRunning = false;
  bool fCancel = false;
  bool fAddedSomething = false;
  std::shared_ptr<TJob> fJob;  // the entry at work

  TDBImportFilesTextPlaylistTreeView* tvFiles;
  QComboBox* cbFolder;
  QPushButton* btnAdvanced;
  QPushButton* btnStart;
  QPushButton* btnClose;
};

// Works one queue entry (a clone of the queued item, prepared by the caller): converts it when
// asked, uploads a file item into the storage or stores another item; answers the stored item.
// Runs on a worker: it touches no widget. `converted` is set while a temporary file exists.
struct TDBImportEntryParams {
  Ref<IPlaylistItem> Item;
  QString Storage, TargetFilename, Folder, ReplaceID, UniqueID;
  TDBOverwritePolicy Policy = opRename;
  TTranscodeCondition Condition = tcNever;
  Ref<IFileEncoderSettings> TranscodeSettings;
  Ref<IFileEncoder> Encoder;
  bool ReplaceMode = false;
};
Ref<IPlaylistItem> ImportQueueEntry(IMusicDBConnection& database, const TDBImportEntryParams& params,
                                    const Ref<IProgressIndicator>& progress,
                                    const std::function<void(TImportState)>& onStage,
                                    const std::function<void()>& beforeUpload);

}  // namespace velora
