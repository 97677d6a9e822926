#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The two headers that go with every portal request, in place of the HTTP
// client's own User-Agent and Accept.
struct PortalHeader {
    const char *name;
    const char *value;
};
inline constexpr PortalHeader portalHeaders[] = {
    {"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                   "Gecko) Chrome/72.0.3626.81 Safari/537.36"},
    {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/"
               "*;q=0.8,application/signed-exchange;v=b3;q=0.9"},
};

// Each grade's part of the date page request, by grade id, sent as written
// (the leading "%20" of some rows included).
inline constexpr const char *grades_url[] = {
    "clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/y",      "clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/er",
    "clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/san",    "%20/clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/si",
    "%20/clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/wu", "%20/clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/liu",
    "%20/clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/qi", "%20/clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/ba",
    "clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/jiu",    "%20/clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/shi",
    "clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/shiyi",
};

// Path and query of the three portal requests, ready for the request line.
// Appended texts go out as they are; only bytes that cannot stand in a query
// at all (spaces, "#", non-ASCII, a "%" that starts no escape, ...) are
// percent-encoded, so the request cannot end up meaning something else.
std::optional<QByteArray> datePageTarget(int gradeId);
QByteArray lessonDataTarget(const QString &value);
QByteArray playTarget(const QString &contentId);
