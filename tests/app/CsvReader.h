#pragma once
// A reader of one CSV record with a chosen separator, written from the common CSV rules: a field
// in double quotes may hold separators, line breaks and doubled quotes; other fields are taken as
// they stand. Used to read the copy log back as a spreadsheet would.

#include <optional>
#include <string>
#include <vector>

namespace apptest {

// The fields of one record (the text holds the record without its final line break); nothing
// when the text is no well-formed record.
inline std::optional<std::vector<std::string>> ReadCsvRecord(const std::string& text, char separator) {
    std::vector<std::string> fields(1);
    size_t i = 0;
    bool fieldStart = true;
    while (i < text.size()) {
        const char c = text[i];
        if (fieldStart && c == '"') {
            // Quoted field: up to the lone closing quote, which must end the field.
            ++i;
            for (;;) {
                if (i >= text.size()) return std::nullopt;
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        fields.back() += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                fields.back() += text[i++];
            }
            if (i < text.size() && text[i] != separator) return std::nullopt;
            fieldStart = false;
            continue;
        }
        if (c == separator) {
            fields.emplace_back();
            fieldStart = true;
        } else {
            if (c == '"' || c == '\r' || c == '\n') return std::nullopt;  // only allowed inside quotes
            fields.back() += c;
            fieldStart = false;
        }
        ++i;
    }
    return fields;
}

}  // namespace apptest
