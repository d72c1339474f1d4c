/*
 * Connects the queue's service interfaces to the real clock, random generator and pipeline
 * functions. Each adapter forwards its call and holds no state, except the running-batch handle,
 * which shares ownership of its Batch. Accessors at the end hand out one instance per service,
 * created on first use, so callers get references they must not delete.
 */
#include "QueueServices.h"

#include <QRandomGenerator>

#include <chrono>

#include "Batch.h"
#include "Import.h"
#include "ReplaceFromResult.h"
#include "SourceFormatProbe.h"

namespace quorvane {

namespace {

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateOffset = 978307200.0;

class SystemClock : public Clock {
  public:
    double now() const override {
        auto since = std::chrono::system_clock::now().time_since_epoch();
        // Shifts the Unix count to the 2001 epoch: at 978307205 Unix seconds this returns 5.
        return std::chrono::duration<double>(since).count() - kReferenceDateOffset;
    }
};

class SystemRandomSource : public RandomSource {
  public:
    QUuid newUUID() override { return QUuid::createUuid(); }
};

class PipelineImport : public ImportService {
  public:
    ImportResult importItems(const std::vector<std::string>& paths,
                             const std::optional<std::string>& outputRoot) override {
        // The qualifier is needed: a bare importItems here names this member function and would
        // call itself.
        return quorvane::importItems(paths, outputRoot);
    }
    std::optional<OutputFormat> commonSourceFormat(const std::vector<Vanto>& vantos) override {
        return quorvane::commonSourceFormat(vantos);
    }
};

class PipelineReplacer : public OriginalReplacer {
  public:
    VantoResult replaceFromResult(const ResultReplacement& replacement) override {
        return quorvane::replaceFromResult(replacement);
    }
};

class PipelineRunningBatch : public RunningBatch {
  public:
    explicit PipelineRunningBatch(std::shared_ptr<Batch> batch) : batch_(std::move(batch)) {}
    void cancel() override { batch_->cancel(); }

  private:
    // Keeps the batch object alive for as long as a caller holds the handle.
    std::shared_ptr<Batch> batch_;
};

class PipelineBatchRunner : public BatchRunner {
  public:
    std::shared_ptr<RunningBatch> run(BatchRequest request, BatchCallbacks callbacks, Executor& executor,
                                      std::function<void()> onFinished) override {
        return std::make_shared<PipelineRunningBatch>(Batch::run(std::move(request), std::move(callbacks),
                                                                 executor, BatchServices::standard(),
                                                                 std::move(onFinished)));
    }
};

}  // namespace

uint64_t Clock::uptimeNanoseconds() const {
    // steady_clock is not affected by changes to the wall clock, so differences between two
    // readings stay meaningful; the value itself is no date.
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

int64_t RandomSource::uniform(int64_t bound) {
    // Besides answering 0, this keeps a negative bound from turning into a huge unsigned one in
    // the cast below.
    if (bound < 1) return 0;
    return static_cast<int64_t>(QRandomGenerator::global()->bounded(static_cast<quint64>(bound)));
}

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

RandomSource& systemRandomSource() {
    static SystemRandomSource random;
    return random;
}

ImportService& pipelineImport() {
    static PipelineImport import;
    return import;
}

BatchRunner& pipelineBatchRunner() {
    static PipelineBatchRunner runner;
    return runner;
}

OriginalReplacer& pipelineReplacer() {
    static PipelineReplacer replacer;
    return replacer;
}

}  // namespace quorvane
