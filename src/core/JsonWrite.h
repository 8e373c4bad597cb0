// JSON request bodies in the styled writer's layout (three-space indent, " : " between a key and
// its value, members in key order, short arrays of scalars on one line), byte for byte what
// Json::StyledWriter writes, built in one pass into one string: the styled writer copies every
// member name, looks each member up again and returns a copy of its whole document.
#pragma once

#include <json/json.h>

#include <string>

namespace jsonwrite {

// The text Json::StyledWriter().write(value) gives, ending with a line feed. A value that
// carries comments is handed to the styled writer itself.
std::string styled(const Json::Value& value);

}  // namespace jsonwrite
