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
// Video 3 is encrypted with AES-128 and video 4 made of fMP4 fragments; the
// 数学 lesson of the first day is the encrypted one.
constexpr int videoCount = 5;
constexpr int encryptedVideo = 3;
constexpr int fmp4Video = 4;
int videoOf(const QString &contentId);

} // namespace sample
