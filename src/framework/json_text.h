// JSON text of the persistent storage tree. The written form is fixed because objects are
// compared and hashed by it: members sorted by name (code unit order), numbers in the general
// form with up to 15 significant digits and ".", and optional escaping of everything outside
// printable ASCII. The reader is strict JSON and takes the first complete value.
#pragma once

#include "framework/interface.h"

#include <QString>
#include <QStringView>

namespace velora {

class IPersistentStorage;

QString WriteJSONText(IPersistentStorage& iNode, bool iIndent, bool iEscape);

// Empty when the text holds no valid JSON value at its start.
Ref<IPersistentStorage> ParseJSONText(QStringView iText);

// A double in the general form: fixed-point up to 15 digits before the point and from 0.00001
// on, else exponent form ("1E20", "1.5E-7"); never depends on the locale. Not-a-number and
// infinities, which JSON cannot carry, give the empty text.
QString FormatGeneralFloat(double iValue);

}  // namespace velora
