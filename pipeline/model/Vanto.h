// One input file of a queue or a batch, identified by its path.
#ifndef QUORVANE_VANTO_H
#define QUORVANE_VANTO_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "InputFormat.h"

namespace quorvane {

// The default output folder beside each original or under the imported folder.
inline constexpr const char* kDefaultOutputFolderName = "压缩结果";

struct Vanto {
    // The input file: absolute, symbolic links resolved and standardised by the import.
    std::string source;
    // The dropped or opened folder the import found the file in; absent for a file
    // added by itself.
    std::optional<std::string> folderRoot;
    // Names of the folders between folderRoot and the file's own folder, outermost
    // first; empty for a file directly in folderRoot or added by itself.
    std::vector<std::string> relativeFolders;
    // File size at import time; 0 when it could not be read.
    int64_t bytes = 0;
    // The image has no alpha channel in use.
    bool opaqueSource = false;

    Vanto() = default;
    // opaqueSource absent: computed from the file (recognised by name, then
    // isOpaque); an unrecognised extension gives false.
    Vanto(std::string source, std::optional<std::string> folderRoot, std::vector<std::string> relativeFolders,
          int64_t bytes, std::optional<bool> opaqueSource)
        : source(std::move(source)),
          folderRoot(std::move(folderRoot)),
          relativeFolders(std::move(relativeFolders)),
          bytes(bytes) {
        if (opaqueSource) {
            this->opaqueSource = *opaqueSource;
        } else {
            auto format = inputFormatFromPath(this->source);
            this->opaqueSource = format ? isOpaque(this->source, *format) : false;
        }
    }

    const std::string& id() const { return source; }
    // File name with extension.
    std::string name() const;
    bool comesFromFolder() const { return folderRoot.has_value(); }
    // relativeFolders then name joined with " / "; absent without folderRoot.
    std::optional<std::string> folderLabel() const;
    // outputRoot when given, else "压缩结果" inside folderRoot, or inside the file's
    // own folder when folderRoot is absent.
    std::string outputFolder(const std::optional<std::string>& outputRoot) const;
    // outputFolder, then the format's folder title, then each relative folder.
    std::string targetFolder(const std::optional<std::string>& outputRoot, OutputFormat format) const;

    bool operator==(const Vanto&) const = default;
};

}  // namespace quorvane

#endif
