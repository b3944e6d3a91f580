/*
 * Turns pattern text into compiled expressions and runs them. Whether it comes from a
 * TVeloraRegExpr or a free function, a pattern goes through Compile, which rewrites its anchors
 * with EndOfTextPattern, applies the system's options and throws when the engine rejects the
 * result. TVeloraRegExpr puts that off until a run needs it, and keeps the outcome of the last run
 * for Match and LastMatchedIndex to read. RegExprMatch is a single run of such an object with its
 * groups copied to a list; RegExprSplit compiles directly.
 */
#include "framework/regexpr.h"

#include "framework/strings.h"

namespace velora {

namespace {

QRegularExpression::PatternOptions SystemOptions(bool greedy) {
  QRegularExpression::PatternOptions options = QRegularExpression::DotMatchesEverythingOption;
  if (!greedy) options |= QRegularExpression::InvertedGreedinessOption;
  return options;
}

// The index after the escape at pattern[i] ("\\"): one escaped character, or a quoted run
// \Q..\E (to the end when unclosed), which is copied as it stands.
qsizetype EscapeEnd(const QString& pattern, qsizetype i) {
  // Needs a character after the backslash, which both callers check first. In \Qa$b\E at 0 the
  // search finds \E at 5 and the result is 7, so the "$" inside is copied and not taken for an
  // anchor.
  if (pattern[i + 1] != u'Q') return i + 2;
  const qsizetype end = pattern.indexOf(QStringLiteral("\\E"), i + 2);
  return end < 0 ? pattern.size() : end + 2;
}

// Copies the bracket expression starting at pattern[i] ("[") to out and returns the index after
// it. A "]" right after "[" or "[^" is a member; POSIX names ("[:alpha:]") and escapes are copied
// whole; an unclosed class runs to the end (the engine reports it).
qsizetype CopyClass(const QString& pattern, qsizetype i, QString& out) {
  const qsizetype n = pattern.size();
  out += pattern[i++];
  if (i < n && pattern[i] == u'^') out += pattern[i++];
  // In "[]$]" this takes the first "]"; left to the loop below, it would end the class there and
  // the "$" would be rewritten as an anchor.
  if (i < n && pattern[i] == u']') out += pattern[i++];
  while (i < n) {
    const QChar c = pattern[i];
    if (c == u'\\' && i + 1 < n) {
      const qsizetype stop = EscapeEnd(pattern, i);
      out += pattern.mid(i, stop - i);
      i = stop;
      continue;
    }
    // In "[[:alpha:]$]" the "]" of ":]" must not end the class, so the name is skipped as one
    // piece.
    if (c == u'[' && i + 1 < n && pattern[i + 1] == u':') {
      const qsizetype end = pattern.indexOf(QStringLiteral(":]"), i + 2);
      if (end >= 0) {
        out += pattern.mid(i, end + 2 - i);
        i = end + 2;
        continue;
      }
    }
    out += c;
    ++i;
    if (c == u']') break;
  }
  return i;
}

}  // namespace

QString EndOfTextPattern(const QString& pattern) {
  QString out;
  // A rewritten "$" adds one character, so up to four anchors fit without growing the buffer.
  out.reserve(pattern.size() + 4);
  const qsizetype n = pattern.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = pattern[i];
    if (c == u'\\' && i + 1 < n) {
      const qsizetype stop = EscapeEnd(pattern, i);
      out += pattern.mid(i, stop - i);
      i = stop;
    } else if (c == u'[') {
      i = CopyClass(pattern, i, out);
    } else if (c == u'(' && pattern.mid(i, 3) == QStringLiteral("(?#")) {
      const qsizetype end = pattern.indexOf(u')', i + 3);
      const qsizetype stop = end < 0 ? n : end + 1;
      out += pattern.mid(i, stop - i);
      i = stop;
    } else if (c == u'$') {
      out += QStringLiteral("\\z");
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

namespace {

QRegularExpression Compile(const QString& pattern, bool greedy) {
  QRegularExpression re(EndOfTextPattern(pattern), SystemOptions(greedy));
  if (!re.isValid())
    throw ERegExpr(QStringLiteral("Invalid regular expression \"%1\": %2 at offset %3")
                       .arg(pattern, re.errorString())
                       .arg(re.patternErrorOffset()));
  return re;
}

}  // namespace

QRegularExpression SystemExpression(const QString& pattern, bool greedy) {
  return Compile(pattern, greedy);
}

void TVeloraRegExpr::SetExpression(const QString& pattern) {
  pattern_ = pattern;
  // The pattern is not checked here: an invalid one throws at the next Exec. The groups of the
  // last run stay readable until then.
  compiled_ = false;
}

void TVeloraRegExpr::SetGreedy(bool greedy) {
  greedy_ = greedy;
  compiled_ = false;
}

const QRegularExpression& TVeloraRegExpr::Compiled() {
  if (!compiled_) {
    expression_ = Compile(pattern_, greedy_);
    // Set only once Compile has returned, so an invalid pattern throws again on the next try
    // rather than running the expression compiled before it.
    compiled_ = true;
  }
  return expression_;
}

bool TVeloraRegExpr::Exec() {
  match_ = Compiled().match(input_);
  return match_.hasMatch();
}

bool TVeloraRegExpr::Matches(const QString& pattern) {
  SetExpression(pattern);
  return Exec();
}

bool TVeloraRegExpr::Matches(const QString& pattern, const QString& input) {
  input_ = input;
  return Matches(pattern);
}

int TVeloraRegExpr::SubExprMatchCount() const {
  // Counts nothing until a run has compiled the current pattern; after that the count holds even
  // when the input did not match.
  return compiled_ ? expression_.captureCount() : 0;
}

QString TVeloraRegExpr::Match(int n) const {
  return match_.hasMatch() ? match_.captured(n) : QString();
}

int TVeloraRegExpr::LastMatchedIndex() const {
  // With -1 for no match, a loop from 0 up to and including this index does not run at all.
  return match_.hasMatch() ? match_.lastCapturedIndex() : -1;
}

bool RegExprMatch(const QString& pattern, const QString& input, Ref<IStrings>& matches,
                  bool greedy) {
  // Replaced before anything can throw, so the caller's old list is gone even when the pattern
  // proves invalid.
  matches = TStringsAdapter::Create();
  TVeloraRegExpr re;
  re.SetGreedy(greedy);
  if (!re.Matches(pattern, input)) return false;
  // For "(a)|(b)" on "b" the last index is 2, and the list becomes "b", "", "b".
  for (int i = 0; i <= re.LastMatchedIndex(); ++i) matches->Add(re.Match(i));
  return true;
}

bool RegExprMatches(const QString& pattern, const QString& input) {
  Ref<IStrings> matches;
  return RegExprMatch(pattern, input, matches, true);
}

Ref<IStrings> RegExprSplit(const QString& pattern, const QString& input) {
  Ref<IStrings> pieces = TStringsAdapter::Create();
  QRegularExpression re = Compile(pattern, true);
  qsizetype start = 0;
  auto it = re.globalMatch(input);
  while (it.hasNext()) {
    QRegularExpressionMatch m = it.next();
    pieces->Add(input.mid(start, m.capturedStart() - start));
    start = m.capturedEnd();
  }
  // The rest is added even when empty: "," on "a,b," gives "a", "b" and "", and an input without a
  // match comes back as one piece.
  pieces->Add(input.mid(start));
  return pieces;
}

}  // namespace velora
