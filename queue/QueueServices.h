// The collaborators of the queue model that it does not own: the clock, the
// random source, the pipeline's import and batch runner, the open panel and the
// file manager. The window passes the standard ones (and its own panel and file
// manager); tests pass fakes. Every collaborator must outlive the queue model and
// every task it started.
#ifndef QUORVANE_QUEUE_SERVICES_H
#define QUORVANE_QUEUE_SERVICES_H

#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BatchRequest.h"
#include "Executor.h"
#include "ImportResult.h"
#include "OutputFormat.h"
#include "ResultReplacement.h"
#include "VantoResult.h"

namespace quorvane {

// Wall-clock time as the history files store it, and the system's uptime that
// progress and durations are measured in.
class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds (with fraction) since 2001-01-01 00:00:00 UTC.
    virtual double now() const = 0;
    // Nanoseconds of a monotonic clock (the system's uptime); never goes back.
    virtual uint64_t uptimeNanoseconds() const;
};

class RandomSource {
  public:
    virtual ~RandomSource() = default;
    // A new random (version 4) UUID.
    virtual QUuid newUUID() = 0;
    // A uniformly random integer in 0 ... bound - 1; 0 when bound < 1.
    virtual int64_t uniform(int64_t bound);
};

// The pipeline's import and its source-format probe. Called from worker threads,
// one call at a time per import; must not touch the queue model.
class ImportService {
  public:
    virtual ~ImportService() = default;
    virtual ImportResult importItems(const std::vector<std::string>& paths,
                                     const std::optional<std::string>& outputRoot) = 0;
    // The format shared by all the files (see SourceFormatProbe.h), or nothing.
    virtual std::optional<OutputFormat> commonSourceFormat(const std::vector<Vanto>& vantos) = 0;
};

// A batch started by a BatchRunner.
class RunningBatch {
  public:
    virtual ~RunningBatch() = default;
    // No further image is admitted; running images finish and still report.
    virtual void cancel() = 0;
};

// The pipeline's batch runner (Batch::run with the standard services).
class BatchRunner {
  public:
    virtual ~BatchRunner() = default;
    virtual std::shared_ptr<RunningBatch> run(BatchRequest request, BatchCallbacks callbacks,
                                              Executor& executor, std::function<void()> onFinished) = 0;
};

// The pipeline's later replacement of an original by a deferred offer of a
// finished batch (ReplaceFromResult.h). Called from a worker thread, one
// replacement at a time; must not touch the queue model.
class OriginalReplacer {
  public:
    virtual ~OriginalReplacer() = default;
    // The file's new result: its exports show where the output lies now (at the
    // original's path when it was replaced); preservedOriginal carries the reason
    // when the original was kept.
    virtual VantoResult replaceFromResult(const ResultReplacement& replacement) = 0;
};

// What an open panel is asked to show.
struct OpenPanelRequest {
    QString title;
    // The text of the confirm button.
    QString prompt;
    bool choosesFiles = true;
    bool choosesFolders = false;
    bool allowsMultipleSelection = false;
    bool canCreateFolders = false;
    // File-name extensions (lower case, without dot) the panel offers; empty: any.
    QStringList allowedExtensions;
    // The folder the panel opens in; none: the panel's own default.
    std::optional<QString> startFolder;
};

// The window's open panel: shown as a sheet on the key window, else the main
// window, else free-standing.
class OpenPanel {
  public:
    virtual ~OpenPanel() = default;
    // onConfirm runs on the main thread with the chosen paths, only when the user
    // confirms; nothing runs on cancel.
    virtual void present(const OpenPanelRequest& request,
                         std::function<void(const QStringList& paths)> onConfirm) = 0;
};

// The desktop's file manager, for revealing outputs (DesktopFileManager.h is the
// standard one).
class FileManager {
  public:
    virtual ~FileManager() = default;
    virtual void openFolder(const QString& path) = 0;
    // Shows the files selected in their folder.
    virtual void showFiles(const QStringList& paths) = 0;
};

// The standard collaborators.
Clock& systemClock();
RandomSource& systemRandomSource();
ImportService& pipelineImport();
BatchRunner& pipelineBatchRunner();
OriginalReplacer& pipelineReplacer();

struct QueueServices {
    // Null entries are replaced by the standard collaborators above; a null panel
    // or file manager means there is none (the actions that need it do nothing).
    Clock* clock = nullptr;
    RandomSource* random = nullptr;
    ImportService* import = nullptr;
    BatchRunner* batchRunner = nullptr;
    OriginalReplacer* replacer = nullptr;
    OpenPanel* openPanel = nullptr;
    FileManager* fileManager = nullptr;
    // Names the application's data folder, which holds the default history folder
    // (see defaultHistoryDirectory).
    QString bundleIdentifier{};
};

}  // namespace quorvane

#endif
