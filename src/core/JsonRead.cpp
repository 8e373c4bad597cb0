#include "core/JsonRead.h"

namespace jsonread {

const Json::Value& member(const Json::Value& obj, const char* key) {
    static const Json::Value null;
    if (!obj.isObject()) return null;
    const Json::Value* found = obj.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : null;
}

std::string str(const Json::Value& obj, const char* key) {
    const Json::Value& v = member(obj, key);
    return v.isString() ? v.asString() : std::string();
}

int32_t i32(const Json::Value& obj, const char* key) {
    const Json::Value& v = member(obj, key);
    return v.isInt() ? v.asInt() : 0;
}

int64_t i64(const Json::Value& obj, const char* key) {
    const Json::Value& v = member(obj, key);
    return v.isInt64() ? v.asInt64() : 0;
}

bool boolean(const Json::Value& obj, const char* key) {
    const Json::Value& v = member(obj, key);
    return v.isBool() ? v.asBool() : false;
}

bool isEmpty(const Json::Value& value) {
    if (value.isNull()) return true;
    if (value.isArray() || value.isObject()) return value.empty();
    return false;
}

}  // namespace jsonread
