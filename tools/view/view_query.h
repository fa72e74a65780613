// The parameters of a viewer request, read strictly: a route takes only the names it knows,
// each once, and every number is a whole decimal argument within its range.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "http_server.h"
#include "view_document.h"

namespace dltool::view {

// Checks a request's parameters one by one. The first check that fails keeps its reason and
// every later check fails too, so a route checks everything and answers once.
class QueryReader {
public:
    explicit QueryReader(const Params& params) : m_params(params) {}

    // Every parameter given is one of `names`, and none is given twice.
    bool only(std::initializer_list<std::string_view> names);
    // The parameter `name`, present, as a whole decimal integer (an optional '-', then digits
    // only) from `least` to `most`.
    bool integer(const char* name, long long least, long long most, long long& value);
    // The same for an int.
    bool integer(const char* name, int least, int most, int& value);
    // The parameter `name`, present, as one of `words` exactly; `index` is its place there.
    bool choice(const char* name, std::initializer_list<std::string_view> words, int& index);
    // The parameter `name`, present, as text of 1 to `longest` bytes without control
    // characters (as the server decoded it).
    bool text(const char* name, std::size_t longest, std::string& value);
    // The view parameters: the world box x0, y0, x1, y1 (32-bit, x0 < x1, y0 < y1) and the
    // image size w, h (each from 1 to kMaxViewSide), and, when given, the layers it hides:
    // `hidden`, empty or ascending layer indices below `layers`, or runs FIRST-LAST of them,
    // separated by commas.
    bool view(ViewBox& view, std::size_t layers = 0);

    bool ok() const { return m_error.empty(); }
    // Why a check failed, naming the parameter; empty while all passed.
    const std::string& error() const { return m_error; }

private:
    bool fail(std::string reason);
    bool layers(std::size_t count, ViewBox& view);

    const Params& m_params;
    std::string m_error;
};

}  // namespace dltool::view
