// Small builders of the controls the configuration pages share: named widgets, an edit with a
// "..." button, number fields and check lists of option sets.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <functional>

#include "gui/check_list_sets.h"

namespace velora {

template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

inline QLabel* NoteLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

// The edit in a row with a "..." button on its right that runs `browse`; returns the row.
QWidget* EditWithButton(QLineEdit* edit, const char* buttonName, std::function<void()> browse);

// A number field from `minimum` to `maximum`; it takes digits only, so letters typed into it
// leave the previous value.
QSpinBox* SpinEdit(QWidget* parent, const char* name, int minimum, int maximum, int step = 1);

template <class E>
QListWidget* EnumCheckList(QWidget* parent, const char* name, TSet<E> value) {
  auto* box = Named(new QListWidget(parent), name);
  TGUIEnumSet<E>::ToCheckListBox(box, value);
  return box;
}

}  // namespace velora
