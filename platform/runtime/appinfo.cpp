/*
 * Assembles AppInfo from the build-time AppBuildInfo, converting its UTF-8 texts, and adds the
 * program folder, which is the override when one is set and otherwise the folder of the running
 * executable.
 */
#include "platform/runtime/appinfo.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace runtime {

namespace {

QString& folderOverride()
{
    static QString folder;
    return folder;
}

QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object, the last segment of /proc/self/exe's canonical path is
    // dropped, e.g. /opt/app/bin/tool gives /opt/app/bin.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

} // namespace

AppInfo appInfo()
{
    const AppBuildInfo& b = appBuildInfo();
    AppInfo info;
    info.exeName = QString::fromUtf8(b.exeName);
    info.title = QString::fromUtf8(b.title);
    info.productName = QString::fromUtf8(b.productName);
    info.major = b.major;
    info.minor = b.minor;
    info.revision = b.revision;
    // An empty override means the real folder is used.
    info.path = folderOverride().isEmpty() ? executableFolder() : folderOverride();
    return info;
}

void setProgramFolderOverride(const QString& folder)
{
    folderOverride() = folder;
}

} // namespace runtime
