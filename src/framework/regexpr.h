// Regular expressions as the system parses with them everywhere (commands, stored times, import
// formats, request routes, configuration sub-sections): Perl-compatible, case-sensitive, "."
// also matches line breaks, greedy quantifiers, "^" and "$" only at the ends of the whole input.
// An invalid expression raises ERegExpr; no helper here catches it.
#pragma once

#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QString>
#include <memory>
#include <vector>

#include "framework/exception.h"
#include "framework/interface.h"

namespace velora {

class IStrings;

class ERegExpr : public Exception {
public:
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("ERegExpr"); }
};

// The expression engine with the system's settings. The usual idiom matches one object against
// several patterns in turn and reads the groups after each success.
class TVeloraRegExpr {
public:
  TVeloraRegExpr() = default;

  void SetInputString(const QString& input) { input_ = input; }
  const QString& InputString() const { return input_; }
  // Sets the expression (compiled on first use; ERegExpr when it is invalid).
  void SetExpression(const QString& pattern);
  void SetGreedy(bool greedy);

  // Runs the expression against the input: the first match anywhere.
  bool Exec();
  bool Matches(const QString& pattern);
  bool Matches(const QString& pattern, const QString& input);

  // Number of groups of the expression.
  int SubExprMatchCount() const;
  // Text of match n: 0 the whole match, 1.. the groups; empty for a group that took no part.
  QString Match(int n) const;
  // Index of the last group that took part in the match (0 when only the whole match did).
  int LastMatchedIndex() const;

private:
  const QRegularExpression& Compiled();

  QString input_, pattern_;
  bool greedy_ = true;
  QRegularExpression expression_;
  bool compiled_ = false;
  QRegularExpressionMatch match_;
};

// `pattern` with every "$" anchor (outside escapes, \Q..\E quotes, character classes and (?#..)
// comments) written as "\z". The engine's own "$" also matches before a final line feed, so
// "^90$" would take "90\n"; in this system "$" is the end of the text.
QString EndOfTextPattern(const QString& pattern);
// A compiled expression with the system's settings, for patterns written in code; ERegExpr when
// it is invalid.
QRegularExpression SystemExpression(const QString& pattern, bool greedy = true);

// A new list holding, on a match, the whole match and the groups up to the last one that took
// part (earlier ones that did not give empty texts); an empty list when there is no match.
// Scripts know it as "preg_match".
bool RegExprMatch(const QString& pattern, const QString& input, Ref<IStrings>& matches,
                  bool greedy = true);
bool RegExprMatches(const QString& pattern, const QString& input);
// The pieces of `input` between the matches of `pattern`, in order.
Ref<IStrings> RegExprSplit(const QString& pattern, const QString& input);

// True when both arrays hold the same objects (by identity) in the same order; for the arrays of
// playback devices an item plays on.
template <class T>
bool SameReferenceArrays(const std::vector<Ref<T>>& a, const std::vector<Ref<T>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].get() != b[i].get()) return false;
  return true;
}

}  // namespace velora
