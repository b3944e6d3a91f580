/*
 * Maps command and cue-position enum values to words, categories and colours by using each value
 * as an index into a constant table. The tables must therefore keep the order of the enums in the
 * header. Cue colours take two steps, from type to category and from category to colour.
 */
#include "framework/command_words.h"

#include "framework/translate.h"

namespace velora {

namespace {

// The command words are the keys with "/" between combined commands and a blank in "PFL ...".
const char* const kCommandWords[] = {
    "(none)",          "START",      "PAUSE",      "STOP",     "FADEOUT",
    "START/PAUSE",     "PAUSE/STOP", "START/PAUSE/STOP", "START/STOP", "START/FADEOUT",
    "PFL ON",          "PFL OFF",    "PFL ON/OFF", "RESET",    "CLOSE"};

const char* const kCartWords[] = {"CLICK",      "START",       "PAUSE",
                                  "STOP",       "FADEOUT",     "START/PAUSE",
                                  "PAUSE/STOP", "START/PAUSE/STOP", "START/STOP",
                                  "START/FADEOUT", "RESET",    "CLOSE"};

// One entry per cue position, in enum order. ptFadeIn, the second, has category 6, which it shares
// with ptFadeOut and ptFadeEnd.
const int kCueCategories[] = {0, 6, 1, 1, 1, 2, 2, 2, 3, 3, 4, 5, 6, 6, 7, 8};

const TColor kCategoryColors[] = {
    RGBToColor(0, 255, 0),     RGBToColor(255, 255, 0),   RGBToColor(255, 0, 255),
    RGBToColor(255, 165, 0),   RGBToColor(128, 128, 0),   RGBToColor(192, 220, 192),
    RGBToColor(166, 202, 240), RGBToColor(255, 0, 0),     RGBToColor(255, 128, 64)};

}  // namespace

QString PlayerCommandToCaption(TPlayerCommand command) {
  if (command == pcNone) return Tr(kCommandWords[0]);
  // Keeps a value cast from an unknown number from reading past the table; the caller gets an
  // empty string.
  if (command < 0 || command >= int(std::size(kCommandWords))) return QString();
  return QString::fromLatin1(kCommandWords[command]);
}

QString CartCommandToString(TCartwallItemCommand command) {
  if (command < 0 || command >= int(std::size(kCartWords))) return QString();
  return QString::fromLatin1(kCartWords[command]);
}

QString CuePositionTypeToCommand(TCuePositionType type) {
  return TEnum<TCuePositionType>::ToKey(type).toUpper();
}

int GetCuePositionCategory(TCuePositionType type) {
  // An unknown type lands in category 0 together with ptCueIn, so it is shown in that group's
  // green, not in black.
  if (type < 0 || type >= int(std::size(kCueCategories))) return 0;
  return kCueCategories[type];
}

TColor GetCuePositionColor(int category) {
  if (category < 0 || category >= int(std::size(kCategoryColors))) return clBlack;
  return kCategoryColors[category];
}

}  // namespace velora
