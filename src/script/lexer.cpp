/*
 * Turns script text into tokens, one for each call of Next, resolving includes and conditional
 * text on the way. Next first lets SkipBlank move to the next character that counts; SkipBlank
 * hands a {$...} to Directive, which changes the defines and conditions or pushes an include as a
 * new source. They all work on the source on top of the stack, so an include's tokens appear in
 * place of its directive. Problems are appended to the caller's message list and reading goes on,
 * so the caller has to look there for failures.
 */
#include "script/lexer.h"

#include <cmath>

#include "script/internal.h"

namespace velora::script {

namespace {

std::string BaseName(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// ASCII only: a byte of a multi-byte UTF-8 character starts no identifier and outside strings and
// comments ends as an illegal character.
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

// The loader and the message list are kept by reference and must outlive the lexer; the text and
// the defines are copied.
Lexer::Lexer(const std::string& text, const std::string& fileName, const IncludeLoader& include,
             const std::vector<std::string>& defines, std::vector<Message>& messages)
    : include_(include), messages_(messages) {
  Source s;
  s.text = text;
  s.fullName = fileName;
  // A byte-order mark at the start of an UTF-8 text is no part of it.
  if (s.text.size() >= 3 && s.text.compare(0, 3, "\xEF\xBB\xBF") == 0) s.pos = s.lineStart = 3;
  stack_.push_back(std::move(s));
  files_.push_back(BaseName(fileName));
  for (const auto& d : defines) defines_.insert(Lower(d));
}

void Lexer::Error(int file, int row, int col, const std::string& text) {
  messages_.push_back(Message{true, files_[static_cast<size_t>(file)], row, col, text});
}

// The innermost entry is enough, as its second half records whether the text around it was active
// when it was opened.
bool Lexer::Active() const {
  return conditions_.empty() || (conditions_.back().first && conditions_.back().second);
}

void Lexer::Directive(const std::string& raw, int row, int col) {
  std::string body = Trimmed(raw);
  size_t sp = body.find_first_of(" \t");
  std::string name = Lower(body.substr(0, sp));
  std::string arg = sp == std::string::npos ? std::string() : Trimmed(body.substr(sp));
  std::string argKey = Lower(arg);
  if (name == "ifdef" || name == "ifndef") {
    bool defined = defines_.count(argKey) != 0;
    // Pushed in inactive text too, so that the {$ENDIF} of a nested condition does not close the
    // outer one. Active() is evaluated before the push and so describes the parent.
    conditions_.emplace_back(name == "ifdef" ? defined : !defined, Active());
    return;
  }
  if (name == "else") {
    // Only the branch half flips; inside an inactive parent both branches stay inactive.
    if (!conditions_.empty()) conditions_.back().first = !conditions_.back().first;
    return;
  }
  if (name == "endif") {
    if (!conditions_.empty()) conditions_.pop_back();
    return;
  }
  if (!Active()) return;
  if (name == "define") {
    defines_.insert(argKey);
  } else if (name == "undef") {
    defines_.erase(argKey);
  } else if (name == "i" || name == "include") {
    int file = Cur().file;
    if (arg.size() >= 2 && arg.front() == '\'' && arg.back() == '\'') arg = arg.substr(1, arg.size() - 2);
    // The main text counts as one entry, so 16 nested includes fit and the 17th is refused.
    if (static_cast<int>(stack_.size()) > kMaxIncludeDepth) {
      Error(file, row, col, "Include files nested too deeply: " + arg);
      return;
    }
    IncludeFile inc;
    if (!include_ || !include_(arg, Cur().fullName, inc)) {
      Error(file, row, col, "Cannot open include file: " + arg);
      return;
    }
    // Compares the full names the loader gave, so one file reached by different spellings is
    // caught if the loader gives it one name. Including a file again after it has ended is
    // allowed.
    for (const auto& s : stack_) {
      if (s.fullName == inc.fullName) {
        Error(file, row, col, "Include file includes itself: " + arg);
        return;
      }
    }
    Source s;
    s.text = std::move(inc.text);
    if (s.text.size() >= 3 && s.text.compare(0, 3, "\xEF\xBB\xBF") == 0) s.pos = s.lineStart = 3;
    s.fullName = inc.fullName;
    s.file = static_cast<int>(files_.size());
    // Entries are never removed: tokens and messages refer to a file by its index even after its
    // source has left the stack.
    files_.push_back(arg);
    stack_.push_back(std::move(s));
  }
}

// Skips white space, comments and directives (and the text of inactive branches).
bool Lexer::SkipBlank() {
  for (;;) {
    Source& s = Cur();
    const std::string& t = s.text;
    if (s.pos >= t.size()) {
      // The last source stays on the stack, so Cur() remains valid and further calls of Next
      // return End again. A finished include is popped, and reading resumes behind its directive.
      if (stack_.size() == 1) return false;
      stack_.pop_back();
      continue;
    }
    char c = t[s.pos];
    if (c == '\n') {
      ++s.pos;
      ++s.row;
      s.lineStart = s.pos;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++s.pos;
      continue;
    }
    int row = s.row, col = static_cast<int>(s.pos - s.lineStart) + 1;
    // Moves behind the terminator, counting the lines passed, and returns where the terminator
    // starts. Without one, the rest of the source is consumed.
    auto skipTo = [&](const char* end) {
      size_t e = t.find(end, s.pos);
      size_t stop = e == std::string::npos ? t.size() : e;
      for (size_t k = s.pos; k < stop; ++k)
        if (t[k] == '\n') {
          ++s.row;
          s.lineStart = k + 1;
        }
      s.pos = e == std::string::npos ? t.size() : e + std::char_traits<char>::length(end);
      return stop;
    };
    if (c == '/' && s.pos + 1 < t.size() && t[s.pos + 1] == '/') {
      size_t e = t.find('\n', s.pos);
      s.pos = e == std::string::npos ? t.size() : e;
      continue;
    }
    if (c == '{') {
      bool directive = s.pos + 1 < t.size() && t[s.pos + 1] == '$';
      size_t start = s.pos + (directive ? 2 : 1);
      s.pos = start;
      size_t stop = skipTo("}");
      // An include pushes onto stack_, which may move the sources and leave `s` and `t` dangling.
      // So the position is already behind the brace here, and the loop fetches Cur() afresh.
      if (directive) Directive(t.substr(start, stop - start), row, col);
      continue;
    }
    if (c == '(' && s.pos + 1 < t.size() && t[s.pos + 1] == '*') {
      s.pos += 2;
      skipTo("*)");
      continue;
    }
    if (!Active()) {
      // Text of a branch not taken: skip a token's worth (strings whole, so that a brace inside
      // one is no comment).
      if (c == '\'') {
        size_t e = t.find('\'', s.pos + 1);
        s.pos = e == std::string::npos ? t.size() : e + 1;
      } else {
        ++s.pos;
      }
      continue;
    }
    return true;
  }
}

Token Lexer::Next() {
  Token tok;
  if (!SkipBlank()) {
    Source& s = Cur();
    tok.kind = Token::End;
    tok.file = s.file;
    tok.row = s.row;
    tok.col = static_cast<int>(s.pos - s.lineStart) + 1;
    // Checked only at the end of the main text, so a condition may open in one file and close in
    // another. Clearing the list keeps a repeated call from reporting it twice.
    if (!conditions_.empty()) Error(s.file, s.row, tok.col, "Missing {$ENDIF}");
    conditions_.clear();
    return tok;
  }
  Source& s = Cur();
  const std::string& t = s.text;
  tok.file = s.file;
  tok.row = s.row;
  tok.col = static_cast<int>(s.pos - s.lineStart) + 1;
  char c = t[s.pos];
  if (IsIdentStart(c)) {
    size_t b = s.pos;
    while (s.pos < t.size() && IsIdentChar(t[s.pos])) ++s.pos;
    tok.kind = Token::Ident;
    tok.text = t.substr(b, s.pos - b);
    tok.key = Lower(tok.text);
    return tok;
  }
  if (c >= '0' && c <= '9') {
    size_t b = s.pos;
    while (s.pos < t.size() && t[s.pos] >= '0' && t[s.pos] <= '9') ++s.pos;
    bool isFloat = false;
    // A digit must follow the point: "1..5" gives 1, ".." and 5, while "1.5" is one Float.
    if (s.pos + 1 < t.size() && t[s.pos] == '.' && t[s.pos + 1] >= '0' && t[s.pos + 1] <= '9') {
      isFloat = true;
      ++s.pos;
      while (s.pos < t.size() && t[s.pos] >= '0' && t[s.pos] <= '9') ++s.pos;
    }
    if (s.pos < t.size() && (t[s.pos] == 'e' || t[s.pos] == 'E')) {
      // Without digits the "e" is given back: "12else" becomes the number 12 and the identifier
      // "else".
      size_t save = s.pos;
      ++s.pos;
      if (s.pos < t.size() && (t[s.pos] == '+' || t[s.pos] == '-')) ++s.pos;
      if (s.pos < t.size() && t[s.pos] >= '0' && t[s.pos] <= '9') {
        isFloat = true;
        while (s.pos < t.size() && t[s.pos] >= '0' && t[s.pos] <= '9') ++s.pos;
      } else {
        s.pos = save;
      }
    }
    tok.text = t.substr(b, s.pos - b);
    if (isFloat) {
      tok.kind = Token::Float;
      tok.fv = std::strtod(tok.text.c_str(), nullptr);
    } else {
      tok.kind = Token::Int;
      // strtoull sets errno on overflow but does not reset it on success, so an older value would
      // look like an error.
      errno = 0;
      unsigned long long v = std::strtoull(tok.text.c_str(), nullptr, 10);
      if (errno != 0 || v > static_cast<unsigned long long>(INT64_MAX))
        Error(tok.file, tok.row, tok.col, "Integer constant too large: " + tok.text);
      tok.iv = static_cast<int64_t>(v);
    }
    return tok;
  }
  if (c == '$') {
    size_t b = ++s.pos;
    while (s.pos < t.size() && std::isxdigit(static_cast<unsigned char>(t[s.pos]))) ++s.pos;
    tok.kind = Token::Int;
    tok.text = "$" + t.substr(b, s.pos - b);
    // 16 digits fill the 64 bits, and the top bit becomes the sign: $FFFFFFFFFFFFFFFF is accepted
    // and gives -1.
    if (s.pos == b || s.pos - b > 16) Error(tok.file, tok.row, tok.col, "Invalid hexadecimal constant");
    tok.iv = static_cast<int64_t>(std::strtoull(t.substr(b, s.pos - b).c_str(), nullptr, 16));
    return tok;
  }
  if (c == '\'' || c == '#') {
    // A string literal: quoted pieces and #n character codes, side by side.
    tok.kind = Token::Str;
    for (;;) {
      if (s.pos < t.size() && t[s.pos] == '\'') {
        ++s.pos;
        for (;;) {
          if (s.pos >= t.size() || t[s.pos] == '\n') {
            Error(tok.file, tok.row, tok.col, "Unterminated string");
            return tok;
          }
          if (t[s.pos] == '\'') {
            // A doubled quote stands for one: 'It''s'#33 yields the single token It's!.
            if (s.pos + 1 < t.size() && t[s.pos + 1] == '\'') {
              tok.text += '\'';
              s.pos += 2;
              continue;
            }
            ++s.pos;
            break;
          }
          tok.text += t[s.pos++];
        }
      } else if (s.pos < t.size() && t[s.pos] == '#') {
        ++s.pos;
        int64_t code = 0;
        size_t b = s.pos;
        if (s.pos < t.size() && t[s.pos] == '$') {
          ++s.pos;
          b = s.pos;
          while (s.pos < t.size() && std::isxdigit(static_cast<unsigned char>(t[s.pos]))) ++s.pos;
          code = std::strtoll(t.substr(b, s.pos - b).c_str(), nullptr, 16);
        } else {
          while (s.pos < t.size() && t[s.pos] >= '0' && t[s.pos] <= '9') ++s.pos;
          code = std::strtoll(t.substr(b, s.pos - b).c_str(), nullptr, 10);
        }
        // An empty digit run leaves the position at `b`. Codes are single bytes, so #65 and #$41
        // both add "A" and #256 is an error.
        if (s.pos == b || code > 255) Error(tok.file, tok.row, tok.col, "Invalid character code");
        tok.text += static_cast<char>(code);
      } else {
        break;
      }
    }
    return tok;
  }
  tok.kind = Token::Sym;
  static const char* const two[] = {":=", "<=", ">=", "<>", ".."};
  // Tried before the single characters, or ":=" would come out as ":" and "=".
  for (const char* op : two) {
    if (t.compare(s.pos, 2, op) == 0) {
      tok.text = op;
      s.pos += 2;
      return tok;
    }
  }
  tok.text = std::string(1, c);
  ++s.pos;
  if (std::string("+-*/=<>()[],.;:^@").find(c) == std::string::npos) {
    Error(tok.file, tok.row, tok.col, std::string("Illegal character '") + c + "'");
    return Next();
  }
  return tok;
}

}  // namespace velora::script
