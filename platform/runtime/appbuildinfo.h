#pragma once
// What the build gives every executable (cmake/AppProperties.cmake): kept
// free of Qt, since each executable compiles its own definition of it.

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

} // namespace runtime
