/*
 * Parses the whole text with a jsoncpp CharReader and returns a null value on any error,
 * discarding the error text.
 */
#include "support/JsonText.h"

#include <memory>

namespace testsupport {

Json::Value parseJson(const std::string& text) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return Json::Value();
    return root;
}

}  // namespace testsupport
