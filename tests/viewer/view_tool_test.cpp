// `dltool view` run as a user runs it: a file it cannot open is said on the terminal and on the
// page it serves all the same, and Ctrl-C then ends it as a failure.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "exec_words.h"
#include "temp_files.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// dltool run in the background with its output in files of `folder`; ended by SIGKILL if a
// test leaves it running.
class Tool {
public:
    Tool(const std::vector<std::string>& words, const fs::path& folder)
        : m_out(folder / "out.txt"), m_err(folder / "err.txt") {
        // Emptied before the tool starts, so that nothing of an earlier run is read.
        const int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            ::alarm(60);
            DL::testing::exec_words(DLTOOL_PATH, words);
        }
        ::close(out);
        ::close(err);
    }
    ~Tool() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // The port of the address the tool printed, or 0 when it printed none in time.
    int port() const {
        static const std::regex kAddress("http://127\\.0\\.0\\.1:([0-9]+)/");
        for (int tries = 0; tries < 1000; ++tries) {
            std::smatch found;
            const std::string out = contents(m_out);
            if (std::regex_search(out, found, kAddress)) {
                return std::stoi(found[1]);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    // Sends `signal` and answers the exit status, or 128 + the signal that ended the tool.
    int end_with(int signal) {
        ::kill(m_pid, signal);
        return wait();
    }

    // Waits for the tool to end; its exit status, or 128 + the signal that ended it.
    int wait() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string out() const { return contents(m_out); }
    std::string err() const { return contents(m_err); }

private:
    fs::path m_out;
    fs::path m_err;
    pid_t m_pid = -1;
};

// A small list made by the tool in `folder`; empty when it could not be made.
std::string sample_list(const fs::path& folder) {
    const std::string path = (folder / "sample.dl").string();
    Tool make({"make", path, "50"}, folder);
    return make.wait() == 0 ? path : std::string();
}

TEST(ViewTool, AFileThatCannotBeOpenedIsSaidOnThePageAndCtrlCEndsItAsAFailure) {
    const DL::testing::TempFolder folder;
    std::ofstream(folder.path() / "text.dl") << "this is no display list\n";
    struct Case {
        const char* file;
        const char* reason;
        const char* shown;  // the name as the terminal and the page show it
    };
    const Case cases[] = {
        {"no-such-file.dl", "no such file", "no-such-file.dl"},
        {"text.dl", "not a display list", "text.dl"},
        // A name that would drive the terminal is shown with its control characters as '?'.
        {"red\x1b[31m\r.dl", "no such file", "red?[31m?.dl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string path = (folder.path() / c.file).string();
        const std::string shown_path = (folder.path() / c.shown).string();
        Tool tool({"view", path, "--port", "0"}, folder.path());
        const int port = tool.port();
        ASSERT_NE(port, 0) << tool.out() << tool.err();

        httplib::Client client("127.0.0.1", port);
        const httplib::Result page = client.Get("/");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_NE(page->body.find("id=\"failure\""), std::string::npos);
        // Every route of the drawing answers why, in place of a drawing.
        for (const char* route :
             {"/figures", "/view.png?x0=0&y0=0&x1=9&y1=9&w=10&h=10", "/find?text=a&limit=5"}) {
            SCOPED_TRACE(route);
            const httplib::Result answer = client.Get(route);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 503);
            EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
            EXPECT_NE(answer->body.find(std::string("\"file\":\"") + c.shown + "\""),
                      std::string::npos)
                << answer->body;
            EXPECT_NE(answer->body.find(std::string("\"reason\":\"") + c.reason), std::string::npos)
                << answer->body;
            // The page names the file: its folders and the path the reason began with are left
            // to the terminal.
            EXPECT_EQ(answer->body.find(folder.path().string()), std::string::npos) << answer->body;
        }
        // The checks of every request are as strict as ever.
        const httplib::Result elsewhere = client.Get("/figures", {{"Host", "example.com"}});
        ASSERT_TRUE(elsewhere);
        EXPECT_EQ(elsewhere->status, 421);

        EXPECT_EQ(tool.end_with(SIGINT), 1);
        EXPECT_NE(tool.err().find("dltool view: " + shown_path + ": " + c.reason),
                  std::string::npos)
            << tool.err();
        EXPECT_EQ(tool.err().find('\x1b'), std::string::npos);
        EXPECT_EQ(tool.out().find('\x1b'), std::string::npos);
        EXPECT_NE(
            tool.out().find("the page at http://127.0.0.1:" + std::to_string(port) + "/ says why"),
            std::string::npos)
            << tool.out();
    }
}

TEST(ViewTool, ADrawingShownEndsWellOnCtrlCOrSigterm) {
    const DL::testing::TempFolder folder;
    const std::string path = sample_list(folder.path());
    ASSERT_FALSE(path.empty());
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        Tool tool({"view", path, "--port", "0"}, folder.path());
        const int port = tool.port();
        ASSERT_NE(port, 0) << tool.out() << tool.err();
        httplib::Client client("127.0.0.1", port);
        const httplib::Result figures = client.Get("/figures");
        ASSERT_TRUE(figures);
        EXPECT_EQ(figures->status, 200);
        EXPECT_EQ(tool.end_with(signal), 0);
        EXPECT_NE(tool.out().find("Showing " + path), std::string::npos) << tool.out();
    }
}

// A port of 127.0.0.1 held listening for as long as it lives.
class TakenPort {
public:
    TakenPort() : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_fd, 1) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    ~TakenPort() { ::close(m_fd); }
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;

    int port() const { return m_port; }

private:
    int m_fd;
    int m_port = 0;
};

TEST(ViewTool, APortThatCannotBeHadEndsItAtOnceAsAFailure) {
    const DL::testing::TempFolder folder;
    const std::string sample = sample_list(folder.path());
    ASSERT_FALSE(sample.empty());
    const TakenPort taken;
    ASSERT_NE(taken.port(), 0);
    // Whether the file opened or not, there is no page to serve it on.
    for (const std::string& path : {sample, (folder.path() / "no-such-file.dl").string()}) {
        SCOPED_TRACE(path);
        Tool tool({"view", path, "--port", std::to_string(taken.port())}, folder.path());
        EXPECT_EQ(tool.wait(), 1);
        EXPECT_NE(
            tool.err().find("cannot listen on 127.0.0.1 port " + std::to_string(taken.port())),
            std::string::npos)
            << tool.err();
        EXPECT_EQ(tool.out().find("http://"), std::string::npos) << tool.out();
    }
}

}  // namespace
