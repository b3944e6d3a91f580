// The texts the SQL access layer reads: the connection text's name=value pairs, and what it does
// to a statement's text before the database sees it: the conditional escapes that let one text
// serve several database kinds, and the parameter markers (":name" and "?") turned into the
// positional markers every driver understands.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <vector>

namespace velora {

// A value of a connection text: in double quotes, a quote inside doubled, so that no value can
// end early and add a parameter of its own.
QString QuoteConnectionValue(const QString& iValue);

// The name=value pairs of a connection text, separated by ";". A value in double quotes may hold
// ";" ("" is one quote); a part without "=" is skipped; a later pair overrides an earlier one of
// the same name. Names compare without regard to case.
class TSQLConnectionText {
public:
  explicit TSQLConnectionText(const QString& iText);
  // The value, or the empty text when the name is not given.
  QString Value(QStringView iName) const;

private:
  std::map<QString, QString> fPairs;  // by name in lower case
};

// Resolves the escapes for the database kind `driverID` ("SQLite", "PG", "MySQL"...; compared
// without regard to case):
// - "{IF kind}text{FI}" keeps text only on that kind;
// - "{IIF (kind, a, b)}" gives a on that kind and b elsewhere; more pairs may come before the
//   last alternative ("{IIF (PG, x, MySQL, y, z)}"), and without a last alternative nothing.
QString ResolveSQLEscapes(const QString& iSQL, const QString& driverID);

// A statement's text with its parameters found.
struct TSQLStatementText {
  // The text with every parameter marker replaced by "?".
  QString SQL;
  // The parameters in order of first appearance: the name of a ":name" marker (a name used
  // twice is one parameter) or an empty text for each "?" marker.
  QStringList ParamNames;
  // For each "?" of SQL, in order, the index of its parameter in ParamNames.
  std::vector<int> Markers;
};

// Finds the parameter markers outside string literals, quoted identifiers and comments; "::"
// (a PostgreSQL cast) and ":=" are no markers. `backslashEscapes`: a backslash escapes the next
// character inside a string literal (MySQL).
// Qt scans the text once more for ":name" placeholders, knowing quotes but neither comments nor
// backslashes; so that it finds none, comments are dropped (MySQL's "/*!" and "/*+" stay), a
// quote escaped by a backslash is doubled instead, and a colon that starts no marker but is
// followed by a letter or digit gets a blank after it.
TSQLStatementText ParseSQLParameters(const QString& iSQL, bool backslashEscapes);

}  // namespace velora
