// The folder browser panels: a list of the audio and playlist files of one folder, with an
// optional duration column, and a tree of a folder's subfolders and files. Both follow changes on
// disk, search incrementally by name prefix, drag files out as a file list and turn the selected
// files into playlist items with every import task.
//
// The duration column reads each file's duration only (the file type handler, no import task), on
// a reader thread of the panel, newest request first, so that listing or scrolling a large folder
// never waits for the files; each duration is read once and kept until the panel is refreshed.
#pragma once

#include <QHash>

#include "editors/browsers/browser_base.h"

class QFileSystemModel;
class QModelIndex;
class QSortFilterProxyModel;
class QTreeView;

namespace velora {

class TDurationReader;
class TDirectoryFilterModel;
class IFilePlaylistItem;

class TBaseDirectoryBrowserForm : public TBaseVTBrowserForm {
 public:
  TBaseDirectoryBrowserForm(QWidget* owner, Ref<IInstanceData> instance, const TBrowserParams& params,
                            const TClassInfo& info);
  ~TBaseDirectoryBrowserForm() override;
  static const TClassInfo& ClassInfo();
  static QString PathAttribute() { return QStringLiteral("Directory"); }

  TBrowserImage GetImage() const override { return biDirectory; }
  // The custom caption, else the folder shown.
  QString GetCaption() const override;
  // The selected files as items, imported with every task.
  Ref<IPlaylist> GetSelection() override;
  // Forgets the durations and reads the folder again.
  void Reload() override;
  Ref<ISXMLNode> SaveAsXML(const Ref<ISXMLDocument>& document) override;

  QTreeView* Tree() const { return fTree; }
  // The folder the view shows now (a double click in the tree may have moved it).
  QString CurrentRoot() const;
  // Shows that folder; the panel's own folder stays.
  void SetRoot(const QString& directory);
  // The full paths of the selected entries.
  QStringList SelectedPaths() const;
  // The cached duration of a file (seconds; -1 when not read yet).
  double CachedDuration(const QString& path) const;
  // How many files the panel has asked its reader for.
  int DurationRequests() const { return fDurationRequests; }

  // "3:05", "12:34", "1:02:03"; empty for 0 or less.
  static QString FormatDuration(double seconds);
  // A file's duration as its type handler reads it, no import task run; 0 when it cannot be read.
  static double ReadFileDuration(const Ref<IInstanceData>& instance, const QString& path);
  // The item that reading holds: made with no import task, only its duration read.
  static Ref<IFilePlaylistItem> DurationOnlyItem(const Ref<IInstanceData>& instance, const QString& path);

 protected:
  // Shows the files only (the list) or folders and files (the tree).
  virtual bool ShowsFolders() const = 0;
  virtual void SetupTree() = 0;
  // A double click: files are inserted; the tree opens folders.
  virtual void DoubleClicked(const QModelIndex& index);
  void Build();

  QTreeView* fTree = nullptr;
  QFileSystemModel* fModel = nullptr;
  TDirectoryFilterModel* fFilter = nullptr;
  // The folder the panel was made for (its caption, and where Refresh returns to), and the folder
  // the view shows now, which a double click in the tree moves into a subfolder.
  QString fDirectory;
  QString fRoot;

 private:
  friend class TDirectoryFilterModel;
  // The text of the duration column for a file: from the cache, else asked of the reader.
  QString DurationText(const QString& path);
  void DurationRead(const QString& path, double seconds);
  void ShowContextMenu(const QPoint& pos);

  QHash<QString, double> fDurationCache;
  QHash<QString, bool> fDurationPending;
  std::unique_ptr<TDurationReader> fReader;
  int fDurationRequests = 0;
};

class TDirectoryBrowserForm : public TBaseDirectoryBrowserForm {
 public:
  TDirectoryBrowserForm(QWidget* owner, Ref<IInstanceData> instance, const TBrowserParams& params);
  static const TClassInfo& ClassInfo();
  // The folder dialog "Add Folder"; nullptr when cancelled.
  static TBaseBrowserForm* CreateInteractive(const Ref<IInstanceData>& instance);

 protected:
  bool ShowsFolders() const override { return false; }
  void SetupTree() override;
};

class TDirectoryTreeBrowserForm : public TBaseDirectoryBrowserForm {
 public:
  TDirectoryTreeBrowserForm(QWidget* owner, Ref<IInstanceData> instance, const TBrowserParams& params);
  static const TClassInfo& ClassInfo();
  static TBaseBrowserForm* CreateInteractive(const Ref<IInstanceData>& instance);

  // "%s (Tree)" with the caption.
  QString GetHintCaption() const override;

 protected:
  bool ShowsFolders() const override { return true; }
  void SetupTree() override;
  void DoubleClicked(const QModelIndex& index) override;
};

}  // namespace velora
