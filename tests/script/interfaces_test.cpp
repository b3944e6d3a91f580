// Interfaces declared to scripts and implemented by native objects, bound by method name.
#include <map>

#include <gtest/gtest.h>

#include "script_support.h"

namespace velora::script {
namespace {

const char kCounterGuid[] = "{0A0B0C0D-0000-4000-8000-000000000001}";
const char kNamedGuid[] = "{0A0B0C0D-0000-4000-8000-000000000002}";
const char kOtherGuid[] = "{0A0B0C0D-0000-4000-8000-000000000003}";

// Implements ICounter (Add, GetCount, Fetch) and its descendant INamed (GetName); the declaration
// of INamed has one method more (Rename) than this native table.
class Counter : public ScriptObject {
 public:
  int count = 0;
  int calls = 0;
  bool Supports(const std::string& guid) const override { return guid == kCounterGuid || guid == kNamedGuid; }
  bool Call(const std::string& iface, const std::string& method, NativeCall& c) override {
    ++calls;
    if (iface == "ICounter" && method == "Add") {
      count += static_cast<int>(c.Int(0));
      return true;
    }
    if (iface == "ICounter" && method == "GetCount") {
      c.ReturnInt(count);
      return true;
    }
    if (iface == "ICounter" && method == "Fetch") {
      c.Arg(0) = MakeStr("fetched");
      return true;
    }
    if (iface == "INamed" && method == "GetName") {
      c.ReturnString("counter");
      return true;
    }
    return false;
  }
};

std::shared_ptr<const Unit> ApiUnit() {
  static std::shared_ptr<const Unit> unit = [] {
    UnitBuilder b("Api");
    b.AddInterface("ICounter", "IUnknown", kCounterGuid,
                   {"Procedure Add( iValue : integer)", "Function GetCount : integer",
                    "Procedure Fetch( out oText : string)", "Function Seek( p : pointer) : integer"});
    b.AddInterface("INamed", "ICounter", kNamedGuid, {"Function GetName : string", "Procedure Rename( iValue : string)"});
    b.AddInterface("IOther", "IUnknown", kOtherGuid, {"Procedure Nothing"});
    return b.Finish();
  }();
  return unit;
}

struct CounterRun {
  test::Outcome outcome;
  std::shared_ptr<Counter> counter = std::make_shared<Counter>();
};

CounterRun RunWithCounter(const std::string& source, bool giveNil = false) {
  CounterRun r;
  test::Printed out;
  CompileOptions options = test::OptionsPrintingTo(out);
  options.units.push_back(ApiUnit());
  auto counter = r.counter;
  options.routines.push_back({"function TheCounter: INamed;", [counter, giveNil](NativeCall& c) {
                                c.ReturnObject(giveNil ? nullptr : counter);
                              }});
  r.outcome = test::CompileAndRun(source, options, out);
  return r;
}

TEST(ScriptInterfaces, CallsThroughTheInterfaceAndItsAncestors) {
  CounterRun r = RunWithCounter(
      "type\n  THolder = record\n    Item: INamed;\n    Label: string;\n  end;\n"
      "var\n  n: INamed;\n  c: ICounter;\n  s: string;\n  holder, copy: THolder;\nbegin\n  n := TheCounter;\n  n.Add(5);\n  c := n;\n"
      "  c.Add(2);\n  c.Fetch(s);\n  Print(s);\n  Print(n.getcount);\n  Print(N.GETNAME);\n"
      "  n := c as INamed;\n  Print(n.GetName + ' again');\n  Print(Assigned(n));\n  Print(n <> nil);\n"
      "  holder.Item := n;\n  holder.Label := 'held';\n  copy := holder;\n  holder.Item := nil;\n"
      "  Print(copy.Label + ' ' + copy.Item.GetName);\n  Print(holder.Item = nil);\nend.\n");
  EXPECT_EQ(r.outcome.compileErrors, "");
  EXPECT_FALSE(r.outcome.runError) << r.outcome.runError->Text();
  EXPECT_EQ(r.outcome.printed, "fetched\n7\ncounter\ncounter again\nTRUE\nTRUE\nheld counter\nTRUE\n");
  EXPECT_EQ(r.counter->count, 7);
}

TEST(ScriptInterfaces, RunTimeFailures) {
  struct Case {
    const char* name;
    const char* source;
    bool giveNil;
    const char* error;
    int nativeCalls;
  } cases[] = {
      {"a call through nil reaches no native code", "var n: INamed;\nbegin\n  n := TheCounter;\n  n.Add(1);\nend.\n",
       true, "Runtime error: (4,5) Null Pointer Exception", 0},
      {"a failed cast", "var n: INamed;\n  o: IOther;\nbegin\n  n := TheCounter;\n  o := n as IOther;\nend.\n", false,
       "Runtime error: (5,10) Cannot cast an interface", 0},
      {"a declared method without a native entry", "var n: INamed;\nbegin\n  n := TheCounter;\n  n.Rename('x');\nend.\n",
       false, "Runtime error: (4,5) Method INamed.Rename is not implemented", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CounterRun r = RunWithCounter(c.source, c.giveNil);
    EXPECT_EQ(r.outcome.compileErrors, "");
    ASSERT_TRUE(r.outcome.runError);
    EXPECT_EQ(r.outcome.runError->Text(), c.error);
    EXPECT_EQ(r.counter->calls, c.nativeCalls);
  }
}

TEST(ScriptInterfaces, EntryWithUnknownTypeHoldsItsPlaceButCannotBeCalled) {
  CounterRun ok = RunWithCounter("var n: INamed;\nbegin\n  n := TheCounter;\n  Print(n.GetCount);\nend.\n");
  EXPECT_EQ(ok.outcome.compileErrors, "");
  CounterRun r = RunWithCounter("var n: INamed;\nbegin\n  n := TheCounter;\n  n.Seek(nil);\nend.\n");
  EXPECT_EQ(r.outcome.compileErrors, "[Error] x.vrs(4:5): Unknown identifier 'Seek'\r\n");
  EXPECT_EQ(r.outcome.printed, "");
}

}  // namespace
}  // namespace velora::script
