// The item dialog's pages that edit what container items hold: Content (ordinary, hook and
// embedded-playlist containers), Region Content (per-region content, auto-fill and the filler) and
// News Container (the news list and its four imaging items); with the one-item field and the
// borderless playlist editor they use, and the loading of playlist files into a playlist.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <functional>

#include "editors/item/edit_playlist_item_form.h"
#include "editors/tools/text_playlist_view.h"

class QComboBox;
class QTabBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class QAction;
class QPushButton;

namespace velora {

class IDatabase;
class IPlaylist;
class IProgressIndicator;
class TPlaylistDropTarget;
class TTextPlaylistTreeView;

// The open dialog over the registered importers, then the chosen files loaded in dialog order: the
// first replaces the target's content, every further one is appended with its metadata. False
// when cancelled (nothing changes) or when the indicator was cancelled.
bool LoadPlaylistFile(const Ref<IInstanceData>& instance, const Ref<IPlaylist>& target,
                      const QString& title, QStringList* oFiles,
                      const Ref<IDatabase>& referenceDatabase,
                      const Ref<IProgressIndicator>& progress, bool multiSelect,
                      QWidget* parent = nullptr);
// The same with a progress window that closes itself.
bool LoadPlaylistFileWithProgress(const Ref<IInstanceData>& instance, const Ref<IPlaylist>& target,
                                  const QString& title, QStringList* oFiles,
                                  const Ref<IDatabase>& referenceDatabase, bool multiSelect,
                                  QWidget* parent = nullptr);
// The file loading step alone (the dialog's choice given): for tests and callers with a choice.
bool LoadPlaylistFiles(const Ref<IInstanceData>& instance, const Ref<IPlaylist>& target,
                       const QStringList& files, const Ref<IFactoryClass>& importer,
                       const Ref<IDatabase>& referenceDatabase,
                       const Ref<IProgressIndicator>& progress);

// A read-only one-line field holding one item: taken by drag and drop, cleared by its right
// button, edited in the item dialog by its left button.
class TPlaylistItemEdit : public QLineEdit {
 public:
  TPlaylistItemEdit(QWidget* owner, Ref<IInstanceData> instance);
  ~TPlaylistItemEdit() override;

  const Ref<IPlaylistItem>& Item() const { return fItem; }
  // Stores the item and shows it (no change event).
  void SetItem(const Ref<IPlaylistItem>& value);
  void UpdateDisplay();
  std::function<void()> OnItemChange;
  QAction* EditAction() const { return fEditAction; }
  QAction* ClearAction() const { return fClearAction; }
  TPlaylistDropTarget* DropTarget() const { return fDropTarget; }
  void EditClick();
  void ClearClick();

 private:
  void Take(const Ref<IPlaylist>& items);

  Ref<IInstanceData> fInstance;
  Ref<IPlaylistItem> fItem;
  TPlaylistDropTarget* fDropTarget = nullptr;
  QAction *fEditAction, *fClearAction;
};

// A borderless form showing one playlist in a text view that can be dragged from, dropped onto
// and edited item by item.
class TPlaylistEditorForm : public TBaseInstanceForm {
 public:
  TPlaylistEditorForm(QWidget* owner, const QString& configID, Ref<IInstanceData> instance);
  ~TPlaylistEditorForm() override;
  static const TClassInfo& ClassInfo();
  const Ref<IPlaylist>& Playlist() const { return fPlaylist; }
  void SetPlaylist(const Ref<IPlaylist>& value);
  TTextPlaylistTreeView* TreeView() const { return fTreeView; }

 private:
  QString fConfigID;
  Ref<IPlaylist> fPlaylist;
  TTextPlaylistTreeView* fTreeView = nullptr;
};

class TContainerEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
 public:
  TContainerEditPlaylistItemPageForm(QWidget* owner, Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  bool SupportsItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>& metadata) override;
  TTextPlaylistTreeView* ContainerContent() const { return fContainerContent; }
  // "Load...": the chosen playlist file replaces the content.
  void LoadClick();
  // "Mix Editor": the mix editor, modal, on the selected rows or else the whole content.
  void MixEditorClick();

 protected:
  void DoLoad() override;
  void DoRelease() override;

 private:
  QToolBar* tbToolbar;
  QAction *tbLoad, *tbMixEditor;
  TTextPlaylistTreeView* fContainerContent;
};

// The text view of a multi-track container's tracks: a top row starts at the item's cue-in plus
// its track offset; deeper rows show no time.
class TMultiPlaylistTreeView : public TTextPlaylistTreeView {
 public:
  TMultiPlaylistTreeView(QWidget* owner, const QString& columnConfigSection,
                         Ref<IInstanceData> instance);
  TDateTime GetNodeTime(int row) const override;
};

class TMultiTrackContainerEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
 public:
  TMultiTrackContainerEditPlaylistItemPageForm(QWidget* owner, Ref<IInstanceData> instance);
  ~TMultiTrackContainerEditPlaylistItemPageForm() override;
  static const TClassInfo& ClassInfo();
  bool SupportsItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>& metadata) override;
  TMultiPlaylistTreeView* ContainerContent() const { return fContainerContent; }
  // "Mix Editor...": the mix editor, modal, on the tracks at their offsets.
  void MixEditorClick();

 protected:
  void DoLoad() override;
  void DoRelease() override;

 private:
  TMultiPlaylistTreeView* fContainerContent;
  QPushButton* btnMixEditor;
};

class TRegionContainerEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
 public:
  TRegionContainerEditPlaylistItemPageForm(QWidget* owner, Ref<IInstanceData> instance);
  ~TRegionContainerEditPlaylistItemPageForm() override;
  static const TClassInfo& ClassInfo();
  bool SupportsItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>& metadata) override;
  TTextPlaylistTreeView* RegionContainerContent() const { return fRegionContainerContent; }
  const Ref<IPlaylistItem>& Filler() const { return fFiller; }
  TPlaylistDropTarget* FillerDropTarget() const { return fFillerDropTarget; }
  void FillerEditClick();

 protected:
  void DoLoad() override;
  void DoSave() override;
  void DoRelease() override;
  void showEvent(QShowEvent* event) override;

 private:
  void TabChange();
  void UpdateFiller();

  QTabBar* tcRegionContainer;
  TTextPlaylistTreeView* fRegionContainerContent;
  QComboBox* cbAutoFillMethod;
  QLineEdit* edFiller;
  QPushButton *btnFillerEdit, *btnFillerClear;
  bool fFirstShow = true;
  Ref<IPlaylistItem> fFiller;
  TPlaylistDropTarget* fFillerDropTarget = nullptr;
};

class TNewsContainerEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
 public:
  TNewsContainerEditPlaylistItemPageForm(QWidget* owner, Ref<IInstanceData> instance);
  ~TNewsContainerEditPlaylistItemPageForm() override;
  static const TClassInfo& ClassInfo();
  bool SupportsItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>& metadata) override;
  TPlaylistEditorForm* Editor() const { return fEditor; }
  TPlaylistItemEdit* Field(int role) const { return fFields[role]; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QTabWidget* pcMain;
  TPlaylistEditorForm* fEditor = nullptr;
  TPlaylistItemEdit* fFields[4] = {};
};

}  // namespace velora
