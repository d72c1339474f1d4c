/*
 * Finds the desktop entry for Eagle and runs its command with a package. locate goes through the
 * data folders in order and hands the first entry present to usableEntry, which reads it, checks
 * it and returns the parsed command. Only then does locate build an EagleApplication, so open
 * always starts from a command that was accepted, and expands it for the package.
 */
#include "EagleApplication.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include <system_error>

#include "CappedFile.h"
#include "DesktopEntry.h"

namespace quorvane {

namespace {

// The entry at `path` when it is one Eagle can be started from.
std::optional<DesktopExec> usableEntry(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readFileCapped(target.string(), EagleApplication::maximumEntryBytes);
    } catch (...) {
        // A failed read makes the entry unusable; the exception does not reach the caller of
        // locate.
        return std::nullopt;
    }
    const auto entry =
        DesktopEntry::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // A missing Type is an empty optional, which differs from "Application" and is refused as
    // well.
    if (!entry || entry->string("Type") != std::optional<std::string>("Application") ||
        entry->boolean("Hidden"))
        return std::nullopt;
    const auto exec = entry->string("Exec");
    if (!exec) return std::nullopt;
    return DesktopExec::parse(*exec);
}

}  // namespace

std::optional<EagleApplication> EagleApplication::locate(const EagleEnvironment& environment) {
    std::vector<std::filesystem::path> folders{environment.dataHome};
    folders.insert(folders.end(), environment.dataDirs.begin(), environment.dataDirs.end());
    for (const auto& folder : folders) {
        // An empty folder would make the path relative and so search the working directory.
        if (folder.empty()) continue;
        const std::filesystem::path path = folder / "applications" / desktopFileName;
        struct stat st;
        // lstat does not follow links, so a dangling link counts as present and ends the search,
        // where stat would let a later folder answer.
        if (lstat(path.c_str(), &st) != 0) continue;
        // Present: this entry decides, usable or not.
        auto exec = usableEntry(path);
        if (!exec) return std::nullopt;
        return EagleApplication(path, std::move(*exec));
    }
    return std::nullopt;
}

bool EagleApplication::open(const std::filesystem::path& package) const {
    const std::vector<std::string> argv = command(package);
    // There is a first element because DesktopExec::parse refuses a command without a program.
    QString program = QString::fromStdString(argv.front());
    if (!program.contains(QLatin1Char('/'))) {
        // A bare name is searched for in PATH, and an empty result means that no such executable
        // was found.
        program = QStandardPaths::findExecutable(program);
        if (program.isEmpty()) return false;
    } else if (!program.startsWith(QLatin1Char('/'))) {
        return false;  // a relative path names no definite program
    }
    QStringList arguments;
    for (std::size_t i = 1; i < argv.size(); ++i) arguments << QString::fromStdString(argv[i]);
    // Qt reports a failed exec of the detached child as a failed start.
    return QProcess::startDetached(program, arguments, QDir::homePath());
}

}  // namespace quorvane
