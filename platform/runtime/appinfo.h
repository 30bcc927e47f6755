#pragma once
// Application properties: executable name, title, product name and version
// come from the build (cmake/AppProperties.cmake); the program folder is the
// folder of the running executable.

#include "platform/runtime/appbuildinfo.h"

#include <QString>

namespace runtime {

struct AppInfo {
    QString exeName;
    QString title;
    QString productName;
    int major = 0;
    int minor = 0;
    int revision = 0;
    QString path; // program folder, without a trailing separator
};

AppInfo appInfo();

// Tests run procedures outside a copied program folder: they point the
// program folder somewhere else. An empty text restores the real folder.
void setProgramFolderOverride(const QString& folder);

} // namespace runtime
