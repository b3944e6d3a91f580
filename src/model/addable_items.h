// The marker kinds of item classes: an item class registered under one of them is offered where
// the operator adds a new item, or where items are added to a database. The classes themselves
// stay registered under IID_IPlaylistItem as well, so that stored items find them.
#pragma once

#include <QString>

namespace velora {

inline const QString IID_IAddablePlaylistItem = QStringLiteral("{BA6B7AAD-B069-4534-BB43-A919D51DA473}");
inline const QString IID_IDBAddablePlaylistItem = QStringLiteral("{DB5EE02E-FE8D-4580-8866-B0BA5D04AD3B}");

}  // namespace velora
