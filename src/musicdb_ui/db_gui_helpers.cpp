/*
 * Gives the database windows their common parts: choosing and opening a connection, item reference
 * fields, combo boxes, row pictures and the skin of a view. The functions are independent of each
 * other except for a few chains: clearing a reference shows it again with an empty ID, and filling
 * folders takes its icon from the picture cache. What a function changes lives in the widget or
 * variable passed to it. Two things outlast a call, both in function statics: the picture cache
 * and the temporary folder.
 */
#include "musicdb_ui/db_gui_helpers.h"

#include <QAction>
#include <QComboBox>
#include <QFontInfo>
#include <QHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QTemporaryDir>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include <vector>

#include "application/database_list.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/redaction.h"
#include "application/text_format.h"
#include "framework/system_helpers.h"
#include "framework/enum_types.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "gui/button_skin.h"
#include "gui/gui_instance.h"
#include "gui/playlist_routines.h"
#include "gui/progress_bar_drawing.h"
#include "gui/png_image_store.h"
#include "gui/ui_startup_values.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_tools.h"
#include "musicdb_ui/db_login_form.h"

namespace velora {

namespace {

// The connection's error as the operator sees it: without the password just typed, and without
// anything else that looks like a secret.
QString ConnectionFailedText(const std::exception& e, const QString& password) {
  // The typed password is cut out first, as exact text, because RedactSecrets cannot know it. The
  // empty case has to be skipped: replacing an empty string would put "***" around every character
  // of the message.
  QString text = QString::fromUtf8(e.what());
  if (!password.isEmpty()) text.replace(password, QStringLiteral("***"));
  return FillS(Tr("Connection to database failed: %s"), {RedactSecrets(text)});
}

void ShowConnectionFailed(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, GetProductName(), text);
}

}  // namespace

bool SelectDatabaseConnection(const Ref<IInstanceData>& instance,
                              const std::function<bool(const Ref<IDatabase>&)>& supports,
                              TDBOption loginOption, Ref<IDatabase>& oConnection,
                              QWidget* parent) {
  // Keeps the order of the database list. The login dialog gets this same vector, so its selected
  // index is a position in here.
  std::vector<Ref<IDatabase>> candidates;
  // An instance without services or without a list ends up with no candidates and gets the same
  // message as one whose databases do not fit.
  if (auto services = std::dynamic_pointer_cast<IInstanceServices>(instance)) {
    Ref<IDatabaseList> list = services->GetDatabases();
    for (int i = 0; list && i < list->GetCount(); ++i) {
      Ref<IDatabase> database = list->GetItem(i);
      if (database && database->GetEnabled() && supports(database))
        candidates.push_back(database);
    }
  }
  if (candidates.empty()) {
    QMessageBox::information(parent, GetProductName(), Tr("No database connections found."));
    return false;
  }
  // Set before any attempt, so after a false answer the caller's variable may hold a database that
  // is not connected. Only true makes it usable.
  oConnection = candidates.front();
  auto dbConnection = std::dynamic_pointer_cast<IDBConnection>(oConnection);
  // A candidate that is no IDBConnection has no options to ask, so as the only one it connects
  // without a dialog.
  if (candidates.size() == 1 &&
      !(dbConnection && dbConnection->GetOptions().Contains(loginOption))) {
    try {
      oConnection->SetActiveSync();
      return true;
    } catch (const std::exception& e) {
      ShowConnectionFailed(parent, ConnectionFailedText(e, {}));
      return false;
    }
  }
  // Leaves only by success or by the dialog being cancelled or having nothing selected. A failure
  // shows its message and goes round again with a newly built dialog.
  for (;;) {
    TDBLoginForm login(parent, candidates);
    if (login.exec() != QDialog::Accepted || login.GetSelectedIndex() < 0) return false;
    oConnection = candidates[size_t(login.GetSelectedIndex())];
    const QString password = login.GetPassword();
    try {
      // Only this connection class takes the typed user and password; the others open as they are
      // configured.
      if (auto server = std::dynamic_pointer_cast<TDBConnectionPro>(oConnection))
        server->ConnectWithLogin(login.GetUser(), password);
      else
        oConnection->SetActiveSync();
      return true;
    } catch (const std::exception& e) {
      // The password goes along so that it can be blanked in a server error that quotes it.
      ShowConnectionFailed(parent, ConnectionFailedText(e, password));
    }
  }
}

QAction* ItemReferenceClearAction(QLineEdit* edit) {
  // The object name is what finds the action again; without this lookup each refresh of the field
  // would add one more button.
  if (auto* action = edit->findChild<QAction*>(QStringLiteral("actClear"))) return action;
  auto* action = edit->addAction(edit->style()->standardIcon(QStyle::SP_LineEditClearButton),
                                 QLineEdit::TrailingPosition);
  action->setObjectName(QStringLiteral("actClear"));
  action->setToolTip(Tr("Clear"));
  return action;
}

void ShowItemReference(IDatabase& connection, QLineEdit* edit, const QString& itemID) {
  edit->setText(itemID.isEmpty() ? QString() : GetItemCaption(connection, itemID));
  // Follows the ID and not the text, so a reference whose item cannot be loaded can still be
  // cleared.
  ItemReferenceClearAction(edit)->setVisible(!itemID.isEmpty());
}

void ClearItemReference(IDatabase& connection, QLineEdit* edit, QString& ioItemID) {
  // The caller's ID is emptied first and then shown; with an empty ID the connection is not asked
  // for a caption.
  ioItemID.clear();
  ShowItemReference(connection, edit, ioItemID);
}

Ref<IStrings> GetDroppedFiles(const QMimeData* data) {
  Ref<IStrings> files = TStringsAdapter::Create();
  for (const QString& file : DroppedFiles(data)) files->Add(file);
  return files;
}

QPushButton* AddOkCancelButtons(QDialog* dialog, QVBoxLayout* layout) {
  // A child of the dialog, as are its buttons, so the returned pointer lives as long as the dialog
  // and must not be deleted by the caller.
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* ok = buttons->addButton(Tr("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOk"));
  ok->setDefault(true);
  buttons->addButton(Tr("Cancel"), QDialogButtonBox::RejectRole)
      ->setObjectName(QStringLiteral("btnCancel"));
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return ok;
}

QIcon StoreIcon16(const QString& alias, bool variant) {
  // Lasts for the run and has no lock, so calls belong on the GUI thread, where pixmaps have to be
  // made anyway. The two drawings of one alias are kept apart by the key: "dbicon_folder" and
  // "dbicon_folder/v".
  static QHash<QString, QIcon> icons;
  const QString key = alias + (variant ? QStringLiteral("/v") : QString());
  auto found = icons.find(key);
  if (found != icons.end()) return *found;
  QIcon icon;
  try {
    icon = QIcon(QPixmap::fromImage(PNGStore().GetPNG(alias, 16, false, variant, true)));
  } catch (const std::exception&) {
    // A missing picture leaves the cell or entry without one.
  }
  // An empty icon is stored too, so a missing picture is looked for once and not on each repaint.
  return *icons.insert(key, icon);
}

QString TimingImageName(TTiming timing) {
  return QStringLiteral("timing_") + TEnum<TTiming>::ToKey(timing).toLower();
}

int TimeColumnWidth(const QWidget* view, int width) {
  // The picture, the text and the cell's margins on both sides of each.
  const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  // With a 16-pixel icon, 50 pixels of text and a margin of 3 this is 16 + 50 + 12 = 78: a wished
  // width of 60 becomes 78, one of 100 stays.
  const int needed = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view) +
                     view->fontMetrics().horizontalAdvance(QStringLiteral("-00:00:00")) + 4 * margin;
  return std::max(width, needed);
}

int LoadDBViewSkin(QTreeView* view, const Ref<IInstanceData>& instance, const QString& section, int nodeHeight) {
  IInstanceServices* services = GuiServices(instance);
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  QFont font = view->font();
  if (config) {
    // The view's own font serves as the default. A font sized in pixels reports a point size of
    // -1, hence the 9. The style is a sum of bits: bold and underlined give 1 + 4 = 5.
    TFontSpec spec{font.family(), font.pointSize() > 0 ? font.pointSize() : 9,
                   (font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) |
                       (font.strikeOut() ? 8 : 0),
                   clBlack};
    // The copy is the only way to tell that the skin set something, as the read changes spec in
    // place.
    const TFontSpec before = spec;
    config->ReadFontEx(SkinCategory(), {QStringLiteral("Database"), section}, QString(), spec);
    // Without skin values the view keeps the desktop's font and colours.
    if (spec.Name != before.Name || spec.Size != before.Size || spec.Style != before.Style ||
        spec.Color != before.Color) {
      font = FontSpecToQFont(spec);
      view->setFont(font);
      QPalette palette = view->palette();
      palette.setColor(QPalette::Text, ToQColor(spec.Color));
      view->setPalette(palette);
    }
  }
  int height = nodeHeight;
  if (height <= 0) {
    // Uses the font chosen above, so a larger skin font also raises the rows: 13 pixels give a
    // height of 20.
    const int fallback = QFontInfo(font).pixelSize() + 7;
    height = config ? config->ReadInteger(SkinCategory(), QStringLiteral("Browser"), QStringLiteral("NodeHeight"),
                                          fallback)
                    : fallback;
    // A height below one row of pixels cannot show a node; such a skin value keeps the default.
    if (height < 1) height = fallback;
  }
  // Replaces any style sheet set on the view before, so further rules have to be added after this
  // call.
  view->setStyleSheet(QStringLiteral("QTreeView::item { height: %1px; }").arg(height));
  return height;
}

void FillFolderComboBox(const Ref<IStrings>& folders, QComboBox* box, const QString& folderID) {
  const QIcon icon = StoreIcon16(QStringLiteral("dbicon_folder"));
  int selected = -1;
  for (int i = 0; i < folders->GetCount(); ++i) {
    // A depth of 2 indents by 8 spaces. The number is also stored under its own role, so nobody
    // has to count spaces.
    const int depth = int(folders->GetData(i));
    // The depth shows as indentation; the caption itself stays as the list gives it.
    box->addItem(icon, QString(depth * 4, u' ') + folders->GetValueFromIndex(i));
    box->setItemData(box->count() - 1, depth, kFolderIndentRole);
    // The ID behind the entry; readers of the box take it from here and not from the indented
    // text.
    box->setItemData(box->count() - 1, folders->GetName(i), Qt::UserRole);
    // Uses the box's count and not i, which stays right when the box already had entries.
    if (folders->GetName(i) == folderID) selected = box->count() - 1;
  }
  // With an empty box the count less one is -1, which selects nothing.
  box->setCurrentIndex(selected >= 0 ? selected : box->count() - 1);
}

void FillStringsComboBox(const Ref<IStrings>& texts, QComboBox* box, int index) {
  for (int i = 0; i < texts->GetCount(); ++i) box->addItem(texts->GetItem(i));
  // With three texts in an empty box, -1 becomes 0, 2 stays 2, and 7 becomes 3, which the next
  // line turns into no selection. Entries already in the box count as well.
  const int limited = std::clamp(index, 0, box->count());
  box->setCurrentIndex(limited < box->count() ? limited : -1);
}

QString PrivateTempFolder() {
  // The static owner removes the folder with its contents when it is destroyed at the program's
  // end. An attempt that failed stays here as invalid, so the next call tries again.
  static std::unique_ptr<QTemporaryDir> folder;
  if (!folder || !folder->isValid())
    folder = std::make_unique<QTemporaryDir>(QDir(GetTempFolder()).filePath(QStringLiteral("velora-XXXXXX")));
  if (!folder->isValid()) throw EMessage(FillS(Tr("Unable to create temporary directory %s"), {folder->path()}));
  return folder->path();
}

}  // namespace velora
