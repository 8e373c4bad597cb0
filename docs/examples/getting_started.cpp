// A host program: points every host and port of a farm at one service, sets the hooks, signs
// in, lists the drive's top folder and prints what the records say.
//   getting_started HOST PORT EMAIL < PASSWORD_FILE
#include <drivenet/drivenet.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {
std::string g_sid, g_aid;  // the session the sign-in returned; the hooks hand it to each request
void getSID(std::string& value) { value = g_sid; }
void getAID(std::string& value) { value = g_aid; }
void logLine(const char* file, int line, const char*, std::string message) {
    std::cerr << "[" << file << ":" << line << "] " << message << "\n";
}

// Runs one event on this thread (the event owns the request record); null when it failed.
std::unique_ptr<ST_NETWORK_EVENT> run(NetEventType kind, void* request) {
    auto event = std::make_unique<ST_NETWORK_EVENT>();
    event->NetEventType = kind;
    event->pRequest = request;
    CNetworkAdaptor(event.get()).request();  // every outcome is in the event's records now
    const ST_NET_SERVER_RESULT* result = event->pServerResult;
    if (result && result->resultCode == 0) return event;
    std::cout << "failed: result " << (result ? result->resultCode : -1) << " ("
              << (result ? result->resultMsg : "") << "), HTTP "
              << (event->pSessionError ? event->pSessionError->responseCode : 0) << "\n";
    return nullptr;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return std::cerr << "usage: getting_started HOST PORT EMAIL < PASSWORD_FILE\n", 2;
    const std::string host = argv[1];
    CNetworkInterface::setServerType(SERVER_TYPE_GLOBAL);  // a farm's tables, then ours over them
    for (int kind = 0; kind < HOST_KIND_COUNT; ++kind) {
        const bool bare = kind == HOST_KIND_POLLING || kind == HOST_KIND_POLLING2 || kind == HOST_KIND_PUSH;
        CNetworkInterface::setHostURL(static_cast<HostKind>(kind), bare ? host : "http://" + host);
    }
    for (int kind = 0; kind < PORT_KIND_COUNT; ++kind)
        CNetworkInterface::setPort(static_cast<PortKind>(kind), static_cast<uint16_t>(std::atoi(argv[2])));
    CNetworkInterface::registerNetLOG(&logLine);
    CNetworkInterface::registerGetSID(&getSID);
    CNetworkInterface::registerGetAID(&getAID);

    std::string password;
    std::getline(std::cin, password);
    auto* login = new ST_NET_REQUEST_LOGIN;
    login->email = argv[3];
    login->password = CNetworkInterface::getSHA256(password);  // the service takes the digest
    login->deviceId = "getting-started";
    auto signedIn = run(NET_EVENT_LOGIN, login);
    if (!signedIn || !signedIn->pSessionID) return 1;
    g_sid = signedIn->pSessionID->SID;
    g_aid = signedIn->pSessionID->AID;
    std::cout << "signed in as user " << static_cast<ST_NET_RESPONSE_LOGIN*>(signedIn->pResponse)->userId
              << "\n";

    auto listed = run(NET_EVENT_LIST, new ST_NET_REQUEST_LIST);  // every field empty: the top folder
    if (!listed) return 1;
    const auto& list = *static_cast<const ST_NET_RESPONSE_LIST*>(listed->pResponse);
    std::cout << "drive revision " << list.revision << ", " << list.files.size() << " item(s)\n";
    for (const ST_NET_DRIVE_FILE& file : list.files)
        std::cout << file.fileType << " " << file.fileId << " " << file.fileName << "\n";
    CNetworkInterface::finishNetwork();
    return 0;
}
