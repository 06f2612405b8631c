// A blocking client of simfront's control port for tests: one request per call on a fresh connection to
// 127.0.0.1, with a bound on the whole exchange. Header-only, so that tests linking the shared libraries
// can use it too.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

namespace simtest {

struct ControlAnswer {
    int Status = 0;  // 0: no answer (connection failed or closed first)
    std::string Body;
    nlohmann::json Json() const { return nlohmann::json::parse(Body, nullptr, false); }
    // The error message of a refusal.
    std::string Error() const {
        const nlohmann::json j = Json();
        return j.is_object() && j.contains("error") ? j["error"].get<std::string>() : Body;
    }
};

class CControlClient {
  public:
    explicit CControlClient(uint16_t port, std::string token = {}) : Port(port), Token(std::move(token)) {}

    ControlAnswer Call(boost::beast::http::verb method, const std::string& path, const std::string& body = {},
                       std::chrono::milliseconds bound = std::chrono::seconds(10)) const {
        namespace http = boost::beast::http;
        boost::asio::io_context io;
        boost::beast::tcp_stream stream(io);
        ControlAnswer answer;
        boost::beast::error_code error;
        stream.expires_after(bound);
        stream.socket().connect({boost::asio::ip::make_address("127.0.0.1"), Port}, error);
        if (error) return answer;
        http::request<http::string_body> request(method, path, 11);
        request.set(http::field::host, "127.0.0.1");
        if (!Token.empty()) request.set(http::field::authorization, "Bearer " + Token);
        if (!body.empty()) request.set(http::field::content_type, "application/json");
        request.body() = body;
        request.prepare_payload();
        http::write(stream, request, error);
        // A refusal may come before the whole body is taken: read the answer whatever the write did.
        boost::beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(stream, buffer, response, error);
        if (error && response.result_int() == 0) return answer;
        answer.Status = static_cast<int>(response.result_int());
        answer.Body = response.body();
        return answer;
    }

    ControlAnswer Get(const std::string& path) const { return Call(boost::beast::http::verb::get, path); }
    ControlAnswer Post(const std::string& path, const nlohmann::json& body) const {
        return Call(boost::beast::http::verb::post, path, body.dump());
    }
    ControlAnswer Delete(const std::string& path) const {
        return Call(boost::beast::http::verb::delete_, path);
    }

    // Adds a fault and returns its id; -1 when refused.
    int64_t AddFault(const nlohmann::json& fault) const {
        const ControlAnswer a = Post("/api/faults", fault);
        return a.Status == 200 ? a.Json()["id"].get<int64_t>() : -1;
    }
    // The connection number of the first connection logged in as user, 0 when there is none.
    uint32_t ConnectionOf(const std::string& user) const {
        const nlohmann::json state = Get("/api/state").Json();
        for (const auto& c : state["connections"]) {
            if (c["user"] == user) return c["id"].get<uint32_t>();
        }
        return 0;
    }

  private:
    const uint16_t Port;
    const std::string Token;
};

}  // namespace simtest
