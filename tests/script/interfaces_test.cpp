// Interfaces declared to scripts and implemented by native objects, bound by method name.
#include <map>

#include <gtest/gtest.h>

#include "script_support.h"

namespace velora::script {
namespace {

// Checks both directions of calls between scripts and native objects. In the first half a script
// gets a Counter from the routine TheCounter, and its interface calls arrive at Call as an
// interface name and a method name. In the second half a script assigns one of its routines to an
// event of a Watcher, which keeps it as a ScriptProc and calls it during the run and afterwards.
// The units declare the interfaces by text, apart from the native classes, so a declared method
// may have no native entry.
const char kCounterGuid[] = "{0A0B0C0D-0000-4000-8000-000000000001}";
const char kNamedGuid[] = "{0A0B0C0D-0000-4000-8000-000000000002}";
const char kOtherGuid[] = "{0A0B0C0D-0000-4000-8000-000000000003}";

// Implements ICounter (Add, GetCount, Fetch) and its descendant INamed (GetName); the declaration
// of INamed has one method more (Rename) than this native table.
class Counter : public ScriptObject {
 public:
  int count = 0;
  // Counts every arrival at Call, handled or not, so a test can tell a call that failed before
  // native code from one that native code turned down.
  int calls = 0;
  // IOther's GUID is left out on purpose: the failed cast test depends on it.
  bool Supports(const std::string& guid) const override { return guid == kCounterGuid || guid == kNamedGuid; }
  bool Call(const std::string& iface, const std::string& method, NativeCall& c) override {
    ++calls;
    // `iface` is the interface that declares the method, not the type of the variable: Add called
    // on an INamed still arrives as ICounter.
    if (iface == "ICounter" && method == "Add") {
      count += static_cast<int>(c.Int(0));
      return true;
    }
    if (iface == "ICounter" && method == "GetCount") {
      c.ReturnInt(count);
      return true;
    }
    if (iface == "ICounter" && method == "Fetch") {
      // An out parameter is returned by writing to its argument slot.
      c.Arg(0) = MakeStr("fetched");
      return true;
    }
    if (iface == "INamed" && method == "GetName") {
      c.ReturnString("counter");
      return true;
    }
    // False makes the engine raise "Method ... is not implemented" in the script, as happens for
    // Rename.
    return false;
  }
};

// Built on the first call and shared by all later runs.
std::shared_ptr<const Unit> ApiUnit() {
  static std::shared_ptr<const Unit> unit = [] {
    UnitBuilder b("Api");
    // Seek names a type the compiler does not know, `pointer`; the other entries must stay
    // callable all the same.
    b.AddInterface("ICounter", "IUnknown", kCounterGuid,
                   {"Procedure Add( iValue : integer)", "Function GetCount : integer",
                    "Procedure Fetch( out oText : string)", "Function Seek( p : pointer) : integer"});
    b.AddInterface("INamed", "ICounter", kNamedGuid, {"Function GetName : string", "Procedure Rename( iValue : string)"});
    b.AddInterface("IOther", "IUnknown", kOtherGuid, {"Procedure Nothing"});
    return b.Finish();
  }();
  return unit;
}

// The counter is held here as well as by the script's routine, so its totals can be read after the
// run.
struct CounterRun {
  test::Outcome outcome;
  std::shared_ptr<Counter> counter = std::make_shared<Counter>();
};

// With `giveNil` the routine TheCounter returns nil, which gives the script an empty interface
// variable.
CounterRun RunWithCounter(const std::string& source, bool giveNil = false) {
  CounterRun r;
  test::Printed out;
  CompileOptions options = test::OptionsPrintingTo(out);
  options.units.push_back(ApiUnit());
  // The lambda captures its own shared pointer rather than a reference to `r`, a local that is
  // returned.
  auto counter = r.counter;
  options.routines.push_back({"function TheCounter: INamed;", [counter, giveNil](NativeCall& c) {
                                c.ReturnObject(giveNil ? nullptr : counter);
                              }});
  r.outcome = test::CompileAndRun(source, options, out);
  return r;
}

TEST(ScriptInterfaces, CallsThroughTheInterfaceAndItsAncestors) {
  // Add(5) through INamed and Add(2) through ICounter reach the same object, hence 7. The odd
  // spellings getcount and GETNAME check that names ignore case in scripts while Call still
  // receives the declared spelling. Clearing holder.Item after the record copy must leave
  // copy.Item set.
  CounterRun r = RunWithCounter(
      "type\n  THolder = record\n    Item: INamed;\n    Label: string;\n  end;\n"
      "var\n  n: INamed;\n  c: ICounter;\n  s: string;\n  holder, copy: THolder;\nbegin\n  n := TheCounter;\n  n.Add(5);\n  c := n;\n"
      "  c.Add(2);\n  c.Fetch(s);\n  Print(s);\n  Print(n.getcount);\n  Print(N.GETNAME);\n"
      "  n := c as INamed;\n  Print(n.GetName + ' again');\n  Print(Assigned(n));\n  Print(n <> nil);\n"
      "  holder.Item := n;\n  holder.Label := 'held';\n  copy := holder;\n  holder.Item := nil;\n"
      "  Print(copy.Label + ' ' + copy.Item.GetName);\n  Print(holder.Item = nil);\nend.\n");
  EXPECT_EQ(r.outcome.compileErrors, "");
  // The text after << is evaluated only when the check fails, that is, when there is an error to
  // read.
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
    // Only the method without a native entry gets as far as Call. The nil call stops earlier, and
    // the cast asks Supports, which is not counted.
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
  // The first program shows that the unusable entry does not spoil its neighbours; the second,
  // that using it is a compile error at the method's name.
  CounterRun ok = RunWithCounter("var n: INamed;\nbegin\n  n := TheCounter;\n  Print(n.GetCount);\nend.\n");
  EXPECT_EQ(ok.outcome.compileErrors, "");
  CounterRun r = RunWithCounter("var n: INamed;\nbegin\n  n := TheCounter;\n  n.Seek(nil);\nend.\n");
  EXPECT_EQ(r.outcome.compileErrors, "[Error] x.vrs(4:5): Unknown identifier 'Seek'\r\n");
  EXPECT_EQ(r.outcome.printed, "");
}

}  // namespace
}  // namespace velora::script

namespace velora::script {
namespace {

// A native object with an event property (OnChange) that calls the script routine assigned to it,
// while the script runs and after it has ended.
class Watcher : public ScriptObject {
 public:
  ScriptProc onChange;
  bool Supports(const std::string&) const override { return false; }
  bool Call(const std::string&, const std::string& method, NativeCall& c) override {
    // The script's assignment to w.OnChange arrives here as a call of the setter.
    if (method == "SetOnChange") {
      onChange = c.Proc(0);
      return true;
    }
    if (method == "Change") {
      // With no routine assigned nothing is returned explicitly, and the script reads 0.
      if (!onChange.IsEmpty()) {
        Value result;
        // Call reports a script error as a value; throwing it again as NativeError lets the
        // calling script catch it with its own except block.
        if (auto error = onChange.Call({MakeStr(c.String(0))}, &result)) throw NativeError{error->message};
        c.ReturnInt(result.i);
      }
      return true;
    }
    return false;
  }
};

// Keeps the program, the watcher and the output together after the run, because the tests go on
// calling the event and then destroy the program themselves.
struct WatcherRun {
  test::Printed out;
  std::shared_ptr<Watcher> watcher = std::make_shared<Watcher>();
  CompileResult compiled;
  std::optional<RunError> error;
};

std::unique_ptr<WatcherRun> RunWithWatcher(const std::string& source) {
  auto r = std::make_unique<WatcherRun>();
  static std::shared_ptr<const Unit> unit = [] {
    UnitBuilder b("Events");
    b.AddType("TChangeEvent", "function(const iText: string): integer");
    b.AddInterface("IWatcher", "IUnknown", "{0A0B0C0D-0000-4000-8000-000000000010}",
                   {"Procedure SetOnChange( iHandler : TChangeEvent)", "Function Change( iText : string) : integer"});
    return b.Finish();
  }();
  CompileOptions options = test::OptionsPrintingTo(r->out);
  options.units.push_back(unit);
  auto watcher = r->watcher;
  options.routines.push_back({"function TheWatcher: IWatcher;", [watcher](NativeCall& c) { c.ReturnObject(watcher); }});
  r->compiled = Compile(source, options);
  // A source with errors has no program; `error` then stays empty and the test looks at the
  // compile errors.
  if (r->compiled.program) r->error = Run(*r->compiled.program);
  return r;
}

TEST(ScriptMethodReferences, ScriptRoutinesAssignedToEventsOfNativeObjects) {
  // Change returns the length of its text, so 'inside' prints 6, while 'before' prints 0 as no
  // handler is set yet. 'unheard' prints nothing after the nil assignment. The last statement
  // assigns with @, which must work like the plain name and leaves the event set for the checks
  // below.
  auto r = RunWithWatcher(
      "var w: IWatcher;\n  calls: integer;\n"
      "function Changed(const iText: string): integer;\nbegin\n  calls := calls + 1;\n"
      "  Print('changed to ' + iText + ', call ' + IntToStr(calls));\n  if iText = 'bad' then raise Exception.Create('refused');\n"
      "  Result := Length(iText);\nend;\n"
      "begin\n  w := TheWatcher;\n  Print(w.Change('before'));\n  w.OnChange := Changed;\n  Print(w.Change('inside'));\n"
      "  try\n    w.Change('bad');\n  except\n    on E: Exception do Print('caught ' + E.Message);\n  end;\n"
      "  w.OnChange := nil;\n  w.Change('unheard');\n  w.OnChange := @Changed;\nend.\n");
  ASSERT_EQ(r->compiled.ErrorText(), "");
  EXPECT_FALSE(r->error) << r->error->Text();
  EXPECT_EQ(*r->out.text, "0\nchanged to inside, call 1\n6\nchanged to bad, call 2\ncaught refused\n");
  // After the main block: the event runs on its own, with the script's globals as they were left.
  ASSERT_FALSE(r->watcher->onChange.IsEmpty());
  EXPECT_EQ(r->watcher->onChange.Name(), "Changed");
  Value result;
  // No error comes back and the result is 5, the length of 'later'. The script's counter goes on
  // from 2 to 3.
  EXPECT_FALSE(r->watcher->onChange.Call({MakeStr("later")}, &result));
  EXPECT_EQ(result.i, 5);
  auto error = r->watcher->onChange.Call({MakeStr("bad")});
  ASSERT_TRUE(error);
  // With no script around the call to catch it, the exception comes back as an error placed at the
  // raise statement.
  EXPECT_EQ(error->Text(), "Runtime error: (7,25) refused");
  EXPECT_EQ(*r->out.text,
            "0\nchanged to inside, call 1\n6\nchanged to bad, call 2\ncaught refused\nchanged to later, call 3\n"
            "changed to bad, call 4\n");
  // Once the program is gone the reference reaches nothing.
  r->compiled.program.reset();
  auto gone = r->watcher->onChange.Call({MakeStr("x")});
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->message, "The script is gone");
}

TEST(ScriptMethodReferences, OnlyScriptRoutinesOfTheEventsShape) {
  // Wrong takes the right parameter but returns nothing, and IntToStr is not a routine of the
  // script. Both are reported in one compile, at the assigned name.
  auto r = RunWithWatcher(
      "var w: IWatcher;\nprocedure Wrong(const iText: string);\nbegin\nend;\n"
      "begin\n  w := TheWatcher;\n  w.OnChange := Wrong;\n  w.OnChange := IntToStr;\nend.\n");
  EXPECT_EQ(r->compiled.ErrorText(),
            "[Error] x.vrs(7:17): Type mismatch: 'Wrong' where TChangeEvent is expected\r\n"
            "[Error] x.vrs(8:17): Type mismatch: 'IntToStr' where TChangeEvent is expected\r\n");
}

}  // namespace
}  // namespace velora::script
