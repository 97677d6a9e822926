#pragma once

#include <QString>

// How long the sender stays for a notification.
enum class NoticeDelivery {
    Send,        // not at all: the message leaves while the program goes on
    AwaitAnswer, // until the server has answered, a few seconds at most: a
                 // program that ends right after would end before it left
};

// A desktop notification (freedesktop notifications over the session bus).
// Where no session bus or no notification service runs, nothing happens.
void notifyDesktop(const QString &summary, const QString &body,
                   NoticeDelivery delivery = NoticeDelivery::Send);
