// Tokens of the dialect, with the pre-processor folded in: "{$I name}" / "{$INCLUDE name}" push
// the include's text, "{$DEFINE}", "{$UNDEF}", "{$IFDEF}", "{$IFNDEF}", "{$ELSE}", "{$ENDIF}"
// choose the text that is read. Other directives are ignored.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "script/engine.h"

namespace velora::script {

struct Token {
  enum Kind : uint8_t { End, Ident, Int, Float, Str, Sym };
  Kind kind = End;
  std::string text;  // identifier or symbol as written; string literal's value
  std::string key;   // identifier in lower case
  int64_t iv = 0;
  double fv = 0;
  int file = 0;
  int row = 0;
  int col = 0;
};

class Lexer {
 public:
  Lexer(const std::string& text, const std::string& fileName, const IncludeLoader& include,
        const std::vector<std::string>& defines, std::vector<Message>& messages);
  Token Next();
  const std::string& FileName(int file) const { return files_[static_cast<size_t>(file)]; }
  // Nesting limit of include files.
  static constexpr int kMaxIncludeDepth = 16;

 private:
  struct Source {
    std::string text;
    size_t pos = 0;
    int row = 1;
    size_t lineStart = 0;
    int file = 0;
    std::string fullName;
  };
  void Error(int file, int row, int col, const std::string& text);
  bool SkipBlank();  // false at the end of every source
  void Directive(const std::string& body, int row, int col);
  bool Active() const;
  Source& Cur() { return stack_.back(); }

  std::vector<Source> stack_;
  std::vector<std::string> files_;
  const IncludeLoader& include_;
  std::set<std::string> defines_;
  std::vector<std::pair<bool, bool>> conditions_;  // (this branch taken, parent active)
  std::vector<Message>& messages_;
};

}  // namespace velora::script
