/*
 * Turns file-name bytes into UTF-16 and back without loss, by checking UTF-8 strictly and keeping
 * each byte that fails as a lone low surrogate. Decoding tries one sequence at each position;
 * encoding undoes it unit by unit and refuses what decoding cannot produce. The two directions
 * must agree on which sequences are valid, or a name would come back as other bytes. The display
 * form is one-way, since its replacement characters no longer tell which byte stood there.
 */
#include "files/FileName.h"

#include <cstdint>

namespace {

// A byte that is not UTF-8 is held as EscapeBase + byte; only bytes of 0x80 and above are ever
// escaped, so the escapes are U+DC80..U+DCFF.
constexpr char16_t EscapeBase = 0xdc00;

bool IsEscape(char16_t unit) {
    return unit >= EscapeBase + 0x80 && unit <= EscapeBase + 0xff;
}

// The code point of the valid UTF-8 sequence at s and its length, or a length of 0 where the
// byte at s begins none: overlong forms, surrogates and code points past U+10FFFF are not
// valid.
std::pair<char32_t, int> Sequence(const unsigned char* s, qsizetype left) {
    const unsigned lead = s[0];
    if (lead < 0x80) return {lead, 1};
    int length = 0;
    char32_t code = 0, least = 0;
    // 0xc0 and 0xc1 are left out because they could begin only overlong forms of ASCII.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, code = lead & 0x1f, least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, code = lead & 0x0f, least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return {0, 0};
    }
    if (left < length) return {0, 0};
    for (int k = 1; k < length; ++k) {
        if ((s[k] & 0xc0) != 0x80) return {0, 0};
        code = code << 6 | (s[k] & 0x3f);
    }
    // The bytes E0 80 AF add up to 0x2F, below the least of 0x800, and are refused. Encoded
    // surrogates must fail too: ED B2 80 would otherwise read as U+DC80 and be written back as the
    // single byte 80.
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return {0, 0};
    return {code, length};
}

void AppendUtf8(QByteArray& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | code >> 12);
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | code >> 18);
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

} // namespace

QString FileNameFromBytes(QByteArrayView bytes) {
    QString name;
    name.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < bytes.size();) {
        const auto [code, length] = Sequence(s + i, bytes.size() - i);
        // Only one byte is consumed, so those after a broken lead get their own try: E2 41 becomes
        // U+DCE2 and then "A".
        if (length == 0) {
            name += QChar(static_cast<char16_t>(EscapeBase + s[i]));
            ++i;
            continue;
        }
        if (QChar::requiresSurrogates(code)) {
            name += QChar(QChar::highSurrogate(code));
            name += QChar(QChar::lowSurrogate(code));
        } else {
            name += QChar(static_cast<char16_t>(code));
        }
        i += length;
    }
    return name;
}

std::optional<QByteArray> FileNameBytes(const QString& name) {
    QByteArray bytes;
    bytes.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        // Pairs are tested before escapes because a pair's low half can lie in the escape range:
        // U+1F480 is D83D DC80, which must become four bytes.
        if (QChar::isHighSurrogate(unit) && i + 1 < name.size() &&
            QChar::isLowSurrogate(name[i + 1].unicode())) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(unit, name[i + 1].unicode()));
            ++i;
        } else if (IsEscape(unit)) {
            bytes += static_cast<char>(unit - EscapeBase);
        } else if (QChar::isSurrogate(unit) || unit == 0) {
            return std::nullopt;
        } else {
            AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}

QString DisplayFileName(const QString& name) {
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t unit = shown[i].unicode();
        // Whole pairs are stepped over, so that only lone surrogates are replaced.
        if (QChar::isHighSurrogate(unit) && i + 1 < shown.size() &&
            QChar::isLowSurrogate(shown[i + 1].unicode()))
            ++i;
        else if (QChar::isSurrogate(unit))
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

QStringList ArgumentsAsGiven(int argc, const char* const* argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << FileNameFromBytes(QByteArrayView(argv[i]));
    return arguments;
}
