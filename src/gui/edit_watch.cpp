/*
 * Detects edits by turning the input controls of a page into one text and comparing it with an
 * earlier one. Watch registers a page, its first show event leads to Take, which stores the
 * baseline, and Changed builds the text anew and compares. Accept moves the baseline forward once
 * edits are applied. All of this rests on the text being built in the same way each time, so a
 * control whose content changes without the operator must stay out of it.
 */
#include "gui/edit_watch.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

#include "framework/base_list.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"
#include "gui/list_config_pages.h"

namespace velora {

namespace {

// A control that is part of another one (a spin box's or a combo box's line edit, a combo box's
// list) counts through its owner.
bool InsideCompoundControl(const QWidget* widget, const QWidget* root) {
  // The walk stops at root, so a compound control that contains root itself does not hide the
  // controls below it.
  for (const QWidget* up = widget->parentWidget(); up && up != root; up = up->parentWidget())
    if (qobject_cast<const QAbstractSpinBox*>(up) || qobject_cast<const QComboBox*>(up) ||
        qobject_cast<const QKeySequenceEdit*>(up))
      return true;
  // A combo box's list lives in a popup window of its own, parented to the combo box.
  for (const QObject* up = widget->parent(); up && up != root; up = up->parent())
    if (qobject_cast<const QComboBox*>(up)) return true;
  return false;
}

// Writes the size, then the cells, then child rows in nested brackets. A single row with a checked
// cell "News" and a live second column gives "[1x2|News#2]", 2 being the value of Qt::Checked. The
// size makes an added empty row count as a change.
void AddRows(const QAbstractItemModel& model, const QModelIndex& parent, const QVariantList& live, QString& out) {
  const int rows = model.rowCount(parent), columns = model.columnCount(parent);
  out += QStringLiteral("[%1x%2").arg(rows).arg(columns);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      if (live.contains(QVariant(c))) continue;
      const QModelIndex index = model.index(r, c, parent);
      out += u'|' + index.data(Qt::DisplayRole).toString();
      const QVariant check = index.data(Qt::CheckStateRole);
      if (check.isValid()) out += u'#' + QString::number(check.toInt());
      // Child rows hang on the first column by Qt's convention. If that column is live, the skip
      // above leaves out its children too.
      if (c == 0 && model.hasChildren(index)) AddRows(model, index, live, out);
    }
  out += u']';
}

// The list a list page edits, whole.
void AddList(const QWidget* widget, QString& out) {
  auto* page = dynamic_cast<const TBaseListConfigPageForm*>(widget);
  if (!page) return;
  if (const Ref<IBaseList> list = page->GetList()) out += QStringLiteral("list=") + list->GetXML(false) + u'\n';
}

}  // namespace

bool MayDiscardChanges(bool changed, const QString& question) {
  return !changed || ConfirmYesNo(question.isEmpty() ? Tr("Discard all changes and close?") : question);
}

QString InputControlsState(const QWidget* root) {
  QString out;
  if (!root) return out;
  // findChildren does not return root itself, which may be a list page.
  AddList(root, out);
  const QList<QWidget*> widgets = root->findChildren<QWidget*>();
  for (const QWidget* w : widgets) {
    if (InsideCompoundControl(w, root)) continue;
    AddList(w, out);
    QString value;
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
      value = edit->text();
    } else if (auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) {
      value = spin->text();
    } else if (auto* combo = qobject_cast<const QComboBox*>(w)) {
      // Index and text are both needed: an editable box can hold typed text that belongs to no
      // entry, and two entries can share a caption. The third entry "Song" gives "2:Song".
      value = QString::number(combo->currentIndex()) + u':' + combo->currentText();
    } else if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
      if (!button->isCheckable()) continue;
      value = button->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    } else if (auto* slider = qobject_cast<const QAbstractSlider*>(w)) {
      // A scroll bar is a QAbstractSlider as well, and scrolling is no edit.
      if (qobject_cast<const QScrollBar*>(w)) continue;
      value = QString::number(slider->value());
    } else if (auto* text = qobject_cast<const QPlainTextEdit*>(w)) {
      value = text->toPlainText();
    } else if (auto* rich = qobject_cast<const QTextEdit*>(w)) {
      value = rich->toPlainText();
    } else if (auto* keys = qobject_cast<const QKeySequenceEdit*>(w)) {
      value = keys->keySequence().toString();
    } else if (auto* view = qobject_cast<const QAbstractItemView*>(w)) {
      // A file system model loads its rows in the background, so its text would differ without any
      // input.
      if (!view->model() || qobject_cast<const QFileSystemModel*>(view->model())) continue;
      // A header belongs to its view, whose property counts for it too.
      const QWidget* owner = qobject_cast<const QHeaderView*>(view) ? view->parentWidget() : view;
      AddRows(*view->model(), view->rootIndex(),
              owner ? owner->property(kLiveColumnsProperty).toList() : QVariantList(), value);
    } else {
      continue;
    }
    out += w->metaObject()->className() + (u'=' + value) + u'\n';
  }
  return out;
}

void TEditWatch::Watch(QWidget* page) {
  if (!page) return;
  fPages.push_back({page, false, {}});
  page->installEventFilter(this);
}

void TEditWatch::Take(TPage& page) {
  // The first baseline stays. A page that is edited, hidden and shown again would otherwise take
  // the edit as its original state.
  if (page.Taken || !page.Page) return;
  page.Taken = true;
  page.State = InputControlsState(page.Page);
}

void TEditWatch::TakeShownStates() {
  for (TPage& page : fPages)
    if (page.Page && page.Page->isVisible()) Take(page);
}

bool TEditWatch::Changed() const {
  // A page destroyed in the meantime has a null pointer and counts as unchanged.
  for (const TPage& page : fPages)
    if (page.Taken && page.Page && InputControlsState(page.Page) != page.State) return true;
  return false;
}

void TEditWatch::Accept() {
  // Pages without a baseline are left alone, as they get theirs when they first show.
  for (TPage& page : fPages)
    if (page.Taken && page.Page) page.State = InputControlsState(page.Page);
}

bool TEditWatch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    // After the page's own show handling, which may still fill its controls.
    QPointer<QObject> page(watched);
    // The zero timer runs once control is back in the event loop. With this as its context it is
    // dropped if the watcher is destroyed first, and the QPointer covers a page destroyed before
    // then.
    QTimer::singleShot(0, this, [this, page] {
      for (TPage& entry : fPages)
        if (page && entry.Page == page) Take(entry);
    });
  }
  // The event is only observed, so the page still receives it.
  return QObject::eventFilter(watched, event);
}

}  // namespace velora
