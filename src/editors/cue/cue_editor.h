// The cue editor: a window that shows one item's waveform and cue markers while the item is
// pre-listened, so that an operator can set the markers as they hear the item. Editor classes
// register under ICueEditor; the panels that open one find the preferred class with
// CreateCueEditor and talk to the window it makes through ICueEditorWindow.
#pragma once

#include <QString>
#include <functional>

#include "gui/base_instance_form.h"

class QWidget;

namespace velora {

class IPlaylistItem;
class ISourceControl;

// The kind under which cue editor classes register (their adapters are form adapters).
class ICueEditor : public virtual IInterface {
 public:
  static constexpr const char* IID = "{8C1F4E27-93B5-4D0A-A6E2-5B7D19C3F048}";
};

// What an opener needs of a cue editor window; the window made by the adapter implements it.
class ICueEditorWindow {
 public:
  virtual ~ICueEditorWindow() = default;
  // The caption the window shows in front of the item's name.
  virtual void SetBaseCaption(const QString& caption) = 0;
  virtual QString BaseCaption() const = 0;
  virtual void SetItem(const Ref<IPlaylistItem>& item) = 0;
  // Whether the window offers buttons that save the markers to the file, its sidecar or a database.
  virtual void SetExportButtons(bool value) = 0;
  // The source control the window plays through and seeks in.
  virtual void SetSourceControl(const Ref<ISourceControl>& sourceControl) = 0;
  // Raised when the operator closes the window.
  std::function<void()> OnClosed;
};

// The adapter of the registered cue editor class of the highest priority (the first of equal
// priorities); nullptr when no class is registered. It makes no window itself.
Ref<IInstanceFormAdapter> CreateCueEditor(const Ref<IInstanceData>& instance);

}  // namespace velora
