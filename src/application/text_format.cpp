#include "application/text_format.h"

namespace velora {

namespace {

// Length of the place starting at text[at] ('%'): "%s", "%d", "%u" or "%f" with optional
// flags, width and precision ("%.1f", "%-12s"); 0 when no place starts there.
qsizetype PlaceLength(const QString& text, qsizetype at) {
  qsizetype i = at + 1;
  while (i < text.size() && (text[i] == u'-' || text[i] == u'.' || text[i].isDigit())) ++i;
  if (i < text.size() && (text[i] == u's' || text[i] == u'd' || text[i] == u'u' || text[i] == u'f')) {
    return i - at + 1;
  }
  return 0;
}

template <class TArgs>
QString FillPlaces(QString text, const TArgs& args) {
  auto next = args.begin();
  qsizetype from = 0;
  while (from < text.size()) {
    const qsizetype at = text.indexOf(u'%', from);
    if (at < 0 || at + 1 >= text.size()) break;
    if (text[at + 1] == u'%') {
      // The texts keep the printf spelling of a literal percent sign.
      text.remove(at, 1);
      from = at + 1;
      continue;
    }
    const qsizetype length = PlaceLength(text, at);
    if (length == 0) {
      from = at + 1;
      continue;
    }
    if (next == args.end()) break;
    text.replace(at, length, *next);
    from = at + next->size();
    ++next;
  }
  return text;
}

}  // namespace

QString FillS(QString text, std::initializer_list<QString> args) { return FillPlaces(std::move(text), args); }

QString FillS(QString text, const QStringList& args) { return FillPlaces(std::move(text), args); }

}  // namespace velora
