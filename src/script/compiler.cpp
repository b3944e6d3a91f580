// The compiler: one pass over the tokens, building the typed tree as it parses (the dialect
// declares every name before its use). Errors are collected with their positions; after an error
// the parser skips to the next statement or declaration and goes on, so that one compilation
// reports every typo it can.
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <type_traits>
#include <typeinfo>

#include "script/exprs.h"
#include "script/lexer.h"
#include "script/standard.h"

namespace velora::script {

// The slots of the running routines' frames. Zero bytes are an empty Value, and every frame clears
// its slots when it ends, so the block is taken zeroed from the system and handed back without a
// pass over it: a run touches only the pages its calls reach (a megabyte written at every
// program's first run cost more than a short script's whole run).
class ValueStack {
 public:
  static constexpr size_t kSlots = size_t{1} << 16;
  ValueStack() = default;
  ValueStack(const ValueStack&) = delete;
  ValueStack& operator=(const ValueStack&) = delete;
  ~ValueStack() { std::free(slots_); }
  Value* Slots() {
    if (!slots_) {
      slots_ = static_cast<Value*>(std::calloc(kSlots, sizeof(Value)));
      if (!slots_) throw std::bad_alloc();
    }
    return slots_;
  }

 private:
  Value* slots_ = nullptr;
};

class Program : public std::enable_shared_from_this<Program> {
 public:
  Ctx* running = nullptr;  // the run in progress, for native code that calls back into the script
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<std::unique_ptr<Type>> types;
  std::vector<std::unique_ptr<Routine>> routines;
  std::vector<std::shared_ptr<const Unit>> units;
  std::vector<const Type*> globalTypes;
  std::vector<Value> globals;
  Scope scope;
  Stmt* main = nullptr;
  ValueStack stack;
};

namespace {

struct CompileError {
  int file, row, col;
  std::string text;
};

// ---- the system scope ----

Type MakeInt(const char* name, IK ik) {
  Type t;
  t.k = TK::Int;
  t.ik = ik;
  t.name = name;
  return t;
}
Type MakeKind(const char* name, TK k) {
  Type t;
  t.k = k;
  t.name = name;
  return t;
}

}  // namespace

const SystemTypes& System() {
  static const SystemTypes* sys = [] {
    auto* s = new SystemTypes;
    s->integer = MakeInt("Integer", IK::I32);
    s->int64 = MakeInt("Int64", IK::I64);
    s->cardinal = MakeInt("Cardinal", IK::U32);
    s->byte = MakeInt("Byte", IK::U8);
    s->word = MakeInt("Word", IK::U16);
    s->shortint = MakeInt("ShortInt", IK::I8);
    s->smallint = MakeInt("SmallInt", IK::I16);
    s->single = MakeKind("Single", TK::Float);
    s->single.ik = IK::I32;  // marks single precision
    s->dbl = MakeKind("Double", TK::Float);
    s->dbl.ik = IK::I64;
    s->extended = MakeKind("Extended", TK::Float);
    s->extended.ik = IK::I64;
    s->boolean = MakeKind("Boolean", TK::Bool);
    s->chr = MakeKind("Char", TK::Char);
    s->str = MakeKind("String", TK::Str);
    s->ansistr = MakeKind("AnsiString", TK::Str);
    s->ansistr.ansi = true;
    s->variant = MakeKind("Variant", TK::Variant);
    s->nil = MakeKind("nil", TK::Nil);
    s->any = MakeKind("const", TK::Any);
    s->tobject = MakeKind("TObject", TK::Class);
    auto exc = [&](Type& t, const char* name, const Type* parent) {
      t = MakeKind(name, TK::Class);
      t.parent = parent;
    };
    exc(s->exception, "Exception", &s->tobject);
    exc(s->edivbyzero, "EDivByZero", &s->exception);
    exc(s->erangeerror, "ERangeError", &s->exception);
    exc(s->econverterror, "EConvertError", &s->exception);
    exc(s->eintoverflow, "EIntOverflow", &s->exception);
    s->iunknown = MakeKind("IUnknown", TK::Intf);
    s->iunknown.guid = "{00000000-0000-0000-C000-000000000046}";
    s->iunknown.methods.resize(3);  // the three reference-counting methods, without names
    auto type = [&](const char* name, const Type* t) {
      Symbol sym;
      sym.k = SK::Type;
      sym.name = name;
      sym.type = t;
      s->scope.names[Lower(name)] = sym;
    };
    type("Integer", &s->integer);
    type("LongInt", &s->integer);
    type("Int64", &s->int64);
    type("Cardinal", &s->cardinal);
    type("LongWord", &s->cardinal);
    type("DWord", &s->cardinal);
    type("Byte", &s->byte);
    type("Word", &s->word);
    type("ShortInt", &s->shortint);
    type("SmallInt", &s->smallint);
    type("Single", &s->single);
    type("Double", &s->dbl);
    type("Extended", &s->extended);
    type("Real", &s->dbl);
    type("Currency", &s->dbl);
    type("TDateTime", &s->dbl);
    type("TColor", &s->integer);
    type("Boolean", &s->boolean);
    type("Char", &s->chr);
    type("AnsiChar", &s->chr);
    type("String", &s->str);
    type("AnsiString", &s->ansistr);
    type("WideString", &s->str);
    type("UnicodeString", &s->str);
    type("Variant", &s->variant);
    type("TObject", &s->tobject);
    type("IUnknown", &s->iunknown);
    type("IInterface", &s->iunknown);
    type("Exception", &s->exception);
    type("EDivByZero", &s->edivbyzero);
    type("ERangeError", &s->erangeerror);
    type("EConvertError", &s->econverterror);
    type("EIntOverflow", &s->eintoverflow);
    auto boolConst = [&](const char* name, int v) {
      Symbol sym;
      sym.k = SK::Const;
      sym.name = name;
      sym.type = &s->boolean;
      sym.cv.i = v;
      s->scope.names[Lower(name)] = sym;
    };
    boolConst("True", 1);
    boolConst("False", 0);
    for (int b = 1; b < kBuiltinCount; ++b) {
      Symbol sym;
      sym.k = SK::Builtin;
      sym.name = BuiltinName(b);
      sym.builtin = b;
      s->scope.names[Lower(sym.name)] = sym;
    }
    return s;
  }();
  return *sys;
}

namespace {

// The standard routines with a plain header, parsed once into a unit every compilation uses.
std::shared_ptr<const Unit> StandardUnit();

class Parser {
 public:
  Parser(Lexer& lex, std::vector<Message>& messages, Program* prog, Unit::Data* unit)
      : lex_(lex), messages_(messages), prog_(prog), unit_(unit) {
    Advance();
  }

  std::vector<const Scope*> outer;  // unit scopes, innermost last; the system scope below all

  void ParseProgram();
  void ParseUnitText();
  void DeclareNative(const NativeRoutine& nr);

 private:
  // ---- tokens ----
  void Advance() { tok_ = lex_.Next(); }
  bool Is(const char* sym) const { return tok_.kind == Token::Sym && tok_.text == sym; }
  bool IsKw(const char* kw) const { return tok_.kind == Token::Ident && tok_.key == kw; }
  [[noreturn]] void Fail(const std::string& text) { throw CompileError{tok_.file, tok_.row, tok_.col, text}; }
  [[noreturn]] void FailAt(const Node* n, const std::string& text) {
    throw CompileError{fileOf_.count(n) ? fileOf_[n] : tok_.file, n->row, n->col, text};
  }
  std::string TokText() const {
    switch (tok_.kind) {
      case Token::End: return "end of file";
      case Token::Str: return "'" + tok_.text + "'";
      default: return "'" + tok_.text + "'";
    }
  }
  void Expect(const char* sym) {
    if (!Is(sym)) Fail(std::string("'") + sym + "' expected but " + TokText() + " found");
    Advance();
  }
  void ExpectKw(const char* kw) {
    if (!IsKw(kw)) {
      std::string up(kw);
      for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      Fail("'" + up + "' expected but " + TokText() + " found");
    }
    Advance();
  }
  std::string Ident() {
    if (tok_.kind != Token::Ident || IsReserved(tok_.key)) Fail("Identifier expected but " + TokText() + " found");
    std::string s = tok_.text;
    Advance();
    return s;
  }
  static bool IsReserved(const std::string& k) {
    static const char* const words[] = {"and", "array", "begin", "case", "const", "div", "do", "downto", "else",
                                        "end", "except", "finally", "for", "function", "if", "in", "mod", "nil",
                                        "not", "of", "or", "procedure", "program", "raise", "record", "repeat",
                                        "set", "shl", "shr", "then", "to", "try", "type", "until", "uses", "var",
                                        "while", "xor", "is", "as", "interface", "class", "out"};
    for (const char* w : words)
      if (k == w) return true;
    return false;
  }
  void Error(const CompileError& e) {
    if (messages_.size() < 50) messages_.push_back(Message{true, lex_.FileName(e.file), e.row, e.col, e.text});
  }

  // ---- nodes ----
  template <class T>
  T* New() {
    auto* n = new T;
    n->row = tok_.row;
    n->col = tok_.col;
    if (prog_) {
      prog_->nodes.emplace_back(n);
    } else {
      unitNodes_.emplace_back(n);
    }
    fileOf_[n] = tok_.file;
    return n;
  }
  template <class T>
  T* NewAt(const Node* at) {
    T* n = New<T>();
    n->row = at->row;
    n->col = at->col;
    fileOf_[n] = fileOf_.count(at) ? fileOf_[at] : tok_.file;
    return n;
  }
  Type* NewType() {
    auto* t = new Type;
    if (unit_) {
      unit_->types.emplace_back(t);
    } else {
      prog_->types.emplace_back(t);
    }
    return t;
  }
  Routine* NewRoutine() {
    auto* r = new Routine;
    if (unit_) {
      unit_->routines.emplace_back(r);
    } else {
      prog_->routines.emplace_back(r);
    }
    return r;
  }

  // ---- names ----
  Scope& Current() { return locals_ ? *locals_ : Globals(); }
  Scope& Globals() { return unit_ ? unit_->scope : prog_->scope; }
  const Symbol* Lookup(const std::string& key) const {
    if (locals_)
      if (const Symbol* s = locals_->Find(key)) return s;
    if (const Symbol* s = (unit_ ? unit_->scope : prog_->scope).Find(key)) return s;
    for (auto it = outer.rbegin(); it != outer.rend(); ++it)
      if (const Symbol* s = (*it)->Find(key)) return s;
    return System().scope.Find(key);
  }
  void Declare(const std::string& name, Symbol sym, int row, int col, int file) {
    std::string key = Lower(name);
    Scope& sc = Current();
    if (sc.names.count(key)) throw CompileError{file, row, col, "Duplicate identifier '" + name + "'"};
    sym.name = name;
    sc.names[key] = std::move(sym);
  }
  const Type* FindType(const std::string& name) {
    const Symbol* s = Lookup(Lower(name));
    return s && s->k == SK::Type ? s->type : nullptr;
  }

  // ---- declarations ----
  void Declarations(bool global);
  void ConstSection();
  void TypeSection();
  void VarSection(bool global);
  void RoutineDecl(bool isFunction);
 public:
  // A method header of an interface; one that does not parse, or names an unknown type, keeps its
  // position as an entry without a name.
  Method MethodHeader();
  const Type* DeclareInterface(const std::string& name, const std::string& parentName, const std::string& guid,
                               std::vector<Method> methods, const Token& at);
  bool AtEnd() const { return tok_.kind == Token::End; }
 private:
  void ParseSignature(Signature& sig, bool isFunction);
  const Type* ParseType(const std::string& name = {});
  ConstVal ConstValue(Expr* e);
  Expr* ConstNodeOf(const Type* t, const ConstVal& cv);
  ConstVal ConstArray(const Type* t);
  template <class Parse>
  void SectionEntry(Parse parse);
  void ConstDeclaration();
  void VarDeclaration(bool global);
  int64_t ConstInt(Expr* e, const char* what);

  // ---- statements ----
  Stmt* Statement();
  Block* StatementList(std::initializer_list<const char*> enders);
  Stmt* AssignOrCall();
  Stmt* MakeAssign(Expr* target, Expr* value, const Token& at);
  Stmt* ForStatement();
  Stmt* CaseStatement();
  Stmt* TryStatement();
  void SkipToStatementEnd();

  // ---- expressions ----
 public:
  Expr* Expression(const Type* expected = nullptr);

 private:
  Expr* SimpleExpression(const Type* expected);
  Expr* Term(const Type* expected);
  Expr* Factor(const Type* expected);
  Expr* Designator(const Type* expected);
  Expr* Selectors(Expr* e);
  Expr* SetOrArrayLiteral(const Type* expected);
  Expr* IntfMember(Expr* e, const std::string& key, const Token& ft);
  Expr* MethodCall(Expr* self, const Type* owner, const Method& m, std::vector<Expr*> args, const Token& ft);
  Stmt* PropertyAssign(CallMethod* getter, const Token& at);
  // Checks and converts the arguments of a native routine or method; the mask of "var"/"out" ones.
  uint64_t NativeArgs(const Signature& sig, std::vector<Expr*>& args, std::vector<const Type*>& types, const Token& at);
  Expr* Binary(const std::string& op, Expr* a, Expr* b, const Token& at);
  Expr* Compare(Op op, Expr* a, Expr* b, const Token& at);
  Expr* Fold(Expr* e);
  Expr* FoldBinary(Expr* r, Expr* a, Expr* b) {
    if (!a->IsConst() || !b->IsConst()) return r;
    Ctx c;
    try {
      auto* n = NewAt<ConstNode>(r);
      n->t = r->t;
      n->v = r->Eval(c);
      return n;
    } catch (ScriptThrow&) {
      return r;
    }
  }
  Expr* CallOf(Routine* r, const Token& at);
  static bool SameSignature(const Signature& a, const Signature& b) {
    if (a.result != b.result || a.params.size() != b.params.size()) return false;
    for (size_t k = 0; k < a.params.size(); ++k)
      if (a.params[k].type != b.params[k].type || (a.params[k].mode == PMode::Var) != (b.params[k].mode == PMode::Var) ||
          (a.params[k].mode == PMode::Out) != (b.params[k].mode == PMode::Out))
        return false;
    return true;
  }
  Expr* CallArgs(Routine* r, std::vector<Expr*> args, const Token& at);
  Expr* Builtin(int id, const Token& at, const Type* expected);
  std::vector<Expr*> ArgList();
  // "(a, b)" with each argument parsed for its parameter's type.
  std::vector<Expr*> TypedArgs(const Signature& sig);
  Expr* MakeVar(const Symbol& s, const Token& at);

 public:
  Expr* Coerce(Expr* e, const Type* to, bool explicitCast = false);
  bool Compatible(const Type* from, const Type* to) const;
  std::string TypeName(const Type* t) const { return t->name.empty() ? "type" : t->name; }

 private:
  Lexer& lex_;
  std::vector<Message>& messages_;
  Program* prog_;
  Unit::Data* unit_;
  Token tok_;
  Scope* locals_ = nullptr;
  Routine* routine_ = nullptr;  // routine being compiled
  int loopDepth_ = 0;
  std::vector<std::unique_ptr<Node>> unitNodes_;
  std::unordered_map<const Node*, int> fileOf_;
  std::vector<const Type*>* slotTypes_ = nullptr;

  friend std::shared_ptr<const Unit> StandardUnit();
  friend struct StandardAccess;
};

// ---- declarations ----

void Parser::ParseProgram() {
  if (IsKw("program")) {
    Advance();
    Ident();
    Expect(";");
  }
  if (IsKw("uses")) {
    Advance();
    for (;;) {
      Ident();
      if (!Is(",")) break;
      Advance();
    }
    Expect(";");
  }
  slotTypes_ = &prog_->globalTypes;
  Declarations(true);
  try {
    if (!IsKw("begin")) Fail("'BEGIN' expected but " + TokText() + " found");
    Advance();
    prog_->main = StatementList({"end"});
    ExpectKw("end");
    Expect(".");
  } catch (const CompileError& e) {
    Error(e);
  }
}

void Parser::ParseUnitText() {
  slotTypes_ = nullptr;
  while (tok_.kind != Token::End) {
    try {
      if (IsKw("type")) {
        TypeSection();
      } else if (IsKw("const")) {
        ConstSection();
      } else if (IsKw("procedure") || IsKw("function")) {
        bool fn = IsKw("function");
        Advance();
        Token at = tok_;
        std::string name = Ident();
        Routine* r = NewRoutine();
        r->name = name;
        r->key = Lower(name);
        ParseSignature(r->sig, fn);
        Expect(";");
        Symbol sym;
        sym.k = SK::Routine;
        sym.routine = r;
        Declare(name, sym, at.row, at.col, at.file);
      } else {
        Fail("Declaration expected but " + TokText() + " found");
      }
    } catch (const CompileError& e) {
      Error(e);
      while (tok_.kind != Token::End && !Is(";")) Advance();
      if (Is(";")) Advance();
    }
  }
}

void Parser::Declarations(bool global) {
  for (;;) {
    try {
      if (IsKw("const")) {
        ConstSection();
      } else if (IsKw("type")) {
        TypeSection();
      } else if (IsKw("var")) {
        VarSection(global);
      } else if (IsKw("procedure") || IsKw("function")) {
        if (!global) Fail("Nested routines are not supported");
        bool fn = IsKw("function");
        Advance();
        RoutineDecl(fn);
      } else {
        return;
      }
    } catch (const CompileError& e) {
      Error(e);
      while (tok_.kind != Token::End && !Is(";")) Advance();
      if (Is(";")) Advance();
    }
  }
}

ConstVal Parser::ConstValue(Expr* e) {
  if (!e->IsConst()) FailAt(e, "Constant expression expected");
  auto* c = static_cast<ConstNode*>(e);
  ConstVal cv;
  if (e->t->k == TK::Float) {
    cv.d = c->v.d;
  } else if (e->t->k == TK::Str) {
    cv.s = Str(c->v);
  } else if (e->t->k == TK::Set) {
    cv.set = SetBits(c->v);
  } else {
    cv.i = c->v.i;
  }
  return cv;
}

namespace {
Value ConstArrayValue(const Type* t, const ConstVal& cv) {
  auto* a = new ArrObj;
  Value r = Value::Own(a);
  a->v.reserve(cv.items.size());
  for (const ConstVal& item : cv.items) {
    if (t->elem->k == TK::StaticArray) {
      a->v.push_back(ConstArrayValue(t->elem, item));
    } else if (t->elem->k == TK::Float) {
      a->v.push_back(Value::Float(item.d));
    } else if (t->elem->k == TK::Str) {
      a->v.push_back(MakeStr(item.s));
    } else if (t->elem->k == TK::Set) {
      a->v.push_back(MakeSet(item.set));
    } else {
      a->v.push_back(Value::Int(item.i));
    }
  }
  return r;
}
}  // namespace

Expr* Parser::ConstNodeOf(const Type* t, const ConstVal& cv) {
  auto* n = New<ConstNode>();
  n->t = t;
  if (t->k == TK::StaticArray) {
    n->v = ConstArrayValue(t, cv);
  } else if (t->k == TK::Float) {
    n->v = Value::Float(cv.d);
  } else if (t->k == TK::Str) {
    n->v = MakeStr(cv.s);
  } else if (t->k == TK::Set) {
    n->v = MakeSet(cv.set);
  } else {
    n->v = Value::Int(cv.i);
  }
  return n;
}

int64_t Parser::ConstInt(Expr* e, const char* what) {
  if (!e->IsConst() || !IsOrdinal(e->t)) FailAt(e, std::string(what) + " must be an ordinal constant");
  return static_cast<ConstNode*>(e)->v.i;
}

void Parser::ConstSection() {
  Advance();
  while (tok_.kind == Token::Ident && !IsReserved(tok_.key)) {
    SectionEntry([&] { ConstDeclaration(); });
  }
}

// One entry of a const or var section; after an error the section goes on at the next entry, so
// that the declarations after a typo still count.
template <class Parse>
void Parser::SectionEntry(Parse parse) {
  try {
    parse();
  } catch (const CompileError& e) {
    Error(e);
    while (tok_.kind != Token::End && !Is(";")) Advance();
    if (Is(";")) Advance();
  }
}

void Parser::ConstDeclaration() {
  {
    Token at = tok_;
    std::string name = Ident();
    const Type* declared = nullptr;
    if (Is(":")) {
      Advance();
      declared = ParseType();
    }
    Expect("=");
    Symbol sym;
    sym.k = SK::Const;
    if (declared && declared->k == TK::StaticArray) {
      sym.type = declared;
      sym.cv = ConstArray(declared);
    } else {
      Expr* e = Expression(declared);
      if (declared) e = Coerce(e, declared);
      sym.type = declared ? declared : e->t;
      sym.cv = ConstValue(Fold(e));
      if (declared && declared->k == TK::Int) sym.cv.i = FitInt(declared->ik, sym.cv.i);
    }
    Declare(name, sym, at.row, at.col, at.file);
    Expect(";");
  }
}

// The value of a typed constant of a fixed array type: "(" one constant per element ")", an inner
// array's elements in parentheses of their own.
ConstVal Parser::ConstArray(const Type* t) {
  ConstVal cv;
  const int64_t count = t->hi - t->lo + 1;
  Expect("(");
  for (int64_t k = 0; k < count; ++k) {
    if (k) Expect(",");
    if (t->elem->k == TK::StaticArray) {
      cv.items.push_back(ConstArray(t->elem));
      continue;
    }
    Expr* e = Coerce(Expression(t->elem), t->elem);
    ConstVal item = ConstValue(Fold(e));
    if (t->elem->k == TK::Int) item.i = FitInt(t->elem->ik, item.i);
    cv.items.push_back(std::move(item));
  }
  Expect(")");
  return cv;
}

void Parser::TypeSection() {
  Advance();
  while (tok_.kind == Token::Ident && !IsReserved(tok_.key)) {
    Token at = tok_;
    std::string name = Ident();
    Expect("=");
    const Type* t = ParseType(name);
    const Symbol* existing = Current().Find(Lower(name));
    if (!(existing && existing->k == SK::Type && existing->type == t)) {
      Symbol sym;
      sym.k = SK::Type;
      sym.type = t;
      Declare(name, sym, at.row, at.col, at.file);
    }
    Expect(";");
  }
}

const Type* Parser::ParseType(const std::string& name) {
  Token at = tok_;
  if (Is("(")) {  // enumeration
    Advance();
    Type* t = NewType();
    t->k = TK::Enum;
    t->name = name;
    for (;;) {
      Token mt = tok_;
      std::string m = Ident();
      Symbol sym;
      sym.k = SK::Const;
      sym.type = t;
      sym.cv.i = static_cast<int64_t>(t->members.size());
      t->members.push_back(m);
      Declare(m, sym, mt.row, mt.col, mt.file);
      if (!Is(",")) break;
      Advance();
    }
    Expect(")");
    t->lo = 0;
    t->hi = static_cast<int64_t>(t->members.size()) - 1;
    return t;
  }
  if (IsKw("set")) {
    Advance();
    ExpectKw("of");
    const Type* e = ParseType();
    if (!IsOrdinal(e)) Fail("Set of an ordinal type expected");
    Type* t = NewType();
    t->k = TK::Set;
    t->name = name;
    t->elem = e;
    if (e->k == TK::Enum) {
      t->hi = static_cast<int64_t>(e->members.size()) - 1;
    } else if (e->k == TK::Int && (e->ik == IK::U8 || e->ik == IK::I8) && e->hi == 0) {
      t->hi = 255;
    } else if (e->k == TK::Int && e->hi > e->lo) {
      t->lo = e->lo;
      t->hi = e->hi;
    } else {
      t->hi = 255;
    }
    if (t->hi > 255 || t->lo < 0) Fail("Set base type out of range");
    return t;
  }
  if (IsKw("array")) {
    Advance();
    if (Is("[")) {
      Advance();
      std::vector<std::pair<int64_t, int64_t>> dims;
      for (;;) {
        Expr* lo = Fold(Expression());
        Expect("..");
        Expr* hi = Fold(Expression());
        dims.emplace_back(ConstInt(lo, "Array bound"), ConstInt(hi, "Array bound"));
        if (dims.back().second < dims.back().first) Fail("High bound below low bound");
        if (!Is(",")) break;
        Advance();
      }
      Expect("]");
      ExpectKw("of");
      const Type* elem = ParseType();
      for (auto it = dims.rbegin(); it != dims.rend(); ++it) {
        Type* t = NewType();
        t->k = TK::StaticArray;
        t->elem = elem;
        t->lo = it->first;
        t->hi = it->second;
        elem = t;
      }
      const_cast<Type*>(elem)->name = name;
      return elem;
    }
    ExpectKw("of");
    Type* t = NewType();
    t->k = TK::DynArray;
    t->name = name;
    if (IsKw("const")) {
      Advance();
      t->elem = &System().variant;
    } else {
      t->elem = ParseType();
    }
    return t;
  }
  if (IsKw("record")) {
    Advance();
    Type* t = NewType();
    t->k = TK::Record;
    t->name = name;
    while (!IsKw("end")) {
      std::vector<Token> names;
      for (;;) {
        names.push_back(tok_);
        Ident();
        if (!Is(",")) break;
        Advance();
      }
      Expect(":");
      const Type* ft = ParseType();
      for (const auto& n : names) {
        for (const auto& f : t->fields)
          if (f.key == n.key) throw CompileError{n.file, n.row, n.col, "Duplicate identifier '" + n.text + "'"};
        t->fields.push_back(Field{n.key, n.text, ft});
      }
      if (!Is(";")) break;
      Advance();
    }
    ExpectKw("end");
    return t;
  }
  if (IsKw("class")) {
    Advance();
    Type* t = NewType();
    t->k = TK::Class;
    t->name = name;
    t->parent = &System().tobject;
    if (Is("(")) {
      Advance();
      Token pt = tok_;
      const Type* parent = FindType(Ident());
      if (!parent || parent->k != TK::Class) throw CompileError{pt.file, pt.row, pt.col, "Unknown class '" + pt.text + "'"};
      t->parent = parent;
      Expect(")");
      if (Is(";")) return t;  // "class(Parent);": the class and nothing more
    }
    ExpectKw("end");
    return t;
  }
  if (IsKw("interface")) {
    Advance();
    std::string parentName = "IUnknown";
    if (Is("(")) {
      Advance();
      parentName = Ident();
      Expect(")");
    }
    std::string guid;
    if (Is("[")) {
      Advance();
      if (tok_.kind != Token::Str) Fail("GUID expected");
      guid = tok_.text;
      Advance();
      Expect("]");
    }
    // "T = interface;" declares the name ahead of its body, for headers that name it.
    if (Is(";") && parentName == "IUnknown" && guid.empty()) return DeclareInterface(name, parentName, guid, {}, at);
    // Its own headers may name the interface (a list whose Append takes another list): in a unit
    // the name stands for it before its body.
    if (unit_ && !name.empty() && !Current().Find(Lower(name))) {
      Symbol sym;
      sym.k = SK::Type;
      sym.type = DeclareInterface(name, parentName, guid, {}, at);
      Declare(name, sym, at.row, at.col, at.file);
    }
    std::vector<Method> methods;
    while (IsKw("procedure") || IsKw("function")) methods.push_back(MethodHeader());
    ExpectKw("end");
    return DeclareInterface(name, parentName, guid, std::move(methods), at);
  }
  if (IsKw("procedure") || IsKw("function")) {
    bool fn = IsKw("function");
    Advance();
    Type* t = NewType();
    t->k = TK::ProcRef;
    t->name = name;
    ParseSignature(t->sig, fn);
    if (IsKw("of")) {
      Advance();
      Ident();  // "of object"
    }
    return t;
  }
  if (tok_.kind == Token::Ident && !IsReserved(tok_.key)) {
    const Symbol* s = Lookup(tok_.key);
    if (s && s->k == SK::Type) {
      Advance();
      if (!name.empty() && IsOrdinal(s->type) == false) return s->type;
      return s->type;
    }
    if (!s || s->k != SK::Const) Fail("Unknown type '" + tok_.text + "'");
  }
  // A subrange "lo..hi" of constants.
  Expr* lo = Fold(SimpleExpression(nullptr));
  if (!Is("..")) FailAt(lo, "Type expected");
  Advance();
  Expr* hi = Fold(SimpleExpression(nullptr));
  Type* t = NewType();
  *t = lo->t->k == TK::Int ? System().integer : *lo->t;
  t->name = name;
  t->lo = ConstInt(lo, "Subrange bound");
  t->hi = ConstInt(hi, "Subrange bound");
  if (lo->t->k == TK::Int) t->ik = t->lo >= 0 && t->hi <= 255 ? IK::U8 : IK::I32;
  (void)at;
  return t;
}

Method Parser::MethodHeader() {
  Method m;
  bool fn = IsKw("function");
  Advance();
  try {
    std::string name = Ident();
    ParseSignature(m.sig, fn);
    m.name = name;
    m.key = Lower(name);
  } catch (const CompileError&) {
    m = Method();
    // The header's own ";" ends it, not one between its parameters: that is the one followed by
    // the next header or the end of the interface. The failure may have come inside the parameter
    // list, so the parentheses cannot be counted from here.
    for (;;) {
      while (tok_.kind != Token::End && !Is(";") && !IsKw("end") && !IsKw("procedure") && !IsKw("function")) Advance();
      if (!Is(";")) break;
      Advance();
      if (tok_.kind == Token::End || IsKw("end") || IsKw("procedure") || IsKw("function")) return m;
    }
  }
  if (Is(";")) Advance();
  return m;
}

const Type* Parser::DeclareInterface(const std::string& name, const std::string& parentName, const std::string& guid,
                                     std::vector<Method> methods, const Token& at) {
  const Type* parent = FindType(parentName);
  if (!parent || parent->k != TK::Intf) throw CompileError{at.file, at.row, at.col, "Unknown interface: " + parentName};
  std::string g = guid;
  for (char& ch : g) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string key = Lower(name);
  // Declaring a name that exists as an interface of this unit updates it and keeps it.
  if (unit_) {
    const Symbol* existing = unit_->scope.Find(key);
    if (existing && existing->k == SK::Type && existing->type->k == TK::Intf) {
      auto* t = const_cast<Type*>(existing->type);
      t->parent = parent;
      t->guid = g;
      for (auto& m : methods) t->methods.push_back(std::move(m));
      return t;
    }
  }
  Type* t = NewType();
  t->k = TK::Intf;
  t->name = name;
  t->parent = parent;
  t->guid = g;
  t->methods = std::move(methods);
  if (unit_) unit_->interfaceOrder.push_back(key);
  return t;
}

void Parser::VarSection(bool global) {
  Advance();
  while (tok_.kind == Token::Ident && !IsReserved(tok_.key)) SectionEntry([&] { VarDeclaration(global); });
}

void Parser::VarDeclaration(bool global) {
  {
    std::vector<Token> names;
    for (;;) {
      names.push_back(tok_);
      Ident();
      if (!Is(",")) break;
      Advance();
    }
    Expect(":");
    const Type* t = nullptr;
    try {
      t = ParseType();
    } catch (const CompileError& e) {
      // Reported once; the names are still declared (as variants, which take what they are
      // given), so that their uses do not repeat the error as unknown identifiers.
      Error(e);
      while (tok_.kind != Token::End && !Is(";")) Advance();
      t = &System().variant;
    }
    for (const auto& n : names) {
      Symbol sym;
      sym.k = SK::Var;
      sym.type = t;
      sym.global = global;
      sym.slot = static_cast<int>(slotTypes_->size());
      slotTypes_->push_back(t);
      Declare(n.text, sym, n.row, n.col, n.file);
    }
    Expect(";");
  }
}

void Parser::ParseSignature(Signature& sig, bool isFunction) {
  if (Is("(")) {
    Advance();
    while (!Is(")")) {
      PMode mode = PMode::Value;
      if (IsKw("var")) {
        mode = PMode::Var;
        Advance();
      } else if (IsKw("out")) {
        mode = PMode::Out;
        Advance();
      } else if (IsKw("const")) {
        mode = PMode::Const;
        Advance();
      }
      std::vector<std::string> names;
      for (;;) {
        names.push_back(Ident());
        if (!Is(",")) break;
        Advance();
      }
      const Type* t = &System().any;
      bool open = false;
      if (Is(":")) {
        Advance();
        if (IsKw("array")) {
          Advance();
          ExpectKw("of");
          Type* at = NewType();
          at->k = TK::DynArray;
          if (IsKw("const")) {
            Advance();
            at->elem = &System().variant;
            at->name = "array of const";
          } else {
            at->elem = ParseType();
            at->name = "array of " + at->elem->name;
          }
          t = at;
          open = true;
        } else {
          t = ParseType();
        }
      }
      if (Is("=")) {  // default values are not kept: every argument is passed
        Fail("Default parameter values are not supported");
      }
      for (auto& n : names) sig.params.push_back(Param{n, t, mode, open});
      if (!Is(";")) break;
      Advance();
    }
    Expect(")");
  }
  if (isFunction) {
    Expect(":");
    sig.result = ParseType();
  }
}

void Parser::RoutineDecl(bool isFunction) {
  Token at = tok_;
  std::string name = Ident();
  std::string key = Lower(name);
  Signature sig;
  ParseSignature(sig, isFunction);
  Expect(";");
  Routine* r = nullptr;
  const Symbol* existing = Globals().Find(key);
  if (existing && existing->k == SK::Routine && !existing->routine->defined && !existing->routine->native) {
    r = existing->routine;  // the body of a forward declaration
  } else {
    r = NewRoutine();
    r->name = name;
    r->key = key;
    r->sig = sig;
    r->row = at.row;
    r->col = at.col;
    Symbol sym;
    sym.k = SK::Routine;
    sym.routine = r;
    Declare(name, sym, at.row, at.col, at.file);
  }
  if (IsKw("forward")) {
    Advance();
    Expect(";");
    return;
  }
  r->defined = true;
  Scope locals;
  std::vector<const Type*> frameSlots;
  if (r->sig.result) {
    frameSlots.push_back(r->sig.result);
    Symbol res;
    res.k = SK::Var;
    res.type = r->sig.result;
    res.slot = 0;
    res.name = "Result";
    locals.names["result"] = res;
  }
  for (const auto& p : r->sig.params) {
    Symbol sym;
    sym.k = SK::Var;
    sym.type = p.type;
    sym.slot = static_cast<int>(frameSlots.size());
    sym.byRef = p.mode == PMode::Var || p.mode == PMode::Out;
    sym.name = p.name;
    frameSlots.push_back(nullptr);
    if (locals.names.count(Lower(p.name))) throw CompileError{at.file, at.row, at.col, "Duplicate identifier '" + p.name + "'"};
    locals.names[Lower(p.name)] = sym;
  }
  Scope* savedLocals = locals_;
  Routine* savedRoutine = routine_;
  auto* savedSlots = slotTypes_;
  locals_ = &locals;
  routine_ = r;
  slotTypes_ = &frameSlots;
  try {
    Declarations(false);
    if (!IsKw("begin")) Fail("'BEGIN' expected but " + TokText() + " found");
    Advance();
    r->body = StatementList({"end"});
    ExpectKw("end");
    Expect(";");
  } catch (...) {
    locals_ = savedLocals;
    routine_ = savedRoutine;
    slotTypes_ = savedSlots;
    r->frameSlots = static_cast<int>(frameSlots.size());
    r->locals = frameSlots;
    throw;
  }
  locals_ = savedLocals;
  routine_ = savedRoutine;
  slotTypes_ = savedSlots;
  r->frameSlots = static_cast<int>(frameSlots.size());
  r->locals = frameSlots;
  for (const Type* t : frameSlots)
    if (t && (t->k == TK::Record || t->k == TK::StaticArray)) r->structuredSlots = true;
}

void Parser::DeclareNative(const NativeRoutine& nr) {
  // A header of its own: "function Name(params): type;"
  bool fn = IsKw("function");
  if (!fn && !IsKw("procedure")) Fail("Routine header expected");
  Advance();
  Token at = tok_;
  std::string name = Ident();
  Routine* r = NewRoutine();
  r->name = name;
  r->key = Lower(name);
  ParseSignature(r->sig, fn);
  if (Is(";")) Advance();
  r->native = nr.code;
  r->defined = true;
  Symbol sym;
  sym.k = SK::Routine;
  sym.routine = r;
  Scope& sc = Globals();
  sym.name = name;
  sc.names[r->key] = sym;
  (void)at;
}

// ---- statements ----

void Parser::SkipToStatementEnd() {
  int depth = 0;
  while (tok_.kind != Token::End) {
    if (IsKw("begin") || IsKw("try") || IsKw("case") || IsKw("record")) ++depth;
    if (IsKw("end")) {
      if (depth == 0) return;
      --depth;
    }
    if (depth == 0 && (Is(";") || IsKw("until") || IsKw("except") || IsKw("finally"))) return;
    Advance();
  }
}

Block* Parser::StatementList(std::initializer_list<const char*> enders) {
  auto* b = New<Block>();
  auto atEnd = [&] {
    if (tok_.kind == Token::End) return true;
    for (const char* e : enders)
      if (IsKw(e)) return true;
    return false;
  };
  while (!atEnd()) {
    const Token start = tok_;
    try {
      Stmt* s = Statement();
      if (s) b->list.push_back(s);
      if (atEnd()) break;
      if (!Is(";")) Fail("';' expected but " + TokText() + " found");
      Advance();
    } catch (const CompileError& e) {
      Error(e);
      SkipToStatementEnd();
      if (Is(";")) {
        Advance();
      } else if (tok_.kind != Token::End && tok_.row == start.row && tok_.col == start.col &&
                 tok_.file == start.file) {
        // A word that ends a statement where none can end ("except" without its "try"): passed
        // over, or the list would stop at it again for ever.
        Advance();
      }
    }
  }
  return b;
}

Stmt* Parser::Statement() {
  Token at = tok_;
  if (Is(";")) return nullptr;
  if (tok_.kind == Token::Ident) {
    const std::string k = tok_.key;
    if (k == "begin") {
      Advance();
      Block* b = StatementList({"end"});
      ExpectKw("end");
      return b;
    }
    if (k == "if") {
      Advance();
      auto* s = NewAt<IfStmt>(New<EmptyStmt>());
      s->row = at.row;
      s->col = at.col;
      s->cond = Coerce(Expression(&System().boolean), &System().boolean);
      ExpectKw("then");
      if (!IsKw("else")) s->then = Statement();
      if (IsKw("else")) {
        Advance();
        s->otherwise = Statement();
      }
      return s;
    }
    if (k == "while") {
      Advance();
      auto* s = New<WhileStmt>();
      s->row = at.row;
      s->col = at.col;
      s->cond = Coerce(Expression(&System().boolean), &System().boolean);
      ExpectKw("do");
      ++loopDepth_;
      s->body = Statement();
      --loopDepth_;
      if (!s->body) s->body = New<EmptyStmt>();
      return s;
    }
    if (k == "repeat") {
      Advance();
      auto* s = New<RepeatStmt>();
      s->row = at.row;
      s->col = at.col;
      ++loopDepth_;
      s->body = StatementList({"until"});
      --loopDepth_;
      ExpectKw("until");
      s->cond = Coerce(Expression(&System().boolean), &System().boolean);
      return s;
    }
    if (k == "for") return ForStatement();
    if (k == "case") return CaseStatement();
    if (k == "try") return TryStatement();
    if (k == "raise") {
      Advance();
      auto* s = New<RaiseStmt>();
      s->row = at.row;
      s->col = at.col;
      if (!Is(";") && !IsKw("end") && !IsKw("else") && !IsKw("except") && !IsKw("finally") && !IsKw("until")) {
        s->e = Expression();
        if (s->e->t->k != TK::Class) FailAt(s->e, "Exception object expected");
      }
      return s;
    }
    if (k == "break" || k == "continue") {
      const Symbol* sym = Lookup(k);
      if (sym && sym->k == SK::Builtin) {
        if (loopDepth_ == 0) Fail(std::string(k == "break" ? "BREAK" : "CONTINUE") + " not allowed outside a loop");
        Advance();
        auto* s = New<FlowStmt>();
        s->f = k == "break" ? kBreak : kContinue;
        return s;
      }
    }
    if (k == "exit") {
      const Symbol* sym = Lookup(k);
      if (sym && sym->k == SK::Builtin) {
        Advance();
        if (Is("(")) {
          Advance();
          if (!routine_ || !routine_->sig.result) Fail("Exit with a value is only allowed in a function");
          Expr* v = Expression(routine_->sig.result);
          Expect(")");
          auto* target = New<LocalVar>();
          target->slot = 0;
          target->t = routine_->sig.result;
          auto* s = New<ExitValue>();
          s->assign = MakeAssign(target, v, at);
          return s;
        }
        auto* s = New<FlowStmt>();
        s->f = kExit;
        return s;
      }
    }
  }
  return AssignOrCall();
}

Stmt* Parser::MakeAssign(Expr* target, Expr* value, const Token& at) {
  const Type* tt = target->t;
  value = Coerce(value, tt);
  if (tt->k == TK::Int || tt->k == TK::Bool || tt->k == TK::Char || tt->k == TK::Enum) {
    IK ik = tt->k == TK::Int ? tt->ik : IK::I64;
    if (auto* lv = dynamic_cast<LocalVar*>(target)) {
      auto* s = New<AssignLocalInt>();
      s->row = at.row;
      s->col = at.col;
      s->slot = lv->slot;
      s->e = value;
      s->ik = ik;
      return s;
    }
    auto* s = New<AssignInt>();
    s->row = at.row;
    s->col = at.col;
    s->target = target;
    s->e = value;
    s->ik = ik;
    return s;
  }
  if (tt->k == TK::Float) {
    auto* s = New<AssignFloat>();
    s->row = at.row;
    s->col = at.col;
    s->target = target;
    s->e = value;
    s->single = tt->ik == IK::I32;
    return s;
  }
  if (tt->k == TK::Str) {
    // s := s + x + y appends in place.
    if (auto* cat = dynamic_cast<ConcatNode*>(value)) {
      auto same = [&](Expr* a) {
        if (auto* x = dynamic_cast<LocalVar*>(a))
          if (auto* y = dynamic_cast<LocalVar*>(target)) return x->slot == y->slot;
        if (auto* x = dynamic_cast<GlobalVar*>(a))
          if (auto* y = dynamic_cast<GlobalVar*>(target)) return x->slot == y->slot;
        if (auto* x = dynamic_cast<RefParam*>(a))
          if (auto* y = dynamic_cast<RefParam*>(target)) return x->slot == y->slot;
        return false;
      };
      if (same(cat->parts[0])) {
        auto* s = New<AppendStr>();
        s->row = at.row;
        s->col = at.col;
        s->target = target;
        s->parts.assign(cat->parts.begin() + 1, cat->parts.end());
        return s;
      }
    }
  }
  auto* s = New<AssignValue>();
  s->row = at.row;
  s->col = at.col;
  s->target = target;
  s->e = value;
  s->clone = NeedsClone(tt);
  return s;
}

Stmt* Parser::AssignOrCall() {
  Token at = tok_;
  Expr* e = Designator(nullptr);
  if (Is(":=")) {
    Token op = tok_;
    Advance();
    if (auto* si = dynamic_cast<StrIndexNode*>(e)) {
      if (!si->s->IsLValue()) FailAt(e, "Variable required");
      auto* s = New<AssignStrChar>();
      s->row = op.row;
      s->col = op.col;
      s->target = si->s;
      s->idx = si->idx;
      s->e = Coerce(Expression(&System().chr), &System().chr);
      return s;
    }
    if (auto* getter = dynamic_cast<CallMethod*>(e)) return PropertyAssign(getter, at);
    if (!e->IsLValue()) FailAt(e, "Variable required");
    Expr* v = Expression(e->t);
    return MakeAssign(e, v, at);
  }
  if (!dynamic_cast<CallUser*>(e) && !dynamic_cast<CallNative*>(e) && !dynamic_cast<FnNode*>(e) &&
      !dynamic_cast<CallMethod*>(e) && !dynamic_cast<CallRef*>(e))
    FailAt(e, "Statement expected");
  auto* s = New<ExprStmt>();
  s->row = at.row;
  s->col = at.col;
  s->e = e;
  return s;
}

Stmt* Parser::ForStatement() {
  Token at = tok_;
  Advance();
  Token vt = tok_;
  Expr* var = Designator(nullptr);
  if (!var->IsLValue() || !IsOrdinal(var->t)) FailAt(var, "Ordinal variable expected");
  Expect(":=");
  auto* s = New<ForStmt>();
  s->row = at.row;
  s->col = at.col;
  s->var = var;
  s->from = Coerce(Expression(var->t), var->t);
  if (IsKw("downto")) {
    s->down = true;
  } else if (!IsKw("to")) {
    Fail("'TO' expected but " + TokText() + " found");
  }
  Advance();
  s->to = Coerce(Expression(var->t), var->t);
  ExpectKw("do");
  ++loopDepth_;
  s->body = Statement();
  --loopDepth_;
  if (!s->body) s->body = New<EmptyStmt>();
  (void)vt;
  return s;
}

Stmt* Parser::CaseStatement() {
  Token at = tok_;
  Advance();
  auto* s = New<CaseStmt>();
  s->row = at.row;
  s->col = at.col;
  s->sel = Expression();
  if (!IsOrdinal(s->sel->t)) FailAt(s->sel, "Ordinal expression expected");
  ExpectKw("of");
  while (!IsKw("end") && !IsKw("else")) {
    CaseStmt::Arm arm;
    for (;;) {
      Expr* lo = Fold(Coerce(Expression(s->sel->t), s->sel->t));
      int64_t a = ConstInt(lo, "Case label");
      int64_t b = a;
      if (Is("..")) {
        Advance();
        b = ConstInt(Fold(Coerce(Expression(s->sel->t), s->sel->t)), "Case label");
      }
      arm.ranges.emplace_back(a, b);
      if (!Is(",")) break;
      Advance();
    }
    Expect(":");
    arm.body = Statement();
    if (!arm.body) arm.body = New<EmptyStmt>();
    s->arms.push_back(std::move(arm));
    if (!Is(";")) break;
    Advance();
  }
  if (IsKw("else")) {
    Advance();
    s->otherwise = StatementList({"end"});
  }
  ExpectKw("end");
  return s;
}

Stmt* Parser::TryStatement() {
  Token at = tok_;
  Advance();
  Block* body = StatementList({"except", "finally"});
  if (IsKw("finally")) {
    Advance();
    auto* s = New<TryFinally>();
    s->row = at.row;
    s->col = at.col;
    s->body = body;
    s->fin = StatementList({"end"});
    ExpectKw("end");
    return s;
  }
  ExpectKw("except");
  auto* s = New<TryExcept>();
  s->row = at.row;
  s->col = at.col;
  s->body = body;
  if (IsKw("on")) {
    while (IsKw("on")) {
      Advance();
      TryExcept::Handler h{nullptr, -1, false, nullptr};
      Token nt = tok_;
      std::string first = Ident();
      std::string varName;
      if (Is(":")) {
        Advance();
        varName = first;
        first = Ident();
      }
      const Type* cls = FindType(first);
      if (!cls || cls->k != TK::Class) {
        // Reported, and the handler read on as one for every exception: the rest of the
        // statement keeps its shape and its own errors are found.
        Error(CompileError{nt.file, nt.row, nt.col, "Unknown exception class '" + first + "'"});
        cls = &System().exception;
      }
      h.cls = cls;
      ExpectKw("do");
      Scope* savedLocals = locals_;
      Scope handlerScope;
      std::unique_ptr<Scope> merged;
      if (!varName.empty()) {
        // The handler's variable lives in a slot of its own, visible in the handler only.
        merged = std::make_unique<Scope>(locals_ ? *locals_ : Scope());
        Symbol sym;
        sym.k = SK::Var;
        sym.type = cls;
        sym.global = locals_ == nullptr;
        sym.slot = static_cast<int>(slotTypes_->size());
        sym.name = varName;
        slotTypes_->push_back(cls);
        h.slot = sym.slot;
        h.global = sym.global;
        merged->names[Lower(varName)] = sym;
        if (!locals_) {
          // At global level a scope of its own above the globals.
          locals_ = merged.get();
        } else {
          locals_ = merged.get();
        }
      }
      try {
        h.body = Statement();
      } catch (...) {
        locals_ = savedLocals;
        throw;
      }
      locals_ = savedLocals;
      if (!h.body) h.body = New<EmptyStmt>();
      s->handlers.push_back(h);
      if (Is(";")) Advance();
    }
    if (IsKw("else")) {
      Advance();
      s->otherwise = StatementList({"end"});
    }
  } else {
    s->otherwise = StatementList({"end"});
  }
  ExpectKw("end");
  return s;
}

// ---- expressions ----

// Units of two modules may both declare a member of one name at one ordinal (two consoles' player
// options, say); the later unit's declaration hides the earlier one, so its member is taken where
// the other enumeration is expected.
static bool SameMember(const Type* from, const Type* to, int64_t ordinal) {
  return ordinal >= 0 && size_t(ordinal) < from->members.size() && size_t(ordinal) < to->members.size() &&
         Lower(from->members[size_t(ordinal)]) == Lower(to->members[size_t(ordinal)]);
}

bool Parser::Compatible(const Type* from, const Type* to) const {
  if (from == to) return true;
  switch (to->k) {
    case TK::Any: return true;
    case TK::Int: return from->k == TK::Int;
    case TK::Float: return from->k == TK::Int || from->k == TK::Float;
    case TK::Str: return from->k == TK::Str || from->k == TK::Char;
    case TK::Variant:
      return from->k == TK::Int || from->k == TK::Float || from->k == TK::Str || from->k == TK::Char ||
             from->k == TK::Bool || from->k == TK::Enum || from->k == TK::Variant;
    case TK::Bool: return from->k == TK::Bool;
    case TK::Char: return from->k == TK::Char;
    case TK::Set: return from->k == TK::Set && (from->elem == nullptr || from->elem == to->elem ||
                                                  (from->elem->k == TK::Int && to->elem->k == TK::Int));
    case TK::Class: {
      if (from->k == TK::Nil) return true;
      for (const Type* t = from; t; t = t->parent)
        if (t == to) return true;
      return false;
    }
    case TK::DynArray:
      return from->k == TK::Nil || (from->k == TK::DynArray && (from->elem == to->elem || from->elem == nullptr));
    case TK::Intf: {
      if (from->k == TK::Nil) return true;
      for (const Type* t = from; t; t = t->parent)
        if (t == to) return true;
      return false;
    }
    case TK::ProcRef: return from->k == TK::Nil || (from->k == TK::ProcRef && SameSignature(from->sig, to->sig));
    default: return false;
  }
}

Expr* Parser::Coerce(Expr* e, const Type* to, bool explicitCast) {
  if (dynamic_cast<TypeRefNode*>(e)) FailAt(e, "Expression expected but type found");
  const Type* from = e->t;
  if (from == to || to->k == TK::Any) return e;
  if (from->k == TK::Variant && to->k != TK::Variant &&
      (to->k == TK::Int || to->k == TK::Float || to->k == TK::Str || to->k == TK::Bool || to->k == TK::Enum)) {
    auto* n = NewAt<FromVariantNode>(e);
    n->e = e;
    n->t = to;
    return n;
  }
  if (to->k == TK::Record && from->k == TK::Str && Lower(to->name) == "tguid") {
    // A GUID's text where a TGUID is expected (IID_ constants passed to native methods).
    auto* n = NewAt<FnNode>(e);
    n->t = to;
    n->args = {e};
    n->fn = [](FnNode& self, Ctx& c) {
      Value text = self.args[0]->Eval(c);
      Value g;
      if (!ParseGuid(Str(text), &g))
        ThrowRuntime(&System().econverterror, "\"" + Str(text) + "\" is not a valid GUID value", self.row, self.col);
      return g;
    };
    return n;
  }
  if (!explicitCast && from->k == TK::Enum && to->k == TK::Enum)
    if (auto* member = dynamic_cast<ConstNode*>(e); member && SameMember(from, to, member->v.i)) {
      auto* n = NewAt<ConstNode>(e);
      n->v = member->v;
      n->t = to;
      return n;
    }
  if (!explicitCast && !Compatible(from, to))
    FailAt(e, "Type mismatch: " + TypeName(from) + " where " + TypeName(to) + " is expected");
  switch (to->k) {
    case TK::Float:
      if (from->k == TK::Int) {
        auto* n = NewAt<IntToFloatNode>(e);
        n->e = e;
        n->t = to;
        return Fold(n);
      }
      return e;
    case TK::Str:
      if (from->k == TK::Char) {
        auto* n = NewAt<CharToStrNode>(e);
        n->e = e;
        n->t = to;
        return Fold(n);
      }
      return e;
    case TK::Variant: {
      auto* n = NewAt<ToVariantNode>(e);
      n->e = e;
      n->t = to;
      return n;
    }
    case TK::Set:
      if (from->elem == nullptr || from != to) {
        // A set literal takes the type it is used as.
        if (auto* c = dynamic_cast<ConstNode*>(e)) {
          auto* n = NewAt<ConstNode>(e);
          n->v = c->v;
          n->t = to;
          return n;
        }
        e->t = to;
      }
      return e;
    case TK::DynArray:
      if (from->k == TK::Nil) {
        auto* n = NewAt<ConstNode>(e);
        n->t = to;
        return n;
      }
      return e;
    default: return e;
  }
}

Expr* Parser::Fold(Expr* e) {
  if (e->IsConst()) return e;
  // A node whose operands are all constants is evaluated now.
  std::vector<Expr*> kids;
  if (auto* n = dynamic_cast<IntToFloatNode*>(e)) kids = {n->e};
  else if (auto* n = dynamic_cast<CharToStrNode*>(e)) kids = {n->e};
  else if (auto* n = dynamic_cast<NegInt*>(e)) kids = {n->e};
  else if (auto* n = dynamic_cast<NegFloat*>(e)) kids = {n->e};
  else if (auto* n = dynamic_cast<NotBool*>(e)) kids = {n->e};
  else if (auto* n = dynamic_cast<NotInt*>(e)) kids = {n->e};
  else if (auto* n = dynamic_cast<ConcatNode*>(e)) kids = n->parts;
  else if (auto* n = dynamic_cast<SetBuild*>(e)) {
    for (auto& [a, b] : n->ranges) {
      kids.push_back(a);
      if (b) kids.push_back(b);
    }
  } else if (auto* n = dynamic_cast<FnNode*>(e)) {
    (void)n;
    return e;  // standard routines may have effects
  } else {
    return e;
  }
  for (Expr* k : kids)
    if (!k->IsConst()) return e;
  Ctx c;
  try {
    auto* n = NewAt<ConstNode>(e);
    n->t = e->t;
    n->v = e->Eval(c);
    return n;
  } catch (ScriptThrow&) {
    return e;
  }
}

std::vector<Expr*> Parser::ArgList() {
  std::vector<Expr*> args;
  if (!Is("(")) return args;
  Advance();
  if (!Is(")")) {
    for (;;) {
      args.push_back(Expression());
      if (!Is(",")) break;
      Advance();
    }
  }
  Expect(")");
  return args;
}

std::vector<Expr*> Parser::TypedArgs(const Signature& sig) {
  std::vector<Expr*> args;
  if (!Is("(")) return args;
  Advance();
  if (!Is(")")) {
    for (;;) {
      size_t k = args.size();
      args.push_back(Expression(k < sig.params.size() ? sig.params[k].type : nullptr));
      if (!Is(",")) break;
      Advance();
    }
  }
  Expect(")");
  return args;
}

Expr* Parser::CallOf(Routine* r, const Token& at) { return CallArgs(r, TypedArgs(r->sig), at); }

Expr* Parser::CallArgs(Routine* r, std::vector<Expr*> args, const Token& at) {
  if (args.size() != r->sig.params.size())
    throw CompileError{at.file, at.row, at.col, "Wrong number of arguments for '" + r->name + "'"};
  if (r->native) {
    auto* n = New<CallNative>();
    n->row = at.row;
    n->col = at.col;
    n->r = r;
    n->t = r->sig.result ? r->sig.result : &System().nil;
    n->refMask = NativeArgs(r->sig, args, n->types, at);
    n->args = std::move(args);
    return n;
  }
  auto* n = New<CallUser>();
  n->row = at.row;
  n->col = at.col;
  n->r = r;
  n->t = r->sig.result ? r->sig.result : &System().nil;
  for (size_t k = 0; k < args.size(); ++k) {
    const Param& p = r->sig.params[k];
    if (p.mode == PMode::Var || p.mode == PMode::Out) {
      if (!args[k]->IsLValue() || args[k]->t != p.type) {
        bool same = args[k]->IsLValue() && args[k]->t->k == p.type->k &&
                    (p.type->k == TK::Int ? args[k]->t->ik == p.type->ik
                                          : p.type->k == TK::Str || p.type->k == TK::Float || p.type->k == TK::Bool ||
                                                p.type->k == TK::Char || p.type->k == TK::Variant);
        if (!same) FailAt(args[k], "Variable of type " + TypeName(p.type) + " expected");
      }
      n->byRef.push_back(1);
    } else {
      args[k] = Coerce(args[k], p.type);
      if (p.type->k == TK::Int && args[k]->t->k == TK::Int && args[k]->t->ik != p.type->ik) {
        auto* f = NewAt<FitNode>(args[k]);
        f->e = args[k];
        f->ik = p.type->ik;
        f->t = p.type;
        args[k] = f;
      }
      const TK k = p.type->k;
      if (k == TK::Int || k == TK::Bool || k == TK::Char || k == TK::Enum) n->byRef.push_back(3);
      else if (k == TK::Float) n->byRef.push_back(4);
      else n->byRef.push_back(p.mode == PMode::Value && NeedsClone(p.type) ? 2 : 0);
    }
  }
  n->args = std::move(args);
  return n;
}

Expr* Parser::MakeVar(const Symbol& s, const Token& at) {
  Expr* e;
  if (s.byRef) {
    auto* v = New<RefParam>();
    v->slot = s.slot;
    e = v;
  } else if (s.global) {
    auto* v = New<GlobalVar>();
    v->slot = s.slot;
    e = v;
  } else {
    auto* v = New<LocalVar>();
    v->slot = s.slot;
    e = v;
  }
  e->row = at.row;
  e->col = at.col;
  e->t = s.type;
  return e;
}

Expr* Parser::Designator(const Type* expected) {
  Token at = tok_;
  if (tok_.kind != Token::Ident || IsReserved(tok_.key)) Fail("Identifier expected but " + TokText() + " found");
  const Symbol* s = Lookup(tok_.key);
  if (!s) Fail("Unknown identifier '" + tok_.text + "'");
  Advance();
  Expr* e = nullptr;
  switch (s->k) {
    case SK::Var:
      e = MakeVar(*s, at);
      if (e->t->k == TK::ProcRef && (Is("(") || (!Is(":=") && !(expected && expected->k == TK::ProcRef)))) {
        // A call through the reference (unless it is assigned or passed on as it is).
        Routine shape;
        shape.name = s->name;
        shape.sig = e->t->sig;
        Expr* call = CallArgs(&shape, TypedArgs(e->t->sig), at);
        auto* n = New<CallRef>();
        n->row = at.row;
        n->col = at.col;
        n->proc = e;
        n->t = call->t;
        auto* cu = static_cast<CallUser*>(call);
        n->call.args = cu->args;
        n->call.byRef = cu->byRef;
        n->call.row = at.row;
        n->call.col = at.col;
        n->call.t = cu->t;
        e = n;
      }
      break;
    case SK::Const: e = ConstNodeOf(s->type, s->cv); e->row = at.row; e->col = at.col; break;
    case SK::Routine: {
      Routine* r = s->routine;
      // Inside a function its own name stands for the result when assigned to.
      if (routine_ == r && r->sig.result && Is(":=")) {
        auto* v = New<LocalVar>();
        v->slot = 0;
        v->t = r->sig.result;
        return v;
      }
      // A routine where a procedure reference is expected is the reference itself.
      if (expected && expected->k == TK::ProcRef && !Is("(")) {
        if (r->native || !SameSignature(r->sig, expected->sig))
          throw CompileError{at.file, at.row, at.col, "Type mismatch: '" + r->name + "' where " + TypeName(expected) + " is expected"};
        auto* n = New<ConstNode>();
        n->row = at.row;
        n->col = at.col;
        n->t = expected;
        n->v = Value::Int(reinterpret_cast<int64_t>(r));
        return n;
      }
      e = CallOf(r, at);
      break;
    }
    case SK::Builtin: e = Builtin(s->builtin, at, expected); break;
    case SK::Type: {
      const Type* t = s->type;
      if (t->ctor && Is(".")) {
        Advance();
        Token mt = tok_;
        if (Lower(Ident()) != "create") throw CompileError{mt.file, mt.row, mt.col, "Unknown method '" + mt.text + "'"};
        e = CallOf(t->ctor, at);
        break;
      }
      if (t->k == TK::Class && Is(".")) {
        Advance();
        Token mt = tok_;
        std::string m = Lower(Ident());
        if (m != "create") throw CompileError{mt.file, mt.row, mt.col, "Unknown method '" + mt.text + "'"};
        std::vector<Expr*> args = ArgList();
        if (args.size() != 1) throw CompileError{mt.file, mt.row, mt.col, "Wrong number of arguments for 'Create'"};
        auto* n = New<FnNode>();
        n->row = at.row;
        n->col = at.col;
        n->t = t;
        n->args = {Coerce(args[0], &System().str)};
        n->fn = [](FnNode& self, Ctx& c) {
          auto* ex = new ExcObj;
          Value r = Value::Own(ex);
          ex->cls = self.t;
          Value m = self.args[0]->Eval(c);
          ex->message = Str(m);
          return r;
        };
        e = n;
        break;
      }
      if (!Is("(")) {
        auto* n = New<TypeRefNode>();
        n->row = at.row;
        n->col = at.col;
        n->t = t;
        return n;
      }
      // A type cast: T(x)
      Expect("(");
      Expr* x = Expression();
      Expect(")");
      if (IsOrdinal(t) && IsOrdinal(x->t)) {
        auto* f = NewAt<FitNode>(x);
        f->e = x;
        f->ik = t->k == TK::Int ? t->ik : IK::I64;
        f->t = t;
        e = f;
        if (x->IsConst()) {
          auto* c = NewAt<ConstNode>(x);
          c->t = t;
          int64_t v = static_cast<ConstNode*>(x)->v.i;
          c->v = Value::Int(t->k == TK::Int ? FitInt(t->ik, v) : v);
          e = c;
        }
      } else {
        e = Coerce(x, t, true);
      }
      break;
    }
  }
  return Selectors(e);
}

Expr* Parser::Selectors(Expr* e) {
  for (;;) {
    if (Is("[") && e->t->k == TK::Intf) {
      // The default indexed property: x[i] is x.Strings[i].
      Token at = tok_;
      e = IntfMember(e, "strings", at);
      continue;
    }
    if (Is("[")) {
      Token at = tok_;
      Advance();
      for (;;) {
        Expr* idx = Expression();
        if (e->t->k == TK::Str) {
          auto* n = New<StrIndexNode>();
          n->row = at.row;
          n->col = at.col;
          n->s = e;
          n->idx = Coerce(idx, &System().int64);
          n->t = &System().chr;
          e = n;
        } else if (e->t->k == TK::DynArray || e->t->k == TK::StaticArray) {
          if (!IsOrdinal(idx->t)) FailAt(idx, "Ordinal index expected");
          auto* n = New<IndexNode>();
          n->row = at.row;
          n->col = at.col;
          n->arr = e;
          n->idx = idx;
          n->lo = e->t->k == TK::StaticArray ? e->t->lo : 0;
          n->t = e->t->elem;
          e = n;
        } else {
          FailAt(e, "Array type required");
        }
        if (!Is(",")) break;
        Advance();
      }
      Expect("]");
      continue;
    }
    if (Is(".")) {
      Advance();
      Token ft = tok_;
      std::string name = Ident();
      std::string key = Lower(name);
      if (e->t->k == TK::Record) {
        int idx = -1;
        for (size_t k = 0; k < e->t->fields.size(); ++k)
          if (e->t->fields[k].key == key) idx = static_cast<int>(k);
        if (idx < 0) throw CompileError{ft.file, ft.row, ft.col, "Unknown identifier '" + name + "'"};
        auto* n = New<FieldNode>();
        n->row = ft.row;
        n->col = ft.col;
        n->rec = e;
        n->index = idx;
        n->t = e->t->fields[static_cast<size_t>(idx)].type;
        e = n;
        continue;
      }
      if (e->t->k == TK::Intf) {
        e = IntfMember(e, key, ft);
        continue;
      }
      if (e->t->k == TK::Class && (key == "message" || key == "classname")) {
        auto* n = New<FnNode>();
        n->row = ft.row;
        n->col = ft.col;
        n->t = &System().str;
        n->args = {e};
        if (key == "message") {
          n->fn = [](FnNode& self, Ctx& c) {
            Value v = self.args[0]->Eval(c);
            if (!v.o) ThrowRuntime(&System().exception, "Null Pointer Exception", self.row, self.col);
            return MakeStr(static_cast<ExcObj*>(v.o)->message);
          };
        } else {
          n->fn = [](FnNode& self, Ctx& c) {
            Value v = self.args[0]->Eval(c);
            if (!v.o) ThrowRuntime(&System().exception, "Null Pointer Exception", self.row, self.col);
            return MakeStr(static_cast<ExcObj*>(v.o)->cls->name);
          };
        }
        e = n;
        continue;
      }
      throw CompileError{ft.file, ft.row, ft.col, "Unknown identifier '" + name + "'"};
    }
    return e;
  }
}

Expr* Parser::IntfMember(Expr* e, const std::string& key, const Token& ft) {
  // Searched in the interface, then its ancestors; entries without a name are not found.
  const Method* m = nullptr;
  const Type* owner = nullptr;
  for (const Type* t = e->t; t && !m; t = t->parent)
    for (const auto& cand : t->methods)
      if (cand.key == key) {
        m = &cand;
        owner = t;
        break;
      }
  if (!m && Is(":=")) {
    // A property with a setter only (an event: x.OnChange := Handler): the setter's call.
    for (const Type* t = e->t; t && !m; t = t->parent)
      for (const auto& cand : t->methods)
        if (cand.key == "set" + key && cand.sig.params.size() == 1) {
          m = &cand;
          owner = t;
          break;
        }
    if (m) {
      Advance();
      return MethodCall(e, owner, *m, {Expression(m->sig.params[0].type)}, ft);
    }
  }
  if (!m) throw CompileError{ft.file, ft.row, ft.col, "Unknown identifier '" + ft.text + "'"};
  std::vector<Expr*> args;
  if (Is("[") && !m->sig.params.empty()) {
    // An indexed property: x.Strings[i].
    Advance();
    for (;;) {
      size_t k = args.size();
      args.push_back(Expression(k < m->sig.params.size() ? m->sig.params[k].type : nullptr));
      if (!Is(",")) break;
      Advance();
    }
    Expect("]");
  } else {
    args = TypedArgs(m->sig);
  }
  return MethodCall(e, owner, *m, std::move(args), ft);
}

Expr* Parser::MethodCall(Expr* self, const Type* owner, const Method& m, std::vector<Expr*> args, const Token& ft) {
  if (args.size() != m.sig.params.size())
    throw CompileError{ft.file, ft.row, ft.col, "Wrong number of arguments for '" + m.name + "'"};
  auto* n = New<CallMethod>();
  n->row = ft.row;
  n->col = ft.col;
  n->self = self;
  n->interfaceName = owner->name;
  n->method = m.name;
  n->t = m.sig.result ? m.sig.result : &System().nil;
  n->refMask = NativeArgs(m.sig, args, n->types, ft);
  n->args = std::move(args);
  return n;
}

uint64_t Parser::NativeArgs(const Signature& sig, std::vector<Expr*>& args, std::vector<const Type*>& types,
                            const Token& at) {
  if (args.size() > 16) throw CompileError{at.file, at.row, at.col, "Too many arguments"};
  uint64_t refMask = 0;
  for (size_t k = 0; k < args.size(); ++k) {
    const Param& p = sig.params[k];
    if (p.mode == PMode::Var || p.mode == PMode::Out) {
      const Type* t = args[k]->t;
      bool fits = p.type->k == TK::Any || t == p.type || (t->k == p.type->k && p.type->k != TK::Enum && p.type->k != TK::Record);
      if (!args[k]->IsLValue() || !fits) FailAt(args[k], "Variable of type " + TypeName(p.type) + " expected");
      refMask |= uint64_t{1} << k;
    } else {
      args[k] = Coerce(args[k], p.type);
    }
    types.push_back(args[k]->t);
  }
  return refMask;
}

// x.Name := v and x[i] := v: the method "SetName" with the value after the getter's arguments.
Stmt* Parser::PropertyAssign(CallMethod* getter, const Token& at) {
  const Method* setter = nullptr;
  const Type* owner = nullptr;
  std::string key = "set" + Lower(getter->method);
  for (const Type* t = getter->self->t; t && !setter; t = t->parent)
    for (const auto& cand : t->methods)
      if (cand.key == key) {
        setter = &cand;
        owner = t;
        break;
      }
  if (!setter || setter->sig.params.size() != getter->args.size() + 1) FailAt(getter, "Variable required");
  std::vector<Expr*> args = getter->args;
  args.push_back(Expression(setter->sig.params.back().type));
  auto* s = New<ExprStmt>();
  s->row = at.row;
  s->col = at.col;
  s->e = MethodCall(getter->self, owner, *setter, std::move(args), at);
  return s;
}

Expr* Parser::SetOrArrayLiteral(const Type* expected) {
  Token at = tok_;
  Advance();
  std::vector<std::pair<Expr*, Expr*>> items;
  const Type* elemExpected = nullptr;
  bool asArray = expected && expected->k == TK::DynArray;
  if (expected && expected->k == TK::Set) elemExpected = expected->elem;
  if (asArray) elemExpected = expected->elem;
  if (!Is("]")) {
    for (;;) {
      Expr* a = Expression(elemExpected);
      Expr* b = nullptr;
      if (Is("..")) {
        Advance();
        b = Expression(elemExpected);
      }
      items.emplace_back(a, b);
      if (!Is(",")) break;
      Advance();
    }
  }
  Expect("]");
  if (asArray) {
    auto* n = New<ArrayBuild>();
    n->row = at.row;
    n->col = at.col;
    n->t = expected;
    for (auto& [a, b] : items) {
      if (b) FailAt(b, "Range not allowed here");
      n->items.push_back(Coerce(a, expected->elem));
    }
    return n;
  }
  auto* n = New<SetBuild>();
  n->row = at.row;
  n->col = at.col;
  const Type* elem = nullptr;
  for (auto& [a, b] : items) {
    if (!IsOrdinal(a->t)) FailAt(a, "Ordinal expression expected");
    if (elem && a->t->k != elem->k) FailAt(a, "Type mismatch in set");
    if (!elem || (elem->k == TK::Int)) elem = a->t;
    n->ranges.emplace_back(a, b);
  }
  if (expected && expected->k == TK::Set) {
    n->t = expected;
  } else {
    Type* t = NewType();
    t->k = TK::Set;
    t->elem = elem;  // null: the empty set
    t->hi = 255;
    t->name = "set";
    n->t = t;
  }
  return Fold(n);
}

Expr* Parser::Factor(const Type* expected) {
  Token at = tok_;
  switch (tok_.kind) {
    case Token::Int: {
      auto* n = New<ConstNode>();
      n->v = Value::Int(tok_.iv);
      n->t = tok_.iv >= INT32_MIN && tok_.iv <= INT32_MAX ? &System().integer : &System().int64;
      if (tok_.text[0] == '$' && tok_.iv > INT32_MAX && tok_.iv <= static_cast<int64_t>(UINT32_MAX))
        n->t = &System().cardinal;
      Advance();
      return n;
    }
    case Token::Float: {
      auto* n = New<ConstNode>();
      n->v = Value::Float(tok_.fv);
      n->t = &System().extended;
      Advance();
      return n;
    }
    case Token::Str: {
      auto* n = New<ConstNode>();
      if (tok_.text.size() == 1) {
        n->v = Value::Int(static_cast<unsigned char>(tok_.text[0]));
        n->t = &System().chr;
      } else {
        n->v = MakeStr(tok_.text);
        n->t = &System().str;
      }
      Advance();
      return n;
    }
    case Token::End: Fail("Unexpected end of file");
    case Token::Sym:
      if (Is("(")) {
        Advance();
        Expr* e = Expression(expected);
        Expect(")");
        return Selectors(e);
      }
      if (Is("[")) return SetOrArrayLiteral(expected);
      if (Is("@")) {  // @Routine: the routine itself where a procedure reference is expected
        Advance();
        if (!expected || expected->k != TK::ProcRef) Fail("Procedure reference expected");
        return Designator(expected);
      }
      if (Is("-") || Is("+")) {
        bool neg = Is("-");
        Advance();
        Expr* e = Factor(expected);
        if (e->t->k != TK::Int && e->t->k != TK::Float) FailAt(e, "Number expected");
        if (!neg) return e;
        if (e->t->k == TK::Int) {
          auto* n = NewAt<NegInt>(e);
          n->row = at.row;
          n->col = at.col;
          n->e = e;
          n->t = e->t->ik == IK::I64 ? e->t : &System().integer;
          if (e->t->ik == IK::U32) n->t = &System().int64;
          return Fold(n);
        }
        auto* n = NewAt<NegFloat>(e);
        n->e = e;
        n->t = e->t;
        return Fold(n);
      }
      Fail("Expression expected but " + TokText() + " found");
    case Token::Ident:
      if (tok_.key == "not") {
        Advance();
        Expr* e = Factor(expected);
        if (e->t->k == TK::Bool) {
          auto* n = NewAt<NotBool>(e);
          n->e = e;
          n->t = &System().boolean;
          return Fold(n);
        }
        if (e->t->k == TK::Int) {
          auto* n = NewAt<NotInt>(e);
          n->e = e;
          n->t = e->t;
          return Fold(n);
        }
        FailAt(e, "Boolean or integer expected");
      }
      if (tok_.key == "nil") {
        Advance();
        auto* n = New<ConstNode>();
        n->row = at.row;
        n->col = at.col;
        n->t = &System().nil;
        return n;
      }
      return Designator(expected);
  }
  Fail("Expression expected");
}

Expr* Parser::Term(const Type* expected) {
  Expr* a = Factor(expected);
  for (;;) {
    std::string op;
    if (Is("*") || Is("/")) {
      op = tok_.text;
    } else if (IsKw("div") || IsKw("mod") || IsKw("and") || IsKw("shl") || IsKw("shr")) {
      op = tok_.key;
    } else if (IsKw("as")) {
      Token at = tok_;
      Advance();
      Token tt = tok_;
      const Type* target = FindType(Ident());
      if (!target || target->k != TK::Intf) throw CompileError{tt.file, tt.row, tt.col, "Interface type expected"};
      if (a->t->k != TK::Intf && a->t->k != TK::Nil) FailAt(a, "Interface expected");
      auto* n = New<AsIntf>();
      n->row = at.row;
      n->col = at.col;
      n->e = a;
      n->t = target;
      a = Selectors(n);
      continue;
    } else {
      return a;
    }
    Token at = tok_;
    Advance();
    Expr* b = Factor(expected);
    a = Binary(op, a, b, at);
  }
}

Expr* Parser::SimpleExpression(const Type* expected) {
  Expr* a = Term(expected);
  for (;;) {
    std::string op;
    if (Is("+") || Is("-")) {
      op = tok_.text;
    } else if (IsKw("or") || IsKw("xor")) {
      op = tok_.key;
    } else {
      return a;
    }
    Token at = tok_;
    Advance();
    Expr* b = Term(expected);
    a = Binary(op, a, b, at);
  }
}

Expr* Parser::Expression(const Type* expected) {
  Expr* a = SimpleExpression(expected);
  for (;;) {
    Op op;
    if (Is("=")) op = Op::Eq;
    else if (Is("<>")) op = Op::Ne;
    else if (Is("<")) op = Op::Lt;
    else if (Is(">")) op = Op::Gt;
    else if (Is("<=")) op = Op::Le;
    else if (Is(">=")) op = Op::Ge;
    else if (IsKw("in")) {
      Token at = tok_;
      Advance();
      Expr* b = SimpleExpression(nullptr);
      if (!IsOrdinal(a->t) || b->t->k != TK::Set) throw CompileError{at.file, at.row, at.col, "Type mismatch in 'in'"};
      auto* n = New<InSet>();
      n->row = at.row;
      n->col = at.col;
      n->a = a;
      n->b = b;
      n->t = &System().boolean;
      a = n;
      continue;
    } else {
      return a;
    }
    Token at = tok_;
    Advance();
    const Type* want = a->t->k == TK::Set || a->t->k == TK::Enum ? a->t : nullptr;
    Expr* b = SimpleExpression(want);
    a = Compare(op, a, b, at);
  }
}

template <template <Op> class N, Op O>
Expr* Make2(Parser& p, Expr* a, Expr* b, const Type* t, const Token& at, std::vector<std::unique_ptr<Node>>& pool) {
  N<O>* n = nullptr;
  if constexpr (std::is_same_v<N<O>, IntBin<O>>) {
    if (typeid(*a) == typeid(LocalVar) && typeid(*b) == typeid(ConstNode)) {
      auto* lc = new IntBinLocalConst<O>;
      lc->slot = static_cast<LocalVar*>(a)->slot;
      lc->k = static_cast<ConstNode*>(b)->v.i;
      n = lc;
    }
  }
  if (!n) n = new N<O>;
  pool.emplace_back(n);
  n->a = a;
  n->b = b;
  n->t = t;
  n->row = at.row;
  n->col = at.col;
  (void)p;
  return n;
}

Expr* Parser::Compare(Op op, Expr* a, Expr* b, const Token& at) {
  auto& pool = prog_ ? prog_->nodes : unitNodes_;
  const Type* bt = &System().boolean;
  Expr* r = nullptr;
  if (dynamic_cast<TypeRefNode*>(a) || dynamic_cast<TypeRefNode*>(b)) throw CompileError{at.file, at.row, at.col, "Expression expected but type found"};
  if (a->t->k == TK::Variant && b->t->k != TK::Variant) a = Coerce(a, b->t->k == TK::Char ? &System().str : b->t);
  if (b->t->k == TK::Variant && a->t->k != TK::Variant) b = Coerce(b, a->t->k == TK::Char ? &System().str : a->t);
  // A member constant of another unit's enumeration that has the same name at the same ordinal.
  if (a->t->k == TK::Enum && b->t->k == TK::Enum && a->t != b->t) {
    if (auto* m = dynamic_cast<ConstNode*>(b); m && SameMember(b->t, a->t, m->v.i)) b = Coerce(b, a->t);
    else if (auto* n = dynamic_cast<ConstNode*>(a); n && SameMember(a->t, b->t, n->v.i)) a = Coerce(a, b->t);
  }
  TK ka = a->t->k, kb = b->t->k;
  auto fail = [&]() { throw CompileError{at.file, at.row, at.col, "Type mismatch"}; };
#define CMP_ALL(N)                                                   \
  switch (op) {                                                      \
    case Op::Eq: r = Make2<N, Op::Eq>(*this, a, b, bt, at, pool); break; \
    case Op::Ne: r = Make2<N, Op::Ne>(*this, a, b, bt, at, pool); break; \
    case Op::Lt: r = Make2<N, Op::Lt>(*this, a, b, bt, at, pool); break; \
    case Op::Gt: r = Make2<N, Op::Gt>(*this, a, b, bt, at, pool); break; \
    case Op::Le: r = Make2<N, Op::Le>(*this, a, b, bt, at, pool); break; \
    default: r = Make2<N, Op::Ge>(*this, a, b, bt, at, pool); break;     \
  }
  if ((ka == TK::Int || ka == TK::Float) && (kb == TK::Int || kb == TK::Float)) {
    if (ka == TK::Int && kb == TK::Int) {
      CMP_ALL(IntBin)
    } else {
      a = Coerce(a, &System().extended);
      b = Coerce(b, &System().extended);
      CMP_ALL(FloatCmp)
    }
  } else if ((ka == TK::Str || ka == TK::Char) && (kb == TK::Str || kb == TK::Char)) {
    if (ka == TK::Char && kb == TK::Char) {
      CMP_ALL(IntBin)
    } else {
      a = Coerce(a, &System().str);
      b = Coerce(b, &System().str);
      CMP_ALL(StrCmp)
    }
  } else if ((ka == TK::Bool && kb == TK::Bool) || (ka == TK::Enum && a->t == b->t)) {
    CMP_ALL(IntBin)
  } else if (ka == TK::Set && kb == TK::Set) {
    if (op == Op::Lt || op == Op::Gt) fail();
    switch (op) {
      case Op::Eq: r = Make2<SetBin, Op::Eq>(*this, a, b, bt, at, pool); break;
      case Op::Ne: r = Make2<SetBin, Op::Ne>(*this, a, b, bt, at, pool); break;
      case Op::Le: r = Make2<SetBin, Op::Le>(*this, a, b, bt, at, pool); break;
      default: r = Make2<SetBin, Op::Ge>(*this, a, b, bt, at, pool); break;
    }
  } else if ((ka == TK::Class || ka == TK::Nil || ka == TK::Intf) && (kb == TK::Class || kb == TK::Nil || kb == TK::Intf) &&
             (op == Op::Eq || op == Op::Ne)) {
    auto* n = New<FnNode>();
    n->row = at.row;
    n->col = at.col;
    n->t = bt;
    n->args = {a, b};
    n->fn = op == Op::Eq ? +[](FnNode& s, Ctx& c) { Value x = s.args[0]->Eval(c), y = s.args[1]->Eval(c); return Value::Int(x.o == y.o); }
                         : +[](FnNode& s, Ctx& c) { Value x = s.args[0]->Eval(c), y = s.args[1]->Eval(c); return Value::Int(x.o != y.o); };
    return n;
  } else {
    fail();
  }
#undef CMP_ALL
  fileOf_[r] = at.file;
  return FoldBinary(r, a, b);
}

#include "script/compiler_tail.inc"
