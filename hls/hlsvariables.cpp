/*
 * Keeps the variables one playlist defines and writes their values over the references in its
 * lines. A definition takes its text from one of three sources, and is stored only once its name
 * has passed the checks. Substitution picks the parts of a line where references count and hands
 * each to a shared replacing step, which looks the names up. An empty string means success and any
 * other is the cause, so callers must test it and pass the lines in playlist order.
 */
#include "hls/hlsvariables.h"

#include "hls/attributelist.h"

#include <QUrlQuery>

namespace
{
// More than any playlist holds; references that would add more refuse it.
constexpr qint64 maxGrowth = 16 << 20;

// Definitions and references share this ASCII set, so a stored name can be written as a reference.
bool nameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

bool validName(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        if (!nameCharacter(c))
            return false;
    }
    return true;
}

QString named(const QByteArray &name)
{
    return QString::fromUtf8(name);
}
} // namespace

// The imports are kept as a pointer, not copied, so they must stay alive while definitions are
// still being read.
HlsVariables::HlsVariables(const QUrl &address, const QHash<QByteArray, QByteArray> *imports)
    : address_(address), imports_(imports)
{
}

QString HlsVariables::define(const QByteArray &list)
{
    const QByteArray name = attribute(list, "NAME");
    const QByteArray value = attribute(list, "VALUE");
    const QByteArray import = attribute(list, "IMPORT");
    const QByteArray query = attribute(list, "QUERYPARAM");
    // Null marks a missing attribute, so a present but empty one still counts. Exactly one source
    // is accepted, and NAME goes with VALUE alone: an import or a query parameter keeps its own
    // name.
    const int kinds = int(!value.isNull()) + int(!import.isNull()) + int(!query.isNull());
    QByteArray key;
    QByteArray text;
    if (kinds == 1 && !name.isNull() && !value.isNull()) {
        key = unquoted(name);
        text = unquoted(value);
    } else if (kinds == 1 && name.isNull() && !import.isNull()) {
        key = unquoted(import);
        if (!imports_)
            return QStringLiteral("变量%1要从多变体播放列表导入，但此播放列表不是从那里来的")
                .arg(named(key));
        // Asked before the value is read, since QHash gives an empty value for a missing key, just
        // like a variable defined as empty.
        if (!imports_->contains(key))
            return QStringLiteral("多变体播放列表没有定义要导入的变量%1").arg(named(key));
        text = imports_->value(key);
    } else if (kinds == 1 && name.isNull() && !query.isNull()) {
        key = unquoted(query);
        const QUrlQuery items(address_);
        if (!items.hasQueryItem(QString::fromUtf8(key)))
            return QStringLiteral("播放列表的地址中没有查询参数%1").arg(named(key));
        // The percent-encoding is kept, so "a%2Fb" in the address stays "a%2Fb" in the lines it is
        // put into.
        text = items.queryItemValue(QString::fromUtf8(key), QUrl::FullyEncoded).toUtf8();
    } else {
        return QStringLiteral("变量定义有误：") + QString::fromUtf8(list);
    }
    if (!validName(key))
        return QStringLiteral("变量名有误：") + named(key);
    if (values_.contains(key))
        return QStringLiteral("变量%1定义了两次").arg(named(key));
    values_.insert(key, text);
    return QString();
}

// The references between `from` and `to` of `text` replaced.
QString HlsVariables::replaced(QByteArray &text, int from, int to)
{
    int at = text.indexOf("{$", from);
    while (at >= 0 && at < to) {
        int end = at + 2;
        while (end < to && nameCharacter(text.at(end)))
            ++end;
        // Text that is no complete reference, such as "{$}" or "{$a b}", stays as it is. The
        // search resumes just after "{$", so that in "{${$A}}" the inner reference is still found.
        if (end == at + 2 || end >= to || text.at(end) != '}') {
            at = text.indexOf("{$", at + 2);
            continue;
        }
        const QByteArray name = text.mid(at + 2, end - at - 2);
        if (!values_.contains(name))
            return QStringLiteral("变量%1没有定义").arg(named(name));
        const QByteArray value = values_.value(name);
        // Counts the whole value, without taking off the reference it replaces.
        grown_ += value.size();
        if (grown_ > maxGrowth)
            return QStringLiteral("变量展开后过长");
        text.replace(at, end + 1 - at, value);
        // Keeps the limit on the same character: "{$A}" replaced by "hello" moves it by 5 - 4 = 1.
        to += value.size() - (end + 1 - at);
        // Going on after the value means that a "{$B}" inside it is not expanded, so definitions
        // cannot recurse.
        at = text.indexOf("{$", at + value.size());
    }
    return QString();
}

QString HlsVariables::substitute(QByteArray &line, bool uri)
{
    if (!line.contains("{$"))
        return QString();
    if (uri)
        return replaced(line, 0, line.size());
    // In a tag, only quoted strings and hexadecimal values hold references.
    int pos = line.indexOf(':') + 1;
    while (pos > 0 && pos < line.size()) {
        const int equals = line.indexOf('=', pos);
        if (equals < 0)
            break;
        int start = equals + 1;
        while (start < line.size() && (line.at(start) == ' ' || line.at(start) == '\t'))
            ++start;
        int end = start;
        if (start < line.size() && line.at(start) == '"') {
            const int close = line.indexOf('"', start + 1);
            end = close < 0 ? line.size() : close;
            const int before = line.size();
            const QString why = replaced(line, start + 1, end);
            if (!why.isEmpty())
                return why;
            // The closing quote has moved by the growth. With N as "abcdef", `X:A="{$N}",B=1` has
            // it at 9, then at 11, and the comma search starts there, past any comma inside the
            // quotes.
            end += line.size() - before;
        } else {
            const int comma = line.indexOf(',', start);
            end = comma < 0 ? line.size() : comma;
            if (line.mid(start, 2).toLower() == "0x") {
                const int before = line.size();
                const QString why = replaced(line, start, end);
                if (!why.isEmpty())
                    return why;
                end += line.size() - before;
            }
        }
        const int comma = line.indexOf(',', end);
        pos = comma < 0 ? -1 : comma + 1;
    }
    return QString();
}
