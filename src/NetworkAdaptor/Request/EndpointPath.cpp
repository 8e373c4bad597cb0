#include "NetworkAdaptor/Request/EndpointPath.h"

#include "NetworkAdaptor/Request/DataConvertor.h"

std::string endpoint::expandWith(const std::string& path,
                                 const std::function<bool(const std::string&, std::string&)>& field) {
    std::string out;
    out.reserve(path.size());
    size_t at = 0;
    while (at < path.size()) {
        const size_t open = path.find('{', at);
        const size_t close = open == std::string::npos ? std::string::npos : path.find('}', open);
        if (close == std::string::npos) break;
        out.append(path, at, open - at);
        std::string text;
        if (field(path.substr(open + 1, close - open - 1), text)) {
            out += DataConvertor::percentEncode(text, DataConvertor::PercentForm::PathSegment);
        } else {
            out.append(path, open, close + 1 - open);
        }
        at = close + 1;
    }
    out.append(path, at, std::string::npos);
    return out;
}
