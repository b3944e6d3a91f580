// U+0000 in texts that objects hold: no stored form keeps the character (the XML engine's texts
// end there, so "a\0bc" would be saved as "a"), so objects hold their texts without it, and what
// an object holds is what it saves.
#pragma once

#include <QString>
#include <QStringView>

namespace velora {

inline bool HasNulCharacter(QStringView text) { return text.contains(QChar(0)); }

inline QString WithoutNulCharacters(QStringView text) {
  QString out = text.toString();
  out.remove(QChar(0));
  return out;
}

}  // namespace velora
