#pragma once
// The fonts and font settings of the widget tests. A widget's size follows the fonts it is drawn
// with, and those come from whatever the machine's fontconfig offers (extra faces of a family, a
// metric-compatible stand-in for "Arial" or "Tahoma", another hinting style, a desktop's font
// settings): a test that measures a layout would measure the machine. So every widget test
// process sees only the faces of the DejaVu family that fonts-dejavu-core installs (scripts/setup
// installs it), every family it does not have drawn as DejaVu Sans, with one fixed rendering
// (greyscale anti-aliasing, slight hinting) and 96 dots per inch, whatever the machine has.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace velora::test {

// The faces of fonts-dejavu-core; the tests need no other.
inline constexpr const char* kTestFontFolder = "/usr/share/fonts/truetype/dejavu";
inline constexpr const char* kTestFontFiles[] = {"DejaVuSans.ttf",      "DejaVuSans-Bold.ttf",
                                                 "DejaVuSansMono.ttf",  "DejaVuSansMono-Bold.ttf",
                                                 "DejaVuSerif.ttf",     "DejaVuSerif-Bold.ttf"};

// The fontconfig configuration of the tests, its cache in `folder`.
inline std::string TestFontConfig(const std::string& folder) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
         "<fontconfig>\n  <dir>" << kTestFontFolder << "</dir>\n  <cachedir>" << folder
      << "/cache</cachedir>\n  <config><rescan><int>0</int></rescan></config>\n"
         "  <selectfont>\n    <acceptfont>\n";
  for (const char* file : kTestFontFiles)
    out << "      <glob>" << kTestFontFolder << "/" << file << "</glob>\n";
  // Everything else in the folder (fonts-dejavu-extra's condensed, light and oblique faces).
  out << "    </acceptfont>\n    <rejectfont><glob>*</glob></rejectfont>\n  </selectfont>\n"
         "  <alias binding=\"same\"><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>\n"
         "  <alias binding=\"same\"><family>serif</family><prefer><family>DejaVu Serif</family></prefer></alias>\n"
         "  <alias binding=\"same\"><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>\n"
         // A family the tests do not have ("Arial", "Tahoma", "Sans Serif") falls back to DejaVu Sans.
         "  <match target=\"pattern\"><edit name=\"family\" mode=\"append_last\"><string>DejaVu Sans</string></edit></match>\n"
         "  <match target=\"font\">\n"
         "    <edit name=\"antialias\" mode=\"assign\"><bool>true</bool></edit>\n"
         "    <edit name=\"hinting\" mode=\"assign\"><bool>true</bool></edit>\n"
         "    <edit name=\"hintstyle\" mode=\"assign\"><const>hintslight</const></edit>\n"
         "    <edit name=\"autohint\" mode=\"assign\"><bool>false</bool></edit>\n"
         "    <edit name=\"rgba\" mode=\"assign\"><const>none</const></edit>\n"
         "    <edit name=\"lcdfilter\" mode=\"assign\"><const>lcdnone</const></edit>\n"
         "    <edit name=\"embeddedbitmap\" mode=\"assign\"><bool>false</bool></edit>\n"
         "    <edit name=\"dpi\" mode=\"assign\"><double>96</double></edit>\n"
         "  </match>\n</fontconfig>\n";
  return out.str();
}

// Whether the faces the tests draw with are installed.
inline bool TestFontsInstalled() {
  for (const char* file : kTestFontFiles)
    if (access((std::string(kTestFontFolder) + "/" + file).c_str(), R_OK) != 0) return false;
  return true;
}

// Before the application object is made: fontconfig reads the tests' configuration (written to a
// folder of this user's, shared by the test processes, which share its cache too), Qt draws at 96
// dots per inch, and no desktop theme or style of the machine takes part. False (and nothing is
// changed) when the faces are missing.
inline bool InstallTestFonts() {
  if (!TestFontsInstalled()) {
    std::fprintf(stderr, "the widget tests' fonts are missing (%s, package fonts-dejavu-core; "
                         "scripts/setup installs it)\n", kTestFontFolder);
    return false;
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/velora-test-fonts-" +
                             std::to_string(getuid());
  mkdir(folder.c_str(), 0700);
  const std::string file = folder + "/fonts.conf";
  const std::string text = TestFontConfig(folder);
  std::ifstream existing(file);
  std::stringstream current;
  current << existing.rdbuf();
  if (current.str() != text) {
    // Written beside and renamed, so that a process starting meanwhile reads a whole file.
    const std::string temporary = file + "." + std::to_string(getpid());
    {
      std::ofstream out(temporary, std::ios::trunc);
      out << text;
    }
    std::rename(temporary.c_str(), file.c_str());
  }
  setenv("FONTCONFIG_FILE", file.c_str(), 1);
  unsetenv("FONTCONFIG_PATH");
  setenv("QT_FONT_DPI", "96", 1);
  unsetenv("QT_QPA_PLATFORMTHEME");
  unsetenv("QT_STYLE_OVERRIDE");
  unsetenv("QT_SCREEN_SCALE_FACTORS");
  unsetenv("QT_ENABLE_HIGHDPI_SCALING");
  unsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
  return true;
}

}  // namespace velora::test
