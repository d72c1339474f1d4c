/*
 * Turns the argument list into a PreviewRenderOptions value or a one-line reason for refusing it.
 * One pass over the arguments checks each option's value as it is met and collects everything that
 * is not an option as positional. Rules that depend on the mode or on the number of files wait
 * until the pass is over, so options may come in any order. The small parsers at the top return
 * none instead of throwing, and they accept a text only when all of it is a number.
 */
#include "PreviewRenderOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>
#include <utility>

namespace quorvane {

namespace {

// Largest canvas side in points and the largest device pixel ratio accepted.
constexpr int kMaxCanvasSide = 16384;
constexpr double kMaxDevicePixelRatio = 4;
// The window of --batch unless --size says otherwise, in points.
constexpr int kBatchWindowWidth = 1000;
constexpr int kBatchWindowHeight = 760;

// The whole text must be consumed: "12px", an empty text, a leading space or plus sign and a value
// too large for int all give none. "-3" is accepted, so callers check the range themselves.
std::optional<int> parseInt(const std::string& text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// std::stod throws on text that is no number or is out of range, and the catch turns that into
// none. The count of characters used refuses "1.5x", and the finite check refuses "inf" and "nan",
// which std::stod would accept.
std::optional<double> parseDouble(const std::string& text) {
    try {
        size_t used = 0;
        double value = std::stod(text, &used);
        if (used != text.size() || !std::isfinite(value)) return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

// "A<sep>B" as two numbers.
template <typename Parse, typename T = typename std::invoke_result_t<Parse, const std::string&>::value_type>
std::optional<std::pair<T, T>> parsePair(const std::string& text, char separator, Parse parse) {
    // The split is at the first separator: "800x600" gives 800 and 600, while "1x2x3" leaves "2x3"
    // for the second number, which parseInt refuses.
    const size_t at = text.find(separator);
    if (at == std::string::npos) return std::nullopt;
    auto a = parse(text.substr(0, at));
    auto b = parse(text.substr(at + 1));
    if (!a || !b) return std::nullopt;
    return std::make_pair(*a, *b);
}

}  // namespace

std::optional<PreviewRenderOptions> PreviewRenderOptions::parse(const std::vector<std::string>& args,
                                                                std::string* error) {
    PreviewRenderOptions o;
    auto fail = [&](const std::string& why) -> std::optional<PreviewRenderOptions> {
        if (error) *error = why;
        return std::nullopt;
    };
    std::vector<std::string> positional;
    bool sawMode = false;
    bool sawSize = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i on to the value, so the loop does not read it again as an argument of its own.
        // Whatever follows is taken, even with a leading dash: "--divider -1" gets as far as the
        // range check and fails there.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        // The two modes share sawMode with --batch, so naming a second mode is an error, as is
        // repeating the same one.
        if (a == "--load" || a == "--canvas") {
            auto v = value();
            if (!v || sawMode) return fail(a + " needs a file and comes once");
            o.mode = a == "--load" ? Mode::load : Mode::canvas;
            o.input = *v;
            sawMode = true;
        } else if (a == "--batch") {
            if (sawMode) return fail("--batch comes once, without --load or --canvas");
            o.mode = Mode::batch;
            sawMode = true;
        } else if (a == "--formats") {
            auto v = value();
            if (!v) return fail("--formats needs png, webp, jpg or pdf, separated by commas");
            // A later --formats replaces the earlier list instead of adding to it.
            o.formats.clear();
            size_t start = 0;
            // For "png,webp" the pieces are 0 to 3 and 4 to 8; start then becomes 9, past the size
            // of 8, and the loop ends. The comparison includes equality so that an empty text or a
            // trailing comma still hands an empty piece to the format lookup.
            while (start <= v->size()) {
                const size_t end = std::min(v->find(',', start), v->size());
                auto format = outputFormatFromRawValue(std::string_view(*v).substr(start, end - start));
                if (!format) return fail("--formats needs png, webp, jpg or pdf, separated by commas");
                // A format named twice is kept once, at its first place.
                if (std::find(o.formats.begin(), o.formats.end(), *format) == o.formats.end())
                    o.formats.push_back(*format);
                start = end + 1;
            }
        } else if (a == "--open") {
            auto v = value();
            if (!v) return fail("--open needs a format or original");
            if (*v == "original") {
                o.openFormat.reset();
            } else {
                auto format = outputFormatFromRawValue(*v);
                if (!format) return fail("--open needs png, webp, jpg, pdf or original");
                o.openFormat = *format;
            }
        } else if (a == "--preview" || a == "--page") {
            auto v = value();
            auto n = v ? parseInt(*v) : std::nullopt;
            if (!n || *n < 0) return fail(a + " needs a number");
            if (a == "--preview") {
                if (*n < 1) return fail("--preview counts the files from 1");
                o.previewIndex = *n;
            } else {
                // One number fills both fields, since the mode may not be known yet: pageIndex
                // counts from 0 for --load, page from 1 for --batch. Zero is let through here and
                // refused after the loop for a batch.
                o.pageIndex = *n;
                o.page = *n;
            }
        } else if (a == "--quality") {
            auto v = value();
            auto quality = v ? exportQualityFromRawValue(*v) : std::nullopt;
            if (!quality) return fail("--quality needs lossless, balanced or extreme");
            o.quality = *quality;
        } else if (a == "--full") {
            o.fullResolution = true;
            // --full and --max undo each other by setting both fields, so the last one given wins.
            o.maxPixelSize = 0;
        } else if (a == "--max") {
            auto v = value();
            auto n = v ? parseInt(*v) : std::nullopt;
            if (!n || *n < 0) return fail("--max needs a size in pixels");
            o.fullResolution = false;
            o.maxPixelSize = *n;
        } else if (a == "--print") {
            o.printResolution = true;
        } else if (a == "--compressed") {
            auto v = value();
            if (!v) return fail("--compressed needs a file");
            o.compressed = *v;
        } else if (a == "--size") {
            auto v = value();
            auto wh = v ? parsePair(*v, 'x', parseInt) : std::nullopt;
            // Both sides must lie between 1 and 16384, ends included.
            if (!wh || wh->first < 1 || wh->second < 1 || wh->first > kMaxCanvasSide ||
                wh->second > kMaxCanvasSide)
                return fail("--size needs WxH in points");
            o.size = QSize(wh->first, wh->second);
            sawSize = true;
        } else if (a == "--dpr") {
            auto v = value();
            auto r = v ? parseDouble(*v) : std::nullopt;
            if (!r || *r <= 0 || *r > kMaxDevicePixelRatio)
                return fail("--dpr needs a ratio above 0, at most 4");
            o.devicePixelRatio = *r;
        } else if (a == "--divider") {
            auto v = value();
            auto f = v ? parseDouble(*v) : std::nullopt;
            if (!f || *f < 0 || *f > 1) return fail("--divider needs a fraction 0 to 1");
            o.divider = *f;
        } else if (a == "--zoom") {
            auto v = value();
            if (!v) return fail("--zoom needs a scale or fit");
            if (*v == "fit") {
                // Clears a scale given earlier, so the last --zoom decides.
                o.zoom.reset();
            } else {
                auto s = parseDouble(*v);
                if (!s || *s <= 0) return fail("--zoom needs a scale above 0 or fit");
                o.zoom = *s;
            }
        } else if (a == "--at") {
            auto v = value();
            auto xy = v ? parsePair(*v, ',', parseDouble) : std::nullopt;
            if (!xy) return fail("--at needs X,Y in points");
            o.zoomPoint = QPointF(xy->first, xy->second);
        } else if (a == "--single") {
            o.comparing = false;
        } else if (a == "--export") {
            o.openedExport = true;
        } else if (a == "--look") {
            auto v = value();
            if (!v || (*v != "light" && *v != "dark")) return fail("--look needs light or dark");
            o.dark = *v == "dark";
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            // A lone "-" and an empty argument do not get here; they count as positional.
            return fail("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (!sawMode) return fail("--load, --canvas or --batch is needed");
    // These checks need the complete argument list: the mode, the formats and the number of files
    // may each be settled by a later argument.
    if (o.mode == Mode::batch) {
        if (positional.size() < 2) return fail("--batch needs at least one file and the output file");
        if (o.formats.empty()) return fail("--batch needs --formats");
        if (o.page < 1) return fail("--page counts the pages from 1");
        // The last positional is the output and the ones before it are the inputs: "a.png b.png
        // out.png" gives two files. The size check above guarantees at least one.
        o.output = positional.back();
        o.files.assign(positional.begin(), positional.end() - 1);
        // The lower bound of 1 was checked at the option; the upper bound has to wait for the file
        // count. With two files, --preview 3 is refused.
        if (o.previewIndex > static_cast<int>(o.files.size())) return fail("--preview names no file");
        // The struct's default size is the one for --canvas. The flag is needed because an
        // explicit 800x600 could not be told from that default by value.
        if (!sawSize) o.size = QSize(kBatchWindowWidth, kBatchWindowHeight);
        return o;
    }
    if (positional.size() != 1) return fail("one output file is needed");
    o.output = positional.front();
    return o;
}

}  // namespace quorvane
