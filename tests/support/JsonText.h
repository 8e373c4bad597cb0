// Parsing JSON text in tests.
#pragma once

#include <json/json.h>

#include <string>

namespace testsupport {

// The parsed value, or a null value when the text is not JSON.
Json::Value parseJson(const std::string& text);

}  // namespace testsupport
