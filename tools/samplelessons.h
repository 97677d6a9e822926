#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The made-up catalogue of the sample portal: every grade has a few teaching
// days, every day a few lessons (one of them no school subject), every lesson
// one of a few short generated videos.
namespace sample
{

// The answer to a portal request target, or nothing when the target is unknown.
struct Reply {
    QByteArray contentType;
    QByteArray body;
};
std::optional<Reply> portalReply(const QByteArray &target, const QString &mediaBase);

// How many distinct videos the lessons use, and which one a lesson shows.
constexpr int videoCount = 3;
int videoOf(const QString &contentId);

} // namespace sample
