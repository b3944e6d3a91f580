#include "framework/translate.h"

#include <libintl.h>

#include <map>
#include <mutex>
#include <string>
#include <string_view>

// gettext's count of changes to catalogues, bindings and the language (advanced by setlocale,
// textdomain, bindtextdomain and, after a change of LANGUAGE, by the program itself).
extern "C" int _nl_msg_cat_cntr;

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
  // The same few source texts are asked for again and again (each new item its default title),
  // and a catalogue lookup costs far more than a copy: each thread keeps what it was given until
  // gettext counts a change of catalogues or language.
  thread_local std::map<std::string, QString, std::less<>> known;
  thread_local int knownGeneration = -1;
  if (knownGeneration != _nl_msg_cat_cntr) {
    known.clear();
    knownGeneration = _nl_msg_cat_cntr;
  }
  const std::string_view key(text);
  auto found = known.find(key);
  if (found == known.end())
    found = known.emplace(std::string(key), QString::fromUtf8(dgettext(kTextDomain, text))).first;
  return found->second;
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
