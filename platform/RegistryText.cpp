/*
 * Converts between the key tree and the registry export text. parseStore joins continued lines,
 * checks the header, then walks [path] sections: it creates keys with findOrCreate and applies
 * each value line through parseValueLine. serializeStore writes the header and then each hive's
 * keys depth-first in subkey order. Names match case-insensitively for ASCII letters only, which
 * keeps sorted subkeys in compareNames order.
 */
#include "platform/RegistryText.h"

#include <cstring>

namespace RegistryStore __attribute__((visibility("hidden"))) {

namespace {

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
constexpr const char* kHeaderOld = "REGEDIT4";

char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// Compares bytes as unsigned values after folding only A-Z, so bytes above 0x7F sort after all
// ASCII and a prefix sorts first. Examples: "Ab" against "aB" gives 0, "abc" against "ABD" gives
// -1, "a" against "ab" gives -1.
int compareNames(const std::string& a, const std::string& b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(foldAscii(a[i]));
        unsigned char cb = static_cast<unsigned char>(foldAscii(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool hasControlChar(const std::string& s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

std::unique_ptr<Key> emptyTree()
{
    // findOrCreate keeps the hives sorted whatever the call order. parseStore adds to this tree,
    // so the three hives exist after loading even when the file has no section for them.
    auto root = std::make_unique<Key>();
    root->findOrCreate("HKEY_CLASSES_ROOT");
    root->findOrCreate("HKEY_CURRENT_USER");
    root->findOrCreate("HKEY_LOCAL_MACHINE");
    return root;
}

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void skipSpaces(const std::string& s, size_t& i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
}

// A quoted text with \\ and \" escapes, starting at the opening quote.
bool parseQuoted(const std::string& s, size_t& i, std::string& out)
{
    // On success i is just past the closing quote. A backslash takes the next byte literally,
    // whatever it is; an unclosed quote or a trailing backslash fails.
    if (i >= s.size() || s[i] != '"')
        return false;
    ++i;
    out.clear();
    while (i < s.size()) {
        char c = s[i++];
        if (c == '"')
            return true;
        if (c == '\\') {
            if (i >= s.size())
                return false;
            out.push_back(s[i++]);
        } else {
            out.push_back(c);
        }
    }
    return false;
}

bool parseHexBytes(const std::string& s, size_t i, std::vector<BYTE>& out)
{
    out.clear();
    skipSpaces(s, i);
    if (i == s.size())
        return true;
    for (;;) {
        skipSpaces(s, i);
        int digits = 0, value = 0;
        // Each item is one or two hex digits, with blanks allowed around the comma. "a, 0b" gives
        // 0x0a 0x0b. "abc" fails because no comma follows "ab", and a trailing comma fails because
        // the next item has no digits.
        while (i < s.size() && digits < 2 && hexDigit(s[i]) >= 0) {
            value = value * 16 + hexDigit(s[i++]);
            ++digits;
        }
        if (digits == 0)
            return false;
        out.push_back(static_cast<BYTE>(value));
        skipSpaces(s, i);
        if (i == s.size())
            return true;
        if (s[i] != ',')
            return false;
        ++i;
    }
}

// One value line: "name"=data or @=data.
bool parseValueLine(const std::string& line, Key* current)
{
    size_t i = 0;
    std::string name;
    // The caller passes only lines that begin with '@' or '"', so line[0] exists. '@' leaves name
    // empty, the same name that a quoted "" gives, and the writer prints that name as '@'.
    if (line[0] == '@') {
        i = 1;
    } else if (!parseQuoted(line, i, name)) {
        return false;
    }
    skipSpaces(line, i);
    if (i >= line.size() || line[i] != '=')
        return false;
    ++i;
    skipSpaces(line, i);
    std::string rest = line.substr(i);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
        rest.pop_back();

    if (rest == "-") {
        if (current)
            current->removeValue(name);
        return true;
    }
    DWORD type;
    std::vector<BYTE> data;
    if (!rest.empty() && rest[0] == '"') {
        size_t j = 0;
        std::string text;
        // Any text after the closing quote fails the line. The stored bytes are the text plus a
        // terminating NUL.
        if (!parseQuoted(rest, j, text) || j != rest.size())
            return false;
        type = REG_SZ;
        data.assign(text.begin(), text.end());
        data.push_back(0);
    } else if (rest.compare(0, 6, "dword:") == 0) {
        std::string digits = rest.substr(6);
        // One to eight hex digits, so the value fits 32 bits; no blank may follow the colon.
        if (digits.empty() || digits.size() > 8)
            return false;
        uint32_t v = 0;
        for (char c : digits) {
            if (hexDigit(c) < 0)
                return false;
            v = (v << 4) | static_cast<uint32_t>(hexDigit(c));
        }
        type = REG_DWORD;
        // Stored least significant byte first: "dword:00000102" gives 02 01 00 00.
        data = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                static_cast<BYTE>(v >> 24)};
    } else if (rest.compare(0, 4, "hex:") == 0) {
        type = REG_BINARY;
        if (!parseHexBytes(rest, 4, data))
            return false;
    } else if (rest.compare(0, 4, "hex(") == 0) {
        size_t close = rest.find(')');
        // close must be 5 to 12, giving one to eight type digits, and ':' must follow the
        // parenthesis: "hex(7):41,00" gives type 7 with bytes 41 00.
        if (close == std::string::npos || close == 4 || close > 12 || close + 1 >= rest.size() ||
            rest[close + 1] != ':')
            return false;
        uint32_t t = 0;
        for (size_t k = 4; k < close; ++k) {
            if (hexDigit(rest[k]) < 0)
                return false;
            t = (t << 4) | static_cast<uint32_t>(hexDigit(rest[k]));
        }
        type = t;
        if (!parseHexBytes(rest, close + 2, data))
            return false;
    } else {
        return false;
    }
    // A null current means a deleted section: the value is checked but dropped. A repeated name
    // overwrites the earlier value.
    if (current)
        current->setValue(name, type, std::move(data));
    return true;
}

} // namespace

bool parseStore(const std::string& text, Key& root)
{
    // Split into logical lines: a line ending in a backslash continues on the next one
    // (long binary values), with the next line's leading blanks dropped.
    std::vector<std::string> lines;
    size_t pos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3;
    std::string pending;
    bool continuing = false;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (continuing) {
            size_t k = 0;
            skipSpaces(line, k);
            line = pending + line.substr(k);
        }
        // Only value lines, or lines already continuing, may continue. The backslash is dropped,
        // so "hex:01,\" followed by "  02" joins as "hex:01,02".
        if (!line.empty() && line.back() == '\\' && (line[0] == '"' || line[0] == '@' || continuing)) {
            line.pop_back();
            pending = line;
            continuing = true;
            continue;
        }
        continuing = false;
        lines.push_back(std::move(line));
    }
    if (continuing)
        return false;

    // Leading blank lines are skipped; a file holding only blanks leaves root untouched.
    size_t n = 0;
    while (n < lines.size() && lines[n].find_first_not_of(" \t") == std::string::npos)
        ++n;
    if (n == lines.size())
        return true; // an empty file is an empty store
    {
        std::string head = lines[n];
        while (!head.empty() && (head.back() == ' ' || head.back() == '\t'))
            head.pop_back();
        // The header must start at the first column; trailing blanks are allowed. Either header is
        // read, but only the first one is written.
        if (head != kHeader && head != kHeaderOld)
            return false;
    }
    Key* current = nullptr;
    bool inDeletedSection = false;
    for (++n; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        // Comments are recognised only with ';' in the first column; any other line that starts
        // with a blank is rejected below.
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == ';')
            continue;
        if (line[0] == '[') {
            size_t close = line.find_last_of(']');
            if (close == std::string::npos || line.find_first_not_of(" \t", close + 1) != std::string::npos)
                return false;
            std::string path = line.substr(1, close - 1);
            // A section whose path starts with '-' neither creates nor removes a key; its value
            // lines are only checked until the next section.
            if (!path.empty() && path[0] == '-') {
                current = nullptr;
                inDeletedSection = true;
                continue;
            }
            inDeletedSection = false;
            Key* k = &root;
            size_t start = 0;
            for (;;) {
                size_t sep = path.find('\\', start);
                std::string part = path.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
                // A path that is empty, ends in a backslash or holds two backslashes in a row
                // fails here. A first part that is not one of the hives becomes another root
                // subkey, and repeated sections reach the same keys.
                if (part.empty() || part.size() > REG_MAX_KEY_NAME || hasControlChar(part))
                    return false;
                k = k->findOrCreate(part);
                if (sep == std::string::npos)
                    break;
                start = sep + 1;
            }
            current = k;
            continue;
        }
        if (line[0] == '"' || line[0] == '@') {
            if (!current && !inDeletedSection)
                return false;
            if (!parseValueLine(line, current))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

namespace {

void appendQuoted(std::string& out, const std::string& s)
{
    out.push_back('"');
    for (char c : s) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

void appendHex(std::string& out, const std::vector<BYTE>& data)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        if (i)
            out.push_back(',');
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
}

// Text values are written as text only when the text form gives back exactly these bytes.
bool isPlainText(const std::vector<BYTE>& data)
{
    // Examples: 'h','i',0 qualifies and is written as "hi". 'a',0,'b',0 does not, because the
    // inner NUL is below 0x20, and neither does data without a final NUL; both are written in hex
    // form with their type.
    if (data.empty() || data.back() != 0)
        return false;
    for (size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] < 0x20 || data[i] == 0x7F)
            return false;
    return true;
}

void appendValue(std::string& out, const Value& v)
{
    if (v.name.empty())
        out.push_back('@');
    else
        appendQuoted(out, v.name);
    out.push_back('=');
    if (v.type == REG_SZ && isPlainText(v.data)) {
        appendQuoted(out, std::string(v.data.begin(), v.data.end() - 1));
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        char buf[16];
        uint32_t x = uint32_t(v.data[0]) | uint32_t(v.data[1]) << 8 | uint32_t(v.data[2]) << 16 |
                     uint32_t(v.data[3]) << 24;
        std::snprintf(buf, sizeof buf, "dword:%08x", x);
        out += buf;
    } else if (v.type == REG_BINARY) {
        out += "hex:";
        appendHex(out, v.data);
    } else {
        char buf[24];
        // Any other type, and REG_SZ or REG_DWORD data that the forms above cannot hold exactly,
        // is written as hex with its numeric type.
        std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
        out += buf;
        appendHex(out, v.data);
    }
    out.push_back('\n');
}

void appendKey(std::string& out, const std::string& path, const Key& key, bool hive)
{
    // A hive with no values gets no section, because the reader recreates the hives anyway. Every
    // deeper key gets a section even when it is empty, so empty keys survive a rewrite.
    if (!hive || !key.values.empty()) {
        out += "\n[" + path + "]\n";
        for (const auto& v : key.values)
            appendValue(out, v);
    }
    for (const auto& sub : key.subkeys)
        appendKey(out, path + "\\" + sub->name, *sub, false);
}

} // namespace

std::string serializeStore(const Key& root)
{
    // A tree with nothing in it becomes just this line, which parses back to empty hives.
    std::string out = kHeader;
    out.push_back('\n');
    for (const auto& hive : root.subkeys)
        appendKey(out, hive->name, *hive, true);
    return out;
}

} // namespace RegistryStore
