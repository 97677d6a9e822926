/*
 * Gives the Chinese text for a step of a lesson's fetch; the switch names each enumerator and has
 * no default, so a value outside the enum yields an empty string.
 */
#include "download/lessonstep.h"

QString stepName(LessonStep step)
{
    switch (step) {
    case LessonStep::Idle:
        return QStringLiteral("未开始");
    case LessonStep::PlayAddress:
        return QStringLiteral("查找播放地址");
    case LessonStep::Playlist:
        return QStringLiteral("读取播放列表");
    case LessonStep::Keys:
        return QStringLiteral("获取密钥");
    case LessonStep::Segments:
        return QStringLiteral("下载分段");
    case LessonStep::Video:
        return QStringLiteral("生成视频");
    case LessonStep::Ending:
        return QStringLiteral("收尾");
    }
    return QString();
}
