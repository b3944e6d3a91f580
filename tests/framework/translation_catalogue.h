// A real German catalogue for the program's text domain, compiled with msgfmt into a private
// temporary folder and switched on for the lifetime of the object; tests use it to see that
// captions pass through the translation lookup.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "framework/translate.h"

namespace velora::test {

class ScopedGermanCatalogue {
public:
  explicit ScopedGermanCatalogue(const std::vector<std::pair<QString, QString>>& entries) {
    QString folder = dir_.path() + QStringLiteral("/de/LC_MESSAGES");
    QDir().mkpath(folder);
    QFile po(dir_.path() + QStringLiteral("/de.po"));
    if (!po.open(QIODevice::WriteOnly)) return;
    QString text = QStringLiteral(
        "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n");
    for (const auto& [id, str] : entries)
      text += QStringLiteral("msgid \"%1\"\nmsgstr \"%2\"\n\n").arg(id, str);
    po.write(text.toUtf8());
    po.close();
    int rc = QProcess::execute(QStringLiteral("msgfmt"),
                               {QStringLiteral("-o"), folder + QStringLiteral("/Velora.mo"),
                                po.fileName()});
    ok_ = rc == 0;
    previousMessages_ = std::setlocale(LC_MESSAGES, nullptr);
    setenv("LANGUAGE", "de", 1);
    BindTranslationFolder(dir_.path());
    // Switching the message locale also makes gettext forget what it looked up before.
    std::setlocale(LC_MESSAGES, "de_DE.UTF-8");
  }
  ~ScopedGermanCatalogue() {
    unsetenv("LANGUAGE");
    BindTranslationFolder(dir_.path() + QStringLiteral("/none"));
    std::setlocale(LC_MESSAGES, previousMessages_.c_str());
  }
  bool Ok() const { return ok_; }

private:
  QTemporaryDir dir_;
  std::string previousMessages_;
  bool ok_ = false;
};

}  // namespace velora::test
