// Stand-ins for the transfer kinds in tests: a request whose body holds a byte range of a
// file, and a request whose answer is written to a file, both with the inactivity limit of
// transfers. They run through the real engine (and, placed into an adaptor before its dispatch,
// through the real adaptor) under a kind outside the catalogue.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "NetworkAdaptor/Request/HTTPRequest.h"
#include "drivenet/NetworkAdaptor.h"
#include "drivenet/NetworkInterface.h"

namespace transfershapes {

inline constexpr int32_t kTestKind = 99;  // outside the catalogue: the test class supplies everything

// A request whose body is text around a byte range of a file (what an upload sends), with an
// inactivity limit as transfers have.
class CFileBodyRequest : public CHTTPRequest {
public:
    CFileBodyRequest(ST_NETWORK_EVENT* event, std::string file)
        : CHTTPRequest(event), m_file(std::move(file)) {}
    void makeURL(std::string& url) override { url = CNetworkInterface::getUploadHostURL() + "/test/upload"; }
    void makeRequestBody() override {
        m_oBody.addText("--head\r\n");
        m_oBody.addFile(m_file);
        m_oBody.addText("\r\n--tail--\r\n");
    }
    long getTimeout() override { return 600; }
    bool isTimeoutInactivity() override { return true; }

private:
    std::string m_file;
};

// A GET whose answer goes to a file through a file sink (what a download does), with an
// inactivity limit as transfers have.
class CFileAnswerRequest : public CHTTPRequest {
public:
    CFileAnswerRequest(ST_NETWORK_EVENT* event, std::string target) : CHTTPRequest(event) {
        attachFileSink(std::unique_ptr<CFileSink>(new CFileSink(std::move(target))));
    }
    void makeURL(std::string& url) override {
        url = CNetworkInterface::getDownloadHostURL() + "/test/download";
    }
    void setMethod() override { useGet(); }
    long getTimeout() override { return 600; }
    bool isTimeoutInactivity() override { return true; }
    size_t onResponseData(size_t size, size_t count, const char* data) override {
        return fileSink()->write(data, size * count) ? size * count : 0;
    }
};

// An adaptor that runs the request object it is given instead of the factory's (the factory
// leaves a request alone for a kind it does not make).
class COwnRequestAdaptor : public CNetworkAdaptor {
public:
    COwnRequestAdaptor(ST_NETWORK_EVENT* event, CHTTPRequest* own) : CNetworkAdaptor(event) {
        if (own) m_pRequest.store(own);
    }
};

// An adaptor that runs the request object it is given (null: the factory's) and lets the test
// wait for its completion and count how often it completed.
class WaitingAdaptor : public COwnRequestAdaptor {
public:
    using COwnRequestAdaptor::COwnRequestAdaptor;
    void onCompleted() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_completions;
        m_done.notify_all();
    }
    bool waitCompleted(int ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_completions > 0; });
    }
    int completions() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_completions;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_completions = 0;
};

// One case of a fault suite: a request shape under a fault.
template <class Shape, class Fault>
struct FaultPair {
    const Shape* shape;
    const Fault* fault;
};

// How gtest shows a pair (in test names as ctest lists them, too).
template <class Shape, class Fault>
void PrintTo(const FaultPair<Shape, Fault>& p, std::ostream* os) {
    *os << p.shape->name << " / " << p.fault->name;
}

// The pairs of a fault suite: every fault with every shape that has the traits it needs.
template <class Shape, size_t ShapeCount, class Fault, size_t FaultCount>
std::vector<FaultPair<Shape, Fault>> faultPairs(const Shape (&shapes)[ShapeCount],
                                                const Fault (&faults)[FaultCount]) {
    std::vector<FaultPair<Shape, Fault>> pairs;
    for (const Fault& f : faults)
        for (const Shape& s : shapes)
            if ((s.traits & f.needs) == f.needs) pairs.push_back({&s, &f});
    return pairs;
}

// The set-up step of a fault row Windows cannot stage (a process file size limit for a full
// disk, /dev/full for a device, a symbolic link): it skips the test there with that reason.
template <class Scene>
std::function<void(Scene&)> skippedOnWindows() {
    return [](Scene&) { GTEST_SKIP() << "POSIX only: a file size limit, /dev/full, a symbolic link"; };
}

// A pair's test name: the shape's and the fault's names with every other character an underscore.
template <class Pair>
std::string faultPairName(const ::testing::TestParamInfo<Pair>& info) {
    std::string name = std::string(info.param.shape->name) + "_" + info.param.fault->name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace transfershapes
