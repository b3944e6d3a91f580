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
      // The fields that streaming servers and services carry.
      {"source pass=hunter2 mount=/live", "source pass=*** mount=/live"},
      {"PUT /live HTTP/1.1 ice-password: s3cret", "PUT /live HTTP/1.1 ice-password: ***"},
      {"{\"partnerKey\": \"p-77\", \"id\": 1}", "{\"partnerKey\": ***, \"id\": 1}"},
      {"rtmp://a.example/app?streamKey=live_123&x=1", "rtmp://a.example/app?streamKey=***&x=1"},
      {"GET /meta?key=abc123&mode=updinfo", "GET /meta?key=***&mode=updinfo"},
      {"{\"key\": \"k9\"}", "{\"key\": ***}"},
      {"auth_key=a1;license_key=b2", "auth_key=***;license_key=***"},
      // Words that merely contain or resemble those names stay.
      {"Unknown key: Artist", "Unknown key: Artist"},
      {"Passed: 3 items, hotkey F5", "Passed: 3 items, hotkey F5"},
      {"Type is not specified.", "Type is not specified."},
      {"Remote \"MIDI In\" started", "Remote \"MIDI In\" started"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactSecrets(c.text), c.redacted) << c.text.toStdString();
}

}  // namespace
}  // namespace velora
