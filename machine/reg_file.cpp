/*
 * Reads registry export text into a list of operations, and applies such a list to a registry.
 * ParseRegFile decodes UTF-16 to UTF-8 where a byte-order mark asks for it, then a Parser splits
 * the text into lines and takes them in order: the header, then key lines, each setting the key
 * that the value lines after it belong to. The first problem ends the parse with its line and
 * message, and no operations are handed over. ApplyRegOperations is a separate step, so a text can
 * be checked whole before a registry is touched.
 */
#include "text/names.h"
#include "text/utf8.h"
#include "machine/reg_file.h"
#include "machine/registry_layout.h"

#include <ctype.h>
#include <stdio.h>

#include <string_view>

namespace {

// Either header is accepted and the lines after it are parsed alike: the bytes of a hex list are
// stored as listed under both.
const char* const HEADER_4 = "REGEDIT4";
const char* const HEADER_5 = "Windows Registry Editor Version 5.00";
const char* const ROOT = "HKEY_LOCAL_MACHINE";

// A carriage return is not a blank here; SplitLines takes it off the line's end.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The cast is needed because isxdigit is undefined for a negative char.
bool IsHexDigit(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }

// The character must have passed IsHexDigit; others give a meaningless number. 'F' is lowered to
// 'f' and gives 5 + 10 = 15.
uint32_t HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    return static_cast<uint32_t>(tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

// Both trims narrow the view and copy nothing, so the result lives only as long as the text under
// it.
std::string_view TrimEnd(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view TrimStart(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}


// UTF-16 text after its byte-order mark, as UTF-8. On a problem: false, with the line it stands on.
bool Utf16ToUtf8(std::string_view text, bool bigEndian, int firstLine, std::string* utf8, int* problemLine,
                 std::string* problem) {
    int line = firstLine;
    // One 16-bit unit; the byte at `at + 1` must exist. The bytes 41 00 give 0x0041 in
    // little-endian order and 0x4100 in big-endian.
    const auto unit = [&](size_t at) {
        const uint32_t a = static_cast<uint8_t>(text[at]), b = static_cast<uint8_t>(text[at + 1]);
        return bigEndian ? a << 8 | b : b << 8 | a;
    };
    for (size_t at = 0; at < text.size(); at += 2) {
        // Tested before unit() is called, which would read past the end on an odd last byte.
        if (at + 1 == text.size()) {
            *problemLine = line;
            *problem = "the UTF-16 export ends in half a character: the file is cut short";
            return false;
        }
        uint32_t codePoint = unit(at);
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
            // Only a high half followed by a low half is a pair. `at + 3` is the last byte of the
            // second unit, so the size test has to come before the two reads.
            const bool paired = codePoint <= 0xDBFF && at + 3 < text.size() && unit(at + 2) >= 0xDC00 && unit(at + 2) <= 0xDFFF;
            if (!paired) {
                *problemLine = line;
                *problem = "the UTF-16 export holds half of a surrogate pair, which is no character";
                return false;
            }
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 below
            // passes the second half, and the loop's own step the first.
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            at += 2;
        }
        if (codePoint == '\n') ++line;
        AppendUtf8(codePoint, utf8);
    }
    return true;
}

// Measured on the escaped text before each character is added, so the last one may carry it
// slightly over before the "..." follows.
constexpr size_t MOST_QUOTED_BYTES = 60;

// See QuotedForMessage; without the quotes.
std::string EscapedForMessage(std::string_view text) {
    std::string shown;
    for (size_t at = 0; at < text.size();) {
        if (shown.size() >= MOST_QUOTED_BYTES) return shown + "...";
        const uint8_t c = static_cast<uint8_t>(text[at]);
        const size_t length = Utf8SequenceLength(text, at);
        // A valid character is copied whole, so the cut never falls inside a UTF-8 sequence.
        // Control characters, DEL and bytes that start no valid sequence are shown one at a time,
        // a lone E9 as \xE9.
        if (c >= 0x20 && c != 0x7F && length > 0) {
            shown.append(text.substr(at, length));
            at += length;
            continue;
        }
        char escaped[8];
        snprintf(escaped, sizeof escaped, "\\x%02X", c);
        shown += escaped;
        ++at;
    }
    return shown;
}

// The other predefined keys, named as the registry editor and reg.exe write them.
bool IsOtherRoot(std::string_view name) {
    // Serves only to give a clearer message than for an arbitrary name. The prefix test at the end
    // would also match HKEY_LOCAL_MACHINE, so the caller rules that root out first.
    for (const char* root : {"HKEY_CURRENT_USER", "HKCU", "HKEY_USERS", "HKU", "HKEY_CLASSES_ROOT", "HKCR",
                             "HKEY_CURRENT_CONFIG", "HKCC", "HKEY_DYN_DATA", "HKEY_PERFORMANCE_DATA"})
        if (SameNameIgnoringCase(name, root)) return true;
    return name.size() > 5 && SameNameIgnoringCase(name.substr(0, 5), "HKEY_");
}

// Made for one text and one call of Parse. Its lines are views into the string given to the
// constructor, which must outlive it.
class Parser {
public:
    Parser(const std::string& text, int firstLine) : text_(text), firstLine_(firstLine) {}

    // Fills `operations`, or answers false with the first problem in problemLine and problemWhat.
    bool Parse(std::vector<RegOperation>* operations) {
        if (!SplitLines()) return false;
        size_t i = 0;
        while (i < lines_.size() && TrimStart(TrimEnd(lines_[i])).empty()) ++i;
        if (i == lines_.size()) return Fail(firstLine_, "the export is empty; expected the header " + Headers());
        // Only the end is trimmed, and the comparison is exact: blanks before the header, or
        // another case, make it a mismatch.
        const std::string_view header = TrimEnd(lines_[i]);
        if (header != HEADER_4 && header != HEADER_5) {
            // UTF-16 without its byte-order mark shows as a NUL after every ASCII character.
            if (header.find('\0') != std::string_view::npos)
                return Fail(LineNumber(i), "the export holds NUL bytes: it is UTF-16 without its byte-order mark, or no "
                                           "text at all; save it as UTF-8, or as UTF-16 with its byte-order mark");
            return Fail(LineNumber(i), "expected the header " + Headers() + ", found " + QuotedForMessage(header));
        }
        // ValueLine gets the address of `i` and leaves it on the last line of a continued hex
        // list, so this step goes on behind the whole value.
        for (++i; i < lines_.size(); ++i) {
            const std::string_view line = TrimStart(TrimEnd(lines_[i]));
            if (line.empty() || line.front() == ';') continue;
            bool good = false;
            if (line.front() == '[')
                good = KeyLine(line, LineNumber(i));
            else if (line.front() == '"' || line.front() == '@')
                good = ValueLine(line, &i);
            else
                good = Fail(LineNumber(i), "expected a [key] line, a value line (\"name\"=... or @=...) or a ';' "
                                           "comment, found " + QuotedForMessage(line));
            if (!good) return false;
        }
        *operations = std::move(operations_);
        return true;
    }

    // Set by Fail, and meaningful only after Parse has answered false.
    int problemLine = 0;
    std::string problemWhat;

private:
    std::string_view text_;
    int firstLine_;
    std::vector<std::string_view> lines_;
    std::vector<RegOperation> operations_;
    std::string key_;  // the key the value lines belong to
    // These three flags are set together by KeyLine and decide in ValueLine whether a value may
    // stand here. With no key open, under a deleted key or under the root it is refused.
    bool haveKey_ = false;
    bool keyDeleted_ = false;
    bool keyIsRoot_ = false;  // the value lines belong to the root itself

    // Answers false so that a caller can return it directly or use it as the last term of a
    // condition.
    bool Fail(int lineNumber, std::string message) {
        problemLine = lineNumber;
        problemWhat = std::move(message);
        return false;
    }

    static std::string Headers() { return std::string(HEADER_4) + " or " + HEADER_5; }

    int LineNumber(size_t index) const { return firstLine_ + static_cast<int>(index); }

    bool SplitLines() {
        std::string_view text = text_;
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        // A line end closes its line; only text after the last one makes another line.
        while (true) {
            // With no line end left, `end` is npos and substr takes all that remains. Empty text
            // thus still gives one empty line, which Parse reports as an empty export.
            const size_t end = text.find('\n');
            std::string_view physical = text.substr(0, end);
            if (physical.ends_with('\r')) physical.remove_suffix(1);
            lines_.push_back(physical);
            // "a\nb\n" makes two lines, not a third empty one.
            if (end == std::string_view::npos || end + 1 == text.size()) return true;
            text.remove_prefix(end + 1);
        }
    }

    bool KeyLine(std::string_view text, int lineNumber) {
        // The bracket must be the last character, so a comment behind it is refused. A ']' inside
        // the path is kept as part of the name.
        if (text.size() < 2 || text.back() != ']') return Fail(lineNumber, "key line has no closing ']' at its end");
        std::string_view path = text.substr(1, text.size() - 2);
        const bool deletion = path.starts_with('-');
        if (deletion) path.remove_prefix(1);
        if (path.empty()) return Fail(lineNumber, "key line names no key");
        // The registry's calls take names as text that a NUL ends: no key could be named so.
        if (path.find('\0') != std::string_view::npos)
            return Fail(lineNumber, "the key path " + QuotedForMessage(path) + " holds a NUL character, which no registry name can hold");

        // Without a separator this is npos and `root` is the whole path, the case of the root's
        // own line below.
        const size_t separator = path.find('\\');
        const std::string_view root = path.substr(0, separator);
        if (!SameNameIgnoringCase(root, ROOT) && !SameNameIgnoringCase(root, "HKLM")) {
            if (IsOtherRoot(root))
                return Fail(lineNumber, "registry root " + EscapedForMessage(root) + " cannot be simulated; only " + ROOT);
            return Fail(lineNumber, "key path must start with the registry root " + std::string(ROOT) + ", found " +
                                        QuotedForMessage(root));
        }
        // The registry editor's export of the whole of HKEY_LOCAL_MACHINE opens with the root's own line: a key
        // that is there already, and is not written.
        if (separator == std::string_view::npos) {
            if (deletion)
                return Fail(lineNumber, "the root " + std::string(root) + " itself cannot be deleted; name a key below it");
            haveKey_ = true;
            keyDeleted_ = false;
            keyIsRoot_ = true;
            return true;
        }
        // Operations name keys without the root: HKLM\SOFTWARE\X is stored as SOFTWARE\X.
        const std::string_view key = path.substr(separator + 1);
        // Every part of the path must be named: no "\\", no separator at either end.
        if (key.empty() || key.front() == '\\' || key.back() == '\\' || key.find("\\\\") != std::string_view::npos)
            return Fail(lineNumber, "key path " + QuotedForMessage(path) + " has an empty part");

        // Copied, because each value line that follows puts this key into its own operation.
        key_ = std::string(key);
        haveKey_ = true;
        keyDeleted_ = deletion;
        keyIsRoot_ = false;
        // Recorded even if no value follows, so a bare key line still creates its key. Since it
        // goes in before the key's values, applying the list in order meets the key first.
        operations_.push_back(
            RegOperation{deletion ? RegOperation::DELETE_KEY : RegOperation::CREATE_KEY, key_, "", 0, {}, lineNumber});
        return true;
    }

    // Reads the quoted string that `rest` starts with into `result` and removes it from `rest`.
    bool QuotedString(std::string_view& rest, int lineNumber, const std::string& subject, std::string* result) {
        // Starts at 1, past the opening quote that the caller has seen.
        for (size_t i = 1; i < rest.size(); ++i) {
            const char c = rest[i];
            if (c == '"') {
                // What stays in `rest` begins right after the closing quote, where the caller
                // looks for '=' or for the end of the line.
                rest.remove_prefix(i + 1);
                return true;
            }
            if (c != '\\') {
                *result += c;
                continue;
            }
            if (i + 1 == rest.size())
                return Fail(lineNumber, subject + " ends in a lone '\\'; write \\\\ for a backslash");
            // The character after a backslash is taken together with it, so an escaped quote does
            // not end the string: "a\"b" reads as a"b.
            const char next = rest[++i];
            if (next != '\\' && next != '"')
                return Fail(lineNumber, QuotedForMessage("\\" + std::string(1, next)) + " in " + subject +
                                            " is not an escape; write \\\\ for a backslash, \\\" for a quote");
            *result += next;
        }
        // A string has to close on the line it opens on; only hex lists continue.
        return Fail(lineNumber, subject + " has no closing '\"'");
    }

    // Only blanks may follow the data. A ';' comment is accepted on a line of its own, not here.
    bool NothingAfter(std::string_view rest, int lineNumber) {
        rest = TrimStart(rest);
        if (rest.empty()) return true;
        return Fail(lineNumber, "unexpected text after the value's data: " + QuotedForMessage(rest));
    }

    // Parses the value line at lines_[*index], already trimmed as `text`; moves *index on to the line the
    // value ends on, which is further on when a hex list continues.
    bool ValueLine(std::string_view text, size_t* index) {
        // Taken before a hex list can move `*index`, so the operation carries the line the value
        // starts on.
        const int lineNumber = LineNumber(*index);
        if (!haveKey_) return Fail(lineNumber, "value line before any [key] line");
        // The registry editor drops such values; a profile that writes them has a mistake in it.
        if (keyDeleted_) return Fail(lineNumber, "value line under a deleted key [-...]; open the key to write values");
        if (keyIsRoot_)
            return Fail(lineNumber, "value line under the root " + std::string(ROOT) + ", which holds no values; name a key below it");

        RegOperation operation{RegOperation::SET_VALUE, key_, "", 0, {}, lineNumber};
        std::string_view rest = text;
        // '@' leaves the name empty, which stands for the key's default value.
        if (rest.front() == '@')
            rest.remove_prefix(1);
        else if (!QuotedString(rest, lineNumber, "the value name", &operation.name))
            return false;
        if (operation.name.find('\0') != std::string::npos)
            return Fail(lineNumber, "the value name " + QuotedForMessage(operation.name) +
                                        " holds a NUL character, which no registry name can hold");
        rest = TrimStart(rest);
        if (!rest.starts_with('=')) return Fail(lineNumber, "expected '=' after the value name");
        rest = TrimStart(rest.substr(1));

        bool good = false;
        if (rest.starts_with('"')) {
            operation.type = 1;  // REG_SZ
            std::string string;
            good = QuotedString(rest, lineNumber, "the string", &string) && NothingAfter(rest, lineNumber);
            operation.data.assign(string.begin(), string.end());
            // The terminator belongs to the data, so "" is stored as one zero byte. After a
            // failure it is added too, but that operation is dropped below.
            operation.data.push_back(0);
        } else if (rest.starts_with("dword:")) {
            operation.type = 4;  // REG_DWORD
            good = Dword(rest.substr(6), lineNumber, &operation.data);
        } else if (rest.starts_with("hex:") || rest.starts_with("hex(")) {
            // Leaves the ':' or '(' in front. The terms below run left to right and stop at the
            // first failure, so its message is the one kept: hex(7):61,00 sets type 7, finds the
            // colon and reads two bytes.
            rest.remove_prefix(3);
            operation.type = 3;  // REG_BINARY
            good = (rest.front() != '(' || HexType(rest, lineNumber, &operation.type)) &&
                   (rest.starts_with(':') || Fail(lineNumber, "expected ':' after hex(...)")) &&
                   HexList(rest.substr(1), index, &operation.data);
        } else if (rest.starts_with('-')) {
            // The type and data keep their zero and empty start; a deletion needs only the key and
            // the name.
            operation.kind = RegOperation::DELETE_VALUE;
            good = NothingAfter(rest.substr(1), lineNumber);
        } else {
            good = Fail(lineNumber, "expected \"text\", dword:, hex:, hex(type): or - after '=', found " +
                                        QuotedForMessage(rest));
        }
        if (good) operations_.push_back(std::move(operation));
        return good;
    }

    bool Dword(std::string_view rest, int lineNumber, Bytes* data) {
        // The digits run up to the first blank; anything but blanks after that is refused by
        // NothingAfter.
        size_t length = 0;
        while (length < rest.size() && !IsBlank(rest[length])) ++length;
        const std::string_view digits = rest.substr(0, length);
        if (digits.empty()) return Fail(lineNumber, "dword: needs 1 to 8 hex digits");
        uint32_t value = 0;
        for (char c : digits) {
            if (!IsHexDigit(c))
                return Fail(lineNumber, QuotedForMessage(std::string(1, c)) + " is not a hex digit in " +
                                            QuotedForMessage("dword:" + std::string(digits)));
            // "1a" gives 1, then 1 << 4 | 10 = 26. More than eight digits push the first ones out,
            // which does no harm because the length is refused below. A wrong character is
            // reported ahead of the length.
            value = value << 4 | HexDigitValue(c);
        }
        if (digits.size() > 8)
            return Fail(lineNumber, "dword:" + std::string(digits) + " has " + std::to_string(digits.size()) +
                                        " hex digits; at most 8 fit");
        *data = Le32(value);
        return NothingAfter(rest.substr(length), lineNumber);
    }

    // Reads the "(N)" that `rest` starts with, N in hex, and removes it.
    bool HexType(std::string_view& rest, int lineNumber, uint32_t* type) {
        const size_t close = rest.find(')');
        if (close == std::string_view::npos) return Fail(lineNumber, "hex( has no closing ')'");
        const std::string_view digits = rest.substr(1, close - 1);
        // Also bounds the shifts below, since the type is built only while this holds: "(10)"
        // gives 16, and nine digits leave it at 0 and fail.
        bool hex = !digits.empty() && digits.size() <= 8;
        *type = 0;
        for (char c : digits) {
            hex = hex && IsHexDigit(c);
            if (hex) *type = *type << 4 | HexDigitValue(c);
        }
        if (!hex)
            return Fail(lineNumber, "the type in " + QuotedForMessage("hex(" + std::string(digits) + ")") +
                                        " must be 1 to 8 hex digits");
        // The caller finds its ':' at the front of what is left.
        rest.remove_prefix(close + 1);
        return true;
    }

    // A character of a hex list and the line it stands on.
    struct Placed {
        // Continued lines are joined before they are split at the commas, so each character keeps
        // its own line number for the messages.
        char c;
        int line;
    };

    // Reads the byte list that starts with `first` on lines_[*index], following continuation lines; moves
    // *index on to the list's last line.
    bool HexList(std::string_view first, size_t* index, Bytes* data) {
        std::vector<Placed> list;
        std::string_view part = TrimEnd(first);
        while (true) {
            const int lineNumber = LineNumber(*index);
            const bool continues = part.ends_with('\\');
            if (continues) part.remove_suffix(1);
            for (char c : part) list.push_back(Placed{c, lineNumber});
            if (!continues) break;
            // The index moves on only here, which leaves it on the list's last line. If there is
            // no next line, the problem is put on the line that holds the backslash.
            if (++*index == lines_.size()) return Fail(lineNumber, "the hex list continues past the end of the export");
            // The line after a backslash is taken as list text whatever it starts with: a ';' or
            // '[' there is refused as a bad byte.
            part = TrimStart(TrimEnd(lines_[*index]));
        }

        // Bytes between the commas; blanks around a byte are allowed.
        for (size_t start = 0;;) {
            size_t end = start;
            while (end < list.size() && list[end].c != ',') ++end;
            std::string token;
            int tokenLine = 0;
            for (size_t i = start; i < end; ++i) {
                // Leading blanks are passed over before the line is noted, so `tokenLine` is the
                // line of the byte's first character.
                if (token.empty() && IsBlank(list[i].c)) continue;
                if (token.empty()) tokenLine = list[i].line;
                token += list[i].c;
            }
            token = std::string(TrimEnd(token));
            const bool last = end == list.size();
            // Three cases: "hex:" alone is an empty list and good; "01," ends in a comma, reported
            // on that comma's line; "01,,02" has nothing before its second comma.
            if (token.empty()) {
                if (last && start == 0) return true;  // an empty list
                if (last) return Fail(list[start - 1].line, "the hex list ends in a dangling ','");
                return Fail(list[end].line, "expected two hex digits before ',', found nothing");
            }
            if (token.size() != 2 || !IsHexDigit(token[0]) || !IsHexDigit(token[1]))
                return Fail(tokenLine, "expected two hex digits, found " + QuotedForMessage(token));
            // "5c" becomes 5 << 4 | 12 = 0x5C.
            data->push_back(static_cast<uint8_t>(HexDigitValue(token[0]) << 4 | HexDigitValue(token[1])));
            if (last) return true;
            start = end + 1;
        }
    }
};

}  // namespace

bool ParseRegFile(const std::string& text, const std::string& file, int firstLine,
                  std::vector<RegOperation>* operations, RegFileProblem* problem) {
    // Cleared at the start and filled only on success, so after a failure the caller holds an
    // empty list.
    operations->clear();
    const std::string_view view = text;
    // Only a UTF-16 mark is handled here; a UTF-8 one is taken off by SplitLines.
    const bool littleEndian = view.starts_with("\xFF\xFE"), bigEndian = view.starts_with("\xFE\xFF");
    std::string decoded;
    if (littleEndian || bigEndian) {
        int line = 0;
        std::string what;
        if (!Utf16ToUtf8(view.substr(2), bigEndian, firstLine, &decoded, &line, &what)) {
            *problem = RegFileProblem{file, line, what};
            return false;
        }
    }
    // The parser keeps a view of whichever string is chosen; `decoded` is declared outside the
    // block above so that it is still alive here.
    Parser parser(littleEndian || bigEndian ? decoded : text, firstLine);
    if (parser.Parse(operations)) return true;
    *problem = RegFileProblem{file, parser.problemLine, parser.problemWhat};
    return false;
}


// The character after the common part must be a separator: A\B\C is below A\B, but A\BC is not.
// The equal-size test comes first and keeps the index inside the key.
bool RegistryKeyAtOrBelow(std::string_view key, std::string_view ancestor) {
    return key.size() >= ancestor.size() && SameNameIgnoringCase(key.substr(0, ancestor.size()), ancestor) &&
           (key.size() == ancestor.size() || key[ancestor.size()] == '\\');
}

std::string QuotedForMessage(std::string_view text) { return "'" + EscapedForMessage(text) + "'"; }

int FirstLineNotUtf8(std::string_view text, int firstLine, uint8_t* badByte) {
    int line = firstLine;
    for (size_t at = 0; at < text.size();) {
        const size_t length = Utf8SequenceLength(text, at);
        if (length == 0) {
            *badByte = static_cast<uint8_t>(text[at]);
            return line;
        }
        if (text[at] == '\n') ++line;
        at += length;
    }
    return 0;
}

// Order matters, as each operation acts on what the ones before it left: deleting a key and then
// creating it leaves it without its old values, while the reverse leaves no key.
void ApplyRegOperations(const std::vector<RegOperation>& operations, RegistryWriter& registry) {
    for (const RegOperation& operation : operations) {
        switch (operation.kind) {
        case RegOperation::CREATE_KEY:
            registry.CreateKey(operation.key);
            break;
        // Takes the keys below it as well, unlike DELETE_VALUE, which names a single value of one
        // key.
        case RegOperation::DELETE_KEY:
            registry.DeleteTree(operation.key);
            break;
        case RegOperation::SET_VALUE:
            registry.SetValue(operation.key, operation.name, operation.type, operation.data);
            break;
        case RegOperation::DELETE_VALUE:
            registry.DeleteValue(operation.key, operation.name);
            break;
        }
    }
}
