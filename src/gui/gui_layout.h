// The layout and state routines every window shares: window positions kept across runs (category
// "position", one section per window), tree column layouts ("ColumnWidths", "ColumnOrder",
// "SortColumn", "SortDirection"), controls bound to an object's persistent fields, the stacking
// order of controls, and small lists that settings pages offer.
#pragma once

#include <QString>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "application/factory_class.h"
#include "framework/color.h"
#include "framework/enum_helpers.h"
#include "framework/instance_data.h"
#include "framework/interface.h"

class QComboBox;
class QHeaderView;
class QMenu;
class QPlainTextEdit;
class QWidget;

namespace velora {

class IConfiguration;
class ISerializable;

// Writes the window's normal (not maximised) rectangle and its maximised state to section `name`
// of category "position".
void SaveFormPosition(IConfiguration& config, const QString& name, QWidget* form);
// Reads them back: the rectangle only when it lies on (or touches) one of the screens, so that a
// window never reappears on a screen that is gone; "Maximized" (default `defaultMaximized`)
// maximises the window once the event loop runs.
void RestoreFormPosition(IConfiguration& config, const QString& name, QWidget* form, bool defaultMaximized);

// Sizes a window that has no stored place yet: `preferred`, but never larger than the free area of
// its screen (the primary one before it shows), and centres it there. At a large scale factor a
// window that would not fit thus stays whole on the screen, with its buttons in reach.
void FitToScreen(QWidget* form, QSize preferred);

// The largest size a window fits into on its screen (the primary one before it shows), with room
// for the frame the window manager adds; invalid without a screen.
QSize RoomOnScreen(const QWidget* form);

// The controls of `form` that a window laid over it would hide, in global coordinates: every
// visible button, slider, edit, combo box, spin box and tab bar (the skinned buttons too), but not
// the rows of its lists, which only show content.
QList<QRect> ControlRects(const QWidget* form);
// Places a tool window (a log, a console) that opens for the first time on the screen of `owner`
// where it covers none of the owner's controls (ControlRects): at its own size where there is
// such a place, else as large as fits into one (no smaller than its least size), else where it
// covers the fewest; among equal places the one over the fewest list rows. It never leaves the
// screen.
void PlaceToolWindow(QWidget* window, const QWidget* owner);

// Adds a line to a log memo that does not wrap and shows the newest line from its start (where a
// log line names its time and subject): a caret left at the end of a long line would scroll the
// memo sideways, the starts of all lines out of sight, whenever it gets the focus.
void AppendLogLine(QPlainTextEdit* memo, const QString& line);

// A window's placement kept in memory for a window that is made again within one run.
struct TFormPlacement {
  bool Valid = false;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Maximized = false;
};
// Fills the record from the window; answers whether it is maximised.
bool GetFormPlacement(QWidget* form, TFormPlacement& oPlacement);
// Applies a valid record (nothing for an invalid one).
void SetFormPlacement(QWidget* form, const TFormPlacement& placement);

// Tree column state under `prefix` + the key names; the sort keys only while the header shows
// its sort indicator.
void SaveTreeColumnState(IConfiguration& config, const QString& category, const QString& section,
                         QHeaderView* header, const QString& prefix);
// False (and nothing changed) when no widths are stored. A width of 0 hides its column; entries
// beyond the columns and invalid numbers are skipped.
bool RestoreTreeColumnState(IConfiguration& config, const QString& category, const QString& section,
                            QHeaderView* header, const QString& prefix);
void ResetTreeColumnState(IConfiguration& config, const QString& category, const QString& section,
                          const QString& prefix);

// A control bound to a persistent field of the edited object; with a default text, the field's
// value equal to it shows as empty and an empty edit stores it.
struct TLinkedControl {
  QWidget* Control = nullptr;
  QString Field;
  bool HasDefault = false;
  QString DefaultText;
};
// Fill the controls from the object's fields, or the fields from the controls. Line and text
// edits, check boxes, combo boxes (editable: text, else item index), radio groups (a group box of
// radio buttons: the index of the checked one) and spin boxes are understood; any other control
// raises "Cannot use LinkTo with %s" with its class name.
void LoadLinkedControls(const std::vector<TLinkedControl>& controls, ISerializable& object);
void SaveLinkedControls(const std::vector<TLinkedControl>& controls, ISerializable& object);

// Enables or disables the control and shows its label black when enabled, grey when disabled.
void SetControlEnabledColor(QWidget* control, QWidget* label, bool enabled);

// Raises the controls in ascending order of their numbers (equal numbers in the order given), so
// the one with the highest number ends on top; null controls are skipped.
void ApplyZOrder(const std::vector<std::pair<QWidget*, int>>& controls);

// The instance's icon (the "-icontext" start text in 16 x 16 pixels, so that several running
// instances can be told apart): bold 11-point Arial shrunk by one point while the text is wider
// than 16 pixels and the size at least 6, or the font "Icon" of "gui"/"Instance" when configured;
// the colour "IconTransparentColor" (default white) is transparent. oPointSize: the size used.
QImage CreateInstanceIcon(IConfiguration& config, const QString& text, int* oPointSize = nullptr);
// Shows that icon as the window's icon when the instance has an icon text.
void ApplyInstanceIcon(const Ref<IInstanceData>& instance, QWidget* window);
// One box "This is monitor %d." centred on each screen in turn, numbered from 1.
void IdentifyMonitors();

// The time display forms offered in settings, in order.
QStringList TimeFormats();
// The seven preset custom colours of colour dialogs, "ColorA=3C4CE7" to "ColorG=B6599B".
QStringList DefaultCustomColors();
// The colour dialog of settings, with those custom colours, starting at `color`; true (and
// `color` set) when closed with OK.
bool SelectColor(QWidget* owner, TColor& color);
// The colour picker in a window that fits its screen (FitToScreen): where the picker is taller than
// the screen (a large scale factor on a low screen) it scrolls, and OK and Cancel stay below it in
// reach. The window is named `objectName`; true with the chosen colour in `ioColor` on OK.
bool SelectColorOnScreen(QWidget* owner, QColor& ioColor, const QString& objectName);
// The same with the custom colours the caller keeps ("ColorA=hex" .. "ColorP=hex"); afterwards
// `customColors` holds the dialog's sixteen slots in that form.
bool SelectColorWithCustomColors(QWidget* owner, TColor& color, QStringList& customColors);
// Shows `color` as the background of a colour swatch.
void SetSwatchColor(QWidget* swatch, TColor color);

// One entry per timing kind / item type in member order, captions translated, each with its icon
// (the process's icon lists; none before they are made).
void FillTimingComboBox(QComboBox* box);
void FillItemTypeComboBox(QComboBox* box);
// Rebuilds `menu`: one sub-menu per distinct non-empty class category in order of first appearance,
// then one entry per class (its description) in its category's sub-menu or at the top; the entry's
// data is the class's index in `classes`, and choosing it calls `onClick` with that index.
void BuildEffectsMenu(QMenu* menu, const std::vector<Ref<IFactoryClass>>& classes,
                      const std::function<void(int)>& onClick);

// The browser commands ("BROWSER " + word in command lines).
VELORA_ENUM(TBrowserCommand, "bc",
            (bcFocus, bcPrevious, bcNext, bcCursorUp, bcCursorDown, bcCursorLeft, bcCursorRight, bcSelect,
             bcDeselect, bcShow, bcHide, bcShowHide, bcInsert, bcInsertCursor, bcInsertNext, bcInsertTop,
             bcInsertBottom, bcToggleSelect),
            ())
QString BrowserCommandToText(TBrowserCommand command);

}  // namespace velora
