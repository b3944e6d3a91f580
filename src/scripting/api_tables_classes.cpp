// The native entries whose headers take the class library's objects: fonts the configuration
// reads into and writes from, and streams an XML document loads from and saves to.
#include <QBuffer>

#include "application/ini_configuration.h"
#include "framework/config_string_list.h"
#include "framework/xml_document.h"
#include "script/classes.h"
#include "scripting/api_binding.h"

namespace velora::scripting {

namespace {

std::shared_ptr<script::ScriptStream> StreamArg(script::NativeCall& c, int i) {
  auto stream = std::dynamic_pointer_cast<script::ScriptStream>(c.Object(i));
  if (!stream) throw script::NativeError{"Null Pointer Exception"};
  return stream;
}

}  // namespace

// A TFont argument is the script's object itself: a read fills its four properties in place.
template <>
struct TApiConv<TFontSpec> {
  static std::shared_ptr<script::ScriptFont> Font(script::NativeCall& c, int i) {
    auto font = std::dynamic_pointer_cast<script::ScriptFont>(c.Object(i));
    if (!font) throw script::NativeError{"Null Pointer Exception"};
    return font;
  }
  static TFontSpec From(script::NativeCall& c, int i) {
    auto font = Font(c, i);
    return {QString::fromStdString(font->name), font->size, int(font->style), TColor(font->color)};
  }
  static void Store(script::NativeCall& c, int i, const TFontSpec& v) {
    auto font = Font(c, i);
    font->name = v.Name.toStdString();
    font->size = v.Size;
    font->style = uint32_t(v.Style);
    font->color = int32_t(v.Color);
  }
};

void RegisterClassObjectTables() {
  Bind("IConfigValues", "ReadFont", &IConfigValues::ReadFont);
  Bind("IConfigValues", "WriteFont", &IConfigValues::WriteFont);
  Bind("IConfiguration", "ReadFont", &IConfiguration::ReadFont);
  Bind("IConfiguration", "ReadFontEx", &IConfiguration::ReadFontEx);
  Bind("IConfiguration", "WriteFont", &IConfiguration::WriteFont);

  // A document reads the stream from its position to its end, and writes at the position.
  BindCode<ISXMLDocument>("ISXMLDocument", "LoadFromStream", [](ISXMLDocument& document, script::NativeCall& c) {
    auto stream = StreamArg(c, 0);
    QByteArray bytes = QByteArray::fromStdString(stream->Read(stream->Size() - stream->Position()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    document.LoadFromStream(buffer);
  });
  BindCode<ISXMLDocument>("ISXMLDocument", "SaveToStream", [](ISXMLDocument& document, script::NativeCall& c) {
    auto stream = StreamArg(c, 0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    document.SaveToStream(buffer, c.Bool(1));
    stream->Write(bytes.toStdString());
  });
}

}  // namespace velora::scripting
