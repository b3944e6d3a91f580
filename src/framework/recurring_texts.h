// Texts that recur as stored objects are read: the database every item of a playlist names, the
// attribute most of its items hold. Each would be a QString of its own, an allocation on reading
// and a free on dropping, for the same characters over and over. Here the last text given out at
// a place (a field, a position in a map) is held per thread, and a text read there next with the
// same characters is given out as that same implicitly shared QString; so is one read with the
// characters of a text held lately anywhere (a few hundred of them, found by their bytes). Texts
// of ASCII only are found equal (the others are made anew), and long texts are neither compared
// nor held.
#pragma once

#include <QString>

#include <cstddef>

namespace velora {

// The XML engine's UTF-8 text as XMLTextToString makes it; shared with the text given out for
// the same `place` last on this thread, or with a text held lately, when the bytes are the same.
// `place` is any address that stands for where the text goes (a field's descriptor, say).
QString RecurringXMLText(const void* place, const char* utf8, size_t size);

// The text "name=value" of a map's entry made from the engine's UTF-8 name and (non-empty) value,
// shared likewise with the entry last read at the same position of a map or held lately;
// `nameLength` is the name's length in the text (UTF-16 units).
QString RecurringXMLEntry(size_t position, const char* name, size_t nameSize, const char* value, size_t valueSize,
                          qsizetype& nameLength);

}  // namespace velora
