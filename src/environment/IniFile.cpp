#include "environment/IniFile.h"

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isHexDigit(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int octalValue(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

// ----- writing ---------------------------------------------------------------------------

// Letters, digits, '-', '_' and '.' as they are, '/' as '\', anything else as %XX or %UXXXX.
void appendEscapedKey(const QString& key, QByteArray& out) {
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '-' || c == '.') {
            out += static_cast<char>(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += kHexDigits[c / 16];
            out += kHexDigits[c % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(c >> shift) & 0xF];
        }
    }
}

QByteArray streamed(const QVariant& value, QDataStream::Version version) {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(version);
    stream << value;
    return bytes;
}

QString typedText(const char* type, const QByteArray& latin1) {
    return QLatin1String(type) + QLatin1String(latin1.constData(), latin1.size()) + u')';
}

// One value as its text before escaping.
QString valueText(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::UnknownType: return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: return typedText("@ByteArray(", value.toByteArray());
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        QString text = value.toString();
        if (text.contains(QChar::Null)) return QStringLiteral("@String(") + text + u')';
        if (text.startsWith(u'@')) text.prepend(u'@');
        return text;
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    case QMetaType::QDateTime: return typedText("@DateTime(", streamed(value, QDataStream::Qt_5_6));
    default: return typedText("@Variant(", streamed(value, QDataStream::Qt_4_0));
    }
}

// A text with the escapes the reader undoes; quoted when it holds a separator or starts
// or ends with a blank. Streamed values keep every byte as an escape.
void appendEscapedText(const QString& text, QByteArray& out) {
    const qsizetype start = out.size();
    const bool binary = text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant(")) ||
                        text.startsWith(QLatin1String("@DateTime("));
    bool needsQuotes = false;
    bool escapeNextIfDigit = false; // a digit after a numeric escape would join it
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == ';' || c == ',' || c == '=') needsQuotes = true;
        if (escapeNextIfDigit && isHexDigit(c)) {
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (c) {
        case '\0': out += "\\0"; escapeNextIfDigit = true; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c <= 0x1F || c == 0x7F || (c > 0x7F && binary)) {
                out += "\\x" + QByteArray::number(c, 16);
                escapeNextIfDigit = true;
            } else if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                out += text.mid(i, 2).toUtf8();
                ++i;
            } else {
                out += QString(QChar(c)).toUtf8();
            }
        }
    }
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void appendValue(const QVariant& value, QByteArray& out) {
    const int type = value.metaType().id();
    const bool list =
        type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1);
    if (!list) {
        appendEscapedText(valueText(value), out);
        return;
    }
    const QVariantList items = value.toList();
    if (items.isEmpty()) {
        out += "@Invalid()"; // an empty list reads back as nothing, which reads as an empty list
        return;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i != 0) out += ", ";
        appendEscapedText(valueText(items.at(i)), out);
    }
}

// ----- reading ---------------------------------------------------------------------------

QString unescapedKey(QByteArrayView raw) {
    const QString key = QString::fromUtf8(raw);
    QString out;
    out.reserve(key.size());
    qsizetype i = 0;
    while (i < key.size()) {
        const char16_t c = key.at(i).unicode();
        if (c == '\\') {
            out += u'/';
            ++i;
            continue;
        }
        if (c != '%' || i == key.size() - 1) {
            out += key.at(i);
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        int digits = 2;
        if (key.at(first) == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const ushort code = first + digits <= key.size() ? key.mid(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            out += u'%';
            ++i;
            continue;
        }
        out += QChar(code);
        i = first + digits;
    }
    return out;
}

void chopTrailingBlanks(QString& text, qsizetype limit) {
    while (text.size() > limit && (text.back() == u' ' || text.back() == u'\t')) text.chop(1);
}

// The value's text, or its list when it holds an unquoted comma.
struct RawValue {
    QString text;
    QStringList list;
    bool isList = false;
};

RawValue unescapedValue(QByteArrayView raw) {
    RawValue v;
    bool inQuotes = false;
    bool quoted = false; // the current item had quotes: its blanks are its own
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) ++i;
    };
    skipBlanks();
    qsizetype chopLimit = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '\\') {
            ++i;
            if (i >= raw.size()) break;
            const char e = raw[i++];
            static constexpr char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                                   {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                                   {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            bool simple = false;
            for (const auto& pair : kEscapes) {
                if (e == pair[0]) {
                    v.text += QLatin1Char(pair[1]);
                    simple = true;
                    break;
                }
            }
            if (!simple) {
                std::optional<char16_t> code;
                if (e == 'x' && i < raw.size() && hexValue(raw[i]) >= 0) {
                    char16_t n = 0;
                    while (i < raw.size() && hexValue(raw[i]) >= 0) n = static_cast<char16_t>((n << 4) + hexValue(raw[i++]));
                    code = n;
                } else if (octalValue(e) >= 0) {
                    char16_t n = static_cast<char16_t>(octalValue(e));
                    while (i < raw.size() && octalValue(raw[i]) >= 0)
                        n = static_cast<char16_t>((n << 3) + octalValue(raw[i++]));
                    code = n;
                } else if (e == '\n' || e == '\r') {
                    if (i < raw.size() && (raw[i] == '\n' || raw[i] == '\r') && raw[i] != e) ++i;
                }
                if (code) v.text += QChar(*code);
            }
            chopLimit = v.text.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) skipBlanks();
        } else if (c == ',' && !inQuotes) {
            if (!quoted) chopTrailingBlanks(v.text, chopLimit);
            v.isList = true;
            v.list.append(v.text);
            v.text.clear();
            quoted = false;
            chopLimit = 0;
            ++i;
            skipBlanks();
        } else {
            qsizetype j = i + 1;
            while (j < raw.size() && raw[j] != '\\' && raw[j] != '"' && (raw[j] != ',' || inQuotes)) ++j;
            v.text += QString::fromUtf8(raw.sliced(i, j - i));
            i = j;
        }
    }
    if (!quoted) chopTrailingBlanks(v.text, chopLimit);
    if (v.isList) v.list.append(v.text);
    return v;
}

QStringList typedArguments(const QString& text, qsizetype open) {
    const qsizetype close = text.lastIndexOf(u')');
    return text.mid(open + 1, close - open - 1).split(u' ', Qt::SkipEmptyParts);
}

QVariant fromStreamed(const QString& text, qsizetype offset, QDataStream::Version version) {
    QByteArray bytes = text.mid(offset, text.size() - offset - 1).toLatin1();
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    stream.setVersion(version);
    QVariant result;
    stream >> result;
    return result;
}

QVariant valueFromText(const QString& text) {
    if (!text.startsWith(u'@')) return text;
    if (text.endsWith(u')')) {
        if (text.startsWith(QLatin1String("@ByteArray("))) return text.mid(11, text.size() - 12).toLatin1();
        if (text.startsWith(QLatin1String("@String("))) return text.mid(8, text.size() - 9);
        if (text.startsWith(QLatin1String("@Variant("))) return fromStreamed(text, 9, QDataStream::Qt_4_0);
        if (text.startsWith(QLatin1String("@DateTime("))) return fromStreamed(text, 10, QDataStream::Qt_5_6);
        if (text.startsWith(QLatin1String("@Rect("))) {
            const QStringList a = typedArguments(text, 5);
            if (a.size() == 4) return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
        } else if (text.startsWith(QLatin1String("@Size("))) {
            const QStringList a = typedArguments(text, 5);
            if (a.size() == 2) return QSize(a[0].toInt(), a[1].toInt());
        } else if (text.startsWith(QLatin1String("@Point("))) {
            const QStringList a = typedArguments(text, 6);
            if (a.size() == 2) return QPoint(a[0].toInt(), a[1].toInt());
        } else if (text == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    if (text.startsWith(QLatin1String("@@"))) return text.mid(1);
    return text;
}

QVariant listFromTexts(const QStringList& texts) {
    QVariantList values;
    bool allTexts = true;
    for (const QString& text : texts) {
        values.append(valueFromText(text));
        allTexts = allTexts && values.back().metaType().id() == QMetaType::QString;
    }
    if (allTexts) return texts;
    return values;
}

} // namespace

QByteArray iniFileText(const IniValues& values) {
    // Sections in key order, top-level keys first as [General].
    QMap<QString, QList<IniValues::const_iterator>> sections;
    QList<IniValues::const_iterator> general;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        if (slash < 0) general.append(it);
        else sections[it.key().left(slash)].append(it);
    }
    QByteArray out;
    const auto writeSection = [&out](const QByteArray& header, const QList<IniValues::const_iterator>& items,
                                     qsizetype prefix) {
        if (!out.isEmpty()) out += '\n';
        out += '[' + header + "]\n";
        for (const auto& it : items) {
            appendEscapedKey(it.key().mid(prefix), out);
            out += '=';
            appendValue(it.value(), out);
            out += '\n';
        }
    };
    if (!general.isEmpty()) writeSection("General", general, 0);
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        QByteArray header;
        if (it.key().compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) header = '%' + it.key().toUtf8();
        else appendEscapedKey(it.key(), header);
        writeSection(header, it.value(), it.key().size() + 1);
    }
    return out;
}

IniValues parseIniText(QByteArrayView text) {
    IniValues values;
    if (text.startsWith("\xEF\xBB\xBF")) text = text.sliced(3);
    QString section;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        QByteArrayView line = text.sliced(pos, end - pos).trimmed();
        pos = end + 1;
        if (line.isEmpty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            qsizetype close = line.indexOf(']');
            if (close < 0) close = line.size();
            const QByteArrayView name = line.sliced(1, close - 1).trimmed();
            if (QString::fromUtf8(name).compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
                section.clear();
            else if (QString::fromUtf8(name).compare(QLatin1String("%general"), Qt::CaseInsensitive) == 0)
                section = QString::fromUtf8(name.sliced(1)) + u'/';
            else
                section = unescapedKey(name) + u'/';
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0) continue;
        const QString key = section + unescapedKey(line.first(equals).trimmed());
        const RawValue raw = unescapedValue(line.sliced(equals + 1));
        values.insert(key, raw.isList ? listFromTexts(raw.list) : valueFromText(raw.text));
    }
    return values;
}

IniFileStatus readIniFile(const QString& path, IniValues& out, QByteArray* text) {
    QFile file(path);
    if (!file.exists()) {
        out.clear();
        if (text) text->clear();
        return IniFileStatus::Missing;
    }
    if (!file.open(QIODevice::ReadOnly)) return IniFileStatus::Unreadable;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return IniFileStatus::Unreadable;
    out = parseIniText(bytes);
    if (text) *text = bytes;
    return IniFileStatus::Read;
}

bool sameIniValue(const QVariant& a, const QVariant& b) {
    QByteArray left;
    QByteArray right;
    appendValue(a, left);
    appendValue(b, right);
    return left == right;
}
