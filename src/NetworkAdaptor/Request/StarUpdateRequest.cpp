#include "NetworkAdaptor/Request/StarUpdateRequest.h"

void CStarUpdateRequest::readMore(const Json::Value& root, ST_NET_RESPONSE_STAR_UPDATE& response) {
    // The generic read took every element of "resultList", in order, as one outcome.
    const Json::Value& list = jsonread::member(root, "resultList");
    if (!list.isArray()) return;
    for (Json::ArrayIndex i = 0; i < list.size() && i < response.resultList.size(); ++i)
        response.resultList[i].lastModified = jsonread::i32(list[i], "lastModified");
}
