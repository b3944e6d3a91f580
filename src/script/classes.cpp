// The class library's basics for scripts: their declarations, the streams, the font, TGUID.
#include "script/classes.h"

#include <QFile>

#include <algorithm>
#include <cstdio>

#include "script/exprs.h"
#include "script/standard.h"

namespace velora::script {

// Script-side headers of the classes implemented below. The compiler turns `x.Size := v` into a
// call of SetSize, which is why writable properties come as a getter and a Set method. Method
// names must match the strings compared in the Call methods, and the constants must match the code
// that reads them: fmCreate in FileStream, the soFrom values in Seek, the order of TFontStyle in
// the font's style bits. TStream and TFont are announced before their bodies because every name
// must be declared before use.
const char kClassesDeclaration[] =
    "type\n"
    "  TGUID = record D1: LongWord; D2: Word; D3: Word; D4: array [0..7] of Byte; end;\n"
    "  TStringList = interface\n"
    "    function Add(const s: string): Integer;\n"
    "    procedure Insert(index: Integer; const s: string);\n"
    "    procedure Delete(index: Integer);\n"
    "    procedure Clear;\n"
    "    procedure Sort;\n"
    "    procedure Free;\n"
    "    function IndexOf(const s: string): Integer;\n"
    "    function Count: Integer;\n"
    "    function Strings(index: Integer): string;\n"
    "    procedure SetStrings(index: Integer; const s: string);\n"
    "    function Text: string;\n"
    "    procedure SetText(const s: string);\n"
    "    function CommaText: string;\n"
    "    procedure SetCommaText(const s: string);\n"
    "    function Sorted: Boolean;\n"
    "    procedure SetSorted(b: Boolean);\n"
    "  end;\n"
    "  TStrings = TStringList;\n"
    "  TStream = interface;\n"
    "  TFont = interface;\n"
    "  TStream = interface\n"
    "    function Read(var Buffer: string; Count: LongInt): LongInt;\n"
    "    function Write(const Buffer: string; Count: LongInt): LongInt;\n"
    "    function Seek(Offset: Int64; Origin: Word): Int64;\n"
    "    function CopyFrom(Source: TStream; Count: Int64): Int64;\n"
    "    function Position: Int64;\n"
    "    procedure SetPosition(Value: Int64);\n"
    "    function Size: Int64;\n"
    "    procedure SetSize(Value: Int64);\n"
    "    procedure Free;\n"
    "  end;\n"
    "  TMemoryStream = interface(TStream)\n"
    "    procedure Clear;\n"
    "    procedure LoadFromStream(Stream: TStream);\n"
    "    procedure SaveToStream(Stream: TStream);\n"
    "    procedure LoadFromFile(const FileName: string);\n"
    "    procedure SaveToFile(const FileName: string);\n"
    "  end;\n"
    "  TStringStream = interface(TMemoryStream)\n"
    "    function DataString: string;\n"
    "    function ReadString(Count: LongInt): string;\n"
    "    procedure WriteString(const S: string);\n"
    "  end;\n"
    "  TFileStream = interface(TStream)\n"
    "  end;\n"
    "  TFontStyle = (fsBold, fsItalic, fsUnderline, fsStrikeOut);\n"
    "  TFontStyles = set of TFontStyle;\n"
    "  TFont = interface\n"
    "    function Name: string;\n"
    "    procedure SetName(const Value: string);\n"
    "    function Size: Integer;\n"
    "    procedure SetSize(Value: Integer);\n"
    "    function Color: TColor;\n"
    "    procedure SetColor(Value: TColor);\n"
    "    function Style: TFontStyles;\n"
    "    procedure SetStyle(Value: TFontStyles);\n"
    "    procedure Assign(Source: TFont);\n"
    "    procedure Free;\n"
    "  end;\n"
    "const\n"
    "  fmCreate = $FF00;\n"
    "  fmOpenRead = 0;\n"
    "  fmOpenWrite = 1;\n"
    "  fmOpenReadWrite = 2;\n"
    "  fmShareExclusive = $10;\n"
    "  fmShareDenyWrite = $20;\n"
    "  fmShareDenyNone = $40;\n"
    "  soFromBeginning = 0;\n"
    "  soFromCurrent = 1;\n"
    "  soFromEnd = 2;\n"
    "  clBlack = $000000;\n"
    "  clMaroon = $000080;\n"
    "  clGreen = $008000;\n"
    "  clNavy = $800000;\n"
    "  clRed = $0000FF;\n"
    "  clLime = $00FF00;\n"
    "  clBlue = $FF0000;\n"
    "  clYellow = $00FFFF;\n"
    "  clWhite = $FFFFFF;\n"
    "  clGray = $808080;\n"
    "  clSilver = $C0C0C0;\n";

namespace {

// Being noreturn, it lets callers continue after a failed check without an else branch.
[[noreturn]] void StreamError(const std::string& text) { throw NativeError{text}; }

// Keeps the bytes in a string and serves both TMemoryStream and TStringStream. The position may
// lie beyond the end, since SetPosition limits it only at zero; Read and Write each deal with that
// case.
class MemoryStream : public ScriptStream {
 public:
  explicit MemoryStream(std::string content) : data_(std::move(content)) {}
  std::string Read(int64_t count) override {
    int64_t size = static_cast<int64_t>(data_.size());
    // The position test must precede substr, which throws when its start is past the end. With 5
    // bytes, position 3 and a count of 10, n becomes 2 and the position ends at 5.
    if (count <= 0 || position_ >= size) return {};
    int64_t n = std::min(count, size - position_);
    std::string r = data_.substr(static_cast<size_t>(position_), static_cast<size_t>(n));
    position_ += n;
    return r;
  }
  void Write(const std::string& bytes) override {
    // Returning here keeps an empty write after a seek past the end from growing the stream.
    if (bytes.empty()) return;
    size_t end = static_cast<size_t>(position_) + bytes.size();
    // Growing first fills any gap with zero bytes and gives replace a valid start. With 3 bytes
    // stored and position 5, writing 2 bytes resizes to 7, leaves zeros at 3 and 4, and puts the
    // new bytes at 5 and 6.
    if (end > data_.size()) data_.resize(end, '\0');
    data_.replace(static_cast<size_t>(position_), bytes.size(), bytes);
    position_ = static_cast<int64_t>(end);
  }
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override {
    data_.resize(static_cast<size_t>(std::max<int64_t>(0, size)), '\0');
    // Shrinking pulls the position back to the new end; growing leaves it where it was.
    position_ = std::min(position_, Size());
  }

 private:
  std::string data_;
};

// A file on disk behind the same interface. The inherited position_ is the position that counts,
// so Read and Write seek the QFile to it first; SetPosition itself never touches the file.
class FileStream : public ScriptStream {
 public:
  FileStream(const std::string& name, int64_t mode) : file_(QString::fromStdString(name)) {
    // Creation is recognised by the whole high byte, so it is tested before the low two bits that
    // select the access. For example fmOpenReadWrite combined with fmShareDenyWrite is $22, whose
    // low two bits give 2, read and write.
    bool create = (mode & 0xFF00) == 0xFF00;
    QIODevice::OpenMode open = QIODevice::ReadOnly;
    if (create) {
      open = QIODevice::ReadWrite | QIODevice::Truncate;
    } else if ((mode & 3) == 1) {
      open = QIODevice::WriteOnly;
    } else if ((mode & 3) == 2) {
      open = QIODevice::ReadWrite;
    }
    // Checked before opening because Qt's writing modes would create a missing file, while only
    // fmCreate may do that here.
    if (!create && !file_.exists()) StreamError("Unable to open file \"" + name + "\"");
    // Unbuffered hands each write straight to the system, so a failure shows in the result that
    // Write checks and not at some later flush.
    if (!file_.open(open | QIODevice::Unbuffered)) StreamError((create ? "Unable to create file \"" : "Unable to open file \"") + name + "\"");
  }
  std::string Read(int64_t count) override {
    if (count <= 0 || !file_.seek(position_)) return {};
    QByteArray bytes = file_.read(count);
    // Advances by the bytes actually obtained, which near the end of the file are fewer than
    // requested.
    position_ += bytes.size();
    return bytes.toStdString();
  }
  void Write(const std::string& bytes) override {
    if (bytes.empty()) return;
    if (!file_.seek(position_) || file_.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
      StreamError("Stream write error");
    position_ += static_cast<int64_t>(bytes.size());
  }
  int64_t Size() override { return file_.size(); }
  void SetSize(int64_t size) override {
    if (!file_.resize(std::max<int64_t>(0, size))) StreamError("Stream write error");
    position_ = std::min(position_, Size());
  }

 private:
  QFile file_;
};

// The cast yields null both for an empty reference and for an object that is not a stream, so both
// end in the same script error.
std::shared_ptr<ScriptStream> StreamArg(NativeCall& c, int i) {
  auto stream = std::dynamic_pointer_cast<ScriptStream>(c.Object(i));
  if (!stream) throw NativeError{"Null Pointer Exception"};
  return stream;
}

}  // namespace

std::shared_ptr<ScriptStream> NewMemoryStream(std::string content) {
  return std::make_shared<MemoryStream>(std::move(content));
}

// Works for memory and file streams alike, because the virtual Read starts from position_, which
// is moved to 0 for the read and then put back.
std::string ScriptStream::Content() {
  int64_t keep = position_;
  position_ = 0;
  std::string all = Read(Size());
  position_ = keep;
  return all;
}

// One dispatcher for all stream classes: it looks at the method name alone, and the compiler has
// already limited a script to the methods its declared type has. Free is accepted without effect,
// as the object lives as long as shared pointers refer to it. An unknown name returns false.
bool ScriptStream::Call(const std::string&, const std::string& m, NativeCall& c) {
  if (m == "Read") {
    std::string bytes = Read(c.Int(1));
    // The size is returned before the bytes are moved into the script's var parameter, since the
    // move empties the string.
    c.ReturnInt(static_cast<int64_t>(bytes.size()));
    c.Arg(0) = MakeStr(std::move(bytes));
  } else if (m == "Write") {
    const std::string& buffer = c.String(0);
    // The count is limited to the buffer: 'abc' with a Count of 10 writes and returns 3, a
    // negative Count writes nothing and returns 0.
    size_t n = static_cast<size_t>(std::clamp<int64_t>(c.Int(1), 0, static_cast<int64_t>(buffer.size())));
    Write(buffer.substr(0, n));
    c.ReturnInt(static_cast<int64_t>(n));
  } else if (m == "Seek") {
    int64_t origin = c.Int(1);
    // Origins other than 1 and 2 count from the beginning. In a stream of 10 bytes, an offset of
    // -3 from the end gives 7; a negative target becomes 0, and the result reports the position
    // after that limit.
    int64_t base = origin == 1 ? position_ : origin == 2 ? Size() : 0;
    SetPosition(base + c.Int(0));
    c.ReturnInt(position_);
  } else if (m == "CopyFrom") {
    auto source = StreamArg(c, 0);
    int64_t count = c.Int(1);
    // A count of 0 means the whole source from its start, wherever its position was: a source of
    // 10 bytes at position 4 is rewound and copied in full.
    if (count == 0) {
      source->SetPosition(0);
      count = source->Size();
    }
    std::string bytes = source->Read(count);
    // Too few bytes is an error here, unlike in Read. Nothing has been written to this stream by
    // then, but the source's position has already moved.
    if (static_cast<int64_t>(bytes.size()) != count) StreamError("Stream read error");
    Write(bytes);
    c.ReturnInt(count);
  } else if (m == "Position") {
    c.ReturnInt(position_);
  } else if (m == "SetPosition") {
    SetPosition(c.Int(0));
  } else if (m == "Size") {
    c.ReturnInt(Size());
  } else if (m == "SetSize") {
    SetSize(c.Int(0));
  } else if (m == "Free") {
  } else if (m == "Clear") {
    SetSize(0);
  } else if (m == "LoadFromStream") {
    auto source = StreamArg(c, 0);
    // The content is copied out before this stream is emptied, so a stream can be loaded from
    // itself. The source is left at its end, this stream at its start.
    std::string all = source->Content();
    source->SetPosition(source->Size());
    SetSize(0);
    Write(all);
    position_ = 0;
  } else if (m == "SaveToStream") {
    // Writes the whole content at the target's current position; this stream's own position stays
    // as it was.
    StreamArg(c, 0)->Write(Content());
  } else if (m == "LoadFromFile") {
    QFile f(QString::fromStdString(c.String(0)));
    // Opening comes before the old content is dropped, so a file that cannot be opened leaves the
    // stream unchanged.
    if (!f.open(QIODevice::ReadOnly)) StreamError("Unable to open file \"" + c.String(0) + "\"");
    SetSize(0);
    Write(f.readAll().toStdString());
    position_ = 0;
  } else if (m == "SaveToFile") {
    QFile f(QString::fromStdString(c.String(0)));
    std::string all = Content();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) StreamError("Unable to create file \"" + c.String(0) + "\"");
    if (f.write(all.data(), static_cast<qint64>(all.size())) != static_cast<qint64>(all.size())) StreamError("Stream write error");
  } else if (m == "DataString") {
    c.ReturnString(Content());
  } else if (m == "ReadString") {
    // At the end of the stream the text is simply shorter or empty; no error is raised.
    c.ReturnString(Read(c.Int(0)));
  } else if (m == "WriteString") {
    Write(c.String(0));
  } else {
    return false;
  }
  return true;
}

bool ScriptFont::Call(const std::string&, const std::string& m, NativeCall& c) {
  if (m == "Name") {
    c.ReturnString(name);
  } else if (m == "SetName") {
    name = c.String(0);
  } else if (m == "Size") {
    c.ReturnInt(size);
  } else if (m == "SetSize") {
    size = static_cast<int32_t>(c.Int(0));
  } else if (m == "Color") {
    c.ReturnInt(color);
  } else if (m == "SetColor") {
    color = static_cast<int32_t>(c.Int(0));
  } else if (m == "Style") {
    // Bit k of style is the member with ordinal k in TFontStyle, so the number serves directly as
    // the set: 5 is [fsBold, fsUnderline]. The mask keeps out bits that have no member.
    std::bitset<256> bits(style & 15u);
    c.Result() = MakeSet(bits);
  } else if (m == "SetStyle") {
    style = static_cast<uint32_t>(SetBits(c.Arg(0)).to_ulong() & 15u);
  } else if (m == "Assign") {
    auto source = std::dynamic_pointer_cast<ScriptFont>(c.Object(0));
    if (!source) throw NativeError{"Null Pointer Exception"};
    // Copies the values, so later changes to one font do not show in the other.
    name = source->name;
    size = source->size;
    style = source->style;
    color = source->color;
  } else if (m == "Free") {
  } else {
    return false;
  }
  return true;
}

// Pairs each class that scripts can create with the header of its Create function and the native
// code that makes the object. A TStringStream is a memory stream filled in advance with its
// position at 0, so a WriteString right after Create('abc') overwrites from the first character.
const std::vector<StandardClass>& StandardClasses() {
  static const std::vector<StandardClass> classes = {
      {"TStringList", "function Create: TStringList;", [](NativeCall& c) { c.ReturnObject(NewStringList()); }},
      {"TMemoryStream", "function Create: TMemoryStream;", [](NativeCall& c) { c.ReturnObject(NewMemoryStream()); }},
      {"TStringStream", "function Create(const AString: string): TStringStream;",
       [](NativeCall& c) { c.ReturnObject(NewMemoryStream(c.String(0))); }},
      {"TFileStream", "function Create(const FileName: string; Mode: Word): TFileStream;",
       [](NativeCall& c) { c.ReturnObject(std::make_shared<FileStream>(c.String(0), c.Int(1))); }},
      {"TFont", "function Create: TFont;", [](NativeCall& c) { c.ReturnObject(std::make_shared<ScriptFont>()); }},
  };
  return classes;
}

// ---- TGUID ----

bool ParseGuid(const std::string& text, Value* out) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  // The 36 characters between the braces are 4 hyphens and 32 digits, which fill these 16 bytes
  // exactly.
  uint8_t bytes[16];
  size_t b = 0;
  for (size_t i = 1; i < 37;) {
    // Every group has an even number of digits, so the two-digit steps below land exactly on these
    // hyphen positions. A hyphen anywhere else fails as a digit.
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      char ch = text[i + static_cast<size_t>(k)];
      int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    bytes[b++] = static_cast<uint8_t>(v);
    i += 2;
  }
  // Built only after the whole text has been accepted, so a failed parse leaves *out untouched.
  // The layout follows the TGUID record: three numbers, then an array of eight bytes.
  auto* g = new ArrObj;
  Value r = Value::Own(g);
  // The first byte is widened to 64 bits before the shift so that D1 stays a positive LongWord:
  // C0000000 gives 3221225472 and not a negative number.
  g->v.push_back(Value::Int((int64_t{bytes[0]} << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]));
  g->v.push_back(Value::Int((bytes[4] << 8) | bytes[5]));
  g->v.push_back(Value::Int((bytes[6] << 8) | bytes[7]));
  auto* d4 = new ArrObj;
  g->v.push_back(Value::Own(d4));
  for (int k = 8; k < 16; ++k) d4->v.push_back(Value::Int(bytes[k]));
  *out = std::move(r);
  return true;
}

// The reverse of ParseGuid, with upper-case digits. The value must be a TGUID record or empty, as
// the cast does not check the object's kind; an empty value or one without four fields gives the
// zero GUID.
std::string GuidText(const Value& guid) {
  auto* g = static_cast<ArrObj*>(guid.o);
  if (!g || g->v.size() != 4) return "{00000000-0000-0000-0000-000000000000}";
  auto* d4 = static_cast<ArrObj*>(g->v[3].o);
  // Missing elements of D4 read as 0, and the mask keeps each one to two digits.
  auto byte = [&](size_t k) { return d4 && k < d4->v.size() ? static_cast<unsigned>(d4->v[k].i & 0xFF) : 0u; };
  char buf[64];
  // Each field is masked to its width because script integers are held in 64 bits: a D2 of -1
  // prints as FFFF, keeping the text at 38 characters.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g->v[0].i & 0xFFFFFFFF), static_cast<unsigned>(g->v[1].i & 0xFFFF),
                static_cast<unsigned>(g->v[2].i & 0xFFFF), byte(0), byte(1), byte(2), byte(3), byte(4), byte(5), byte(6),
                byte(7));
  return buf;
}

std::string NativeCall::Guid(int i) const { return GuidText(Arg(i)); }

void NativeCall::ReturnGuid(const std::string& text) {
  // Text that is not a GUID yields the zero GUID, so the script receives a complete record either
  // way.
  if (!ParseGuid(text, result_)) ParseGuid("{00000000-0000-0000-0000-000000000000}", result_);
}

}  // namespace velora::script
