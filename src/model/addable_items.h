// The marker kinds of item classes: an item class registered under one of them is offered where
// the operator adds a new item, or where items are added to a database. The classes themselves
// stay registered under IID_IPlaylistItem as well, so that stored items find them.
#pragma once

#include <QString>

#include "application/factory.h"  // IID_IAddablePlaylistItem

namespace velora {

inline const QString IID_IDBAddablePlaylistItem = QStringLiteral("{DB5EE02E-FE8D-4580-8866-B0BA5D04AD3B}");

}  // namespace velora
