/*
 * Turns an argument list into one batch, runs it to its end and reduces the outcome to an exit
 * status. Two parsers, one per mode, fill the same record; the shared runner imports its paths,
 * removes repeated sources and starts the batch on a local run loop. Results come back in
 * completion order, so the printer holds them until their turn, writes successes and failures to
 * separate streams and remembers whether anything failed.
 */
#include "CommandLine.h"

#include <signal.h>
#include <sys/stat.h>

#include <unordered_map>
#include <variant>

#include "Batch.h"
#include "ExportChoice.h"
#include "Import.h"
#include "Paths.h"
#include "RunLoop.h"
#include "TerminationSignals.h"

namespace quorvane {

namespace {

struct ParsedBatch {
    ExportChoice choice = ExportChoice::png;
    bool fullPower = false;
    ExportQuality quality = ExportQuality::balanced;
    std::optional<std::string> outputRoot;
    std::vector<std::string> inputs;
};

void writeLine(FILE* stream, const std::string& line) {
    fwrite(line.data(), 1, line.size(), stream);
    fputc('\n', stream);
}

// The "--compress" grammar: options only at the third position, in this order.
// Returns the exit status of a usage error, or the parsed batch.
std::variant<int, ParsedBatch> parseCompress(std::vector<std::string> a, FILE* err) {
    ParsedBatch parsed;
    // Each option found is erased, so the next one moves to index 2: "png --full-power --quality
    // balanced out x.png" shrinks to "png out x.png", and the size checks below count only what
    // remains.
    if (a.size() >= 3 && a[2] == "--full-power") {
        a.erase(a.begin() + 2);
        parsed.fullPower = true;
    }
    if (a.size() >= 4 && a[2] == "--quality") {
        auto quality = exportQualityFromRawValue(a[3]);
        if (!quality) {
            writeLine(err, kInvalidQualityText);
            return 2;
        }
        parsed.quality = *quality;
        a.erase(a.begin() + 2, a.begin() + 4);
    }
    auto choice = a.size() >= 4 ? exportChoiceFromRawValue(a[1]) : std::nullopt;
    if (!choice) {
        writeLine(err, kUsageText);
        return 2;
    }
    parsed.choice = *choice;
    // A dash leaves the root absent, which selects the default folder beside each image.
    if (a[2] != "-") parsed.outputRoot = resolvingSymlinks(a[2]);
    // Inputs keep their "..": the import resolves them after the links before them.
    for (size_t i = 3; i < a.size(); ++i) parsed.inputs.push_back(absolutePath(a[i]));
    return parsed;
}

// The Eagle mode's checks and choice of format; nothing means exit 2 silently.
std::optional<ParsedBatch> parseEagle(const std::vector<std::string>& a) {
    if (a.size() != 3) return std::nullopt;
    std::string file = absolutePath(a[1]);
    std::string folder = absolutePath(a[2]);
    struct stat st;
    // The file itself must be a regular file, not a link to one.
    if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // stat follows links, so a link to a folder is accepted here.
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    auto input = inputFormatFromPath(file);
    if (!input) return std::nullopt;
    ParsedBatch parsed;
    // PNG, WebP and JPEG keep their format and documents go to PDF; other images become JPEG only
    // when opaque, since JPEG has no transparency.
    if (isDocument(*input))
        parsed.choice = ExportChoice::pdf;
    else if (*input == InputFormat::png)
        parsed.choice = ExportChoice::png;
    else if (*input == InputFormat::webp)
        parsed.choice = ExportChoice::webp;
    else if (*input == InputFormat::jpeg)
        parsed.choice = ExportChoice::jpeg;
    else
        parsed.choice = isOpaque(file, *input) ? ExportChoice::jpeg : ExportChoice::png;
    // The folder is taken as the output root directly; it never goes back through
    // the option parser, so a folder named "-" or "--full-power" means only itself.
    parsed.outputRoot = resolvingSymlinks(folder);
    parsed.inputs = {file};
    return parsed;
}

int runBatch(const ParsedBatch& parsed, const std::optional<CompressionEngine>& engine,
             CommandLineEnvironment& env) {
    // A closed pipe must surface as a write error (exit 1), not end the process
    // half-way through the batch.
    signal(SIGPIPE, SIG_IGN);
    // From here on SIGINT and SIGTERM stop the batch in order (before any thread
    // of the batch starts, so that none of them takes the signals).
    TerminationSignals termination(env.out);

    ImportResult imported = importItems(parsed.inputs, parsed.outputRoot);
    // Skipped inputs already settle the status at 1, yet the images that were found still run.
    int status = (imported.skipped > 0 || imported.vantos.empty()) ? 1 : 0;
    std::vector<Vanto> vantos = deduplicated(imported.vantos);

    BatchRequest request;
    request.vantos = vantos;
    request.formats = formats(parsed.choice);
    request.outputRoot = parsed.outputRoot;
    request.quality = parsed.quality;
    request.fullPower = parsed.fullPower;
    if (engine) {
        request.parameters = engine->parameters;
        if (engine->executable) request.engine = *engine->executable;
    } else {
        qv_default_strategy(&request.parameters);
    }

    RunLoop loop;
    // The printer keeps a reference to vantos and looks images up by result index, so this list
    // must stay alive and in the same order as the request's copy.
    ResultPrinter printer(vantos, env.out, env.err);
    BatchCallbacks callbacks;
    callbacks.onResult = [&](size_t index, const VantoResult& result) { printer.receive(index, result); };
    // The callbacks refer to locals of this function, so it must not return before the end of the
    // batch stops the loop.
    auto batch =
        Batch::run(std::move(request), std::move(callbacks), loop, env.services, [&] { loop.stop(); });
    loop.run();

    if (printer.sawFailure()) status = 1;
    // Output is buffered, so a write may fail only at this flush; ferror also catches a failure
    // from an earlier line.
    if (fflush(env.out) != 0 || ferror(env.out)) status = 1;
    return status;
}

}  // namespace

std::string terminalSafe(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += '?';  // a C1 control character, U+0080..U+009F
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::vector<Vanto> deduplicated(const std::vector<Vanto>& vantos) {
    std::unordered_map<std::string, size_t> chosen;
    for (size_t i = 0; i < vantos.size(); ++i) {
        auto [it, fresh] = chosen.emplace(vantos[i].source, i);
        if (fresh) continue;
        const Vanto& current = vantos[it->second];
        const Vanto& later = vantos[i];
        // The longer folder chain wins, and a tie keeps the earlier entry. For a.png, b.png, then
        // a.png again from a folder, the output is a.png with the folder's details, then b.png.
        if (later.comesFromFolder() &&
            (!current.comesFromFolder() || later.relativeFolders.size() > current.relativeFolders.size()))
            it->second = i;
    }
    std::vector<Vanto> out;
    std::unordered_map<std::string, bool> placed;
    for (const auto& v : vantos) {
        if (placed[v.source]) continue;
        placed[v.source] = true;
        out.push_back(vantos[chosen[v.source]]);
    }
    return out;
}

void ResultPrinter::receive(size_t index, const VantoResult& result) {
    pending_.emplace(index, result);
    // If results arrive as 2, 0, 1, the first waits, 0 prints at once, and 1 releases both 1 and
    // 2. The lookup is repeated each time because erasing the entry invalidates the iterator.
    for (auto it = pending_.find(next_); it != pending_.end(); it = pending_.find(next_)) {
        VantoResult ready = std::move(it->second);
        pending_.erase(it);
        print(next_, ready);
        ++next_;
    }
}

void ResultPrinter::print(size_t index, const VantoResult& result) {
    const Vanto& vanto = vantos_[index];
    for (const auto& entry : result.exports) {
        // An export needs both a destination and a size to count as done; one failed format does
        // not stop the image's other formats from printing.
        if (!entry.destination || !entry.bytes) {
            std::string line = terminalSafe(vanto.name()) + " [" + std::string(title(entry.format)) +
                               "]: " + terminalSafe(entry.error.value_or(kExportFailedText));
            writeLine(err_, line);
            fflush(err_);
            sawFailure_ = true;
            continue;
        }
        // Fields are separated by tabs, so the path goes through terminalSafe: a tab or newline in
        // it would otherwise add a field or a line.
        std::string line = std::string(fileExtension(entry.format)) + "\t" +
                           std::to_string(entry.inputBytes.value_or(vanto.bytes)) + "\t" +
                           std::to_string(*entry.bytes) + "\t" +
                           (entry.originalSizeFallback ? "copy" : "compressed") + "\t" +
                           terminalSafe(*entry.destination);
        writeLine(out_, line);
    }
}

std::optional<int> runCommandLine(const std::vector<std::string>& arguments,
                                  CommandLineEnvironment& environment) {
    if (!arguments.empty() && arguments[0] == "--eagle-compress") {
        auto parsed = parseEagle(arguments);
        if (!parsed) return 2;
        // The engine is read only after the arguments pass, so a usage error never asks for it.
        CompressionEngine engine =
            environment.currentEngine ? environment.currentEngine() : CompressionEngine::builtIn();
        return runBatch(*parsed, engine, environment);
    }
    if (!arguments.empty() && arguments[0] == "--compress") {
        auto parsed = parseCompress(arguments, environment.err);
        if (auto* status = std::get_if<int>(&parsed)) return *status;
        return runBatch(std::get<ParsedBatch>(parsed), std::nullopt, environment);
    }
    return std::nullopt;
}

}  // namespace quorvane
