// The shared types unit: every declaration registers, enumerations and sets keep the system's
// ordinals and bits, constants hold their values, and scripts use them.
#include <functional>

#include <gtest/gtest.h>

#include "script/import_velora_types.h"
#include "script_support.h"

namespace velora::script {
namespace {

// Registration does not stop at a bad declaration but collects messages, and each one is reported
// as a failure of its own.
TEST(VeloraTypesUnit, RegistersEveryDeclaration) {
  std::vector<Message> errors;
  auto unit = TPSImport_VeloraTypes::Get(&errors);
  ASSERT_TRUE(unit);
  for (const auto& e : errors) ADD_FAILURE() << e.Text();
  // Parsed once per process: every caller gets the same unit.
  EXPECT_EQ(unit, TPSImport_VeloraTypes::Get());
}

// Looks each constant up in the unit directly, without compiling a script, and checks both its
// value and its signedness.
TEST(VeloraTypesUnit, ConstantValues) {
  auto unit = TPSImport_VeloraTypes::Get();
  ASSERT_TRUE(unit);
  struct Case {
    const char* name;
    // 64 bits wide, so that masks such as 0xFFFFFFFF compare as positive numbers.
    int64_t value;
    // Size does not decide this flag: 0x10004 is expected to be unsigned although it would fit a
    // signed integer, while the larger 0x4000000 is signed.
    bool isUnsigned;
  } cases[] = {
      {"MAX_REGION", 255, false},
      {"MIN_REGION", 1, false},
      {"PEAKDATA_LENGTH", 4096, false},
      {"NO_LEVEL", -1000, false},
      {"pidOther", 0x80000000LL, true},
      {"AllPlaylistItemChangedDetails", 0xFFFFFFFFLL, true},
      {"cdDBConnectionDetails", 0x10004, true},
      {"cdOwner", 0x4000000, false},
      {"ntCustom", 128, false},
      {"MIN_DB", -999, false},
      {"DefaultAutoCueThresholdCue", -200, false},
      // Set-named constants hold the bit masks of the sets they name.
      {"AllLogCategories", 127, false},
      {"AllFileImportTasks", 1023, false},
      {"AllInstanceConfigParts", 7, false},
      {"AllCuePositionTypes", 0xFFFF, false},
      {"AllDatabaseSearchFields", 1023, false},
      {"AllPlaylistItemTypes", 0xFFFFFFFFLL, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConstantValue v = FindConstant(*unit, c.name);
    // Ends the whole test, not just this case, so the constants after a missing one are not
    // checked.
    ASSERT_TRUE(v.found);
    EXPECT_EQ(v.integer, c.value);
    EXPECT_EQ(v.isUnsigned, c.isUnsigned);
  }
  // The first entry names std::pair so that the element type of the list can be deduced; the bare
  // braces after it convert to that type.
  for (auto [name, text] : {std::pair{"ccMain", "Velora"}, {"HTTPBearerUser", "___BEARER___"},
                            {"ccScreenObjects", "screenobjects"}, {"ccDefaultDirectories", "defaultdirectories"}}) {
    ConstantValue v = FindConstant(*unit, name);
    EXPECT_TRUE(v.found && v.isString) << name;
    EXPECT_EQ(v.text, text);
  }
  // Case-insensitive names.
  EXPECT_EQ(FindConstant(*unit, "max_region").integer, 255);
}

TEST(VeloraTypesUnit, EnumerationMemberCounts) {
  auto unit = TPSImport_VeloraTypes::Get();
  ASSERT_TRUE(unit);
  const std::pair<const char*, int> counts[] = {
#include "velora_types_counts.inc"
  };
  // Guards the included table itself: a row lost from it would otherwise just mean one enumeration
  // fewer to check.
  EXPECT_EQ(std::size(counts), 64u);
  for (auto [name, count] : counts) EXPECT_EQ(EnumerationSize(*unit, name), count) << name;
}

TEST(VeloraTypesUnit, ScriptsSeeOrdinalsBitsArraysAndRecords) {
  test::Printed out;
  CompileOptions options = test::OptionsPrintingTo(out);
  options.units.push_back(TPSImport_VeloraTypes::Get());
  // The script picks the edges of each type: the last element of the peaks, element [7][23] of the
  // week grid, region 255 in a set of bytes, and ordinal 31, the top bit of a 32-bit set.
  test::Outcome r = test::CompileAndRun(
      "var\n  types: TPlaylistItemTypes;\n  peaks: TPeakData;\n  week: TWeekdayHourFilter;\n"
      "  config: TPlayoutConfig;\n  regions: TSetOfByte;\n  nodes: TDatabaseTreeNodeTypes;\n"
      "begin\n  Print(Ord(psOffAir));\n  Print(Ord(pitCustom3));\n  Print(Ord(ptAnchor));\n"
      "  types := [pitCustom3, pitMusic];\n  Print(pitCustom3 in types);\n  Print(pitVoice in types);\n"
      "  Print(Length(peaks));\n  Print(High(peaks));\n  peaks[4095] := 0.5;\n  Print(FloatToStr(peaks[4095]));\n"
      "  week[7][23] := True;\n  Print(week[7, 23]);\n  Print(Low(week));\n"
      "  SetLength(config.PlayerCount, 2);\n  config.PlayerCount[1] := 3;\n  config.PlaybackControlCount := 2;\n"
      "  Print(config.PlayerCount[1] + config.PlaybackControlCount);\n"
      "  regions := [1, MAX_REGION];\n  Print(MAX_REGION in regions);\n  nodes := [ntCustom];\n"
      "  Print(ntCustom in nodes);\n  Print(ccMain + ' ' + HTTPBearerUser);\n  Print(pidOther);\n"
      "  try\n    raise EMessage.Create('shown as is');\n  except\n    on E: EMessage do Print(E.Message);\n  end;\n"
      "end.\n",
      options, out);
  EXPECT_EQ(r.compileErrors, "");
  EXPECT_FALSE(r.runError);
  // Peaks are indexed from 0 (length 4096, high 4095) but the week from 1. week[7][23] and week[7,
  // 23] are the same element, 5 is 3 + 2 from the record's fields, and pidOther prints as
  // 2147483648 because it is unsigned.
  EXPECT_EQ(r.printed,
            "17\n31\n15\nTRUE\nFALSE\n4096\n4095\n0.5\nTRUE\n1\n5\nTRUE\nTRUE\nVelora ___BEARER___\n2147483648\n"
            "shown as is\n");
}

// Covers both ways registration can fail: a declaration the builder cannot accept, and a call made
// after Finish.
TEST(VeloraTypesUnit, RegistrationErrorsNameTheDeclaration) {
  UnitBuilder builder("Broken");
  EXPECT_TRUE(builder.AddType("TGood", "( gA, gB )"));
  // A refused declaration returns false and leaves a message, and the builder stays usable; the
  // order of the messages is the order of the calls.
  EXPECT_FALSE(builder.AddType("TBad", "set of TNowhere"));
  EXPECT_FALSE(builder.AddInterface("IChild", "IMissing", "{11111111-2222-3333-4444-555555555555}", {}));
  ASSERT_EQ(builder.Errors().size(), 2u);
  EXPECT_EQ(builder.Errors()[0].text, "Unable to register type TBad");
  EXPECT_EQ(builder.Errors()[1].text, "Unknown interface: IMissing");
  // The unit carries its failures: every compilation that uses it fails with them.
  auto unit = builder.Finish();
  ASSERT_TRUE(unit);
  test::Printed out;
  CompileOptions options = test::OptionsPrintingTo(out);
  options.units.push_back(unit);
  // The script uses only TGood, which did register, and still must not run: the unit's messages
  // alone fail the compilation, at 1:1 because they belong to no row of the source.
  test::Outcome r = test::CompileAndRun("begin\n  Print(Ord(gB));\nend.\n", options, out);
  EXPECT_EQ(r.compileErrors,
            "[Error] x.vrs(1:1): Unable to register type TBad\r\n[Error] x.vrs(1:1): Unknown interface: IMissing\r\n");
  EXPECT_EQ(r.printed, "");
  // Registration ends with the unit: a primitive called afterwards fails.
  for (auto late : std::vector<std::function<void()>>{[&] { builder.AddType("TLate", "( lA )"); },
                                                      [&] { builder.AddConstant("LATE", "integer", int64_t{1}); },
                                                      [&] { builder.AddInterface("ILate", "IUnknown", "", {}); }}) {
    try {
      // Each primitive has its own try block, so one that fails to raise does not keep the others
      // from being tested. IUnknown is an accepted parent, so the interface call can fail only
      // because it is late.
      late();
      ADD_FAILURE() << "registered after the unit was finished";
    } catch (const NativeError& e) {
      EXPECT_EQ(e.message, "This function can only be called from within the OnUses event");
    }
  }
}

// Declares IPlaylist twice, first without methods and under another parent, because interfaces may
// have to be named before their full declaration.
TEST(ScriptInterfaces, OneIidConstantPerInterfaceNoneForTypes) {
  UnitBuilder builder("Api");
  ASSERT_TRUE(builder.AddInterface("IPlaylist", "IUnknown", "{aaaaaaaa-0000-0000-0000-000000000001}", {}));
  ASSERT_TRUE(builder.AddType("TThing", "( thOne )"));
  // The parent is spelled in capitals on purpose: interface names are matched without regard to
  // case.
  ASSERT_TRUE(builder.AddInterface("IBase", "IUNKNOWN", "{bbbbbbbb-0000-0000-0000-000000000002}",
                                   {"Function GetCount : integer", "Procedure SetName( iValue : string)"}));
  // The forward declaration above, now in full with another GUID: one constant, the full one's.
  ASSERT_TRUE(builder.AddInterface("IPlaylist", "IBase", "{cccccccc-0000-0000-0000-00000000000c}",
                                   {"Function Seek( p : pointer) : integer", "Procedure Clear"}));
  auto unit = builder.Finish();
  ASSERT_TRUE(unit);
  // The GUID was declared in lower case, and the constant holds it in upper case.
  EXPECT_EQ(FindConstant(*unit, "IID_IPlaylist").text, "{CCCCCCCC-0000-0000-0000-00000000000C}");
  EXPECT_EQ(FindConstant(*unit, "IID_IBase").text, "{BBBBBBBB-0000-0000-0000-000000000002}");
  // An enumeration has no GUID, so no constant is made for it.
  EXPECT_FALSE(FindConstant(*unit, "IID_TThing").found);
  test::Printed out;
  CompileOptions options = test::OptionsPrintingTo(out);
  options.units.push_back(unit);
  // The script sees the same single constant as the direct lookup, here too under a name in
  // different case.
  test::Outcome r = test::CompileAndRun("begin\n  Print(IID_IPLAYLIST);\nend.\n", options, out);
  EXPECT_EQ(r.printed, "{CCCCCCCC-0000-0000-0000-00000000000C}\n");
}

}  // namespace
}  // namespace velora::script
