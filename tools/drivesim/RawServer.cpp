// The scripted byte-level server for exchanges that the service does not produce.
#include <condition_variable>

#include "DriveSim.h"
#include "Http.h"
#include "Wire.h"

namespace drivesim {

struct RawServer::Impl {
    wire::Listener listener;
    std::string host = "127.0.0.1";
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<std::vector<Step>> scripts;
    size_t nextScript = 0;
    std::vector<std::string> requests;
    size_t connections = 0;
    int readTimeoutMs = 5000;

    void serve(wire::Conn& conn);
    bool run(wire::Conn& conn, const std::vector<Step>& steps);
};

bool RawServer::Impl::run(wire::Conn& conn, const std::vector<Step>& steps) {
    for (const auto& step : steps) {
        switch (step.kind) {
            case Step::Kind::Send:
                if (!conn.writeAll(step.bytes)) return false;
                break;
            case Step::Kind::Pause:
                if (!conn.stop().sleepFor(step.ms)) return false;
                break;
            case Step::Kind::Close:
                conn.closeOrderly();
                return false;
            case Step::Kind::Reset:
                conn.reset();
                return false;
        }
    }
    return true;
}

void RawServer::Impl::serve(wire::Conn& conn) {
    int timeoutMs;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++connections;
        timeoutMs = readTimeoutMs;
    }
    wire::RequestReader reader(conn);
    for (;;) {
        std::string head, body;
        if (reader.readHead(&head, 60000, timeoutMs) != wire::RequestReader::Status::Ok) return;
        http::Head parsed;
        std::string reason;
        size_t length = 0;
        if (http::parseHead(head, &parsed, &reason)) {
            auto lengths = http::values(parsed.headers, "Content-Length");
            if (lengths.size() == 1 && !lengths[0].empty() && lengths[0].size() < 12 &&
                lengths[0].find_first_not_of("0123456789") == std::string::npos)
                length = std::stoul(lengths[0]);
        }
        reader.readBody(length, &body, timeoutMs);
        std::vector<Step> steps;
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(head + body);
            if (!scripts.empty()) steps = scripts[std::min(nextScript, scripts.size() - 1)];
            ++nextScript;
        }
        arrived.notify_all();
        if (steps.empty()) steps.push_back(RawServer::close());
        if (!run(conn, steps)) return;
    }
}

RawServer::Step RawServer::send(std::string bytes) {
    Step step;
    step.bytes = std::move(bytes);
    return step;
}

RawServer::Step RawServer::pause(int ms) {
    Step step;
    step.kind = Step::Kind::Pause;
    step.ms = ms;
    return step;
}

RawServer::Step RawServer::close() {
    Step step;
    step.kind = Step::Kind::Close;
    return step;
}

RawServer::Step RawServer::reset() {
    Step step;
    step.kind = Step::Kind::Reset;
    return step;
}

std::string RawServer::answer(int status, const std::string& body, const std::string& contentType) {
    return http::responseHead(status, contentType, body.size(), {}, false) + body;
}

RawServer::RawServer() : m_impl(std::make_unique<Impl>()) {}

RawServer::~RawServer() { stop(); }

void RawServer::setScript(std::vector<Step> steps) { setScripts({std::move(steps)}); }

void RawServer::setScripts(std::vector<std::vector<Step>> scripts) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->scripts = std::move(scripts);
    m_impl->nextScript = 0;
}

void RawServer::setReadTimeoutMs(int ms) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->readTimeoutMs = ms;
}

bool RawServer::start(const std::string& host) {
    if (m_impl->listener.running()) return true;
    m_impl->host = host;
    Impl* impl = m_impl.get();
    std::string error;
    return m_impl->listener.start(
        host, 0, nullptr, [impl](wire::Conn& conn) { impl->serve(conn); }, &error);
}

void RawServer::stop() { m_impl->listener.stop(); }

uint16_t RawServer::port() const { return m_impl->listener.port(); }

std::string RawServer::hostUrlWithoutPort() const { return wire::hostUrl(false, m_impl->host); }

std::string RawServer::baseUrl() const { return hostUrlWithoutPort() + ":" + std::to_string(port()); }

std::vector<std::string> RawServer::requests() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->requests;
}

size_t RawServer::connections() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->connections;
}

bool RawServer::waitForRequests(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    return m_impl->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return m_impl->requests.size() >= count; });
}

}  // namespace drivesim
