// Every text the user sees passes through one lookup in the program's translation catalogue
// (gettext, domain "Velora"). A text the catalogue does not hold comes back unchanged, so an
// installation without catalogues simply shows the original English texts.
#pragma once

#include <QString>

namespace velora {

// The catalogue domain of the program's own texts.
inline constexpr const char* kTextDomain = "Velora";

// `text` translated into the user-interface language; an empty text stays empty.
QString Translate(const QString& text);
// The same for a text given in the source (UTF-8 literal).
QString Tr(const char* text);

// Points the program's domain at the catalogues below `folder`
// (<folder>/<language>/LC_MESSAGES/Velora.mo). Without a call the system's folder is used.
void BindTranslationFolder(const QString& folder);

}  // namespace velora
