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
        // "scheme://user:password@host" keeps the scheme and host.
        {QRegularExpression(QStringLiteral(R"re(\b([a-z][a-z0-9+.\-]*://)[^/\s@]+@)re"), ci), QStringLiteral("\\1***@")},
        // Stored passwords, also in their multi-line form.
        {QRegularExpression(QStringLiteral(R"re(base64:[A-Za-z0-9+/=\r\n,"*]+)re")), QStringLiteral("base64:***")},
        // "Authorization: Bearer x", "Basic x".
        {QRegularExpression(QStringLiteral(R"re(\b(Bearer|Basic|Digest)\s+[A-Za-z0-9._~+/=\-]+)re"), ci),
         QStringLiteral("\\1 ***")},
        // name=value and name: value pairs of secrets (connection strings, query strings, JSON, the
        // fields of streaming servers: "pass", "ice-password", "partnerKey", "streamKey"...).
        {QRegularExpression(
             QStringLiteral(R"re(\b((?:[a-z_]*(?:password|passwd|pwd|pass|secret|token|apikey|api_key|private_?key|)re"
                            R"re(client_?secret|access_?key|partner_?key|stream_?key|auth_?key|secret_?key|license_?key|)re"
                            R"re(credentials?))"?\s*[=:]\s*)("[^"]*"|'[^']*'|[^;&\s,}]+))re"),
             ci),
         QStringLiteral("\\1***")},
        // A bare "key" as a query or connection-string field ("key=...") or a JSON member; "key:"
        // in prose ("Unknown key: Artist") stays.
        {QRegularExpression(
             QStringLiteral(R"re((?<![\w.\-])(key\s*=\s*|"key"\s*:\s*)("[^"]*"|'[^']*'|[^;&\s,}]+))re"), ci),
         QStringLiteral("\\1***")},
    };
  }();
  return redactions;
}

}  // namespace

QString RedactSecrets(const QString& text) {
  QString result = text;
  for (const TRedaction& redaction : Redactions()) result.replace(redaction.pattern, redaction.replacement);
  return result;
}

}  // namespace velora
