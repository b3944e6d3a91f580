#include "framework/regexpr.h"

#include "framework/strings.h"

namespace velora {

namespace {

QRegularExpression::PatternOptions SystemOptions(bool greedy) {
  QRegularExpression::PatternOptions options = QRegularExpression::DotMatchesEverythingOption;
  if (!greedy) options |= QRegularExpression::InvertedGreedinessOption;
  return options;
}

QRegularExpression Compile(const QString& pattern, bool greedy) {
  QRegularExpression re(pattern, SystemOptions(greedy));
  if (!re.isValid())
    throw ERegExpr(QStringLiteral("Invalid regular expression \"%1\": %2 at offset %3")
                       .arg(pattern, re.errorString())
                       .arg(re.patternErrorOffset()));
  return re;
}

}  // namespace

void TVeloraRegExpr::SetExpression(const QString& pattern) {
  pattern_ = pattern;
  compiled_ = false;
}

void TVeloraRegExpr::SetGreedy(bool greedy) {
  greedy_ = greedy;
  compiled_ = false;
}

const QRegularExpression& TVeloraRegExpr::Compiled() {
  if (!compiled_) {
    expression_ = Compile(pattern_, greedy_);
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
  return compiled_ ? expression_.captureCount() : 0;
}

QString TVeloraRegExpr::Match(int n) const {
  return match_.hasMatch() ? match_.captured(n) : QString();
}

int TVeloraRegExpr::LastMatchedIndex() const {
  return match_.hasMatch() ? match_.lastCapturedIndex() : -1;
}

bool RegExprMatch(const QString& pattern, const QString& input, Ref<IStrings>& matches,
                  bool greedy) {
  matches = TStringsAdapter::Create();
  TVeloraRegExpr re;
  re.SetGreedy(greedy);
  if (!re.Matches(pattern, input)) return false;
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
  pieces->Add(input.mid(start));
  return pieces;
}

}  // namespace velora
