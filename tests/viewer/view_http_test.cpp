// The viewer's server against clients that misbehave, over raw loopback sockets: other hosts
// and other sites, slow and oversized heads, pipelined requests, bursts of connections, and
// picks (with layers hidden too) and figures asked for during a long drawing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "view_fixture.h"

namespace {

using dltool::view::ServerLimits;
using dltool::view::ViewDocument;
using viewtest::RunningServer;
using Clock = std::chrono::steady_clock;

// Every wait of these tests ends by this long at the latest: a server that does not answer
// fails the test instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(4);

// One client connection on a raw socket, sending exactly the bytes it is given.
class RawClient {
public:
    explicit RawClient(int port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const timeval limit{3, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(m_fd); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_connected; }

    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // What the server sent until it closed the connection, `answers` answers had come
    // whole, or the patience ran out.
    std::string read(int answers = 1 << 30) {
        const auto deadline = Clock::now() + kPatience;
        while (complete_answers() < answers && !m_closed && Clock::now() < deadline) {
            pollfd waiting{m_fd, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (::poll(&waiting, 1, static_cast<int>(left.count()) + 1) <= 0) {
                break;
            }
            char chunk[65536];
            const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (got <= 0) {
                m_closed = true;
                break;
            }
            m_in.append(chunk, static_cast<std::size_t>(got));
        }
        return m_in;
    }
    bool closed() const { return m_closed; }

    // The statuses of the answers read so far, in order.
    std::vector<int> statuses() const {
        std::vector<int> found;
        for (std::size_t at = m_in.find("HTTP/1.1 "); at != std::string::npos;
             at = m_in.find("HTTP/1.1 ", at + 1)) {
            found.push_back(std::atoi(m_in.c_str() + at + 9));
        }
        return found;
    }

private:
    // Answers whose head and body (by Content-Length) have all arrived.
    int complete_answers() const {
        int count = 0;
        std::size_t at = 0;
        for (;;) {
            const std::size_t head_end = m_in.find("\r\n\r\n", at);
            if (head_end == std::string::npos) {
                return count;
            }
            const std::size_t length_at = m_in.find("Content-Length: ", at);
            const std::size_t length =
                length_at < head_end ? std::stoul(m_in.substr(length_at + 16)) : 0;
            if (m_in.size() < head_end + 4 + length) {
                return count;
            }
            at = head_end + 4 + length;
            ++count;
        }
    }

    int m_fd;
    bool m_connected = false;
    bool m_closed = false;
    std::string m_in;
};

std::string request(const std::string& method, const std::string& target,
                    const std::string& headers) {
    return method + " " + target + " HTTP/1.1\r\n" + headers + "\r\n";
}

int status_of(int port, const std::string& bytes) {
    RawClient client(port);
    if (!client.send(bytes)) {
        return 0;
    }
    client.read(1);
    const std::vector<int> statuses = client.statuses();
    return statuses.empty() ? 0 : statuses.front();
}

class ViewHttpTest : public ::testing::Test {
protected:
    explicit ViewHttpTest(const ServerLimits& limits = {}) {
        viewtest::LayeredDrawing drawing = viewtest::two_squares_on_layers();
        document = std::make_unique<ViewDocument>(std::move(drawing.list), "layers");
        document->set_layers(std::move(drawing.layers));
        server = std::make_unique<RunningServer>(*document, limits);
        port = std::to_string(server->port());
    }

    std::unique_ptr<ViewDocument> document;
    std::unique_ptr<RunningServer> server;
    std::string port;
};

// A page on the web whose name was rebound to 127.0.0.1 sends its own name as the Host: it
// must read nothing, and no other site gets past the checks with anything but a GET.
TEST_F(ViewHttpTest, AnswersOnlyItsOwnHostAndTakesChangesOnlyFromItsOwnPage) {
    struct Case {
        const char* name;
        const char* method;
        std::string headers;
        int status;
    };
    const std::string other_port = std::to_string(server->port() == 65535 ? 1 : server->port() + 1);
    const std::string host = "Host: 127.0.0.1:" + port + "\r\n";
    const Case cases[] = {
        {"its address", "GET", host, 200},
        {"its name", "GET", "Host: localhost:" + port + "\r\n", 200},
        {"its name in capitals", "GET", "Host: LocalHost:" + port + "\r\n", 200},
        {"a rebound name", "GET", "Host: drawings.example:" + port + "\r\n", 421},
        {"its address without the port", "GET", "Host: 127.0.0.1\r\n", 421},
        {"another port", "GET", "Host: 127.0.0.1:" + other_port + "\r\n", 421},
        {"a name that ends like its own", "GET", "Host: evil-localhost:" + port + "\r\n", 421},
        {"no host", "GET", "", 421},
        {"two hosts", "GET", host + "Host: drawings.example:" + port + "\r\n", 421},
        {"a rebound name posting", "POST", "Host: drawings.example:" + port + "\r\n", 421},
        {"another site posting", "POST", host + "Origin: http://drawings.example\r\n", 403},
        {"an opaque origin", "POST", host + "Origin: null\r\n", 403},
        {"its address over another scheme", "POST",
         host + "Origin: https://127.0.0.1:" + port + "\r\n", 403},
        {"its address at another port", "POST",
         host + "Origin: http://127.0.0.1:" + other_port + "\r\n", 403},
        {"two origins", "POST",
         host + "Origin: http://127.0.0.1:" + port + "\r\nOrigin: http://drawings.example\r\n",
         403},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(status_of(server->port(), request(row.method, "/figures", row.headers)),
                  row.status);
    }
    // Its own page, and a client that sends no Origin at all, pass the checks: the route then
    // answers that it takes GET only.
    for (const std::string& origin : {"Origin: http://127.0.0.1:" + port + "\r\n",
                                      "Origin: http://localhost:" + port + "\r\n", std::string()}) {
        SCOPED_TRACE(origin);
        EXPECT_EQ(status_of(server->port(), request("POST", "/figures", host + origin)), 405);
    }
}

// Heads past the limits are refused with 431 and the connection closed, so that a client
// sending a million headers holds no more than the limit.
TEST_F(ViewHttpTest, RefusesHeadsWithTooManyOrTooLargeHeaders) {
    const auto fillers = [](int count, std::size_t size) {
        std::string lines;
        for (int i = 0; i < count; ++i) {
            lines += "X-Filler-" + std::to_string(i) + ": " + std::string(size, 'v') + "\r\n";
        }
        return lines;
    };
    struct Case {
        const char* name;
        std::string headers;
        int status;
    };
    const Case cases[] = {
        {"a hundred headers", fillers(99, 8), 200},
        {"one header more", fillers(100, 8), 431},
        {"a flood of headers", fillers(5000, 8), 431},
        {"one huge header", fillers(1, 20000), 431},
        {"a head just within the size", fillers(1, 15000), 200},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        RawClient client(server->port());
        client.send(request("GET", "/figures", "Host: 127.0.0.1:" + port + "\r\n" + row.headers));
        client.read(1);
        ASSERT_FALSE(client.statuses().empty());
        EXPECT_EQ(client.statuses().front(), row.status);
        if (row.status == 431) {
            client.read();
            EXPECT_TRUE(client.closed());
        }
    }
}

TEST_F(ViewHttpTest, AnswersPipelinedRequestsInOrder) {
    const std::string host = "Host: 127.0.0.1:" + port + "\r\n";
    RawClient client(server->port());
    ASSERT_TRUE(client.send(request("GET", "/figures", host) + request("GET", "/viewer.css", host) +
                            request("GET", "/no-such-page", host) +
                            request("GET", "/figures", host + "Connection: close\r\n")));
    const std::string answers = client.read();
    EXPECT_EQ(client.statuses(), (std::vector<int>{200, 200, 404, 200}));
    EXPECT_TRUE(client.closed());
}

// A burst of connections opened before any of them sends: all are taken and answered.
TEST_F(ViewHttpTest, ABurstOfConnectionsIsAnsweredWhole) {
    constexpr int kBurst = 200;
    const auto deadline = Clock::now() + kPatience;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kBurst; ++i) {
        clients.push_back(std::make_unique<RawClient>(server->port()));
        ASSERT_TRUE(clients.back()->connected()) << i;
        ASSERT_LT(Clock::now(), deadline) << "connections taken too slowly, " << i << " so far";
    }
    for (auto& client : clients) {
        client->send(request("GET", "/figures", "Host: 127.0.0.1:" + port + "\r\n"));
    }
    int answered = 0;
    for (auto& client : clients) {
        client->read(1);
        answered += client->statuses() == std::vector<int>{200} ? 1 : 0;
    }
    EXPECT_EQ(answered, kBurst);
}

// Clients that send their heads a byte at a time, more of them than the server has workers,
// keep going while another client asks: it is answered meanwhile.
TEST_F(ViewHttpTest, SlowHeadsDoNotHoldUpOtherClients) {
    constexpr int kSlowClients = 16;
    std::atomic<bool> answered{false};
    std::atomic<bool> slow_gave_up{false};  // a slow client went on until its patience ended
    std::vector<std::thread> slow;
    for (int i = 0; i < kSlowClients; ++i) {
        slow.emplace_back([&] {
            RawClient client(server->port());
            const std::string head = request(
                "GET", "/figures",
                "Host: 127.0.0.1:" + port + "\r\nX-Slow: " + std::string(200, 's') + "\r\n");
            const auto deadline = Clock::now() + kPatience;
            for (std::size_t at = 0; at < head.size() - 1 && !answered; ++at) {
                if (Clock::now() >= deadline) {
                    slow_gave_up = true;
                    return;
                }
                client.send(head.substr(at, 1));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    // Every slow client has sent its first bytes by the time they are 100 ms in.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RawClient prompt(server->port());
    prompt.send(request("GET", "/figures", "Host: 127.0.0.1:" + port + "\r\n"));
    prompt.read(1);
    const bool while_they_went_on = !slow_gave_up;
    answered = true;
    for (std::thread& thread : slow) {
        thread.join();
    }
    EXPECT_EQ(prompt.statuses(), std::vector<int>{200});
    EXPECT_TRUE(while_they_went_on);
}

class ViewHttpDeadlineTest : public ViewHttpTest {
protected:
    ViewHttpDeadlineTest() : ViewHttpTest({.head_milliseconds = 300}) {}
};

// A head that has not come whole by the deadline is answered 408 and its connection closed,
// however steadily its bytes trickle in.
TEST_F(ViewHttpDeadlineTest, AHeadSentTooSlowlyIsCutOff) {
    RawClient client(server->port());
    const std::string head = request("GET", "/figures", "Host: 127.0.0.1:" + port + "\r\n");
    const auto deadline = Clock::now() + kPatience;
    for (std::size_t at = 0; at < head.size() - 1 && Clock::now() < deadline; ++at) {
        if (!client.send(head.substr(at, 1))) {
            break;
        }
        pollfd waiting{-1, 0, 0};
        ::poll(&waiting, 0, 50);
    }
    client.read();
    EXPECT_EQ(client.statuses(), std::vector<int>{408});
    EXPECT_TRUE(client.closed());
}

// A pick, a pick with other layers hidden or the figures asked for during a long drawing are
// answered before that drawing would end; a view with other layers hidden stops it.
TEST(ViewLongDraw, PicksLayersAndFiguresDoNotWaitForIt) {
    constexpr int kSlow = 3000;  // at least three seconds of drawing
    std::atomic<int> drawn{0};
    viewtest::LayeredDrawing drawing = viewtest::two_squares_on_layers();
    for (int i = 0; i < kSlow; ++i) {
        drawing.list->add(viewtest::slow_drawable(drawn), viewtest::kSlowAt);
    }
    ViewDocument document(std::move(drawing.list), "slow");
    document.set_layers(std::move(drawing.layers));
    RunningServer server(document);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    const std::string view = "x0=0&y0=0&x1=9999&y1=5999&w=100&h=60";
    struct Case {
        const char* name;
        const char* method;
        std::string target;
    };
    const Case cases[] = {
        {"figures", "GET", "/figures"},
        {"a pick", "GET", "/pick?" + view + "&x=20&y=20&tolerance=2"},
        {"a box pick", "GET", "/pick-box?" + view + "&bx0=5&by0=5&bx1=99&by1=59&limit=5"},
        {"a pick with other layers hidden", "GET",
         "/pick?" + view + "&hidden=0-1&x=20&y=20&tolerance=2"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        drawn = 0;
        RawClient viewer(server.port());
        viewer.send(request("GET", "/view.png?" + view, host));
        const auto deadline = Clock::now() + kPatience;
        while (drawn.load() < 10 && Clock::now() < deadline) {
            std::this_thread::yield();
        }
        EXPECT_EQ(status_of(server.port(), request(row.method, row.target, host)), 200);
        EXPECT_LT(drawn.load(), kSlow);
        // A view of an empty corner with a layer hidden, asked for after, stops the long
        // drawing for good.
        EXPECT_EQ(
            status_of(
                server.port(),
                request("GET", "/view.png?x0=5000&y0=5000&x1=5100&y1=5100&w=4&h=4&hidden=1", host)),
            200);
        viewer.read(1);
        EXPECT_EQ(viewer.statuses(), std::vector<int>{409});
    }
}

}  // namespace
