/*
 * Reads connection texts into name and value pairs and rewrites statement texts into the form
 * handed to the database driver. A statement passes two steps: the escapes for one kind of
 * database are resolved first, then its parameter markers are turned into "?". The order matters,
 * since markers inside a dropped alternative would otherwise be counted as parameters. The
 * functions share no state; each works in one pass over its text or by repeated matching.
 */
#include "framework/sql_statement_text.h"

#include <QRegularExpression>

namespace velora {

namespace {

// A digit can continue a name but not start one, so ":2" is no parameter.
bool IsNameStart(QChar c) { return c.isLetter() || c == u'_'; }
bool IsNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Splits the arguments of an IIF escape at the commas outside parentheses and quotes.
QStringList SplitArguments(const QString& text) {
  // Quotes stay in the arguments, and a doubled quote closes and reopens the literal, so "PG,
  // f(a,b), 'x,y'" gives three arguments. Empty text gives one empty argument.
  QStringList result;
  QString current;
  int depth = 0;
  QChar quote;
  for (QChar c : text) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if (c == u'\'' || c == u'"' || c == u'`') {
      quote = c;
    } else if (c == u'(') {
      ++depth;
    } else if (c == u')') {
      --depth;
    } else if (c == u',' && depth == 0) {
      result << current.trimmed();
      current.clear();
      continue;
    }
    current += c;
  }
  result << current.trimmed();
  return result;
}

}  // namespace

// The inverse of the quoted branch in the TSQLConnectionText constructor: a"b;c becomes "a""b;c"
// and is read back unchanged, blanks at the ends included.
QString QuoteConnectionValue(const QString& iValue) {
  QString quoted = iValue;
  quoted.replace(u'"', QStringLiteral("\"\""));
  return u'"' + quoted + u'"';
}

TSQLConnectionText::TSQLConnectionText(const QString& iText) {
  const QString& text = iText;
  int i = 0;
  const int n = int(text.size());
  while (i < n) {
    int eq = int(text.indexOf(u'=', i));
    int semi = int(text.indexOf(u';', i));
    if (eq < 0 || (semi >= 0 && semi < eq)) {  // a part without "=": skipped
      i = semi < 0 ? n : semi + 1;
      continue;
    }
    const QString name = text.mid(i, eq - i).trimmed().toLower();
    int j = eq + 1;
    while (j < n && text[j] == u' ') ++j;
    QString value;
    if (j < n && text[j] == u'"') {
      // Inside quotes ";" and blanks belong to the value and "" stands for one quote. Without a
      // closing quote the value runs to the end of the text.
      ++j;
      while (j < n) {
        if (text[j] == u'"') {
          if (j + 1 < n && text[j + 1] == u'"') {
            value += u'"';
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        value += text[j++];
      }
      // Whatever stands between the closing quote and the next ";" is dropped.
      int end = int(text.indexOf(u';', j));
      i = end < 0 ? n : end + 1;
    } else {
      int end = int(text.indexOf(u';', j));
      if (end < 0) end = n;
      value = text.mid(j, end - j).trimmed();
      i = end + 1;
    }
    // Names are stored in lower case, as Value looks them up; of a repeated name the last value
    // wins.
    if (!name.isEmpty()) fPairs[name] = value;
  }
}

QString TSQLConnectionText::Value(QStringView iName) const {
  auto it = fPairs.find(iName.toString().toLower());
  return it == fPairs.end() ? QString() : it->second;
}

QString ResolveSQLEscapes(const QString& iSQL, const QString& driverID) {
  if (!iSQL.contains(u'{')) return iSQL;
  QString sql = iSQL;
  static const QRegularExpression ifBlock(QStringLiteral(R"(\{IF\s+(\w+)\s*\}(.*?)\{FI\})"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
  // The search resumes where the replacement begins, so escapes inside kept text are found too.
  for (auto m = ifBlock.match(sql); m.hasMatch(); m = ifBlock.match(sql, m.capturedStart())) {
    const bool keep = m.captured(1).compare(driverID, Qt::CaseInsensitive) == 0;
    sql.replace(m.capturedStart(), m.capturedLength(), keep ? m.captured(2) : QString());
  }
  static const QRegularExpression iif(QStringLiteral(R"(\{IIF\s*\((.*?)\)\s*\})"),
                                      QRegularExpression::CaseInsensitiveOption |
                                          QRegularExpression::DotMatchesEverythingOption);
  // Runs after the IF blocks, so an IIF inside a dropped block is already gone.
  for (auto m = iif.match(sql); m.hasMatch(); m = iif.match(sql, m.capturedStart())) {
    const QStringList args = SplitArguments(m.captured(1));
    QString chosen;
    int i = 0;
    // Arguments are pairs of driver ID and text, with an optional last one standing alone. For
    // "{IIF (PG, a, MSSQL, b, c)}", MSSQL stops at i = 2 and takes b; MySQL leaves the loop at i =
    // 4 and takes c. With an even count and no match the result is empty.
    for (; i + 1 < args.size(); i += 2) {
      if (args[i].compare(driverID, Qt::CaseInsensitive) == 0) {
        chosen = args[i + 1];
        break;
      }
    }
    if (i + 1 >= args.size() && i < args.size()) chosen = args[i];  // the last alternative
    sql.replace(m.capturedStart(), m.capturedLength(), chosen);
  }
  return sql;
}

TSQLStatementText ParseSQLParameters(const QString& iSQL, bool backslashEscapes) {
  TSQLStatementText result;
  const QString& s = iSQL;
  const int n = int(s.size());
  QString& out = result.SQL;
  out.reserve(n);
  // Gives each marker a zero-based index into ParamNames. A repeated name shares its entry, while
  // every "?" gets a new unnamed one: "a=:x or b=:X or c=?" yields the names "x" and "" and the
  // markers 0, 0, 1.
  auto addMarker = [&](const QString& name) {
    int index = -1;
    if (!name.isEmpty()) {
      for (int k = 0; k < result.ParamNames.size(); ++k)
        if (result.ParamNames[k].compare(name, Qt::CaseInsensitive) == 0) index = k;
    }
    if (index < 0) {
      index = int(result.ParamNames.size());
      result.ParamNames << name;
    }
    result.Markers.push_back(index);
    out += u'?';
  };
  int i = 0;
  while (i < n) {
    const QChar c = s[i];
    if (c == u'\'' || c == u'"' || c == u'`') {
      // A literal or quoted identifier runs to its closing quote; a doubled quote stays inside.
      // A quote escaped by a backslash is written doubled, which means the same to MySQL and
      // keeps Qt's scan (which knows no backslashes) in step.
      out += c;
      int j = i + 1;
      while (j < n) {
        if (backslashEscapes && c != u'`' && s[j] == u'\\' && j + 1 < n) {
          if (s[j + 1] == c) {
            out += c;
            out += c;
          } else {
            // Both characters are taken together, so the second of two backslashes cannot escape
            // the quote after it.
            out += s[j];
            out += s[j + 1];
          }
          j += 2;
          continue;
        }
        if (s[j] == c) {
          if (j + 1 < n && s[j + 1] == c) {
            out += c;
            out += c;
            j += 2;
            continue;
          }
          break;
        }
        out += s[j++];
      }
      if (j < n) out += c;
      i = std::min(j + 1, n);
    } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
      // Comments go: Qt's scan knows none, and a quote or colon in one would mislead it.
      int j = int(s.indexOf(u'\n', i));
      // The line break stays and keeps the words around the comment apart.
      i = j < 0 ? n : j;
    } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
      int j = int(s.indexOf(QStringLiteral("*/"), i + 2));
      j = j < 0 ? n : j + 2;
      // MySQL's executable comments and optimizer hints are statement text.
      const bool code = i + 2 < n && (s[i + 2] == u'!' || s[i + 2] == u'+');
      out += code ? s.mid(i, j - i) : QStringLiteral(" ");
      i = j;
    } else if (c == u':' && i + 1 < n && s[i + 1] == u':') {
      // Both colons are consumed at once; otherwise the second one in "x::text" would be looked at
      // as the start of a marker.
      out += QStringLiteral("::");
      i += 2;
    } else if (c == u':' && i + 1 < n && IsNameStart(s[i + 1]) && (i == 0 || !IsNameChar(s[i - 1]))) {
      int j = i + 1;
      while (j < n && IsNameChar(s[j])) ++j;
      addMarker(s.mid(i + 1, j - i - 1));
      i = j;
    } else if (c == u':' && i + 1 < n && (s[i + 1].isLetterOrNumber() || s[i + 1] == u'_')) {
      // No marker ("a[1:2]", "x:y"), but Qt's scan would take it for one: a blank keeps it apart.
      out += QStringLiteral(": ");
      ++i;
    } else if (c == u'?') {
      addMarker(QString());
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return result;
}

}  // namespace velora
