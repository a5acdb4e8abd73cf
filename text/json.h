// The JSON documents ncdetect writes keep their fields in the order they are set.
#pragma once

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
