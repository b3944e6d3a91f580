// Which script files may run: those whose real path (links resolved, ".." removed) lies in the root
// folder's "Scripts" folder, in the folder configured for script runs, or in a folder the operator
// allowed (category "scripting", section "Options", "AllowedScriptFolders", folders separated by
// ";"). Scripts are the local administrator's programs; a file dropped anywhere else, named by a
// remote command or a file from elsewhere, is not run.
#pragma once

#include <QString>
#include <QStringList>

#include "framework/instance_data.h"

namespace velora {
class IInstanceServices;
}

namespace velora::scripting {

// The instance's services; null without an instance.
IInstanceServices* ServicesOfInstance(const Ref<IInstanceData>& iInstance);

inline const QString kScriptingCategory = QStringLiteral("scripting");

// The root folder's "Scripts" folder, made when it is missing; empty without a root folder.
QString ScriptsFolder(const Ref<IInstanceData>& iInstance);
// The full name of a script named by a command, an action or a script: a relative name (either
// slash) lies in the first of the folder for script runs (configured, or where the last "Run
// Script" dialog ended), the "Scripts" folder and the root folder that holds it. Full names stay
// as they are.
QString ResolveScriptFile(const Ref<IInstanceData>& iInstance, const QString& iFilename);
// The folders a script may run from, as real paths.
QStringList AllowedScriptFolders(const Ref<IInstanceData>& iInstance);
// Whether the file exists and its real path lies in one of those folders.
bool IsScriptFileAllowed(const Ref<IInstanceData>& iInstance, const QString& iFilename);
// Adds the folder of the file to "AllowedScriptFolders" (the operator allowed it).
void AllowScriptFileFolder(const Ref<IInstanceData>& iInstance, const QString& iFilename);

}  // namespace velora::scripting
