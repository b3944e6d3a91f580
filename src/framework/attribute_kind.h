// How a standard attribute of items is edited, and the display text of its values.
#pragma once

#include <QString>

#include "framework/enum_helpers.h"

namespace velora {

VELORA_ENUM(TAttributeKind, "ak",
            (akSingleLine, akDropDown, akDropDownList, akMultiLine, akCheck, akDate, akTime,
             akDateTime, akITunesTrackID),
            ("Single-line text field", "Text field with drop-down option list", "Option list",
             "Multi-line text field", "Checkbox", "Date", "Time", "Date and time",
             "iTunes Track ID"))

// The display text of a value: a date in the user's short date format is shown in that format
// ("ddddd"); a date-time in the ISO form of files with "ddddd tt"; anything else unchanged.
QString FormatAttributeValue(TAttributeKind kind, const QString& text);

}  // namespace velora
