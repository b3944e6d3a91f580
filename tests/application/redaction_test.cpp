#include "application/redaction.h"

#include <gtest/gtest.h>

namespace velora {
namespace {

TEST(Redaction, SecretsAreReplacedAndTheRestKept) {
  const struct {
    QString text, redacted;
  } cases[] = {
      {"Cannot connect to https://anna:pa55@db.example:8443/api", "Cannot connect to https://***@db.example:8443/api"},
      {"ftp://user@host/file", "ftp://***@host/file"},
      {"Server=db;User ID=sa;Password=topsecret;Database=music", "Server=db;User ID=sa;Password=***;Database=music"},
      {"GET /now?title=x&token=abc123&mode=1", "GET /now?title=x&token=***&mode=1"},
      {"{\"password\": \"a b\", \"user\": \"x\"}", "{\"password\": ***, \"user\": \"x\"}"},
      {"DBPassword=base64:cGFzcw==", "DBPassword=***"},
      {"value base64:cGFzcw== in text", "value base64:*** in text"},
      {"Authorization: Bearer eyJhbGciOi.x-y_z", "Authorization: Bearer ***"},
      {"api_key: k-1 and client_secret=s2", "api_key: *** and client_secret=***"},
      {"Type is not specified.", "Type is not specified."},
      {"Remote \"MIDI In\" started", "Remote \"MIDI In\" started"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactSecrets(c.text), c.redacted) << c.text.toStdString();
}

}  // namespace
}  // namespace velora
