#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QVariant>

// The settings of an ini file: "Group/Key" (or a top-level "Key") to its value, as
// QSettings names and types them.
using IniValues = QMap<QString, QVariant>;

// The text of an ini file holding `values`, in the form QSettings writes and reads back:
// one section per first path component (top-level keys under [General]), escaped keys,
// quoted and escaped texts, lists separated by ", ", and the "@Type(…)" forms for byte
// arrays, rectangles, sizes, points, empty lists and other types.
QByteArray iniFileText(const IniValues& values);

// The settings of an ini file's text, decoded as QSettings decodes them. Lines that are
// no setting are skipped.
IniValues parseIniText(QByteArrayView text);

// Reads the ini file at `path`: Missing (no such file: `out` empty), Read, or
// Unreadable (it exists but cannot be read; `out` untouched). `text` gets the bytes read.
enum class IniFileStatus { Missing, Read, Unreadable };
IniFileStatus readIniFile(const QString& path, IniValues& out, QByteArray* text = nullptr);

// Whether two values are stored alike (the same text in the file): a number read back
// as text equals the number it was written from.
bool sameIniValue(const QVariant& a, const QVariant& b);
