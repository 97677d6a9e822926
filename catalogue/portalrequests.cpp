/*
 * Builds request targets by joining a fixed path with a grade's row or with a caller's text.
 * Caller texts pass through appended(), whereas the grade rows are joined untouched, so their
 * "%20" stays as written.
 */
#include "catalogue/portalrequests.h"

#include <iterator>

namespace
{
bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// RFC 3986 query characters: unreserved, sub-delims, ":", "@", "/", "?".
bool standsInQuery(char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    // The length must match the literal, as fromRawData reads exactly that many bytes.
    return QByteArray::fromRawData("-._~!$&'()*+,;=:@/?", 19).contains(c);
}

QByteArray appended(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        // Existing escapes are kept, not encoded twice: "%2F" stays, "50%" becomes "50%25" and "a
        // b" becomes "a%20b". Only the percent sign needs this test, since its two hex digits pass
        // as ordinary characters.
        const bool escape =
            c == '%' && i + 2 < bytes.size() && isHex(bytes.at(i + 1)) && isHex(bytes.at(i + 2));
        if (standsInQuery(c) || escape)
            out += c;
        else
            out += '%' +
                   QByteArray::number(static_cast<uchar>(c), 16).rightJustified(2, '0').toUpper();
    }
    return out;
}
} // namespace

std::optional<QByteArray> datePageTarget(int gradeId)
{
    // Guards the array index below: with eleven rows, ids 0 to 10 are accepted.
    if (gradeId < 0 || gradeId >= int(std::size(grades_url)))
        return std::nullopt;
    return QByteArray("/zt/special/elyb/jy-course?p=/") + grades_url[gradeId] + "njsy/index.json";
}

QByteArray lessonDataTarget(const QString &value)
{
    return QByteArray("/api/special/elyb/jydata?p=") + appended(value);
}

QByteArray playTarget(const QString &contentId)
{
    return QByteArray("/api/portal/h5inter/auth-play?contid=") + appended(contentId);
}
