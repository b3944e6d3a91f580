#include "application/redaction.h"

#include <QRegularExpression>

namespace velora {

namespace {

struct TRedaction {
  QRegularExpression pattern;
  QString replacement;
};

const std::vector<TRedaction>& Redactions() {
  static const std::vector<TRedaction> redactions = [] {
    const auto ci = QRegularExpression::CaseInsensitiveOption;
    return std::vector<TRedaction>{
        // "scheme://user:password@host" keeps the scheme and host. The user information ends at the
        // last "@" before the host's path, so a password that holds "@" or ":" goes with it.
        {QRegularExpression(QStringLiteral(R"re(\b([a-z][a-z0-9+.\-]*://)[^/?#\s]*@)re"), ci), QStringLiteral("\\1***@")},
        // Stored passwords, also in their multi-line form.
        {QRegularExpression(QStringLiteral(R"re(base64:[A-Za-z0-9+/=\r\n,"*]+)re")), QStringLiteral("base64:***")},
        // "Authorization: Bearer x", "Basic x".
        {QRegularExpression(QStringLiteral(R"re(\b(Bearer|Basic|Digest)\s+[A-Za-z0-9._~+/=\-]+)re"), ci),
         QStringLiteral("\\1 ***")},
    };
  }();
  return redactions;
}

// The name of a secret with what joins it to its value: name=value and name: value pairs
// (connection strings, query strings, JSON, ini lines, HTTP headers, the fields of streaming
// servers: "pass", "ice-password", "partnerKey", "streamKey"...). A bare "key" counts as a query or
// connection-string field ("key=...") or a JSON member; "key:" in prose ("Unknown key: Artist")
// does not.
const QRegularExpression& SecretName() {
  static const QRegularExpression pattern(
      QStringLiteral(R"re((?:("?)\b(?:[a-z_\-]*(?:password|passwd|pwd|pass|secret|token|apikey|api_key|private_?key|)re"
                     R"re(client_?secret|access_?key|partner_?key|stream_?key|auth_?key|secret_?key|license_?key|)re"
                     R"re(credentials?))\1\s*([=:])|(?<![\w.\-])(?:key\s*(=)|"key"\s*(:)))\s*)re"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

bool IsLineEnd(QChar c) { return c == u'\r' || c == u'\n'; }

qsizetype LineEnd(const QString& text, qsizetype from) {
  while (from < text.size() && !IsLineEnd(text[from])) ++from;
  return from;
}

// The end of a value enclosed by `open`..`close` that starts at `from`: a doubled closing character
// and, where `backslash` says so, a backslash escape stay inside. A value that is never closed runs
// to the end of its line: what follows may still be part of the secret.
qsizetype EnclosedEnd(const QString& text, qsizetype from, QChar close, bool backslash) {
  for (qsizetype i = from + 1; i < text.size(); ++i) {
    const QChar c = text[i];
    if (IsLineEnd(c)) break;
    if (backslash && c == u'\\') {
      ++i;
      continue;
    }
    if (c != close) continue;
    if (i + 1 < text.size() && text[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return LineEnd(text, from);
}

qsizetype EndOfFirst(const QString& text, qsizetype from, QStringView stops) {
  while (from < text.size() && !IsLineEnd(text[from]) && !stops.contains(text[from])) ++from;
  return from;
}

// Where the value that starts at `from` ends, as the text it came from delimits it.
qsizetype ValueEnd(const QString& text, qsizetype nameStart, qsizetype from, QChar separator, bool quotedName) {
  const QChar first = from < text.size() ? text[from] : QChar();
  // A JSON member: a string with its escapes, else a number or word up to the next member.
  if (quotedName && separator == u':') {
    if (first == u'"') return EnclosedEnd(text, from, u'"', true);
    return EndOfFirst(text, from, u",}] \t");
  }
  // An HTTP header ("ice-password: x") runs to the end of its line.
  if (separator == u':') return LineEnd(text, from);
  // A query field ("?pass=x&...") ends where the next one starts; a space or "#" ends the address.
  const QChar before = nameStart > 0 ? text[nameStart - 1] : QChar();
  if (before == u'?' || before == u'&') return EndOfFirst(text, from, u"&# \t");
  // A pair at the start of a line is an ini line: its value is the rest of the line, ";" included.
  bool lineStart = true;
  for (qsizetype i = nameStart; i-- > 0 && !IsLineEnd(text[i]);) {
    if (!text[i].isSpace()) {
      lineStart = false;
      break;
    }
  }
  if (lineStart) return LineEnd(text, from);
  // A connection-string field: {braced} (with "}}" inside), "quoted" or 'quoted' (doubled quotes
  // inside), else up to the next ";".
  if (first == u'{') return EnclosedEnd(text, from, u'}', false);
  if (first == u'"') return EnclosedEnd(text, from, u'"', true);
  if (first == u'\'') return EnclosedEnd(text, from, u'\'', false);
  return EndOfFirst(text, from, u";");
}

QString RedactPairs(const QString& text) {
  QString result;
  qsizetype copied = 0;
  QRegularExpressionMatchIterator matches = SecretName().globalMatch(text);
  qsizetype resumeAt = 0;
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    if (match.capturedStart() < resumeAt) continue;  // inside a value already taken out
    QChar separator;
    for (int group : {2, 3, 4})
      if (match.capturedLength(group) > 0) separator = match.captured(group).front();
    const bool quotedName = match.capturedLength(1) > 0 || match.capturedLength(4) > 0;
    const qsizetype valueStart = match.capturedEnd();
    const qsizetype valueEnd = ValueEnd(text, match.capturedStart(), valueStart, separator, quotedName);
    result += QStringView(text).mid(copied, valueStart - copied);
    result += QStringLiteral("***");
    copied = resumeAt = valueEnd;
  }
  if (copied == 0) return text;
  result += QStringView(text).mid(copied);
  return result;
}

}  // namespace

QString RedactSecrets(const QString& text) {
  QString result = text;
  for (const TRedaction& redaction : Redactions()) result.replace(redaction.pattern, redaction.replacement);
  return RedactPairs(result);
}

}  // namespace velora
