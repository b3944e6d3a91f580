#include "framework/translate.h"

#include <libintl.h>

#include <mutex>

namespace velora {

namespace {

// Catalogue texts arrive in UTF-8 whatever the process's character set is.
void EnsureCodeset() {
  static std::once_flag once;
  std::call_once(once, [] { bind_textdomain_codeset(kTextDomain, "UTF-8"); });
}

}  // namespace

QString Tr(const char* text) {
  if (text == nullptr || *text == '\0') return QString();
  EnsureCodeset();
  return QString::fromUtf8(dgettext(kTextDomain, text));
}

QString Translate(const QString& text) {
  if (text.isEmpty()) return text;
  QByteArray utf8 = text.toUtf8();
  EnsureCodeset();
  const char* translated = dgettext(kTextDomain, utf8.constData());
  // gettext hands back the very pointer it was given when it has no entry.
  if (translated == utf8.constData()) return text;
  return QString::fromUtf8(translated);
}

void BindTranslationFolder(const QString& folder) {
  EnsureCodeset();
  bindtextdomain(kTextDomain, folder.toLocal8Bit().constData());
}

}  // namespace velora
