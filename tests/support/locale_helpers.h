// Running a test in a given locale: "C", UTF-8, and a double-byte one (zh_CN.GBK), which is
// built with localedef into a folder of its own and found through LOCPATH.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace DL::testing {

// Sets LC_ALL for the scope of a test and puts "C" back afterwards.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : m_ok(std::setlocale(LC_ALL, name) != nullptr) {}
    ~ScopedLocale() { std::setlocale(LC_ALL, "C"); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool ok() const { return m_ok; }

private:
    bool m_ok;
};

inline constexpr const char* kGbkLocale = "zh_CN.GBK";
inline constexpr const char* kZhCnSource = "/usr/share/i18n/locales/zh_CN";

// Why the GBK locale cannot be had on this machine, or empty when it can: it is built only from
// localedef and the zh_CN source. CTest builds it once into the folder it names in LOCPATH; a
// suite run by hand builds its own into the test's temporary folder.
inline std::string gbk_unavailable() {
    if (std::setlocale(LC_ALL, kGbkLocale)) {
        std::setlocale(LC_ALL, "C");
        return {};
    }
    if (std::system("command -v localedef >/dev/null 2>&1") != 0) {
        return "localedef is not installed (Debian package libc-bin)";
    }
    if (!std::filesystem::exists(kZhCnSource)) {
        return std::string(kZhCnSource) + " is missing (Debian package locales)";
    }
    const std::string folder = ::testing::TempDir() + "dl-locales";
    std::filesystem::create_directories(folder);
    const std::string command =
        "localedef -i zh_CN -f GBK '" + folder + "/zh_CN.GBK' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "localedef could not build " << kGbkLocale << " into " << folder;
    }
    setenv("LOCPATH", folder.c_str(), 1);
    return {};
}

// Starts a test in the GBK locale, skipping it (with the reason) where the locale cannot be
// built, and failing it where it can be built but does not load.
#define DL_USE_GBK_LOCALE(scope)                                                  \
    if (const std::string why = ::DL::testing::gbk_unavailable(); !why.empty()) { \
        GTEST_SKIP() << "the GBK locale cannot be built: " << why;                \
    }                                                                             \
    ::DL::testing::ScopedLocale scope(::DL::testing::kGbkLocale);                 \
    ASSERT_TRUE(scope.ok()) << "the GBK locale does not load"

}  // namespace DL::testing
