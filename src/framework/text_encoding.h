// The legacy 8-bit code page (Windows-1252) that files and stored passwords from other
// installations use, and the house rule for reading 8-bit texts: UTF-8 when the bytes are valid
// UTF-8, else the legacy page, so that files made elsewhere still read.
#pragma once

#include <QByteArray>
#include <QString>

namespace velora {

// True when every character of `text` has a byte in the legacy page.
bool FitsLegacyCodePage(const QString& text);
// `text` in the legacy page; characters it lacks become "?".
QByteArray ToLegacyCodePage(const QString& text);
// Bytes of the legacy page as text (every byte has a character).
QString FromLegacyCodePage(const QByteArray& bytes);

// True when `bytes` are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(const QByteArray& bytes);
// Bytes without a byte-order mark: UTF-8 when valid, else the legacy page.
QString DecodeUtf8OrLegacy(const QByteArray& bytes);

}  // namespace velora
