// Private copies of original files for the before/after preview, kept in a 0700
// folder "TorvikOriginalPreview-<UUID>" in the temporary folder. The results that
// refer to the copies share ownership; the folder is removed with everything in it
// when the last of them lets go.
#ifndef QUORVANE_PREVIEW_ORIGINAL_SNAPSHOTS_H
#define QUORVANE_PREVIEW_ORIGINAL_SNAPSHOTS_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "WorkFolder.h"

namespace quorvane {

inline constexpr const char* kOriginalPreviewPrefix = "TorvikOriginalPreview-";

class PreviewOriginalSnapshots {
  public:
    // Copies every file of `originals` (cloned where possible): the file at position
    // i becomes "<i>.<its extension as it is>" ("<i>" without an extension). A file
    // that can be neither cloned nor copied is left out. Null for an empty list or
    // when the folder cannot be made. `parent` defaults to the temporary folder.
    static std::shared_ptr<PreviewOriginalSnapshots> make(const std::vector<std::string>& originals,
                                                          const std::string& parent = temporaryDirectory());

    // The private folder holding the copies.
    const std::string& directory() const { return folder_.path(); }
    // Original path -> path of its copy; a path named twice maps to its later copy.
    const std::map<std::string, std::string>& files() const { return files_; }

    PreviewOriginalSnapshots(const PreviewOriginalSnapshots&) = delete;
    PreviewOriginalSnapshots& operator=(const PreviewOriginalSnapshots&) = delete;

  private:
    explicit PreviewOriginalSnapshots(WorkFolder folder) : folder_(std::move(folder)) {}

    WorkFolder folder_;
    std::map<std::string, std::string> files_;
};

}  // namespace quorvane

#endif
