#pragma once
// A URL split into its parts: parsing, building the text again, and query-parameter lookups.
#include <string>
#include <vector>

namespace Quorvel {

class QVFileSpec;

enum QVUrlKind {
    URL_RELATIVE = 1, // a path only
    URL_ABSOLUTE = 2, // scheme and host
    URL_EMPTY = 3,    // nothing set
};

struct QVUrlParameter {
    std::string name;
    std::string value;
    std::string separator = "=";

    std::string toString() const { return name + "=" + value; }
};

using QVUrlParameters = std::vector<QVUrlParameter>;

class QVUrl {
public:
    QVUrl() = default;
    // The file URL of a path (scheme "file", separator "://").
    explicit QVUrl(const QVFileSpec& fileSpec);

    // Fills a freshly made URL from text; never fails (see the .cpp for the rules).
    void parse(const char* text);

    // Lower-cased; a known scheme brings its separator ("http" and "ftp" "://", "file" ":/",
    // "mailto" ":").
    void setScheme(const char* scheme);
    void setPort(int port);
    void setSeparator(const char* separator);
    void updateKind();

    std::string toString() const;
    // The value of the first parameter named exactly `name`, or null.
    const char* parameterValue(const char* name) const;

    const std::string& scheme() const { return scheme_; }
    const std::string& separator() const { return separator_; }
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    const std::string& directory() const { return directory_; }
    const std::string& fileName() const { return fileName_; }
    const QVUrlParameters& parameters() const { return parameters_; }
    QVUrlKind kind() const { return kind_; }

private:
    void parseHost(const std::string& text, size_t start, size_t& pathStart);
    void parseFileRest(const std::string& rest);
    void parsePathAndQuery(const std::string& text, size_t pathStart);
    void parseQuery(const std::string& query);

    std::string scheme_;
    std::string separator_;
    std::string host_;
    int port_ = -1;
    std::string directory_;
    std::string fileName_;
    QVUrlParameters parameters_;
    QVUrlKind kind_ = URL_EMPTY;
};

// The first parameter in [first, last) named `name` (exactly, or without regard to case);
// `last` when there is none.
QVUrlParameters::const_iterator findUrlParameter(QVUrlParameters::const_iterator first,
                                                 QVUrlParameters::const_iterator last, const char* name,
                                                 bool caseSensitive);

} // namespace Quorvel
