/*
 * Implements QVUrl, which splits text or a file spec into scheme, separator, host, port,
 * directory, file name and query parameters, and toString joins them back. parse uses the first
 * ':' to decide between a relative and an absolute URL. File URLs go to parseFileRest; others go
 * through parseHost and then parsePathAndQuery, which passes the query to parseQuery. kind_
 * records whether the URL is empty, relative or absolute, and toString writes the scheme, host and
 * port only for absolute URLs.
 */
#include "support/QVUrl.h"

#include "support/QVFileSpec.h"
#include "support/StringUtil.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace Quorvel {
namespace {

constexpr size_t npos = std::string::npos;

// The runtime library's decimal reading: leading digits, 0 when there are none.
int decimalPrefix(const std::string& text)
{
    return std::atoi(text.c_str());
}

void dropOneTrailingSeparator(std::string& text)
{
    if (!text.empty() && isPathSeparator(text.back()))
        text.pop_back();
}

} // namespace

QVUrl::QVUrl(const QVFileSpec& fileSpec) : scheme_("file"), separator_("://")
{
    if (fileSpec.isEmpty()) {
        updateKind();
        return;
    }
    const QVFileSpec parent = fileSpec.parent();
    // The directory comes from the parent's native path and the name from the spec. One trailing
    // separator is stripped from each, and a leading one from the name, so the '/' that toString
    // adds between them is not doubled.
    directory_ = parent.nativePath();
    dropOneTrailingSeparator(directory_);
    slashesToForward(directory_);
    fileName_ = fileSpec.fileName();
    dropOneTrailingSeparator(fileName_);
    if (!fileName_.empty() && isPathSeparator(fileName_.front()))
        fileName_.erase(0, 1);
    kind_ = fileSpec.isAbsolute() ? URL_ABSOLUTE : URL_RELATIVE;
}

void QVUrl::setScheme(const char* scheme)
{
    static const struct {
        const char* scheme;
        const char* separator;
    } known[] = {{"http", "://"}, {"ftp", "://"}, {"file", ":/"}, {"mailto", ":"}};
    scheme_ = toLowerString(scheme);
    for (const auto& k : known)
        if (scheme_ == k.scheme)
            setSeparator(k.separator);
    updateKind();
}

void QVUrl::setPort(int port)
{
    // Every negative port becomes -1, which toString treats as no port.
    port_ = port < 0 ? -1 : port;
}

void QVUrl::setSeparator(const char* separator)
{
    separator_ = separator ? separator : "";
}

void QVUrl::updateKind()
{
    if (!scheme_.empty() && !host_.empty())
        kind_ = URL_ABSOLUTE;
    else if (!directory_.empty() || !fileName_.empty())
        kind_ = URL_RELATIVE;
    else
        kind_ = URL_EMPTY;
}

void QVUrl::parse(const char* textArgument)
{
    const std::string text = textArgument ? textArgument : "";
    port_ = -1;
    const size_t colon = text.find(':');
    // No ':' means a relative reference such as "dir/a.txt?x=1": there is no scheme, and the whole
    // text is path and query.
    if (colon == npos) {
        setScheme("");
        kind_ = URL_RELATIVE;
        parsePathAndQuery(text, 0);
        return;
    }
    scheme_ = text.substr(0, colon); // kept as written
    kind_ = URL_ABSOLUTE;
    size_t restStart = colon + 1;
    while (restStart < text.size() && restStart < colon + 3 && text[restStart] == '/')
        ++restStart;
    separator_ = text.substr(colon, restStart - colon);
    // A file URL has no host-and-port part in this form, so its rest is read by its own path
    // rules.
    if (compareIgnoreCase(scheme_, "file") == 0) {
        parseFileRest(text.substr(restStart));
        return;
    }
    size_t pathStart = npos;
    parseHost(text, restStart, pathStart);
    if (pathStart != npos)
        parsePathAndQuery(text, pathStart);
}

// Host and port of the text from `start`; `pathStart` is left at npos when nothing follows.
void QVUrl::parseHost(const std::string& text, size_t start, size_t& pathStart)
{
    const size_t slash = text.find('/', start);
    const size_t colon = text.find(':', start);
    // A ':' beyond the first '/' belongs to the path or the query, not to the host.
    if (colon == npos || (slash != npos && colon > slash)) {
        host_ = text.substr(start, slash == npos ? npos : slash - start);
    } else if (slash == npos) {
        host_ = text.substr(start, colon - start);
        // With no '/', everything after the ':' is the port; decimalPrefix turns text without
        // leading digits into 0.
        setPort(decimalPrefix(text.substr(colon + 1)));
    } else if (colon + 1 == slash) {
        // "host:/": the ':' stays with the host and there is no port.
        host_ = text.substr(start, slash - start);
    } else {
        // Example: from "h:8080/p" the host is "h", "8080" gives port 8080, and pathStart points
        // at "p".
        host_ = text.substr(start, colon - start);
        setPort(decimalPrefix(text.substr(colon + 1, slash - colon - 1)));
    }
    if (slash != npos)
        pathStart = slash + 1;
}

void QVUrl::parseFileRest(const std::string& restArgument)
{
    std::string rest = restArgument;
    host_.clear();
    bool drivePath = false;
    if (!rest.empty() && rest[0] == '/' && (rest.size() == 1 || rest[1] != '/')) {
        rest.erase(0, 1);
        drivePath = true;
    } else if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
        drivePath = true;
    }
    // Forward slashes first; a path written with backslashes only is read through those.
    char separator = '/';
    // When the forward-slash reading finds no directory, the backslash reading is tried. '\\'
    // becomes the separator for the file name when that reading gives a directory or the text has
    // no '/' at all.
    std::string d = directoryPart(rest, '/');
    if (d.empty()) {
        std::string backslashed = directoryPart(rest, '\\');
        if (!backslashed.empty() || rest.find('/') == npos)
            separator = '\\';
        d = std::move(backslashed);
    }
    // Old drive notation: C|/dir.
    const size_t bar = d.find('|');
    // The '|' is turned into ':' only when no '/' comes before it, so "C|/dir" becomes "C:/dir".
    if (bar != npos && bar < d.find('/'))
        d[bar] = ':';
    // Without a drive, the first segment after any leading slashes is the host: "//srv/share/dir"
    // gives host "//srv" and directory "share/dir".
    if (!drivePath) {
        const size_t afterSlashes = d.find_first_not_of('/');
        const size_t hostEnd = afterSlashes == npos ? npos : d.find('/', afterSlashes);
        if (hostEnd == npos) {
            host_ = d;
            d.clear();
        } else {
            host_ = d.substr(0, hostEnd);
            d.erase(0, hostEnd + 1);
        }
    }
    directory_ = d;
    const size_t last = rest.rfind(separator);
    // The name is whatever follows the last occurrence of the separator chosen above, or the whole
    // rest when that separator does not occur.
    fileName_ = last == npos ? rest : rest.substr(last + 1);
}

void QVUrl::parsePathAndQuery(const std::string& text, size_t p)
{
    if (p >= text.size())
        return;
    size_t e = text.find('=', p);
    if (e == npos)
        e = text.size();
    // The last '?' before the first '=' starts the query: a '?' inside a value does not.
    size_t q = text.rfind('?', e == text.size() ? npos : e);
    // A '?' before p lies outside this path, in the host part, so it does not start a query.
    if (q != npos && q < p)
        q = npos;
    const size_t t = text.rfind('/', q == npos ? npos : q);
    const size_t nameEnd = q == npos ? text.size() : q;
    // When the path has no '/', everything up to the query is the file name.
    if (t == npos || t < p) {
        directory_.clear();
        fileName_ = text.substr(p, nameEnd - p);
    } else {
        directory_ = text.substr(p, t - p);
        fileName_ = text.substr(t + 1, nameEnd - t - 1);
    }
    if (q != npos)
        parseQuery(text.substr(q + 1));
}

void QVUrl::parseQuery(const std::string& query)
{
    size_t position = 0;
    for (;;) {
        const size_t amp = query.find('&', position);
        const size_t eq = query.find('=', position);
        if (eq == npos)
            return; // this pair and everything after it is dropped
        if (amp != npos && amp < eq) {
            // A pair without '=' is dropped; the pairs after it still count.
            position = amp + 1;
            continue;
        }
        // Example: "a=1&b&c=3" yields a=1 and c=3, while "a=1&b" yields only a=1.
        QVUrlParameter parameter;
        parameter.name = query.substr(position, eq - position);
        parameter.value = query.substr(eq + 1, amp == npos ? npos : amp - eq - 1);
        parameters_.push_back(std::move(parameter));
        if (amp == npos)
            return;
        position = amp + 1;
    }
}

std::string QVUrl::toString() const
{
    if (kind_ == URL_EMPTY)
        return {};
    std::string text;
    if (kind_ == URL_ABSOLUTE) {
        text.append(scheme_).append(separator_).append(host_);
        // -1 means no port, so both the ':' and the number are left out.
        if (port_ != -1)
            text.append(1, ':').append(intToString(port_));
        // A '/' is always put between host and path, unless the directory already starts with one.
        if (directory_.empty() || directory_[0] != '/')
            text.append(1, '/');
    }
    if (!directory_.empty())
        text.append(directory_).append(1, '/');
    if (!fileName_.empty()) {
        text += fileName_;
        // The query is written only after a file name; '?' comes before the first parameter and
        // '&' before each later one.
        for (size_t i = 0; i < parameters_.size(); ++i) {
            text.append(1, i == 0 ? '?' : '&');
            text += parameters_[i].toString();
        }
    }
    return text;
}

const char* QVUrl::parameterValue(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    // The lookup is case-sensitive, and when a name repeats the first match wins.
    auto it = findUrlParameter(parameters_.begin(), parameters_.end(), name, true);
    return it == parameters_.end() ? nullptr : it->value.c_str();
}

QVUrlParameters::const_iterator findUrlParameter(QVUrlParameters::const_iterator first,
                                                 QVUrlParameters::const_iterator last, const char* name,
                                                 bool caseSensitive)
{
    if (name == nullptr)
        return last;
    for (; first != last; ++first) {
        // Uses either exact std::string comparison or compareIgnoreCase; returns the first match
        // from first onward, or last when none matches.
        if (caseSensitive ? first->name == name : compareIgnoreCase(first->name.c_str(), name) == 0)
            return first;
    }
    return last;
}

} // namespace Quorvel
