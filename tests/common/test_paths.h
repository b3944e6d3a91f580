// Where the tests find the build's own programs and the checkout's data files. The paths are
// defined in a small file generated for each test program (velora_test_paths in
// cmake/VeloraTargets.cmake), not as compile definitions of the test files that use them: a
// checkout's absolute path on a large file's command line keeps ccache from reusing its object in
// a clone elsewhere, so every fresh clone compiled those files again.
#pragma once

namespace velora::test::paths {
extern const char kProgram[];                        // the velora program
extern const char kExitHelper[];                     // ends while a message thread is in its handler
extern const char kCrashHelper[];                    // dies in the ways the crash reporter reports
extern const char kStereoToolStandIn[];              // the stand-in for the Stereo Tool library
extern const char kStereoToolStandInWithoutEditor[];  // the same, built without an editor
extern const char kSourceDir[];                      // the checkout's src/
extern const char kGuiTestData[];                    // tests/gui/data
extern const char kPlayoutUiTestData[];              // tests/playout_ui/data
extern const char kScriptPrograms[];                 // tests/script/programs
extern const char kUnimplementedList[];              // src/scripting/units/unimplemented.txt
extern const char kDBScriptUnitsExpected[];          // tests/scripting/db_units_expected.txt
extern const char kVrsRun[];                         // the script runner
}  // namespace velora::test::paths
