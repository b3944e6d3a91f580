// The item properties dialog: edits a clone of one playlist item (and of its per-playlist
// metadata) on a row of tab pages and copies the clone back only on OK. The pages are form classes
// registered with the factory under IEditPlaylistItemPageAdapter; each says for itself whether it
// applies to an item. Beside editing, the dialog pre-listens the item on the "CueEditor" output,
// exports the item's data to the VMD sidecar file or the file tag and re-reads it, and lets its
// owner step to the previous or next item.
#pragma once

#include <QPointer>
#include <functional>
#include <vector>

#include "gui/base_instance_form.h"
#include "gui/gui_layout.h"

class QMenu;
class QAction;
class QPushButton;
class QSlider;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace velora {

class IPlaylistItem;
class ISerializable;
class ISourceControl;
class IDatabase;

// The form kind the item pages register under.
inline constexpr const char* IID_IEditPlaylistItemPageAdapter =
    "{C4A31E2B-7D59-4F06-8B1E-3E95A0D7C261}";

enum TEditPlaylistItemOpenMode { omDefault, omFirst, omPlayback };

// The mark of the page a dialog opened for pre-listening shows first.
class IDefaultPlaybackEditPlaylistItemPage {
 public:
  virtual ~IDefaultPlaybackEditPlaylistItemPage() = default;
};

// A file name that names no place on the network nor the memory or the database server.
bool EditItemIsLocalPath(const QString& name);
// A name on the network ("http:", "https:", "ftp:").
bool EditItemIsNetworkLocator(const QString& name);

// The base of every page: it edits the dialog's clone (`fItem`) and may look at the item itself.
class TBaseEditPlaylistItemPageForm : public TBaseInstanceForm {
 public:
  TBaseEditPlaylistItemPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                const TClassInfo& info);
  static const TClassInfo& ClassInfo();

  void LoadItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>& metadata,
                const Ref<IPlaylistItem>& originalItem, const Ref<ISerializable>& originalMetadata);
  void ReleaseItem();
  void SaveItem() { DoSave(); }

  virtual bool SupportsItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>& metadata) = 0;
  virtual void SetSourceControl(const Ref<ISourceControl>& control) { fSourceControl = control; }
  virtual void ReleaseFile() {}
  // The clone changed (bit 1 of `details`: its duration).
  virtual void ItemChange(int details) {}
  // A page that writes records of its own (beside the clone) writes them only while the dialog
  // applies its changes, never when the dialog merely compares states; it answers here whether
  // such edits wait.
  virtual bool HasUnsavedEdits() { return false; }
  bool IsApplying() const { return fApplying; }
  void SetApplying(bool value) { fApplying = value; }

  const Ref<IPlaylistItem>& Item() const { return fItem; }
  std::function<void()> OnWantSourceControl;
  std::function<Ref<ISourceControl>()> OnGetPFLSourceControl;

 protected:
  // The linked controls by default; pages add their own fields.
  virtual void DoLoad();
  virtual void DoSave();
  virtual void DoRelease() {}

  Ref<IPlaylistItem> fItem;
  Ref<IPlaylistItem> fOriginalItem;
  Ref<ISerializable> fMetadata;
  Ref<ISerializable> fOriginalMetadata;
  Ref<ISourceControl> fSourceControl;
  // Controls bound to the clone's fields, filled and written back by DoLoad/DoSave.
  std::vector<TLinkedControl> fLinkedControls;

 private:
  bool fApplying = false;
};

class TEditPlaylistItemForm : public TBaseInstanceForm {
 public:
  TEditPlaylistItemForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IPlaylistItem> initialItem,
                        Ref<ISerializable> initialMetadata,
                        TEditPlaylistItemOpenMode openMode = omDefault, bool endMon = false,
                        bool readOnly = false, bool allowPrevNext = false);
  ~TEditPlaylistItemForm() override;
  static const TClassInfo& ClassInfo();

  // Loads another item into the open dialog (the owner's previous/next handlers do).
  void LoadItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>& metadata);
  // Saves the pages, asks about warnings, assigns the clone to the item: whether the dialog may go
  // on.
  bool ApplyChanges();
  // Whether the pages hold an edit not yet applied to the item.
  bool HasChanges();
  // Whether the dialog may go without applying: asks to discard, and only when there are changes.
  bool ConfirmDiscard();

  const Ref<IPlaylistItem>& Item() const { return fItem; }
  const Ref<IPlaylistItem>& ClonedItem() const { return fClonedItem; }
  bool IsNew() const { return fIsNew; }
  void SetIsNew(bool value);
  void* ExtData = nullptr;
  // The owner's save hook: it may refuse (the dialog then stays open).
  std::function<void(TEditPlaylistItemForm*, bool& canClose)> OnSave;
  std::function<void(TEditPlaylistItemForm*)> OnRelease, OnLoadPrevious, OnLoadNext;

  const std::vector<TBaseEditPlaylistItemPageForm*>& Pages() const { return fPages; }
  QTabWidget* PageControl() const { return pcMain; }
  Ref<ISourceControl> SourceControl() const { return fSourceControl; }
  // Runs a remote command ("EXTRAPFL CLOSE", "EXTRAPFL SAVE", "EXTRAPFL SAVE VMD", ...).
  void ExecuteCommand(const QString& command);
  // The menu's actions, for the export commands and tests.
  QAction* ExportAction(int index) const;

  void HandleMessage(const Ref<IBaseMessage>& message) override;

 protected:
  void FirstShow() override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void CreatePages();
  void LoadPages();
  // applying: the pages may write their own records too.
  void SavePages(bool applying = false);
  // The clone as the pages would leave it; equal texts mean equal edits.
  QString EditedState();
  void UpdateCaption();
  void UpdateMenuStates();
  void UpdatePlaybackControls();
  Ref<ISourceControl> EnsurePFLSourceControl();
  void ReleasePFLSourceControl();
  void StartPlaybackMode();
  void OkClick();
  void CancelClick();
  void PreviousNextClick(bool next);
  void ExportVMD();
  void ExportTag();
  void RereadVMD();
  void RereadTag();
  void ExportDone();
  void PositionChange(int value);
  void PlaybackTick();

  Ref<IPlaylistItem> fInitialItem;
  Ref<ISerializable> fInitialMetadata;
  Ref<IPlaylistItem> fItem;
  Ref<ISerializable> fMetadata;
  Ref<ISourceControl> fSourceControl;
  Ref<IPlaylistItem> fClonedItem;
  Ref<ISerializable> fClonedMetadata;
  std::vector<TBaseEditPlaylistItemPageForm*> fPages;
  bool fDontSeek = false;
  TEditPlaylistItemOpenMode fOpenMode;
  bool fEndMon;
  bool fReadOnly;
  bool fAllowPrevNext;
  int fActivePage = 0;
  bool fIsNew = false;
  // The edited state right after the item was loaded, and whether the window may close without
  // asking (after OK or an answered question).
  QString fLoadedState;
  bool fCloseDecided = false;

  QTabWidget* pcMain = nullptr;
  QPushButton *btnOk, *btnCancel, *btnExport, *btnPrevious, *btnNext;
  QMenu* mnuExport = nullptr;
  QAction *miExportTag, *miExportVMD, *miExportDatabase, *miRereadFileTag, *miRereadVMD,
      *miRereadDatabase;
  QWidget* pnlPlayback = nullptr;
  QWidget* pnlPreviousNext = nullptr;
  QToolButton *btnPlayback, *btnEndMon;
  QSlider* tbPlaybackPosition = nullptr;
  QTimer *timPlayback, *timExportButton;
};

// The open item dialogs, oldest first.
const std::vector<QPointer<TEditPlaylistItemForm>>& OpenEditPlaylistItemForms();
// Opens the dialog in playback mode (nothing while one is open and the instance allows only one).
TEditPlaylistItemForm* ShowEditPlaylistItem(QWidget* owner, const Ref<IInstanceData>& instance,
                                            const Ref<IPlaylistItem>& item, bool endMon,
                                            const Ref<ISerializable>& metadata);
// Closes the dialog of this very item object.
void CloseEditPlaylistItem(const Ref<IPlaylistItem>& item);
void ToggleEditPlaylistItem(QWidget* owner, const Ref<IInstanceData>& instance,
                            const Ref<IPlaylistItem>& item, bool endMon,
                            const Ref<ISerializable>& metadata);

// The page adapter of page class T.
template <class T>
Ref<TBaseInstanceFormAdapter> CreateEditPlaylistItemPageAdapter() {
  return CreateFormAdapter<T>();
}

}  // namespace velora
