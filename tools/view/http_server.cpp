// The viewer's HTTP/1.1 server on plain sockets.
#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace dltool::view {

namespace {

using Clock = std::chrono::steady_clock;

// The longest request target (414 past it), the longest head and the most header lines it may
// have (431 past them): a page's requests use a few hundred bytes and about fifteen headers.
constexpr std::size_t kMaxTargetBytes = 8192;
constexpr std::size_t kMaxHeadBytes = 16384;
constexpr int kMaxHeaderLines = 100;
// Connections waiting for the server to accept them: a page opening several at once, or many
// clients in a burst, are queued rather than refused.
constexpr int kListenBacklog = 1024;
// How long a refused client is given to take its answer before the connection is dropped.
constexpr int kClosingMilliseconds = 1000;
// Also bounds how far a connection's buffer can pass the head limit: read_from stops once it holds
// more than 16384 bytes, so it reaches at most 16384 + 4096 = 20480.
constexpr std::size_t kReadChunk = 4096;

const char* status_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 421:
            return "Misdirected Request";
        case 431:
            return "Request Header Fields Too Large";
        case 503:
            return "Service Unavailable";
        default:
            return "Unknown";
    }
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool is_token_char(char c) {
    // The characters HTTP allows in a header name. Spaces are not among them, so "Host : x" and a
    // continuation line starting with a blank are both refused by read_head.
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A query's part decoded: %XX as its byte, '+' as a space; a '%' without two hex digits stays.
std::string decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits at '&' first and decodes each part afterwards, so an encoded %26 or %3D stays inside its
// name or value. "a=1&&b=x=y&c" gives a as "1", b as "x=y" and c as an empty string; the empty
// piece is skipped.
Params parse_query(std::string_view query) {
    Params params;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        // Without a further '&' the query becomes empty, which ends the loop.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty()) {
            continue;
        }
        const std::size_t equals = piece.find('=');
        params.emplace(decode(piece.substr(0, equals)), equals == std::string_view::npos
                                                            ? std::string()
                                                            : decode(piece.substr(equals + 1)));
    }
    return params;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// What reading a request's head came to.
struct HeadResult {
    enum Kind { incomplete, complete, refused } kind = incomplete;
    int status = 0;          // refused: the answer's status
    std::string reason;      // refused: what the answer says
    std::size_t length = 0;  // complete: bytes of the head, its blank line included
    HttpRequest request;
    bool keep_alive = false;
};

// Builds the answer for a head that is turned away; dispatch_ready sends it and then closes the
// connection.
HeadResult refusal(int status, std::string reason) {
    HeadResult result;
    result.kind = HeadResult::refused;
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

// Accepts exactly "METHOD target version", parted by single spaces: a third space or a missing one
// fails. The method has to be capital letters and the target has to start with '/'. The path is
// kept as it was sent, with %XX undecoded; only the query's names and values are decoded.
bool parse_request_line(std::string_view line, HttpRequest& request, std::string& version) {
    const std::size_t first = line.find(' ');
    // When there is no first space, npos is carried over, so the one test below covers both cases.
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
        return false;
    }
    request.method = std::string(line.substr(0, first));
    const std::string_view target = line.substr(first + 1, second - first - 1);
    version = std::string(line.substr(second + 1));
    if (request.method.empty() || target.empty() || target.front() != '/' ||
        !std::all_of(request.method.begin(), request.method.end(),
                     [](char c) { return c >= 'A' && c <= 'Z'; }) ||
        (version != "HTTP/1.1" && version != "HTTP/1.0")) {
        return false;
    }
    const std::size_t question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) {
        request.params = parse_query(target.substr(question + 1));
    }
    return true;
}

// Reads the head at the start of `in`, if it has arrived whole, refusing what the server does
// not take: a target, a head or a count of headers beyond the limits, and any body.
HeadResult read_head(std::string_view in) {
    const std::size_t line_end = in.find("\r\n");
    if (line_end == std::string_view::npos) {
        // The limit covers the whole request line, 8192 + 32 = 8224 bytes, the extra 32 leaving
        // room for the method, spaces and version. It is tested before the line has ended too, so
        // a client cannot have an endless line buffered.
        return in.size() > kMaxTargetBytes + 32 ? refusal(414, "the request's address is too long")
                                                : HeadResult{};
    }
    if (line_end > kMaxTargetBytes + 32) {
        return refusal(414, "the request's address is too long");
    }
    // The search starts at the beginning, so for a request without headers it finds the line end
    // above: `end` equals line_end and `rest` below is empty.
    const std::size_t end = in.find("\r\n\r\n");
    if (end == std::string_view::npos || end + 4 > kMaxHeadBytes) {
        // A blank line found too late, or a full buffer without one, is refused; with less than
        // that, more bytes may still complete the head.
        return in.size() >= kMaxHeadBytes || (end != std::string_view::npos)
                   ? refusal(431, "the request's headers are larger than the viewer takes")
                   : HeadResult{};
    }
    HeadResult result;
    std::string version;
    if (!parse_request_line(in.substr(0, line_end), result.request, version)) {
        return refusal(400, "bad request line");
    }
    // Runs up to and including the CRLF of the last header line, so each pass of the loop finds a
    // line end and eol is never npos.
    std::string_view rest = in.substr(line_end + 2, end - line_end);
    int lines = 0;
    while (!rest.empty()) {
        const std::size_t eol = rest.find("\r\n");
        const std::string_view line = rest.substr(0, eol);
        rest = rest.substr(eol + 2);
        if (line.empty()) {
            break;
        }
        if (++lines > kMaxHeaderLines) {
            return refusal(431, "the request has more headers than the viewer takes");
        }
        const std::size_t colon = line.find(':');
        const std::string_view name = line.substr(0, colon);
        if (colon == std::string_view::npos || name.empty() ||
            !std::all_of(name.begin(), name.end(), is_token_char)) {
            return refusal(400, "bad header line");
        }
        // Names are stored in lower case, which is what lets header() and header_count() compare
        // exactly. Both parts are copied, since `in` views a buffer that dispatch_ready erases
        // from.
        result.request.headers.emplace_back(lower(name),
                                            std::string(trimmed(line.substr(colon + 1))));
    }
    bool has_length = false;
    const std::string length = result.request.header("content-length", &has_length);
    // A body would be left in the buffer and taken for the next request, so one announced by
    // either header is refused. "Content-Length: 0" passes because nothing follows it.
    if ((has_length && length != "0") || result.request.header_count("transfer-encoding") > 0) {
        return refusal(413, "the viewer takes no request body");
    }
    const std::string connection = lower(result.request.header("connection"));
    // HTTP/1.1 keeps the connection open unless told to close; HTTP/1.0 closes it unless told to
    // keep it alive.
    result.keep_alive = version == "HTTP/1.1" ? connection.find("close") == std::string::npos
                                              : connection.find("keep-alive") != std::string::npos;
    result.kind = HeadResult::complete;
    // `end` points at the four bytes \r\n\r\n. What lies beyond them belongs to a next request and
    // stays in the buffer.
    result.length = end + 4;
    return result;
}

std::string serialize(const HttpResponse& response) {
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                      status_phrase(response.status) + "\r\n";
    out += "Content-Type: " + response.content_type + "\r\n";
    // On a connection kept open the length is what tells the client where the body ends.
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
    }
    if (response.close) {
        out += "Connection: close\r\n";
    }
    out += "\r\n";
    out += response.body;
    return out;
}

// The time left as a poll timeout. A deadline already past gives 0 and not a negative number,
// which poll would take as waiting forever.
int milliseconds_until(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

// Writes all of `bytes` to a non-blocking socket by `deadline`; false when the client did not
// take them in time or went away.
bool write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a client that has gone into an error here; otherwise
        // SIGPIPE would end the process.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd waiting{fd, POLLOUT, 0};
            const int wait = milliseconds_until(deadline);
            // A deadline of now means one attempt without waiting: what the socket's buffer takes
            // at once is sent, and the rest is given up.
            if (wait == 0 || ::poll(&waiting, 1, wait) <= 0) {
                return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace

// Gives the value of the first header with this name, which has to be in lower case. `present`
// tells a header with an empty value from one that is absent; both return an empty string.
std::string HttpRequest::header(std::string_view name, bool* present) const {
    for (const auto& [key, value] : headers) {
        if (key == name) {
            if (present) {
                *present = true;
            }
            return value;
        }
    }
    if (present) {
        *present = false;
    }
    return {};
}

int HttpRequest::header_count(std::string_view name) const {
    return static_cast<int>(std::count_if(headers.begin(), headers.end(),
                                          [name](const auto& pair) { return pair.first == name; }));
}

struct HttpServer::Connection {
    explicit Connection(int socket) : fd(socket) {}
    // Owning the socket here means that dropping the unique_ptr is how the server closes a
    // connection, and that each connection has one owner at a time: m_reading, a worker's job or
    // the returned list.
    ~Connection() { ::close(fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const int fd;
    std::string in;  // bytes read and not yet taken as a request
    // What it limits depends on the state: the idle wait, the arrival of a head, or the wait for
    // the client to close.
    Clock::time_point deadline;
    // Answered for the last time: what still comes is read and dropped until the client
    // closes, so that the answer is not lost to a reset.
    bool closing = false;
};

// A fixed set of threads running jobs in order of arrival; shutdown finishes the queued ones.
class HttpServer::Workers {
public:
    explicit Workers(int count) {
        for (int i = 0; i < std::max(1, count); ++i) {
            // A count below 1 still starts one thread, since otherwise submitted jobs would never
            // run.
            m_threads.emplace_back([this] { work(); });
        }
    }
    ~Workers() { finish(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void submit(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_ready.notify_one();
    }

    // Runs the jobs queued, then ends the threads.
    void finish() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_ready.notify_all();
        // Threads already joined are skipped, so the destructor can call finish again after serve
        // has.
        for (std::thread& thread : m_threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

    // Connections handed back by the workers, for the waiting thread to take.
    std::mutex returned_mutex;
    // Guarded by returned_mutex and not by the job queue's own lock. give_back adds to it and
    // take_back_returned empties it.
    std::vector<std::unique_ptr<Connection>> returned;
    std::atomic<int> busy{0};  // connections that a worker holds

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
                // Empty after the wait means the pool is stopping and nothing is left. While jobs
                // remain they are run even when stopping.
                if (m_jobs.empty()) {
                    return;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // Run without the lock, so the other workers can take jobs and submit is not held up
            // meanwhile.
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

HttpServer::HttpServer(Handler handler, const ServerLimits& limits)
    : m_handler(std::move(handler)),
      m_limits(limits),
      m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

HttpServer::~HttpServer() {
    if (m_listener >= 0) {
        ::close(m_listener);
    }
    if (m_wake >= 0) {
        ::close(m_wake);
    }
}

// Opens the listening socket on the loopback address, so only clients on this machine can connect.
// Port 0 lets the system choose one, which getsockname reads back into m_port. On failure an
// earlier listener stays as it was, because it is replaced only after the new one works.
bool HttpServer::bind(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    // Only a port left in TIME_WAIT by an earlier run may be taken again; no SO_REUSEPORT, so
    // a second server cannot share the port and take half of the connections.
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (port < 0 || port > 65535 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, kListenBacklog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return false;
    }
    if (m_listener >= 0) {
        ::close(m_listener);
    }
    m_listener = fd;
    m_port = ntohs(address.sin_port);
    return true;
}

void HttpServer::stop() {
    // Set before the wake, so the loop finds it when poll returns.
    m_stopping = true;
    wake();
}

void HttpServer::wake() {
    // An eventfd adds up what is written to it, so several wakes before the loop gets there are
    // taken by one read.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
}

// Runs the loop on the calling thread until stop(). This thread alone touches m_reading: it waits
// for bytes, cuts requests out of them and hands each with its connection to a worker, which
// answers and passes the connection back through give_back. A connection held by a worker is not
// polled, so its requests are answered one after another and in order.
bool HttpServer::serve() {
    if (m_listener < 0 || m_wake < 0 || m_stopping) {
        return false;
    }
    m_workers = std::make_unique<Workers>(m_limits.workers);
    std::vector<pollfd> waiting;
    while (!m_stopping) {
        // Done before the poll list is built, so that connections handed back are polled in this
        // round and count toward the limit.
        take_back_returned();
        const bool room = static_cast<int>(m_reading.size()) + m_workers->busy.load() <
                          std::max(1, m_limits.connections);
        // When the server is full the listener is watched for nothing. With POLLIN it would make
        // poll return at once, over and over, for clients that cannot be accepted yet.
        waiting.assign(
            {{m_wake, POLLIN, 0}, {m_listener, static_cast<short>(room ? POLLIN : 0), 0}});
        Clock::time_point soonest = Clock::now() + std::chrono::seconds(60);
        for (const auto& connection : m_reading) {
            waiting.push_back({connection->fd, POLLIN, 0});
            // The nearest deadline sets the timeout, so connections expire even when nothing
            // arrives.
            soonest = std::min(soonest, connection->deadline);
        }
        const int woke = ::poll(waiting.data(), waiting.size(), milliseconds_until(soonest));
        // A signal is no reason to stop: the entries still have revents of 0, so the pass only
        // checks deadlines.
        if (woke < 0 && errno != EINTR) {
            break;
        }
        if (waiting[0].revents & POLLIN) {
            std::uint64_t count = 0;
            // Resets the counter; left above zero it would make every later poll return at once.
            [[maybe_unused]] const ssize_t got = ::read(m_wake, &count, sizeof count);
        }
        // Connections are looked at by their place in `waiting`, before new ones are added.
        std::vector<std::unique_ptr<Connection>> still;
        for (std::size_t i = 0; i < m_reading.size(); ++i) {
            std::unique_ptr<Connection>& connection = m_reading[i];
            // Places 0 and 1 are the wake and the listener, so connection i sits at i + 2. This
            // holds because m_reading does not change between building the list and this loop.
            const short events = waiting[i + 2].revents;
            if (events != 0) {
                if (!read_from(*connection)) {
                    continue;
                }
                // On true the connection has moved to a worker and the pointer here is null.
                if (!connection->closing && dispatch_ready(connection)) {
                    continue;
                }
            }
            if (connection && Clock::now() >= connection->deadline) {
                // An unfinished head gets a 408; a connection that was idle or already answered is
                // closed without a word.
                if (!connection->in.empty() && !connection->closing) {
                    HttpResponse late{408,
                                      "text/plain; charset=utf-8",
                                      "the request's headers took too long\n",
                                      {},
                                      true};
                    // A deadline of now, because this thread serves all the connections and should
                    // not wait for a slow one.
                    write_all(connection->fd, serialize(late), Clock::now());
                }
                continue;
            }
            if (connection) {
                still.push_back(std::move(connection));
            }
        }
        // The connections not moved to `still` are destroyed by this assignment, which closes
        // their sockets.
        m_reading = std::move(still);
        if (waiting[1].revents & POLLIN) {
            accept_all();
        }
    }
    m_reading.clear();
    // The requests being answered are finished; what the workers hand back is closed.
    m_workers->finish();
    m_workers.reset();
    return true;
}

void HttpServer::accept_all() {
    for (;;) {
        // Tested again before every accept, so a burst cannot pass the limit. Clients beyond it
        // wait in the listen backlog.
        if (static_cast<int>(m_reading.size()) + m_workers->busy.load() >=
            std::max(1, m_limits.connections)) {
            return;
        }
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        // Answers go out at once, not held back for an acknowledgement (40 ms a view).
        const int yes = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto connection = std::make_unique<Connection>(fd);
        connection->deadline = Clock::now() + std::chrono::milliseconds(m_limits.idle_milliseconds);
        m_reading.push_back(std::move(connection));
    }
}

// Reads until the socket has nothing more or the buffer passes the head limit. True keeps the
// connection; false means the client closed or the read failed, and serve drops it.
bool HttpServer::read_from(Connection& connection) {
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t got = ::recv(connection.fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            // The first bytes of a request start the time its head has to arrive in.
            if (connection.in.empty() && !connection.closing) {
                connection.deadline =
                    Clock::now() + std::chrono::milliseconds(m_limits.head_milliseconds);
            }
            if (!connection.closing) {
                connection.in.append(chunk, static_cast<std::size_t>(got));
            }
            // A head larger than the limit is refused by dispatch_ready; reading on would
            // only hold more of it.
            if (connection.in.size() > kMaxHeadBytes) {
                return true;
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 is the client's end of stream. Having nothing to read just now is the
        // normal way out for a connection that stays.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Takes one request off the front of the buffer. True means a worker now owns the connection and
// the caller's pointer is null; false leaves it with the caller, either waiting for more bytes or
// refused and closing.
bool HttpServer::dispatch_ready(std::unique_ptr<Connection>& connection) {
    HeadResult head = read_head(connection->in);
    if (head.kind == HeadResult::incomplete) {
        return false;
    }
    if (head.kind == HeadResult::refused) {
        HttpResponse refused{
            head.status, "text/plain; charset=utf-8", head.reason + "\n", {}, true};
        write_all(connection->fd, serialize(refused),
                  Clock::now() + std::chrono::milliseconds(m_limits.write_milliseconds));
        ::shutdown(connection->fd, SHUT_WR);
        connection->in.clear();
        // Only the sending side is shut. The connection goes on being polled, its input dropped,
        // until the client closes or the second given here is over.
        connection->closing = true;
        connection->deadline = Clock::now() + std::chrono::milliseconds(kClosingMilliseconds);
        return false;
    }
    // Later bytes stay in the buffer for a pipelined request, which take_back_returned looks at
    // once this one is answered.
    connection->in.erase(0, head.length);
    // Counted before the job is queued, since a quick worker could otherwise subtract first.
    m_workers->busy.fetch_add(1);
    // Held by a shared_ptr because std::function needs a callable that can be copied, and a
    // unique_ptr cannot be.
    auto job = std::make_shared<std::pair<std::unique_ptr<Connection>, HttpRequest>>(
        std::move(connection), std::move(head.request));
    const bool keep_alive = head.keep_alive;
    m_workers->submit([this, job, keep_alive] {
        HttpResponse response;
        // Runs on a worker thread, so with more than one worker several calls can be under way at
        // once.
        m_handler(job->second, response);
        response.close = response.close || !keep_alive;
        Connection& answered = *job->first;
        const bool written =
            write_all(answered.fd, serialize(response),
                      Clock::now() + std::chrono::milliseconds(m_limits.write_milliseconds));
        if (!written) {
            // The client did not take the whole answer, so the connection is closed here;
            // give_back still has to run with null to lower the busy count.
            job->first.reset();
        } else if (response.close) {
            ::shutdown(answered.fd, SHUT_WR);
            answered.closing = true;
            answered.in.clear();
            answered.deadline = Clock::now() + std::chrono::milliseconds(kClosingMilliseconds);
        } else {
            // Bytes left over already began the next request, so its head gets the time for heads
            // and not the longer or shorter idle time.
            answered.deadline =
                Clock::now() + std::chrono::milliseconds(answered.in.empty()
                                                             ? m_limits.idle_milliseconds
                                                             : m_limits.head_milliseconds);
        }
        give_back(std::move(job->first));
    });
    return true;
}

void HttpServer::give_back(std::unique_ptr<Connection> connection) {
    {
        std::lock_guard<std::mutex> lock(m_workers->returned_mutex);
        // When the server is stopping the connection is not queued and closes as the parameter
        // goes out of scope.
        if (connection && !m_stopping) {
            m_workers->returned.push_back(std::move(connection));
        }
    }
    m_workers->busy.fetch_sub(1);
    // Last, so that the woken loop finds the connection in the list and the busy count already
    // lowered.
    wake();
}

void HttpServer::take_back_returned() {
    std::vector<std::unique_ptr<Connection>> returned;
    {
        std::lock_guard<std::mutex> lock(m_workers->returned_mutex);
        // Swapped out under the lock and handled after it, because dispatch_ready may write to a
        // socket and the workers should not wait for that.
        returned.swap(m_workers->returned);
    }
    for (std::unique_ptr<Connection>& connection : returned) {
        // A pipelined request already read is taken at once.
        if (connection->closing || !dispatch_ready(connection)) {
            if (connection) {
                m_reading.push_back(std::move(connection));
            }
        }
    }
}

}  // namespace dltool::view
