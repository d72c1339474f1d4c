#include "EngineJobResult.h"

#include <cstdio>

#include "JsonValue.h"

namespace quorvane {

namespace {

bool isAbsent(const JsonValue* value) {
    return value == nullptr || value->kind == JsonValue::Kind::null;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace

std::optional<std::vector<EngineJobResult>> decodeEngineReport(std::string_view text) {
    auto document = parseJson(text);
    if (!document || document->kind != JsonValue::Kind::array) return std::nullopt;
    std::vector<EngineJobResult> entries;
    for (const JsonValue& element : document->array) {
        if (element.kind != JsonValue::Kind::object) return std::nullopt;
        EngineJobResult entry;
        const JsonValue* fallback = element.member("originalSizeFallback");
        if (!fallback || fallback->kind != JsonValue::Kind::boolean) return std::nullopt;
        entry.originalSizeFallback = fallback->boolean;
        const JsonValue* error = element.member("error");
        if (!isAbsent(error)) {
            if (error->kind != JsonValue::Kind::string) return std::nullopt;
            entry.error = error->string;
        }
        const JsonValue* inputBytes = element.member("inputBytes");
        if (!isAbsent(inputBytes)) {
            auto value = inputBytes->integer();
            if (!value) return std::nullopt;
            entry.inputBytes = *value;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string encodeEngineReport(const std::vector<EngineJobResult>& entries) {
    std::string out = "[";
    for (size_t i = 0; i < entries.size(); ++i) {
        const EngineJobResult& entry = entries[i];
        if (i) out += ",";
        out += "{";
        if (entry.error) out += "\"error\":" + quoted(*entry.error) + ",";
        out += std::string("\"originalSizeFallback\":") + (entry.originalSizeFallback ? "true" : "false");
        if (entry.inputBytes) out += ",\"inputBytes\":" + std::to_string(*entry.inputBytes);
        out += "}";
    }
    return out + "]";
}

}  // namespace quorvane
