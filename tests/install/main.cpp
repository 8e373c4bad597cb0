// Prints the hosts and ports of a farm through the installed library's public API.
#include <drivenet/drivenet.h>

#include <cstdio>
#include <cstdlib>

// Sets the farm from the first argument, or the global farm when there is none, then prints the
// farm number, one line per host kind and the MD5 digest of a fixed string, so the output can be
// compared line by line.
int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, so a bad argument selects farm 0 instead of
    // failing.
    const int farm = argc > 1 ? std::atoi(argv[1]) : SERVER_TYPE_GLOBAL;
    CNetworkInterface::setServerType(static_cast<Server_Type>(farm));
    std::printf("farm %d\n", static_cast<int>(CNetworkInterface::getServerType()));
    std::printf("main %s\n", CNetworkInterface::getMainServerHostURL().c_str());
    std::printf("api %s\n", CNetworkInterface::getAPIHostURL().c_str());
    std::printf("upload %s\n", CNetworkInterface::getUploadHostURL().c_str());
    std::printf("download %s\n", CNetworkInterface::getDownloadHostURL().c_str());
    std::printf("polling %s:%u\n", CNetworkInterface::getPollingHost().c_str(),
                static_cast<unsigned>(CNetworkInterface::getPollingPort()));
    std::printf("push %s:%u\n", CNetworkInterface::getPushHost().c_str(),
                static_cast<unsigned>(CNetworkInterface::getPushPort()));
    std::printf("md5 %s\n", CNetworkInterface::getMD5("abc").c_str());
    CNetworkInterface::finishNetwork();
    // Exit status 1 when the main server host URL reads back empty after finishNetwork, otherwise
    // 0.
    return CNetworkInterface::getMainServerHostURL().empty() ? 1 : 0;
}
