#include "hls/attributelist.h"

QByteArray attribute(const QByteArray &list, const QByteArray &name)
{
    int pos = 0;
    while (pos < list.size()) {
        const int equals = list.indexOf('=', pos);
        if (equals < 0)
            return QByteArray();
        const QByteArray key = list.mid(pos, equals - pos).trimmed();
        int end = equals + 1;
        if (end < list.size() && list.at(end) == '"') {
            const int close = list.indexOf('"', end + 1);
            end = close < 0 ? list.size() : close + 1;
        }
        const int comma = list.indexOf(',', end);
        const int next = comma < 0 ? list.size() : comma;
        if (key == name) {
            const QByteArray value = list.mid(equals + 1, next - equals - 1).trimmed();
            return value.isNull() ? QByteArray("") : value;
        }
        pos = next + 1;
    }
    return QByteArray();
}

QByteArray unquoted(const QByteArray &value)
{
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        return value.mid(1, value.size() - 2);
    return value;
}
