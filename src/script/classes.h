// The class-library objects scripts create and pass to native methods (streams, fonts), as native
// code sees them: a method whose header takes a TStream or TFont gets the object with
// `NativeCall::Object` and casts it to these classes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "script/engine.h"

namespace velora::script {

// A stream of bytes with a position: memory (TMemoryStream, TStringStream) or a file (TFileStream).
// Failures throw NativeError with the class library's texts.
class ScriptStream : public ScriptObject {
 public:
  bool Supports(const std::string&) const override { return false; }
  bool Call(const std::string& interfaceName, const std::string& method, NativeCall& call) override;
  // Up to `count` bytes from the position on; the position moves past them.
  virtual std::string Read(int64_t count) = 0;
  // Writes at the position (a stream grows as needed); the position moves past them.
  virtual void Write(const std::string& bytes) = 0;
  virtual int64_t Size() = 0;
  virtual void SetSize(int64_t size) = 0;
  int64_t Position() const { return position_; }
  void SetPosition(int64_t position) { position_ = position < 0 ? 0 : position; }
  // The whole content, the position kept.
  std::string Content();

 protected:
  int64_t position_ = 0;
};

std::shared_ptr<ScriptStream> NewMemoryStream(std::string content = {});

// A font's four properties; style bits 0..3 are bold, italic, underline, strike-out.
class ScriptFont : public ScriptObject {
 public:
  std::string name = "Tahoma";
  int32_t size = 8;
  uint32_t style = 0;
  int32_t color = 0;  // black
  bool Supports(const std::string&) const override { return false; }
  bool Call(const std::string& interfaceName, const std::string& method, NativeCall& call) override;
};

}  // namespace velora::script
