// The browser panels the browser host shows (folders, playlist files, the recycle bin, clocks, a
// comment viewer): their common base with its caption, preset element and selection hand-over,
// the factory adapter through which the host creates them (with defaults, after asking the
// operator, from a preset element or for a folder), and the base of the list-like panels with
// their skin and their cursor commands.
#pragma once

#include <QString>
#include <functional>

#include "framework/enum_helpers.h"
#include "framework/enum_types.h"
#include "gui/base_instance_form.h"
#include "gui/gui_layout.h"
#include "editors/item/insert_position.h"

class QAbstractItemView;

namespace velora {

class IPlaylist;
class ISXMLDocument;
class ISXMLNode;

// The browser form kind (every class listed in the host's Add menu, in menu order).
inline constexpr const char* IID_IBrowser = "{6C0F1B6E-4E0B-4B7B-9F4A-2D3A1C0B5E71}";
// The kind the host takes its recycle bin browser from.
inline constexpr const char* IID_IRecycleBinBrowser = "{4A8E7F20-96B3-4D4C-8E1F-7C2B9D5A6E03}";
// The kinds of the folder browsers the host opens for a given folder (hot folders).
inline constexpr const char* IID_IDirectoryBrowser = "{C48BF3EC-7D3E-49E0-87E9-C0B58435AC9D}";
inline constexpr const char* IID_IDirectoryTreeBrowser = "{C349A942-09D4-4EC1-A030-9593EEF94BB3}";
// The class identifier of the Add menu's separators.
inline const QString kDummyObjectClassID = QStringLiteral("DummyObject");

// Where handed-over items go in the playlist; the panels themselves always pass ipAuto.
VELORA_ENUM(TBrowserImage, "bi", (biRecycleBin, biDirectory, biFile, biClock, biDatabase, biSearch), ())

// The browser options as every panel and the host read them (category "gui", section "Browser").
TBrowserOptions ReadBrowserOptions(const Ref<IInstanceData>& instance);

// What a preset element or a folder gives a new panel: the custom caption and the file or folder.
struct TBrowserParams {
  QString Caption;
  QString Path;
};

class TBaseBrowserForm : public TBaseInstanceForm {
 public:
  using TInsertEvent =
      std::function<void(TBaseBrowserForm* sender, const Ref<IPlaylist>& items, TInsertPosition position)>;

  TBaseBrowserForm(QWidget* owner, Ref<IInstanceData> instance, const TBrowserParams& params,
                   const TClassInfo& info);
  static const TClassInfo& ClassInfo();

  QString CustomCaption() const { return fCustomCaption; }
  void SetCustomCaption(const QString& value) { fCustomCaption = value; }
  TBrowserOptions Options() const { return fOptions; }
  TInsertEvent OnInsert;

  // The custom caption, else the kind's description.
  virtual QString GetCaption() const;
  virtual QString GetHintCaption() const { return GetCaption(); }
  virtual TBrowserImage GetImage() const = 0;
  // The items to hand over, as a new playlist (empty in the base).
  virtual Ref<IPlaylist> GetSelection();
  virtual void Reload() {}
  virtual void ExecuteBrowserCommand(TBrowserCommand command) {}
  // The panel's preset element: named by the class identifier, "Caption" only when customised.
  virtual Ref<ISXMLNode> SaveAsXML(const Ref<ISXMLDocument>& document);
  // Hands the selection to OnInsert when it holds at least one item.
  void InsertSelection(TInsertPosition position);

 protected:
  QString fCustomCaption;
  TBrowserOptions fOptions;
};

// The class-level face the host creates panels through.
class IBrowserClass : public virtual IFactoryClass {
 public:
  static constexpr const char* IID = "{0F8D3B52-8A5C-4E43-B2F0-3C6E1D7A9B14}";
  virtual TBaseBrowserForm* CreateInstanceDefault(const Ref<IInstanceData>& instance) = 0;
  // May ask the operator; nullptr when the operator cancels.
  virtual TBaseBrowserForm* CreateInstanceInteractive(const Ref<IInstanceData>& instance) = 0;
  virtual TBaseBrowserForm* CreateInstanceXML(const Ref<IInstanceData>& instance,
                                              const Ref<ISXMLNode>& node) = 0;
};

class IDirectoryBrowserClass : public virtual IBrowserClass {
 public:
  static constexpr const char* IID = "{5B27C4A1-0E6D-4F93-A8D2-91F4E3C7B6A5}";
  virtual TBaseBrowserForm* CreateInstanceDirectory(const Ref<IInstanceData>& instance,
                                                    const QString& directory) = 0;
};

// The adapter of browser class T: T(owner, instance, params), static ClassInfo(), static
// PathAttribute() (the preset attribute of its file or folder, empty for none) and static
// CreateInteractive(instance).
template <class T>
class TBrowserAdapter : public TBaseInstanceFormAdapter, public virtual IDirectoryBrowserClass {
 public:
  TBrowserAdapter()
      : TBaseInstanceFormAdapter(T::ClassInfo(), [](QWidget* owner, const Ref<IInstanceData>& instance) {
          return new T(owner, instance, TBrowserParams{});
        }) {}
  TBaseBrowserForm* CreateInstanceDefault(const Ref<IInstanceData>& instance) override {
    return new T(nullptr, instance, TBrowserParams{});
  }
  TBaseBrowserForm* CreateInstanceInteractive(const Ref<IInstanceData>& instance) override {
    return T::CreateInteractive(instance);
  }
  TBaseBrowserForm* CreateInstanceXML(const Ref<IInstanceData>& instance, const Ref<ISXMLNode>& node) override {
    return new T(nullptr, instance, ParamsOfElement(node, T::PathAttribute()));
  }
  TBaseBrowserForm* CreateInstanceDirectory(const Ref<IInstanceData>& instance, const QString& directory) override {
    return new T(nullptr, instance, TBrowserParams{QString(), directory});
  }
};

// "Caption" and, when `pathAttribute` is given, that attribute of a preset element.
TBrowserParams ParamsOfElement(const Ref<ISXMLNode>& node, const QString& pathAttribute);

template <class T>
Ref<IFactoryClass> CreateBrowserAdapter() {
  return std::make_shared<TBrowserAdapter<T>>();
}

// The separator entry of the Add menu: a class that makes nothing.
Ref<IFactoryClass> CreateDummyObjectAdapter();

// The list-like panels: a tree or list control (set by each kind), the skin of section "Browser"
// and the cursor commands.
class TBaseVTBrowserForm : public TBaseBrowserForm {
 public:
  using TBaseBrowserForm::TBaseBrowserForm;
  static const TClassInfo& ClassInfo();

  QAbstractItemView* VirtualTree() const { return fVirtualTree; }
  int NodeHeight() const { return fNodeHeight; }
  void ExecuteBrowserCommand(TBrowserCommand command) override;

 protected:
  // Background, font and node height of the tree from the skin.
  void DoLoadSkin();

  QAbstractItemView* fVirtualTree = nullptr;
  int fNodeHeight = 0;
};

}  // namespace velora
