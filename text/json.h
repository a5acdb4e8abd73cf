// The JSON documents ncdetect writes keep their fields in the order they are set.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>

#include "text/utf8.h"

using Json = nlohmann::ordered_json;

// `doc` with every string and every key as UTF-8 (MendedUtf8): names and strings from the machine's registry
// are bytes, and JSON holds characters.
inline Json MendedJson(const Json& doc) {
    switch (doc.type()) {
        case Json::value_t::string: return MendedUtf8(doc.get_ref<const std::string&>());
        case Json::value_t::array: {
            Json mended = Json::array();
            for (const Json& entry : doc) mended.push_back(MendedJson(entry));
            return mended;
        }
        case Json::value_t::object: {
            Json mended = Json::object();
            for (const auto& [key, value] : doc.items()) mended[MendedUtf8(key)] = MendedJson(value);
            return mended;
        }
        default: return doc;
    }
}

// The version of the documents' schema, which every document gives first.
constexpr int JSON_SCHEMA_VERSION = 1;

// The one way a document leaves ncdetect: its schema's version first, mended, indented by two, and a line end.
inline void WriteJson(std::ostream& out, const Json& doc) {
    Json versioned{{"schemaVersion", JSON_SCHEMA_VERSION}};
    for (const auto& [key, value] : doc.items()) versioned[key] = value;
    out << MendedJson(versioned).dump(2) << "\n";
}
