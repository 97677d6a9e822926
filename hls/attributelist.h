#pragma once

#include <QByteArray>

// The value of one attribute of a tag's attribute list ("NAME=value,..."),
// as written; quoted values may hold commas, so the list is walked rather
// than split. A null array when the attribute is absent.
QByteArray attribute(const QByteArray &list, const QByteArray &name);

// A quoted-string value without its quotes; other values as they are.
QByteArray unquoted(const QByteArray &value);
