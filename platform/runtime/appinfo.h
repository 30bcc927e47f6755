#pragma once
// Application properties: executable name, title, product name and version
// come from the build (cmake/AppProperties.cmake); the program folder is the
// folder of the running executable.

#include <QString>

namespace runtime {

struct AppBuildInfo {
    const char* exeName;
    const char* title;
    const char* productName;
    int major;
    int minor;
    int revision;
};

// Provided by every executable through app_properties() in CMake.
const AppBuildInfo& appBuildInfo();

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
