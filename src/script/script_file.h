// Script files: reading a script's text and resolving the names of its include files.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "script/engine.h"

namespace velora::script {

// The text of a script file as UTF-8: by its byte-order mark (UTF-8, UTF-16), else UTF-8 when the
// bytes are valid UTF-8, else the legacy code page. Nothing when the file cannot be read.
std::optional<std::string> ReadScriptFile(const std::string& fileName);

// The full name of an include: a name starting with exactly "$rootfolder\" lies under
// `rootFolder`; a relative name is relative to the folder of the including file; a full name
// stays as it is. The process's current folder is never used.
std::string ResolveInclude(const std::string& name, const std::string& includingFile, const std::string& rootFolder);

// An include loader on the two above. `allowed` (when set) decides which full names may be read.
IncludeLoader FileIncludeLoader(std::string rootFolder, std::function<bool(const std::string&)> allowed = {});

}  // namespace velora::script
