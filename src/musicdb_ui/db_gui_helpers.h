// Helpers the database windows share: choosing and opening the database connection of a
// database program, item references shown in an edit field ("ID: Title", cleared by the field's
// right button), and combo boxes filled with folders or texts.
#pragma once

#include <QIcon>
#include <QString>
#include <QtCore/qnamespace.h>
#include <functional>

#include "application/database.h"
#include "application/item_types.h"
#include "framework/instance_data.h"
#include "framework/strings.h"

class QAction;
class QComboBox;
class QDialog;
class QPushButton;
class QTreeView;
class QVBoxLayout;
class QLineEdit;
class QMimeData;
class QWidget;

namespace velora {

class IDatabase;

// Opens the connection the program works on: the enabled databases of the instance for which
// `supports` holds, in configuration order. None: "No database connections found." and false.
// Exactly one without `loginOption`: connected at once. Otherwise the login dialog, again after
// every failure ("Connection to database failed: %s") until one connects or it is cancelled.
// A server connection logs in with the typed user and password, which no message shows.
bool SelectDatabaseConnection(const Ref<IInstanceData>& instance,
                              const std::function<bool(const Ref<IDatabase>&)>& supports,
                              TDBOption loginOption, Ref<IDatabase>& oConnection,
                              QWidget* parent = nullptr);

// The edit field of an item reference: "ID: Title" ("ID: ?" when the item cannot be loaded) with
// the clear button shown; an empty ID empties the field and hides the button.
void ShowItemReference(IDatabase& connection, QLineEdit* edit, const QString& itemID);
// Empties the ID and refreshes the field.
void ClearItemReference(IDatabase& connection, QLineEdit* edit, QString& ioItemID);
// The right button of an item reference field (made on first use); hidden while the field shows
// no item. Its action is named "actClear".
QAction* ItemReferenceClearAction(QLineEdit* edit);

// Folder lines "ID=Caption" with the depth as their data: one entry each, indented by its depth;
// the entry of `folderID` is selected (the last one when several match), else the last entry.
void FillFolderComboBox(const Ref<IStrings>& folders, QComboBox* box, const QString& folderID);
// Appends the texts and selects `index`, limited to 0..count (the count itself selects nothing).
void FillStringsComboBox(const Ref<IStrings>& texts, QComboBox* box, int index);

// The local files dropped from another program ("text/uri-list"), in the drop's order and at
// their full length; other locators are left out.
Ref<IStrings> GetDroppedFiles(const QMimeData* data);

// A folder of this run alone for the texts handed to the desktop's opener (reports, schedules),
// removed when the program ends; EMessage when it cannot be made.
QString PrivateTempFolder();
// A 16-pixel picture of the image store by its alias ("dbicon_...", "timing_...", "itemtype_..."),
// made once per alias; `variant`: the store's second drawing. Empty when the store has none.
QIcon StoreIcon16(const QString& alias, bool variant = false);
// The alias of a timing's picture: "timing_" and the timing's key in lower case.
QString TimingImageName(TTiming timing);

// The width of a "Time" column that shows a timing picture before "-hh:nn:ss": `width`, or more
// when the view's font needs it.
int TimeColumnWidth(const QWidget* view, int width);

// The skin of a database view: the font of the skin's section "Database", overridden by `section`,
// with its colour; rows `nodeHeight` pixels high, or when that is 0 the skin's "Browser"
// "NodeHeight" (the font's height plus 7 when unset or below 1). Answers the row height.
int LoadDBViewSkin(QTreeView* view, const Ref<IInstanceData>& instance, const QString& section, int nodeHeight = 0);

// OK (named "btnOk", the default button) and Cancel ("btnCancel") at the foot of a dialog's
// layout, accepting and rejecting it; answers the OK button.
QPushButton* AddOkCancelButtons(QDialog* dialog, QVBoxLayout* layout);

// The role of a folder entry's depth in FillFolderComboBox's box.
inline constexpr int kFolderIndentRole = Qt::UserRole + 1;

}  // namespace velora
